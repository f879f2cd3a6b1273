// The tool's command line: options are found by searching the whole line, never by splitting it
// into arguments, so an option counts wherever it stands and a missing program name does no
// harm. Parameters are cut out of it into fixed buffers; a line or parameter longer than its
// buffer is refused whole ("<what> too long: <n> characters, at most <m>.\n" printed) and the run
// ends with the command-line error, so that no cut text ever runs.
#pragma once

#include <cstddef>

#include "plat/afx_string.h"

// Sizes of the parameter buffers: a tail or the "-at:" text, and a tool tail.
inline constexpr int kParamSize = 512;
inline constexpr int kToolParamSize = 256;

// True (and "<what> too long: <n> characters, at most <size - 1>.\n" printed) when a text of
// `length` characters does not fit a buffer of `size`: a cut text could mean something else (a
// time-out of 30000 cut to 3), so it is refused whole.
bool RefuseTooLong(const char* szWhat, std::size_t length, std::size_t size);

// True when szText contains szWord, without regard to case (an empty word is in every text).
bool ContainsWordNoCase(const char* szText, const char* szWord);

// Outcome of the two aliases on m_strCmdLine.
enum AliasResult {
  ALIAS_NONE,      // neither "-f:DPR" nor "-f:TAS" in the line
  ALIAS_APPLIED,   // rewritten; the line before the rewrite is in the saved line
  ALIAS_MIXED_CASE // found, but the word was neither all upper nor all lower case: the run ends
};
// "-f:DPR" (found without regard to case): every "DPR" of the line, or when there is none every
// "dpr", becomes "BODYSAR". Otherwise "-f:TAS": "TAS", or "tas", becomes "RTSAR".
AliasResult ApplyAliases(plat::CString& strCmdLine, plat::CString& strSaved);

// m_szCmdLineBuffer zero-filled and given the line; false (the buffer left empty, the message
// printed) when the line is longer than its 1023 characters.
bool FillCmdLineBuffer(const plat::CString& strCmdLine);

// True when the buffer holds one of the options the tool knows.
bool IsRecognisedOption(const char* szBuffer);

// The tail: the text after the first comma of the (trimmed) buffer, up to the first CR, LF or
// tab, trimmed. False when the buffer has no comma ("m_szCmdLineBuffer:%s fail\n" printed), the
// text is longer than 511 characters or nothing follows the comma ("szParam[1]:%s token fail\n"):
// the run must end with 255.
bool TakeTail(char (&szParam)[kParamSize]);
// The tool tail: the buffer from the first occurrence of szWord (with regard to case) to its end;
// the whole buffer when the word is not there in that case. False when it is longer than 255
// characters: the run must end with 255.
bool TakeToolTail(const char* szWord, char (&szParam)[kToolParamSize]);
// The "-at:" text: what stands strictly between the first "[" and the last "]" of the trimmed
// buffer (empty when the last "]" comes before the first "["). False when the buffer lacks "[" or
// "]" ("m_szCmdLineBuffer:%s error\n" printed) or the text is longer than 511 characters: the run
// must end with 255.
bool TakeAtParameter(char (&szParam)[kParamSize]);
