// Strict readers of the result files the tests check: an XML reader that accepts well-formed
// documents only (one root, matched tags, quoted attributes, the five entities and character
// references, at most a declaration, comments) and a CSV reader after the common rules (fields
// split by commas, a field in double quotes may hold commas, line breaks and doubled quotes).
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace testsupport {

struct XmlElement {
  std::string name;
  std::map<std::string, std::string> attributes;
  std::vector<std::unique_ptr<XmlElement>> children;
  XmlElement* parent = nullptr;
};

// The document's root element, or null with the reason in *error.
std::unique_ptr<XmlElement> ParseXml(const std::string& text, std::string* error);

// Every element named `name` in document order, at any depth below `root` (root included).
std::vector<const XmlElement*> XmlElementsNamed(const XmlElement& root, const std::string& name);
// Whether an element of that name encloses `element`.
bool XmlHasAncestor(const XmlElement& element, const std::string& name);

// The records of a CSV text (CR LF or LF line ends), each a list of fields; false with the
// reason in *error when a quoted field is not closed or a quote stands inside an unquoted field
// or right after a closing quote.
bool ParseCsv(const std::string& text, std::vector<std::vector<std::string>>* records, std::string* error);

}  // namespace testsupport
