// The laptop's process list and the tool-help snapshot over it.
//
// Every process started through this layer is recorded as <root>/procs/<pid>: lines
// "name=<Windows file name>", "parent=<pid>" and "start=<kernel start time>". A record counts only
// while a process with that pid and that start time runs, so a pid reused by another program of
// the machine is never listed, opened or terminated. Stale records are removed as they are met.
// A terminating process leaves "<pid>.exit" with the exit code it asked for, for the child's
// parent to report.
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>

#include "internal/kobject.h"
#include "internal/laptop.h"
#include "internal/process_spawn.h"
#include "plat/process.h"
#include "protocol/layout.h"

namespace plat {

namespace fs = std::filesystem;

namespace detail {

namespace {

struct OwnList {
  std::mutex lock;
  std::map<pid_t, LaptopProcess> records;
  std::map<pid_t, DWORD> terminationCodes;
};

OwnList& Own() {
  static OwnList* list = new OwnList;
  return *list;
}

std::optional<fs::path> ProcsDir() {
  auto root = LaptopRoot();
  if (!root) return std::nullopt;
  return testbed::layout::ProcessesDir(*root);
}

std::optional<LaptopProcess> ReadRecord(const fs::path& file, pid_t pid) {
  std::ifstream in(file);
  if (!in) return std::nullopt;
  LaptopProcess record;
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

std::optional<pid_t> PidFromName(const std::string& name) {
  if (name.empty() || name.size() > 9 || name.find_first_not_of("0123456789") != std::string::npos) {
    return std::nullopt;
  }
  const long value = std::stol(name);
  if (value <= 0) return std::nullopt;
  return static_cast<pid_t>(value);
}

bool IsAlive(const LaptopProcess& record) {
  auto start = ProcessStartTime(record.pid);
  return start && *start == record.startTime;
}

}  // namespace

std::optional<unsigned long long> ProcessStartTime(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  if (!in) return std::nullopt;
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const size_t close = text.rfind(')');
  if (close == std::string::npos) return std::nullopt;
  std::istringstream fields(text.substr(close + 1));
  std::vector<std::string> values;
  std::string value;
  while (fields >> value) values.push_back(value);
  // After the name: state is field 3, the start time field 22.
  if (values.size() < 20) return std::nullopt;
  if (values[0] == "Z" || values[0] == "X" || values[0] == "x") return std::nullopt;
  try {
    return std::stoull(values[19]);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

void RecordProcess(const LaptopProcess& process) {
  {
    OwnList& own = Own();
    std::lock_guard<std::mutex> guard(own.lock);
    own.records[process.pid] = process;
  }
  auto dir = ProcsDir();
  if (!dir) return;
  std::error_code ec;
  fs::create_directories(*dir, ec);
  const fs::path file = *dir / std::to_string(process.pid);
  // The child and its parent both write the record: each through a temporary file of its own.
  const fs::path temp = *dir / ("." + std::to_string(process.pid) + "." + std::to_string(::getpid()) + ".tmp");
  {
    std::ofstream out(temp, std::ios::trunc);
    out << "name=" << process.windowsName << "\nparent=" << process.parent << "\nstart=" << process.startTime
        << "\n";
    if (!out) return;
  }
  fs::rename(temp, file, ec);
  fs::remove(*dir / (std::to_string(process.pid) + ".exit"), ec);
}

std::vector<LaptopProcess> ListLaptopProcesses() {
  std::map<pid_t, LaptopProcess> found;
  if (auto dir = ProcsDir()) {
    std::error_code ec;
    for (fs::directory_iterator it(*dir, ec), end; !ec && it != end; it.increment(ec)) {
      const std::string name = it->path().filename().string();
      auto pid = PidFromName(name);
      if (!pid) continue;
      auto record = ReadRecord(it->path(), *pid);
      if (record && IsAlive(*record)) {
        found[*pid] = *record;
      } else if (record) {
        std::error_code ignored;
        fs::remove(it->path(), ignored);
        fs::remove(*dir / (name + ".exit"), ignored);
      }
    }
  }
  OwnList& own = Own();
  std::lock_guard<std::mutex> guard(own.lock);
  for (auto it = own.records.begin(); it != own.records.end();) {
    if (IsAlive(it->second)) {
      found.emplace(it->first, it->second);
      ++it;
    } else {
      it = own.records.erase(it);
    }
  }
  std::vector<LaptopProcess> list;
  for (auto& [pid, record] : found) list.push_back(record);
  return list;
}

std::optional<LaptopProcess> FindLaptopProcess(pid_t pid) {
  for (const LaptopProcess& record : ListLaptopProcesses()) {
    if (record.pid == pid) return record;
  }
  return std::nullopt;
}

void RecordTerminationCode(pid_t pid, DWORD exitCode) {
  {
    OwnList& own = Own();
    std::lock_guard<std::mutex> guard(own.lock);
    own.terminationCodes[pid] = exitCode;
  }
  if (auto dir = ProcsDir()) {
    std::ofstream out(*dir / (std::to_string(pid) + ".exit"), std::ios::trunc);
    out << exitCode << "\n";
  }
}

std::optional<DWORD> TakeTerminationCode(pid_t pid) {
  std::optional<DWORD> code;
  {
    OwnList& own = Own();
    std::lock_guard<std::mutex> guard(own.lock);
    if (auto it = own.terminationCodes.find(pid); it != own.terminationCodes.end()) {
      code = it->second;
      own.terminationCodes.erase(it);
    }
  }
  if (auto dir = ProcsDir()) {
    const fs::path file = *dir / (std::to_string(pid) + ".exit");
    std::ifstream in(file);
    unsigned long long value = 0;
    if (in >> value && !code) code = static_cast<DWORD>(value);
    std::error_code ec;
    fs::remove(file, ec);
  }
  return code;
}

namespace {

class SnapshotObject : public KernelObject {
 public:
  explicit SnapshotObject(std::vector<LaptopProcess> list) : list_(std::move(list)) {}

  BOOL Entry(bool first, PROCESSENTRY32* entry) {
    if (entry == nullptr) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return FALSE;
    }
    if (entry->dwSize < sizeof(PROCESSENTRY32)) {
      SetLastError(ERROR_BAD_LENGTH);
      return FALSE;
    }
    std::lock_guard<std::mutex> guard(lock_);
    if (first) next_ = 0;
    if (next_ >= list_.size()) {
      SetLastError(ERROR_NO_MORE_FILES);
      return FALSE;
    }
    const LaptopProcess& p = list_[next_++];
    const DWORD size = entry->dwSize;
    std::memset(entry, 0, sizeof(PROCESSENTRY32));
    entry->dwSize = size;
    entry->th32ProcessID = static_cast<DWORD>(p.pid);
    entry->th32ParentProcessID = static_cast<DWORD>(p.parent);
    entry->cntThreads = 1;
    entry->pcPriClassBase = 8;
    const size_t n = std::min<size_t>(p.windowsName.size(), MAX_PATH - 1);
    std::memcpy(entry->szExeFile, p.windowsName.data(), n);
    entry->szExeFile[n] = '\0';
    return TRUE;
  }

 private:
  std::mutex lock_;
  std::vector<LaptopProcess> list_;
  size_t next_ = 0;
};

}  // namespace

}  // namespace detail

HANDLE CreateToolhelp32Snapshot(DWORD dwFlags, DWORD) {
  std::vector<detail::LaptopProcess> list;
  if ((dwFlags & TH32CS_SNAPPROCESS) != 0) list = detail::ListLaptopProcesses();
  return detail::InsertHandle(std::make_shared<detail::SnapshotObject>(std::move(list)));
}

BOOL Process32First(HANDLE hSnapshot, LPPROCESSENTRY32 lppe) {
  auto snapshot = detail::ReferenceHandleAs<detail::SnapshotObject>(hSnapshot);
  if (!snapshot) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  return snapshot->Entry(true, lppe);
}

BOOL Process32Next(HANDLE hSnapshot, LPPROCESSENTRY32 lppe) {
  auto snapshot = detail::ReferenceHandleAs<detail::SnapshotObject>(hSnapshot);
  if (!snapshot) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  return snapshot->Entry(false, lppe);
}

}  // namespace plat
