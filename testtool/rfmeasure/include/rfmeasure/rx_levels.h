// The levels the receive items read out of the module's answers and write into their value
// texts, and the window they judge them by. Everything here works on texts only; the items bring
// the answers and the scaling of each module.
#pragma once

#include <cstddef>
#include <string>

// A value text: the level written with two decimals and its NUL.
inline constexpr int kRxValueSize = 20;

// How a level was read from an answer.
enum RxRead {
  RX_READ_OK,          // a number was read
  RX_READ_NO_TOKEN,    // the answer lacks the part the layout needs
  RX_READ_BAD_STATUS,  // the level line's status word is not "0"
  RX_READ_UNREADABLE,  // the part is there but holds no decimal number
};

// The decimal number at the start of the text, blanks, tabs, CR and LF before it skipped: an
// optional sign, digits with an optional point and fraction (or a point and digits), an optional
// exponent. False when the text does not start with such a number or it lies beyond the range of
// a double; hexadecimal forms, "inf" and "nan" are not numbers here.
bool ReadLeadingDecimal(const char* szText, double* pValue);

// The leading whole number of a field as the tool reads its integer fields (channels, limits):
// blanks and tabs skipped, an optional sign and the digits that follow; 0 when there are none. A
// value beyond the 32-bit range stops at its bound.
long long ReadLeadingInteger(const char* szText);

// The level with two decimals ("%.2f"), or with a minus sign before it ("-%.2f") for a level the
// module gives as a magnitude. False, with the text emptied, when the level is not finite or its
// text does not fit the value text: the level cannot be recorded.
bool WriteLevel(double dLevel, bool bMagnitude, char (&szValue)[kRxValueSize]);

// The window rule: true when the value lies above the upper limit or below the lower limit by
// more than 0.0001; a limit "N/A" (any case) is no bound. The texts are read as decimal numbers
// (a text without one counts as 0), so the value is judged as written.
bool IsOutsideWindow(const char* szValue, const char* szLowLimit, const char* szUpLimit);

// --- Answer layouts ---

// The line of the answer that its form names: the first line (lines end at CR or LF) that starts
// with szWord, blanks before it skipped, from that word to the line's end. Empty when the answer
// has no such line: lines of other senders (the port's echo of the query, lines the module sent
// of its own) never give a level.
std::string AnswerLine(const char* szAnswer, const char* szWord);

// The level after the first minus sign that follows the answer's first word (the echo on the COM
// port, the leading word over the tunnel): up to the next "," for the main antenna, up to the
// next "}" for the diversity antenna. The number read is the magnitude. RX_READ_NO_TOKEN when no
// text follows such a minus sign.
RxRead ReadMagnitudeAfterMinus(const char* szAnswer, bool bDiversity, double* pMagnitude);

// Which number of a brace pair a level line gives.
enum RxBracePart { RX_BRACE_FIRST, RX_BRACE_SECOND, RX_BRACE_NONE };

// A level line: the first line (lines end at LF) holding both "{" and "}"; its first word
// (words separated by blanks) must be "0", else RX_READ_BAD_STATUS. Its second word is split at
// commas: RX_BRACE_FIRST takes the first part without its leading "{", RX_BRACE_SECOND the
// second part without its trailing LF, CR and "}". RX_BRACE_NONE reads no part: RX_READ_OK with
// the level 0.
RxRead ReadBraceLevel(const char* szAnswer, RxBracePart part, double* pLevel);

// The second token of the answer, tokens separated by any of szSeparators (runs count as one),
// trimmed and read as a decimal number. RX_READ_NO_TOKEN when there are fewer than two tokens.
RxRead ReadSecondToken(const char* szAnswer, const char* szSeparators, double* pLevel);

// Token iIndex (counted from 0) of the answer split at commas, blanks, tabs, CR and LF, read as
// a decimal number. RX_READ_NO_TOKEN when the answer has no such token.
RxRead ReadListToken(const char* szAnswer, int iIndex, double* pLevel);

// The second token when the first runs to the first "," and the second from there to the next
// "[", trimmed and read as a decimal number. RX_READ_NO_TOKEN when either token is missing.
RxRead ReadTokenBeforeBracket(const char* szAnswer, double* pLevel);
