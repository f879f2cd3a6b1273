// A small service program for the daemon's tests. It runs as a service through the platform
// layer's dispatcher and writes one line per event to the log file named on its command line:
//
//   tb_test_service --log FILE [--crash-count COUNTER N] [--crash-always] [--show-command-line]
//
//   command line LINE               (--show-command-line) GetCommandLineA, logged at start
//   main NAME [ARGS...]             the service main routine started (its argv)
//   control C event E [display D]   the handler got control C, event type E (display value D)
//   (either line ends in "on a wrong thread"/"on the dispatcher's thread" when the handler does
//   not run on the dispatcher's thread or the main routine does)
//   dispatcher failed ERR           StartServiceCtrlDispatcherA failed (the program then exits 0)
//   stopped                         it reported SERVICE_STOPPED
//
// --crash-count COUNTER N: while the number in file COUNTER (0 when missing) is below N, count one
// more and end without reporting SERVICE_STOPPED right after reporting running.
// --crash-always: do so on every run.
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>

#include "plat/errors.h"
#include "plat/power.h"
#include "plat/process.h"
#include "plat/service.h"

using namespace plat;

namespace {

std::string g_log;
std::string g_crashCounter;
int g_crashLimit = 0;
bool g_crashAlways = false;
SERVICE_STATUS_HANDLE g_status = nullptr;
// Never destroyed: when the manager goes away the dispatcher returns while the main routine still
// waits, and the process must still be able to end.
std::mutex& g_mutex = *new std::mutex;
std::condition_variable& g_cv = *new std::condition_variable;
bool g_stop = false;
std::thread::id g_dispatcherThread;  // the handler must run here, the main routine elsewhere

void Log(const std::string& line) {
  std::lock_guard lock(g_mutex);
  std::ofstream out(g_log, std::ios::app);
  out << line << '\n';
}

void Report(DWORD state, DWORD accepted) {
  SERVICE_STATUS s{SERVICE_WIN32_OWN_PROCESS, state, accepted, 0, 0, 0, 3000};
  SetServiceStatus(g_status, &s);
}

DWORD Handler(DWORD control, DWORD eventType, LPVOID data, LPVOID) {
  std::string line = "control " + std::to_string(control) + " event " + std::to_string(eventType);
  if (control == SERVICE_CONTROL_POWEREVENT && eventType == PBT_POWERSETTINGCHANGE && data != nullptr) {
    auto* setting = static_cast<POWERBROADCAST_SETTING*>(data);
    if (setting->PowerSetting == GUID_CONSOLE_DISPLAY_STATE && setting->DataLength >= 1) {
      line += " display " + std::to_string(setting->Data[0]);
    }
  }
  if (std::this_thread::get_id() != g_dispatcherThread) line += " on a wrong thread";
  Log(line);
  if (control == SERVICE_CONTROL_STOP || control == SERVICE_CONTROL_SHUTDOWN) {
    Report(SERVICE_STOP_PENDING, 0);
    std::lock_guard lock(g_mutex);
    g_stop = true;
    g_cv.notify_all();
  }
  return NO_ERROR;
}

void WINAPI_ServiceMain(DWORD argc, LPSTR* argv) {
  std::string line = "main";
  for (DWORD i = 0; i < argc; ++i) line += std::string(" ") + argv[i];
  Log(line + (std::this_thread::get_id() == g_dispatcherThread ? " on the dispatcher's thread" : ""));
  g_status = RegisterServiceCtrlHandlerExA(argv[0], Handler, nullptr);
  if (g_status == nullptr) {
    Log("register failed " + std::to_string(GetLastError()));
    return;
  }
  Report(SERVICE_START_PENDING, 0);
  RegisterPowerSettingNotification(g_status, &GUID_CONSOLE_DISPLAY_STATE, DEVICE_NOTIFY_SERVICE_HANDLE);
  Report(SERVICE_RUNNING, 0x4E5);
  bool crash = g_crashAlways;
  if (!g_crashCounter.empty()) {
    int crashes = 0;
    std::ifstream(g_crashCounter) >> crashes;
    if (crashes < g_crashLimit) {
      std::ofstream(g_crashCounter, std::ios::trunc) << crashes + 1 << "\n";
      crash = true;
    }
  }
  if (crash) {
    Log("crash");
    std::_Exit(3);
  }
  std::unique_lock lock(g_mutex);
  g_cv.wait(lock, [] { return g_stop; });
  lock.unlock();
  Log("stopped");
  Report(SERVICE_STOPPED, 0);
}

}  // namespace

int main(int argc, char** argv) {
  bool showCommandLine = false;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--log" && i + 1 < argc) {
      g_log = argv[++i];
    } else if (a == "--crash-count" && i + 2 < argc) {
      g_crashCounter = argv[++i];
      g_crashLimit = std::atoi(argv[++i]);
    } else if (a == "--crash-always") {
      g_crashAlways = true;
    } else if (a == "--show-command-line") {
      showCommandLine = true;
    }
  }
  if (g_log.empty()) {
    std::fprintf(stderr,
                 "usage: tb_test_service --log FILE [--crash-count COUNTER N] [--crash-always] "
                 "[--show-command-line]\n");
    return 2;
  }
  if (showCommandLine) Log(std::string("command line ") + GetCommandLineA());
  g_dispatcherThread = std::this_thread::get_id();
  char name[] = "TbTestService";
  SERVICE_TABLE_ENTRYA table[] = {{name, WINAPI_ServiceMain}, {nullptr, nullptr}};
  if (!StartServiceCtrlDispatcherA(table)) {
    DWORD e = GetLastError();
    Log("dispatcher failed " + std::to_string(e));
    std::printf("dispatcher failed %u\n", e);
    return 0;
  }
  return 0;
}
