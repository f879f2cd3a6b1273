/*
 * Cuts and converts text from device answers. The methods keep no state between calls and don't
 * depend on each other; AnswerPayload wraps GetPayload for callers without a parser object.
 */
#include "trox_parser.h"

#include <cstdint>

void CTroxParser::GetPayload(const char* data, std::size_t length, std::string& text) {
  if (data == nullptr) {
    text.clear();
    return;
  }
  if (length >= 4) {
    std::uint32_t prefix = 0;
    for (int i = 3; i >= 0; --i) prefix = (prefix << 8) | static_cast<unsigned char>(data[i]);
    // Bytes 05 00 00 00 and "HELLO" make prefix 5 in a length of 9, which gives "HELLO". Plain
    // "OK\r\n" reads as 0x0A0D4B4F, far above its length, and is returned whole. Prefix 8 in a
    // length of 10 is cut to the 6 bytes present.
    if (prefix < length) {
      const std::size_t available = length - 4;
      text.assign(data + 4, prefix < available ? prefix : available);
      return;
    }
  }
  text.assign(data, length);
}

std::string CTroxParser::KeepChars(const std::string& text, const std::string& set) {
  std::string out;
  for (char c : text) {
    if (set.find(c) != std::string::npos) out += c;
  }
  return out;
}

std::string CTroxParser::RemoveChars(const std::string& text, const std::string& set) {
  std::string out;
  for (char c : text) {
    if (set.find(c) == std::string::npos) out += c;
  }
  return out;
}

std::string CTroxParser::HexToDecimal(const std::string& text) {
  std::string upper = text;
  for (char& c : upper) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  if (upper.compare(0, 2, "0X") != 0) return "0";
  std::uint32_t value = 0;  // wraps as the 32-bit number does
  for (size_t i = 2; i < upper.size(); ++i) {
    const char c = upper[i];
    // The text is upper case by now, so 'A' (65) less 55 gives 10.
    const std::uint32_t digit = c > '9' ? static_cast<std::uint32_t>(c - 55) : static_cast<std::uint32_t>(c - '0');
    value = value * 16 + digit;
  }
  // Read as signed: "0xFFFFFFFF" gives "-1".
  return std::to_string(static_cast<std::int32_t>(value));
}

// Adds to the list without clearing it. Empty pieces inside the text are kept but one at the end
// is not: "a,,b," split at "," gives "a", "" and "b".
void CTroxParser::Split(const std::string& text, const std::string& delimiter, std::vector<std::string>& list) {
  // An empty delimiter would match at every position and yield only empty pieces, so the text
  // stays whole.
  if (delimiter.empty()) {
    if (!text.empty()) list.push_back(text);
    return;
  }
  size_t start = 0;
  for (size_t at = text.find(delimiter); at != std::string::npos; at = text.find(delimiter, start)) {
    list.push_back(text.substr(start, at - start));
    start = at + 1;
  }
  if (start < text.size()) list.push_back(text.substr(start));
}

// Looks for the first begin marker; the result is empty when a marker is missing or nothing lies
// between them. "[12]" with "[" and "]" gives "12".
std::string CTroxParser::GetBetween(const std::string& text, const std::string& begin, const std::string& end) {
  const size_t from = text.find(begin);
  if (from == std::string::npos) return {};
  const size_t to = text.find(end, from);
  const size_t start = from + begin.size();
  if (to == std::string::npos || to <= start) return {};
  return text.substr(start, to - start);
}

void CTroxParser::Release() { delete this; }

std::string AnswerPayload(const std::string& answer) {
  // This parser is on the stack, so Release, which deletes the object, must not be called on it.
  CTroxParser parser;
  std::string text;
  parser.GetPayload(answer.data(), answer.size(), text);
  return text;
}
