/*
 * Performs one blocking request and reply over a fresh socket, leaving the socket closed on every
 * path once the connection is made.
 */
#include "protocol/simple_client.h"

#include "protocol/layout.h"
#include "protocol/socket_io.h"

namespace testbed::wire {

bool CallDaemon(const std::filesystem::path& root, std::uint16_t type, const std::vector<std::uint8_t>& payload,
                SimpleReply& reply, std::string& error) {
  int fd = ConnectSocket(layout::DaemonSocket(root), error);
  if (fd < 0) return false;
  Message request;
  request.type = type;
  request.id = 1;
  request.payload = payload;
  bool ok = SendMessage(fd, request);
  if (!ok) error = "the testbed daemon closed the connection";
  while (ok) {
    Message m;
    ReadResult rr = ReadMessage(fd, m);
    if (rr != ReadResult::kMessage) {
      error = rr == ReadResult::kMalformed ? "malformed answer from the testbed daemon"
                                           : "the testbed daemon closed the connection";
      ok = false;
      break;
    }
    // Messages of another type or id are skipped and the loop keeps reading, so the wait ends only
    // with a match or a failed read.
    if (m.type != kReply || m.id != request.id) continue;
    Reader r(m.payload);
    reply.status = r.U32();
    if (!r.Ok()) {
      error = "malformed answer from the testbed daemon";
      ok = false;
      break;
    }
    // The status took the first 4 bytes; a payload of exactly 4 leaves `fields` empty.
    reply.fields.assign(m.payload.begin() + 4, m.payload.end());
    break;
  }
  CloseSocket(fd);
  return ok;
}

}  // namespace testbed::wire
