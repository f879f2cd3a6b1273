// What the Mobile Broadband interface reports (its ready state above all) follows the modem: a
// restart, a reset or a reload of the modem's state can change it. Programs that keep what the
// interface answered hear of such a change from this event, sent before the command that caused
// it is answered, so that whatever the command's answer leads to sees the new state.
#pragma once

#include "daemon/module.h"
#include "modem/modem.h"
#include "protocol/mbn_wire.h"

namespace testbed::daemon {

// Call after each use of the modem that can change its state, before answering it.
inline void PublishInterfaceChange(Host& host, modem::Modem& modem) {
  if (modem.TakeInterfaceChange()) host.Publish(wire::kTopicMbn, wire::kEvMbnInterfaceChange, {});
}

}  // namespace testbed::daemon
