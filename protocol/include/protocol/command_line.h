// The Windows command-line rules: how the C runtime splits a raw command line into the arguments
// main() gets, and the quoting that gives any argument back unchanged. A process started inside
// the laptop gets its raw line and the arguments parsed from it by these rules, whoever starts it
// (the platform layer's CreateProcessA or the daemon starting a service).
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace testbed::commandline {

// The arguments the Windows C runtime gives main() for a command line: the program name (first
// token) ends at the next blank, or at the closing quote when it starts with one, and takes no
// escapes; later arguments split at blanks outside quotes, where 2n backslashes before a quote
// give n backslashes and an opening or closing quote, 2n+1 give n backslashes and a literal quote,
// and "" inside quotes gives a literal quote. Other backslashes are literal.
std::vector<std::string> ParseCommandLine(std::string_view line);

// The first token of a command line, as the C runtime reads the program name; `rest` receives the
// text after it (leading blanks included).
std::string FirstToken(std::string_view line, std::string_view* rest = nullptr);

// Quotes one argument so that ParseCommandLine gives it back unchanged.
std::string QuoteArgument(std::string_view argument);
// Joins arguments into one command line with QuoteArgument (the program name only quoted when it
// holds a blank, since it takes no escapes).
std::string BuildCommandLine(const std::vector<std::string>& arguments);

// The file-name part of a Windows path or program name (after its last '\\', '/' or ':').
std::string_view FileNamePart(std::string_view name);
// True when `text` ends with `suffix`, without regard to ASCII case.
bool EndsWithNoCase(std::string_view text, std::string_view suffix);
// The names to try for a program, in order: Windows adds ".exe" to a name without extension; a host
// executable may lack the ".exe" that its Windows name carries.
std::vector<std::string> ProgramNameVariants(std::string_view name);

}  // namespace testbed::commandline
