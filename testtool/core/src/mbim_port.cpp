/*
 * Carries AT commands to a mobile broadband modem through the Windows MBN COM interfaces and hands
 * back the text replies. Init subscribes the object to the modem's events; after that a send runs
 * through BeginSend, SetCommand, SetPendingRequest, a wait on m_hReplyEvent and EndSend. The reply
 * comes in through OnSetCommandComplete, which matches it by request ID and stores it under
 * m_csReply. SendAt leaves the wait to a following WaitResponse, while SendAtLocked does the whole
 * exchange under m_lock. One send can be pending at a time, because the channel, request ID and
 * event are shared.
 */
#include "core/mbim_port.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/access_code_mask.h"
#include "core/text_helpers.h"
#include "plat/bstr.h"
#include "plat/clock.h"
#include "plat/files.h"
#include "plat/handles.h"
#include "plat/misc.h"
#include "plat/process.h"
#include "plat/profile.h"
#include "plat/text.h"

using namespace plat;

namespace {

// Size in bytes of the buffer for one trace line, time stamp included; longer text is cut by
// vsnprintf.
constexpr int kDebugTraceSize = 204800;
// Bounds the completions kept while the request ID is still unknown; further ones are dropped.
constexpr std::size_t kMaxEarlyCompletions = 16;
// Used by WaitResponse when the caller passes zero or a negative timeout.
constexpr DWORD kDefaultWaitMs = 3000;
// Both senders pause this long after opening a session, because the completion event of the open
// is not tracked.
constexpr DWORD kSessionOpenPauseMs = 200;

// A BSTR's text as ANSI; null gives an empty text.
std::string Ansi(BSTR text) {
  if (text == nullptr) return std::string();
  // The length comes from the BSTR's own prefix, not from a search for a terminator.
  return ToAnsi(std::u16string_view(text, SysStringLen(text)));
}

void CopyBstr(char* szDest, std::size_t size, BSTR text) { CopyText(szDest, size, Ansi(text).c_str()); }

// The strings inside the capability structure belong to whoever asked for it, so each successful
// GetInterfaceCapability must be paired with this call. SysFreeString accepts null, so unset
// members need no check.
void FreeCaps(MBN_INTERFACE_CAPS& caps) {
  for (BSTR text : {caps.customDataClass, caps.customBandClass, caps.deviceID, caps.manufacturer, caps.model,
                    caps.firmwareInfo}) {
    SysFreeString(text);
  }
}

// The bytes of a one-dimensional array; false when they cannot be reached.
bool ArrayBytes(SAFEARRAY* psa, std::vector<BYTE>& bytes) {
  bytes.clear();
  LONG lower = 0;
  LONG upper = -1;
  void* pData = nullptr;
  if (psa == nullptr || FAILED(SafeArrayGetLBound(psa, 1, &lower)) || FAILED(SafeArrayGetUBound(psa, 1, &upper))) {
    return false;
  }
  // An array without elements is a success with no bytes, which callers can tell apart from an
  // unreadable one.
  if (upper < lower) return true;
  if (FAILED(SafeArrayAccessData(psa, &pData)) || pData == nullptr) return false;
  const BYTE* p = static_cast<const BYTE*>(pData);
  // Both bounds are inclusive, hence the added one: 0 to 9 gives 10 bytes. This holds only for
  // arrays with one-byte elements.
  bytes.assign(p, p + (static_cast<std::size_t>(upper) - static_cast<std::size_t>(lower) + 1));
  SafeArrayUnaccessData(psa);
  return true;
}

}  // namespace

void DebugTrace(const char* szFormat, ...) {
  // The buffer is on the heap because its size would take up a large part of a thread's stack.
  std::vector<char> text(kDebugTraceSize);
  SYSTEMTIME now{};
  GetLocalTime(&now);
  int used = std::snprintf(text.data(), text.size(), "[%02d:%02d:%02d] ===> ", now.wHour, now.wMinute, now.wSecond);
  if (used < 0) used = 0;
  va_list args;
  va_start(args, szFormat);
  // The message is written behind the time stamp, into the space that is left, so the two together
  // cannot run past the buffer.
  std::vsnprintf(text.data() + used, text.size() - static_cast<std::size_t>(used), szFormat, args);
  va_end(args);
  OutputDebugStringA(text.data());
}

// INVALID_HANDLE_VALUE marks the reply event as not yet created; Init creates it. If either
// manager cannot be created its pointer stays null, and the other methods treat that as having no
// modem instead of failing here.
CMbimPort::CMbimPort() : m_hReplyEvent(INVALID_HANDLE_VALUE) {
  InitializeCriticalSection(&m_lock);
  InitializeCriticalSection(&m_csReply);
  const HRESULT hr = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  // S_FALSE, meaning COM was already initialised on this thread, counts as success and also needs
  // its own CoUninitialize. A real failure must not be balanced, so Uninit relies on this flag.
  m_bComInitialised = SUCCEEDED(hr);
  if (FAILED(CoCreateInstance(CLSID_MbnInterfaceManager, nullptr, CLSCTX_ALL, IID_IMbnInterfaceManager,
                              reinterpret_cast<void**>(&m_pInterfaceManager)))) {
    m_pInterfaceManager = nullptr;
  }
  if (FAILED(CoCreateInstance(CLSID_MbnDeviceServicesManager, nullptr, CLSCTX_ALL, IID_IMbnDeviceServicesManager,
                              reinterpret_cast<void**>(&m_pDeviceServicesManager)))) {
    m_pDeviceServicesManager = nullptr;
  }
}

// Subscribes one sink to one event interface. A container that does not offer the interface gives
// S_FALSE, which FAILED does not catch, so Init carries on with the remaining events; only an
// error from the connection point itself stops it.
HRESULT CMbimPort::Advise(IConnectionPointContainer* container, REFIID iid, IUnknown* sink, DWORD* cookie) {
  IConnectionPoint* point = nullptr;
  if (FAILED(container->FindConnectionPoint(iid, &point)) || point == nullptr) return S_FALSE;  // not offered
  const HRESULT hr = point->Advise(sink, cookie);
  // The connection stays alive without this reference; the cookie is what identifies it from here
  // on.
  point->Release();
  return hr;
}

// Clears the cached modem data, subscribes to the events, reads the first interface's identity and
// creates the reply event. A missing manager or container is skipped and still gives S_OK, so that
// result does not prove that a modem is present. After a failed subscription the remaining
// subscriptions and the identity read are skipped, but the event is still created.
HRESULT CMbimPort::Init() {
  m_readyState = MBN_READY_STATE_OFF;
  m_szDeviceId[0] = m_szFirmware[0] = m_szModelInfo[0] = m_szManufacturer[0] = '\0';
  m_szCustomBandClass[0] = m_szCustomDataClass[0] = '\0';
  m_ulSmsCaps = 0;
  std::memset(m_szK412Reply, 0, sizeof m_szK412Reply);

  HRESULT result = S_OK;
  bool bSubscribed = true;
  if (m_pInterfaceManager != nullptr) {
    IConnectionPointContainer* container = nullptr;
    if (SUCCEEDED(m_pInterfaceManager->QueryInterface(IID_IConnectionPointContainer,
                                                      reinterpret_cast<void**>(&container))) &&
        container != nullptr) {
      const struct {
        const IID* iid;
        // The sink is stored as the IUnknown of the matching base, since each event interface has
        // its own within this object.
        IUnknown* sink;
      } kEvents[] = {
          {&IID_IMbnInterfaceManagerEvents, static_cast<IMbnInterfaceManagerEvents*>(this)},
          {&IID_IMbnInterfaceEvents, static_cast<IMbnInterfaceEvents*>(this)},
          {&IID_IMbnSmsEvents, static_cast<IMbnSmsEvents*>(this)},
          {&IID_IMbnSignalEvents, static_cast<IMbnSignalEvents*>(this)},
          {&IID_IMbnRadioEvents, static_cast<IMbnRadioEvents*>(this)},
          {&IID_IMbnPinManagerEvents, static_cast<IMbnPinManagerEvents*>(this)},
          {&IID_IMbnPinEvents, static_cast<IMbnPinEvents*>(this)},
          {&IID_IMbnRegistrationEvents, static_cast<IMbnRegistrationEvents*>(this)},
      };
      int i = 0;
      for (const auto& event : kEvents) {
        // The eight entries take cookies 0 to 7 in table order; the device service events below
        // use 8 and 9. Adding an entry here would run into those fixed slots.
        const HRESULT hr = Advise(container, *event.iid, event.sink, &m_dwCookies[i++]);
        if (FAILED(hr)) {
          result = hr;
          bSubscribed = false;
          break;
        }
      }
      container->Release();
    }
  }
  if (bSubscribed && m_pDeviceServicesManager != nullptr) {
    IConnectionPointContainer* container = nullptr;
    if (SUCCEEDED(m_pDeviceServicesManager->QueryInterface(IID_IConnectionPointContainer,
                                                           reinterpret_cast<void**>(&container))) &&
        container != nullptr) {
      // The result of this subscription is ignored; only the one for OnSetCommandComplete's
      // interface, which carries the replies, decides success.
      Advise(container, IID_IMbnDeviceServiceStateEvents, static_cast<IMbnDeviceServiceStateEvents*>(this),
             &m_dwCookies[8]);
      const HRESULT hr =
          Advise(container, IID_IMbnDeviceServicesEvents, static_cast<IMbnDeviceServicesEvents*>(this), &m_dwCookies[9]);
      if (FAILED(hr)) {
        result = hr;
        bSubscribed = false;
      }
      container->Release();
    }
  }
  if (bSubscribed) {
    IMbnInterface* pInterface = GetFirstInterface();
    if (pInterface != nullptr) {
      MBN_READY_STATE state = MBN_READY_STATE_OFF;
      if (SUCCEEDED(pInterface->GetReadyState(&state))) m_readyState = state;
      MBN_INTERFACE_CAPS caps{};
      if (SUCCEEDED(pInterface->GetInterfaceCapability(&caps))) {
        CopyBstr(m_szDeviceId, sizeof m_szDeviceId, caps.deviceID);
        CopyBstr(m_szFirmware, sizeof m_szFirmware, caps.firmwareInfo);
        CopyBstr(m_szModelInfo, sizeof m_szModelInfo, caps.model);
        CopyBstr(m_szManufacturer, sizeof m_szManufacturer, caps.manufacturer);
        CopyBstr(m_szCustomBandClass, sizeof m_szCustomBandClass, caps.customBandClass);
        CopyBstr(m_szCustomDataClass, sizeof m_szCustomDataClass, caps.customDataClass);
        m_ulSmsCaps = caps.smsCaps;
        FreeCaps(caps);
      }
      IMbnSubscriberInformation* subscriber = nullptr;
      if (SUCCEEDED(pInterface->GetSubscriberInformation(&subscriber)) && subscriber != nullptr) {
        BSTR text = nullptr;
        // The subscriber and registration values are read and released without being kept. Each
        // string is freed only when its getter succeeded, and the pointer is nulled before it is
        // used again.
        if (SUCCEEDED(subscriber->get_SubscriberID(&text))) SysFreeString(text);
        text = nullptr;
        if (SUCCEEDED(subscriber->get_SimIccID(&text))) SysFreeString(text);
        SAFEARRAY* numbers = nullptr;
        if (SUCCEEDED(subscriber->get_TelephoneNumbers(&numbers)) && numbers != nullptr) SafeArrayDestroy(numbers);
        subscriber->Release();
      }
      IMbnRegistration* registration = nullptr;
      if (SUCCEEDED(pInterface->QueryInterface(IID_IMbnRegistration, reinterpret_cast<void**>(&registration))) &&
          registration != nullptr) {
        ULONG dataClass = 0;
        registration->GetCurrentDataClass(&dataClass);
        BSTR text = nullptr;
        if (SUCCEEDED(registration->GetProviderID(&text))) SysFreeString(text);
        text = nullptr;
        if (SUCCEEDED(registration->GetProviderName(&text))) SysFreeString(text);
        registration->Release();
      }
      pInterface->Release();
    }
  }
  if (m_hReplyEvent == INVALID_HANDLE_VALUE) {
    // The event resets itself, so one signal releases one wait, and it starts unsignalled.
    // CreateEventA reports failure as null, which is changed to the marker that the rest of the
    // class tests for.
    HANDLE h = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    m_hReplyEvent = h != nullptr ? h : INVALID_HANDLE_VALUE;
  }
  return result;
}

// The managers are released before CoUninitialize, because COM pointers must not be used after it.
// Clearing the pointers and the flag makes a second call do nothing.
int CMbimPort::Uninit() {
  if (m_pInterfaceManager != nullptr) m_pInterfaceManager->Release();
  if (m_pDeviceServicesManager != nullptr) m_pDeviceServicesManager->Release();
  m_pInterfaceManager = nullptr;
  m_pDeviceServicesManager = nullptr;
  if (m_bComInitialised) CoUninitialize();
  m_bComInitialised = false;
  return 0;
}

// Returns the first interface in the manager's list, or null. The list is fetched again on each
// call, so no interface is held between sends. The caller owns the returned reference and must
// release it.
IMbnInterface* CMbimPort::GetFirstInterface() {
  if (m_pInterfaceManager == nullptr) return nullptr;
  SAFEARRAY* interfaces = nullptr;
  if (FAILED(m_pInterfaceManager->GetInterfaces(&interfaces)) || interfaces == nullptr) return nullptr;
  LONG lower = 0;
  LONG upper = -1;
  IMbnInterface* pInterface = nullptr;
  // The element is fetched with its own reference, so it outlives the array destroyed below.
  if (SUCCEEDED(SafeArrayGetLBound(interfaces, 1, &lower)) && SUCCEEDED(SafeArrayGetUBound(interfaces, 1, &upper)) &&
      upper >= lower && SUCCEEDED(SafeArrayGetElement(interfaces, &lower, &pInterface)) && pInterface != nullptr) {
    MBN_READY_STATE state = MBN_READY_STATE_OFF;
    // Reading the ready state tests whether the interface responds; one that fails is given up and
    // the caller gets null.
    if (FAILED(pInterface->GetReadyState(&state))) {
      pInterface->Release();
      // Once a device ID is stored, later calls skip this query; Init empties it to force a new
      // read.
      pInterface = nullptr;
    } else if (m_szDeviceId[0] == '\0') {
      MBN_INTERFACE_CAPS caps{};
      if (SUCCEEDED(pInterface->GetInterfaceCapability(&caps))) {
        CopyBstr(m_szDeviceId, sizeof m_szDeviceId, caps.deviceID);
        FreeCaps(caps);
      }
    }
  } else {
    pInterface = nullptr;
  }
  SafeArrayDestroy(interfaces);
  return pInterface;
}

// Walks from the first interface to its ID, then to the device services context for that ID and on
// to the wanted service. Each step needs the one before it, and any failure gives null. The
// intermediate objects are released here, while the service belongs to the caller.
IMbnDeviceService* CMbimPort::FindService(const char16_t* serviceId) {
  if (m_pDeviceServicesManager == nullptr) return nullptr;
  IMbnInterface* pInterface = GetFirstInterface();
  if (pInterface == nullptr) return nullptr;
  IMbnDeviceService* service = nullptr;
  BSTR interfaceId = nullptr;
  if (SUCCEEDED(pInterface->get_InterfaceID(&interfaceId)) && interfaceId != nullptr) {
    IMbnDeviceServicesContext* context = nullptr;
    if (SUCCEEDED(m_pDeviceServicesManager->GetDeviceServicesContext(interfaceId, &context)) && context != nullptr) {
      // The COM call expects a BSTR with its length prefix, so the plain UTF-16 text cannot be
      // passed directly.
      BSTR id = SysAllocString(serviceId);
      if (FAILED(context->GetDeviceService(id, &service))) service = nullptr;
      SysFreeString(id);
      context->Release();
    }
    SysFreeString(interfaceId);
  }
  pInterface->Release();
  return service;
}

// The pending send ----------------------------------------------------------------------------

void CMbimPort::BeginSend(Channel channel) {
  EnterCriticalSection(&m_csReply);
  m_pending = channel;
  m_ulPendingId = 0;
  // Until SetPendingRequest sets this flag, completions are collected in m_early instead of being
  // compared with an ID.
  m_bIdKnown = false;
  m_bAnswered = false;
  m_replyStatus = S_OK;
  m_early.clear();
  if (channel == Channel::Tunnel) std::memset(m_szTunnelReply, 0, sizeof m_szTunnelReply);
  if (channel == Channel::Maker) std::memset(m_szK412Reply, 0, sizeof m_szK412Reply);
  // Removes a signal left by an answer nobody waited for, which would otherwise end the next wait
  // at once.
  if (m_hReplyEvent != INVALID_HANDLE_VALUE) ResetEvent(m_hReplyEvent);
  LeaveCriticalSection(&m_csReply);
}

// Tells the exchange which request to wait for, or that none went out. For example, if the
// completion for request 7 came in before SetCommand returned 7, it is found in m_early and stored
// here, and the waiting thread is released just as if it had arrived later.
void CMbimPort::SetPendingRequest(HRESULT hrSet, ULONG ulRequestId) {
  EnterCriticalSection(&m_csReply);
  m_bIdKnown = true;
  if (FAILED(hrSet) || ulRequestId == 0) {
    // The command did not go out: no completion will come.
    m_ulPendingId = 0;
    m_bAnswered = true;
    m_replyStatus = FAILED(hrSet) ? hrSet : E_FAIL;
    // Signalling a failed send lets the waiter return immediately instead of sitting out its
    // timeout. It then finds a status other than S_OK and takes no text.
    if (m_hReplyEvent != INVALID_HANDLE_VALUE) SetEvent(m_hReplyEvent);
  } else {
    m_ulPendingId = ulRequestId;
    for (const EarlyCompletion& early : m_early) {
      if (early.ulRequestId == ulRequestId) {
        StoreAnswerLocked(early.status, early.strAnswer);
        break;
      }
    }
  }
  // Completions with other IDs belong to earlier requests and are discarded.
  m_early.clear();
  LeaveCriticalSection(&m_csReply);
}

// Closes the exchange, so that a completion arriving after a timeout is ignored and cannot be
// taken as the answer to a later command.
void CMbimPort::EndSend() {
  EnterCriticalSection(&m_csReply);
  m_pending = Channel::None;
  m_early.clear();
  LeaveCriticalSection(&m_csReply);
}

// The caller must hold m_csReply. The reply goes into the buffer of the pending channel only when
// the status is S_OK, but the event is signalled either way so that a failed command ends the wait
// too.
void CMbimPort::StoreAnswerLocked(HRESULT status, const CString& strAnswer) {
  m_bAnswered = true;
  m_replyStatus = status;
  if (status == S_OK) {
    if (m_pending == Channel::Tunnel) {
      CopyText(m_szTunnelReply, strAnswer.GetString());
    } else if (m_pending == Channel::Maker) {
      // An empty answer on this channel becomes +OK, which keeps it distinct from no completion at
      // all; IsEmptyAnswer still counts it as no answer.
      CopyText(m_szK412Reply, strAnswer.IsEmpty() ? "+OK" : strAnswer.GetString());
    }
  }
  if (m_hReplyEvent != INVALID_HANDLE_VALUE) SetEvent(m_hReplyEvent);
}

// True only when the event was signalled in time, and that uses up the signal. False covers both a
// timeout and an event that was never created.
bool CMbimPort::WaitForAnswer(DWORD dwTimeoutMs) {
  if (m_hReplyEvent == INVALID_HANDLE_VALUE) return false;
  return WaitForSingleObject(m_hReplyEvent, dwTimeoutMs) == WAIT_OBJECT_0;
}

// Sending -------------------------------------------------------------------------------------

int CMbimPort::SendAt(const char* szCommand, int /*iReserved*/) {
  // Starting before the checks below clears the old reply, so a refused command cannot make
  // WaitResponse return an earlier answer.
  BeginSend(Channel::Tunnel);
  if (szCommand == nullptr) return 0;
  const std::size_t length = std::strlen(szCommand);
  // The copy below writes the command and two more bytes into request, so kTunnelMaxCommand must
  // stay at least two below kTunnelRequestSize.
  if (length > static_cast<std::size_t>(kTunnelMaxCommand)) {
    DebugTrace("%s: %d characters do not fit the AT tunnel's request, not sent\n",
               MaskAccessCode(szCommand).Left(32).GetString(), static_cast<int>(length));
    return 0;
  }
  IMbnDeviceService* service = FindService(kAtTunnelServiceId);
  if (service == nullptr) return 0;

  BOOL bWasOpen = FALSE;
  // If the state cannot be read, the session is treated as closed and opened.
  if (FAILED(service->get_IsCommandSessionOpen(&bWasOpen))) bWasOpen = FALSE;
  if (!bWasOpen) {
    ULONG ulSessionId = 0;
    service->OpenCommandSession(&ulSessionId);
    Sleep(kSessionOpenPauseMs);
  }
  Sleep(10);

  // The tunnel takes a request of fixed size, and the rest stays zero: AT becomes the two letters,
  // a carriage return, a line feed and then zeros up to the end.
  BYTE request[kTunnelRequestSize] = {};
  std::memcpy(request, szCommand, length);
  request[length] = '\r';
  request[length + 1] = '\n';

  int result = 0;
  SAFEARRAY* psa = SafeArrayCreateVector(VT_UI1, 0, kTunnelRequestSize);
  if (psa == nullptr) {
    DebugTrace("%s", "SafeArrayCreate Memory allocation failure\n");
    std::fputs("SafeArrayCreate Memory allocation failure\n", stdout);
  }
  bool bFilled = psa != nullptr;
  for (LONG i = 0; bFilled && i < kTunnelRequestSize; ++i) {
    if (FAILED(SafeArrayPutElement(psa, &i, &request[i]))) {
      SafeArrayDestroy(psa);
      // Cleared so that the release further down does not destroy the array a second time.
      psa = nullptr;
      DebugTrace("%s", "SafeArrayPutElement FAILED\n");
      bFilled = false;
    }
  }
  if (!bFilled) {
    DebugTrace("%s", "psaCommandData == NULL");
    std::fputs("psaCommandData == NULL", stdout);
    // No request was made, so the exchange is ended at once and WaitResponse does not wait for it.
    SetPendingRequest(E_FAIL, 0);
  } else {
    ULONG ulRequestId = 0;
    const HRESULT hr = service->SetCommand(kAtSetCommandId, psa, &ulRequestId);
    // Must come right after SetCommand, as any completion is held back in m_early until the ID is
    // known.
    SetPendingRequest(hr, ulRequestId);
    // A reply that arrives during this pause is not lost: the event stays signalled until
    // WaitResponse consumes it. The pause adds to the caller's own timeout, so a wait of 3000 ms
    // can take about four seconds in all.
    Sleep(1000);
    result = 1;
  }
  if (psa != nullptr) SafeArrayDestroy(psa);
  if (bWasOpen) {
    ULONG ulSessionId = 0;
    service->CloseCommandSession(&ulSessionId);
  }
  service->Release();
  return result;
}

// Second half of a SendAt exchange. It returns 1 only when reply text was copied. A timeout or a
// failed status gives 0 and an empty reply, while a successful completion without text gives 0 and
// a fixed message.
int CMbimPort::WaitResponse(char* szReply, int iReplySize, int iTimeoutMs) {
  const DWORD dwTimeout = iTimeoutMs <= 0 ? kDefaultWaitMs : static_cast<DWORD>(iTimeoutMs);
  if (szReply != nullptr && iReplySize > 0) szReply[0] = '\0';
  const bool bSignalled = WaitForAnswer(dwTimeout);
  int result = 0;
  EnterCriticalSection(&m_csReply);
  // The channel is checked as well, so a signal from any other kind of exchange is not taken for a
  // tunnel reply.
  if (bSignalled && m_pending == Channel::Tunnel && m_bAnswered && m_replyStatus == S_OK && szReply != nullptr &&
      iReplySize > 0) {
    if (m_szTunnelReply[0] != '\0') {
      CopyText(szReply, static_cast<std::size_t>(iReplySize), m_szTunnelReply);
      result = 1;
    } else {
      // IsEmptyAnswer recognises this text after trimming the line end, so the spelling must
      // change in both places or in neither.
      CopyText(szReply, static_cast<std::size_t>(iReplySize), "Mbin respnse but no buffer\r\n");
    }
  }
  LeaveCriticalSection(&m_csReply);
  // Needed after a timeout as well, or a late completion would still be accepted.
  EndSend();
  return result;
}

// Runs a complete exchange on the other AT service and returns when the answer is in or the wait
// is over. Unlike SendAt, it sends exactly the command's bytes, with no line end and no padding.
// The reply is emptied first and stays empty if the service is missing, the command fails or the
// time runs out.
void CMbimPort::SendAtLocked(const char* szCommand, char* szReply, int iReplySize, bool bClose) {
  if (szReply != nullptr && iReplySize > 0) szReply[0] = '\0';
  if (szCommand == nullptr) return;
  IMbnDeviceService* service = FindService(kMakerAtServiceId);
  if (service == nullptr) return;
  BOOL bWasOpen = FALSE;
  if (FAILED(service->get_IsCommandSessionOpen(&bWasOpen))) bWasOpen = FALSE;
  if (!bWasOpen) {
    ULONG ulSessionId = 0;
    service->OpenCommandSession(&ulSessionId);
    Sleep(kSessionOpenPauseMs);
  }

  // Held until the exchange is closed, so two callers of this method cannot overwrite each other's
  // pending request and reply.
  EnterCriticalSection(&m_lock);
  SAFEARRAY* psa = BytesToSafeArray(reinterpret_cast<const BYTE*>(szCommand), static_cast<ULONG>(std::strlen(szCommand)));
  m_bCloseFlag = bClose;
  BeginSend(Channel::Maker);
  ULONG ulRequestId = 0;
  // A failed allocation is passed on as an error, so SetPendingRequest ends the wait below
  // immediately.
  const HRESULT hr = psa != nullptr ? service->SetCommand(kAtSetCommandId, psa, &ulRequestId) : E_OUTOFMEMORY;
  SetPendingRequest(hr, ulRequestId);
  // This query gets up to 3.5 seconds, against one second for other commands.
  if (std::strstr(szCommand, "AT+BODYSAR?") != nullptr) {
    Sleep(500);
    WaitForAnswer(3000);
  } else {
    WaitForAnswer(1000);
  }
  if (psa != nullptr) SafeArrayDestroy(psa);
  if (m_bCloseFlag && bWasOpen) {
    ULONG ulSessionId = 0;
    service->CloseCommandSession(&ulSessionId);
  }
  EnterCriticalSection(&m_csReply);
  // The decision rests on m_bAnswered, not on the wait's result, so an answer stored just after
  // the timeout but before this lock is still used.
  if (m_bAnswered && m_replyStatus == S_OK && szReply != nullptr && iReplySize > 0) {
    CopyText(szReply, static_cast<std::size_t>(iReplySize), m_szK412Reply);
  }
  LeaveCriticalSection(&m_csReply);
  EndSend();
  LeaveCriticalSection(&m_lock);
  service->Release();
}

// Reads the model word from Skeleton.ini in the current directory. If the file is missing, a
// message box is shown and the whole process ends with code 255, so callers never see that case. A
// missing MODEL entry gives an empty word.
void CMbimPort::ReadModel() {
  char szDir[MAX_PATH] = {};
  GetCurrentDirectoryA(sizeof szDir, szDir);
  // The extra 16 characters hold the backslash, the 12-character file name and the terminator
  // behind a directory of full length.
  char szIni[MAX_PATH + 16] = {};
  FormatText(szIni, sizeof szIni, "%s\\Skeleton.ini", szDir);
  if (GetFileAttributesA(szIni) == INVALID_FILE_ATTRIBUTES) {
    char szMessage[MAX_PATH + 64] = {};
    FormatText(szMessage, sizeof szMessage, "Can't Find (%s) File.", szIni);
    MessageBoxA(nullptr, szMessage, nullptr, MB_OK);
    ExitProcess(255);
  }
  char szModel[kMbimModelWordSize] = {};
  // The file is read before the lock is taken, so m_csReply is held only for the copy.
  GetPrivateProfileStringA("DEVICE_INFO", "MODEL", "", szModel, sizeof szModel, szIni);
  EnterCriticalSection(&m_csReply);
  CopyText(m_szModelWord, szModel);
  LeaveCriticalSection(&m_csReply);
}

// Builds a byte array holding a copy of the input, which may be released afterwards. The caller
// must destroy the result; null means that nothing is left to free.
SAFEARRAY* CMbimPort::BytesToSafeArray(const BYTE* pBytes, ULONG ulCount) {
  SAFEARRAY* psa = SafeArrayCreateVector(VT_UI1, 0, ulCount);
  if (psa == nullptr) return nullptr;
  for (LONG i = 0; i < static_cast<LONG>(ulCount); ++i) {
    // SafeArrayPutElement takes a pointer to non-const data, so each byte goes through a local
    // copy.
    BYTE b = pBytes[i];
    if (FAILED(SafeArrayPutElement(psa, &i, &b))) {
      SafeArrayDestroy(psa);
      return nullptr;
    }
  }
  return psa;
}

// Decodes a tunnel reply as plain text up to the first zero byte, which drops any zero padding. An
// unreadable array becomes ERROR, which SendItemAt then classes as an error answer, whereas an
// empty array gives empty text.
CString CMbimPort::TunnelText(SAFEARRAY* psa) {
  std::vector<BYTE> bytes;
  if (!ArrayBytes(psa, bytes)) return CString("ERROR");
  std::size_t length = 0;
  while (length < bytes.size() && bytes[length] != 0) ++length;
  return CString(reinterpret_cast<const char*>(bytes.data()), static_cast<int>(length));
}

// Decodes a reply that begins with a four-byte length, lowest byte first. The bytes 2, 0, 0, 0,
// 'O', 'K' give a length of 2 and the text OK. Fewer than four bytes, or an unreadable array, give
// empty text.
CString CMbimPort::SafeArrayToString(SAFEARRAY* psa) {
  std::vector<BYTE> bytes;
  if (!ArrayBytes(psa, bytes) || bytes.size() < 4) return CString();
  const ULONG ulLength = static_cast<ULONG>(bytes[0]) | (static_cast<ULONG>(bytes[1]) << 8) |
                         (static_cast<ULONG>(bytes[2]) << 16) | (static_cast<ULONG>(bytes[3]) << 24);
  // The text ends at the announced length, the end of the array or a zero byte, whichever comes
  // first. With a length of 1000 but only six bytes received, two characters are read.
  std::size_t length = 0;
  while (length < ulLength && 4 + length < bytes.size() && bytes[4 + length] != 0) ++length;
  return CString(reinterpret_cast<const char*>(bytes.data() + 4), static_cast<int>(length));
}

// IUnknown ------------------------------------------------------------------------------------

HRESULT CMbimPort::QueryInterface(REFIID riid, void** ppvObject) {
  if (ppvObject == nullptr) return E_POINTER;
  *ppvObject = nullptr;
  // Each event interface is a separate base with its own function table, so every branch must cast
  // to exactly the interface asked for; another base's pointer would make the caller call the
  // wrong functions.
  if (riid == IID_IMbnConnectionEvents) {
    *ppvObject = static_cast<IMbnConnectionEvents*>(this);
  } else if (riid == IID_IMbnInterfaceEvents) {
    *ppvObject = static_cast<IMbnInterfaceEvents*>(this);
  } else if (riid == IID_IMbnInterfaceManagerEvents) {
    *ppvObject = static_cast<IMbnInterfaceManagerEvents*>(this);
  } else if (riid == IID_IMbnRegistrationEvents) {
    *ppvObject = static_cast<IMbnRegistrationEvents*>(this);
  } else if (riid == IID_IMbnConnectionManagerEvents) {
    *ppvObject = static_cast<IMbnConnectionManagerEvents*>(this);
  } else if (riid == IID_IMbnPinManagerEvents) {
    *ppvObject = static_cast<IMbnPinManagerEvents*>(this);
  } else if (riid == IID_IMbnPinEvents) {
    *ppvObject = static_cast<IMbnPinEvents*>(this);
  } else if (riid == IID_IMbnSignalEvents) {
    *ppvObject = static_cast<IMbnSignalEvents*>(this);
  } else if (riid == IMbnConnectionContextEvents::kIID) {
    *ppvObject = static_cast<IMbnConnectionContextEvents*>(this);
  } else if (riid == IMbnConnectionProfileEvents::kIID) {
    *ppvObject = static_cast<IMbnConnectionProfileEvents*>(this);
  } else if (riid == IID_IMbnSmsEvents) {
    *ppvObject = static_cast<IMbnSmsEvents*>(this);
  } else if (riid == IMbnServiceActivationEvents::kIID) {
    *ppvObject = static_cast<IMbnServiceActivationEvents*>(this);
  } else if (riid == IMbnConnectionProfileManagerEvents::kIID) {
    *ppvObject = static_cast<IMbnConnectionProfileManagerEvents*>(this);
  } else if (riid == IID_IMbnRadioEvents) {
    *ppvObject = static_cast<IMbnRadioEvents*>(this);
  } else if (riid == IMbnMultiCarrierEvents::kIID) {
    *ppvObject = static_cast<IMbnMultiCarrierEvents*>(this);
  } else if (riid == IID_IMbnDeviceServiceStateEvents) {
    *ppvObject = static_cast<IMbnDeviceServiceStateEvents*>(this);
  } else if (riid == IID_IMbnDeviceServicesEvents) {
    *ppvObject = static_cast<IMbnDeviceServicesEvents*>(this);
  } else {
    // The output pointer was already set to null above, as COM requires for a refused interface.
    return E_NOINTERFACE;
  }
  return S_OK;
}

// The count is changed atomically because COM may call from several threads.
ULONG CMbimPort::AddRef() { return static_cast<ULONG>(InterlockedIncrement(&m_lRef)); }

// Reaching zero deletes nothing, so the count does not control the object's lifetime; it has to
// outlive its subscriptions by other means.
ULONG CMbimPort::Release() { return static_cast<ULONG>(InterlockedDecrement(&m_lRef)); }

// The completion of a set command -------------------------------------------------------------

HRESULT CMbimPort::OnSetCommandComplete(IMbnDeviceService* deviceService, ULONG /*responseID*/,
                                        SAFEARRAY* deviceServiceData, HRESULT status, ULONG requestID) {
  // Refreshes the model word on every completion, before the lock below is taken, so the file
  // access does not hold up a sender.
  ReadModel();
  if (deviceService != nullptr) {
    BSTR id = nullptr;
    if (SUCCEEDED(deviceService->get_DeviceServiceID(&id))) SysFreeString(id);
  }
  EnterCriticalSection(&m_csReply);
  // Completions are ignored when no send is open or the answer is already in, so the first
  // matching one wins.
  if (m_pending != Channel::None && !m_bAnswered) {
    // The answer's form follows the service the awaited command went to.
    CString strAnswer;
    if (status == S_OK) {
      strAnswer = m_pending == Channel::Maker ? SafeArrayToString(deviceServiceData) : TunnelText(deviceServiceData);
    }
    if (!m_bIdKnown) {
      // The answer is decoded before it is stored, because the array belongs to the caller and may
      // be gone after this method returns.
      if (m_early.size() < kMaxEarlyCompletions) m_early.push_back({requestID, status, strAnswer});
    } else if (requestID == m_ulPendingId) {
      StoreAnswerLocked(status, strAnswer);
    } else {
      // This happens when an earlier command timed out and finishes late: with request 8 awaited,
      // a completion for 7 is traced and dropped, and the wait goes on.
      DebugTrace("OnSetCommandComplete: request %lu is not the one awaited (%lu), dropped\n",
                 static_cast<unsigned long>(requestID), static_cast<unsigned long>(m_ulPendingId));
    }
  }
  LeaveCriticalSection(&m_csReply);
  return S_OK;
}

// Events that read values and keep none -------------------------------------------------------

HRESULT CMbimPort::OnReadyStateChange(IMbnInterface* newInterface) {
  MBN_READY_STATE state = MBN_READY_STATE_OFF;
  if (newInterface != nullptr) newInterface->GetReadyState(&state);
  return S_OK;
}

HRESULT CMbimPort::OnRegisterModeAvailable(IMbnRegistration* registration) {
  MBN_REGISTER_MODE mode = MBN_REGISTER_MODE_NONE;
  if (registration != nullptr) registration->GetRegisterMode(&mode);
  return S_OK;
}

// Queries the registration's values one after another; the numeric ones share a single variable
// because none is kept.
HRESULT CMbimPort::OnPacketServiceStateChange(IMbnRegistration* registration) {
  if (registration == nullptr) return S_OK;
  ULONG value = 0;
  registration->GetAvailableDataClasses(&value);
  registration->GetCurrentDataClass(&value);
  registration->GetPacketAttachNetworkError(&value);
  registration->GetRegistrationNetworkError(&value);
  // Both getters have the same signature, so pointers to members let one loop read and free each
  // string.
  for (auto get : {&IMbnRegistration::GetProviderID, &IMbnRegistration::GetProviderName}) {
    BSTR text = nullptr;
    if (SUCCEEDED((registration->*get)(&text))) SysFreeString(text);
  }
  MBN_REGISTER_MODE mode = MBN_REGISTER_MODE_NONE;
  registration->GetRegisterMode(&mode);
  MBN_REGISTER_STATE state = MBN_REGISTER_STATE_NONE;
  registration->GetRegisterState(&state);
  BSTR roaming = nullptr;
  if (SUCCEEDED(registration->GetRoamingText(&roaming))) SysFreeString(roaming);
  return S_OK;
}

HRESULT CMbimPort::OnSignalStateChange(IMbnSignal* signal) {
  ULONG strength = 0;
  if (signal != nullptr) signal->GetSignalStrength(&strength);
  return S_OK;
}

HRESULT CMbimPort::OnEventNotification(IMbnDeviceService* deviceService, ULONG, SAFEARRAY*) {
  if (deviceService != nullptr) {
    BSTR id = nullptr;
    if (SUCCEEDED(deviceService->get_DeviceServiceID(&id))) SysFreeString(id);
  }
  return S_OK;
}

// Asks for each newly arrived message by its index, in PDU format. A failed status query is
// returned to the caller, but a failed read request is ignored.
HRESULT CMbimPort::OnSmsStatusChange(IMbnSms* sms) {
  if (sms == nullptr) return S_OK;
  MBN_SMS_STATUS_INFO info{};
  const HRESULT hr = sms->GetSmsStatus(&info);
  if (FAILED(hr)) return hr;
  if (info.flag == MBN_SMS_FLAG_NEW_MESSAGE) {
    MBN_SMS_FILTER filter{MBN_SMS_FLAG_INDEX, info.messageIndex};
    ULONG ulRequestId = 0;
    sms->SmsRead(&filter, MBN_SMS_FORMAT_PDU, &ulRequestId);
  }
  return S_OK;
}

// Events that only return ---------------------------------------------------------------------

HRESULT CMbimPort::OnConnectComplete(IMbnConnection*, ULONG, HRESULT) { return S_OK; }
// The handlers from here on take no action, but each must be defined because the event interfaces
// declare them. S_OK tells the sender that the event was accepted.
HRESULT CMbimPort::OnDisconnectComplete(IMbnConnection*, ULONG, HRESULT) { return S_OK; }
HRESULT CMbimPort::OnConnectStateChange(IMbnConnection*) { return S_OK; }
HRESULT CMbimPort::OnVoiceCallStateChange(IMbnConnection*) { return S_OK; }
HRESULT CMbimPort::OnInterfaceCapabilityAvailable(IMbnInterface*) { return S_OK; }
HRESULT CMbimPort::OnSubscriberInformationChange(IMbnInterface*) { return S_OK; }
HRESULT CMbimPort::OnEmergencyModeChange(IMbnInterface*) { return S_OK; }
HRESULT CMbimPort::OnHomeProviderAvailable(IMbnInterface*) { return S_OK; }
HRESULT CMbimPort::OnPreferredProvidersChange(IMbnInterface*) { return S_OK; }
HRESULT CMbimPort::OnSetPreferredProvidersComplete(IMbnInterface*, ULONG, HRESULT) { return S_OK; }
HRESULT CMbimPort::OnScanNetworkComplete(IMbnInterface*, ULONG, HRESULT) { return S_OK; }
HRESULT CMbimPort::OnInterfaceArrival(IMbnInterface*) { return S_OK; }
// Nothing has to be dropped on removal, since GetFirstInterface asks the manager for the list on
// each call.
HRESULT CMbimPort::OnInterfaceRemoval(IMbnInterface*) { return S_OK; }
HRESULT CMbimPort::OnRegisterStateChange(IMbnRegistration*) { return S_OK; }
HRESULT CMbimPort::OnSetRegisterModeComplete(IMbnRegistration*, ULONG, HRESULT) { return S_OK; }
HRESULT CMbimPort::OnConnectionArrival(IMbnConnection*) { return S_OK; }
HRESULT CMbimPort::OnConnectionRemoval(IMbnConnection*) { return S_OK; }
HRESULT CMbimPort::OnPinListAvailable(IMbnPinManager*) { return S_OK; }
HRESULT CMbimPort::OnGetPinStateComplete(IMbnPinManager*, MBN_PIN_INFO, ULONG, HRESULT) { return S_OK; }
HRESULT CMbimPort::OnEnableComplete(IMbnPin*, MBN_PIN_INFO*, ULONG, HRESULT) { return S_OK; }
HRESULT CMbimPort::OnDisableComplete(IMbnPin*, MBN_PIN_INFO*, ULONG, HRESULT) { return S_OK; }
HRESULT CMbimPort::OnEnterComplete(IMbnPin*, MBN_PIN_INFO*, ULONG, HRESULT) { return S_OK; }
HRESULT CMbimPort::OnChangeComplete(IMbnPin*, MBN_PIN_INFO*, ULONG, HRESULT) { return S_OK; }
HRESULT CMbimPort::OnUnblockComplete(IMbnPin*, MBN_PIN_INFO*, ULONG, HRESULT) { return S_OK; }
HRESULT CMbimPort::OnProvisionedContextListChange(IMbnConnectionContext*) { return S_OK; }
HRESULT CMbimPort::OnSetProvisionedContextComplete(IMbnConnectionContext*, ULONG, HRESULT) { return S_OK; }
HRESULT CMbimPort::OnProfileUpdate(IMbnConnectionProfile*) { return S_OK; }
HRESULT CMbimPort::OnSmsConfigurationChange(IMbnSms*) { return S_OK; }
HRESULT CMbimPort::OnSetSmsConfigurationComplete(IMbnSms*, ULONG, HRESULT) { return S_OK; }
HRESULT CMbimPort::OnSmsSendComplete(IMbnSms*, ULONG, HRESULT) { return S_OK; }
// The reads started by OnSmsStatusChange finish here, and the message content is not kept.
HRESULT CMbimPort::OnSmsReadComplete(IMbnSms*, MBN_SMS_FORMAT, SAFEARRAY*, VARIANT_BOOL, ULONG, HRESULT) { return S_OK; }
HRESULT CMbimPort::OnSmsNewClass0Message(IMbnSms*, MBN_SMS_FORMAT, SAFEARRAY*) { return S_OK; }
HRESULT CMbimPort::OnSmsDeleteComplete(IMbnSms*, ULONG, HRESULT) { return S_OK; }
HRESULT CMbimPort::OnActivationComplete(IMbnServiceActivation*, SAFEARRAY*, ULONG, HRESULT, ULONG) { return S_OK; }
HRESULT CMbimPort::OnConnectionProfileArrival(IMbnConnectionProfile*) { return S_OK; }
HRESULT CMbimPort::OnConnectionProfileRemoval(IMbnConnectionProfile*) { return S_OK; }
HRESULT CMbimPort::OnRadioStateChange(IMbnRadio*) { return S_OK; }
HRESULT CMbimPort::OnSetSoftwareRadioStateComplete(IMbnRadio*, ULONG, HRESULT) { return S_OK; }
HRESULT CMbimPort::OnSetHomeProviderComplete(IMbnMultiCarrier*, ULONG, HRESULT) { return S_OK; }
HRESULT CMbimPort::OnCurrentCellularClassChange(IMbnMultiCarrier*) { return S_OK; }
// This overload and the next belong to the multi-carrier interface; the versions taking
// IMbnInterface are separate functions, told apart by the parameter type.
HRESULT CMbimPort::OnPreferredProvidersChange(IMbnMultiCarrier*) { return S_OK; }
HRESULT CMbimPort::OnScanNetworkComplete(IMbnMultiCarrier*, ULONG, HRESULT) { return S_OK; }
HRESULT CMbimPort::OnInterfaceCapabilityChange(IMbnMultiCarrier*) { return S_OK; }
HRESULT CMbimPort::OnSessionsStateChange(BSTR, MBN_DEVICE_SERVICE_SESSIONS_STATE) { return S_OK; }
HRESULT CMbimPort::OnQuerySupportedCommandsComplete(IMbnDeviceService*, SAFEARRAY*, HRESULT, ULONG) { return S_OK; }
// Nothing is signalled here, so the senders rely on a fixed pause after opening a session.
HRESULT CMbimPort::OnOpenCommandSessionComplete(IMbnDeviceService*, HRESULT, ULONG) { return S_OK; }
HRESULT CMbimPort::OnCloseCommandSessionComplete(IMbnDeviceService*, HRESULT, ULONG) { return S_OK; }
// Replies are taken from set commands only, as both senders use SetCommand.
HRESULT CMbimPort::OnQueryCommandComplete(IMbnDeviceService*, ULONG, SAFEARRAY*, HRESULT, ULONG) { return S_OK; }
HRESULT CMbimPort::OnOpenDataSessionComplete(IMbnDeviceService*, HRESULT, ULONG) { return S_OK; }
HRESULT CMbimPort::OnCloseDataSessionComplete(IMbnDeviceService*, HRESULT, ULONG) { return S_OK; }
HRESULT CMbimPort::OnWriteDataComplete(IMbnDeviceService*, HRESULT, ULONG) { return S_OK; }
HRESULT CMbimPort::OnReadData(IMbnDeviceService*, SAFEARRAY*) { return S_OK; }
HRESULT CMbimPort::OnInterfaceStateChange(BSTR, MBN_DEVICE_SERVICES_INTERFACE_STATE) { return S_OK; }
