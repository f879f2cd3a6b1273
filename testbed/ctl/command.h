// Sub-commands of the `testbed` command. Each area registers its sub-commands from its own
// cmd_<area>.cpp file with TESTBED_COMMAND; main.cpp dispatches on the first argument.
#pragma once

#include <string>
#include <vector>

namespace testbed::ctl {

// Runs a sub-command with the arguments after its name; returns the process exit code.
using CommandFn = int (*)(const std::vector<std::string>& args);

struct Command {
  const char* name;    // first argument, e.g. "psensor"
  const char* usage;   // e.g. "psensor near|gone"
  const char* summary; // one line for --help
  CommandFn run;
};

// Registers a command; called from static initialisers.
bool RegisterCommand(const Command& command);
const std::vector<Command>& Commands();

// The laptop folder: --root DIR given before the sub-command, else TESTBED_ROOT. Empty when
// neither is set.
const std::string& LaptopFolder();

}  // namespace testbed::ctl

#define TESTBED_CMD_CAT2(a, b) a##b
#define TESTBED_CMD_CAT(a, b) TESTBED_CMD_CAT2(a, b)
#define TESTBED_COMMAND(name, usage, summary, fn)                                           \
  static const bool TESTBED_CMD_CAT(testbedCommandRegistered_, __LINE__) =                  \
      ::testbed::ctl::RegisterCommand(::testbed::ctl::Command{name, usage, summary, fn})
