// `testbed signal`: the signal on the test line that the modem's non-signalling test modes
// measure. `show` prints the receive levels in force and what the test modes are doing, `set`
// gives one level or SNR (the keys of the laptop description's [radio] section), `reset` drops
// what `set` gave. Requests to the running daemon, each in force when the command returns.
#include <cstdio>
#include <string>
#include <vector>

#include "command.h"
#include "daemon_call.h"
#include "modem/radio_model.h"
#include "protocol/simple_client.h"

namespace testbed::ctl {

namespace {

int Usage() {
  std::fprintf(stderr,
               "usage: testbed signal [show] | set KEY VALUE | reset\n"
               "  KEY: level, snr, [snr.]gsm|wcdma|lte[.<band>[.main|div|m1|m2]]; VALUE: dBm (dB for snr) "
               "or none\n");
  return 2;
}

int Show() {
  wire::SimpleReply reply;
  if (int rc = SendToDaemon(wire::kSignalShow, {}, reply)) return rc;
  wire::Reader r(reply.fields);
  const std::string text = r.Str();
  if (reply.status != 0 || !r.Done()) {
    std::fprintf(stderr, "testbed signal: the daemon refused the request (error %u)\n", reply.status);
    return 1;
  }
  std::printf("%s", text.c_str());
  return 0;
}

int Set(const std::string& key, const std::string& value) {
  std::string error;
  modem::RadioLevels check;
  if (!check.Set(key, value, error)) {
    std::fprintf(stderr, "testbed signal set: %s\n", error.c_str());
    return 2;
  }
  wire::SimpleReply reply;
  if (int rc = SendToDaemon(wire::kSignalSet, wire::Writer().Str(key).Str(value).Take(), reply)) return rc;
  if (reply.status != 0) {
    wire::Reader r(reply.fields);
    const std::string why = r.Str();
    const std::string said =
        r.Ok() && !why.empty() ? why : "the daemon refused it (error " + std::to_string(reply.status) + ")";
    std::fprintf(stderr, "testbed signal set: %s\n", said.c_str());
    return 1;
  }
  std::printf("%s\n", check.Lines().front().c_str());
  return 0;
}

int Reset() {
  wire::SimpleReply reply;
  if (int rc = SendToDaemon(wire::kSignalReset, {}, reply)) return rc;
  if (reply.status != 0) {
    std::fprintf(stderr, "testbed signal reset: the daemon refused the request (error %u)\n", reply.status);
    return 1;
  }
  std::printf("receive levels back to the laptop description's\n");
  return 0;
}

int RunSignal(const std::vector<std::string>& args) {
  if (args.empty() || (args.size() == 1 && args[0] == "show")) return Show();
  if (args.size() == 3 && args[0] == "set") return Set(args[1], args[2]);
  if (args.size() == 1 && args[0] == "reset") return Reset();
  return Usage();
}

}  // namespace

TESTBED_COMMAND("signal", "signal [show]|set KEY VALUE|reset",
                "show or set the receive levels the modem's test modes measure (see README)", RunSignal);

}  // namespace testbed::ctl
