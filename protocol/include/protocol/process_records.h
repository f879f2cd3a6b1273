// The laptop's processes: how a process started inside the laptop is entered in its list and how
// its exit code reaches its parent. The platform layer starts programs and reads the list
// (OpenProcess, process snapshots, exit codes); the daemon starts the service programs and enters
// them the same way, so the programs see those too.
//
// Every process started inside the laptop is recorded as <laptop>/procs/<pid>: lines
// "name=<Windows file name>", "parent=<pid>" and "start=<kernel start time>". A record counts only
// while a process with that pid and that start time runs, so a pid reused by another program of the
// machine is never listed, opened or terminated. Stale records are removed as they are met. A
// process that ends with a code wider than an exit status holds (or is terminated with a code)
// leaves "<pid>.<start>.exit" with that code, for its parent to report. The file names the start
// of the pid it belongs to, so nothing written for another start of the pid touches it: the
// parent's record of a child that has already ended keeps it, and a later process of the same pid
// never gets it. Left codes of processes reaped by now are removed as they are met.
//
// A parent starts a program of the platform layer with three environment variables the child takes
// at load time: the raw command line (the child checks that its arguments are that line parsed by
// the Windows rules of protocol/command_line.h), the Windows file name to record itself under
// (before its program runs, so the list never misses a running child), and for the platform's own
// "cmd.exe" the request to run as the interpreter.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace testbed::processes {

namespace fs = std::filesystem;

inline constexpr const char* kRawCommandLineVariable = "PLAT_RAW_COMMAND_LINE";
inline constexpr const char* kInterpreterVariable = "PLAT_RUN_AS_INTERPRETER";
inline constexpr const char* kProcessNameVariable = "PLAT_PROCESS_NAME";

struct Record {
  pid_t pid = 0;
  pid_t parent = 0;
  unsigned long long startTime = 0;  // the kernel's start time of the process, against pid reuse
  std::string windowsName;
};

// Start time of a live process, or nothing when `pid` is not running (or is a zombie).
std::optional<unsigned long long> StartTime(pid_t pid);
// Start time of a process that runs or has ended without being reaped yet: what a parent reads of
// its child before it reaps it (the child may end before its parent gets to record it).
std::optional<unsigned long long> StartTimeUnreaped(pid_t pid);
// True while the recorded process runs.
bool IsAlive(const Record& record);

// Enters a process in the list of `procsDir` (made when missing), replacing an older record of
// its pid.
void WriteRecord(const fs::path& procsDir, const Record& record);
// The record of `file` for `pid`; nothing when it is damaged.
std::optional<Record> ReadRecord(const fs::path& file, pid_t pid);
// The live processes of the list, by pid; stale records, and codes left by processes already
// reaped, are removed.
std::vector<Record> ListLive(const fs::path& procsDir);

// Leaves the exit code a terminating process (`pid` started at `startTime`) asked for, for its
// parent.
void WriteTerminationCode(const fs::path& procsDir, pid_t pid, unsigned long long startTime, std::uint32_t exitCode);
// The exit code left for `pid` started at `startTime`, taken out of the list.
std::optional<std::uint32_t> TakeTerminationCode(const fs::path& procsDir, pid_t pid, unsigned long long startTime);

// The Windows exit code for a wait status: the exit status, or for a fatal signal its exception
// code (0xC0000005 for SIGSEGV and SIGBUS, ...).
std::uint32_t ExitCodeFromWaitStatus(int status);
// The Windows exit code of a reaped child: the code recorded for it when the status agrees with it
// (killed, or the code's low byte as exit status), else the code for the status.
std::uint32_t ExitCodeOfChild(int status, std::optional<std::uint32_t> recorded);

// A program to start inside the laptop.
struct SpawnSpec {
  fs::path program;  // on the host
  std::vector<std::string> args;
  std::vector<std::string> environment;  // "NAME=value" entries
  int stdinFd = -1, stdoutFd = -1, stderrFd = -1;  // -1: the starter's own
  std::optional<fs::path> directory;              // none: the starter's
};
// Starts the program with its three standard streams only (no other descriptor is inherited),
// every signal at its default and none blocked; the starter then enters it in the list. The
// posix_spawn error number when it cannot start.
std::optional<pid_t> Spawn(const SpawnSpec& spec, int& err);
// The Windows error for an error number of Spawn.
std::uint32_t Win32FromSpawnErrno(int err);

}  // namespace testbed::processes
