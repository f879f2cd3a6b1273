/*
 * Runs the K412's calibration calls as steps over one RadioSession: init calls raise the ready
 * flags, start calls record technology, band, channel and antenna, and read calls turn that record
 * into a level. InterpretCalMode looks at the line first, since it sets the testMode and ucalReady
 * flags needed here. WCDMA and LTE share the one receiver record, so a start of either replaces
 * the other.
 */
#include "modem/at_cal_k412.h"

#include "modem/at_cal_mode.h"
#include "modem/at_call.h"
#include "protocol/text.h"

namespace testbed::modem {

std::optional<AtOutcome> InterpretCalK412(const ModuleConfig& config, ModemState& state, std::string_view line) {
  if (config.model != ModelKind::K412) return std::nullopt;
  const std::string lower = ToLowerAscii(line);
  RadioSession& s = state.radio.session;
  if (auto shared = InterpretCalMode(s, lower)) return shared;

  if (const auto args = CallArgs(lower, "at@ucal:ucal_rx_start")) {
    // The common range has to let the leading -1 through, so each argument's own limits are tested
    // after it.
    const auto v = IntArgs(*args, 4, -1, 999999);
    if (!v || !s.ucalReady || (*v)[0] != -1 || (*v)[1] < 0 || (*v)[2] < 1 || (*v)[2] > 255 ||
        ((*v)[3] != 0 && (*v)[3] != 1)) {
      return CallError();
    }
    s.rxOn = true;
    s.rxTech = RadioTech::Wcdma;
    s.rxChannel = (*v)[1];
    s.rxBand = static_cast<int>((*v)[2]);
    s.rxAntenna = static_cast<int>((*v)[3]);
    return CallOk();
  }
  if (const auto args = CallArgs(lower, "at@ucal:ucal_get_rx_ant_rssi")) {
    if (!args->empty() || !s.rxOn || s.rxTech != RadioTech::Wcdma) return CallError();
    const RxLevel level = LevelsInForce(config, state).ReceiveLevel(
        RadioTech::Wcdma, s.rxBand, s.rxAntenna == 0 ? RadioAntenna::Main : RadioAntenna::Div);
    if (!level) return CallError();
    // A level of -70.5 gives -70.5 * 16 = -1128, so "rssi = -1128".
    return CallInfo("rssi = " + std::to_string(InUnits(*level, 16)));
  }
  if (const auto args = CallArgs(lower, "at@ecal:ecal_init")) {
    if (!args->empty() || !s.testMode) return CallError();
    s.ecalReady = true;
    return CallOk();
  }
  if (const auto args = CallArgs(lower, "at@ecal:ecal_rx_start")) {
    const auto v = IntArgs(*args, 4, 0, 999999);
    if (!v || !s.ecalReady || (*v)[0] < 1 || (*v)[0] > 255 || (*v)[2] > 9 || ((*v)[3] != 1 && (*v)[3] != 2)) {
      return CallError();
    }
    s.rxOn = true;
    s.rxTech = RadioTech::Lte;
    s.rxBand = static_cast<int>((*v)[0]);
    s.rxChannel = (*v)[1];
    s.rxAntenna = static_cast<int>((*v)[3]);
    return CallOk();
  }
  if (const auto args = CallArgs(lower, "at@ecal:ecal_rx_rssi")) {
    if (!args->empty() || !s.rxOn || s.rxTech != RadioTech::Lte) return CallError();
    const RadioLevels levels = LevelsInForce(config, state);
    const RxLevel main = levels.ReceiveLevel(RadioTech::Lte, s.rxBand, RadioAntenna::Main);
    const RxLevel div = levels.ReceiveLevel(RadioTech::Lte, s.rxBand, RadioAntenna::Div);
    // Both antennas are read whichever one the start call named, and one without a level fails the
    // whole answer.
    if (!main || !div) return CallError();
    return CallInfo(std::to_string(InUnits(*main, 8)) + "," + std::to_string(InUnits(*div, 8)));
  }
  if (const auto args = CallArgs(lower, "at@ecal:ecal_rx_stop")) {
    if (!args->empty() || !s.ecalReady) return CallError();
    // A WCDMA receiver started in the meantime stays on, though the answer is still OK.
    if (s.rxTech == RadioTech::Lte) s.rxOn = false;
    return CallOk();
  }
  return std::nullopt;
}

}  // namespace testbed::modem
