#include "core/access_code_mask.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "core/globals.h"

namespace {

constexpr const char kVerb[] = "code_verify(";
constexpr std::size_t kMaxCodeBytes = 64;
constexpr std::size_t kMinBytesForOtherForms = 4;

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool SameNoCase(char a, char b) { return Lower(a) == Lower(b); }

bool MatchesAt(const std::string& text, std::size_t at, std::string_view part) {
  if (part.empty() || text.size() - at < part.size()) return false;
  for (std::size_t i = 0; i < part.size(); ++i) {
    if (!SameNoCase(text[at + i], part[i])) return false;
  }
  return true;
}

// The arguments of every "code_verify(" up to the last ")" of their line.
std::string MaskVerbArguments(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  std::size_t at = 0;
  while (at < text.size()) {
    if (!MatchesAt(text, at, kVerb)) {
      out += text[at++];
      continue;
    }
    out.append(text, at, std::strlen(kVerb));
    at += std::strlen(kVerb);
    std::size_t lineEnd = text.find_first_of("\r\n", at);
    if (lineEnd == std::string::npos) lineEnd = text.size();
    const std::size_t close = text.rfind(')', lineEnd == 0 ? 0 : lineEnd - 1);
    out += "***";
    at = close != std::string::npos && close >= at ? close : lineEnd;  // the ")" is copied as ordinary text
  }
  return out;
}

// The bytes of a code of the settings' form (empty for another form).
std::vector<unsigned char> CodeBytes(const char* szCode) {
  std::vector<unsigned char> bytes;
  if (szCode == nullptr) return {};
  const char* p = szCode;
  while (true) {
    if (p[0] != '0' || (p[1] != 'x' && p[1] != 'X') || std::isxdigit(static_cast<unsigned char>(p[2])) == 0 ||
        std::isxdigit(static_cast<unsigned char>(p[3])) == 0) {
      return {};
    }
    bytes.push_back(static_cast<unsigned char>(std::stoi(std::string(p + 2, 2), nullptr, 16)));
    if (bytes.size() > kMaxCodeBytes) return {};
    p += 4;
    if (*p == '\0') return bytes;
    if (*p++ != ',') return {};
  }
}

bool IsByteSeparator(char c) { return c == ',' || c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  const char lower = Lower(c);
  return lower >= 'a' && lower <= 'f' ? lower - 'a' + 10 : -1;
}

// The length of a code's bytes spelt in hex at `at`: each byte two hex digits, with or without
// "0x", the bytes run together or apart by commas, blanks, tabs or line breaks, as a module may
// echo them ("0x53 0x45 ...", "53,45,...", a "{...}" list split over two lines); 0 when they
// are not there.
std::size_t HexSpellingAt(const std::string& text, std::size_t at, const std::vector<unsigned char>& bytes) {
  std::size_t i = at;
  for (std::size_t n = 0; n < bytes.size(); ++n) {
    if (n > 0) {
      while (i < text.size() && IsByteSeparator(text[i])) ++i;
    }
    if (text.size() - i >= 4 && text[i] == '0' && Lower(text[i + 1]) == 'x') i += 2;
    if (text.size() - i < 2) return 0;
    const int high = HexDigit(text[i]);
    const int low = HexDigit(text[i + 1]);
    if (high < 0 || low < 0 || high * 16 + low != bytes[n]) return 0;
    i += 2;
  }
  return i - at;
}

// What a configured code is masked in.
struct CodeForms {
  std::vector<std::string> texts;                // found as they stand, without regard to case
  std::vector<std::vector<unsigned char>> bytes;  // found in any hex spelling (HexSpellingAt)
};

// The forms of one code: as written in the settings and with a blank after each comma; for a
// code of at least four bytes, its bytes in every hex spelling and, when they are printable, the
// text they spell.
void AddCodeForms(const char* szCode, CodeForms* pForms) {
  if (szCode == nullptr || *szCode == '\0') return;
  const std::string written(szCode);
  pForms->texts.push_back(written);
  std::string spaced;
  for (const char c : written) spaced += c == ',' ? std::string(", ") : std::string(1, c);
  pForms->texts.push_back(spaced);
  const std::vector<unsigned char> bytes = CodeBytes(szCode);
  if (bytes.size() < kMinBytesForOtherForms) return;
  pForms->bytes.push_back(bytes);
  std::string spelt;
  bool printable = true;
  for (const unsigned char b : bytes) {
    printable = printable && b >= 0x20 && b < 0x7F;
    spelt += static_cast<char>(b);
  }
  if (printable) pForms->texts.push_back(spelt);
}

// The length of the longest form found at `at`; 0 for none.
std::size_t FormAt(const std::string& text, std::size_t at, const CodeForms& forms) {
  std::size_t longest = 0;
  for (const std::string& form : forms.texts) {
    if (form.size() > longest && MatchesAt(text, at, form)) longest = form.size();
  }
  for (const std::vector<unsigned char>& bytes : forms.bytes) longest = std::max(longest, HexSpellingAt(text, at, bytes));
  return longest;
}

std::string MaskForms(const std::string& text, const CodeForms& forms) {
  if (forms.texts.empty()) return text;
  bool starts[256] = {};  // the characters a form can begin with, in both cases
  for (const std::string& form : forms.texts) {
    const auto first = static_cast<unsigned char>(Lower(form.front()));
    starts[first] = true;
    if (first >= 'a' && first <= 'z') starts[first - 'a' + 'A'] = true;
  }
  if (!forms.bytes.empty()) {
    for (const char c : std::string("0123456789abcdefABCDEF")) starts[static_cast<unsigned char>(c)] = true;
  }
  std::string out;
  out.reserve(text.size());
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t length = starts[static_cast<unsigned char>(text[at])] ? FormAt(text, at, forms) : 0;
    if (length == 0) {
      out += text[at++];
      continue;
    }
    out += "***";
    at += length;
  }
  return out;
}

// The forms of both configured codes. Every logged line is masked: the forms are worked out
// again only when a code has changed since the last line of this thread.
const CodeForms& ConfiguredForms() {
  struct Cache {
    bool ready = false;
    std::string code1;
    std::string code2;
    CodeForms forms;
  };
  thread_local Cache cache;
  if (cache.ready && cache.code1 == m_szAccessCode1 && cache.code2 == m_szAccessCode2) return cache.forms;
  cache.code1 = m_szAccessCode1;
  cache.code2 = m_szAccessCode2;
  cache.forms = CodeForms{};
  AddCodeForms(m_szAccessCode1, &cache.forms);
  AddCodeForms(m_szAccessCode2, &cache.forms);
  cache.ready = true;
  return cache.forms;
}

}  // namespace

plat::CString MaskAccessCode(const char* szText) {
  if (szText == nullptr) return plat::CString();
  return plat::CString(MaskForms(MaskVerbArguments(szText), ConfiguredForms()));
}

bool IsAccessCodeForm(const char* szCode) { return !CodeBytes(szCode).empty(); }
