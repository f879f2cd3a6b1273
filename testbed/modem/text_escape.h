// Escapes for one-line texts: the modem trace and the fault-rule file write CR as \r, LF as \n,
// tab as \t, backslash as \\ and every other byte outside printable ASCII as \xHH.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace testbed::modem {

std::string EscapeText(std::string_view bytes);
// The bytes an escaped text stands for; nothing when an escape is malformed.
std::optional<std::string> UnescapeText(std::string_view text);

}  // namespace testbed::modem
