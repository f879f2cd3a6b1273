/*
 * Turns the asynchronous Mobile Broadband COM calls into blocking ones behind the exported
 * functions. ConnectInterface sets up COM, the completion events, the sink subscription and the
 * device-services context, and everything after it depends on that context. QueryCommand and
 * SetCommand both run through RunCommand, which makes sure a command session is open, arms a
 * completion slot, starts the call and waits until the sink delivers the answer for that request
 * id. DisconnectInterface closes the recorded sessions first and then takes the connection apart.
 * The functions share the process-wide pointers, flags and session table below.
 */
#include "mbn_session.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "dll_log.h"
#include "mbn_completion.h"
#include "mbn_sinks.h"
#include "plat/atl.h"
#include "plat/mbn.h"
#include "plat/text.h"
#include "sarmbim/orvik_sar_api.h"

using namespace plat;
using namespace sarmbim;

namespace {

constexpr int kSessionSlots = 32;
// Room for an id with its terminator. The text form of a GUID with braces takes 38 characters plus
// the null, so it fits; longer text is cut to 63 characters by lstrcpynW.
constexpr std::size_t kIdChars = 64;

// One command session opened through OpenCommandSession. A close clears open but leaves inUse set,
// so the slot stays taken until Initialize clears the table for the next connection.
struct SessionSlot {
  WCHAR id[kIdChars];
  ULONG inUse;
  ULONG open;
};

// Process-wide state.
BOOL bInitialied = FALSE;
// Set as the last step of ConnectInterface, so a TRUE here means that the subscription and the
// interface object were obtained. DisconnectInterface closes sessions only while it is set.
BOOL bInterfaceConnected = FALSE;
bool g_ComEntered = false;  // Initialize's CoInitializeEx succeeded
ULONG g_QcMax = 0;
ULONG g_SetMax = 0;
// Overwritten by each successful detection and not cleared by DisconnectInterface, so the last id
// found stays readable after a disconnect.
WCHAR g_DetectedInterfaceId[kIdChars] = {};
SessionSlot g_Sessions[kSessionSlots] = {};

CComPtr<IMbnInterfaceManager> g_InterfaceMgr;
CComPtr<IMbnConnectionManager> g_ConnectionMgr;
CComPtr<IMbnConnectionProfileManager> g_ConnectionProfileMgr;
CComPtr<IMbnDeviceServicesManager> g_MbnDeviceServicesManager;
CComPtr<IMbnDeviceServicesContext> g_MbnDeviceServicesContext;
CComPtr<IMbnInterface> g_ConnectedInterface;
CComPtr<IConnectionPoint> pDeviceServiceEventsConnectionPoint;
// Meaningful only while g_Advised is true. The separate flag keeps Unadvise from being called with
// a cookie that no Advise handed out.
DWORD g_AdviseCookie = 0;
bool g_Advised = false;
// Service object delivered with the latest open, query or set completion, stored even when that
// completion reports a failure. The reference is held until DisconnectInterface.
CComPtr<IMbnDeviceService> g_LastDeviceService;
CMbnSinks* g_CMbnSinks = nullptr;  // one reference, the library's

// RPC_E_CHANGED_MODE means that the thread already entered COM with another threading model. COM
// is usable then, so the code is not treated as a failure.
constexpr bool FailedNotChangedMode(HRESULT hr) { return FAILED(hr) && hr != RPC_E_CHANGED_MODE; }
// E_PENDING has the failure bit set, yet here it counts as a request under way. A plain FAILED
// test would give up on an operation whose completion is still to come.
constexpr bool FailedNotPending(HRESULT hr) { return FAILED(hr) && hr != E_PENDING; }

// Returns the result of the last creation, the device services manager. The other results are not
// returned, which is why ConnectInterface tests g_InterfaceMgr for null before using it. The flag
// is set whatever the result, and DisconnectInterface clears it.
HRESULT Initialize() {
  if (bInitialied) {
    LogMessage("%s bInitialied is already TRUE\n", "Initialize");
    return S_OK;
  }
  if (g_CMbnSinks == nullptr) g_CMbnSinks = CMbnSinks::Create();
  // Records left from an earlier connection must go, or the next DisconnectInterface would try to
  // close sessions that this connection never opened.
  for (SessionSlot& slot : g_Sessions) {
    slot.inUse = 0;
    slot.open = 0;
  }
  // Whether the entry succeeded is remembered; DisconnectInterface leaves once for it.
  g_ComEntered = SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED));
  g_InterfaceMgr.CoCreateInstance(CLSID_MbnInterfaceManager, nullptr, CLSCTX_ALL);
  g_ConnectionMgr.CoCreateInstance(CLSID_MbnConnectionManager, nullptr, CLSCTX_ALL);
  g_ConnectionProfileMgr.CoCreateInstance(CLSID_MbnConnectionProfileManager, nullptr, CLSCTX_ALL);
  const HRESULT hr = g_MbnDeviceServicesManager.CoCreateInstance(CLSID_MbnDeviceServicesManager, nullptr, CLSCTX_ALL);
  bInitialied = TRUE;
  return hr;
}

// Can run again after a failed connection, because CreateEvent keeps an event that already exists.
// Events made before a failing one stay until DisconnectInterface closes them.
HRESULT CreateGlobalEvent() {
  for (CompletionKind kind : {CompletionKind::Query, CompletionKind::Open, CompletionKind::Close, CompletionKind::Set}) {
    if (!Slot(kind).CreateEvent()) return HRESULT_FROM_WIN32(GetLastError());
  }
  return S_OK;
}

// Undoes what a connection that failed half-way obtained, so the next one starts clean and never
// advises the sink a second time.
void UndoPartialConnection() {
  // Unadvise needs the connection point, so it comes before the release. The managers, events and
  // COM entry are left for a retry or for DisconnectInterface.
  if (pDeviceServiceEventsConnectionPoint && g_Advised) pDeviceServiceEventsConnectionPoint->Unadvise(g_AdviseCookie);
  g_Advised = false;
  g_AdviseCookie = 0;
  pDeviceServiceEventsConnectionPoint.Release();
  g_MbnDeviceServicesContext.Release();
}

// Subscribes as the last step, so a failure in any earlier step leaves no live subscription.
// Pointers already obtained stay in the globals, and the caller clears them with
// UndoPartialConnection.
HRESULT AdviseSink(const WCHAR* interfaceId) {
  static const char* const kName = "ConnectInterface";
  g_CMbnSinks->SetName(interfaceId);
  CComPtr<IConnectionPointContainer> container;
  HRESULT hr = g_MbnDeviceServicesManager ? g_MbnDeviceServicesManager.QueryInterface(&container) : E_POINTER;
  if (FAILED(hr)) {
    LogMessage("%s: g_MbnDeviceServicesManager->QueryInterface FAILED\n", kName);
    return hr;
  }
  hr = container->FindConnectionPoint(IID_IMbnDeviceServicesEvents, &pDeviceServiceEventsConnectionPoint);
  if (FAILED(hr)) {
    LogMessage("%s: IID_IMbnDeviceServicesEvents FindConnectionPoint FAILED\n", kName);
    return hr;
  }
  // The context belongs to this one interface. Later GetDeviceService calls go through it, which
  // ties every command to the connected interface.
  hr = g_MbnDeviceServicesManager->GetDeviceServicesContext(CComBSTR(interfaceId), &g_MbnDeviceServicesContext);
  if (FAILED(hr)) {
    LogMessage("%s: g_MbnDeviceServicesManager->GetDeviceServicesContext FAILED\n", kName);
    return hr;
  }
  CComPtr<IUnknown> unknown;
  // The sink inherits IUnknown through eight interfaces, so a direct conversion to IUnknown would
  // be ambiguous. QueryInterface picks one fixed base and adds a reference, which the CComPtr
  // drops on return.
  hr = g_CMbnSinks->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&unknown));
  if (FAILED(hr)) {
    LogMessage("%s: g_CMbnSinks->QueryInterface FAILED\n", kName);
    return hr;
  }
  hr = pDeviceServiceEventsConnectionPoint->Advise(unknown, &g_AdviseCookie);
  if (FAILED(hr)) {
    LogMessage("%s: pDeviceServiceEventsConnectionPoint Advise FAILED\n", kName);
    return hr;
  }
  g_Advised = true;
  return hr;
}

// Copies length bytes into a new zero-based VT_UI1 array that the caller must destroy. Returns
// null when the array cannot be allocated or accessed; data must point to at least length bytes.
SAFEARRAY* CreateByteArray(const BYTE* data, ULONG length) {
  SAFEARRAY* array = SafeArrayCreateVector(VT_UI1, 0, length);
  if (array == nullptr) return nullptr;
  void* bytes = nullptr;
  if (FAILED(SafeArrayAccessData(array, &bytes))) {
    SafeArrayDestroy(array);
    return nullptr;
  }
  std::memcpy(bytes, data, length);
  // The lock taken by SafeArrayAccessData has to be given back, because SafeArrayDestroy refuses
  // an array that is still locked.
  SafeArrayUnaccessData(array);
  return array;
}

// Takes the first slot whose inUse is 0. Called after a successful open completion, so the table
// lists sessions that this library opened itself.
void RecordSession(const WCHAR* deviceServiceId) {
  for (SessionSlot& slot : g_Sessions) {
    if (slot.inUse == 0) {
      lstrcpynW(slot.id, deviceServiceId, static_cast<int>(kIdChars));
      slot.inUse = 1;
      slot.open = 1;
      return;
    }
  }
}

enum class CommandKind { Query, Set };

// QueryCommand and SetCommand: the session, the request array, the call and its completion.
LONG RunCommand(CommandKind kind, const WCHAR* deviceServiceId, ULONG commandId, ULONG dataLength, BYTE* data,
                ULONG* responseLength, BYTE* response) {
  const bool query = kind == CommandKind::Query;
  const char* name = query ? "QueryCommand" : "SetCommand";
  // Each command checks the session first; one that is already open costs no extra request. Any
  // failure here reaches the caller as kServiceNotAvailable, and the original code is not passed
  // on.
  HRESULT hr = OpenCommandSession(deviceServiceId);
  if (FAILED(hr)) {
    if (query) {
      LogMessage("%s: OpenCommandSession FAILED: 0x%X\n", name, static_cast<unsigned>(GetLastError()));
    } else {
      LogMessage("OpenCommandSession FAILED: 0x%X\n", static_cast<unsigned>(GetLastError()));
    }
    return kServiceNotAvailable;
  }
  if (!g_MbnDeviceServicesContext) {
    LogMessage("%s: g_MbnDeviceServicesContext is NULL.\n", name);
    return kServiceNotAvailable;
  }
  if (query) LogMessage("%s: deviceServiceID: %s.\n", name, Narrow(deviceServiceId).c_str());
  CComPtr<IMbnDeviceService> service;
  hr = g_MbnDeviceServicesContext->GetDeviceService(CComBSTR(deviceServiceId), &service);
  if (FAILED(hr)) {
    if (query) {
      LogMessage("%s: g_MbnDeviceServicesContext->GetDeviceService Failed.0x%X\n", name,
                 static_cast<unsigned>(GetLastError()));
    } else {
      LogMessage("%s: GetDeviceService FAILED: 0x%X\n", name, static_cast<unsigned>(hr));
    }
    return hr;
  }
  if (query && data == nullptr) LogMessage("%s: pCommandData = NULL\n", name);
  if (query && response == nullptr) LogMessage("%s: pResponseData = NULL\n", name);

  SAFEARRAY* request = nullptr;
  // With a zero length, request stays null and the call goes out without a payload, even if data
  // points somewhere.
  if (dataLength != 0) {
    if (query) LogMessage("%s: Creating SafeArray for command data\n", name);
    if (data == nullptr) return E_POINTER;  // a length without bytes: nothing is sent
    request = CreateByteArray(data, dataLength);
    if (request == nullptr) {
      LogMessage("%s: psaCommandData == NULL\n", name);
      return E_OUTOFMEMORY;
    }
    if (!query) {
      DirectPrint("\t Command Data=\n%s", HexBytes(data, dataLength).c_str());
    }
  }

  // How many answer bytes the slot may keep. A query keeps up to kAnswerBytes whatever the
  // caller's buffer holds, and the cut to that buffer comes after the wait. A set keeps no more
  // than the caller's announced length, and nothing without a response buffer.
  std::size_t capacity = 0;
  if (query) {
    if (responseLength == nullptr) {
      LogMessage("%s: pulResponseLength = NULL\n", name);
      g_QcMax = 0;
    } else {
      LogMessage("%s: setting g_QcMax\n", name);
      g_QcMax = *responseLength;
    }
    capacity = kAnswerBytes;
  } else {
    g_SetMax = responseLength == nullptr ? 0 : *responseLength;
    capacity = response == nullptr ? 0 : g_SetMax;
  }

  CompletionSlot& slot = Slot(query ? CompletionKind::Query : CompletionKind::Set);
  // Must precede the call: the completion can arrive on another thread before the call has
  // returned its request id. An armed slot holds such an early completion until Wait knows the id.
  slot.Arm(capacity);
  ULONG requestId = 0;
  hr = query ? service->QueryCommand(commandId, request, &requestId)
             : service->SetCommand(commandId, request, &requestId);
  // The array is still owned here whether the call started or not, so it is destroyed before the
  // result is examined.
  if (request != nullptr) SafeArrayDestroy(request);
  if (FailedNotPending(hr)) {
    // No completion will follow a call that failed to start, so the slot must stop expecting one.
    slot.Disarm();
    if (query) {
      LogMessage("%s: QueryCommand call FAILED: 0x%X\n", name, static_cast<unsigned>(GetLastError()));
    } else {
      LogMessage("%s: SetCommand call FAILED\n", name);
    }
    return hr;
  }
  LogMessage("%s: %s call successful... waiting for callback -> requestID=%d\n", name, name,
             static_cast<int>(requestId));
  CompletionResult result;
  // Blocks for up to 5000 ms. A command that first had to open its session waits twice, so it can
  // take about 10 seconds. A time-out or failed wait is returned as it is, with the caller's
  // buffer and length untouched.
  hr = slot.Wait(requestId, &result);
  if (hr != S_OK) return hr;
  g_LastDeviceService = result.service;
  // The wait succeeded, but the operation itself may still have failed; that result travels in the
  // completion's status.
  if (FAILED(result.status)) {
    LogMessage("%s: g_MbnStatus FAILED: 0x%X\n", name, static_cast<unsigned>(result.status));
    return result.status;
  }
  // The length is the buffer size on entry and the answer size on return. For a query with length
  // 100 and a 300-byte answer, 100 bytes are copied and 100 is reported. Without a response buffer
  // a query still reports 100, while a set reports 0 because its capacity was 0. A null length
  // means nothing is copied.
  if (responseLength != nullptr) {
    // Only now, after a successful wait, do the answer bytes reach the caller's buffer.
    const std::size_t limit = query ? std::min<std::size_t>(*responseLength, kAnswerBytes) : capacity;
    const std::size_t count = std::min(result.data.size(), limit);
    if (response != nullptr && count != 0) std::memcpy(response, result.data.data(), count);
    *responseLength = static_cast<ULONG>(response != nullptr ? count : std::min(result.data.size(), limit));
  }
  return S_OK;
}

}  // namespace

namespace sarmbim {

// Points into the static buffer, so the text changes with the next detection; copy it to keep it.
const WCHAR* DetectedInterfaceId() { return g_DetectedInterfaceId; }

HRESULT DetectMbInterface() {
  static const char* const kName = "DetectMbInterface";
  _MBIMIDS ids[kMaxInterfaceIds] = {};
  LONG count = 0;
  const HRESULT hr = EnumInterface(&count, ids);
  if (FAILED(hr)) {
    LogMessage("%s: EnumInterface FAILED\n", kName);
    return E_FAIL;
  }
  LogMessage("%s: Succeeded Found %d interfaces\n", kName, static_cast<int>(count));
  // Listing can succeed with no interfaces at all, so an empty result needs its own check before
  // ids[0] is used.
  if (count <= 0) {
    LogMessage("%s: Interface INVALID\n", kName);
    return E_FAIL;
  }
  lstrcpynW(g_DetectedInterfaceId, ids[0].InterfaceID, static_cast<int>(kIdChars));
  LogMessage("%s: Interface set to %s\n", kName, Narrow(g_DetectedInterfaceId).c_str());
  return S_OK;
}

// Nothing is undone when detection fails, since EnumInterface leaves the apartment it entered by
// itself. After a failed connect, DisconnectInterface copes with whatever part was reached because
// it tests each piece before releasing it.
HRESULT ConnectMbInterface() {
  if (FAILED(DetectMbInterface())) return E_FAIL;
  const HRESULT hr = ConnectInterface(g_DetectedInterfaceId);
  // A connection that failed half-way leaves nothing behind: no sink, events or apartment entry.
  if (FAILED(hr)) DisconnectInterface();
  return hr;
}

void DisconnectMbInterface() { DisconnectInterface(); }

}  // namespace sarmbim

// The exports.

LONG EnumInterface(LONG* count, _MBIMIDS* ids) {
  static const char* const kName = "EnumInterface";
  if (count == nullptr || ids == nullptr) return E_POINTER;
  *count = 0;
  const HRESULT entered = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  // Balances the CoInitializeEx above on each return path. S_FALSE, for a thread that had already
  // entered, counts as success and needs its own CoUninitialize; RPC_E_CHANGED_MODE does not.
  struct Leave {
    bool entered;
    ~Leave() {
      if (entered) CoUninitialize();
    }
  } leave{SUCCEEDED(entered)};

  HRESULT hr = g_InterfaceMgr.CoCreateInstance(CLSID_MbnInterfaceManager, nullptr, CLSCTX_ALL);
  if (FailedNotChangedMode(hr)) {
    LogMessage("%s: Initialize FAILED\n", kName);
    return hr;
  }
  SAFEARRAY* list = nullptr;
  hr = g_InterfaceMgr ? g_InterfaceMgr->GetInterfaces(&list) : E_POINTER;
  if (FAILED(hr)) {
    LogMessage("%s: GetInterfaces FAILED\n", kName);
    return hr;
  }

  // CopyArrayOfInterfaces: each element's id as a GUID; an element that fails is skipped.
  std::vector<GUID> guids;
  HRESULT copied = S_OK;
  // An empty array typically has bounds 0 and -1, so the loop does not run, last stays S_OK and
  // the export succeeds with a count of 0.
  LONG lower = 0;
  LONG upper = -1;
  if (list == nullptr) {
    copied = E_POINTER;
  } else if (FAILED(copied = SafeArrayGetLBound(list, 1, &lower)) ||
             FAILED(copied = SafeArrayGetUBound(list, 1, &upper))) {
  } else {
    HRESULT last = S_OK;
    for (LONG i = lower; i <= upper; ++i) {
      CComPtr<IUnknown> element;
      // SafeArrayGetElement adds a reference to the object it copies out, and the CComPtr releases
      // it at the end of each round.
      last = SafeArrayGetElement(list, &i, reinterpret_cast<void*>(&element.p));
      if (FAILED(last)) continue;
      CComQIPtr<IMbnInterface> itf(element.p);
      if (!itf) {
        last = E_NOINTERFACE;
        continue;
      }
      CComBSTR id;
      last = itf->get_InterfaceID(&id);
      if (FAILED(last)) continue;
      GUID guid{};
      last = IIDFromString(id, &guid);
      if (FAILED(last)) continue;
      guids.push_back(guid);
    }
    // One good id is enough for success. With three elements of which one fails, two ids are
    // returned and no error; if all three fail, the last element's error is returned.
    copied = guids.empty() ? last : S_OK;
  }
  if (list != nullptr) SafeArrayDestroy(list);
  if (FAILED(copied)) {
    LogMessage("%s: CopyArrayOfInterfaces FAILED\n", kName);
    return copied;
  }

  // The caller's array holds kMaxInterfaceIds records; ids beyond it are not written.
  const std::size_t written = std::min(guids.size(), kMaxInterfaceIds);
  for (std::size_t i = 0; i < written; ++i) {
    // Returns 0 only when the buffer is too small. The count was zeroed at the start and is set
    // after the loop, so a failure here leaves it at 0.
    if (StringFromGUID2(guids[i], ids[i].InterfaceID, 64) == 0) {
      LogMessage("%s: StringFromIID FAILED\n", kName);
      return E_FAIL;
    }
  }
  *count = static_cast<LONG>(written);
  return S_OK;
}

LONG ConnectInterface(const WCHAR* interfaceId) {
  static const char* const kName = "ConnectInterface";
  // The id is not compared: while connected, a call with another id also returns S_OK and the
  // first connection stays.
  if (bInterfaceConnected) {
    LogMessage("%s: bInterfaceConnected is already TRUE\n", kName);
    return S_OK;
  }
  if (interfaceId == nullptr) return E_POINTER;
  HRESULT hr = Initialize();
  if (FailedNotChangedMode(hr)) {
    LogMessage("%s: Initialize FAILED\n", kName);
    return hr;
  }
  // The events must exist before the sink is advised and any request is started, because each
  // request waits on one of them.
  hr = CreateGlobalEvent();
  if (FailedNotChangedMode(hr)) {
    LogMessage("%s: CreateGlobalEvent FAILED\n", kName);
    return hr;
  }
  if (g_CMbnSinks != nullptr) {
    hr = AdviseSink(interfaceId);
    if (FAILED(hr)) {
      UndoPartialConnection();
      return hr;
    }
  } else {
    LogMessage("%s: g_CMbnSinks is FALSE\n", kName);
  }
  // An interface object kept from an earlier attempt is used again instead of being fetched a
  // second time.
  if (!g_ConnectedInterface) {
    hr = g_InterfaceMgr ? g_InterfaceMgr->GetInterface(CComBSTR(interfaceId), &g_ConnectedInterface) : E_POINTER;
    if (FAILED(hr)) {
      LogMessage("%s: g_InterfaceMgr->GetInterface FAILED: %x\n", kName, static_cast<unsigned>(GetLastError()));
      UndoPartialConnection();
      return hr;
    }
  }
  bInterfaceConnected = TRUE;
  return hr;
}

// Works after a full or a half-made connection, and when there was none. Only the result of
// Unadvise is returned; failures to close a session do not stop the teardown.
int DisconnectInterface() {
  // Closing needs the context, the sink and the close event, so it comes before all of them are
  // dropped. Each close may wait for its completion up to the time limit.
  if (bInterfaceConnected) {
    for (SessionSlot& slot : g_Sessions) {
      if (slot.inUse == 1 && slot.open == 1) CloseCommandSession(slot.id);
    }
  }
  HRESULT result = S_OK;
  if (pDeviceServiceEventsConnectionPoint) {
    // Ending the subscription first stops new completions from being sent to a sink that the
    // library is about to release.
    if (g_Advised) result = pDeviceServiceEventsConnectionPoint->Unadvise(g_AdviseCookie);
    pDeviceServiceEventsConnectionPoint.Release();
  }
  g_Advised = false;
  g_AdviseCookie = 0;
  if (g_CMbnSinks != nullptr) {
    // A callback that is still running holds its own reference; the last one deletes the sink.
    g_CMbnSinks->Release();
    g_CMbnSinks = nullptr;
  }
  for (CompletionKind kind : {CompletionKind::Query, CompletionKind::Open, CompletionKind::Close, CompletionKind::Set}) {
    Slot(kind).CloseEvent();
  }
  bInterfaceConnected = FALSE;
  bInitialied = FALSE;
  g_ConnectedInterface.Release();
  g_MbnDeviceServicesContext.Release();
  g_MbnDeviceServicesManager.Release();
  g_LastDeviceService.Release();
  g_MbnStatus = S_OK;
  // COM counts entries per thread, so the disconnect belongs on the thread that connected.
  // Clearing the flag first makes a repeated disconnect leave only once.
  if (g_ComEntered) {
    g_ComEntered = false;
    CoUninitialize();
  }
  return result;
}

// Does nothing when the service reports its session as open; otherwise it starts the open and
// blocks until its completion. The context is tested before the argument, so without a connection
// even a null id gives kServiceNotAvailable.
LONG OpenCommandSession(const WCHAR* deviceServiceId) {
  static const char* const kName = "OpenCommandSession";
  if (!g_MbnDeviceServicesContext) {
    LogMessage("%s: g_MbnDeviceServicesContext is NULL\n", kName);
    return kServiceNotAvailable;
  }
  if (deviceServiceId == nullptr) return E_POINTER;
  CComPtr<IMbnDeviceService> service;
  HRESULT hr = g_MbnDeviceServicesContext->GetDeviceService(CComBSTR(deviceServiceId), &service);
  if (FAILED(hr)) {
    LogMessage("%s: GetDeviceService FAILED: 0x%X\n", kName, static_cast<unsigned>(hr));
    return hr;
  }
  // Starts as FALSE, so if the query answers E_PENDING without setting it, the code goes on to
  // open the session.
  BOOL open = FALSE;
  hr = service->get_IsCommandSessionOpen(&open);
  if (FailedNotPending(hr)) {
    LogMessage("%s: get_IsCommandSessionOpen FAILED: 0x%X\n", kName, static_cast<unsigned>(GetLastError()));
    return hr;
  }
  if (open) return hr;
  CompletionSlot& slot = Slot(CompletionKind::Open);
  slot.Arm(0);
  ULONG requestId = 0;
  hr = service->OpenCommandSession(&requestId);
  if (FailedNotPending(hr)) {
    slot.Disarm();
    LogMessage("%s: OpenCommandSession FAILED: 0x%X\n", kName, static_cast<unsigned>(GetLastError()));
    return hr;
  }
  // A positive code such as S_FALSE is a success other than S_OK. It is returned at once, with no
  // wait and no entry in the session table.
  if (hr > 0) {
    slot.Disarm();
    return hr;
  }
  LogMessage("%s: OpenCommandSession call successful... waiting for callback\n", kName);
  CompletionResult result;
  hr = slot.Wait(requestId, &result);
  if (hr != S_OK) return hr;
  g_LastDeviceService = result.service;
  if (FAILED(result.status)) {
    LogMessage("%s: g_MbnStatus FAILED: 0x%X\n", kName, static_cast<unsigned>(result.status));
    return result.status;
  }
  RecordSession(deviceServiceId);
  return S_OK;
}

// Returns 1 when the session is closed or was not open, and 0 for any failure, including a
// time-out; it does not return an HRESULT.
int CloseCommandSession(const WCHAR* deviceServiceId) {
  static const char* const kName = "CloseCommandSession";
  if (!g_MbnDeviceServicesContext || deviceServiceId == nullptr) return 0;
  CComPtr<IMbnDeviceService> service;
  HRESULT hr = g_MbnDeviceServicesContext->GetDeviceService(CComBSTR(deviceServiceId), &service);
  if (FAILED(hr)) {
    LogMessage("%s: GetDeviceService FAILED\n", kName);
    return 0;
  }
  BOOL open = FALSE;
  hr = service->get_IsCommandSessionOpen(&open);
  if (FailedNotPending(hr)) {
    LogMessage("%s: get_IsCommandSessionOpen FAILED\n", kName);
    return 0;
  }
  // With E_PENDING the open state is not known yet, so the close is attempted instead of reporting
  // the session as closed.
  if (!open && hr != E_PENDING) return 1;
  LogMessage("%s: calling CloseCommandSession\n", kName);
  CompletionSlot& slot = Slot(CompletionKind::Close);
  slot.Arm(0);
  ULONG requestId = 0;
  hr = service->CloseCommandSession(&requestId);
  if (FailedNotPending(hr)) {
    slot.Disarm();
    LogMessage("%s: CloseCommandSession call Failed\n", kName);
    return 0;
  }
  LogMessage("%s: CloseCommandSession call successful... waiting for callback\n", kName);
  CompletionResult result;
  if (slot.Wait(requestId, &result) != S_OK) {
    LogMessage("%s: WAIT_OBJECT_0 FAILED\n", kName);
    return 0;
  }
  if (FAILED(result.status)) {
    LogMessage("%s: g_MbnStatus FAILED: 0x%X\n", kName, static_cast<unsigned>(result.status));
    return 0;
  }
  // DisconnectInterface passes a pointer to the id inside this same table. That works because only
  // the open flag is changed here, never the id text.
  for (SessionSlot& session : g_Sessions) {
    if (session.inUse == 1 && lstrcmpW(session.id, deviceServiceId) == 0) {
      session.open = 0;
      break;
    }
  }
  return 1;
}

// The interface id is ignored; the command goes to the interface chosen by ConnectInterface.
LONG QueryCommand(const WCHAR* /*interfaceId*/, const WCHAR* deviceServiceId, ULONG commandId, ULONG dataLength,
                  BYTE* data, ULONG* responseLength, BYTE* response) {
  return RunCommand(CommandKind::Query, deviceServiceId, commandId, dataLength, data, responseLength, response);
}

// Same path as QueryCommand, with the interface id ignored as well, but the answer is limited by
// the caller's length from the start.
LONG SetCommand(const WCHAR* /*interfaceId*/, const WCHAR* deviceServiceId, ULONG commandId, ULONG dataLength,
                BYTE* data, ULONG* responseLength, BYTE* response) {
  return RunCommand(CommandKind::Set, deviceServiceId, commandId, dataLength, data, responseLength, response);
}
