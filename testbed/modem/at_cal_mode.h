// What the calibration command sets of the K412 and the P270 share:
//   at@ucal:                                  selects the WCDMA calibration set (no state)
//   at@prodctrl:set_mode(pmode_ptest)         production test mode
//   at@prodctrl:set_mode(pmode_normal)        normal mode: calibration set-up and receivers gone
//   at@gcal:set_non_sig()                     GSM non-signalling (any mode)
//   at@ucal:ucal_init()                       WCDMA calibration initialised; needs test mode
//   at@ucal:ucal_rx_stop(-1, 0)               WCDMA receiver off; needs ucal_init
#pragma once

#include <optional>
#include <string_view>

#include "modem/at_interpreter.h"

namespace testbed::modem {

// `lower` is the command line in lower case.
std::optional<AtOutcome> InterpretCalMode(RadioSession& session, std::string_view lower);

}  // namespace testbed::modem
