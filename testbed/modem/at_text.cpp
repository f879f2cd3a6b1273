#include "modem/at_text.h"

#include <algorithm>

#include "protocol/text.h"

namespace testbed::modem {

std::string Info(std::string_view text) { return "\r\n" + std::string(text) + "\r\n\r\nOK\r\n"; }

std::vector<std::string_view> SplitCommas(std::string_view s) {
  std::vector<std::string_view> parts;
  while (true) {
    const size_t comma = s.find(',');
    parts.push_back(testbed::Trim(s.substr(0, comma)));
    if (comma == std::string_view::npos) return parts;
    s.remove_prefix(comma + 1);
  }
}

bool AllDigits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

long Number(std::string_view s) {
  s = testbed::Trim(s);
  if (!AllDigits(s) || s.size() > 9) return -1;
  return std::stol(std::string(s));
}

}  // namespace testbed::modem
