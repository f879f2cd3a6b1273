// One request to the laptop's daemon from a `testbed` sub-command, with the command's messages.
#pragma once

#include <cstdint>
#include <vector>

#include "protocol/simple_client.h"

namespace testbed::ctl {

// Sends the request and waits for its reply. Returns 0 when a reply came; otherwise prints why on
// stderr and returns the exit code (2: no laptop folder, 1: no daemon answered).
int SendToDaemon(std::uint16_t type, const std::vector<std::uint8_t>& payload, wire::SimpleReply& reply);

}  // namespace testbed::ctl
