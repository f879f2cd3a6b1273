// The service control manager's calls: handles to the manager and to services, and the requests
// they make to the daemon's manager.
#include <array>
#include <cstring>
#include <memory>
#include <mutex>
#include <set>
#include <string>

#include "internal/testbedd_client.h"
#include "plat/errors.h"
#include "plat/service.h"
#include "protocol/scm_wire.h"
#include "protocol/text.h"

namespace plat {

namespace wire = testbed::wire;

namespace {

// Largest trigger data item taken (the manager keeps it in the registry).
constexpr DWORD kMaxTriggerData = 16 * 1024;
// Counted in bytes without the terminator: BoundedText accepts a string of 32768 bytes and refuses
// one of 32769.
constexpr std::size_t kMaxTextField = 32 * 1024;

// What an SC_HANDLE points to. Both kinds of handle share this struct, and the manager flag keeps
// one kind from being used where the other is wanted.
struct ScObject {
  bool manager;
  std::string service;  // the service's stored name (services only)
};

// Guards the handle set and the lifetime of the objects in it: an object is read or deleted only
// while this is held.
std::mutex& HandlesMutex() {
  static std::mutex m;
  return m;
}
// The set of open handles; callers hold HandlesMutex. It is allocated once and never freed, so it
// still exists for calls made while statics are being destroyed at exit.
std::set<ScObject*>& Handles() {
  static auto* handles = new std::set<ScObject*>;
  return *handles;
}

// The handle is the new object's address. The set holds it until CloseServiceHandle removes and
// deletes it, so each handle returned here needs one close.
SC_HANDLE NewHandle(bool manager, std::string service) {
  auto* o = new ScObject{manager, std::move(service)};
  std::lock_guard lock(HandlesMutex());
  Handles().insert(o);
  return reinterpret_cast<SC_HANDLE>(o);
}

// The object behind an open handle of the wanted kind; ERROR_INVALID_HANDLE otherwise.
bool Lookup(SC_HANDLE h, bool manager, ScObject& out) {
  std::lock_guard lock(HandlesMutex());
  auto* o = reinterpret_cast<ScObject*>(h);
  // The order matters: the pointer is only compared with the set's entries until it is known to be
  // open, and dereferenced after that. A closed or invented handle is therefore refused without
  // its memory being read.
  if (h == nullptr || Handles().count(o) == 0 || o->manager != manager) {
    SetLastError(ERROR_INVALID_HANDLE);
    return false;
  }
  // The caller gets a copy, so the lock is not held across a daemon call and another thread may
  // close the handle while the request is under way.
  out = *o;
  return true;
}

// Sends a request; FALSE with the daemon's status, or RPC_S_SERVER_UNAVAILABLE when it is gone.
bool Request(std::uint16_t type, const std::vector<std::uint8_t>& payload, detail::TestbeddReply& reply) {
  if (!detail::TestbeddClient::Instance().Call(type, payload, reply)) {
    SetLastError(RPC_S_SERVER_UNAVAILABLE);
    return false;
  }
  // The daemon's status is already a Windows error code and is passed on as it is. The reply keeps
  // its fields even when FALSE is returned.
  if (reply.status != 0) {
    SetLastError(reply.status);
    return false;
  }
  return true;
}

// Null passes, because many of the text arguments are optional. Callers that need a string test
// for null themselves, before or beside this check.
bool BoundedText(LPCSTR s) { return s == nullptr || std::strlen(s) <= kMaxTextField; }

// The first three members go through the Writer so that they take the wire's byte order (4 + 2 + 2
// = 8 bytes). Data4 is already a byte array and fills the remaining 8 unchanged.
std::array<std::uint8_t, 16> GuidBytes(const GUID& g) {
  std::array<std::uint8_t, 16> out{};
  wire::Writer w;
  w.U32(g.Data1).U16(g.Data2).U16(g.Data3);
  std::memcpy(out.data(), w.Data().data(), 8);
  std::memcpy(out.data() + 8, g.Data4, 8);
  return out;
}

// Tests Ok rather than Done because fields may follow the status: a kScQuery reply also carries a
// process id and flags. On failure the caller's structure is not touched.
bool FillStatus(const std::vector<std::uint8_t>& fields, LPSERVICE_STATUS status) {
  wire::Reader r(fields);
  wire::ServiceStatusRec s = wire::GetStatus(r);
  if (!r.Ok() || status == nullptr) return false;
  *status = SERVICE_STATUS{s.type, s.state, s.controlsAccepted, s.win32ExitCode, s.specificExitCode, s.checkPoint,
                           s.waitHint};
  return true;
}

}  // namespace

SC_HANDLE OpenSCManagerA(LPCSTR machine, LPCSTR database, DWORD) {
  // Null and an empty string both mean this machine.
  if (machine != nullptr && *machine != '\0') {
    SetLastError(RPC_S_SERVER_UNAVAILABLE);  // no other machine is reachable from the laptop
    return nullptr;
  }
  if (database != nullptr) {
    // Null selects the default database. The name is matched without regard to case, and an empty
    // string is refused like any other name.
    if (!testbed::EqualsNoCase(database, "servicesactive")) {
      SetLastError(ERROR_INVALID_NAME);
      return nullptr;
    }
  }
  detail::TestbeddReply reply;
  // The request has no payload; it makes the open fail at once when the daemon cannot be reached.
  if (!Request(wire::kScOpenManager, {}, reply)) return nullptr;
  return NewHandle(true, {});
}

SC_HANDLE CreateServiceA(SC_HANDLE manager, LPCSTR name, LPCSTR displayName, DWORD, DWORD serviceType,
                         DWORD startType, DWORD errorControl, LPCSTR binaryPath, LPCSTR loadOrderGroup, LPDWORD tagId,
                         LPCSTR, LPCSTR serviceStartName, LPCSTR) {
  // The password is never sent or stored: the laptop's services all run as LocalSystem.
  ScObject m;
  if (!Lookup(manager, true, m)) return nullptr;
  if (name == nullptr || *name == '\0') {
    SetLastError(ERROR_INVALID_NAME);
    return nullptr;
  }
  // A tag is only meaningful within a load order group, so asking for one without naming a group
  // is refused.
  if (binaryPath == nullptr || *binaryPath == '\0' || (tagId != nullptr && (loadOrderGroup == nullptr || *loadOrderGroup == '\0')) ||
      !BoundedText(name) || !BoundedText(displayName) || !BoundedText(binaryPath) || !BoundedText(serviceStartName)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  wire::ServiceConfigRec c;
  c.name = name;
  c.displayName = displayName != nullptr ? displayName : "";
  c.type = serviceType;
  c.start = startType;
  c.errorControl = errorControl;
  c.imagePath = binaryPath;
  c.objectName = serviceStartName != nullptr ? serviceStartName : "LocalSystem";
  wire::Writer w;
  wire::Put(w, c);
  detail::TestbeddReply reply;
  if (!Request(wire::kScCreate, w.Take(), reply)) return nullptr;
  return NewHandle(false, c.name);
}

SC_HANDLE OpenServiceA(SC_HANDLE manager, LPCSTR name, DWORD) {
  ScObject m;
  if (!Lookup(manager, true, m)) return nullptr;
  // A name that is too long gives ERROR_INVALID_NAME here, whereas CreateServiceA reports it as
  // ERROR_INVALID_PARAMETER.
  if (name == nullptr || *name == '\0' || !BoundedText(name)) {
    SetLastError(ERROR_INVALID_NAME);
    return nullptr;
  }
  detail::TestbeddReply reply;
  if (!Request(wire::kScOpen, wire::Writer().Str(name).Take(), reply)) return nullptr;
  wire::Reader r(reply.fields);
  // The handle keeps the name from the reply, not the caller's spelling, and later requests on the
  // handle send that stored name.
  std::string stored = r.Str();
  if (!r.Done()) {
    SetLastError(ERROR_INVALID_DATA);
    return nullptr;
  }
  return NewHandle(false, stored);
}

BOOL CloseServiceHandle(SC_HANDLE h) {
  std::lock_guard lock(HandlesMutex());
  auto* o = reinterpret_cast<ScObject*>(h);
  // Erasing is both the validity test and the removal, done under one lock. If two threads close
  // the same handle, one erase returns 0 and that call fails, so the object is deleted once. Both
  // kinds of handle are closed here.
  if (h == nullptr || Handles().erase(o) == 0) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  delete o;
  return TRUE;
}

BOOL DeleteService(SC_HANDLE service) {
  ScObject s;
  // The handle stays open after the request and must still be closed.
  if (!Lookup(service, false, s)) return FALSE;
  detail::TestbeddReply reply;
  return Request(wire::kScDelete, wire::Writer().Str(s.service).Take(), reply) ? TRUE : FALSE;
}

BOOL StartServiceA(SC_HANDLE service, DWORD argc, LPCSTR* argv) {
  ScObject s;
  if (!Lookup(service, false, s)) return FALSE;
  if (argc != 0 && argv == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  wire::Writer w;
  // The count goes before the strings so that the reader knows how many follow. A bad argument
  // found in the loop returns before anything is sent.
  w.Str(s.service).U32(argc);
  for (DWORD i = 0; i < argc; ++i) {
    if (argv[i] == nullptr || !BoundedText(argv[i])) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return FALSE;
    }
    w.Str(argv[i]);
  }
  detail::TestbeddReply reply;
  return Request(wire::kScStart, w.Take(), reply) ? TRUE : FALSE;
}

BOOL ControlService(SC_HANDLE service, DWORD control, LPSERVICE_STATUS status) {
  ScObject s;
  if (!Lookup(service, false, s)) return FALSE;
  if (status == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  detail::TestbeddReply reply;
  // Calls the client directly instead of through Request, so that the status structure can be
  // filled before the reply's error is turned into a failure return.
  if (!detail::TestbeddClient::Instance().Call(wire::kScControl, wire::Writer().Str(s.service).U32(control).Take(),
                                               reply)) {
    SetLastError(RPC_S_SERVER_UNAVAILABLE);
    return FALSE;
  }
  FillStatus(reply.fields, status);  // the status comes with the control errors too
  if (reply.status != 0) {
    SetLastError(reply.status);
    return FALSE;
  }
  return TRUE;
}

BOOL QueryServiceStatus(SC_HANDLE service, LPSERVICE_STATUS status) {
  ScObject s;
  if (!Lookup(service, false, s)) return FALSE;
  if (status == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  detail::TestbeddReply reply;
  if (!Request(wire::kScQuery, wire::Writer().Str(s.service).Take(), reply)) return FALSE;
  if (!FillStatus(reply.fields, status)) {
    SetLastError(ERROR_INVALID_DATA);
    return FALSE;
  }
  return TRUE;
}

BOOL QueryServiceStatusEx(SC_HANDLE service, SC_STATUS_TYPE level, LPBYTE buffer, DWORD size, LPDWORD needed) {
  ScObject s;
  if (!Lookup(service, false, s)) return FALSE;
  if (level != SC_STATUS_PROCESS_INFO || needed == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  *needed = sizeof(SERVICE_STATUS_PROCESS);
  // The needed size is stored before this test, so a first call with a null buffer and size 0
  // fails but tells the caller how much to allocate.
  if (buffer == nullptr || size < sizeof(SERVICE_STATUS_PROCESS)) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  detail::TestbeddReply reply;
  if (!Request(wire::kScQuery, wire::Writer().Str(s.service).Take(), reply)) return FALSE;
  wire::Reader r(reply.fields);
  wire::ServiceStatusRec st = wire::GetStatus(r);
  // The process id and flags follow the status in the same reply that QueryServiceStatus reads,
  // and must be taken in this order.
  std::uint32_t pid = r.U32();
  std::uint32_t flags = r.U32();
  if (!r.Done()) {
    SetLastError(ERROR_INVALID_DATA);
    return FALSE;
  }
  SERVICE_STATUS_PROCESS p{st.type,       st.state,      st.controlsAccepted, st.win32ExitCode, st.specificExitCode,
                           st.checkPoint, st.waitHint,   pid,                 flags};
  // Copied bytewise because the caller's buffer is a plain byte pointer and need not be aligned
  // for the structure.
  std::memcpy(buffer, &p, sizeof p);
  return TRUE;
}

BOOL ChangeServiceConfigA(SC_HANDLE service, DWORD serviceType, DWORD startType, DWORD errorControl,
                          LPCSTR binaryPath, LPCSTR, LPDWORD tagId, LPCSTR, LPCSTR serviceStartName, LPCSTR,
                          LPCSTR displayName) {
  // The password is never sent or stored (see CreateServiceA).
  ScObject s;
  if (!Lookup(service, false, s)) return FALSE;
  // A null string means no change, so it passes; an empty binary path is refused, while an empty
  // display name is let through.
  if (tagId != nullptr || (binaryPath != nullptr && *binaryPath == '\0') || !BoundedText(binaryPath) ||
      !BoundedText(displayName) || !BoundedText(serviceStartName)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  wire::ConfigChangeRec change;
  change.type = serviceType;
  change.start = startType;
  change.errorControl = errorControl;
  // The has flags keep null and empty apart on the wire. A null displayName sends false with "",
  // and an empty one sends true with "".
  change.hasImagePath = binaryPath != nullptr;
  change.imagePath = binaryPath != nullptr ? binaryPath : "";
  change.hasDisplayName = displayName != nullptr;
  change.displayName = displayName != nullptr ? displayName : "";
  change.hasObjectName = serviceStartName != nullptr;
  change.objectName = serviceStartName != nullptr ? serviceStartName : "";
  wire::Writer w;
  w.Str(s.service);
  wire::Put(w, change);
  detail::TestbeddReply reply;
  return Request(wire::kScChangeConfig, w.Take(), reply) ? TRUE : FALSE;
}

BOOL ChangeServiceConfig2A(SC_HANDLE service, DWORD level, LPVOID info) {
  ScObject s;
  if (!Lookup(service, false, s)) return FALSE;
  if (info == nullptr || (level != SERVICE_CONFIG_FAILURE_ACTIONS && level != SERVICE_CONFIG_TRIGGER_INFO)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (level == SERVICE_CONFIG_FAILURE_ACTIONS) {
    auto* fa = static_cast<SERVICE_FAILURE_ACTIONSA*>(info);
    // The action count matters only when an array is given; with a null array it is ignored,
    // however large.
    if ((fa->cActions > wire::kMaxFailureActions && fa->lpsaActions != nullptr) || !BoundedText(fa->lpRebootMsg) ||
        !BoundedText(fa->lpCommand)) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return FALSE;
    }
    // Members left null keep their stored values, as Windows does.
    detail::TestbeddReply current;
    if (!Request(wire::kScQueryConfig, wire::Writer().Str(s.service).Take(), current)) return FALSE;
    wire::Reader r(current.fields);
    // The result is dropped, but the call is needed: it moves the reader past the configuration to
    // the failure actions behind it.
    wire::GetConfig(r);
    wire::FailureActionsRec rec = wire::GetFailureActions(r);
    if (!r.Ok()) {
      SetLastError(ERROR_INVALID_DATA);
      return FALSE;
    }
    // The array also decides whether the reset period is taken. A non-null array with cActions 0
    // empties the list and sets the period; a null array keeps both as stored.
    if (fa->lpsaActions != nullptr) {
      rec.resetPeriod = fa->dwResetPeriod;
      rec.actions.clear();
      for (DWORD i = 0; i < fa->cActions; ++i) {
        rec.actions.push_back({static_cast<std::uint32_t>(fa->lpsaActions[i].Type), fa->lpsaActions[i].Delay});
      }
    }
    // An empty string is not null, so it replaces the stored text with nothing.
    if (fa->lpRebootMsg != nullptr) rec.rebootMsg = fa->lpRebootMsg;
    if (fa->lpCommand != nullptr) rec.command = fa->lpCommand;
    wire::Writer w;
    w.Str(s.service);
    wire::Put(w, rec);
    detail::TestbeddReply reply;
    return Request(wire::kScSetFailureActions, w.Take(), reply) ? TRUE : FALSE;
  }
  auto* ti = static_cast<SERVICE_TRIGGER_INFO*>(info);
  // Zero triggers is valid, even with a null array, and sends an empty list.
  if (ti->cTriggers > wire::kMaxTriggers || (ti->cTriggers != 0 && ti->pTriggers == nullptr)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::vector<wire::TriggerRec> triggers;
  for (DWORD i = 0; i < ti->cTriggers; ++i) {
    const SERVICE_TRIGGER& t = ti->pTriggers[i];
    if (t.cDataItems > wire::kMaxTriggerItems || (t.cDataItems != 0 && t.pDataItems == nullptr)) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return FALSE;
    }
    wire::TriggerRec rec;
    rec.type = t.dwTriggerType;
    rec.action = t.dwAction;
    // Without a subtype the record keeps its initial value.
    if (t.pTriggerSubtype != nullptr) rec.subtype = GuidBytes(*t.pTriggerSubtype);
    for (DWORD j = 0; j < t.cDataItems; ++j) {
      const auto& item = t.pDataItems[j];
      // An item of 16384 bytes is accepted and one of 16385 refused. A null pointer is allowed
      // only with length 0, which gives an empty item.
      if (item.cbData > kMaxTriggerData || (item.cbData != 0 && item.pData == nullptr)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
      }
      rec.items.push_back({item.dwDataType, std::vector<std::uint8_t>(item.pData, item.pData + item.cbData)});
    }
    triggers.push_back(std::move(rec));
  }
  wire::Writer w;
  w.Str(s.service);
  // The list is sent in one request after every trigger has passed its checks, so a bad one cannot
  // leave part of the list applied.
  wire::Put(w, triggers);
  detail::TestbeddReply reply;
  return Request(wire::kScSetTriggers, w.Take(), reply) ? TRUE : FALSE;
}

}  // namespace plat
