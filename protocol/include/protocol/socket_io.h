// Carrying wire messages over the daemon's Unix-domain socket. POSIX inside; used by the
// platform layer's client and by the testbed's programs.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "protocol/wire.h"

namespace testbed::wire {

// Connects to the daemon socket. Returns the descriptor, or -1 with `error` describing why
// (no daemon listening, path too long, ...).
int ConnectSocket(const std::filesystem::path& path, std::string& error);

// Binds and listens on `path`, replacing a stale socket file left by a daemon that is gone.
// Returns -1 with `error` when another daemon is listening there or the socket cannot be made.
int ListenSocket(const std::filesystem::path& path, std::string& error);

// Writes the whole frame of `m`; false when the peer is gone. Never raises SIGPIPE.
bool SendMessage(int fd, const Message& m);

enum class ReadResult { kMessage, kClosed, kMalformed };
// Blocks until one whole message arrives. kMalformed for a length outside the bounds or a bad
// header; kClosed when the peer closed (or the socket failed) before a whole message.
ReadResult ReadMessage(int fd, Message& out);

void CloseSocket(int fd);

}  // namespace testbed::wire
