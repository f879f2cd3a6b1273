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

// The forms in which a configured code is masked.
std::vector<std::string> CodeForms(const char* szCode) {
  std::vector<std::string> forms;
  if (szCode == nullptr || *szCode == '\0') return forms;
  const std::string written(szCode);
  forms.push_back(written);
  std::string spaced;
  for (const char c : written) spaced += c == ',' ? std::string(", ") : std::string(1, c);
  forms.push_back(spaced);
  const std::vector<unsigned char> bytes = CodeBytes(szCode);
  if (bytes.size() >= kMinBytesForOtherForms) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string spelt;
    std::string hex;
    std::string hexSpaced;
    bool printable = true;
    for (const unsigned char b : bytes) {
      printable = printable && b >= 0x20 && b < 0x7F;
      spelt += static_cast<char>(b);
      const std::string pair{kHex[b >> 4], kHex[b & 0xF]};
      hex += pair;
      hexSpaced += (hexSpaced.empty() ? "" : " ") + pair;
    }
    forms.push_back(hexSpaced);
    forms.push_back(hex);
    if (printable) forms.push_back(spelt);
  }
  return forms;
}

std::string MaskForms(std::string text, const std::vector<std::string>& forms) {
  if (forms.empty()) return text;
  bool starts[256] = {};  // the characters a form begins with, in both cases
  for (const std::string& form : forms) {
    const auto first = static_cast<unsigned char>(Lower(form.front()));
    starts[first] = true;
    if (first >= 'a' && first <= 'z') starts[first - 'a' + 'A'] = true;
  }
  std::string out;
  out.reserve(text.size());
  std::size_t at = 0;
  while (at < text.size()) {
    if (!starts[static_cast<unsigned char>(text[at])]) {
      out += text[at++];
      continue;
    }
    bool masked = false;
    for (const std::string& form : forms) {
      if (MatchesAt(text, at, form)) {
        out += "***";
        at += form.size();
        masked = true;
        break;
      }
    }
    if (!masked) out += text[at++];
  }
  return out;
}

// The forms of both configured codes, the longest first (so that a form that holds another is
// masked whole). Every logged line is masked: the forms are worked out again only when a code
// has changed since the last line of this thread.
const std::vector<std::string>& ConfiguredForms() {
  struct Cache {
    bool ready = false;
    std::string code1;
    std::string code2;
    std::vector<std::string> forms;
  };
  thread_local Cache cache;
  if (cache.ready && cache.code1 == m_szAccessCode1 && cache.code2 == m_szAccessCode2) return cache.forms;
  cache.code1 = m_szAccessCode1;
  cache.code2 = m_szAccessCode2;
  cache.forms = CodeForms(m_szAccessCode1);
  for (std::string& form : CodeForms(m_szAccessCode2)) cache.forms.push_back(std::move(form));
  std::stable_sort(cache.forms.begin(), cache.forms.end(),
                   [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
  cache.ready = true;
  return cache.forms;
}

}  // namespace

plat::CString MaskAccessCode(const char* szText) {
  if (szText == nullptr) return plat::CString();
  return plat::CString(MaskForms(MaskVerbArguments(szText), ConfiguredForms()));
}

bool IsAccessCodeForm(const char* szCode) { return !CodeBytes(szCode).empty(); }
