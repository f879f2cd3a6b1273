// Stands in for the Windows geolocation service "lfsvc": a service program that starts, runs and
// stops when the manager tells it to. gnss_standins/lfsvc.ini:
//
//   [service]
//   stop_ms=500       how long it takes to stop (platform milliseconds), reporting STOP_PENDING
//                     with this as its wait hint meanwhile
//   stop=normal       normal, or hang: it reports STOP_PENDING and never stops
//
//   lfsvc.exe -install   registers it as the automatic-start service "lfsvc" (as Windows has it)
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>

#include "plat/clock.h"
#include "plat/errors.h"
#include "plat/modules.h"
#include "plat/process.h"
#include "plat/service.h"
#include "standin_script.h"

using namespace plat;

namespace {

SERVICE_STATUS_HANDLE g_status = nullptr;
// Never destroyed: the dispatcher may return while the main routine still waits.
std::mutex& g_mutex = *new std::mutex;
std::condition_variable& g_cv = *new std::condition_variable;
bool g_stop = false;

void Report(DWORD state, DWORD waitHint) {
  SERVICE_STATUS s{SERVICE_WIN32_SHARE_PROCESS, state, state == SERVICE_RUNNING ? SERVICE_ACCEPT_STOP : 0u, 0, 0, 0,
                   waitHint};
  SetServiceStatus(g_status, &s);
}

DWORD Handler(DWORD control, DWORD, LPVOID, LPVOID) {
  if (control == SERVICE_CONTROL_STOP || control == SERVICE_CONTROL_SHUTDOWN) {
    const testbed::IniFile script = gnss_standins::LoadScript("lfsvc");
    const long long stopMs = script.GetInt("service", "stop_ms", 500);
    Report(SERVICE_STOP_PENDING, static_cast<DWORD>(stopMs > 0 ? stopMs : 0));
    if (script.GetOr("service", "stop", "normal") == "hang" && control == SERVICE_CONTROL_STOP) return NO_ERROR;
    std::lock_guard lock(g_mutex);
    g_stop = true;
    g_cv.notify_all();
  }
  return NO_ERROR;
}

void ServiceMain(DWORD, LPSTR* argv) {
  g_status = RegisterServiceCtrlHandlerExA(argv[0], Handler, nullptr);
  if (g_status == nullptr) return;
  Report(SERVICE_START_PENDING, 1000);
  Report(SERVICE_RUNNING, 0);
  std::unique_lock lock(g_mutex);
  g_cv.wait(lock, [] { return g_stop; });
  lock.unlock();
  const long long stopMs = gnss_standins::LoadScript("lfsvc").GetInt("service", "stop_ms", 500);
  if (stopMs > 0) Sleep(static_cast<DWORD>(stopMs));
  Report(SERVICE_STOPPED, 0);
}

int Install() {
  char path[MAX_PATH + 1] = {};
  GetModuleFileNameA(nullptr, path, MAX_PATH);
  SC_HANDLE manager = OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
  if (manager == nullptr) {
    std::printf("lfsvc: no service control manager (%u)\n", GetLastError());
    return 1;
  }
  SC_HANDLE service = CreateServiceA(manager, "lfsvc", "Geolocation Service", SERVICE_ALL_ACCESS,
                                     SERVICE_WIN32_SHARE_PROCESS, SERVICE_AUTO_START, SERVICE_ERROR_NORMAL, path,
                                     nullptr, nullptr, nullptr, nullptr, nullptr);
  const DWORD error = service == nullptr ? GetLastError() : 0;
  if (service != nullptr) CloseServiceHandle(service);
  CloseServiceHandle(manager);
  if (error != 0 && error != ERROR_SERVICE_EXISTS) {
    std::printf("lfsvc: CreateService failed (%u)\n", error);
    return 1;
  }
  std::printf("lfsvc: installed\n");
  return 0;
}

}  // namespace

int main() {
  if (std::string(GetCommandLineA()).find("-install") != std::string::npos) return Install();
  char name[] = "lfsvc";
  SERVICE_TABLE_ENTRYA table[] = {{name, ServiceMain}, {nullptr, nullptr}};
  if (!StartServiceCtrlDispatcherA(table)) {
    std::printf("lfsvc: runs only as a service (%u)\n", GetLastError());
    return 1;
  }
  return 0;
}
