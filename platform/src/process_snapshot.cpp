// The laptop's process list and the tool-help snapshot over it. The list's files are those of
// protocol/process_records.h; this process also keeps its own children, for a process without a
// laptop.
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>

#include "internal/kobject.h"
#include "internal/laptop.h"
#include "internal/process_spawn.h"
#include "plat/process.h"
#include "protocol/layout.h"
#include "protocol/process_records.h"

namespace plat {

namespace fs = std::filesystem;

namespace detail {

namespace records = testbed::processes;

namespace {

// Both maps are keyed by pid and are touched only with `lock` held.
struct OwnList {
  std::mutex lock;
  std::map<pid_t, LaptopProcess> records;
  std::map<pid_t, DWORD> terminationCodes;
};

// The list is created on first use and never deleted, so a detached watcher thread that takes an
// exit code while the process shuts down still finds it intact.
OwnList& Own() {
  static OwnList* list = new OwnList;
  return *list;
}

std::optional<fs::path> ProcsDir() {
  auto root = LaptopRoot();
  if (!root) return std::nullopt;
  return testbed::layout::ProcessesDir(*root);
}

}  // namespace

std::optional<unsigned long long> ProcessStartTime(pid_t pid) { return records::StartTime(pid); }

std::optional<unsigned long long> ChildStartTime(pid_t pid) { return records::StartTimeUnreaped(pid); }

void RecordProcess(const LaptopProcess& process) {
  {
    // The lock covers only the map and is released before the record file is written. A record
    // left under a reused pid is replaced.
    OwnList& own = Own();
    std::lock_guard<std::mutex> guard(own.lock);
    own.records[process.pid] = process;
  }
  if (auto dir = ProcsDir()) records::WriteRecord(*dir, process);
}

std::vector<LaptopProcess> ListLaptopProcesses() {
  std::map<pid_t, LaptopProcess> found;
  if (auto dir = ProcsDir()) {
    for (LaptopProcess& record : records::ListLive(*dir)) found[record.pid] = std::move(record);
  }
  OwnList& own = Own();
  std::lock_guard<std::mutex> guard(own.lock);
  for (auto it = own.records.begin(); it != own.records.end();) {
    if (records::IsAlive(it->second)) {
      // emplace leaves an existing entry alone, so when both sources know a pid, the record from
      // the laptop's directory is the one returned.
      found.emplace(it->first, it->second);
      ++it;
    } else {
      // Ended children are dropped from the map here, during a listing, and nowhere else.
      it = own.records.erase(it);
    }
  }
  std::vector<LaptopProcess> list;
  for (auto& [pid, record] : found) list.push_back(record);
  return list;
}

// Searches a fresh listing, so each call also prunes ended children as a side effect.
std::optional<LaptopProcess> FindLaptopProcess(pid_t pid) {
  for (const LaptopProcess& record : ListLaptopProcesses()) {
    if (record.pid == pid) return record;
  }
  return std::nullopt;
}

void RecordTerminationCode(pid_t pid, unsigned long long startTime, DWORD exitCode) {
  {
    OwnList& own = Own();
    std::lock_guard<std::mutex> guard(own.lock);
    own.terminationCodes[pid] = exitCode;
  }
  if (auto dir = ProcsDir()) records::WriteTerminationCode(*dir, pid, startTime, exitCode);
}

// Taking consumes the code: a second call for the same pid no longer finds it in this process's
// map.
std::optional<DWORD> TakeTerminationCode(pid_t pid, unsigned long long startTime) {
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
    const auto recorded = records::TakeTerminationCode(*dir, pid, startTime);
    // A code set by this process wins over the recorded one. A child that calls ExitProcess(9009)
    // cannot reach this map, so `code` is still empty here and the recorded 9009 is returned.
    if (!code) code = recorded;
  }
  return code;
}

namespace {

// A fixed copy of the process list with one read position. Everyone using the same snapshot shares
// that position, hence the lock.
class SnapshotObject : public KernelObject {
 public:
  explicit SnapshotObject(std::vector<LaptopProcess> list) : list_(std::move(list)) {}

  BOOL Entry(bool first, PROCESSENTRY32* entry) {
    if (entry == nullptr) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return FALSE;
    }
    // The caller must set dwSize before the call; a larger value is accepted and handed back
    // unchanged.
    if (entry->dwSize < sizeof(PROCESSENTRY32)) {
      SetLastError(ERROR_BAD_LENGTH);
      return FALSE;
    }
    std::lock_guard<std::mutex> guard(lock_);
    if (first) next_ = 0;
    // Also the result for an empty list, even on the first call. The position stays at the end
    // until a call with `first` rewinds it.
    if (next_ >= list_.size()) {
      SetLastError(ERROR_NO_MORE_FILES);
      return FALSE;
    }
    const LaptopProcess& p = list_[next_++];
    // Saved because the memset below clears the caller's dwSize too.
    const DWORD size = entry->dwSize;
    std::memset(entry, 0, sizeof(PROCESSENTRY32));
    entry->dwSize = size;
    entry->th32ProcessID = static_cast<DWORD>(p.pid);
    entry->th32ParentProcessID = static_cast<DWORD>(p.parent);
    entry->cntThreads = 1;
    entry->pcPriClassBase = 8;
    // Leaves room for the NUL: with MAX_PATH at 260, a 300-character name is cut to 259 and ended
    // at index 259.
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
  // Without TH32CS_SNAPPROCESS the handle is still created, but its list is empty, so
  // Process32First fails with ERROR_NO_MORE_FILES.
  if ((dwFlags & TH32CS_SNAPPROCESS) != 0) list = detail::ListLaptopProcesses();
  return detail::InsertHandle(std::make_shared<detail::SnapshotObject>(std::move(list)));
}

BOOL Process32First(HANDLE hSnapshot, LPPROCESSENTRY32 lppe) {
  // The shared pointer keeps the snapshot alive for the whole call, even if another thread closes
  // the handle meanwhile.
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
  // The position starts at 0, so calling this without Process32First before it yields the first
  // entry.
  return snapshot->Entry(false, lppe);
}

}  // namespace plat
