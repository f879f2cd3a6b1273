/*
 * Carries whole messages over Unix-domain stream sockets. Both connecting and listening first
 * build the address, and listening also connects once to find out whether someone already answers
 * there. A stream has no message boundaries, so reading takes a 4-byte length and then exactly
 * that many bytes, while sending loops until the entire frame is out.
 */
#include "protocol/socket_io.h"

#include <cerrno>
#include <cstring>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace testbed::wire {

namespace {

bool FillAddress(const std::filesystem::path& path, sockaddr_un& addr, std::string& error) {
  std::memset(&addr, 0, sizeof addr);
  addr.sun_family = AF_UNIX;
  const std::string& p = path.native();
  // `>=` keeps one byte for the terminating zero, which the memset above has already written: a
  // 108-byte sun_path takes at most 107 characters.
  if (p.empty() || p.size() >= sizeof addr.sun_path) {
    error = "socket path too long for a Unix-domain socket: " + p;
    return false;
  }
  std::memcpy(addr.sun_path, p.data(), p.size());
  return true;
}

bool ReadExactly(int fd, std::uint8_t* data, std::size_t size) {
  std::size_t got = 0;
  while (got < size) {
    ssize_t n = ::recv(fd, data + got, size - got, 0);
    if (n > 0) {
      got += static_cast<std::size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      // Either a real error or n == 0, the peer's end of stream; bytes already read are given up.
      return false;
    }
  }
  return true;
}

}  // namespace

int ConnectSocket(const std::filesystem::path& path, std::string& error) {
  sockaddr_un addr;
  if (!FillAddress(path, addr, error)) return -1;
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    error = std::string("socket: ") + std::strerror(errno);
    return -1;
  }
  int rc;
  do {
    rc = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) {
    // The text is built before close, which may overwrite errno.
    error = "no testbed daemon at " + path.string() + ": " + std::strerror(errno);
    ::close(fd);
    return -1;
  }
  return fd;
}

int ListenSocket(const std::filesystem::path& path, std::string& error) {
  sockaddr_un addr;
  if (!FillAddress(path, addr, error)) return -1;
  std::string probeError;
  // This must come before the removal below: unlinking the path of a live daemon would cut it off
  // from new clients.
  int probe = ConnectSocket(path, probeError);
  if (probe >= 0) {
    ::close(probe);
    error = "a testbed daemon is already listening at " + path.string();
    return -1;
  }
  std::error_code ec;
  std::filesystem::remove(path, ec);  // a stale socket of a daemon that ended
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    error = std::string("socket: ") + std::strerror(errno);
    return -1;
  }
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 64) != 0) {
    error = "cannot listen at " + path.string() + ": " + std::strerror(errno);
    ::close(fd);
    return -1;
  }
  return fd;
}

bool SendMessage(int fd, const Message& m) {
  std::vector<std::uint8_t> frame = Encode(m);
  std::size_t sent = 0;
  while (sent < frame.size()) {
    // MSG_NOSIGNAL turns a vanished peer into an error return; without it SIGPIPE would by default
    // end the process.
    ssize_t n = ::send(fd, frame.data() + sent, frame.size() - sent, MSG_NOSIGNAL);
    if (n > 0) {
      sent += static_cast<std::size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      return false;
    }
  }
  return true;
}

// `out` is assigned only for kMessage. A stream that ends in the middle of a frame counts as
// kClosed, not kMalformed.
ReadResult ReadMessage(int fd, Message& out) {
  std::uint8_t lengthBytes[4];
  if (!ReadExactly(fd, lengthBytes, 4)) return ReadResult::kClosed;
  Reader r(lengthBytes, 4);
  std::uint32_t length = r.U32();
  // Checked before the allocation, since the length comes from the peer.
  if (!LengthAcceptable(length)) return ReadResult::kMalformed;
  std::vector<std::uint8_t> body(length);
  if (!ReadExactly(fd, body.data(), body.size())) return ReadResult::kClosed;
  auto m = DecodeBody(body.data(), body.size());
  if (!m) return ReadResult::kMalformed;
  out = std::move(*m);
  return ReadResult::kMessage;
}

void CloseSocket(int fd) {
  if (fd >= 0) ::close(fd);
}

}  // namespace testbed::wire
