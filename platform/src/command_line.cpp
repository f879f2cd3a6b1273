// The raw command line: what the parent passed to CreateProcessA reaches the child unchanged.
//
// A parent of this layer puts the line into the child's environment; at load time the child takes
// it (when the arguments it was started with are indeed the ones parsed from that line) and removes
// it, so grandchildren never see it. A program started by hand gets its line rebuilt from argv.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "internal/process_spawn.h"
#include "plat/process.h"
#include "protocol/command_line.h"

namespace plat {

namespace detail {

namespace {

// Set once at load time, before any thread of the program runs; read-only afterwards.
std::string* g_commandLine = nullptr;

std::string LineFromArguments(int argc, char** argv) {
  std::vector<std::string> args;
  for (int i = 0; i < argc && argv != nullptr && argv[i] != nullptr; ++i) args.emplace_back(argv[i]);
  return BuildCommandLine(args);
}

std::string LineFromProcFile() {
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::string> args;
  std::string current;
  for (char c : data) {
    if (c == '\0') {
      args.push_back(current);
      current.clear();
    } else {
      current += c;
    }
  }
  if (!current.empty()) args.push_back(current);
  return BuildCommandLine(args);
}

// Takes the raw line a parent of this layer left, when it belongs to this very start; returns
// whether it did.
bool CaptureCommandLine(int argc, char** argv) {
  const char* raw = std::getenv(kRawCommandLineVariable);
  std::string line;
  bool taken = false;
  if (raw != nullptr) {
    const std::string candidate(raw);
    std::vector<std::string> parsed = ParseCommandLine(candidate);
    std::vector<std::string> actual;
    for (int i = 0; i < argc && argv != nullptr && argv[i] != nullptr; ++i) actual.emplace_back(argv[i]);
    // An empty line gives the program its own name as the only argument.
    if (parsed == actual || (parsed.empty() && actual.size() == 1)) {
      line = candidate;
      taken = true;
    }
    ::unsetenv(kRawCommandLineVariable);
  }
  if (!taken) line = argc > 0 ? LineFromArguments(argc, argv) : LineFromProcFile();
  g_commandLine = new std::string(std::move(line));
  return taken;
}

// A child of this layer enters itself in the laptop's process list before its program runs (its
// parent does the same once the start returns), so the list never misses a running child.
void RecordSelf(bool startedByThisLayer) {
  const char* name = std::getenv(kProcessNameVariable);
  if (name == nullptr) return;
  const std::string windowsName(name);
  ::unsetenv(kProcessNameVariable);
  if (!startedByThisLayer || windowsName.empty()) return;
  LaptopProcess self;
  self.pid = ::getpid();
  self.parent = ::getppid();
  self.startTime = ProcessStartTime(self.pid).value_or(0);
  self.windowsName = windowsName;
  RecordProcess(self);
}

__attribute__((constructor)) void OnLoad(int argc, char** argv, char** /*envp*/) {
  // Nothing may escape a load-time call: it would end every program of this layer.
  bool interpreter = false;
  try {
    RecordSelf(CaptureCommandLine(argc, argv));
    interpreter = std::getenv(kInterpreterVariable) != nullptr;
    if (!interpreter) return;
    ::unsetenv(kInterpreterVariable);
    // This process was started as "cmd.exe": run the line and end, before the program's own
    // start-up ever runs.
    ExitProcess(static_cast<UINT>(RunInterpreter(*g_commandLine)));
  } catch (const std::exception& e) {
    std::fprintf(stderr, "platform start-up: %s\n", e.what());
  }
  if (interpreter) {
    std::fflush(nullptr);
    ::_exit(1);
  }
}

const std::string& CommandLine() {
  if (g_commandLine != nullptr) return *g_commandLine;
  // Loaded without the load-time call (never the case with the C library here): ask the kernel.
  static const std::string fallback = LineFromProcFile();
  return fallback;
}

}  // namespace

std::string FirstToken(std::string_view line, std::string_view* rest) {
  return testbed::commandline::FirstToken(line, rest);
}

std::vector<std::string> ParseCommandLine(std::string_view line) { return testbed::commandline::ParseCommandLine(line); }

std::string QuoteArgument(std::string_view argument) { return testbed::commandline::QuoteArgument(argument); }

std::string BuildCommandLine(const std::vector<std::string>& arguments) {
  return testbed::commandline::BuildCommandLine(arguments);
}

}  // namespace detail

LPSTR GetCommandLineA() { return const_cast<char*>(detail::CommandLine().c_str()); }

LPWSTR GetCommandLineW() {
  static std::u16string wide = [] {
    std::u16string w;
    for (unsigned char c : detail::CommandLine()) w.push_back(static_cast<char16_t>(c));
    return w;
  }();
  return wide.data();
}

}  // namespace plat
