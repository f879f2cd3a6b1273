/*
 * Turns one exchange with the daemon into a sub-command's exit code. A 0 says only that a reply
 * came, so the caller must still look at what it holds.
 */
#include "daemon_call.h"

#include <cstdio>
#include <string>

#include "command.h"

namespace testbed::ctl {

int SendToDaemon(std::uint16_t type, const std::vector<std::uint8_t>& payload, wire::SimpleReply& reply) {
  if (LaptopFolder().empty()) {
    std::fprintf(stderr, "testbed: no laptop folder (set TESTBED_ROOT or give --root DIR)\n");
    return 2;
  }
  std::string error;
  if (!wire::CallDaemon(LaptopFolder(), type, payload, reply, error)) {
    std::fprintf(stderr, "testbed: %s (is the daemon up? see testbed up)\n", error.c_str());
    return 1;
  }
  return 0;
}

}  // namespace testbed::ctl
