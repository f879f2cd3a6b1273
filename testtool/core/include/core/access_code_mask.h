// Log, result and console lines never show a security access code: the arguments of every
// "at@sec:code_verify(...)" in a text and the configured codes wherever they stand are replaced
// by "***".
#pragma once

#include "plat/afx_string.h"

// The text with
//  - the arguments of each "code_verify(" (found without regard to case) replaced by "***" up to
//    the last ")" of its line, or to the line's end when the line has none after it (a code
//    that holds ")" itself leaks nothing);
//  - each configured code (m_szAccessCode1, m_szAccessCode2) replaced by "***" wherever it
//    stands, found without regard to case: as written in the settings, with a blank after each
//    comma, and, for a code of at least four bytes, as the text its bytes spell and as their hex
//    digits in any spelling a module answer may repeat them in: each byte with or without "0x",
//    run together or separated by commas, blanks, tabs or line breaks ("0x53 0x45 ...",
//    "53,45,...", a "{...}" list split over two lines).
// Null gives an empty text.
plat::CString MaskAccessCode(const char* szText);

// True for a code of the settings' form: one to 64 bytes "0xHH" (two hex digits each), separated
// by commas, nothing else.
bool IsAccessCodeForm(const char* szCode);
