// The P270's calibration receivers (with the shared lines of at_cal_mode.h):
//   at@ucal:ucal_rx_set_antenna(antenna)           0 main, 1 div; needs ucal_init
//   at@ucal:ucal_rx_start_v2(-1, channel, band)     WCDMA receiver on that antenna
//   at@ucal:ucal_get_rx_ant_rssi()                  "rx_ant_rssi: <antenna>, <dBm> [dBm]"
//   at@gcal:rx_setup(on, channel, a, b, c, {8 numbers})   GSM receiver; channel as
//                                                   GsmBandOfChannel takes it
//   at@gcal:tx_setup(...)                           accepted (6 arguments)
//   at@gcal:mon_setup(a, on, b, c, {8}, {8})        monitor; answers "gain = 0"
//   at@gcal:get_rxlev()                             "rxlev = <(level + 110) in 1/16 dB>"; needs
//                                                   the receiver and the monitor on
// The at@gcal: lines need at@gcal:set_non_sig(). A level read without signal answers ERROR.
#pragma once

#include <optional>
#include <string_view>

#include "modem/at_interpreter.h"

namespace testbed::modem {

std::optional<AtOutcome> InterpretCalP270(const ModuleConfig& config, ModemState& state, std::string_view line);

}  // namespace testbed::modem
