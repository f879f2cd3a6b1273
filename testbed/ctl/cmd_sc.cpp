// `testbed sc query|start|stop|delete NAME`: the laptop's services, answered as sc.exe answers.
// Exit code 0 on success, 1 when the manager refuses (the Win32 error is printed, as sc.exe
// prints it; an exit status could not carry it whole), 2 for a malformed command line.
#include <cstdio>
#include <string>
#include <vector>

#include "command.h"
#include "plat/errors.h"
#include "plat/service.h"

namespace testbed::ctl {

namespace {

using namespace plat;

const char* StateText(DWORD s) {
  switch (s) {
    case SERVICE_STOPPED: return "STOPPED";
    case SERVICE_START_PENDING: return "START_PENDING";
    case SERVICE_STOP_PENDING: return "STOP_PENDING";
    case SERVICE_RUNNING: return "RUNNING";
    case SERVICE_CONTINUE_PENDING: return "CONTINUE_PENDING";
    case SERVICE_PAUSE_PENDING: return "PAUSE_PENDING";
    case SERVICE_PAUSED: return "PAUSED";
    default: return "UNKNOWN";
  }
}

const char* ErrorText(DWORD e) {
  switch (e) {
    case ERROR_SERVICE_DOES_NOT_EXIST: return "The specified service does not exist as an installed service.";
    case ERROR_SERVICE_ALREADY_RUNNING: return "An instance of the service is already running.";
    case ERROR_SERVICE_NOT_ACTIVE: return "The service has not been started.";
    case ERROR_SERVICE_CANNOT_ACCEPT_CTRL: return "The service cannot accept control messages at this time.";
    case ERROR_INVALID_SERVICE_CONTROL: return "The requested control is not valid for this service.";
    case ERROR_SERVICE_MARKED_FOR_DELETE: return "The specified service has been marked for deletion.";
    case ERROR_SERVICE_DISABLED:
      return "The service cannot be started, either because it is disabled or because it has no enabled devices "
             "associated with it.";
    case ERROR_SERVICE_REQUEST_TIMEOUT: return "The service did not respond to the start or control request in a timely fashion.";
    case ERROR_FILE_NOT_FOUND: return "The system cannot find the file specified.";
    case ERROR_PROCESS_ABORTED: return "The process terminated unexpectedly.";
    case RPC_S_SERVER_UNAVAILABLE: return "The RPC server is unavailable.";
    default: return "";
  }
}

int Fail(const char* call, DWORD e) {
  std::printf("[SC] %s FAILED %u:\n\n%s\n\n", call, e, ErrorText(e));
  return 1;
}

void PrintStatus(const std::string& name, const SERVICE_STATUS_PROCESS& s, bool withPid) {
  std::string accepts;
  accepts += (s.dwControlsAccepted & SERVICE_ACCEPT_STOP) ? "STOPPABLE" : "NOT_STOPPABLE";
  accepts += (s.dwControlsAccepted & SERVICE_ACCEPT_PAUSE_CONTINUE) ? ", PAUSABLE" : ", NOT_PAUSABLE";
  accepts += (s.dwControlsAccepted & SERVICE_ACCEPT_SHUTDOWN) ? ", ACCEPTS_SHUTDOWN" : ", IGNORES_SHUTDOWN";
  std::printf("\nSERVICE_NAME: %s \n", name.c_str());
  std::printf("        TYPE               : %x  %s  \n", s.dwServiceType,
              (s.dwServiceType & SERVICE_WIN32_SHARE_PROCESS) ? "WIN32_SHARE_PROCESS" : "WIN32_OWN_PROCESS");
  std::printf("        STATE              : %u  %s \n", s.dwCurrentState, StateText(s.dwCurrentState));
  std::printf("                                (%s)\n", accepts.c_str());
  std::printf("        WIN32_EXIT_CODE    : %u  (0x%x)\n", s.dwWin32ExitCode, s.dwWin32ExitCode);
  std::printf("        SERVICE_EXIT_CODE  : %u  (0x%x)\n", s.dwServiceSpecificExitCode, s.dwServiceSpecificExitCode);
  std::printf("        CHECKPOINT         : 0x%x\n", s.dwCheckPoint);
  std::printf("        WAIT_HINT          : 0x%x\n", s.dwWaitHint);
  if (withPid) {
    std::printf("        PID                : %u\n", s.dwProcessId);
    std::printf("        FLAGS              : \n");
  }
}

bool Query(SC_HANDLE service, SERVICE_STATUS_PROCESS& s) {
  DWORD needed = 0;
  return QueryServiceStatusEx(service, SC_STATUS_PROCESS_INFO, reinterpret_cast<LPBYTE>(&s), sizeof s, &needed) != 0;
}

int Sc(const std::vector<std::string>& args) {
  if (args.size() != 2 || (args[0] != "query" && args[0] != "start" && args[0] != "stop" && args[0] != "delete")) {
    std::fprintf(stderr, "usage: testbed sc query|start|stop|delete NAME\n");
    return 2;
  }
  if (LaptopFolder().empty()) {
    std::fprintf(stderr, "testbed: no laptop folder (set TESTBED_ROOT or give --root DIR)\n");
    return 2;
  }
  const std::string& verb = args[0];
  const std::string& name = args[1];
  SC_HANDLE manager = OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
  if (manager == nullptr) return Fail("OpenSCManager", GetLastError());
  SC_HANDLE service = OpenServiceA(manager, name.c_str(), SERVICE_ALL_ACCESS);
  if (service == nullptr) {
    DWORD e = GetLastError();
    CloseServiceHandle(manager);
    return Fail("OpenService", e);
  }
  int rc = 0;
  SERVICE_STATUS_PROCESS s{};
  if (verb == "query") {
    if (Query(service, s)) {
      PrintStatus(name, s, false);
    } else {
      rc = Fail("QueryServiceStatus", GetLastError());
    }
  } else if (verb == "start") {
    if (!StartServiceA(service, 0, nullptr)) {
      rc = Fail("StartService", GetLastError());
    } else if (Query(service, s)) {
      PrintStatus(name, s, true);
    }
  } else if (verb == "stop") {
    SERVICE_STATUS st{};
    if (!ControlService(service, SERVICE_CONTROL_STOP, &st)) {
      rc = Fail("ControlService", GetLastError());
    } else {
      SERVICE_STATUS_PROCESS p{st.dwServiceType, st.dwCurrentState, st.dwControlsAccepted, st.dwWin32ExitCode,
                               st.dwServiceSpecificExitCode, st.dwCheckPoint, st.dwWaitHint, 0, 0};
      PrintStatus(name, p, false);
    }
  } else {
    if (DeleteService(service)) {
      std::printf("[SC] DeleteService SUCCESS\n");
    } else {
      rc = Fail("DeleteService", GetLastError());
    }
  }
  CloseServiceHandle(service);
  CloseServiceHandle(manager);
  return rc;
}

}  // namespace

TESTBED_COMMAND("sc", "sc query|start|stop|delete NAME", "the laptop's services, as sc.exe shows them", Sc);

}  // namespace testbed::ctl
