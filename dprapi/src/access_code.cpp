/*
 * Turns the stored access code into one exact spelling for the command line, and blanks it out of
 * command text before logging. Reading the setting ends in the same parse that a caller can run
 * directly, so both give the code in one form or nothing. Masking shares no state with them and
 * works on a finished command.
 */
#include "access_code.h"

#include <cctype>

#include "plat/profile.h"

using namespace plat;

namespace {

std::string Trim(const std::string& text) {
  size_t begin = 0, end = text.size();
  while (begin < end && (text[begin] == ' ' || text[begin] == '\t')) ++begin;
  while (end > begin && (text[end - 1] == ' ' || text[end - 1] == '\t')) --end;
  return text.substr(begin, end - begin);
}

}  // namespace

std::optional<std::string> ParseAccessCode(const std::string& text) {
  std::string out;
  int bytes = 0;
  size_t start = 0;
  for (;;) {
    const size_t comma = text.find(',', start);
    const std::string item = Trim(text.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
    if (item.size() != 4 || item[0] != '0' || (item[1] != 'x' && item[1] != 'X') ||
        !std::isxdigit(static_cast<unsigned char>(item[2])) || !std::isxdigit(static_cast<unsigned char>(item[3]))) {
      return std::nullopt;
    }
    if (bytes++ > 0) out += ',';
    // The prefix is rewritten and the digits keep their case: " 0X3a" gives "0x3a".
    out += "0x";
    out += item.substr(2);
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  // Seven or nine well-formed bytes are refused here; an empty text fails earlier, at its first
  // item.
  if (bytes != 8) return std::nullopt;
  return out;
}

std::optional<std::string> ReadAccessCode(const std::string& configFile) {
  if (configFile.empty()) return std::nullopt;
  char value[256] = {};
  GetPrivateProfileStringA("BASE_CONFIG", "SEC_ACCESS_CODE", "", value, sizeof value, configFile.c_str());
  return ParseAccessCode(value);
}

std::string MaskSecrets(const std::string& command) {
  static const std::string kCall = "code_verify(";
  std::string lower = command;
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  std::string out = command;
  size_t at = lower.find(kCall);
  while (at != std::string::npos) {
    const size_t begin = at + kCall.size();
    size_t end = lower.find(')', begin);
    if (end == std::string::npos) end = lower.size();
    out.replace(begin, end - begin, "***");
    // Both strings take the same replacement, so offsets found in the lower-case copy stay right
    // for the output.
    lower.replace(begin, end - begin, "***");
    at = lower.find(kCall, begin + 3);
  }
  return out;
}
