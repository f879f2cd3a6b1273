// The K416's non-signalling receiver:
//   at@xns:init()                                           non-signalling mode, receiver stopped
//   at@xns:rx_cfg({{sim,rat,band,channel,bandwidth,bas,antenna}})
//                                     rat 2 WCDMA, 3 LTE; antenna 0, 1 main, 2 div, 15 all four
//   at@xns:rx_start(expected)                               needs a configuration
//   at@rx_rssi(1)                     "<status> {<main>,<div>}"
//   at@rx_rssi(129)                   "<status> {<m2>,<m1>}" (LTE configured with antenna 15)
//   at@xns:rx_stop()
//   at@xns:!                          leaves non-signalling mode (configuration and receiver gone)
// Levels are in 1/16 dB. Status 0: both antennas of the pair have signal; 1: one has none, and
// its place reads 0.
#pragma once

#include <optional>
#include <string_view>

#include "modem/at_interpreter.h"

namespace testbed::modem {

std::optional<AtOutcome> InterpretNonSigK416(const ModuleConfig& config, ModemState& state, std::string_view line);

}  // namespace testbed::modem
