/*
 * Moves the RadioSession flags that the calibration calls of both families test. The callers try
 * it first and go on to their own calls only when it returns nothing. The order is set_mode, then
 * ucal_init, then ucal_rx_stop, each refused without the one before.
 */
#include "modem/at_cal_mode.h"

#include "modem/at_call.h"

namespace testbed::modem {

std::optional<AtOutcome> InterpretCalMode(RadioSession& s, std::string_view lower) {
  if (lower == "at@ucal:") return CallOk();
  if (const auto args = CallArgs(lower, "at@prodctrl:set_mode")) {
    if (args->size() != 1) return CallError();
    if ((*args)[0] == "pmode_ptest") {
      s.testMode = true;
      return CallOk();
    }
    if ((*args)[0] == "pmode_normal") {
      s.LeaveTestMode();
      return CallOk();
    }
    return CallError();
  }
  if (const auto args = CallArgs(lower, "at@gcal:set_non_sig")) {
    if (!args->empty()) return CallError();
    s.gsmNonSig = true;
    return CallOk();
  }
  if (const auto args = CallArgs(lower, "at@ucal:ucal_init")) {
    if (!args->empty() || !s.testMode) return CallError();
    s.ucalReady = true;
    return CallOk();
  }
  if (const auto args = CallArgs(lower, "at@ucal:ucal_rx_stop")) {
    // The two numbers are only checked for their range, not used.
    if (!IntArgs(*args, 2, -1, 9) || !s.ucalReady) return CallError();
    if (s.rxTech == RadioTech::Wcdma) s.rxOn = false;
    return CallOk();
  }
  return std::nullopt;
}

}  // namespace testbed::modem
