/*
 * Runs the P270's calibration calls over the RadioSession. After the shared calls come the WCDMA
 * ones, which need ucalReady, and then the GSM ones, which need gsmNonSig. The two receivers have
 * separate records (rx... and gsm... fields), so they can be on together. A GSM level is read only
 * after both rx_setup and mon_setup have switched their part on.
 */
#include "modem/at_cal_p270.h"

#include "modem/at_cal_mode.h"
#include "modem/at_call.h"
#include "protocol/text.h"

namespace testbed::modem {

namespace {

// A GSM set-up call: six arguments, each a number or a brace list of numbers; the numbers, with
// 0 in place of a list.
std::optional<std::vector<long>> GsmSetup(const std::vector<std::string_view>& args) {
  if (args.size() != 6) return std::nullopt;
  std::vector<long> values;
  for (std::string_view a : args) {
    if (const auto n = IntArg(a)) {
      values.push_back(*n);
      continue;
    }
    const auto items = BraceItems(a);
    // The list's own size is passed as the count, so any length but zero passes and only the items
    // are judged.
    if (!items || items->empty() || !IntArgs(*items, items->size(), -999999, 999999)) return std::nullopt;
    // The 0 keeps the positions: "1, 62, 0, 0, 0, {1,2}" becomes 1, 62, 0, 0, 0, 0, and the
    // channel is still at index 1.
    values.push_back(0);
  }
  return values;
}

}  // namespace

std::optional<AtOutcome> InterpretCalP270(const ModuleConfig& config, ModemState& state, std::string_view line) {
  if (config.model != ModelKind::P270) return std::nullopt;
  const std::string lower = ToLowerAscii(line);
  RadioSession& s = state.radio.session;
  if (auto shared = InterpretCalMode(s, lower)) return shared;

  if (const auto args = CallArgs(lower, "at@ucal:ucal_rx_set_antenna")) {
    const auto v = IntArgs(*args, 1, 0, 1);
    if (!v || !s.ucalReady) return CallError();
    s.ucalAntenna = static_cast<int>((*v)[0]);
    return CallOk();
  }
  if (const auto args = CallArgs(lower, "at@ucal:ucal_rx_start_v2")) {
    const auto v = IntArgs(*args, 3, -1, 999999);
    if (!v || !s.ucalReady || (*v)[0] != -1 || (*v)[1] < 0 || (*v)[2] < 1 || (*v)[2] > 255) return CallError();
    s.rxOn = true;
    s.rxTech = RadioTech::Wcdma;
    s.rxChannel = (*v)[1];
    s.rxBand = static_cast<int>((*v)[2]);
    // The antenna is taken over at the start; a later ucal_rx_set_antenna counts only from the
    // next start.
    s.rxAntenna = s.ucalAntenna;
    return CallOk();
  }
  if (const auto args = CallArgs(lower, "at@ucal:ucal_get_rx_ant_rssi")) {
    if (!args->empty() || !s.rxOn || s.rxTech != RadioTech::Wcdma) return CallError();
    const RxLevel level = LevelsInForce(config, state).ReceiveLevel(
        RadioTech::Wcdma, s.rxBand, s.rxAntenna == 0 ? RadioAntenna::Main : RadioAntenna::Div);
    if (!level) return CallError();
    std::string dBm = NumberText(*level);
    // The padding loop measures from the point, so there must be one: "-70" becomes "-70.", and
    // two zeros bring the distance from 1 to 3.
    if (dBm.find('.') == std::string::npos) dBm += ".";
    while (dBm.size() - dBm.find('.') < 3) dBm += "0";  // at least two decimals: "-70.00", "-50.004"
    return CallInfo("rx_ant_rssi: " + std::to_string(s.rxAntenna) + ", " + dBm + " [dBm]");
  }

  constexpr std::string_view kGcal = "at@gcal:";
  // From here on the names are matched without this prefix; cmd is a view into lower, which lives
  // until the return.
  if (lower.compare(0, kGcal.size(), kGcal) != 0) return std::nullopt;
  const std::string_view cmd = std::string_view(lower).substr(kGcal.size());
  if (const auto args = CallArgs(cmd, "rx_setup")) {
    const auto v = GsmSetup(*args);
    if (!v || !s.gsmNonSig || ((*v)[0] != 0 && (*v)[0] != 1)) return CallError();
    // Switching off ignores the channel, which needs a known band only when switching on.
    if ((*v)[0] == 0) {
      s.gsmRxOn = false;
      return CallOk();
    }
    if (!GsmBandOfChannel((*v)[1])) return CallError();
    s.gsmRxOn = true;
    s.gsmChannel = (*v)[1];
    return CallOk();
  }
  if (const auto args = CallArgs(cmd, "tx_setup")) {
    // The arguments are checked but nothing is stored.
    if (!GsmSetup(*args) || !s.gsmNonSig) return CallError();
    return CallOk();
  }
  if (const auto args = CallArgs(cmd, "mon_setup")) {
    const auto v = GsmSetup(*args);
    if (!v || !s.gsmNonSig || ((*v)[1] != 0 && (*v)[1] != 1)) return CallError();
    s.gsmMonitorOn = (*v)[1] == 1;
    return CallInfo("gain = 0");
  }
  if (const auto args = CallArgs(cmd, "get_rxlev")) {
    if (!args->empty() || !s.gsmNonSig || !s.gsmRxOn || !s.gsmMonitorOn) return CallError();
    const auto band = GsmBandOfChannel(s.gsmChannel);
    const RxLevel level =
        LevelsInForce(config, state).ReceiveLevel(RadioTech::Gsm, band.value_or(900), RadioAntenna::Main);
    if (!level) return CallError();
    // A level of -70.5 gives (-70.5 + 110) * 16 = 632.
    return CallInfo("rxlev = " + std::to_string(InUnits(*level + 110.0, 16)));
  }
  return std::nullopt;
}

}  // namespace testbed::modem
