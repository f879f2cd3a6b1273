#include "daemon/service_process.h"

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <string_view>
#include <system_error>
#include <vector>

#include "protocol/command_line.h"
#include "protocol/layout.h"
#include "protocol/process_records.h"
#include "protocol/text.h"
#include "protocol/win32_codes.h"
#include "protocol/windows_paths.h"

extern char** environ;

namespace testbed::daemon {

namespace fs = std::filesystem;

namespace {

using namespace win32;

// Windows takes a command line of at most 32767 characters with its terminating NUL.
constexpr std::size_t kMaxCommandLine = 32766;

using commandline::EndsWithNoCase;


struct Program {
  fs::path hostPath;
  std::string windowsName;  // the file name the laptop's process list shows ("VELMAR.DARUVI.exe")
};

// Tries each variant of `name` in one place; `resolve` maps a variant to a host path. A file that
// is there but cannot be run gives ERROR_BAD_EXE_FORMAT.
template <class Resolve>
std::optional<Program> TryVariants(std::string_view name, Resolve resolve, std::uint32_t& error) {
  for (const std::string& variant : commandline::ProgramNameVariants(name)) {
    const std::optional<fs::path> path = resolve(variant);
    if (!path) continue;
    struct stat st {};
    if (::stat(path->c_str(), &st) != 0) continue;
    if (!S_ISREG(st.st_mode) || ::access(path->c_str(), X_OK) != 0) {
      error = ERROR_BAD_EXE_FORMAT;
      continue;
    }
    std::string windowsName = path->filename().string();
    if (!EndsWithNoCase(windowsName, ".exe")) windowsName += ".exe";
    return Program{*path, windowsName};
  }
  return std::nullopt;
}

// `name` in a host folder, matched without regard to case when the exact spelling is missing.
std::optional<fs::path> MatchInHostFolder(const fs::path& folder, const std::string& name) {
  std::error_code ec;
  if (fs::exists(folder / name, ec)) return folder / name;
  std::optional<fs::path> best;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string entry = it->path().filename().string();
    if (EqualsNoCase(entry, name) && (!best || entry < best->filename().string())) best = it->path();
  }
  return best;
}

// Finds the program a service's command line names, as the service control manager's process
// creation finds it: a host path ("/..."), a Windows path on the laptop's drive (relative ones
// against the service's folder), or a bare name in the service's folder, the laptop's
// C:\Windows\System32 and then the host's PATH.
std::optional<Program> FindProgram(const fs::path& root, std::string_view name, const std::optional<fs::path>& folder,
                                   std::uint32_t& error) {
  error = ERROR_FILE_NOT_FOUND;
  if (name.empty()) {
    error = ERROR_INVALID_NAME;
    return std::nullopt;
  }
  if (name[0] == '/') {
    return TryVariants(name, [](const std::string& v) { return std::optional<fs::path>(v); }, error);
  }
  const std::optional<fs::path> drive = paths::DriveFolder(root);
  const auto onLaptop = [&](const std::string& windowsPath) {
    std::uint32_t ignored = 0;
    return paths::MapWindowsPath(windowsPath, drive, folder, ignored);
  };
  if (name.find_first_of("\\/:") != std::string_view::npos) {
    std::uint32_t mapError = 0;
    if (!paths::MapWindowsPath(name, drive, folder, mapError)) {
      error = mapError == 0 ? ERROR_PATH_NOT_FOUND : mapError;
      return std::nullopt;
    }
    return TryVariants(name, onLaptop, error);
  }
  const std::string bare(name);
  if (folder) {
    if (auto found = TryVariants(bare, [&](const std::string& v) { return onLaptop(".\\" + v); }, error)) return found;
  }
  if (auto found = TryVariants(bare, [&](const std::string& v) { return onLaptop("C:\\Windows\\System32\\" + v); },
                               error)) {
    return found;
  }
  if (const char* path = std::getenv("PATH"); path != nullptr) {
    std::string_view rest(path);
    while (!rest.empty()) {
      const std::size_t colon = rest.find(':');
      const std::string dir(rest.substr(0, colon));
      rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
      if (dir.empty() || dir[0] != '/') continue;  // never the current folder by accident
      if (auto found = TryVariants(bare, [&](const std::string& v) { return MatchInHostFolder(dir, v); }, error)) {
        return found;
      }
    }
  }
  return std::nullopt;
}


bool StartsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

// The daemon's environment for a service program: the laptop folder it serves, and the variables
// a program of the platform layer takes at load time (its raw command line and the name it is
// listed under).
std::vector<std::string> ServiceEnvironment(const fs::path& root, const std::string& commandLine,
                                            const std::string& windowsName) {
  std::vector<std::string> env;
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
    const std::string_view entry(*e);
    if (StartsWith(entry, "TESTBED_ROOT=") || StartsWith(entry, std::string(processes::kRawCommandLineVariable) + "=") ||
        StartsWith(entry, std::string(processes::kInterpreterVariable) + "=") ||
        StartsWith(entry, std::string(processes::kProcessNameVariable) + "=")) {
      continue;
    }
    env.emplace_back(entry);
  }
  env.push_back("TESTBED_ROOT=" + root.string());
  env.push_back(std::string(processes::kRawCommandLineVariable) + "=" + commandLine);
  env.push_back(std::string(processes::kProcessNameVariable) + "=" + windowsName);
  return env;
}

// A started service program. One thread waits for it (Wait); Kill may come from any other.
class LaptopProcess : public ServiceProcess {
 public:
  LaptopProcess(pid_t pid, fs::path procsDir) : pid_(pid), procsDir_(std::move(procsDir)) {}
  std::uint32_t Pid() const override { return static_cast<std::uint32_t>(pid_); }

  std::uint32_t Wait() override {
    // Wait without reaping, so that the pid stays the program's until Kill can no longer reach it.
    siginfo_t info{};
    while (::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOWAIT) != 0 && errno == EINTR) {
    }
    // Its exit code is left under its start time, still readable until it is reaped.
    const unsigned long long startTime = processes::StartTimeUnreaped(pid_).value_or(0);
    std::lock_guard lock(mutex_);
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    reaped_ = true;
    // A code the program left for a status too narrow to hold it, or that whoever terminated it
    // asked for; a kill of our own ends it with 1.
    std::uint32_t code = processes::ExitCodeOfChild(status, processes::TakeTerminationCode(procsDir_, pid_, startTime));
    if (killed_ && WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) code = 1;
    return code;
  }

  void Kill() override {
    std::lock_guard lock(mutex_);
    if (reaped_) return;
    killed_ = true;
    ::kill(pid_, SIGKILL);
  }

 private:
  const pid_t pid_;
  const fs::path procsDir_;
  std::mutex mutex_;
  bool reaped_ = false;
  bool killed_ = false;
};

}  // namespace

std::unique_ptr<ServiceProcess> StartServiceProgram(const fs::path& root, const std::string& rawCommandLine,
                                                    std::uint32_t& winError, std::string& detail) {
  detail = "cannot start the program of: " + rawCommandLine;
  // The line travels as a C string: it ends at a NUL.
  const std::string commandLine = rawCommandLine.substr(0, rawCommandLine.find('\0'));
  if (commandLine.empty()) {
    winError = ERROR_INVALID_PARAMETER;
    return nullptr;
  }
  if (commandLine.size() > kMaxCommandLine) {
    winError = ERROR_FILENAME_EXCED_RANGE;
    return nullptr;
  }
  std::error_code ec;
  std::optional<fs::path> folder;
  if (fs::is_directory(layout::DriveC(root) / "Windows" / "System32", ec)) {
    folder = paths::Normal(fs::absolute(layout::DriveC(root) / "Windows" / "System32", ec));
  } else if (fs::is_directory(layout::DriveC(root), ec)) {
    folder = paths::DriveFolder(root);
  }
  const auto program = FindProgram(root, commandline::FirstToken(commandLine), folder, winError);
  if (!program) return nullptr;

  processes::SpawnSpec spec;
  spec.program = program->hostPath;
  spec.args = commandline::ParseCommandLine(commandLine);
  if (spec.args.empty()) spec.args.push_back(program->windowsName);
  spec.environment = ServiceEnvironment(root, commandLine, program->windowsName);
  spec.directory = folder;  // the program gets the daemon's three standard streams
  int err = 0;
  const std::optional<pid_t> spawned = processes::Spawn(spec, err);
  if (!spawned) {
    winError = processes::Win32FromSpawnErrno(err);
    return nullptr;
  }
  const pid_t pid = *spawned;

  // Listed in the laptop's processes as the platform layer lists the processes it starts, so that
  // the programs can open, list and terminate it.
  const fs::path procsDir = layout::ProcessesDir(root);
  processes::Record record;
  record.pid = pid;
  record.parent = ::getpid();
  record.startTime = processes::StartTimeUnreaped(pid).value_or(0);  // it may have ended already
  record.windowsName = program->windowsName;
  processes::WriteRecord(procsDir, record);
  detail.clear();
  return std::make_unique<LaptopProcess>(pid, procsDir);
}

}  // namespace testbed::daemon
