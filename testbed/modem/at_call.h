// What the module's test-mode command families share: reading a call "name(arg, arg, ...)" out of
// a command line and building their answers.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "modem/at_interpreter.h"

namespace testbed::modem {

// The arguments of `text` when it is `name` followed by one pair of parentheses and nothing else;
// split at the commas outside braces, each trimmed ("f()" has none, "f(1, {2,3})" has "1" and
// "{2,3}"). `text` and `name` are compared as they are (the families lower-case the line first).
std::optional<std::vector<std::string_view>> CallArgs(std::string_view text, std::string_view name);

// A decimal integer with an optional minus sign and at most nine digits.
std::optional<long> IntArg(std::string_view text);

// All arguments as integers in [low, high]; nothing when one is not, or when the count differs.
std::optional<std::vector<long>> IntArgs(const std::vector<std::string_view>& args, size_t count, long low,
                                         long high);

// The arguments inside a brace list "{a,b,...}" (blanks allowed); nothing when `text` is none.
std::optional<std::vector<std::string_view>> BraceItems(std::string_view text);

// The levels in force: the laptop description's with those `testbed signal set` gave over them.
RadioLevels LevelsInForce(const ModuleConfig& config, const ModemState& state);

// A level in the module's unit (1/16 dB: 16, 1/8 dB: 8), rounded to the nearest.
long InUnits(double dB, int perDb);

AtOutcome CallOk();
AtOutcome CallError();
AtOutcome CallInfo(std::string_view text);  // "\r\n<text>\r\n\r\nOK\r\n"

}  // namespace testbed::modem
