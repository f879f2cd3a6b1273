#include "test_tool_runner.h"

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "plat/clock.h"
#include "plat/crt.h"
#include "plat/files.h"
#include "plat/handles.h"
#include "plat/process.h"
#include "plat/profile.h"
#include "plat/sync.h"
#include "plat/text.h"
#include "service_stop.h"

using namespace plat;

namespace {

const char kSkeletonIni[] = "C:\\Windows\\SysWOW64\\DPR\\tessari\\Skeleton.ini";
const char kAtItem[] = "\"SEND_CHECK_AT\",";
// The time stamp that begins a result file's name: the second its run began.
constexpr std::size_t kStampChars = 14;

enum class RunEnd { kNotStarted, kStopped, kEnded };

// Starts the tool and waits for it or for the service's stop; `exitCode` is the tool's when it ended.
RunEnd StartAndWait(const char* option, DWORD& exitCode) {
  std::vector<char> commandLine(option, option + std::char_traits<char>::length(option) + 1);
  STARTUPINFOA startup{};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION process{};
  if (!CreateProcessA(kTestToolProgram, commandLine.data(), nullptr, nullptr, FALSE, NORMAL_PRIORITY_CLASS, nullptr,
                      kTestToolFolder, &startup, &process)) {
    return RunEnd::kNotStarted;
  }
  // The tool ends by itself; a stop of the service does not wait for it.
  HANDLE waits[] = {process.hProcess, ServiceStopEvent()};
  const DWORD woke = WaitForMultipleObjects(2, waits, FALSE, INFINITE);
  exitCode = STILL_ACTIVE;
  if (woke == WAIT_OBJECT_0 && !GetExitCodeProcess(process.hProcess, &exitCode)) exitCode = STILL_ACTIVE;
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return woke == WAIT_OBJECT_0 ? RunEnd::kEnded : RunEnd::kStopped;
}

std::string Stamp(const SYSTEMTIME& t) {
  char text[32];
  std::snprintf(text, sizeof(text), "%04u%02u%02u%02u%02u%02u", t.wYear % 10000u, t.wMonth % 100u, t.wDay % 100u,
                t.wHour % 100u, t.wMinute % 100u, t.wSecond % 100u);
  return text;
}

// The tool's LOG folder, with a trailing backslash.
std::string LogFolder() {
  char logPath[MAX_PATH] = {};
  GetPrivateProfileStringA("DEVICE_INFO", "LOG_PATH", "", logPath, sizeof(logPath), kSkeletonIni);
  std::string base = logPath;
  // A relative path is the tool's, which runs in its own folder.
  const bool absolute = (base.size() >= 2 && base[1] == ':') || (!base.empty() && base[0] == '\\');
  if (base.empty()) {
    base = kTestToolFolder;
  } else if (!absolute) {
    base = std::string(kTestToolFolder) + "\\" + base;
  }
  return base + "\\LOG\\";
}

// A result file's name: "YYYYMMDDhhmmss.csv" for the first run begun in that second, and
// "YYYYMMDDhhmmss_<n>.csv" for the n-th run after it in the same second.
struct ResultName {
  std::string stamp;
  unsigned long number = 0;
  bool operator<(const ResultName& other) const {
    return stamp != other.stamp ? stamp < other.stamp : number < other.number;
  }
};

bool ParseResultName(const char* name, ResultName& parsed) {
  const std::size_t length = std::strlen(name);
  if (length < kStampChars + 4 || _stricmp(name + length - 4, ".csv") != 0) return false;
  for (std::size_t i = 0; i < kStampChars; ++i) {
    if (name[i] < '0' || name[i] > '9') return false;
  }
  parsed.stamp.assign(name, kStampChars);
  parsed.number = 0;
  const std::size_t suffixEnd = length - 4;
  if (suffixEnd == kStampChars) return true;
  // "_<n>": one to nine digits, no leading zero.
  if (name[kStampChars] != '_' || suffixEnd - kStampChars < 2 || suffixEnd - kStampChars > 10 ||
      name[kStampChars + 1] == '0') {
    return false;
  }
  for (std::size_t i = kStampChars + 1; i < suffixEnd; ++i) {
    if (name[i] < '0' || name[i] > '9') return false;
    parsed.number = parsed.number * 10 + static_cast<unsigned long>(name[i] - '0');
  }
  return true;
}

// The names of the result files of runs begun at `started` or later.
std::map<std::string, ResultName> ResultFilesSince(const std::string& folder, const std::string& started) {
  std::map<std::string, ResultName> files;
  WIN32_FIND_DATAA found{};
  HANDLE find = FindFirstFileA((folder + "*.csv").c_str(), &found);
  if (find == INVALID_HANDLE_VALUE) return files;
  do {
    ResultName parsed;
    if (ParseResultName(found.cFileName, parsed) && parsed.stamp >= started) files[found.cFileName] = parsed;
  } while (FindNextFileA(find, &found));
  FindClose(find);
  return files;
}

// The result file of the run that just ended: of the files that were not there when it began, the
// one named for the latest run. The service's runs follow one another, and a run that finds an
// earlier run's file of its second takes the next number, so an earlier file never stands for it.
std::string RunResultFile(const std::string& folder, const std::string& started,
                          const std::map<std::string, ResultName>& before) {
  const std::map<std::string, ResultName> after = ResultFilesSince(folder, started);
  const std::pair<const std::string, ResultName>* newest = nullptr;
  for (const auto& file : after) {
    if (before.count(file.first) != 0) continue;
    if (newest == nullptr || newest->second < file.second) newest = &file;
  }
  return newest == nullptr ? std::string() : folder + newest->first;
}

// True when the file holds the "-at:" item's row with the STATUS of a pass ("0").
bool ItemPassed(const std::string& path) {
  std::FILE* file = plat::fopen(path.c_str(), "r");
  if (!file) return false;
  bool passed = false;
  bool seen = false;
  char line[2048];
  while (std::fgets(line, sizeof(line), file)) {
    if (std::strncmp(line, kAtItem, sizeof(kAtItem) - 1) != 0) continue;
    // Every row of the item decides; one that is not a pass fails the run.
    const bool pass = std::strncmp(line + sizeof(kAtItem) - 1, "\"0\",", 4) == 0;
    passed = seen ? passed && pass : pass;
    seen = true;
  }
  std::fclose(file);
  return seen && passed;
}

}  // namespace

bool RunTestTool(const char* option) {
  DWORD exitCode = 0;
  return StartAndWait(option, exitCode) != RunEnd::kNotStarted;
}

TestToolVerdict RunTestToolItem(const char* option) {
  SYSTEMTIME now{};
  GetLocalTime(&now);
  const std::string started = Stamp(now);
  const std::string folder = LogFolder();
  const std::map<std::string, ResultName> before = ResultFilesSince(folder, started);
  DWORD exitCode = 0;
  switch (StartAndWait(option, exitCode)) {
    case RunEnd::kNotStarted:
      return TestToolVerdict::kNotStarted;
    case RunEnd::kStopped:
      return TestToolVerdict::kStopped;
    case RunEnd::kEnded:
      break;
  }
  if (exitCode != 0) return TestToolVerdict::kFailed;
  const std::string results = RunResultFile(folder, started, before);
  return !results.empty() && ItemPassed(results) ? TestToolVerdict::kPassed : TestToolVerdict::kFailed;
}
