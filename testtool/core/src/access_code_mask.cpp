#include "core/access_code_mask.h"

#include <cctype>
#include <cstring>
#include <string>

namespace {

constexpr const char kVerb[] = "code_verify(";
constexpr std::size_t kVerbLength = sizeof(kVerb) - 1;

bool MatchesVerbAt(const std::string& text, std::size_t at) {
  if (text.size() - at < kVerbLength) return false;
  for (std::size_t i = 0; i < kVerbLength; ++i) {
    if (std::tolower(static_cast<unsigned char>(text[at + i])) != kVerb[i]) return false;
  }
  return true;
}

}  // namespace

plat::CString MaskAccessCode(const char* szText) {
  if (szText == nullptr) return plat::CString();
  const std::string text(szText);
  std::string out;
  out.reserve(text.size());
  std::size_t at = 0;
  while (at < text.size()) {
    if (!MatchesVerbAt(text, at)) {
      out += text[at++];
      continue;
    }
    out.append(text, at, kVerbLength);
    at += kVerbLength;
    const std::size_t close = text.find(')', at);
    out += "***";
    if (close == std::string::npos) break;
    at = close;  // the ")" is copied as ordinary text
  }
  return plat::CString(out);
}
