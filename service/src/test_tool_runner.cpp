#include "test_tool_runner.h"

#include <cstdio>
#include <cstring>
#include <string>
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
// A result file's name: the second its run began, "YYYYMMDDhhmmss.csv".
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

bool IsStampName(const char* name) {
  if (std::strlen(name) != kStampChars + 4 || _stricmp(name + kStampChars, ".csv") != 0) return false;
  for (std::size_t i = 0; i < kStampChars; ++i) {
    if (name[i] < '0' || name[i] > '9') return false;
  }
  return true;
}

// The result file of the run that began at `started` or later: the newest such name. Runs begun in
// the same second share a name, the later replacing the earlier; the service's runs follow one
// another, so the newest is the one that just ended.
std::string NewestResultFile(const std::string& folder, const std::string& started) {
  WIN32_FIND_DATAA found{};
  HANDLE find = FindFirstFileA((folder + "*.csv").c_str(), &found);
  if (find == INVALID_HANDLE_VALUE) return {};
  std::string newest;
  do {
    const std::string name = found.cFileName;
    if (IsStampName(found.cFileName) && name.compare(0, kStampChars, started) >= 0 && name > newest) newest = name;
  } while (FindNextFileA(find, &found));
  FindClose(find);
  return newest.empty() ? std::string() : folder + newest;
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
  const std::string results = NewestResultFile(LogFolder(), started);
  return !results.empty() && ItemPassed(results) ? TestToolVerdict::kPassed : TestToolVerdict::kFailed;
}
