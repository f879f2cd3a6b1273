// Small text helpers for module answers, parameters, table values and the tool's fixed buffers.
#pragma once

#include <cstddef>
#include <string>

#include "plat/afx_string.h"
#include "plat/compiler.h"

// Removes leading and trailing blanks, tabs, LF, CR and DEL in place; returns the same pointer
// (null for null).
char* Trim(char* szText);
// The reply without as many leading characters as the command has, when the reply contains the
// command anywhere (with regard to case); otherwise the whole reply.
plat::CString StripEcho(plat::CString strCommand, plat::CString strReply);
// True for a non-empty text of the digits 0 to 9 only.
bool IsAllDigits(const char* szText);
// True when the text is all digits and its value v lies in min..max, or is exactly 32767.
bool IsValueInRange(const char* szText, int iMin, int iMax);

// Checked number parsing: blanks and tabs around the number are allowed, then an optional sign
// and at least one decimal digit, nothing else. False (value untouched) for anything else and
// for a value outside the 32-bit range, where atoi would overflow.
bool ParseInt32(const char* szText, int* piValue);

// Bounded copy into a fixed buffer: copies what fits (size - 1 characters) and always ends the
// buffer with a NUL. True when the whole text fitted, false when it was cut (or the arguments
// are unusable: null buffer or size 0, which writes nothing).
bool CopyText(char* szDest, std::size_t size, const char* szSrc);
template <std::size_t N>
bool CopyText(char (&szDest)[N], const char* szSrc) {
  return CopyText(szDest, N, szSrc);
}

// Bounded printf into a fixed buffer: the text is cut to size - 1 characters and ends with a
// NUL. True when the whole text fitted. For paths a false result is a set-up error: the caller
// must not use the cut path.
bool FormatText(char* szDest, std::size_t size, const char* szFormat, ...) PLAT_PRINTF_FORMAT(3, 4);

// True for the control characters that the result files leave out of module text: every one
// below 0x20 but tab, LF and CR (a Ctrl-Z would end a later text-mode read of the file there).
bool IsDroppedControl(char c);
// The text without those characters (null gives an empty text).
std::string WithoutControls(const char* szText);
