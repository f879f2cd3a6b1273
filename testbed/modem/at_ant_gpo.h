// The GPO antenna tables of a K416 module (other models leave the line to the interpreter, which
// answers ERROR), kept in ModemState::antenna (antenna_state.h):
//   AT+GTANTGPOCFG=<table>,<index>,<value>,<index>,<value>,...[,]   table 0 or 1, indexes 0 to 51,
//       values 0 to 15; one comma may end the text; every pair is checked before any is written
//   AT+GTANTGPOCFG?   one line per table, table 0 first: "+GTANTGPOCFG: 0,0,<v0>,1,<v1>,...,51,<v51>,"
//       every index in order, each value in plain decimal and followed by a comma, so a write of the
//       whole table in index order (as the test tool sends it) comes back as its own text
// A malformed command answers ERROR and changes nothing; the test form answers OK.
#pragma once

#include <optional>
#include <string_view>

#include "modem/at_interpreter.h"

namespace testbed::modem {

std::optional<AtOutcome> InterpretAntGpo(const ModuleConfig& config, ModemState& state, std::string_view line);

}  // namespace testbed::modem
