// What the Mobile Broadband interface reports (its ready state above all) follows the modem: a
// restart, a reset or a reload of the modem's state can change it. Programs that keep what the
// interface answered hear of such a change from this event, sent before the command that caused
// it is answered, so that whatever the command's answer leads to sees the new state.
#pragma once

#include "daemon/module.h"
#include "modem/modem.h"
#include "protocol/mbn_wire.h"

namespace testbed::daemon {

// The Mobile Broadband module, told of a module restart: as Windows sees a module reset, the
// interface is removed and arrives again once the module is ready.
class ModuleRestartListener {
 public:
  virtual void OnModuleRestart() = 0;

 protected:
  ~ModuleRestartListener() = default;
};

// Call after each use of the modem that can change its state, before answering it.
inline void PublishInterfaceChange(Host& host, modem::Modem& modem) {
  if (!modem.TakeInterfaceChange()) return;
  host.Publish(wire::kTopicMbn, wire::kEvMbnInterfaceChange, {});
  if (!modem.Restarting()) return;
  if (auto* mbn = dynamic_cast<ModuleRestartListener*>(host.FindModule("mbn"))) mbn->OnModuleRestart();
}

}  // namespace testbed::daemon
