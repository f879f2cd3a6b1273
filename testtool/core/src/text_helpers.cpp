// Text helpers of the test tool.
#include "core/text_helpers.h"

#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstring>

using plat::CString;

namespace {

// 127 is the DEL character, trimmed like a blank.
bool IsTrimmed(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == 127; }

}  // namespace

// Works in place and returns the same pointer, so the result lives in the caller's buffer.
char* Trim(char* szText) {
  if (szText == nullptr) return nullptr;
  std::size_t start = 0;
  while (szText[start] != '\0' && IsTrimmed(szText[start])) ++start;
  const std::size_t length = std::strlen(szText + start);
  // Source and destination overlap, hence memmove; the extra byte carries the terminator.
  std::memmove(szText, szText + start, length + 1);
  std::size_t end = length;
  while (end > 0 && IsTrimmed(szText[end - 1])) --end;
  szText[end] = '\0';
  return szText;
}

CString StripEcho(CString strCommand, CString strReply) {
  // A reply without the command comes back whole.
  if (strReply.Find(strCommand) < 0 && !strCommand.IsEmpty()) return strReply;
  return strReply.Mid(strCommand.GetLength());
}

bool IsAllDigits(const char* szText) {
  if (szText == nullptr || *szText == '\0') return false;
  for (const char* p = szText; *p != '\0'; ++p) {
    if (*p < '0' || *p > '9') return false;
  }
  return true;
}

bool IsValueInRange(const char* szText, int iMin, int iMax) {
  // Signs and blanks are refused here, so a negative number is in no range.
  if (!IsAllDigits(szText)) return false;
  int value = 0;
  // A number beyond the 32-bit range is in no range.
  if (!ParseInt32(szText, &value)) return false;
  // 32767 passes whatever the limits are: with 0 to 31, "32" fails but "32767" is accepted.
  return (value >= iMin && value <= iMax) || value == 32767;
}

// Writes *piValue only on success, so a caller's default survives a failed parse.
bool ParseInt32(const char* szText, int* piValue) {
  if (szText == nullptr || piValue == nullptr) return false;
  const char* p = szText;
  while (*p == ' ' || *p == '\t') ++p;
  bool negative = false;
  if (*p == '+' || *p == '-') negative = *p++ == '-';
  if (*p < '0' || *p > '9') return false;
  long long value = 0;
  for (; *p >= '0' && *p <= '9'; ++p) {
    value = value * 10 + (*p - '0');
    // Stopping here keeps a long digit string from overflowing value. One past INT_MAX is let
    // through for "-2147483648"; without the minus the range check below refuses it.
    if (value > static_cast<long long>(INT_MAX) + 1) return false;
  }
  while (*p == ' ' || *p == '\t') ++p;
  if (*p != '\0') return false;
  if (negative) value = -value;
  if (value < INT_MIN || value > INT_MAX) return false;
  *piValue = static_cast<int>(value);
  return true;
}

// Returns false when the text was cut: "abcd" into 4 bytes gives "abc". A null source counts as
// empty.
bool CopyText(char* szDest, std::size_t size, const char* szSrc) {
  if (szDest == nullptr || size == 0) return false;
  if (szSrc == nullptr) szSrc = "";
  std::size_t length = 0;
  while (length < size && szSrc[length] != '\0') ++length;
  const bool fits = length < size;
  const std::size_t n = fits ? length : size - 1;
  std::memmove(szDest, szSrc, n);
  szDest[n] = '\0';
  return fits;
}

bool FormatText(char* szDest, std::size_t size, const char* szFormat, ...) {
  if (szDest == nullptr || size == 0 || szFormat == nullptr) return false;
  va_list args;
  va_start(args, szFormat);
  const int needed = std::vsnprintf(szDest, size, szFormat, args);
  va_end(args);
  if (needed < 0) {
    szDest[0] = '\0';
    return false;
  }
  // vsnprintf counts without the terminator, so needed == size already means cut text.
  return static_cast<std::size_t>(needed) < size;
}

// Without the cast, bytes from 0x80 up would be negative where char is signed, and be dropped.
bool IsDroppedControl(char c) { return static_cast<unsigned char>(c) < 0x20 && c != '\t' && c != '\n' && c != '\r'; }

std::string WithoutControls(const char* szText) {
  std::string out;
  for (const char* p = szText != nullptr ? szText : ""; *p != '\0'; ++p) {
    if (!IsDroppedControl(*p)) out += *p;
  }
  return out;
}
