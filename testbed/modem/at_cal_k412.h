// The K412's calibration receivers (with the shared lines of at_cal_mode.h):
//   at@ucal:ucal_rx_start(-1, channel, band, antenna)   WCDMA; antenna 0 main, 1 div; needs
//                                                       ucal_init
//   at@ucal:ucal_get_rx_ant_rssi()                      "rssi = <level in 1/16 dB>"
//   at@ecal:ecal_init()                                 LTE calibration; needs test mode
//   at@ecal:ecal_rx_start(band, channel, bandwidth, antenna)   LTE; antenna 1 main, 2 div
//   at@ecal:ecal_rx_rssi()                              "<main>,<div>" in 1/8 dB
//   at@ecal:ecal_rx_stop()
// A level read on an antenna without signal answers ERROR.
#pragma once

#include <optional>
#include <string_view>

#include "modem/at_interpreter.h"

namespace testbed::modem {

std::optional<AtOutcome> InterpretCalK412(const ModuleConfig& config, ModemState& state, std::string_view line);

}  // namespace testbed::modem
