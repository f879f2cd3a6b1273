#include "daemon/service_process.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <mutex>
#include <optional>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "common/ini.h"
#include "common/layout.h"

extern char** environ;

namespace testbed::daemon {

namespace fs = std::filesystem;

namespace {

constexpr std::uint32_t kErrorFileNotFound = 2;
constexpr std::uint32_t kErrorPathNotFound = 3;
constexpr std::uint32_t kErrorAccessDenied = 5;

// Finds `name` in `dir` without regard to case (exact spelling first).
std::optional<fs::path> FindNoCase(const fs::path& dir, const std::string& name) {
  std::error_code ec;
  if (fs::exists(dir / name, ec)) return dir / name;
  for (const auto& entry : fs::directory_iterator(dir, ec)) {
    if (EqualsNoCase(entry.path().filename().string(), name)) return entry.path();
  }
  return std::nullopt;
}

class SpawnedProcess : public ServiceProcess {
 public:
  explicit SpawnedProcess(pid_t pid) : pid_(pid) {}
  ~SpawnedProcess() override {
    Kill();
    Wait();
  }
  std::uint32_t Pid() const override { return static_cast<std::uint32_t>(pid_); }
  std::uint32_t Wait() override {
    std::lock_guard waitLock(waitMutex_);
    if (reaped_) return exitCode_;
    int status = 0;
    pid_t r;
    do {
      r = ::waitpid(pid_, &status, 0);
    } while (r < 0 && errno == EINTR);
    std::uint32_t code = 1;
    if (r == pid_ && WIFEXITED(status)) {
      code = static_cast<std::uint32_t>(WEXITSTATUS(status));
    } else if (r == pid_ && WIFSIGNALED(status)) {
      code = WTERMSIG(status) == SIGABRT ? 0xC0000409u : 0xC0000005u;
      if (WTERMSIG(status) == SIGKILL) code = 1;
    }
    std::lock_guard lock(mutex_);
    exitCode_ = code;
    reaped_ = true;
    return code;
  }
  void Kill() override {
    std::lock_guard lock(mutex_);
    // Only while the pid is still ours: after the wait reaped it, the number may be reused.
    if (!reaped_) ::kill(pid_, SIGKILL);
  }

 private:
  const pid_t pid_;
  std::mutex waitMutex_;
  std::mutex mutex_;
  bool reaped_ = false;
  std::uint32_t exitCode_ = 0;
};

}  // namespace

std::vector<std::string> SplitCommandLine(const std::string& line) {
  std::vector<std::string> args;
  std::size_t i = 0;
  const std::size_t n = line.size();
  for (;;) {
    while (i < n && (line[i] == ' ' || line[i] == '\t')) ++i;
    if (i >= n) break;
    std::string arg;
    bool quoted = false;
    while (i < n && (quoted || (line[i] != ' ' && line[i] != '\t'))) {
      if (line[i] == '\\') {
        std::size_t slashes = 0;
        while (i < n && line[i] == '\\') ++slashes, ++i;
        if (i < n && line[i] == '"') {
          arg.append(slashes / 2, '\\');
          if (slashes % 2 == 1) {
            arg += '"';
            ++i;
          }
        } else {
          arg.append(slashes, '\\');
        }
      } else if (line[i] == '"') {
        if (quoted && i + 1 < n && line[i + 1] == '"') {
          arg += '"';
          i += 2;
        } else {
          quoted = !quoted;
          ++i;
        }
      } else {
        arg += line[i++];
      }
    }
    args.push_back(std::move(arg));
  }
  return args;
}

fs::path ResolveProgram(const fs::path& root, const std::string& commandLine) {
  std::vector<std::string> args = SplitCommandLine(commandLine);
  if (args.empty() || args[0].empty()) return {};
  const std::string& program = args[0];
  std::error_code ec;
  if (program[0] == '/') {
    fs::path p(program);
    return fs::is_regular_file(p, ec) ? p : fs::path{};
  }
  // "C:\dir\prog.exe" (or with '/'): each component matched without regard to case.
  if (program.size() < 3 || (program[0] != 'C' && program[0] != 'c') || program[1] != ':' ||
      (program[2] != '\\' && program[2] != '/')) {
    return {};
  }
  fs::path current = layout::DriveC(root);
  std::vector<std::string> parts;
  std::string part;
  for (std::size_t i = 3; i <= program.size(); ++i) {
    if (i == program.size() || program[i] == '\\' || program[i] == '/') {
      if (part == "..") return {};  // never leave the laptop's drive
      if (!part.empty() && part != ".") parts.push_back(part);
      part.clear();
    } else {
      part += program[i];
    }
  }
  if (parts.empty()) return {};
  for (std::size_t i = 0; i < parts.size(); ++i) {
    auto found = FindNoCase(current, parts[i]);
    if (!found && i + 1 == parts.size() && parts[i].size() > 4 &&
        EqualsNoCase(parts[i].substr(parts[i].size() - 4), ".exe")) {
      found = FindNoCase(current, parts[i].substr(0, parts[i].size() - 4));  // host programs lack ".exe"
    }
    if (!found) return {};
    current = *found;
  }
  return fs::is_regular_file(current, ec) ? current : fs::path{};
}

std::unique_ptr<ServiceProcess> StartServiceProgram(const fs::path& root, const std::string& commandLine,
                                                    std::uint32_t& winError, std::string& detail) {
  fs::path program = ResolveProgram(root, commandLine);
  if (program.empty()) {
    winError = SplitCommandLine(commandLine).empty() ? kErrorPathNotFound : kErrorFileNotFound;
    detail = "program not found for command line: " + commandLine;
    return nullptr;
  }
  std::vector<std::string> args = SplitCommandLine(commandLine);
  std::vector<char*> argv;
  std::string argv0 = program.string();
  argv.push_back(argv0.data());
  for (std::size_t i = 1; i < args.size(); ++i) argv.push_back(args[i].data());
  argv.push_back(nullptr);

  fs::path cwd = layout::DriveC(root) / "Windows" / "System32";
  std::error_code ec;
  if (!fs::is_directory(cwd, ec)) cwd = layout::DriveC(root);
  if (!fs::is_directory(cwd, ec)) cwd = root;

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&attr, &none);  // the daemon blocks its signals; the service must not
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  pid_t pid = 0;
  int rc = ::posix_spawn(&pid, program.c_str(), &actions, &attr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) {
    winError = rc == EACCES ? kErrorAccessDenied : kErrorFileNotFound;
    detail = "cannot start " + program.string() + ": " + std::strerror(rc);
    return nullptr;
  }
  return std::make_unique<SpawnedProcess>(pid);
}

}  // namespace testbed::daemon
