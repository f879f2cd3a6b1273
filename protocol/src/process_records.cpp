// The laptop's process list as files under <laptop>/procs.
#include "protocol/process_records.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <exception>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string_view>
#include <system_error>
#include <utility>

#include "protocol/win32_codes.h"

namespace testbed::processes {

namespace {

// At most 9 digits, so the value fits a 32-bit pid_t and stol can't overflow. Zero is refused.
std::optional<pid_t> PidFromName(const std::string& name) {
  if (name.empty() || name.size() > 9 || name.find_first_not_of("0123456789") != std::string::npos) {
    return std::nullopt;
  }
  const long value = std::stol(name);
  if (value <= 0) return std::nullopt;
  return static_cast<pid_t>(value);
}

// "<pid>.<start>.exit": the code left by the process of that pid and start time.
fs::path ExitFile(const fs::path& procsDir, pid_t pid, unsigned long long startTime) {
  return procsDir / (std::to_string(pid) + "." + std::to_string(startTime) + ".exit");
}

// The pid and start time an exit file names.
std::optional<std::pair<pid_t, unsigned long long>> ExitFileOwner(const std::string& name) {
  // Splits "1234.56789.exit" into pid 1234 and start time 56789. Names of another shape give
  // nothing, which is how ListLive tells these files from records.
  constexpr std::string_view kSuffix = ".exit";
  if (name.size() <= kSuffix.size() || name.compare(name.size() - kSuffix.size(), kSuffix.size(), kSuffix) != 0) {
    return std::nullopt;
  }
  const std::string stem = name.substr(0, name.size() - kSuffix.size());
  const size_t dot = stem.find('.');
  if (dot == std::string::npos) return std::nullopt;
  auto pid = PidFromName(stem.substr(0, dot));
  const std::string start = stem.substr(dot + 1);
  // The digit test also refuses a second dot in the name. A 64-bit number has at most 20 digits; a
  // 20-digit one that is still too large makes stoull throw below.
  if (!pid || start.empty() || start.size() > 20 || start.find_first_not_of("0123456789") != std::string::npos) {
    return std::nullopt;
  }
  try {
    return std::make_pair(*pid, std::stoull(start));
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// Writes `file` whole or not at all: another process may read it at any moment.
void ReplaceFile(const fs::path& file, const std::string& text) {
  // In the same folder, so rename can replace the target in one step. The name starts with a dot
  // and ends in ".tmp", so ListLive takes it for neither a record nor an exit file; the pid keeps
  // processes writing the same file apart.
  const fs::path temp = file.parent_path() / ("." + file.filename().string() + "." + std::to_string(::getpid()) + ".tmp");
  {
    std::ofstream out(temp, std::ios::trunc);
    out << text;
    if (!out) return;
  }
  std::error_code ec;
  fs::rename(temp, file, ec);
}

// The start time field of /proc/<pid>/stat; a zombie's only when `evenEnded`.
std::optional<unsigned long long> ReadStartTime(pid_t pid, bool evenEnded) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  if (!in) return std::nullopt;
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The process name stands in parentheses and may itself hold spaces or ')', so counting fields
  // is only reliable after the last ')'.
  const size_t close = text.rfind(')');
  if (close == std::string::npos) return std::nullopt;
  std::istringstream fields(text.substr(close + 1));
  std::vector<std::string> values;
  std::string value;
  while (fields >> value) values.push_back(value);
  // After the name: state is field 3, the start time field 22.
  if (values.size() < 20) return std::nullopt;
  if (values[0] == "X" || values[0] == "x") return std::nullopt;
  if (values[0] == "Z" && !evenEnded) return std::nullopt;
  try {
    // values[0] is field 3, so field 22 is at index 19.
    return std::stoull(values[19]);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

}  // namespace

std::optional<unsigned long long> StartTime(pid_t pid) { return ReadStartTime(pid, false); }

// Still answers for a zombie, so ListLive can keep an exit file until the parent has reaped the
// child.
std::optional<unsigned long long> StartTimeUnreaped(pid_t pid) { return ReadStartTime(pid, true); }

// The start time must match as well as the pid, because the system reuses pids: a later process
// with the same number must not pass for the recorded one.
bool IsAlive(const Record& record) {
  auto start = StartTime(record.pid);
  return start && *start == record.startTime;
}

void WriteRecord(const fs::path& procsDir, const Record& record) {
  std::error_code ec;
  fs::create_directories(procsDir, ec);
  // The child and its parent both write the record: each through a temporary file of its own.
  std::ostringstream text;
  text << "name=" << record.windowsName << "\nparent=" << record.parent << "\nstart=" << record.startTime << "\n";
  ReplaceFile(procsDir / std::to_string(record.pid), text.str());
}

// Unknown keys and lines without '=' are skipped. A start time and a name that is not empty are
// required; a missing parent keeps the Record default.
std::optional<Record> ReadRecord(const fs::path& file, pid_t pid) {
  std::ifstream in(file);
  if (!in) return std::nullopt;
  Record record;
  record.pid = pid;
  bool hasStart = false;
  std::string line;
  while (std::getline(in, line)) {
    const size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    const std::string key = line.substr(0, eq);
    const std::string value = line.substr(eq + 1);
    try {
      if (key == "name") {
        record.windowsName = value;
      } else if (key == "parent") {
        record.parent = static_cast<pid_t>(std::stol(value));
      } else if (key == "start") {
        record.startTime = std::stoull(value);
        hasStart = true;
      }
    } catch (const std::exception&) {
      return std::nullopt;  // a damaged record names no process
    }
  }
  if (!hasStart || record.windowsName.empty()) return std::nullopt;
  return record;
}

// Also tidies the folder while listing: exit files whose process is reaped and records whose
// process has ended are removed. The map puts the result in pid order. A folder that can't be
// opened gives an empty list.
std::vector<Record> ListLive(const fs::path& procsDir) {
  std::map<pid_t, Record> found;
  std::error_code ec;
  for (fs::directory_iterator it(procsDir, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    std::error_code ignored;
    // The comparison below is with an optional, so a process that is gone and a new one with the
    // same pid both count as different, and the file is removed.
    if (auto owner = ExitFileOwner(name)) {
      // Kept while its process has not been reaped: its parent has yet to take it.
      if (StartTimeUnreaped(owner->first) != owner->second) fs::remove(it->path(), ignored);
      continue;
    }
    auto pid = PidFromName(name);
    if (!pid) continue;
    auto record = ReadRecord(it->path(), *pid);
    if (record && IsAlive(*record)) {
      found[*pid] = *record;
    } else if (record) {
      fs::remove(it->path(), ignored);
    }
  }
  std::vector<Record> list;
  for (auto& [pid, record] : found) list.push_back(record);
  return list;
}

// Keeps the full 32-bit code, since a wait status carries just the low 8 bits of an exit code. The
// start time in the name ties it to one process.
void WriteTerminationCode(const fs::path& procsDir, pid_t pid, unsigned long long startTime, std::uint32_t exitCode) {
  ReplaceFile(ExitFile(procsDir, pid, startTime), std::to_string(exitCode) + "\n");
}

// Removes the file after reading, so a code is handed out once; a missing or unreadable one gives
// nothing.
std::optional<std::uint32_t> TakeTerminationCode(const fs::path& procsDir, pid_t pid, unsigned long long startTime) {
  const fs::path file = ExitFile(procsDir, pid, startTime);
  std::optional<std::uint32_t> code;
  {
    std::ifstream in(file);
    unsigned long long value = 0;
    if (in >> value) code = static_cast<std::uint32_t>(value);
  }
  std::error_code ec;
  fs::remove(file, ec);
  return code;
}

std::uint32_t ExitCodeFromWaitStatus(int status) {
  if (WIFEXITED(status)) return static_cast<std::uint32_t>(WEXITSTATUS(status));
  if (WIFSIGNALED(status)) {
    switch (WTERMSIG(status)) {
      case SIGSEGV:
      case SIGBUS:
        return 0xC0000005;  // access violation
      case SIGILL:
        return 0xC000001D;  // illegal instruction
      case SIGFPE:
        return 0xC0000094;  // integer division by zero
      case SIGABRT:
        return 0xC0000409;  // the C runtime's fast failure
      default:
        return 1;
    }
  }
  return 1;
}

std::uint32_t ExitCodeOfChild(int status, std::optional<std::uint32_t> recorded) {
  // A code the child (or whoever terminated it) recorded for a status too narrow to hold it.
  if (recorded) {
    // After SIGKILL the recorded code stands in for the signal; for other signals the record is
    // ignored and the signal decides.
    if (WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) return *recorded;
    // Believed only if its low byte fits the status: a recorded 259 (0x103) matches status 3,
    // while status 0 gives 0.
    if (WIFEXITED(status) && (*recorded & 0xFF) == static_cast<std::uint32_t>(WEXITSTATUS(status))) return *recorded;
  }
  return ExitCodeFromWaitStatus(status);
}

std::optional<pid_t> Spawn(const SpawnSpec& spec, int& err) {
  // Copies, because posix_spawn takes arrays of char* ending in a null pointer. The pointers reach
  // into these strings, so both vectors must stay unchanged until the call returns.
  std::vector<std::string> args = spec.args;
  std::vector<std::string> environment = spec.environment;
  auto pointers = [](std::vector<std::string>& strings) {
    std::vector<char*> out;
    out.reserve(strings.size() + 1);
    for (std::string& s : strings) out.push_back(s.data());
    out.push_back(nullptr);
    return out;
  };
  std::vector<char*> argv = pointers(args);
  std::vector<char*> envp = pointers(environment);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (spec.stdinFd >= 0) posix_spawn_file_actions_adddup2(&actions, spec.stdinFd, 0);
  if (spec.stdoutFd >= 0) posix_spawn_file_actions_adddup2(&actions, spec.stdoutFd, 1);
  if (spec.stderrFd >= 0) posix_spawn_file_actions_adddup2(&actions, spec.stderrFd, 2);
  // File actions run in the order added. This one must follow the dup2 calls, or it would close
  // the descriptors they copy from.
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  // Runs in the child before the program starts, so a relative program path is looked up from this
  // folder.
  if (spec.directory) posix_spawn_file_actions_addchdir_np(&actions, spec.directory->c_str());

  // The starter may block or ignore signals of its own; the program starts with none of that.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t none;
  sigemptyset(&none);
  sigset_t defaults;
  sigemptyset(&defaults);
  // exec resets handled signals but leaves ignored ones ignored, hence the explicit list.
  for (int sig : {SIGPIPE, SIGCHLD, SIGINT, SIGTERM, SIGHUP, SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT}) {
    sigaddset(&defaults, sig);
  }
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  // Without these flags the mask and the default set above have no effect.
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  pid_t pid = 0;
  const int rc = ::posix_spawn(&pid, spec.program.c_str(), &actions, &attributes, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  if (rc != 0) {
    err = rc;
    return std::nullopt;
  }
  return pid;
}

std::uint32_t Win32FromSpawnErrno(int err) {
  switch (err) {
    case ENOENT: return win32::ERROR_FILE_NOT_FOUND;
    case ENOTDIR: return win32::ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM: return win32::ERROR_ACCESS_DENIED;
    case ENOEXEC: return win32::ERROR_BAD_EXE_FORMAT;
    case ENOMEM: return win32::ERROR_NOT_ENOUGH_MEMORY;
    case E2BIG: return win32::ERROR_BAD_ENVIRONMENT;
    default: return win32::ERROR_GEN_FAILURE;
  }
}

}  // namespace testbed::processes
