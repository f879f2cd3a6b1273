// `testbed sc query|start|stop|delete NAME`: the laptop's services, answered as sc.exe answers.
// Exit code 0 on success, 1 when the manager refuses (the Win32 error is printed, as sc.exe
// prints it; an exit status could not carry it whole), 2 for a malformed command line. Each call
// is a request to the daemon's service control manager.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "command.h"
#include "protocol/scm_wire.h"
#include "protocol/simple_client.h"
#include "protocol/win32_codes.h"

namespace testbed::ctl {

namespace {

using namespace win32;

// What QueryServiceStatusEx fills: the status, the process id and the flags.
struct ServiceStatusProcess {
  // Only Query fills all three fields. The stop branch of Sc fills the status alone and leaves the
  // other two at 0, so they must not be printed there.
  wire::ServiceStatusRec status;
  std::uint32_t processId = 0;
  std::uint32_t flags = 0;
};

// Longest name the manager is asked about, as the platform's service calls bound it.
constexpr std::size_t kMaxName = 32 * 1024;

const char* StateText(std::uint32_t s) {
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

// Codes without a case give an empty string, never null, so Fail can pass the result straight to
// %s; the number it prints beside the text still identifies the error.
const char* ErrorText(std::uint32_t e) {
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

// Returns the exit code for a refusal, so that a caller can print and leave in one statement. The
// call argument is the Win32 function named in the output, not the wire request that was sent.
int Fail(const char* call, std::uint32_t e) {
  std::printf("[SC] %s FAILED %u:\n\n%s\n\n", call, e, ErrorText(e));
  return 1;
}

// The name is printed as the caller gives it, and Sc passes the one typed by the user. Set withPid
// only when p came from Query, since the process id is not filled otherwise.
void PrintStatus(const std::string& name, const ServiceStatusProcess& p, bool withPid) {
  const wire::ServiceStatusRec& s = p.status;
  std::string accepts;
  accepts += (s.controlsAccepted & SERVICE_ACCEPT_STOP) ? "STOPPABLE" : "NOT_STOPPABLE";
  accepts += (s.controlsAccepted & SERVICE_ACCEPT_PAUSE_CONTINUE) ? ", PAUSABLE" : ", NOT_PAUSABLE";
  accepts += (s.controlsAccepted & SERVICE_ACCEPT_SHUTDOWN) ? ", ACCEPTS_SHUTDOWN" : ", IGNORES_SHUTDOWN";
  std::printf("\nSERVICE_NAME: %s \n", name.c_str());
  // The type is printed in hex without a prefix, and its label depends on the share bit alone:
  // 0x20 prints as "20  WIN32_SHARE_PROCESS", while a type without that bit is labelled
  // WIN32_OWN_PROCESS.
  std::printf("        TYPE               : %x  %s  \n", s.type,
              (s.type & SERVICE_WIN32_SHARE_PROCESS) ? "WIN32_SHARE_PROCESS" : "WIN32_OWN_PROCESS");
  std::printf("        STATE              : %u  %s \n", s.state, StateText(s.state));
  std::printf("                                (%s)\n", accepts.c_str());
  std::printf("        WIN32_EXIT_CODE    : %u  (0x%x)\n", s.win32ExitCode, s.win32ExitCode);
  std::printf("        SERVICE_EXIT_CODE  : %u  (0x%x)\n", s.specificExitCode, s.specificExitCode);
  std::printf("        CHECKPOINT         : 0x%x\n", s.checkPoint);
  std::printf("        WAIT_HINT          : 0x%x\n", s.waitHint);
  if (withPid) {
    std::printf("        PID                : %u\n", p.processId);
    std::printf("        FLAGS              : \n");
  }
}

// One request to the manager: 0 with the reply's fields, or the Win32 error (RPC_S_SERVER_UNAVAILABLE
// when no daemon answers, as the platform's service calls report it).
std::uint32_t Call(std::uint16_t type, const std::vector<std::uint8_t>& payload, wire::SimpleReply& reply) {
  std::string error;
  // A failed exchange becomes one Win32 code and its error text is dropped, so callers handle a
  // single kind of error. The reply's fields are meaningful only when the result is 0.
  if (!wire::CallDaemon(LaptopFolder(), type, payload, reply, error)) return RPC_S_SERVER_UNAVAILABLE;
  return reply.status;
}

std::uint32_t Query(const std::string& service, ServiceStatusProcess& p) {
  wire::SimpleReply reply;
  if (const std::uint32_t e = Call(wire::kScQuery, wire::Writer().Str(service).Take(), reply); e != 0) return e;
  wire::Reader r(reply.fields);
  // The reads must follow the order of the fields in the reply: status, process id, flags. A reply
  // that does not end exactly there gives ERROR_INVALID_DATA, though p has been overwritten by
  // then, so callers use p only on 0.
  p.status = wire::GetStatus(r);
  p.processId = r.U32();
  p.flags = r.U32();
  return r.Done() ? 0 : ERROR_INVALID_DATA;
}

int Sc(const std::vector<std::string>& args) {
  // The last branch below takes whatever is not query, start or stop as delete, so a verb added to
  // this test needs its own branch before that one.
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
  wire::SimpleReply reply;
  // The manager is contacted before the name is checked, so with no daemon even an empty name
  // reports OpenSCManager FAILED 1722 rather than an invalid name.
  if (const std::uint32_t e = Call(wire::kScOpenManager, {}, reply); e != 0) return Fail("OpenSCManager", e);
  // The bound is inclusive and counts bytes: a name of 32768 passes, one of 32769 is refused
  // without a request to open it.
  if (name.empty() || name.size() > kMaxName) return Fail("OpenService", ERROR_INVALID_NAME);
  if (const std::uint32_t e = Call(wire::kScOpen, wire::Writer().Str(name).Take(), reply); e != 0) {
    return Fail("OpenService", e);
  }
  // The name is copied out here because the start, stop and delete requests reuse reply and
  // overwrite its fields.
  wire::Reader opened(reply.fields);
  const std::string service = opened.Str();  // the name as the manager keeps it
  if (!opened.Done()) return Fail("OpenService", ERROR_INVALID_DATA);
  ServiceStatusProcess s;
  if (verb == "query") {
    if (const std::uint32_t e = Query(service, s); e != 0) return Fail("QueryServiceStatus", e);
    PrintStatus(name, s, false);
  } else if (verb == "start") {
    if (const std::uint32_t e = Call(wire::kScStart, wire::Writer().Str(service).U32(0).Take(), reply); e != 0) {
      return Fail("StartService", e);
    }
    // The start has already been accepted, so a failed query only leaves out the status block; the
    // exit code stays 0.
    if (Query(service, s) == 0) PrintStatus(name, s, true);
  } else if (verb == "stop") {
    const std::uint32_t e = Call(wire::kScControl, wire::Writer().Str(service).U32(SERVICE_CONTROL_STOP).Take(), reply);
    if (e != 0) return Fail("ControlService", e);
    wire::Reader r(reply.fields);
    // The status comes from the control reply itself, with no second query, so it shows the state
    // the manager answered with, which may still be STOP_PENDING.
    s.status = wire::GetStatus(r);
    PrintStatus(name, s, false);
  } else {
    if (const std::uint32_t e = Call(wire::kScDelete, wire::Writer().Str(service).Take(), reply); e != 0) {
      return Fail("DeleteService", e);
    }
    std::printf("[SC] DeleteService SUCCESS\n");
  }
  return 0;
}

}  // namespace

// Registration runs during static initialisation, before main. Sc receives the arguments after
// "sc", so args[0] is the verb, and its return value becomes the process exit code.
TESTBED_COMMAND("sc", "sc query|start|stop|delete NAME", "the laptop's services, as sc.exe shows them", Sc);

}  // namespace testbed::ctl
