/*
 * Disables and stops a named Windows service, or sets it to start automatically and starts it.
 * Both functions open the service control manager and then the service, change the start type, and
 * act on the current state only if it still differs from the one wanted. They then poll until the
 * new state is reached or the time limit passes. The return value is 1 for success and 0 for
 * failure, with the reason in the log.
 */
#include "rfmeasure/location_service.h"

#include "core/result_writers.h"
#include "plat/clock.h"
#include "plat/errors.h"
#include "plat/service.h"

using namespace plat;

namespace {

// A service that takes longer than this to stop or start is given up.
constexpr ULONGLONG kServiceWaitLimitMs = 30000;

// The pause before the next look at a pending service: its wait hint, within sensible bounds.
DWORD HintPause(const SERVICE_STATUS& status) {
  // Keeps the poll from spinning or sleeping too long: a hint of 0 gives 100 ms, 2000 stays 2000,
  // and 60000 is cut to 10000.
  if (status.dwWaitHint < 100) return 100;
  return status.dwWaitHint > 10000 ? 10000 : status.dwWaitHint;
}

// The handles of one call, closed whatever way it ends.
struct ServiceHandles {
  SC_HANDLE hManager = nullptr;
  SC_HANDLE hService = nullptr;
  // Handles that were never opened stay null and are skipped, so every early return below can rely
  // on this.
  ~ServiceHandles() {
    if (hService != nullptr) CloseServiceHandle(hService);
    if (hManager != nullptr) CloseServiceHandle(hManager);
  }
};

}  // namespace

int StopLocationService(const char* szServiceName, bool* pbStartTypeChanged) {
  // Reset before anything can fail, so the caller does not read an old value after an early
  // return.
  if (pbStartTypeChanged != nullptr) *pbStartTypeChanged = false;
  ServiceHandles h;
  h.hManager = OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
  if (h.hManager == nullptr) {
    WriteLog("OpenSCManager failed (%d) With Disable & Stop\n", static_cast<int>(GetLastError()));
    return 0;
  }
  h.hService = OpenServiceA(h.hManager, szServiceName,
                            SERVICE_CHANGE_CONFIG | SERVICE_QUERY_STATUS | SERVICE_START | SERVICE_STOP);
  if (h.hService == nullptr) {
    WriteLog("OpenService Failed (%d) With Disable & Stop\n", static_cast<int>(GetLastError()));
    return 0;
  }
  // SERVICE_NO_CHANGE and the null pointers leave the other settings as they are. Disabling comes
  // before stopping, so that nothing can start the service again once it is down.
  if (!ChangeServiceConfigA(h.hService, SERVICE_NO_CHANGE, SERVICE_DISABLED, SERVICE_NO_CHANGE, nullptr, nullptr,
                            nullptr, nullptr, nullptr, nullptr, nullptr)) {
    WriteLog("ChangeServiceConfig failed (%d) With Disable & Stop\n", static_cast<int>(GetLastError()));
    return 0;
  }
  // Set as soon as the start type is changed, so it stays true even when the stop below fails and
  // 0 is returned. The caller can then tell that the start type needs restoring.
  if (pbStartTypeChanged != nullptr) *pbStartTypeChanged = true;
  SERVICE_STATUS status{};
  if (!QueryServiceStatus(h.hService, &status)) {
    WriteLog("Get Service State Error With Disable & Stop\n");
    return 0;
  }
  if (status.dwCurrentState == SERVICE_STOPPED) {
    WriteLog("Check Disable & Stop");
    return 1;
  }
  if (!ControlService(h.hService, SERVICE_CONTROL_STOP, &status)) {
    WriteLog("Stop Service Error With Disable & Stop\n");
    return 0;
  }
  const ULONGLONG start = GetTickCount64();
  while (QueryServiceStatus(h.hService, &status)) {
    if (status.dwCurrentState == SERVICE_STOPPED) {
      WriteLog("Disable & Stop");
      return 1;
    }
    // Checked after the state, so a service that stops during the last pause still counts. The
    // wait can overrun the limit by about one pause, at most 10 seconds.
    if (GetTickCount64() - start >= kServiceWaitLimitMs) {
      WriteLog("Stop Service Error With Disable & Stop\n");
      return 0;
    }
    Sleep(HintPause(status));
  }
  WriteLog("Check Disable & Stop");
  return 1;
}

int StartLocationService(const char* szServiceName) {
  ServiceHandles h;
  h.hManager = OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
  if (h.hManager == nullptr) {
    WriteLog("OpenSCManager Failed (%d) With Automatic & Start\n", static_cast<int>(GetLastError()));
    return 0;
  }
  h.hService = OpenServiceA(h.hManager, szServiceName,
                            SERVICE_CHANGE_CONFIG | SERVICE_QUERY_STATUS | SERVICE_START | SERVICE_STOP);
  if (h.hService == nullptr) {
    WriteLog("OpenService Failed (%d) With Automatic & Start\n", static_cast<int>(GetLastError()));
    return 0;
  }
  // Must come before StartServiceA, because Windows refuses to start a disabled service, which is
  // what StopLocationService leaves behind.
  if (!ChangeServiceConfigA(h.hService, SERVICE_NO_CHANGE, SERVICE_AUTO_START, SERVICE_NO_CHANGE, nullptr, nullptr,
                            nullptr, nullptr, nullptr, nullptr, nullptr)) {
    WriteLog("ChangeServiceConfig Failed (%d) With Automatic & Start\n", static_cast<int>(GetLastError()));
    return 0;
  }
  SERVICE_STATUS status{};
  if (!QueryServiceStatus(h.hService, &status)) {
    WriteLog("Get Service State Error With Automatic  & Start\n");
    return 0;
  }
  if (status.dwCurrentState != SERVICE_STOPPED) {
    WriteLog("Check Automatic & Start");
    return 1;
  }
  if (!StartServiceA(h.hService, 0, nullptr)) {
    WriteLog("Start Service Error With Automatic & Start\n");
    return 0;
  }
  const ULONGLONG start = GetTickCount64();
  while (QueryServiceStatus(h.hService, &status)) {
    // StartServiceA returns before the service is up, so only the running state ends the wait with
    // success. A service that falls back to stopped is polled until the limit.
    if (status.dwCurrentState == SERVICE_RUNNING) {
      WriteLog("Automatic & Start");
      return 1;
    }
    if (GetTickCount64() - start >= kServiceWaitLimitMs) {
      WriteLog("Start Service Error With Automatic & Start\n");
      return 0;
    }
    Sleep(HintPause(status));
  }
  WriteLog("Check Automatic & Start");
  return 1;
}
