/*
 * Recognises the "at@xns:" calls on a K414 and turns them into changes of, or readings from, the
 * radio session in the modem state. Starting the receiver needs non-signalling mode and records
 * technology, band and antenna; the two measuring calls then look those up in the levels in force
 * and refuse while the receiver is off. A line that matches no call here yields nothing, so the
 * caller can go on with it, while a known call with bad arguments or in the wrong state answers an
 * error.
 */
#include "modem/at_nonsig_k414.h"

#include "modem/at_call.h"
#include "protocol/text.h"

namespace testbed::modem {

namespace {

constexpr long kLowestExpected = -150 * 16, kHighestExpected = 50 * 16;

}  // namespace

std::optional<AtOutcome> InterpretNonSigK414(const ModuleConfig& config, ModemState& state, std::string_view line) {
  constexpr std::string_view kPrefix = "at@xns:";
  if (config.model != ModelKind::K414) return std::nullopt;
  const std::string lower = ToLowerAscii(line);
  if (lower.compare(0, kPrefix.size(), kPrefix) != 0) return std::nullopt;
  const std::string_view cmd = std::string_view(lower).substr(kPrefix.size());
  RadioSession& s = state.radio.session;

  if (const auto args = CallArgs(cmd, "init")) {
    if (!args->empty()) return CallError();
    s.StartNonSig();
    return CallOk();
  }
  if (const auto args = CallArgs(cmd, "rat_nonsig_rx_start")) {
    // The wide common range lets a negative expected level through; the real limits follow per
    // field, before the session is touched, so a refused start leaves a running receiver as it
    // was.
    const auto v = IntArgs(*args, 7, -999999, 999999);
    if (!v || !s.nonSig) return CallError();
    const long rat = (*v)[0], band = (*v)[1], channel = (*v)[2], antenna = (*v)[4], expected = (*v)[5];
    if ((rat != 1 && rat != 2) || band < 1 || band > 255 || channel < 0 || (*v)[3] < 0 || (*v)[3] > 9 ||
        (antenna != 0 && antenna != 1) || expected < kLowestExpected || expected > kHighestExpected) {
      return CallError();
    }
    s.rxOn = true;
    s.rxTech = rat == 1 ? RadioTech::Wcdma : RadioTech::Lte;
    s.rxBand = static_cast<int>(band);
    s.rxChannel = channel;
    s.rxAntenna = static_cast<int>(antenna);
    return CallOk();
  }
  if (const auto args = CallArgs(cmd, "nonsig_rssi")) {
    const auto v = IntArgs(*args, 1, kLowestExpected, kHighestExpected);
    if (!v || !s.rxOn) return CallError();
    const RxLevel level = LevelsInForce(config, state).ReceiveLevel(
        s.rxTech, s.rxBand, s.rxAntenna == 0 ? RadioAntenna::Main : RadioAntenna::Div);
    long pair[2] = {0, 0};
    // The antenna number doubles as the index: antenna 1 at -80 dBm gives {0,-1280}.
    if (level) pair[s.rxAntenna] = InUnits(*level, 16);
    return CallInfo("nonsig_rssi: {{" + std::to_string(pair[0]) + "," + std::to_string(pair[1]) +
                    "},{0,0},{0,0}}");
  }
  if (const auto args = CallArgs(cmd, "nonsig_rx_get_snr_fo")) {
    const auto v = IntArgs(*args, 2, 0, 999999);
    if (!v || !s.rxOn) return CallError();
    const RadioAntenna antenna = s.rxAntenna == 0 ? RadioAntenna::Main : RadioAntenna::Div;
    const RadioLevels levels = LevelsInForce(config, state);
    long pair[2] = {0, 0};
    const bool signal = levels.ReceiveLevel(s.rxTech, s.rxBand, antenna).has_value();
    if (signal) pair[s.rxAntenna] = InUnits(levels.Snr(s.rxTech, s.rxBand, antenna), 16);
    return CallInfo(std::string(signal ? "0" : "1") + " {" + std::to_string(pair[0]) + "," +
                    std::to_string(pair[1]) + "}");
  }
  if (const auto args = CallArgs(cmd, "nonsig_rx_stop")) {
    // Asks for the mode, not for a running receiver, so a repeated stop answers OK.
    if (!args->empty() || !s.nonSig) return CallError();
    s.rxOn = false;
    return CallOk();
  }
  return std::nullopt;
}

}  // namespace testbed::modem
