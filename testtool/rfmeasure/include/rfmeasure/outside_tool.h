// What the GNSS and ACM items share: their parameter fields, and the outside programs they run
// through the command interpreter with the output redirected into a file that they read.
#pragma once

#include <string>
#include <vector>

#include "plat/handles.h"

// Largest field of a GNSS or ACM parameter text (the rest of a longer one is cut).
inline constexpr int kItemFieldSize = 256;

// The parameter text copied into m_szItemParam (cut to its 511 characters) and split at every ",",
// "#" and "$" (a run of them counts as one); each field trimmed of blanks, tabs, CR and LF and cut
// to 255 characters. Empty fields are dropped.
std::vector<std::string> SplitItemFields(const char* szParam);

// True when the command may go to the command interpreter: it names the tool (szToolName, without
// regard to case) followed by nothing or a blank, and its arguments hold only letters, digits,
// blanks and "=:._-+/". Anything else (a path, a second command, a redirection, quotes, "%", "^")
// could make the interpreter run something other than the tool.
bool IsSafeToolCommand(const std::string& strCommand, const char* szToolName);

// Starts "cmd.exe" with the verb "open", the arguments, no working folder (the current one) and
// the window hidden. The interpreter's process (the caller closes it), or null when it could not
// be started.
plat::HANDLE StartInterpreter(const std::string& strArguments);

// The whole file as text (C-runtime text mode); empty when it cannot be read.
std::string ReadTextFile(const char* szPath);

// atoi's value of a text, without its overflow: leading blanks, an optional sign and the digits
// that follow; 0 when there are none, the int limits for a larger number.
int LeadingInt(const char* szText);
