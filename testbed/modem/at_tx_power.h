// The TX power limits of a K416 module (other models do not know the command), kept in
// ModemState::txPower (tx_power_state.h):
//   AT+GTTXPWR=<table>,<band>,<sub-band index>,<value>,<band>,<sub-band index>,<value>,...
//       table 1 WCDMA, 2 LTE; bands 1 to 66, sub-band indexes 0 to 63, values 0 to 65535 (leading
//       zeros allowed; kept as numbers, so "0230" reads back as "230"). Each row replaces the row of
//       its band and sub-band index or is added; a malformed text answers ERROR and writes nothing.
//   AT+GTTXPWR?  "+GTTXPWR:" and then one row a line, "1,1,0,240" (table, band, sub-band index,
//       value, without blanks or leading zeros), the WCDMA rows first, each table in rising band and
//       sub-band order.
#pragma once

#include <optional>
#include <string_view>

#include "modem/at_interpreter.h"

namespace testbed::modem {

std::optional<AtOutcome> InterpretTxPower(const ModuleConfig& config, ModemState& state, std::string_view line);

}  // namespace testbed::modem
