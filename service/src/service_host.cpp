/*
 * Runs the program as a Windows service and carries out its install, remove, stop and start
 * commands. Execute handles an option, then enters the control dispatcher, which calls
 * ServiceMain; that creates the application, reports the status and waits for the stop event or
 * the end of the application's thread. Meanwhile ServiceHandler turns controls into events and
 * calls. Both share ServiceState, and the end keeps a fixed order: stop the application, unhook
 * it, join the display worker, delete the application, report stopped.
 */
#include "service_host.h"

#include <cstring>
#include <exception>
#include <memory>
#include <mutex>

#include "application.h"
#include "plat/clock.h"
#include "plat/handles.h"
#include "plat/modules.h"
#include "plat/power.h"
#include "plat/sync.h"
#include "plat/text.h"
#include "service_log.h"
#include "service_stop.h"
#include "worker_thread.h"

using namespace plat;

namespace {

// Takes display changes off the control handler's thread. The handler records the newest state and
// returns at once: the control manager gives up on a control the service does not answer in time,
// and every later control (a stop among them) waits behind it. This thread hands the change to the
// application, whose evaluation may wait for a set under way (a test tool run on a K414). Changes
// that come meanwhile collapse into the newest, which is the one the decision needs.
class CDisplayWorker : public CThread {
 public:
  explicit CDisplayWorker(CDPRApplication* application) : m_application(application) {
    m_hWake = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  }
  // The thread is joined here, while this class and its Run still exist, and before the event that
  // Run waits on is closed.
  ~CDisplayWorker() override {
    CThread::Stop(false);
    WaitForThreadEnd();
    if (m_hWake) CloseHandle(m_hWake);
  }
  // Without a wake event the thread is not started; ServiceMain then publishes no worker and the
  // handler calls the application itself.
  bool Begin() { return m_hWake && Start(0) == 0; }
  void Post(bool on) {
    {
      std::lock_guard<std::mutex> hold(m_lock);
      // Overwrites a change not yet taken: off followed quickly by on leaves only on, and
      // MonitorPowerOff is not called.
      m_pending = on ? kOn : kOff;
    }
    SetEvent(m_hWake);
  }

 protected:
  DWORD Run(ULONG_PTR) override {
    HANDLE waits[] = {GetStopEvent(), m_hWake};
    // When both events are set the lower index wins, so a stop comes before a recorded change,
    // which is then dropped. A failed wait ends the loop too.
    while (WaitForMultipleObjects(2, waits, FALSE, INFINITE) == WAIT_OBJECT_0 + 1) {
      int display = kNone;
      {
        std::lock_guard<std::mutex> hold(m_lock);
        display = m_pending;
        // Emptied under the same lock as it is read. If a second Post comes between the wake and
        // this lock, its state is taken now, and the wake it leaves behind finds kNone and calls
        // nothing.
        m_pending = kNone;
      }
      if (display == kOn) {
        m_application->MonitorPowerOn();
      } else if (display == kOff) {
        m_application->MonitorPowerOff();
      }
    }
    return 0;
  }

 private:
  static constexpr int kNone = -1;
  static constexpr int kOff = 0;
  static constexpr int kOn = 1;
  CDPRApplication* m_application;
  std::mutex m_lock;
  int m_pending = kNone;  // under m_lock
  HANDLE m_hWake = nullptr;  // auto-reset: a change was recorded
};

// The bits are 0x400 trigger, 0x80 session, 0x40 power, 0x20 hardware profile, 0x4 shutdown and
// 0x1 stop. A new control needs its bit here as well as a case in ServiceHandler.
constexpr DWORD kControlsAccepted = 0x4E5;  // stop, shutdown, hardware profile, power, session, trigger
constexpr DWORD kWaitHintMs = 3000;
constexpr DWORD kRemoveStopWaitLimitMs = 30000;

// What the service main routine and the control handler share. The handler may run while the
// main routine deletes the application, so both go through this lock: once the pointer is cleared
// no event reaches the application any more.
struct ServiceState {
  std::mutex lock;
  SERVICE_STATUS_HANDLE statusHandle = nullptr;
  HANDLE stopEvent = nullptr;
  HPOWERNOTIFY displayNotification = nullptr;
  CDPRApplication* application = nullptr;
  CDisplayWorker* displayWorker = nullptr;
};

// Built on first use; the language guarantees that this happens once even when two threads arrive
// together.
ServiceState& State() {
  static ServiceState state;
  return state;
}

CDPRApplication* MakeDefaultApplication() { return new CDPRApplication(); }
// Read by ServiceMain without a lock, so a replacement must be set before Execute enters the
// dispatcher.
CService::ApplicationMaker g_makeApplication = &MakeDefaultApplication;

void ServiceMainEntry(DWORD argc, LPSTR* argv) { CService::ServiceMain(argc, argv); }

// The control manager and this service, both opened with all access, closed together.
struct ServiceHandles {
  SC_HANDLE manager = nullptr;
  SC_HANDLE service = nullptr;
  // When only the service fails to open, the manager handle stays set and the destructor closes
  // it.
  bool Open() {
    manager = OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
    if (manager) service = OpenServiceA(manager, kServiceName, SERVICE_ALL_ACCESS);
    return service != nullptr;
  }
  ~ServiceHandles() {
    if (service) CloseServiceHandle(service);
    if (manager) CloseServiceHandle(manager);
  }
};

}  // namespace

CService::CService(const char* argument) : m_strArgument(argument ? argument : ""), m_bHasArgument(argument != nullptr) {}

void CService::SetApplicationMaker(ApplicationMaker maker) { g_makeApplication = maker ? maker : &MakeDefaultApplication; }

// An option does not end the run: the dispatcher is tried afterwards in every case. From a console
// it fails with ERROR_FAILED_SERVICE_CONTROLLER_CONNECT, and the option's result becomes the exit
// code. A successful "-install" returns 1, which is turned into 0, and the process exits with 0.
int CService::Execute() {
  int result = 0;
  if (m_bHasArgument) {
    struct Option {
      const char* text;
      const char* word;
      int (CService::*command)();
    } const options[] = {
        {"-install", "install", &CService::CmdInstall},
        {"-remove", "remove", &CService::CmdRemove},
        {"-stop", "stop", &CService::CmdStop},
        {"-start", "start", &CService::CmdStart},
    };
    for (const auto& option : options) {
      if (_stricmp(m_strArgument.c_str(), option.text) == 0) {
        LogMessage("CService::Execute", option.word, LOG_DEBUG);
        result = (this->*option.command)() == 1 ? 0 : 1;
        break;
      }
    }
  }
  // The table takes a non-const string, so the name is copied to a writable buffer, its NUL
  // included.
  char name[sizeof(kServiceName)];
  std::memcpy(name, kServiceName, sizeof(kServiceName));
  SERVICE_TABLE_ENTRYA table[] = {{name, &ServiceMainEntry}, {nullptr, nullptr}};
  // Blocks until the service has stopped; ServiceMain runs on a thread of its own meanwhile.
  if (StartServiceCtrlDispatcherA(table)) return result;
  DWORD error = GetLastError();
  LogMessage("CService::Execute", "StartServiceCtrlDispatcher fail error: " + std::to_string(error), LOG_DEBUG);
  return error == ERROR_FAILED_SERVICE_CONTROLLER_CONNECT ? result : static_cast<int>(error);
}

int CService::CmdInstall() {
  const char tag[] = "CService::CmdInstall";
  LogEntering(tag);
  char path[MAX_PATH + 1] = {};
  DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
  // A length equal to the buffer size means that the path was cut off; registering it would point
  // the service at a wrong file.
  if (length == 0 || length >= MAX_PATH) return 0;
  // The quotes keep a path with spaces together as one program name.
  std::string quoted = std::string("\"") + path + "\"";
  SC_HANDLE manager = OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
  if (!manager) {
    LogMessage(tag, "SC Manager Access Denied.", LOG_DEBUG);
    return 0;
  }
  LogMessage(tag, "OpenSCManager SUCCESS.", LOG_INFO);
  SC_HANDLE service = CreateServiceA(manager, kServiceName, kServiceDisplayName, SERVICE_ALL_ACCESS,
                                     SERVICE_WIN32_OWN_PROCESS, SERVICE_AUTO_START, SERVICE_ERROR_NORMAL,
                                     quoted.c_str(), nullptr, nullptr, nullptr, nullptr, nullptr);
  int result = 0;
  if (service) {
    LogMessage(tag, "CreateService SUCCESS", LOG_INFO);
    // The trigger's result is not looked at: the installation counts as done once the service is
    // created.
    SetStartTrigger(service);
    CloseServiceHandle(service);
    result = 1;
  } else {
    LogMessage(tag, "CreateService FAILED", LOG_INFO);
  }
  CloseServiceHandle(manager);
  return result;
}

int CService::CmdRemove() {
  ServiceHandles handles;
  if (!handles.Open()) return 0;
  SC_HANDLE service = handles.service;
  SERVICE_STATUS status{};
  // Fails when the service is not running, among other cases; the deletion is then tried at once.
  if (ControlService(service, SERVICE_CONTROL_STOP, &status)) {
    // Waits while the service reports stop pending, but not for ever: a service that hangs in its
    // stop is still marked for deletion.
    ULONGLONG start = GetTickCount64();
    do {
      Sleep(1000);
      if (!QueryServiceStatus(service, &status)) break;
    } while (status.dwCurrentState == SERVICE_STOP_PENDING && GetTickCount64() - start < kRemoveStopWaitLimitMs);
  }
  // Only marks the service for deletion. It disappears when it has stopped and the last handle to
  // it is closed, which `handles` does for its own on return.
  return DeleteService(service) ? 1 : 0;
}

int CService::CmdStop() {
  ServiceHandles handles;
  if (!handles.Open()) return 0;
  SERVICE_STATUS status{};
  // Returns once the control is delivered, without waiting for the service to stop.
  return ControlService(handles.service, SERVICE_CONTROL_STOP, &status) ? 1 : 0;
}

int CService::CmdStart() {
  const char tag[] = "CService::CmdStart";
  SC_HANDLE manager = OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
  if (!manager) return 0;
  LogMessage(tag, "OpenSCManager SUCCESS", LOG_INFO);
  SC_HANDLE service = OpenServiceA(manager, kServiceName, SERVICE_ALL_ACCESS);
  if (!service) {
    CloseServiceHandle(manager);
    return 0;
  }
  LogMessage(tag, "OpenService SUCCESS", LOG_INFO);
  // The result is not needed: the status queried next decides. A service that was already running
  // therefore counts as started.
  StartServiceA(service, 0, nullptr);
  SERVICE_STATUS status{};
  int result = 0;
  if (QueryServiceStatus(service, &status)) {
    LogMessage(tag, "QueryServiceStatus", LOG_INFO);
    ULONGLONG startTick = GetTickCount64();
    DWORD oldCheckPoint = status.dwCheckPoint;
    while (status.dwCurrentState == SERVICE_START_PENDING) {
      LogMessage(tag, "QueryServiceStatus SERVICE_START_PENDING", LOG_INFO);
      // A tenth of the hint, kept between 1 and 10 seconds. This service's hint of 3000 ms gives
      // 300, which is raised to 1000.
      DWORD wait = status.dwWaitHint / 10;
      if (wait < 1000) wait = 1000;
      if (wait > 10000) wait = 10000;
      Sleep(wait);
      if (!QueryServiceStatus(service, &status)) {
        LogMessage(tag, "Error in while loop QueryServiceStatus", LOG_DEBUG);
        break;
      }
      // Each advance of the checkpoint restarts the clock. Without one, the wait is given up once
      // more than the hint has passed, and the start counts as failed.
      if (status.dwCheckPoint > oldCheckPoint) {
        startTick = GetTickCount64();
        oldCheckPoint = status.dwCheckPoint;
      } else if (GetTickCount64() - startTick > status.dwWaitHint) {
        break;
      }
    }
    if (status.dwCurrentState == SERVICE_RUNNING) {
      LogMessage(tag, "QueryServiceStatus SERVICE_RUNNING", LOG_INFO);
      result = 1;
    } else {
      LogMessage(tag, "Service not started.", LOG_DEBUG);
    }
  }
  CloseServiceHandle(service);
  CloseServiceHandle(manager);
  return result;
}

// Needs the status handle that ServiceMain stores after registering the handler. `checkPoint`
// rises during a pending state, which is how CmdStart sees progress, and is 0 in a settled one.
BOOL CService::SetStatus(DWORD state, DWORD exitCode, DWORD checkPoint) {
  SERVICE_STATUS status{};
  status.dwServiceType = SERVICE_WIN32_OWN_PROCESS;
  status.dwCurrentState = state;
  // No control is accepted while starting, so a stop cannot arrive before ServiceMain has its stop
  // event and application in place.
  status.dwControlsAccepted = state == SERVICE_START_PENDING ? 0 : kControlsAccepted;
  status.dwWin32ExitCode = exitCode;
  status.dwServiceSpecificExitCode = 0;
  status.dwCheckPoint = checkPoint;
  status.dwWaitHint = kWaitHintMs;
  return SetServiceStatus(State().statusHandle, &status);
}

BOOL CService::SetFailureActions() {
  ServiceHandles handles;
  if (!handles.Open()) return 0;
  // Delays are in milliseconds and the reset period below in seconds: each restart comes after 20
  // s, and the failure count returns to zero after a day without failure.
  SC_ACTION actions[3] = {{SC_ACTION_RESTART, 20000}, {SC_ACTION_RESTART, 20000}, {SC_ACTION_RESTART, 20000}};
  SERVICE_FAILURE_ACTIONSA failure{};
  failure.dwResetPeriod = 86400;
  failure.lpRebootMsg = nullptr;
  failure.lpCommand = nullptr;
  failure.cActions = 3;
  failure.lpsaActions = actions;
  return ChangeServiceConfig2A(handles.service, SERVICE_CONFIG_FAILURE_ACTIONS, &failure);
}

// Makes the control manager start the service when a network device interface arrives. The
// structures are locals, as they are needed only during the call.
void CService::SetStartTrigger(SC_HANDLE service) {
  GUID netInterface = GUID_DEVINTERFACE_NET;
  SERVICE_TRIGGER trigger{};
  trigger.dwTriggerType = SERVICE_TRIGGER_TYPE_DEVICE_INTERFACE_ARRIVAL;
  trigger.dwAction = SERVICE_TRIGGER_ACTION_SERVICE_START;
  trigger.pTriggerSubtype = &netInterface;
  trigger.cDataItems = 0;
  trigger.pDataItems = nullptr;
  SERVICE_TRIGGER_INFO info{};
  info.cTriggers = 1;
  info.pTriggers = &trigger;
  info.pReserved = nullptr;
  ChangeServiceConfig2A(service, SERVICE_CONFIG_TRIGGER_INFO, &info);
}

void CService::ServiceMain(DWORD, LPSTR*) {
  const char tag[] = "CService::ServiceMain";
  ServiceState& state = State();
  CDPRApplication* application = g_makeApplication();
  auto displayWorker = std::make_unique<CDisplayWorker>(application);
  // The handler can be called from here on. It finds the application through State(), not through
  // the context passed here, and does nothing with it until the pointer is published below.
  SERVICE_STATUS_HANDLE statusHandle = RegisterServiceCtrlHandlerExA(kServiceName, &CService::ServiceHandler, application);
  if (!statusHandle) {
    displayWorker.reset();
    delete application;
    return;
  }
  LogMessage(tag, "register TCU service handler", LOG_INFO);
  HANDLE stopEvent = nullptr;
  DWORD stopEventError = ERROR_SUCCESS;
  const bool displayWorkerRuns = displayWorker->Begin();
  {
    std::lock_guard<std::mutex> hold(state.lock);
    state.statusHandle = statusHandle;
    state.application = application;
    // Null when the thread did not start, which tells the handler to call the application
    // directly.
    state.displayWorker = displayWorkerRuns ? displayWorker.get() : nullptr;
  }
  SetStatus(SERVICE_START_PENDING, 0, 1);
  stopEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  if (!stopEvent) stopEventError = GetLastError();
  // Registered after the application and worker are published, so that a display event finds them.
  HPOWERNOTIFY display = RegisterPowerSettingNotification(statusHandle, &GUID_CONSOLE_DISPLAY_STATE,
                                                          DEVICE_NOTIFY_SERVICE_HANDLE);
  {
    std::lock_guard<std::mutex> hold(state.lock);
    state.stopEvent = stopEvent;
    state.displayNotification = display;
  }
  // Used on the failed start and on the normal end. Taking the lock also waits for a handler that
  // is inside a call to the application.
  auto retireApplication = [&] {
    // No control reaches the application once it is unhooked here.
    std::lock_guard<std::mutex> hold(state.lock);
    if (state.displayNotification) UnregisterPowerSettingNotification(state.displayNotification);
    state.displayNotification = nullptr;
    state.application = nullptr;
    state.displayWorker = nullptr;
  };
  if (!stopEvent) {
    retireApplication();
    displayWorker.reset();
    delete application;
    // The fallback code keeps a failed start from being reported as exit code 0.
    SetStatus(SERVICE_STOPPED, stopEventError ? stopEventError : ERROR_NOT_ENOUGH_MEMORY, 0);
    return;
  }
  SetStatus(SERVICE_START_PENDING, 0, 2);
  // The restart-on-failure settings are written only when no IMEI information could be read; their
  // failure does not stop the start.
  if (application->ReadImeiInfo().empty()) {
    if (SetFailureActions()) LogMessage(tag, "Service Failure Action settings configured", LOG_DEBUG);
  }
  LogMessage(tag, "pDPRApp", LOG_INFO);
  application->Start(0);
  SetStatus(SERVICE_RUNNING, 0, 0);

  // A null handle means there is no thread to wait for, and the service goes straight to its end.
  HANDLE thread = application->GetThreadHandle();
  if (thread) {
    HANDLE waits[] = {stopEvent, thread};
    // The application's thread ended by itself, or the wait failed. Setting the stop event makes
    // the trigger control answer that the service is shutting down.
    if (WaitForMultipleObjects(2, waits, FALSE, INFINITE) != WAIT_OBJECT_0) SetEvent(stopEvent);
  } else {
    SetEvent(stopEvent);
  }

  // The application is stopped while it is still hooked up, then unhooked so that no new change is
  // posted. The worker must be joined before the delete, because it holds a plain pointer to the
  // application.
  application->Stop();
  retireApplication();
  // A display change being handed over ends first (the stop ends any wait for the test tool).
  displayWorker.reset();
  delete application;
  {
    // Closed and cleared under the lock, so the handler either signals a valid handle or sees
    // null.
    std::lock_guard<std::mutex> hold(state.lock);
    CloseHandle(state.stopEvent);
    state.stopEvent = nullptr;
  }
  // Comes last: after this report the dispatcher can return and the process can end.
  SetStatus(SERVICE_STOPPED, 0, 0);
}

// Called on the dispatcher's thread, one control at a time, so a slow case here delays the
// controls behind it.
DWORD CService::ServiceHandler(DWORD control, DWORD eventType, LPVOID eventData, LPVOID) {
  const char tag[] = "CService::ServiceHandler";
  ServiceState& state = State();
  switch (control) {
    case SERVICE_CONTROL_STOP:
    case SERVICE_CONTROL_SHUTDOWN:
    case SERVICE_CONTROL_PRESHUTDOWN: {
      // Reported before the stop event is set. The other way round, ServiceMain could report
      // stopped first and this call would put the state back to pending.
      SetStatus(SERVICE_STOP_PENDING, 0, 1);
      SignalServiceStop();
      std::lock_guard<std::mutex> hold(state.lock);
      if (state.stopEvent) SetEvent(state.stopEvent);
      return 0;
    }
    case SERVICE_CONTROL_PAUSE:
      LogMessage(tag, "SERVICE_CONTROL_PAUSE", LOG_DEBUG);
      SetStatus(SERVICE_PAUSE_PENDING, 0, 1);
      SetStatus(SERVICE_PAUSED, 0, 0);
      return 0;
    case SERVICE_CONTROL_CONTINUE:
      LogMessage(tag, "SERVICE_CONTROL_CONTINUE", LOG_DEBUG);
      SetStatus(SERVICE_CONTINUE_PENDING, 0, 1);
      SetStatus(SERVICE_RUNNING, 0, 0);
      return 0;
    case SERVICE_CONTROL_POWEREVENT: {
      if (eventType == PBT_APMSUSPEND) {
        LogMessage(tag, "PBT_APMSUSPEND: Entering S4 or Fast shutdown", LOG_DEBUG);
      } else if (eventType == PBT_APMRESUMEAUTOMATIC) {
        LogMessage(tag, "PBT_APMRESUMEAUTOMATIC", LOG_DEBUG);
        std::lock_guard<std::mutex> hold(state.lock);
        // Called with the lock held, so ServiceMain cannot delete the application during the call.
        if (state.application) state.application->SignalResume();
      } else if (eventType == PBT_POWERSETTINGCHANGE) {
        auto* setting = static_cast<const POWERBROADCAST_SETTING*>(eventData);
        std::lock_guard<std::mutex> hold(state.lock);
        if (state.application && setting) {
          // Only 0, display off, counts as off: 1 (on) and 2 (dimmed) both give true.
          const bool on = setting->Data[0] != 0;  // on, or dimmed
          if (state.displayWorker) {
            state.displayWorker->Post(on);
          } else if (on) {
            // Without a worker the evaluation runs here under the lock, and retireApplication
            // waits until it is done.
            state.application->MonitorPowerOn();
          } else {
            state.application->MonitorPowerOff();
          }
        }
      }
      return 0;
    }
    case SERVICE_CONTROL_SESSIONCHANGE:
      return 0;
    case SERVICE_CONTROL_TRIGGEREVENT: {
      std::lock_guard<std::mutex> hold(state.lock);
      // A wait of 0 ms only asks for the event's state: a timeout means no stop is under way and
      // the trigger is accepted. A missing event is treated like a stop.
      if (state.stopEvent && WaitForSingleObject(state.stopEvent, 0) == WAIT_TIMEOUT) return 0;
      return ERROR_SHUTDOWN_IN_PROGRESS;
    }
    default:
      return 0;
  }
}
