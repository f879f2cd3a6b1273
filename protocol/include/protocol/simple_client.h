// One request to the daemon over a fresh connection, for short-lived programs (the `testbed`
// command, tests). Events that arrive meanwhile are skipped.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "protocol/wire.h"

namespace testbed::wire {

struct SimpleReply {
  std::uint32_t status = 0;
  std::vector<std::uint8_t> fields;
};

// False with `error` when no daemon answers for the laptop or the connection broke.
bool CallDaemon(const std::filesystem::path& root, std::uint16_t type, const std::vector<std::uint8_t>& payload,
                SimpleReply& reply, std::string& error);

}  // namespace testbed::wire
