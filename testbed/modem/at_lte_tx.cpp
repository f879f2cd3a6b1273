/*
 * Answers the at@xcal: commands that run a non-signalling LTE transmission on the K414 and K416,
 * keeping its progress in the RadioSession of the modem state. The order matters: the parameter,
 * start and stop commands are refused until the session is non-signalling, which init starts, and
 * the power can be set only while the transmitter is on.
 */
#include "modem/at_lte_tx.h"

#include "modem/at_call.h"
#include "protocol/text.h"

namespace testbed::modem {

std::optional<AtOutcome> InterpretLteTx(const ModuleConfig& config, ModemState& state, std::string_view line) {
  constexpr std::string_view kPrefix = "at@xcal:";
  if (config.model != ModelKind::K414 && config.model != ModelKind::K416) return std::nullopt;
  const std::string lower = ToLowerAscii(line);
  if (lower.compare(0, kPrefix.size(), kPrefix) != 0) return std::nullopt;
  const std::string_view cmd = std::string_view(lower).substr(kPrefix.size());
  RadioSession& s = state.radio.session;

  if (const auto args = CallArgs(cmd, "init")) {
    if (!args->empty()) return CallError();
    s.StartNonSig();
    return CallOk();
  }
  if (const auto args = CallArgs(cmd, "nonsig_4g_tx_parameters")) {
    if (!IntArgs(*args, 3, 0, 99) || !s.nonSig) return CallError();
    return CallOk();
  }
  if (const auto args = CallArgs(cmd, "nonsig_4g_tx_start")) {
    const auto v = IntArgs(*args, 3, 0, 999999);
    if (!v || !s.nonSig || (*v)[0] < 1 || (*v)[0] > 255 || (*v)[2] > 9) return CallError();
    s.txOn = true;
    s.txBand = static_cast<int>((*v)[0]);
    s.txChannel = (*v)[1];
    // A new start forgets the earlier power, so none is set until the next nonsig_4g_tx_set_pwr.
    s.txPower.reset();
    return CallOk();
  }
  if (const auto args = CallArgs(cmd, "nonsig_4g_tx_set_pwr")) {
    const auto v = IntArgs(*args, 1, -60 * 16, 30 * 16);
    if (!v || !s.txOn) return CallError();
    s.txPower = (*v)[0];
    return CallOk();
  }
  if (const auto args = CallArgs(cmd, "nonsig_tx_stop")) {
    if (!args->empty() || !s.nonSig) return CallError();
    s.txOn = false;
    s.txPower.reset();
    return CallOk();
  }
  // Other at@xcal: commands are left to the interpreters asked next.
  return std::nullopt;
}

}  // namespace testbed::modem
