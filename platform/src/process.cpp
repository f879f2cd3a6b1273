// Processes: finding a program on the laptop, starting it with its raw command line, waiting for
// it, its exit code and its termination.
#include "plat/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <system_error>
#include <thread>

#include "internal/kobject.h"
#include "internal/laptop.h"
#include "internal/process_spawn.h"
#include "protocol/command_line.h"
#include "protocol/text.h"

extern char** environ;

namespace plat {

namespace fs = std::filesystem;

namespace detail {

namespace {

using testbed::commandline::EndsWithNoCase;
using testbed::commandline::FileNamePart;

bool HasFolder(std::string_view name) { return name.find_first_of("\\/:") != std::string_view::npos; }


enum class FileKind { kMissing, kExecutable, kOther };

FileKind Examine(const fs::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return FileKind::kMissing;
  if (!S_ISREG(st.st_mode) || ::access(path.c_str(), X_OK) != 0) return FileKind::kOther;
  return FileKind::kExecutable;
}

// `name` in a host folder, matched without regard to case when the exact spelling is missing.
std::optional<fs::path> MatchInHostFolder(const fs::path& folder, const std::string& name) {
  std::error_code ec;
  if (fs::exists(folder / name, ec)) return folder / name;
  std::optional<fs::path> best;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string entry = it->path().filename().string();
    if (testbed::EqualsNoCase(entry, name) && (!best || entry < best->filename().string())) best = it->path();
  }
  return best;
}

std::string WindowsNameOf(const fs::path& hostPath) {
  std::string name = hostPath.filename().string();
  if (!EndsWithNoCase(name, ".exe")) name += ".exe";
  return name;
}

fs::path HostExecutable() {
  std::error_code ec;
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  return ec ? fs::path() : exe;
}

// Tries each variant of `name` in one place; `resolve` maps a variant to a host path.
template <class Resolve>
std::optional<ProgramLocation> TryVariants(std::string_view name, Resolve resolve, DWORD& error) {
  for (const std::string& variant : testbed::commandline::ProgramNameVariants(name)) {
    std::optional<fs::path> path = resolve(variant);
    if (!path) continue;
    switch (Examine(*path)) {
      case FileKind::kExecutable:
        return ProgramLocation{*path, WindowsNameOf(*path), false};
      case FileKind::kOther:
        error = ERROR_BAD_EXE_FORMAT;
        break;
      case FileKind::kMissing:
        break;
    }
  }
  return std::nullopt;
}

std::optional<fs::path> ResolveOnLaptop(const std::string& windowsPath) {
  DWORD ignored = 0;
  return ResolveWindowsPath(windowsPath, ignored);
}

}  // namespace

std::optional<ProgramLocation> FindProgram(std::string_view name, ProgramSearch search, DWORD& error) {
  error = ERROR_FILE_NOT_FOUND;
  if (name.empty() || name.find('\0') != std::string_view::npos) {
    error = ERROR_INVALID_NAME;
    return std::nullopt;
  }
  const std::string_view file = FileNamePart(name);
  if (testbed::EqualsNoCase(file, "cmd.exe") || testbed::EqualsNoCase(file, "cmd")) {
    return ProgramLocation{HostExecutable(), "cmd.exe", true};
  }
  if (name[0] == '/' && search != ProgramSearch::kInterpreter) {
    // A host path, as GetModuleFileNameA reports for a program outside the laptop. Never from
    // an interpreter line: there "/x" is "\x" on the laptop's drive, as Windows reads it.
    return TryVariants(name, [](const std::string& v) { return std::optional<fs::path>(v); }, error);
  }
  if (HasFolder(name) || search == ProgramSearch::kExact) {
    DWORD resolveError = 0;
    if (!ResolveWindowsPath(name, resolveError)) {
      error = resolveError == 0 ? ERROR_PATH_NOT_FOUND : resolveError;
      return std::nullopt;
    }
    return TryVariants(name, ResolveOnLaptop, error);
  }
  const std::string bare(name);
  if (search == ProgramSearch::kCreateProcess) {
    const fs::path exeFolder = HostExecutable().parent_path();
    if (!exeFolder.empty()) {
      if (auto found = TryVariants(bare, [&](const std::string& v) { return MatchInHostFolder(exeFolder, v); }, error)) {
        return found;
      }
    }
  }
  if (auto found = TryVariants(bare, [](const std::string& v) { return ResolveOnLaptop(".\\" + v); }, error)) {
    return found;
  }
  if (LaptopRoot()) {
    if (auto found = TryVariants(
            bare, [](const std::string& v) { return ResolveOnLaptop("C:\\Windows\\System32\\" + v); }, error)) {
      return found;
    }
  }
  if (const char* path = std::getenv("PATH"); path != nullptr) {
    std::string_view rest(path);
    while (!rest.empty()) {
      const size_t colon = rest.find(':');
      const std::string folder(rest.substr(0, colon));
      rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
      if (folder.empty() || folder[0] != '/') continue;  // never the current folder by accident
      if (auto found = TryVariants(
              bare, [&](const std::string& v) { return MatchInHostFolder(fs::path(folder), v); }, error)) {
        return found;
      }
    }
  }
  return std::nullopt;
}

namespace {


bool IsOurVariable(std::string_view entry) {
  for (const char* name : {kRawCommandLineVariable, kInterpreterVariable, kProcessNameVariable}) {
    const std::string prefix = std::string(name) + "=";
    if (entry.substr(0, prefix.size()) == prefix) return true;
  }
  return false;
}

std::vector<std::string> ChildEnvironment(const SpawnRequest& request) {
  std::vector<std::string> env;
  if (request.environmentBlock != nullptr) {
    // The caller's block, and the laptop's own variables when it lacks them.
    bool hasRoot = false;
    bool hasScale = false;
    for (const char* p = request.environmentBlock; *p != '\0'; p += std::strlen(p) + 1) {
      std::string_view entry(p);
      if (IsOurVariable(entry) || entry.find('=') == std::string_view::npos) continue;
      hasRoot = hasRoot || entry.substr(0, 13) == "TESTBED_ROOT=";
      hasScale = hasScale || entry.substr(0, 19) == "TESTBED_TIME_SCALE=";
      env.emplace_back(entry);
    }
    if (const auto root = TestbedRootVariable(); root && !hasRoot) env.push_back("TESTBED_ROOT=" + *root);
    if (const auto scale = TimeScaleVariable(); scale && !hasScale) env.push_back("TESTBED_TIME_SCALE=" + *scale);
  } else {
    // This process's environment, with the laptop's variables as the platform knows them.
    for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
      const std::string_view entry(*e);
      if (IsOurVariable(entry) || entry.substr(0, 13) == "TESTBED_ROOT=" || entry.substr(0, 19) == "TESTBED_TIME_SCALE=") {
        continue;
      }
      env.emplace_back(entry);
    }
    if (const auto root = TestbedRootVariable()) env.push_back("TESTBED_ROOT=" + *root);
    if (const auto scale = TimeScaleVariable()) env.push_back("TESTBED_TIME_SCALE=" + *scale);
  }
  env.push_back(std::string(kRawCommandLineVariable) + "=" + request.commandLine);
  if (request.program.interpreter) env.push_back(std::string(kInterpreterVariable) + "=1");
  env.push_back(std::string(kProcessNameVariable) + "=" + request.program.windowsName);
  return env;
}

}  // namespace

std::optional<pid_t> SpawnProcess(const SpawnRequest& request, DWORD& error) {
  if (request.commandLine.find('\0') != std::string::npos) {
    error = ERROR_INVALID_PARAMETER;
    return std::nullopt;
  }
  if (request.directory) {
    std::error_code ec;
    if (!fs::is_directory(*request.directory, ec)) {
      error = ERROR_DIRECTORY;
      return std::nullopt;
    }
  }
  testbed::processes::SpawnSpec spec;
  spec.program = request.program.hostPath;
  spec.args = ParseCommandLine(request.commandLine);
  if (spec.args.empty()) spec.args.push_back(request.program.windowsName);
  spec.environment = ChildEnvironment(request);
  spec.stdinFd = request.stdinFd;
  spec.stdoutFd = request.stdoutFd;
  spec.stderrFd = request.stderrFd;
  spec.directory = request.directory;
  int err = 0;
  const std::optional<pid_t> spawned = testbed::processes::Spawn(spec, err);
  if (!spawned) {
    error = testbed::processes::Win32FromSpawnErrno(err);
    return std::nullopt;
  }
  const pid_t pid = *spawned;
  LaptopProcess record;
  record.pid = pid;
  record.parent = ::getpid();
  // Read even when the child has ended already: its exit code is left under this start time.
  record.startTime = ChildStartTime(pid).value_or(0);
  record.windowsName = request.program.windowsName;
  RecordProcess(record);
  return pid;
}

DWORD ExitCodeOfChild(pid_t pid, unsigned long long startTime, int status) {
  return testbed::processes::ExitCodeOfChild(status, TakeTerminationCode(pid, startTime));
}

DWORD WaitForChild(pid_t pid) {
  // Wait without reaping, so the start time its exit code is left under can still be read.
  siginfo_t info{};
  while (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT) != 0) {
    if (errno != EINTR) return 1;
  }
  const unsigned long long startTime = ChildStartTime(pid).value_or(0);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return 1;
  }
  return ExitCodeOfChild(pid, startTime, status);
}

namespace {

int OpenPidFd(pid_t pid) {
#ifdef SYS_pidfd_open
  return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
#else
  errno = ENOSYS;
  return -1;
#endif
}

int SignalPidFd(int pidfd, pid_t pid, int sig) {
#ifdef SYS_pidfd_send_signal
  if (pidfd >= 0) return static_cast<int>(::syscall(SYS_pidfd_send_signal, pidfd, sig, nullptr, 0));
#endif
  return ::kill(pid, sig);
}

// A process: signalled when it ends. A child of this process is reaped by a thread of its own
// that blocks until the child ends; another process of the laptop is watched through its pidfd.
// The start time tells which process of the pid a left exit code belongs to.
class ProcessObject : public KernelObject {
 public:
  ProcessObject(pid_t pid, unsigned long long startTime, bool child)
      : pid_(pid), startTime_(startTime), child_(child), pidfd_(OpenPidFd(pid)) {}
  ~ProcessObject() override {
    if (pidfd_ >= 0) ::close(pidfd_);
  }

  bool IsWaitable() const override { return true; }
  bool IsSignaledLocked(DWORD) const override { return exited_; }

  pid_t Pid() const { return pid_; }

  DWORD ExitCode() {
    std::lock_guard<std::mutex> guard(WaitLock());
    return exited_ ? exitCode_ : STILL_ACTIVE;
  }

  // Kills the process; its exit code becomes `code`.
  bool Terminate(DWORD code, DWORD& error) {
    std::lock_guard<std::mutex> guard(WaitLock());
    if (exited_) {
      error = ERROR_ACCESS_DENIED;
      return false;
    }
    requestedCode_ = code;
    RecordTerminationCode(pid_, startTime_, code);
    // The child is not reaped while the wait lock is held (see Reap), so its pid cannot have
    // been reused; another process is reached through its pidfd.
    if (SignalPidFd(pidfd_, pid_, SIGKILL) != 0 && errno != ESRCH) {
      error = ERROR_ACCESS_DENIED;
      return false;
    }
    return true;
  }

  static void StartWatching(const std::shared_ptr<ProcessObject>& self) {
    try {
      std::thread([self] { self->child_ ? self->Reap() : self->WatchOther(); }).detach();
    } catch (const std::system_error& e) {
      // Out of threads: the handle cannot be signalled; say so rather than fail silently.
      std::fprintf(stderr, "process %d: no thread to watch it (%s)\n", static_cast<int>(self->pid_), e.what());
    }
  }

 private:
  void Reap() {
    siginfo_t info{};
    // Wait without reaping, so the pid stays ours until the state below is set.
    while (::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOWAIT) != 0 && errno == EINTR) {
    }
    {
      std::lock_guard<std::mutex> guard(WaitLock());
      int status = 0;
      while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
      }
      DWORD code = ExitCodeOfChild(pid_, startTime_, status);
      if (WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL && requestedCode_) code = *requestedCode_;
      exitCode_ = code;
      exited_ = true;
    }
    WakeWaiters(this);
  }

  void WatchOther() {
    if (pidfd_ >= 0) {
      // The pidfd becomes readable when the process ends.
      pollfd entry{pidfd_, POLLIN, 0};
      while (::poll(&entry, 1, -1) < 0 && errno == EINTR) {
      }
    }
    {
      std::lock_guard<std::mutex> guard(WaitLock());
      exitCode_ = requestedCode_.value_or(0);
      exited_ = true;
    }
    WakeWaiters(this);
  }

  const pid_t pid_;
  const unsigned long long startTime_;
  const bool child_;
  const int pidfd_;
  bool exited_ = false;
  DWORD exitCode_ = STILL_ACTIVE;
  std::optional<DWORD> requestedCode_;
};

// The main thread of a started process: signalled with it.
class ProcessThreadObject : public KernelObject {
 public:
  explicit ProcessThreadObject(std::shared_ptr<ProcessObject> process) : process_(std::move(process)) {}
  bool IsWaitable() const override { return true; }
  bool IsSignaledLocked(DWORD id) const override { return process_->IsSignaledLocked(id); }

 private:
  std::shared_ptr<ProcessObject> process_;
};

struct ChildTable {
  std::mutex lock;
  std::vector<std::weak_ptr<ProcessObject>> objects;
};

ChildTable& Children() {
  static ChildTable* table = new ChildTable;
  return *table;
}

std::shared_ptr<ProcessObject> FindObject(pid_t pid) {
  ChildTable& table = Children();
  std::lock_guard<std::mutex> guard(table.lock);
  std::shared_ptr<ProcessObject> found;
  auto& objects = table.objects;
  for (auto it = objects.begin(); it != objects.end();) {
    if (auto object = it->lock()) {
      if (object->Pid() == pid && object->ExitCode() == STILL_ACTIVE) found = object;
      ++it;
    } else {
      it = objects.erase(it);
    }
  }
  return found;
}

void Remember(const std::shared_ptr<ProcessObject>& object) {
  ChildTable& table = Children();
  std::lock_guard<std::mutex> guard(table.lock);
  table.objects.push_back(object);
}

}  // namespace

void MakeProcessHandles(pid_t pid, const std::string& /*windowsName*/, HANDLE* process, HANDLE* thread) {
  // Not reaped before its watcher starts below: the start time is there even if it has ended.
  auto object = std::make_shared<ProcessObject>(pid, ChildStartTime(pid).value_or(0), true);
  Remember(object);
  ProcessObject::StartWatching(object);
  if (process != nullptr) *process = InsertHandle(object);
  if (thread != nullptr) *thread = InsertHandle(std::make_shared<ProcessThreadObject>(object));
}

namespace {

std::shared_ptr<ProcessObject> ProcessOf(HANDLE handle) { return ReferenceHandleAs<ProcessObject>(handle); }

}  // namespace

}  // namespace detail

BOOL CreateProcessA(LPCSTR lpApplicationName, LPSTR lpCommandLine, LPSECURITY_ATTRIBUTES, LPSECURITY_ATTRIBUTES,
                    BOOL, DWORD, LPVOID lpEnvironment, LPCSTR lpCurrentDirectory, LPSTARTUPINFOA,
                    LPPROCESS_INFORMATION lpProcessInformation) {
  const bool hasApplication = lpApplicationName != nullptr && *lpApplicationName != '\0';
  // Without a command line the program's name is the command line, as Windows does.
  const std::string commandLine = lpCommandLine != nullptr ? lpCommandLine : hasApplication ? lpApplicationName : "";
  if (!hasApplication && commandLine.empty()) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // Windows takes at most 32767 characters with the terminating NUL.
  if (commandLine.size() > 32766) {
    SetLastError(ERROR_FILENAME_EXCED_RANGE);
    return FALSE;
  }
  DWORD error = ERROR_FILE_NOT_FOUND;
  std::optional<detail::ProgramLocation> program;
  if (hasApplication) {
    program = detail::FindProgram(lpApplicationName, detail::ProgramSearch::kExact, error);
  } else {
    // Only the first token names the program: an unquoted path with blanks is never tried piece
    // by piece ("C:\Program.exe" for "C:\Program Files\x.exe").
    const std::string first = detail::FirstToken(commandLine);
    program = detail::FindProgram(first, detail::ProgramSearch::kCreateProcess, error);
  }
  if (!program) {
    SetLastError(error);
    return FALSE;
  }
  detail::SpawnRequest request;
  request.program = *program;
  request.commandLine = commandLine;
  if (lpCurrentDirectory != nullptr && *lpCurrentDirectory != '\0') {
    DWORD dirError = 0;
    auto dir = detail::ResolveWindowsPath(lpCurrentDirectory, dirError);
    if (!dir) {
      SetLastError(ERROR_DIRECTORY);
      return FALSE;
    }
    request.directory = *dir;
  }
  request.environmentBlock = static_cast<const char*>(lpEnvironment);
  auto pid = detail::SpawnProcess(request, error);
  if (!pid) {
    SetLastError(error);
    return FALSE;
  }
  HANDLE process = nullptr;
  HANDLE thread = nullptr;
  detail::MakeProcessHandles(*pid, program->windowsName, &process, &thread);
  if (lpProcessInformation != nullptr) {
    lpProcessInformation->hProcess = process;
    lpProcessInformation->hThread = thread;
    lpProcessInformation->dwProcessId = static_cast<DWORD>(*pid);
    lpProcessInformation->dwThreadId = static_cast<DWORD>(*pid);
  } else {
    detail::RemoveHandle(process);
    detail::RemoveHandle(thread);
  }
  return TRUE;
}

BOOL GetExitCodeProcess(HANDLE hProcess, LPDWORD lpExitCode) {
  if (hProcess == GetCurrentProcess()) {
    if (lpExitCode != nullptr) *lpExitCode = STILL_ACTIVE;
    return TRUE;
  }
  auto process = detail::ProcessOf(hProcess);
  if (!process) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (lpExitCode == nullptr) {
    SetLastError(ERROR_NOACCESS);
    return FALSE;
  }
  *lpExitCode = process->ExitCode();
  return TRUE;
}

BOOL TerminateProcess(HANDLE hProcess, UINT uExitCode) {
  if (hProcess == GetCurrentProcess()) ExitProcess(uExitCode);
  auto process = detail::ProcessOf(hProcess);
  if (!process) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  DWORD error = 0;
  if (!process->Terminate(uExitCode, error)) {
    SetLastError(error);
    return FALSE;
  }
  return TRUE;
}

HANDLE OpenProcess(DWORD, BOOL, DWORD dwProcessId) {
  const auto pid = static_cast<pid_t>(dwProcessId);
  if (pid <= 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  if (auto own = detail::FindObject(pid)) return detail::InsertHandle(own);
  const auto record = detail::FindLaptopProcess(pid);
  if (!record) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto object = std::make_shared<detail::ProcessObject>(pid, record->startTime, false);
  // The pid may have ended and been reused between the look-up and the pidfd: check again.
  if (detail::ProcessStartTime(pid) != record->startTime) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  detail::ProcessObject::StartWatching(object);
  return detail::InsertHandle(object);
}

DWORD GetProcessId(HANDLE hProcess) {
  if (hProcess == GetCurrentProcess()) return GetCurrentProcessId();
  auto process = detail::ProcessOf(hProcess);
  if (!process) {
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
  }
  return static_cast<DWORD>(process->Pid());
}

void ExitProcess(UINT uExitCode) {
  // Other threads stop with the process, as on Windows: no static destructors run under them.
  std::fflush(nullptr);
  // A Unix exit status holds 8 bits: a wider code (9009 for an unknown program) is left in the
  // laptop's process list for the parent.
  if (uExitCode > 0xFF) {
    detail::RecordTerminationCode(::getpid(), detail::ProcessStartTime(::getpid()).value_or(0), uExitCode);
  }
  ::_exit(static_cast<int>(uExitCode & 0xFF));
}

}  // namespace plat
