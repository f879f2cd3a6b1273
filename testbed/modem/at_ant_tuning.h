// The antenna tuning commands, kept in ModemState::antenna (antenna_state.h). K414 and K416
// modules know AT+GTANTTUNINGEN; the MIPI tuner commands are the K414's. Other models, and a
// K416 asked for a MIPI command, leave the line to the interpreter, which answers ERROR.
//   AT+GTANTTUNINGEN=0|1, ?   "+GTANTTUNINGEN: 1" (off from the factory)
//   AT+GTANTTUNEMODE=0|1, ?   "+GTANTTUNEMODE: 1" (1 MIPI tuners; 0 from the factory)
//   AT+GTANTCTRLMODE=0|1, ?   "+GTANTCTRLMODE: 1" (0 hardware, 1 software control; 0 from the factory)
//   AT+GTANTTUNERCFG=<tuner>,<16 fields>   tuner 0 or 1; the fields USID, start-up time, 4, 28, PM
//       trigger, ... each 0 to 65535
//   AT+GTANTTUNERCFG?   one line per tuner, tuner 0 first: "+GTANTTUNERCFG: 0,7,20,4,28,28,0,...",
//       the tuner number and its 16 fields as written (numbers without leading zeros), so field 2
//       is the USID, field 3 the start-up time and field 6 the PM trigger
//   AT+GTANTMIPICFG=<tuner>,0,<table>,<index>,<value>,...   tuner 0 or 1, table 0 or 1, indexes 0
//       to 33, values 0 to 255; every pair is checked before any is written
//   AT+GTANTMIPICFG=<tuner>,0   the tuner's two tables, one line each, table 0 first:
//       "+GTANTMIPICFG: <tuner>,0,<table>,0,<v0>,1,<v1>,...,33,<v33>": the write's own layout with
//       every index in order, so the value of index k stands in field 2k+5 (71 fields)
// A malformed command answers ERROR and changes nothing; the test forms answer OK.
#pragma once

#include <optional>
#include <string_view>

#include "modem/at_interpreter.h"

namespace testbed::modem {

std::optional<AtOutcome> InterpretAntTuning(const ModuleConfig& config, ModemState& state, std::string_view line);

}  // namespace testbed::modem
