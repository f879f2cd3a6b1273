/*
 * Cuts AT command text into fields and turns decimal fields into numbers. The splitters return
 * views into the caller's text, so that text must outlive the pieces. The two number readers
 * differ in what they accept and in how they report a refusal.
 */
#include "modem/at_text.h"

#include <algorithm>
#include <charconv>

#include "protocol/text.h"

namespace testbed::modem {

std::string Info(std::string_view text) { return "\r\n" + std::string(text) + "\r\n\r\nOK\r\n"; }

std::vector<std::string_view> SplitCommas(std::string_view s) {
  std::vector<std::string_view> parts;
  while (true) {
    const size_t comma = s.find(',');
    parts.push_back(testbed::Trim(s.substr(0, comma)));
    // The piece after the last comma is stored before this return, so "1," gives two fields, "1"
    // and an empty one.
    if (comma == std::string_view::npos) return parts;
    s.remove_prefix(comma + 1);
  }
}

bool AllDigits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

long Number(std::string_view s) {
  s = testbed::Trim(s);
  // Nine digits at most keep std::stol in range even where long has 32 bits; a tenth digit could
  // overflow and make it throw.
  if (!AllDigits(s) || s.size() > 9) return -1;
  return std::stol(std::string(s));
}

std::vector<std::string_view> SplitOn(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  while (true) {
    const size_t at = text.find(separator);
    parts.push_back(text.substr(0, at));
    if (at == std::string_view::npos) return parts;
    text.remove_prefix(at + 1);
  }
}

std::optional<uint32_t> NumberUpTo(std::string_view text, uint32_t max) {
  uint32_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || ec != std::errc() || end != text.data() + text.size() || value > max) return std::nullopt;
  return value;
}

}  // namespace testbed::modem
