// The Mobile Broadband service's side of the laptop: `testbed radio on|off [--hardware]` switches
// the module's software radio (as the user would in Windows) or its hardware radio switch, and
// `testbed mbn` shows the interface and its radio states.
#include <cstdio>
#include <string>
#include <vector>

#include "command.h"
#include "protocol/mbn_wire.h"
#include "daemon_call.h"
#include "protocol/simple_client.h"

namespace testbed::ctl {
namespace {

// The words may come in either order, so `--hardware on` and `on --hardware` mean the same. The
// whole command line is checked before the daemon is asked for anything. Exit code 2 means wrong
// usage and 1 a refusal by the daemon; a non-zero result of SendToDaemon is passed on as it is.
int Radio(const std::vector<std::string>& args) {
  bool hardware = false;
  // Three values are needed so that a missing state and a second one can both be told from a given
  // one: `on off` reaches the last branch of the loop because `on` is no longer negative.
  int on = -1;  // -1 not given, 0 off, 1 on
  bool bad = false;
  for (const std::string& a : args) {
    if (a == "--hardware") {
      hardware = true;
    } else if ((a == "on" || a == "off") && on < 0) {
      on = a == "on" ? 1 : 0;
    } else {
      bad = true;
    }
  }
  if (bad || on < 0) {
    std::fprintf(stderr, "usage: testbed radio on|off [--hardware]\n");
    return 2;
  }
  const char* state = on ? "on" : "off";
  wire::SimpleReply reply;
  // The hardware flag goes first and the state second: `off --hardware` sends 1, 0. The cast is
  // sound because -1 has already returned above.
  std::vector<std::uint8_t> payload = wire::Writer().U32(hardware ? 1 : 0).U32(static_cast<std::uint32_t>(on)).Take();
  if (int rc = SendToDaemon(wire::kMbnTestbedRadio, payload, reply)) return rc;
  if (reply.status != 0) {
    std::fprintf(stderr, "testbed: radio %s failed (%u)\n", state, reply.status);
    return 1;
  }
  std::printf("%s radio %s\n", hardware ? "hardware" : "software", state);
  return 0;
}

int Mbn(const std::vector<std::string>& args) {
  if (!args.empty()) {
    std::fprintf(stderr, "usage: testbed mbn\n");
    return 2;
  }
  wire::SimpleReply reply;
  if (int rc = SendToDaemon(wire::kMbnTestbedState, {}, reply)) return rc;
  wire::Reader r(reply.fields);
  // The count is read only from a successful reply. It is checked before the n == 0 message, so a
  // failed or cut reply is not reported as a laptop without an adapter.
  std::uint32_t n = reply.status == 0 ? r.Count(4) : 0;
  if (reply.status != 0 || !r.Ok()) {
    std::fprintf(stderr, "testbed: mbn state failed (%u)\n", reply.status);
    return 1;
  }
  if (n == 0) std::printf("no Mobile Broadband interface: the laptop has no modem network adapter\n");
  for (std::uint32_t i = 0; i < n && r.Ok(); ++i) {
    std::string id = r.Str();
    std::string adapter = r.Str();
    std::uint32_t present = r.U8();
    std::uint32_t hardware = r.U32();
    std::uint32_t software = r.U32();
    // An interface is printed only when all five fields were read. A reply cut in the second entry
    // still shows the first one, and the command then ends with 1.
    if (!r.Ok()) break;
    std::printf("interface %s\n  adapter  %s (%s)\n  radio    hardware %s, software %s\n", id.c_str(), adapter.c_str(),
                present ? "present" : "removed", hardware ? "on" : "off", software ? "on" : "off");
  }
  return r.Ok() ? 0 : 1;
}

}  // namespace

TESTBED_COMMAND("radio", "radio on|off [--hardware]",
                "switch the module's software radio (or, with --hardware, its radio switch)", Radio);
TESTBED_COMMAND("mbn", "mbn", "show the Mobile Broadband interface and its radio states", Mbn);

}  // namespace testbed::ctl
