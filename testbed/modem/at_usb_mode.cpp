/*
 * Moves a USB mode through stages: a set command makes it pending, the store command turns the
 * pending mode into the stored one, and a restart schedules the stored mode to be presented.
 * ScheduleUsbSwitch sets the due time, and ApplyDueUsbSwitch completes the switch once it is
 * called with a time at or after that.
 */
#include "modem/at_usb_mode.h"

#include <string>

#include "modem/at_nvm.h"
#include "protocol/text.h"

namespace testbed::modem {

std::optional<AtOutcome> InterpretUsbMode(const ModuleConfig& config, ModemState& state, std::string_view line) {
  while (!line.empty() && (line.back() == '\r' || line.back() == '\n' || line.back() == '\0' || line.back() == ' ')) {
    line.remove_suffix(1);
  }
  const std::string lower = testbed::ToLowerAscii(testbed::Trim(line));
  UsbModeState& usb = state.usb;
  if (lower == "at@nvm:store_nvm_sync(fix_usb)" || lower == "at@nvm:store_nvm(fix_usb)") {
    // A pending value of 0 means no mode is waiting, so storing without an earlier set keeps the
    // stored mode.
    if (usb.pending != 0) usb.mode = usb.pending;
    usb.pending = 0;
    // The NVM item fix_usb of the module's field store is stored with it.
    if (auto nvm = InterpretNvm(config, state, line)) {
      // The USB state may have changed just above, so the outcome reports a change whatever the
      // field store itself found.
      nvm->changed = true;
      return nvm;
    }
    return AtOutcome{std::string(kAtOk), true};
  }
  constexpr std::string_view kName = "at+gtusbmode";
  if (lower.compare(0, kName.size(), kName) != 0) return std::nullopt;
  const std::string_view rest = testbed::Trim(std::string_view(lower).substr(kName.size()));
  if (rest == "?") {
    return AtOutcome{"\r\n+GTUSBMODE: " + std::to_string(usb.pending != 0 ? usb.pending : usb.mode) + "\r\n" +
                     std::string(kAtOk)};
  }
  if (rest.empty() || rest.front() != '=') return AtOutcome{std::string(kAtError)};
  const std::string_view value = testbed::Trim(rest.substr(1));
  if (value != "1" && value != "2") return AtOutcome{std::string(kAtError)};
  usb.pending = value == "1" ? 1 : 2;
  WriteNvmElement(config, state, "fix_usb.usb_mode", value);
  return AtOutcome{std::string(kAtOk), true};
}

void ScheduleUsbSwitch(UsbModeState& usb, int64_t restartEndMs) {
  usb.pending = 0;
  // The time doubles as a flag: 0 means no switch is waiting, which is the case when the stored
  // mode is already the presented one.
  usb.switchAtMs = usb.mode != usb.presented ? restartEndMs : 0;
}

bool ApplyDueUsbSwitch(UsbModeState& usb, int64_t nowMs) {
  if (usb.switchAtMs == 0 || nowMs < usb.switchAtMs) return false;
  usb.presented = usb.mode;
  usb.switchAtMs = 0;
  return true;
}

}  // namespace testbed::modem
