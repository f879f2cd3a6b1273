// `testbed modem` and `testbed faults`: show the modem module's state and trace, reset it, send it
// a command, and edit the fault rules. They work on the laptop folder's files, with or without a
// running daemon (a daemon sees the changes at its next command).
#include <cstdio>
#include <deque>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include <unistd.h>

#include "command.h"
#include "protocol/layout.h"
#include "modem/fault_rules.h"
#include "modem/modem.h"
#include "modem/text_escape.h"

namespace testbed::ctl {

namespace {

namespace fs = std::filesystem;

std::optional<fs::path> Laptop(const char* command) {
  const std::string& folder = LaptopFolder();
  if (folder.empty()) {
    std::fprintf(stderr, "testbed %s: no laptop folder (give --root DIR or set TESTBED_ROOT)\n", command);
    return std::nullopt;
  }
  std::error_code ec;
  if (!fs::is_regular_file(testbed::layout::LaptopDescription(folder), ec)) {
    std::fprintf(stderr, "testbed %s: %s is not a laptop folder (run testbed init first)\n", command, folder.c_str());
    return std::nullopt;
  }
  return fs::path(folder);
}

int ShowTrace(const fs::path& root, const std::vector<std::string>& args) {
  size_t count = 20;
  if (args.size() == 2) {
    const std::string& n = args[1];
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

int RunModem(const std::vector<std::string>& args) {
  const auto root = Laptop("modem");
  if (!root) return 1;
  if (args.empty() || args[0] == "show") {
    if (args.size() > 1) {
      std::fprintf(stderr, "usage: testbed modem [show]\n");
      return 2;
    }
    std::printf("%s", modem::Modem(*root).Describe().c_str());
    return 0;
  }
  if (args[0] == "trace") return ShowTrace(*root, args);
  if (args[0] == "reset" && args.size() == 1) {
    std::error_code ec;
    fs::remove(modem::StateFile(*root), ec);
    fs::remove(modem::BodySarItemFile(*root), ec);
    std::printf("modem state back to its factory values\n");
    return 0;
  }
  if (args[0] == "at" && args.size() == 2) {
    // Runs one command on the stored state, as the COM port would; the answer is shown escaped.
    const modem::AtReply reply = modem::Modem(*root).ExecuteAt(modem::Channel::Com, args[1]);
    std::printf("%s\n", reply.answer ? modem::EscapeText(*reply.answer).c_str() : "(no answer)");
    if (!reply.fault.empty()) std::fprintf(stderr, "fault rule applied: %s\n", reply.fault.c_str());
    return reply.answer ? 0 : 1;
  }
  std::fprintf(stderr, "usage: testbed modem [show] | trace [LINES] | reset | at COMMAND\n");
  return 2;
}

bool WriteRules(const fs::path& file, const std::string& text) {
  const fs::path temp = file.string() + ".tmp" + std::to_string(::getpid());
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    out << text;
    if (!out) return false;
  }
  std::error_code ec;
  fs::rename(temp, file, ec);
  if (ec) fs::remove(temp, ec);
  return !ec;
}

int RunFaults(const std::vector<std::string>& args) {
  const auto root = Laptop("faults");
  if (!root) return 1;
  const fs::path file = testbed::layout::FaultRulesFile(*root);
  if (args.size() == 2 && args[0] == "add") {
    std::string error;
    if (!modem::ParseFaultRule(args[1], error)) {
      std::fprintf(stderr, "testbed faults add: %s\n", error.c_str());
      return 2;
    }
    std::string text;
    {
      std::ifstream in(file, std::ios::binary);
      text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    if (!text.empty() && text.back() != '\n') text += '\n';
    text += args[1] + "\n";
    if (!WriteRules(file, text)) {
      std::fprintf(stderr, "testbed faults add: cannot write %s\n", file.c_str());
      return 1;
    }
    return 0;
  }
  if (args.size() == 1 && args[0] == "clear") {
    std::error_code ec;
    fs::remove(testbed::layout::ModemStateDir(*root) / "faults.used", ec);
    fs::remove(file, ec);
    if (ec) {
      std::fprintf(stderr, "testbed faults clear: cannot remove %s\n", file.c_str());
      return 1;
    }
    return 0;
  }
  if (args.empty() || (args.size() == 1 && args[0] == "list")) {
    modem::FaultRuleSet rules(file, testbed::layout::ModemStateDir(*root) / "faults.used");
    const auto& list = rules.Rules();
    for (size_t i = 0; i < list.size(); ++i) {
      std::printf("%zu: %s  (applied %u", i + 1, list[i].text.c_str(), rules.Used(i));
      if (list[i].limit) std::printf(" of %u", *list[i].limit);
      std::printf(")\n");
    }
    for (const auto& error : rules.Errors()) std::printf("ignored %s\n", error.c_str());
    return 0;
  }
  std::fprintf(stderr, "usage: testbed faults add 'CHANNEL | PATTERN | ACTION [ARG] [| COUNT]' | clear | list\n");
  return 2;
}

}  // namespace

TESTBED_COMMAND("modem", "modem [show|trace [N]|reset|at CMD]",
                "show the modem module's state or trace, reset it, or send it one AT command", RunModem);
TESTBED_COMMAND("faults", "faults add RULE|clear|list", "edit the modem's fault rules (see README)", RunFaults);

}  // namespace testbed::ctl
