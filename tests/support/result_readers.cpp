/*
 * Turns XML text into a tree of elements and CSV text into rows of fields, refusing malformed
 * input with a reason and a byte offset. The XML side is a recursive descent: Document handles the
 * declaration, comments and the single root, and Element calls itself for children. Its methods
 * share one cursor that only moves forward, and each leaves it where the next has to read. The CSV
 * side is a single pass over the characters, steered by two flags.
 */
#include "result_readers.h"

#include <cctype>
#include <cstdlib>
#include <cstring>

namespace testsupport {

namespace {

// Holds a reference to the text, which must outlive the reader. The cursor is not reset, so a
// reader serves for one Document call.
class XmlReader {
 public:
  explicit XmlReader(const std::string& text) : text_(text) {}

  std::unique_ptr<XmlElement> Document(std::string* error) {
    std::unique_ptr<XmlElement> root;
    // Checked before any space is skipped, so a declaration counts only at byte 0. After a leading
    // space, "<?xml" reaches Element and fails for want of a name.
    if (Starts("<?xml")) {
      const std::size_t end = text_.find("?>", at_);
      if (end == std::string::npos) return Fail("unended declaration", error);
      at_ = end + 2;
    }
    while (true) {
      SkipSpace();
      if (at_ >= text_.size()) break;
      if (Starts("<!--")) {
        if (!Comment()) return Fail("unended comment", error);
        continue;
      }
      // Once the root is read, only space and comments may follow: "<a/><b/>" fails here at byte
      // 4.
      if (root != nullptr || !Starts("<")) return Fail("text outside the root element", error);
      root = Element(nullptr);
      if (root == nullptr) return Fail(problem_, error);
    }
    if (root == nullptr) return Fail("no root element", error);
    return root;
  }

 private:
  std::unique_ptr<XmlElement> Fail(const std::string& why, std::string* error) {
    if (error != nullptr) *error = why + " at byte " + std::to_string(at_);
    return nullptr;
  }
  // Returns false so that CharData can pass it straight on; Element uses the comma operator to
  // record the reason and return null.
  bool Problem(const std::string& why) {
    problem_ = why;
    return false;
  }
  bool Starts(const char* text) const { return text_.compare(at_, std::char_traits<char>::length(text), text) == 0; }
  void SkipSpace() {
    while (at_ < text_.size() && std::strchr(" \t\r\n", text_[at_]) != nullptr) ++at_;
  }
  bool Comment() {
    // The search starts after the four opening characters, so the dashes of "<!-->" cannot also
    // close the comment.
    const std::size_t end = text_.find("-->", at_ + 4);
    if (end == std::string::npos) return false;
    at_ = end + 3;
    return true;
  }
  static bool NameChar(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_' || c == '-' || c == '.' || c == ':';
  }
  std::string Name() {
    const std::size_t start = at_;
    while (at_ < text_.size() && NameChar(text_[at_])) ++at_;
    return text_.substr(start, at_ - start);
  }
  // Text with entities resolved, up to `stop`; false on a bare '<' or '&'.
  bool CharData(char stop, std::string* out) {
    // Stops on `stop` without consuming it, or at the end of the text. Both give true, so the
    // caller must check which one happened.
    while (at_ < text_.size() && text_[at_] != stop) {
      const char c = text_[at_];
      // Concerns attribute values only; in element content '<' is the stop character and ends the
      // loop first.
      if (c == '<' && stop != '<') return Problem("'<' in an attribute value");
      if (static_cast<unsigned char>(c) < 0x20 && c != '\t' && c != '\r' && c != '\n') {
        return Problem("control character");
      }
      if (c != '&') {
        *out += c;
        ++at_;
        continue;
      }
      const std::size_t end = text_.find(';', at_);
      if (end == std::string::npos) return Problem("bare '&'");
      const std::string entity = text_.substr(at_ + 1, end - at_ - 1);
      static const std::map<std::string, char> named{
          {"amp", '&'}, {"lt", '<'}, {"gt", '>'}, {"quot", '"'}, {"apos", '\''}};
      if (const auto it = named.find(entity); it != named.end()) {
        *out += it->second;
      } else if (entity.size() > 1 && entity[0] == '#') {
        // For "&#x41;" the entity is "#x41": the digits after the x are read in base 16 and give
        // 65, 'A'.
        const bool hex = entity[1] == 'x';
        char* rest = nullptr;
        const long code = std::strtol(entity.c_str() + (hex ? 2 : 1), &rest, hex ? 16 : 10);
        // Zero also covers a reference without digits, such as "&#x;", where strtol converts
        // nothing.
        if (rest == nullptr || *rest != '\0' || code <= 0) return Problem("bad character reference");
        *out += static_cast<char>(code);
      } else {
        return Problem("unknown entity &" + entity + ";");
      }
      at_ = end + 1;
    }
    return true;
  }

  // Expects the cursor on '<' and leaves it just past the element's end. On null the reason is in
  // problem_, which Document reports with the cursor's position.
  std::unique_ptr<XmlElement> Element(XmlElement* parent) {
    ++at_;  // '<'
    auto element = std::make_unique<XmlElement>();
    element->parent = parent;
    element->name = Name();
    if (element->name.empty()) return Problem("no element name"), nullptr;
    while (true) {
      const std::size_t before = at_;
      SkipSpace();
      if (at_ >= text_.size()) return Problem("unended tag"), nullptr;
      if (Starts("/>")) {
        at_ += 2;
        return element;
      }
      if (text_[at_] == '>') {
        ++at_;
        break;
      }
      // An unmoved cursor means that no space was skipped, as between the two attributes of
      // a="1"b="2".
      if (before == at_) return Problem("no space before an attribute"), nullptr;
      const std::string key = Name();
      if (key.empty()) return Problem("bad attribute"), nullptr;
      SkipSpace();
      if (at_ >= text_.size() || text_[at_] != '=') return Problem("attribute without '='"), nullptr;
      ++at_;
      SkipSpace();
      if (at_ >= text_.size() || (text_[at_] != '"' && text_[at_] != '\'')) {
        return Problem("unquoted attribute value"), nullptr;
      }
      const char quote = text_[at_++];
      std::string value;
      // The opening quote is the stop character, so a double-quoted value may hold single quotes
      // and the other way round.
      if (!CharData(quote, &value)) return nullptr;
      if (at_ >= text_.size()) return Problem("unended attribute value"), nullptr;
      ++at_;
      if (!element->attributes.emplace(key, value).second) return Problem("repeated attribute " + key), nullptr;
    }
    while (true) {
      std::string text;
      // The text is decoded only to check it; the tree keeps names, attributes and children.
      if (!CharData('<', &text)) return nullptr;
      if (at_ >= text_.size()) return Problem("element " + element->name + " left open"), nullptr;
      // Must be tested before "<!", which would otherwise refuse comments as declarations.
      if (Starts("<!--")) {
        if (!Comment()) return Problem("unended comment"), nullptr;
      } else if (Starts("</")) {
        at_ += 2;
        if (Name() != element->name) return Problem("end tag does not match " + element->name), nullptr;
        SkipSpace();
        if (at_ >= text_.size() || text_[at_] != '>') return Problem("unended end tag"), nullptr;
        ++at_;
        return element;
      } else if (Starts("<?") || Starts("<!")) {
        return Problem("declaration inside the root"), nullptr;
      } else {
        auto child = Element(element.get());
        if (child == nullptr) return nullptr;
        // Moving the pointer leaves the child at its address, so the parent links set by its own
        // children stay valid.
        element->children.push_back(std::move(child));
      }
    }
  }

  const std::string& text_;
  std::size_t at_ = 0;
  std::string problem_;
};

// Adds an element before descending into its children, which gives document order.
void Collect(const XmlElement& element, const std::string& name, std::vector<const XmlElement*>* out) {
  if (element.name == name) out->push_back(&element);
  for (const auto& child : element.children) Collect(*child, name, out);
}

}  // namespace

std::unique_ptr<XmlElement> ParseXml(const std::string& text, std::string* error) {
  return XmlReader(text).Document(error);
}

std::vector<const XmlElement*> XmlElementsNamed(const XmlElement& root, const std::string& name) {
  std::vector<const XmlElement*> out;
  Collect(root, name, &out);
  return out;
}

bool XmlHasAncestor(const XmlElement& element, const std::string& name) {
  // Starts at the parent, so the element's own name does not count. The links are plain pointers,
  // so the whole tree must still be alive.
  for (const XmlElement* up = element.parent; up != nullptr; up = up->parent) {
    if (up->name == name) return true;
  }
  return false;
}

// The text "a""b",c gives the fields a"b and c. On failure, `records` keeps the records completed
// before the error.
bool ParseCsv(const std::string& text, std::vector<std::vector<std::string>>* records, std::string* error) {
  records->clear();
  std::vector<std::string> record;
  std::string field;
  bool quoted = false;     // inside a quoted field
  bool wasQuoted = false;  // the field was quoted and its closing quote seen
  auto fail = [&](const std::string& why, std::size_t at) {
    if (error != nullptr) *error = why + " at byte " + std::to_string(at);
    return false;
  };
  auto endField = [&] {
    record.push_back(field);
    field.clear();
    wasQuoted = false;
  };
  for (std::size_t at = 0; at < text.size(); ++at) {
    const char c = text[at];
    if (quoted) {
      if (c != '"') {
        field += c;
      } else if (at + 1 < text.size() && text[at + 1] == '"') {
        field += '"';
        ++at;
      } else {
        quoted = false;
        wasQuoted = true;
      }
      continue;
    }
    if (c == ',') {
      endField();
    } else if (c == '\r' && at + 1 < text.size() && text[at + 1] == '\n') {
      // Drops the CR of a CR LF pair and lets the LF end the record. A lone CR is treated as
      // ordinary field text.
      continue;
    } else if (c == '\n') {
      endField();
      records->push_back(std::move(record));
      record.clear();
    } else if (c == '"') {
      if (!field.empty() || wasQuoted) return fail("quote inside a field", at);
      quoted = true;
    } else {
      if (wasQuoted) return fail("text after a closing quote", at);
      field += c;
    }
  }
  if (quoted) return fail("quoted field not closed", text.size());
  // Stores a last record that has no line end: a, gives "a" and an empty field. wasQuoted is
  // needed for a text of just "", whose single field is empty. After a final line end nothing is
  // added.
  if (!field.empty() || !record.empty() || wasQuoted) {
    endField();
    records->push_back(std::move(record));
  }
  return true;
}

}  // namespace testsupport
