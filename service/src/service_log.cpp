/*
 * Builds each log line as text and passes it to one writer, which sends it to the debugger output,
 * the log file or standard output as the switches say. The switches and the file path are shared
 * by the whole process. They are filled at start without taking the lock, so that has to happen
 * before other threads log. Until then every sink is off and lines are dropped.
 */
#include "service_log.h"

#include <cstdio>
#include <mutex>

#include "plat/clock.h"
#include "plat/crt.h"
#include "plat/misc.h"
#include "plat/registry.h"
#include "plat/text.h"
#include "registry_key.h"

using namespace plat;

namespace {

const char kDebugKey[] = "SYSTEM\\CurrentControlSet\\Services\\VELMAR.DARUVI\\Debug\\";
const char kLogFolder[] = "C:\\ProgramData\\Velmar\\DPR\\Debug\\";
const WCHAR kLogFile[] = u"C:\\ProgramData\\Velmar\\DPR\\Debug\\Log.txt";

struct LogSwitches {
  bool tagPrefix = false;
  bool debugger = false;
  bool file = false;
  bool standardOutput = false;  // no switch turns it on
};

LogSwitches g_switches;
WCHAR g_logFilePath[MAX_PATH] = {};

std::mutex& LogLock() {
  static std::mutex lock;
  return lock;
}

// Only presence counts, not the number: a stored 0 turns a switch on just as 1 does, while
// 0xFFFFFFFF is taken as absent.
bool ValuePresent(CRegistry& key, const char* name) { return key.ReadDWORD(name, KEY_READ) != 0xFFFFFFFFu; }

// Creates a folder and every missing parent; an existing folder is fine.
void CreateFolderTree(const std::string& folder) {
  // The search starts past "C:\", so the first folder made is C:\ProgramData, then
  // C:\ProgramData\Velmar and so on. Results are ignored because _mkdir also fails for a folder
  // that exists.
  for (size_t pos = folder.find('\\', 3); pos != std::string::npos; pos = folder.find('\\', pos + 1)) {
    _mkdir(folder.substr(0, pos).c_str());
  }
  _mkdir(folder.c_str());
}

const char* LevelName(int level) {
  switch (level) {
    case LOG_INFO:
      return "INFO";
    case LOG_DEBUG:
      return "DEBUG";
    case LOG_ERROR:
      return "ERROR";
    default:
      return "";
  }
}

void WriteLine(const std::string& line) {
  // Held across all sinks so that lines from different threads do not mix.
  std::lock_guard<std::mutex> hold(LogLock());
  if (g_switches.debugger) {
    OutputDebugStringA(line.c_str());
  }
  if (g_switches.file && g_logFilePath[0] != 0) {
    std::string path = ToAnsi(g_logFilePath);
    if (FILE* file = plat::fopen(path.c_str(), "a")) {
      std::string stamp = LogTimestamp();
      std::fputs(stamp.c_str(), file);
      std::fputs(line.c_str(), file);
      std::fputs("\n", file);
      std::fclose(file);
    }
  }
  if (g_switches.standardOutput) {
    std::fputs(line.c_str(), stdout);
    std::fputs("\n", stdout);
  }
}

}  // namespace

void InitLogging() {
  CRegistry key(HKEY_LOCAL_MACHINE, kDebugKey);
  g_switches.debugger = ValuePresent(key, "Debug");
  g_switches.file = ValuePresent(key, "Log");
  g_switches.tagPrefix = ValuePresent(key, "Trace");
  if (g_switches.file && g_logFilePath[0] == 0) {
    CreateFolderTree(kLogFolder);
    static_assert(sizeof(kLogFile) <= sizeof(g_logFilePath));
    std::copy(std::begin(kLogFile), std::end(kLogFile), g_logFilePath);
  }
}

void ResetLoggingForTest() {
  std::lock_guard<std::mutex> hold(LogLock());
  g_switches = LogSwitches{};
  g_logFilePath[0] = 0;
}

void LogMessage(const char* tag, const char* text, int level) {
  std::string line;
  if (g_switches.tagPrefix) {
    line += tag ? tag : "";
    line += '\t';
  }
  line += LevelName(level);
  line += '\t';
  line += text ? text : "";
  WriteLine(line);
}

void LogEntering(const char* tag) {
  std::string line = "DEBUG\tEntering ";
  line += tag ? tag : "";
  WriteLine(line);
}

void LogExiting(const char* tag) {
  std::string line = "Exiting ";
  line += tag ? tag : "";
  WriteLine(line);
}

std::string LogTimestamp() {
  SYSTEMTIME now{};
  GetSystemTime(&now);
  char stamp[64];
  // Seven 16-bit numbers of at most five digits and nine other characters need 45 bytes with the
  // terminator, so 64 suffice. Two digits are a minimum: 7 ms prints as 07, 123 ms as 123.
  std::snprintf(stamp, sizeof(stamp), "%02u/%02u/%02u %02u:%02u:%02u.%02u - ", unsigned{now.wYear},
                unsigned{now.wMonth}, unsigned{now.wDay}, unsigned{now.wHour}, unsigned{now.wMinute},
                unsigned{now.wSecond}, unsigned{now.wMilliseconds});
  return stamp;
}
