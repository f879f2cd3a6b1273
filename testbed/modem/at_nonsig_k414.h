// The K414's non-signalling receiver, "at@xns:":
//   init()                                        non-signalling mode, receiver stopped
//   rat_nonsig_rx_start(rat,band,channel,bw,antenna,expected,0)
//                                                 rat 1 WCDMA, 2 LTE; antenna 0 main, 1 div
//   nonsig_rssi(expected)                         "nonsig_rssi: {{<main>,<div>},{0,0},{0,0}}"
//   nonsig_rx_get_snr_fo(samples, n)              "<status> {<main>,<div>}"
//   nonsig_rx_stop()
// Levels and SNR are in 1/16 dB. The receiver measures the one antenna its start names; the other
// place of the pair reads 0. Without signal the level pairs read all zero and the SNR status is 1.
#pragma once

#include <optional>
#include <string_view>

#include "modem/at_interpreter.h"

namespace testbed::modem {

std::optional<AtOutcome> InterpretNonSigK414(const ModuleConfig& config, ModemState& state, std::string_view line);

}  // namespace testbed::modem
