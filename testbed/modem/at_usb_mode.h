// The composition of the module's USB function: whether the module shows its COM (AT and ACM)
// ports beside the Mobile Broadband function.
//
//   at+gtusbmode=1|2                   OK: 1 the Mobile Broadband function alone, 2 with the COM
//                                      ports; takes effect only once stored and the module restarted
//   at+gtusbmode?                      +GTUSBMODE: <the mode set last, else the stored one>
//   at@nvm:store_nvm_sync(fix_usb)     OK: the mode set is stored (store_nvm(fix_usb) alike)
//
// A restart (AT+CFUN=15) drops a mode set but not stored; the stored mode is presented from the
// restart's end on. The mode set is also written into the field store's NVM item fix_usb
// (at@nvm:fix_usb.usb_mode), and stored with it; the ports follow this family's own state, whose
// factory mode (2, the laptop description's ports) the item's factory value does not follow.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "modem/at_interpreter.h"
#include "modem/module_config.h"

namespace testbed::modem {

std::optional<AtOutcome> InterpretUsbMode(const ModuleConfig& config, ModemState& state, std::string_view line);

// The module restarts, back at `restartEndMs` (UNIX ms): the stored mode is due then.
void ScheduleUsbSwitch(UsbModeState& usb, int64_t restartEndMs);
// Presents the stored mode when its switch is due; true when the state changed.
bool ApplyDueUsbSwitch(UsbModeState& usb, int64_t nowMs);

}  // namespace testbed::modem
