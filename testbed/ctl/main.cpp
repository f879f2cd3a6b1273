// `testbed`: sets up a simulated laptop, starts and stops its daemon, installs the built programs,
// raises events and shows what happened. Sub-commands live in cmd_<area>.cpp files.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "command.h"

namespace testbed::ctl {

namespace {
std::vector<Command>& Registry() {
  static std::vector<Command> commands;
  return commands;
}
std::string& Folder() {
  static std::string folder;
  return folder;
}

void PrintHelp(FILE* out) {
  std::fprintf(out,
               "usage: testbed [--root DIR] COMMAND [ARGS...]\n"
               "The laptop folder is DIR, else $TESTBED_ROOT.\n\ncommands:\n");
  std::vector<Command> sorted = Registry();
  std::sort(sorted.begin(), sorted.end(),
            [](const Command& a, const Command& b) { return std::strcmp(a.name, b.name) < 0; });
  for (const auto& c : sorted) {
    std::fprintf(out, "  %-48s %s\n", c.usage, c.summary);
  }
  std::fprintf(out,
               "\nexit codes:\n"
               "  0  done\n"
               "  1  it failed: the daemon does not run or refused, the laptop or a file is not usable\n"
               "     (the message says why; sc prints the Windows error as sc.exe does)\n"
               "  2  the command line is wrong: unknown command, bad arguments, no laptop folder given\n"
               "     (reg answers as reg.exe does: 1 for every error)\n");
}
}  // namespace

bool RegisterCommand(const Command& command) {
  Registry().push_back(command);
  return true;
}
const std::vector<Command>& Commands() { return Registry(); }
const std::string& LaptopFolder() { return Folder(); }

}  // namespace testbed::ctl

#if defined(__SANITIZE_ADDRESS__)
// Built with AddressSanitizer, the command leaves out the leak check at its exit: tests start it
// thousands of times, and the check was about half of the cost of each start. The testbed's own
// tests, which run the command's code, turn it on again through ASAN_OPTIONS (which comes after
// these defaults).
extern "C" const char* __asan_default_options() { return "detect_leaks=0"; }
#endif

int main(int argc, char** argv) {
  using namespace testbed::ctl;
  std::vector<std::string> args(argv + 1, argv + argc);
  if (const char* env = std::getenv("TESTBED_ROOT")) Folder() = env;
  while (!args.empty() && args[0] == "--root") {
    if (args.size() < 2) {
      std::fprintf(stderr, "testbed: --root needs a folder\n");
      return 2;
    }
    Folder() = args[1];
    args.erase(args.begin(), args.begin() + 2);
  }
  if (args.empty() || args[0] == "--help" || args[0] == "-h" || args[0] == "help") {
    PrintHelp(args.empty() ? stderr : stdout);
    return args.empty() ? 2 : 0;
  }
  for (const auto& c : Commands()) {
    if (args[0] == c.name) {
      // Programs the command starts (the daemon, installed programs) find the laptop the same way.
      if (!Folder().empty()) setenv("TESTBED_ROOT", Folder().c_str(), 1);
      std::vector<std::string> rest(args.begin() + 1, args.end());
      return c.run(rest);
    }
  }
  std::fprintf(stderr, "testbed: unknown command '%s' (see testbed --help)\n", args[0].c_str());
  return 2;
}
