// Log lines never show the security access code: the arguments of every
// "at@sec:code_verify(...)" in a text are replaced by "***".
#pragma once

#include "plat/afx_string.h"

// The text with the arguments of each "code_verify(" (found without regard to case) up to the
// next ")" (or the end of the text) replaced by "***". Null gives an empty text.
plat::CString MaskAccessCode(const char* szText);
