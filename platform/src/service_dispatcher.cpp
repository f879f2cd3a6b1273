// The service side of service control: the dispatcher, the control handler's registration and
// status reports. The dispatcher runs on the thread that called it (the process's first thread
// in a service program) and calls the control handler there, in the order the manager sent the
// controls; the service main routine runs on a thread of its own.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include "internal/clock.h"
#include "internal/testbedd_client.h"
#include "plat/errors.h"
#include "plat/service.h"
#include "protocol/scm_wire.h"

namespace plat {

namespace wire = testbed::wire;

namespace {

struct Control {
  std::uint32_t id;
  DWORD control;
  DWORD eventType;
  std::vector<std::uint8_t> data;
};

// The one dispatcher of this process.
struct Dispatcher {
  std::mutex mutex;
  std::condition_variable cv;
  bool running = false;
  std::string name;  // the table's service name
  LPHANDLER_FUNCTION_EX handler = nullptr;
  LPVOID context = nullptr;
  bool handlerRegistered = false;
  std::deque<Control> controls;
  bool stopped = false;  // the service reported SERVICE_STOPPED
  bool lost = false;     // the daemon went away
  bool mainReturned = false;
};

Dispatcher& TheDispatcher() {
  static Dispatcher* d = new Dispatcher;  // never destroyed: its threads may outlive statics
  return *d;
}

// The status handle: the dispatcher's address, which no other handle can equal.
SERVICE_STATUS_HANDLE StatusHandle() { return reinterpret_cast<SERVICE_STATUS_HANDLE>(&TheDispatcher()); }

}  // namespace

namespace detail {
bool ServiceNameForStatusHandle(const void* handle, std::string& name) {
  Dispatcher& d = TheDispatcher();
  std::lock_guard lock(d.mutex);
  if (!d.running || !d.handlerRegistered || handle != static_cast<const void*>(&d)) return false;
  name = d.name;
  return true;
}
}  // namespace detail

BOOL StartServiceCtrlDispatcherA(const SERVICE_TABLE_ENTRYA* table) {
  if (table == nullptr || table[0].lpServiceName == nullptr || table[0].lpServiceProc == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  Dispatcher& d = TheDispatcher();
  {
    std::lock_guard lock(d.mutex);
    if (d.running) {
      SetLastError(ERROR_SERVICE_ALREADY_RUNNING);
      return FALSE;
    }
    d.running = true;
    d.name = table[0].lpServiceName;
    d.handler = nullptr;
    d.context = nullptr;
    d.handlerRegistered = false;
    d.controls.clear();
    d.stopped = d.lost = d.mainReturned = false;
  }
  auto fail = [&d](DWORD error) {
    std::lock_guard lock(d.mutex);
    d.running = false;
    SetLastError(error);
    return FALSE;
  };

  auto& client = detail::TestbeddClient::Instance();
  std::uint64_t eventHandler = client.AddEventHandler(wire::kEvServiceControl, [&d](const wire::Message& m) {
    wire::Reader r(m.payload);
    Control c;
    c.id = r.U32();
    c.control = r.U32();
    c.eventType = r.U32();
    c.data = r.Bytes();
    if (!r.Done()) return;  // a malformed control is dropped; the manager times it out
    std::lock_guard lock(d.mutex);
    d.controls.push_back(std::move(c));
    d.cv.notify_all();
  });
  std::uint64_t lostHandler = client.AddDisconnectHandler([&d] {
    std::lock_guard lock(d.mutex);
    d.lost = true;
    d.cv.notify_all();
  });
  auto unregister = [&] {
    client.RemoveEventHandler(eventHandler);
    client.RemoveDisconnectHandler(lostHandler);
  };

  // The manager knows the program it started by its process; a program run from a console (or
  // without a daemon) is no service.
  detail::TestbeddReply reply;
  wire::Writer attach;
  attach.Str(d.name).U32(static_cast<std::uint32_t>(::getpid()));
  if (!client.Call(wire::kScAttach, attach.Take(), reply) || reply.status != 0) {
    unregister();
    return fail(reply.status == ERROR_SERVICE_ALREADY_RUNNING ? ERROR_SERVICE_ALREADY_RUNNING
                                                               : ERROR_FAILED_SERVICE_CONTROLLER_CONNECT);
  }
  wire::Reader r(reply.fields);
  std::uint32_t argc = r.Count(4);
  std::vector<std::string> args;
  for (std::uint32_t i = 0; i < argc && r.Ok(); ++i) args.push_back(r.Str());
  if (!r.Done() || args.empty()) {
    unregister();
    return fail(ERROR_FAILED_SERVICE_CONTROLLER_CONNECT);
  }

  {
    std::lock_guard lock(d.mutex);
    d.name = args[0];  // the service's name as the manager knows it
  }
  // The main routine's arguments live as long as the process may use them.
  auto* storage = new std::vector<std::string>(std::move(args));
  auto* argv = new std::vector<LPSTR>;
  for (auto& a : *storage) argv->push_back(a.data());
  argv->push_back(nullptr);
  LPSERVICE_MAIN_FUNCTIONA serviceMain = table[0].lpServiceProc;
  std::thread mainThread([&d, serviceMain, argv] {
    serviceMain(static_cast<DWORD>(argv->size() - 1), argv->data());
    std::lock_guard lock(d.mutex);
    d.mainReturned = true;
    d.cv.notify_all();
  });

  std::unique_lock lock(d.mutex);
  for (;;) {
    d.cv.wait(lock, [&d] { return !d.controls.empty() || d.stopped || d.lost; });
    if (d.controls.empty()) break;
    Control c = std::move(d.controls.front());
    d.controls.pop_front();
    LPHANDLER_FUNCTION_EX handler = d.handler;
    LPVOID context = d.context;
    lock.unlock();
    DWORD result = ERROR_CALL_NOT_IMPLEMENTED;
    if (handler != nullptr) result = handler(c.control, c.eventType, c.data.empty() ? nullptr : c.data.data(), context);
    detail::TestbeddReply ignored;
    client.Call(wire::kScControlResult, wire::Writer().U32(c.id).U32(result).Take(), ignored);
    lock.lock();
  }
  // The service has stopped. Give its main routine a moment to return, as it normally does
  // right after its last report; one that hangs is left behind.
  d.cv.wait_for(lock, detail::RealDuration(30000), [&d] { return d.mainReturned; });
  bool returned = d.mainReturned;
  bool lost = d.lost && !d.stopped;
  d.running = false;
  lock.unlock();
  unregister();
  if (returned) {
    mainThread.join();
    delete argv;
    delete storage;
  } else {
    mainThread.detach();
  }
  if (lost) {
    SetLastError(ERROR_FAILED_SERVICE_CONTROLLER_CONNECT);
    return FALSE;
  }
  return TRUE;
}

SERVICE_STATUS_HANDLE RegisterServiceCtrlHandlerExA(LPCSTR name, LPHANDLER_FUNCTION_EX handler, LPVOID context) {
  Dispatcher& d = TheDispatcher();
  std::lock_guard lock(d.mutex);
  if (handler == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  // One service per process: as Windows does for own-process services, the name is not checked
  // against the table.
  if (!d.running || name == nullptr) {
    SetLastError(ERROR_SERVICE_NOT_IN_EXE);
    return nullptr;
  }
  d.handler = handler;
  d.context = context;
  d.handlerRegistered = true;
  return StatusHandle();
}

BOOL SetServiceStatus(SERVICE_STATUS_HANDLE handle, LPSERVICE_STATUS status) {
  Dispatcher& d = TheDispatcher();
  std::string name;
  if (!detail::ServiceNameForStatusHandle(handle, name)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (status == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (status->dwCurrentState < SERVICE_STOPPED || status->dwCurrentState > SERVICE_PAUSED) {
    SetLastError(ERROR_INVALID_DATA);
    return FALSE;
  }
  wire::ServiceStatusRec rec{status->dwServiceType,           status->dwCurrentState, status->dwControlsAccepted,
                             status->dwWin32ExitCode,         status->dwServiceSpecificExitCode,
                             status->dwCheckPoint,            status->dwWaitHint};
  wire::Writer w;
  w.Str(name);
  wire::Put(w, rec);
  detail::TestbeddReply reply;
  if (!detail::TestbeddClient::Instance().Call(wire::kScSetStatus, w.Take(), reply)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (reply.status != 0) {
    SetLastError(reply.status);
    return FALSE;
  }
  if (status->dwCurrentState == SERVICE_STOPPED) {
    std::lock_guard lock(d.mutex);
    d.stopped = true;
    d.cv.notify_all();
  }
  return TRUE;
}

}  // namespace plat
