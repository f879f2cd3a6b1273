/*
 * Serves the K416's receiver calls from the radio session in the modem state. A configuration
 * record chooses technology, band and antennas, a start then turns the receiver on, and at@rx_rssi
 * reports a pair of antenna levels while it is on. The configuration survives a stop, so the
 * receiver can be started again without a new record, but leaving the mode drops it. Lines that
 * match no call yield nothing and stay with the caller.
 */
#include "modem/at_nonsig_k416.h"

#include "modem/at_call.h"
#include "protocol/text.h"

namespace testbed::modem {

namespace {

constexpr long kLowestExpected = -150 * 16, kHighestExpected = 50 * 16;

// The seven numbers of "{{sim,rat,band,channel,bandwidth,bas,antenna}}".
std::optional<std::vector<long>> ConfigRecord(const std::vector<std::string_view>& args) {
  if (args.size() != 1) return std::nullopt;
  const auto outer = BraceItems(args[0]);
  if (!outer || outer->size() != 1) return std::nullopt;
  const auto inner = BraceItems((*outer)[0]);
  if (!inner) return std::nullopt;
  return IntArgs(*inner, 7, 0, 999999);
}

// Whether the configured antenna (0 or 1 main, 2 div, 15 all four) is measured in this place.
bool Measured(const RadioSession& s, RadioAntenna place) {
  if (s.mimo == 15) return true;
  return place == RadioAntenna::Main ? s.mimo == 0 || s.mimo == 1 : place == RadioAntenna::Div && s.mimo == 2;
}

// "<status> {<first>,<second>}": each place holds the level of its antenna when the receiver was
// configured for it (0 otherwise, or without signal); status 1 when a measured antenna has none.
std::string Pair(const RadioLevels& levels, const RadioSession& s, RadioAntenna first, RadioAntenna second) {
  bool missing = false;
  const auto place = [&](RadioAntenna antenna) {
    if (!Measured(s, antenna)) return 0L;
    const RxLevel level = levels.ReceiveLevel(s.rxTech, s.rxBand, antenna);
    if (!level) missing = true;
    return level ? static_cast<long>(InUnits(*level, 16)) : 0L;
  };
  // Both places are worked out before the status is read, since either call may set `missing`.
  const long a = place(first);
  const long b = place(second);
  return std::string(missing ? "1" : "0") + " {" + std::to_string(a) + "," + std::to_string(b) + "}";
}

}  // namespace

std::optional<AtOutcome> InterpretNonSigK416(const ModuleConfig& config, ModemState& state, std::string_view line) {
  constexpr std::string_view kPrefix = "at@xns:";
  if (config.model != ModelKind::K416) return std::nullopt;
  const std::string lower = ToLowerAscii(line);
  RadioSession& s = state.radio.session;

  // This command lacks the "at@xns:" prefix, so it has to be matched before the prefix test below
  // turns the line away.
  if (const auto args = CallArgs(lower, "at@rx_rssi")) {
    const auto v = IntArgs(*args, 1, 0, 255);
    if (!v || !s.rxOn) return CallError();
    const RadioLevels levels = LevelsInForce(config, state);
    if ((*v)[0] == 1) return CallInfo(Pair(levels, s, RadioAntenna::Main, RadioAntenna::Div));
    if ((*v)[0] == 129 && s.rxTech == RadioTech::Lte && s.mimo == 15) {
      return CallInfo(Pair(levels, s, RadioAntenna::M2, RadioAntenna::M1));
    }
    return CallError();
  }
  if (lower.compare(0, kPrefix.size(), kPrefix) != 0) return std::nullopt;
  const std::string_view cmd = std::string_view(lower).substr(kPrefix.size());

  if (cmd == "!") {
    s.nonSig = false;
    s.configured = false;
    s.rxOn = false;
    s.txOn = false;
    s.txPower.reset();
    return CallOk();
  }
  if (const auto args = CallArgs(cmd, "init")) {
    if (!args->empty()) return CallError();
    s.StartNonSig();
    return CallOk();
  }
  if (const auto args = CallArgs(cmd, "rx_cfg")) {
    const auto v = ConfigRecord(*args);
    if (!v || !s.nonSig) return CallError();
    const long sim = (*v)[0], rat = (*v)[1], band = (*v)[2], bandwidth = (*v)[4], bas = (*v)[5], mimo = (*v)[6];
    if (sim > 2 || (rat != 2 && rat != 3) || band < 1 || band > 255 || bandwidth > 9 || bas > 255 ||
        (mimo != 0 && mimo != 1 && mimo != 2 && mimo != 15)) {
      return CallError();
    }
    s.configured = true;
    // A new configuration stops the receiver; measuring needs another rx_start.
    s.rxOn = false;
    s.rxTech = rat == 2 ? RadioTech::Wcdma : RadioTech::Lte;
    s.rxBand = static_cast<int>(band);
    s.rxChannel = (*v)[3];
    s.mimo = static_cast<int>(mimo);
    // Holds 0, 1, 2 or 15 here, so unlike on the K414 it can't serve as an index into a pair.
    s.rxAntenna = s.mimo;
    return CallOk();
  }
  if (const auto args = CallArgs(cmd, "rx_start")) {
    // The expected level is checked for range and then dropped; it has no effect on the levels
    // reported.
    if (!IntArgs(*args, 1, kLowestExpected, kHighestExpected) || !s.configured) return CallError();
    s.rxOn = true;
    return CallOk();
  }
  if (const auto args = CallArgs(cmd, "rx_stop")) {
    if (!args->empty() || !s.nonSig) return CallError();
    s.rxOn = false;
    return CallOk();
  }
  return std::nullopt;
}

}  // namespace testbed::modem
