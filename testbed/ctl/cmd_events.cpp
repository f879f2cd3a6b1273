// Laptop events: `testbed display on|off|dimmed`, `testbed suspend`, `testbed resume`,
// `testbed adapter arrive|remove`. Each returns once the daemon delivered the event to the
// services (their handlers have answered).
#include <cstdio>
#include <string>
#include <vector>

#include "command.h"
#include "daemon_call.h"
#include "protocol/simple_client.h"

namespace testbed::ctl {

namespace {

// Turns one command line into one daemon request and reports the outcome. Display, Power and
// Adapter follow the same path: check the arguments (a wrong form prints the usage and returns 2),
// send a message code with at most one number through SendToDaemon, then look at the status in the
// reply. A non-zero result of SendToDaemon becomes the return value unchanged, while a non-zero
// reply status gives 1. Nothing is kept between calls, and the success line is printed last.
int Display(const std::vector<std::string>& args) {
  // Has no initial value because each branch that goes on sets it: off sends 0, on sends 1, dimmed
  // sends 2.
  std::uint32_t state;
  if (args.size() == 1 && args[0] == "off") {
    state = 0;
  } else if (args.size() == 1 && args[0] == "on") {
    state = 1;
  } else if (args.size() == 1 && args[0] == "dimmed") {
    state = 2;
  } else {
    std::fprintf(stderr, "usage: testbed display on|off|dimmed\n");
    return 2;
  }
  wire::SimpleReply reply;
  if (int rc = SendToDaemon(wire::kLaptopDisplay, wire::Writer().U32(state).Take(), reply)) return rc;
  if (reply.status != 0) {
    std::fprintf(stderr, "testbed: display failed (%u)\n", reply.status);
    return 1;
  }
  std::printf("display %s\n", args[0].c_str());
  return 0;
}

// The flag picks both the message code and the wording; the request carries no fields.
int Power(const std::vector<std::string>& args, bool suspend) {
  if (!args.empty()) {
    std::fprintf(stderr, "usage: testbed %s\n", suspend ? "suspend" : "resume");
    return 2;
  }
  wire::SimpleReply reply;
  if (int rc = SendToDaemon(suspend ? wire::kLaptopSuspend : wire::kLaptopResume, {}, reply)) return rc;
  if (reply.status != 0) {
    std::fprintf(stderr, "testbed: %s failed (%u)\n", suspend ? "suspend" : "resume", reply.status);
    return 1;
  }
  std::printf("%s\n", suspend ? "suspended" : "resumed");
  return 0;
}

int Suspend(const std::vector<std::string>& args) { return Power(args, true); }
int Resume(const std::vector<std::string>& args) { return Power(args, false); }

int Adapter(const std::vector<std::string>& args) {
  if (args.size() != 1 || (args[0] != "arrive" && args[0] != "remove")) {
    std::fprintf(stderr, "usage: testbed adapter arrive|remove\n");
    return 2;
  }
  wire::SimpleReply reply;
  if (int rc = SendToDaemon(wire::kLaptopAdapter, wire::Writer().U32(args[0] == "arrive" ? 1 : 0).Take(), reply)) return rc;
  // Tested before the general check below, so that these two statuses name the cause instead of a
  // bare number.
  if (reply.status == 1168 || reply.status == 2) {
    std::fprintf(stderr, "testbed: the laptop has no modem network adapter in devices/devices.ini\n");
    return 1;
  }
  if (reply.status != 0) {
    std::fprintf(stderr, "testbed: adapter %s failed (%u)\n", args[0].c_str(), reply.status);
    return 1;
  }
  // Read after the status checks, since the id is expected in a successful reply.
  wire::Reader r(reply.fields);
  std::string id = r.Str();
  std::printf("adapter %s: %s\n", args[0] == "arrive" ? "arrived" : "removed", id.c_str());
  return 0;
}

}  // namespace

TESTBED_COMMAND("display", "display on|off|dimmed", "change the console display state (services get it)", Display);
TESTBED_COMMAND("suspend", "suspend", "put the laptop to sleep (services get PBT_APMSUSPEND)", Suspend);
TESTBED_COMMAND("resume", "resume", "wake the laptop (services get PBT_APMRESUMEAUTOMATIC)", Resume);
TESTBED_COMMAND("adapter", "adapter arrive|remove", "the modem's network adapter arrives or goes away", Adapter);

}  // namespace testbed::ctl
