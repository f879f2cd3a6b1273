// The parts of an extended AT command line ("AT+NAME", "AT+NAME?", "AT+NAME=?", "AT+NAME=<args>"),
// for the command families that live in their own files; and the answers they share.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "modem/at_interpreter.h"

namespace testbed::modem {

enum class AtForm { Action, Query, Set, Test };

struct ExtendedCommand {
  std::string name;  // upper case, with its "+": "+GTTXPWR"
  AtForm form = AtForm::Action;
  std::string_view args;  // of the set form, trimmed
};

// The command of a line that begins with "AT+" (without regard to case); nothing for any other
// line. A malformed tail ("AT+NAME x") gives the form Set with the empty name, which no family
// knows.
std::optional<ExtendedCommand> ParseExtended(std::string_view line);

// The fields of an argument text, split at every comma (each field trimmed of blanks).
std::vector<std::string_view> SplitArgs(std::string_view args);
// A decimal number without sign up to max (leading zeros allowed); nothing otherwise.
std::optional<uint32_t> ArgNumber(std::string_view text, uint32_t max);

AtOutcome AtInfo(std::string_view text);
AtOutcome AtOk();
AtOutcome AtChanged();
AtOutcome AtError();

}  // namespace testbed::modem
