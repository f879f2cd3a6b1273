// `testbed modem` and `testbed faults`: show the modem module's state and trace, reset it, send it
// a command, and edit its fault rules. While a daemon runs for the laptop it owns the modem, and
// every sub-command that reads or changes the modem's state or rules is a request to it, done when
// the command returns. With no daemon the command works on the laptop folder's files itself,
// holding the modem's owner lock, so a laptop can be prepared before `testbed up`.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "command.h"
#include "modem/fault_rules.h"
#include "modem/modem.h"
#include "modem/owner_lock.h"
#include "modem/text_escape.h"
#include "protocol/layout.h"
#include "protocol/socket_io.h"
#include "protocol/timescale.h"

namespace testbed::ctl {

namespace {

namespace fs = std::filesystem;

// The daemon's status for rules that took effect in its memory but could not be stored. The
// `faults` commands report it differently from a refusal, because the rules do apply.
constexpr std::uint32_t kErrorWriteFault = 29;

// The laptop folder, or nothing after a message (`code` then holds the exit code).
std::optional<fs::path> Laptop(const char* command, int& code) {
  const std::string& folder = LaptopFolder();
  if (folder.empty()) {
    std::fprintf(stderr, "testbed %s: no laptop folder (give --root DIR or set TESTBED_ROOT)\n", command);
    code = 2;
    return std::nullopt;
  }
  std::error_code ec;
  // The error_code overload does not throw: a path that cannot be examined gives false and is
  // reported as not being a laptop folder.
  if (!fs::is_regular_file(testbed::layout::LaptopDescription(folder), ec)) {
    std::fprintf(stderr, "testbed %s: %s is not a laptop folder (run testbed init first)\n", command, folder.c_str());
    code = 1;
    return std::nullopt;
  }
  return fs::path(folder);
}

// How the command reached the modem: the daemon's reply, or the lock that lets it use the files.
struct Reached {
  // Tells which way was taken. When true, status and fields hold the reply and lock is empty; when
  // false, lock is held and the other two keep their defaults.
  bool daemon = false;
  std::uint32_t status = 0;
  std::vector<std::uint8_t> fields;  // the reply's fields after its status
  // Held for as long as the Reached object lives. Callers keep that object in scope while they use
  // modem::Modem on the files, so no daemon can take the modem in the middle of the work.
  std::unique_ptr<modem::OwnerLock> lock;
};

// One request to the daemon over an open connection; false with `error` when it broke.
bool Call(int fd, std::uint16_t type, const std::vector<std::uint8_t>& payload, Reached& out, std::string& error) {
  wire::Message request;
  request.type = type;
  // A fixed id is enough, because Reach opens a new connection for each request and sends just one
  // over it.
  request.id = 1;
  request.payload = payload;
  if (!wire::SendMessage(fd, request)) {
    error = "the testbed daemon closed the connection";
    return false;
  }
  while (true) {
    wire::Message m;
    const wire::ReadResult rr = wire::ReadMessage(fd, m);
    if (rr != wire::ReadResult::kMessage) {
      error = rr == wire::ReadResult::kMalformed ? "malformed answer from the testbed daemon"
                                                 : "the testbed daemon closed the connection";
      return false;
    }
    // Messages that are not the reply to this request are dropped and reading goes on, so an event
    // that arrives first does not end the call.
    if (m.type != wire::kReply || m.id != request.id) continue;  // an event
    wire::Reader r(m.payload);
    out.status = r.U32();
    if (!r.Ok()) {
      error = "malformed answer from the testbed daemon";
      return false;
    }
    // The status takes the first 4 bytes, and the r.Ok() check above proves they are there. A
    // reply of exactly 4 bytes leaves fields empty.
    out.fields.assign(m.payload.begin() + 4, m.payload.end());
    return true;
  }
}

// Sends the request when a daemon runs; otherwise takes the owner lock. A daemon that is starting
// or ending holds the lock without answering yet (or any more): wait for it, bounded. Returns 0, or
// the exit code after a message.
int Reach(const fs::path& root, const char* command, std::uint16_t type, const std::vector<std::uint8_t>& payload,
          Reached& out) {
  // The wait follows the testbed's time scale but does not go below one second, so a strongly
  // shortened scale still leaves a real daemon time to start or stop.
  const auto patience = std::max<std::chrono::nanoseconds>(std::chrono::seconds(1), testbed::Scaled(30000));
  const auto end = std::chrono::steady_clock::now() + patience;
  while (true) {
    std::string error;
    // The socket is tried before the lock in every round. A daemon that finishes starting during
    // the wait is therefore found by the next round, and one that has ended lets the lock be taken
    // instead.
    const int fd = wire::ConnectSocket(layout::DaemonSocket(root), error);
    if (fd >= 0) {
      // A connection that breaks after it was opened ends the command without another try. The
      // daemon may already have carried out the request, and sending it again could, for example,
      // add a fault rule twice.
      const bool ok = Call(fd, type, payload, out, error);
      wire::CloseSocket(fd);
      if (!ok) {
        std::fprintf(stderr, "testbed %s: %s\n", command, error.c_str());
        return 1;
      }
      out.daemon = true;
      return 0;
    }
    switch (modem::OwnerLock::TryTake(root, out.lock, error)) {
      // out.daemon is still false here, which tells the caller to work on the files under the lock
      // now in out.lock.
      case modem::OwnerLock::Result::Taken: return 0;
      case modem::OwnerLock::Result::Failed:
        std::fprintf(stderr, "testbed %s: %s\n", command, error.c_str());
        return 1;
      case modem::OwnerLock::Result::Busy: break;
    }
    // The time is checked after both attempts, so each of them is made at least once however short
    // the patience is.
    if (std::chrono::steady_clock::now() >= end) {
      std::fprintf(stderr,
                   "testbed %s: the laptop's daemon is starting or stopping (it holds %s but does not answer); "
                   "try again\n",
                   command, modem::OwnerLockFile(root).c_str());
      return 1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

// A reply whose fields do not parse.
int Garbled(const char* command) {
  std::fprintf(stderr, "testbed %s: malformed answer from the testbed daemon\n", command);
  return 1;
}

// A text the daemon's wire cannot carry as one string; refused whether a daemon runs or not.
bool TooLong(const char* command, const char* what, size_t size) {
  // A text of exactly kMaxStringSize bytes is still accepted. Callers check this before Reach, so
  // the result does not depend on whether a daemon runs.
  if (size <= wire::kMaxStringSize) return false;
  std::fprintf(stderr, "testbed %s: the %s is %zu bytes; at most %u are taken\n", command, what, size,
               wire::kMaxStringSize);
  return true;
}

// For statuses that a command has no text of its own for; the number is shown as the daemon sent
// it.
int Unexpected(const char* command, std::uint32_t status) {
  std::fprintf(stderr, "testbed %s: the daemon refused the request (error %u)\n", command, status);
  return 1;
}

// Reads the trace file directly, without the daemon or the owner lock, so it also works while a
// daemon owns the modem. A missing trace file prints nothing and counts as success.
int ShowTrace(const fs::path& root, const std::vector<std::string>& args) {
  size_t count = 20;
  if (args.size() == 2) {
    const std::string& n = args[1];
    // At most six digits are taken, so std::stoul below cannot throw and the count stays at 999999
    // or less. Signs and spaces are refused too.
    if (n.empty() || n.size() > 6 || n.find_first_not_of("0123456789") != std::string::npos) {
      std::fprintf(stderr, "testbed modem trace: '%s' is not a number of lines\n", n.c_str());
      return 2;
    }
    count = std::stoul(n);
  } else if (args.size() > 2) {
    std::fprintf(stderr, "usage: testbed modem trace [LINES]\n");
    return 2;
  }
  std::ifstream in(testbed::layout::ModemTrace(root));
  std::deque<std::string> last;
  for (std::string line; std::getline(in, line);) {
    last.push_back(std::move(line));
    if (last.size() > count) last.pop_front();
  }
  for (const auto& line : last) std::printf("%s\n", line.c_str());
  return 0;
}

int Show(const fs::path& root) {
  Reached reached;
  if (int code = Reach(root, "modem", wire::kModemShow, {}, reached)) return code;
  if (!reached.daemon) {
    // The lock in `reached` is still held here, so the description is made while no daemon can own
    // the files.
    std::printf("%s", modem::Modem(root).Describe().c_str());
    return 0;
  }
  if (reached.status != 0) return Unexpected("modem", reached.status);
  wire::Reader r(reached.fields);
  const std::string text = r.Str();
  // Done is asked rather than Ok, and nothing is printed before it has passed, so a reply that
  // does not parse gives no half output.
  if (!r.Done()) return Garbled("modem");
  std::printf("%s", text.c_str());
  return 0;
}

// Both ways fill the same AtReply, so printing and the exit code are the same with and without a
// daemon. Without one, the command runs on the Com channel of a Modem made for this single call.
int At(const fs::path& root, const std::string& line) {
  if (TooLong("modem at", "command", line.size())) return 2;
  Reached reached;
  if (int code = Reach(root, "modem at", wire::kModemAt, wire::Writer().Str(line).Take(), reached)) return code;
  modem::AtReply reply;
  if (!reached.daemon) {
    reply = modem::Modem(root).ExecuteAt(modem::Channel::Com, line);
  } else {
    if (reached.status != 0) return Unexpected("modem at", reached.status);
    wire::Reader r(reached.fields);
    // A separate flag says whether the modem answered at all, since an empty string could also be
    // an answer. With the flag at 0 the string is still read, to reach the fault text behind it,
    // and then dropped.
    const bool answered = r.U8() != 0;
    std::string answer = r.Str();
    reply.fault = r.Str();
    if (!r.Done()) return Garbled("modem at");
    if (answered) reply.answer = std::move(answer);
  }
  // The answer is escaped before it is printed. The fault note goes to standard error, so standard
  // output holds just the answer.
  std::printf("%s\n", reply.answer ? modem::EscapeText(*reply.answer).c_str() : "(no answer)");
  if (!reply.fault.empty()) std::fprintf(stderr, "fault rule applied: %s\n", reply.fault.c_str());
  // A modem that stays silent gives exit code 1, even when a fault rule caused the silence, so
  // scripts can test for it.
  return reply.answer ? 0 : 1;
}

int Reset(const fs::path& root) {
  Reached reached;
  if (int code = Reach(root, "modem reset", wire::kModemReset, {}, reached)) return code;
  if (!reached.daemon) {
    modem::Modem(root).Reset();
  } else if (reached.status != 0) {
    return Unexpected("modem reset", reached.status);
  }
  std::printf("modem state back to its factory values\n");
  return 0;
}

int Reload(const fs::path& root) {
  Reached reached;
  if (int code = Reach(root, "modem reload", wire::kModemReload, {}, reached)) return code;
  // Nothing has to be done without a daemon, as no process holds older state in memory. The lock
  // that Reach took is released on return.
  if (!reached.daemon) {
    std::printf("no daemon runs: it reads the modem's files when it starts\n");
    return 0;
  }
  if (reached.status != 0) return Unexpected("modem reload", reached.status);
  std::printf("the daemon read the modem's stored state again\n");
  return 0;
}

// The laptop folder is checked before the sub-command, so a wrong sub-command outside a laptop
// folder gets the folder message and not the usage text.
int RunModem(const std::vector<std::string>& args) {
  int code = 0;
  const auto root = Laptop("modem", code);
  if (!root) return code;
  if (args.empty() || (args[0] == "show" && args.size() == 1)) return Show(*root);
  if (args[0] == "trace") return ShowTrace(*root, args);
  if (args[0] == "reset" && args.size() == 1) return Reset(*root);
  if (args[0] == "reload" && args.size() == 1) return Reload(*root);
  if (args[0] == "at" && args.size() == 2) return At(*root, args[1]);
  std::fprintf(stderr, "usage: testbed modem [show] | trace [LINES] | reset | reload | at COMMAND\n");
  return 2;
}

int FaultsAdd(const fs::path& root, const std::string& rule) {
  if (TooLong("faults add", "rule", rule.size())) return 2;
  std::string error;
  // The rule is parsed here before the daemon or the lock is asked for, so a mistyped rule gets
  // the parser's own message and exit code 2 in both cases, and nothing changes.
  if (!modem::ParseFaultRule(rule, error)) {
    std::fprintf(stderr, "testbed faults add: %s\n", error.c_str());
    return 2;
  }
  Reached reached;
  if (int code = Reach(root, "faults add", wire::kFaultsAdd, wire::Writer().Str(rule).Take(), reached)) return code;
  if (!reached.daemon) {
    if (!modem::Modem(root).AddFaultRule(rule, error)) {
      std::fprintf(stderr, "testbed faults add: %s\n", error.c_str());
      return 1;
    }
    return 0;
  }
  // Must come before the general status check, which would call this a refused request although
  // the rule is in force.
  if (reached.status == kErrorWriteFault) {
    std::fprintf(stderr, "testbed faults add: the rule applies, but the daemon could not write %s\n",
                 layout::FaultRulesFile(root).c_str());
    return 1;
  }
  return reached.status == 0 ? 0 : Unexpected("faults add", reached.status);
}

int FaultsClear(const fs::path& root) {
  Reached reached;
  if (int code = Reach(root, "faults clear", wire::kFaultsClear, {}, reached)) return code;
  // Without a daemon, Modem's own result says whether the file is gone; with one, status 0 says
  // it.
  const bool removed = reached.daemon ? reached.status == 0 : modem::Modem(root).ClearFaultRules();
  if (!removed) {
    std::fprintf(stderr, "testbed faults clear: no rule applies, but %s cannot be removed\n",
                 layout::FaultRulesFile(root).c_str());
    return 1;
  }
  return 0;
}

// Reads the rules to load: FILE, `-` for standard input, or the laptop's own faults.rules (after a
// hand edit; missing means no rules).
std::optional<std::string> RulesText(const fs::path& root, const std::vector<std::string>& args) {
  if (args.size() == 2 && args[1] == "-") {
    return std::string(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
  }
  // Only a FILE argument names another file. With `load` alone the laptop's own rules file is
  // read.
  const fs::path file = args.size() == 2 ? fs::path(args[1]) : layout::FaultRulesFile(root);
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    // Only the laptop's own file may be missing. The empty text then goes through FaultsLoad like
    // any other and replaces the current rules with none.
    if (args.size() == 1) return std::string();
    std::fprintf(stderr, "testbed faults load: cannot read %s\n", file.c_str());
    return std::nullopt;
  }
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

int FaultsLoad(const fs::path& root, const std::vector<std::string>& args) {
  // The text is read before Reach, so typing rules on standard input does not keep the owner lock
  // held or a daemon connection open.
  const auto text = RulesText(root, args);
  if (!text) return 1;
  if (TooLong("faults load", "rule text", text->size())) return 2;
  // The whole text or nothing: a line that is not a rule leaves the rules as they were.
  const modem::FaultRuleText parsed = modem::ParseFaultRuleText(*text);
  // Every bad line is reported in one run, so the user can correct them all before trying again.
  if (!parsed.errors.empty()) {
    for (const auto& error : parsed.errors) std::fprintf(stderr, "testbed faults load: %s\n", error.c_str());
    return 2;
  }
  Reached reached;
  if (int code = Reach(root, "faults load", wire::kFaultsLoad, wire::Writer().Str(*text).Take(), reached)) return code;
  const bool written = reached.daemon ? reached.status == 0 : modem::Modem(root).LoadFaultRules(*text);
  // A write fault passes this check on purpose and reaches the message below, since the rules are
  // in force by then; other non-zero statuses are refusals.
  if (reached.daemon && reached.status != 0 && reached.status != kErrorWriteFault) {
    return Unexpected("faults load", reached.status);
  }
  if (!written) {
    std::fprintf(stderr, "testbed faults load: the rules apply, but %s cannot be written\n",
                 layout::FaultRulesFile(root).c_str());
    return 1;
  }
  return 0;
}

// Builds one list from either source and prints it afterwards, so the output looks the same with
// and without a daemon.
int FaultsList(const fs::path& root) {
  Reached reached;
  if (int code = Reach(root, "faults list", wire::kFaultsList, {}, reached)) return code;
  modem::Modem::FaultRuleList list;
  if (!reached.daemon) {
    list = modem::Modem(root).FaultRules();
  } else {
    if (reached.status != 0) return Unexpected("faults list", reached.status);
    wire::Reader r(reached.fields);
    const std::uint32_t n = r.Count(12);
    for (std::uint32_t i = 0; i < n && r.Ok(); ++i) {
      modem::Modem::FaultRuleUse use;
      use.text = r.Str();
      use.used = r.U32();
      // On the wire a limit of 0 stands for a rule without one, so use.limit stays empty. A rule
      // used twice prints `(applied 2)`, and with a limit of 5 `(applied 2 of 5)`.
      if (const std::uint32_t limit = r.U32()) use.limit = limit;
      list.rules.push_back(std::move(use));
    }
    const std::uint32_t m = r.Count(4);
    for (std::uint32_t i = 0; i < m && r.Ok(); ++i) list.ignored.push_back(r.Str());
    // Checked once after both lists. The loops stop by themselves when a read fails, so a cut
    // reply cannot keep them running, and what they gathered is not shown.
    if (!r.Done()) return Garbled("faults list");
  }
  for (size_t i = 0; i < list.rules.size(); ++i) {
    std::printf("%zu: %s  (applied %u", i + 1, list.rules[i].text.c_str(), list.rules[i].used);
    if (list.rules[i].limit) std::printf(" of %u", *list.rules[i].limit);
    std::printf(")\n");
  }
  for (const auto& error : list.ignored) std::printf("ignored %s\n", error.c_str());
  return 0;
}

int RunFaults(const std::vector<std::string>& args) {
  // The form is checked before the folder is looked up, so wrong usage is reported even without a
  // laptop folder. `load` is the one sub-command whose argument is optional.
  const bool known = (args.size() == 2 && args[0] == "add") || (args.size() == 1 && args[0] == "clear") ||
                     (args.size() == 1 && args[0] == "list") ||
                     (!args.empty() && args.size() <= 2 && args[0] == "load");
  if (!known) {
    std::fprintf(stderr,
                 "usage: testbed faults add 'CHANNEL | PATTERN | ACTION [ARG] [| COUNT]' | load [FILE|-] | clear | "
                 "list\n");
    return 2;
  }
  int code = 0;
  const auto root = Laptop("faults", code);
  if (!root) return code;
  if (args[0] == "add") return FaultsAdd(*root, args[1]);
  if (args[0] == "clear") return FaultsClear(*root);
  if (args[0] == "load") return FaultsLoad(*root, args);
  return FaultsList(*root);
}

}  // namespace

TESTBED_COMMAND("modem", "modem [show|trace [N]|reset|reload|at CMD]",
                "show the modem module's state or trace, reset it, re-read its files, or send it one AT command",
                RunModem);
TESTBED_COMMAND("faults", "faults add RULE|load [FILE|-]|clear|list",
                "change or show the modem's fault rules (see README)", RunFaults);

}  // namespace testbed::ctl
