// Starting, finding and recording processes, and the Windows command-line rules. Internal to the
// platform layer: shared by processes, the command interpreter and the process snapshot.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "plat/compiler.h"
#include "plat/types.h"
#include "protocol/process_records.h"

namespace plat::detail {

// --- Command lines (command_line.cpp) ---

// The arguments the Windows C runtime gives main() for a command line: the program name (first
// token) ends at the next blank, or at the closing quote when it starts with one, and takes no
// escapes; later arguments split at blanks outside quotes, where 2n backslashes before a quote
// give n backslashes and an opening or closing quote, 2n+1 give n backslashes and a literal quote,
// and "" inside quotes gives a literal quote. Other backslashes are literal.
PLAT_INTERNAL std::vector<std::string> ParseCommandLine(std::string_view line);

// The first token of a command line, as the C runtime reads the program name; `rest` receives the
// text after it (leading blanks included).
std::string FirstToken(std::string_view line, std::string_view* rest = nullptr);

// Quotes one argument so that ParseCommandLine gives it back unchanged.
PLAT_INTERNAL std::string QuoteArgument(std::string_view argument);
// Joins arguments into one command line with QuoteArgument.
PLAT_INTERNAL std::string BuildCommandLine(const std::vector<std::string>& arguments);

// Environment names that carry the raw command line, the interpreter request and the Windows file
// name to a child (see protocol/process_records.h).
using testbed::processes::kInterpreterVariable;
using testbed::processes::kProcessNameVariable;
using testbed::processes::kRawCommandLineVariable;

// --- Finding programs (process.cpp) ---

enum class ProgramSearch {
  kExact,        // the named file only (CreateProcessA's lpApplicationName)
  kCreateProcess,  // host executable's folder, current folder, System32, host PATH
  kInterpreter,  // current folder, System32, host PATH
};

struct ProgramLocation {
  std::filesystem::path hostPath;  // what to execute
  std::string windowsName;         // file name for the snapshot ("OrvikGNSS.exe", "cmd.exe")
  bool interpreter = false;        // this layer's own "cmd.exe"
};

// Finds a program named by a Windows path or a bare name. Sets `error` (ERROR_FILE_NOT_FOUND,
// ERROR_PATH_NOT_FOUND, ERROR_BAD_EXE_FORMAT, ERROR_INVALID_NAME) when there is none.
std::optional<ProgramLocation> FindProgram(std::string_view name, ProgramSearch search, DWORD& error);

// --- Starting processes (process.cpp) ---

struct SpawnRequest {
  ProgramLocation program;
  std::string commandLine;                         // the child's raw command line
  std::optional<std::filesystem::path> directory;  // host folder; none for the current one
  int stdinFd = -1;                                // -1: inherited
  int stdoutFd = -1;
  int stderrFd = -1;
  const char* environmentBlock = nullptr;  // Windows "A=B\0C=D\0\0" block, or null for ours
};

// Starts a child and records it in the laptop's process list. Returns its pid, or nothing with
// `error` set.
std::optional<pid_t> SpawnProcess(const SpawnRequest& request, DWORD& error);

// Waits for a child that has no process object and reaps it; returns its Windows exit code.
DWORD WaitForChild(pid_t pid);

// The Windows exit code of a reaped child (`pid` started at `startTime`): a code recorded for it
// (RecordTerminationCode) when the status agrees with it, else the code for the status.
DWORD ExitCodeOfChild(pid_t pid, unsigned long long startTime, int status);

// Creates a process object for a started child and enters it in the handle table. Both handles
// are signalled when the child ends.
void MakeProcessHandles(pid_t pid, const std::string& windowsName, HANDLE* process, HANDLE* thread);

// --- The laptop's process list (process_snapshot.cpp) ---

// A process of the laptop's list: pid, parent, kernel start time (against pid reuse) and Windows
// file name.
using LaptopProcess = testbed::processes::Record;

// Start time of a live process, or nothing when `pid` is not running (or is a zombie).
std::optional<unsigned long long> ProcessStartTime(pid_t pid);
// Start time of a child of this process that has not been reaped yet, ended or not.
std::optional<unsigned long long> ChildStartTime(pid_t pid);

// Records a started child (in the laptop's list and in this process's own list).
void RecordProcess(const LaptopProcess& process);
// The live processes started inside the laptop (or, without a laptop, by this process).
std::vector<LaptopProcess> ListLaptopProcesses();
// The recorded, live process with this id.
std::optional<LaptopProcess> FindLaptopProcess(pid_t pid);
// Notes the exit code a terminating process (`pid` started at `startTime`) asked for, so the
// child's parent reports it.
void RecordTerminationCode(pid_t pid, unsigned long long startTime, DWORD exitCode);
std::optional<DWORD> TakeTerminationCode(pid_t pid, unsigned long long startTime);

// --- The interpreter (command_interpreter.cpp) ---

// A "/C" text read into its commands: "&" and "&&" join them, "^" escapes the next character,
// double quotes keep operators as text, "n>" and "n>>" redirect handle 1 or 2 to a file; the
// line ends at its first line break. Pipes, input redirection and redirection to a handle are
// refused.
struct Redirection {
  int fd = 1;
  std::string target;
  bool append = false;
};

enum class Joint { kFirst, kAlways, kOnSuccess };

struct Command {
  Joint joint = Joint::kFirst;
  std::string text;
  std::vector<Redirection> redirections;
};

struct ParseResult {
  std::vector<Command> commands;
  std::string error;  // empty when the line is understood
};

ParseResult ParseInterpreterLine(std::string_view line);

// The interpreter's first step on a command line: every "%NAME%" whose NAME `lookup` knows (the
// environment, names without regard to case) is replaced by its value, inside double quotes too,
// before quotes and operators are read, so a value can bring its own quotes, "&" or ">". A name
// it does not know stays as written, and the scan goes on from its closing "%" ("%%" stays).
using VariableLookup = std::optional<std::string> (*)(std::string_view name);
std::string ExpandVariables(std::string_view line, VariableLookup lookup);
// The environment's value of a variable, its name found without regard to case.
std::optional<std::string> EnvironmentValue(std::string_view name);

// Runs a "cmd.exe" command line in this process and returns its exit code.
int RunInterpreter(std::string_view commandLine);

}  // namespace plat::detail
