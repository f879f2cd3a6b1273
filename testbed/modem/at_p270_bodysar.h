// The P270's body-SAR commands: its switch and its slot tables.
//
//   AT+BODYSARON=0|1, AT+BODYSARON?        +BODYSARON: <0|1>
//   AT+BODYSAR=0,<v>,"<mask>",<n>,...      GSM entries: value, GPRS or EDGE band mask, slot count 1..4
//   AT+BODYSAR=1,<v>,"<mask>",...          WCDMA entries: value, band mask
//   AT+BODYSAR?                            every row in the set command's form, one per line:
//                                          +BODYSAR: 0,33,"0x1",1,33,"0x2",1,30,"0x4",1,30,"0x8",1
//                                          (GPRS 1..4 slots, EDGE 1..4 slots, then the WCDMA row)
//   AT+BODYSARON=?, AT+BODYSAR=?           OK
//
// A set line with an entry that is not a number 0..32767 (an empty one included), a mask the row
// does not have, a slot count outside 1..4 or a wrong number of fields answers ERROR and changes
// nothing; each entry of a good line replaces its own entry, the others stay.
#pragma once

#include <optional>
#include <string_view>

#include "modem/at_interpreter.h"
#include "modem/modem_state.h"
#include "modem/module_config.h"

namespace testbed::modem {

// The answer for a P270 module's body-SAR line (without its CR, trimmed); nothing for any other
// line or module, which the interpreter then answers itself.
std::optional<AtOutcome> InterpretP270BodySar(const ModuleConfig& config, ModemState& state, std::string_view line);

}  // namespace testbed::modem
