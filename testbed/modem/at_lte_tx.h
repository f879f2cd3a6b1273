// The LTE non-signalling transmitter of the K414 and K416, "at@xcal:":
//   init()                                   non-signalling mode (the same as at@xns:init())
//   nonsig_4g_tx_parameters(a,b,c)
//   nonsig_4g_tx_start(band,channel,0)       transmitter on
//   nonsig_4g_tx_set_pwr(power)              power in 1/16 dBm, -60 to 30 dBm; needs the
//                                            transmitter on
//   nonsig_tx_stop()                         transmitter off
// Every command but init() needs non-signalling mode.
#pragma once

#include <optional>
#include <string_view>

#include "modem/at_interpreter.h"

namespace testbed::modem {

std::optional<AtOutcome> InterpretLteTx(const ModuleConfig& config, ModemState& state, std::string_view line);

}  // namespace testbed::modem
