/*
 * Sends byte commands to a Mobile Broadband device service through COM and collects the answers
 * that arrive in callbacks. Open makes the two managers and registers an event sink; then a
 * session is opened and a command set, and the sink matches the completion by request id, stores
 * the bytes and signals the event the sender waits on. ExecuteCmd does that whole round under a
 * named mutex, while the session, send and receive methods offer it as single steps. Close
 * unregisters the sink, releases the interfaces and deletes the channel, so no call may follow it.
 */
#include "mbim_channel.h"

#include <cstring>

#include "library_log.h"
#include "plat/bstr.h"
#include "plat/com.h"
#include "plat/handles.h"
#include "plat/safearray.h"

using namespace plat;

namespace {

constexpr DWORD kSessionWaitMs = 5000;
constexpr DWORD kAnswerWaitMs = 5000;
constexpr DWORD kRequestIdWaitMs = 20480;

}  // namespace

// CDefaultServiceEvent ---------------------------------------------------------------------------

CDefaultServiceEvent::CDefaultServiceEvent(IGlobalTools::ILog* log)
    : m_hSession(CreateEventA(nullptr, FALSE, FALSE, nullptr)),
      m_hAnswer(CreateEventA(nullptr, FALSE, FALSE, nullptr)),
      m_hDataSession(CreateEventA(nullptr, FALSE, FALSE, nullptr)),
      m_hRequestIdKnown(CreateEventA(nullptr, TRUE, FALSE, nullptr)),
      m_hDetached(CreateEventA(nullptr, TRUE, FALSE, nullptr)),
      m_pLog(log) {
  // The session, answer and data-session events reset themselves when a wait succeeds, so one
  // signal ends one wait. The request-id and detached events are manual-reset: they stay set for
  // callbacks that come later.
  InitializeCriticalSection(&m_cs);
  // The sink holds its own reference because COM may keep the sink, and call it, for longer than
  // the channel holds the log; the destructor gives it back.
  if (m_pLog != nullptr) m_pLog->AddRef();
}

CDefaultServiceEvent::~CDefaultServiceEvent() {
  for (HANDLE h : {m_hSession, m_hAnswer, m_hDataSession, m_hRequestIdKnown, m_hDetached}) {
    if (h != nullptr) CloseHandle(h);
  }
  DeleteCriticalSection(&m_cs);
  if (m_pLog != nullptr) m_pLog->Release();
}

HRESULT CDefaultServiceEvent::QueryInterface(REFIID riid, void** object) {
  if (object == nullptr) return E_POINTER;
  if (riid == IID_IMbnDeviceServicesEvents) {
    *object = static_cast<IMbnDeviceServicesEvents*>(this);
    AddRef();
    return S_OK;
  }
  *object = nullptr;
  return E_NOINTERFACE;
}

ULONG CDefaultServiceEvent::AddRef() { return static_cast<ULONG>(InterlockedIncrement(&m_lRef)); }

ULONG CDefaultServiceEvent::Release() {
  const LONG left = InterlockedDecrement(&m_lRef);
  // After the delete no member may be read, so the return value comes from the local copy.
  if (left == 0) delete this;
  return static_cast<ULONG>(left);
}

// Clears what an earlier exchange may have left behind. A late session or answer signal would end
// the next wait at once, and old bytes would stand in front of the new answer, since Append only
// adds.
void CDefaultServiceEvent::Reset() {
  ResetEvent(m_hSession);
  ResetEvent(m_hAnswer);
  ClearRequestId();
  EnterCriticalSection(&m_cs);
  m_answer.clear();
  LeaveCriticalSection(&m_cs);
}

void CDefaultServiceEvent::SetRequestId(ULONG requestId) {
  // The id is stored before the event is set, so a callback released by the event reads the new id
  // and not the old one.
  InterlockedExchange(&m_ulExpectedId, static_cast<LONG>(requestId));
  SetEvent(m_hRequestIdKnown);
}

// Until the next SetRequestId, completions wait in OnSetCommandComplete instead of being compared
// with a stale id.
void CDefaultServiceEvent::ClearRequestId() {
  InterlockedExchange(&m_ulExpectedId, 0);
  ResetEvent(m_hRequestIdKnown);
}

// Nothing resets this event, so a detached sink cannot be used for another exchange.
void CDefaultServiceEvent::Detach() { SetEvent(m_hDetached); }

std::string CDefaultServiceEvent::TakeAnswer() {
  EnterCriticalSection(&m_cs);
  std::string answer;
  // The swap hands over the collected bytes and leaves the buffer empty in one step under the
  // lock, so no block appended by a callback is lost or delivered twice.
  answer.swap(m_answer);
  LeaveCriticalSection(&m_cs);
  return answer;
}

// Adds the bytes of a one-dimensional array to the pending answer, so several blocks can gather
// until TakeAnswer fetches them. When the array is null or cannot be read, the answer stays as it
// was.
void CDefaultServiceEvent::Append(SAFEARRAY* data) {
  LONG lower = 0, upper = -1;
  void* bytes = nullptr;
  if (data == nullptr || FAILED(SafeArrayGetLBound(data, 1, &lower)) || FAILED(SafeArrayGetUBound(data, 1, &upper)) ||
      FAILED(SafeArrayAccessData(data, &bytes))) {
    m_pLog->Write(LOG_LEVEL_ERROR, "[Fail] Get At Response Success. Length %d", 0);
    return;
  }
  // Both bounds are inclusive: 0 and 4 give 5 bytes. An upper bound below the lower one is an
  // empty array and gives 0.
  const LONG length = upper >= lower ? upper - lower + 1 : 0;
  EnterCriticalSection(&m_cs);
  m_answer.append(static_cast<const char*>(bytes), static_cast<size_t>(length));
  LeaveCriticalSection(&m_cs);
  SafeArrayUnaccessData(data);
  m_pLog->Write(LOG_LEVEL_INFO, "[success] Get At Response Success. Length %d", static_cast<int>(length));
}

HRESULT CDefaultServiceEvent::OnQuerySupportedCommandsComplete(IMbnDeviceService*, SAFEARRAY*, HRESULT, ULONG) {
  return S_OK;
}

HRESULT CDefaultServiceEvent::OnOpenCommandSessionComplete(IMbnDeviceService*, HRESULT status, ULONG requestId) {
  m_pLog->Write(LOG_LEVEL_ERROR, "[info]OnOpenCommandSessionComplete status=0x%x, requestID=%d",
                static_cast<unsigned>(status), static_cast<int>(requestId));
  SetEvent(m_hSession);
  return S_OK;
}

HRESULT CDefaultServiceEvent::OnCloseCommandSessionComplete(IMbnDeviceService*, HRESULT status, ULONG requestId) {
  m_pLog->Write(LOG_LEVEL_ERROR, "[info]OnCloseCommandSessionComplete status=0x%x, requestID=%d",
                static_cast<unsigned>(status), static_cast<int>(requestId));
  // Opening and closing share one event; a session is closed only after its opening has been
  // waited for, so the two signals are taken in turn.
  SetEvent(m_hSession);
  return S_OK;
}

HRESULT CDefaultServiceEvent::OnSetCommandComplete(IMbnDeviceService*, ULONG, SAFEARRAY* data, HRESULT status,
                                                   ULONG requestId) {
  m_pLog->Write(LOG_LEVEL_INFO, "[Success] OnSetCommandComplete called! Request id is %d.", static_cast<int>(requestId));
  // The completion may come before the sender has stored the request id; a completion that comes
  // after the exchange is over is dropped at once.
  const HANDLE waits[2] = {m_hRequestIdKnown, m_hDetached};
  // When both events are set, the wait reports the lower index, so a known request id wins over
  // the detached state. The detached event alone, a timeout or a failed wait ends the callback
  // here.
  if (WaitForMultipleObjects(2, waits, FALSE, kRequestIdWaitMs) != WAIT_OBJECT_0) {
    m_pLog->Write(LOG_LEVEL_ERROR, "[Fail] OnSetCommandComplete get RequestId Fail. Current Id Is %d.",
                  static_cast<int>(requestId));
    return S_OK;
  }
  const ULONG expected = static_cast<ULONG>(m_ulExpectedId);
  // The completion belongs to another request, such as one the sender has stopped waiting for. It
  // is dropped without a signal, so the current sender goes on waiting for its own.
  if (requestId != expected) {
    m_pLog->Write(LOG_LEVEL_INFO, "[Warning] OnSetCommandComplete called! Request id is %d---%d. Not Match.",
                  static_cast<int>(requestId), static_cast<int>(expected));
    return S_OK;
  }
  if (status != S_OK) {
    m_pLog->Write(LOG_LEVEL_ERROR, "[Fail]OnSetCommandComplete but Fail! Return state 0x%x", static_cast<unsigned>(status));
  } else {
    Append(data);
  }
  // Signalled for a failed status too, so the sender wakes at once instead of waiting out its 5000
  // ms; nothing has been added to the answer then.
  SetEvent(m_hAnswer);
  return S_OK;
}

HRESULT CDefaultServiceEvent::OnQueryCommandComplete(IMbnDeviceService*, ULONG, SAFEARRAY*, HRESULT, ULONG) {
  return S_OK;
}

HRESULT CDefaultServiceEvent::OnEventNotification(IMbnDeviceService*, ULONG, SAFEARRAY*) { return S_OK; }

HRESULT CDefaultServiceEvent::OnOpenDataSessionComplete(IMbnDeviceService*, HRESULT, ULONG) {
  SetEvent(m_hDataSession);
  return S_OK;
}

HRESULT CDefaultServiceEvent::OnCloseDataSessionComplete(IMbnDeviceService*, HRESULT, ULONG) {
  SetEvent(m_hDataSession);
  return S_OK;
}

HRESULT CDefaultServiceEvent::OnWriteDataComplete(IMbnDeviceService*, HRESULT, ULONG) { return S_OK; }

// Data-session blocks come without a request id, so there is nothing to match. They share the
// buffer and the event with command answers.
HRESULT CDefaultServiceEvent::OnReadData(IMbnDeviceService*, SAFEARRAY* data) {
  m_pLog->Write(LOG_LEVEL_INFO, "[Success] OnSetCommandComplete called!");
  Append(data);
  SetEvent(m_hAnswer);
  return S_OK;
}

HRESULT CDefaultServiceEvent::OnInterfaceStateChange(BSTR, MBN_DEVICE_SERVICES_INTERFACE_STATE) { return S_OK; }

// CMbimDeviceEx ----------------------------------------------------------------------------------

CMbimDeviceEx::CMbimDeviceEx()
    : m_hMutex(CreateMutexA(nullptr, FALSE, kChannelMutexName)), m_pLog(CLog::Acquire()) {
  InitializeCriticalSection(&m_cs);
}

CMbimDeviceEx::~CMbimDeviceEx() {
  if (m_hMutex != nullptr) CloseHandle(m_hMutex);
  DeleteCriticalSection(&m_cs);
  m_pLog->Release();
}

HRESULT CMbimDeviceEx::Open() {
  HRESULT hr = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  // RPC_E_CHANGED_MODE means that this thread already runs COM in another threading model; COM is
  // usable all the same, so Open goes on.
  if (FAILED(hr) && hr != RPC_E_CHANGED_MODE) {
    m_pLog->Write(LOG_LEVEL_ERROR, "[error]Open() COM Initialize failed");
    return hr;
  }
  // Each successful CoInitializeEx, S_FALSE included, needs one CoUninitialize. A changed mode
  // added no initialisation, so Close must not undo one.
  m_bComInitialised = SUCCEEDED(hr);
  hr = CoCreateInstance(CLSID_MbnInterfaceManager, nullptr, CLSCTX_ALL, IID_IMbnInterfaceManager,
                        reinterpret_cast<void**>(&m_pInterfaceManager));
  if (FAILED(hr) || m_pInterfaceManager == nullptr) {
    m_pLog->Write(LOG_LEVEL_INFO, "[error]Open() failed: IID_IMbnInterfaceManager");
    return FAILED(hr) ? hr : E_FAIL;
  }
  hr = CoCreateInstance(CLSID_MbnDeviceServicesManager, nullptr, CLSCTX_ALL, IID_IMbnDeviceServicesManager,
                        reinterpret_cast<void**>(&m_pDeviceServicesManager));
  if (FAILED(hr) || m_pDeviceServicesManager == nullptr) {
    m_pLog->Write(LOG_LEVEL_INFO, "[error]Open() failed: IID_IMbnDeviceServicesManager");
    return FAILED(hr) ? hr : E_FAIL;
  }
  m_pEvent = new CDefaultServiceEvent(m_pLog);
  IConnectionPointContainer* container = nullptr;
  IConnectionPoint* point = nullptr;
  DWORD cookie = 0;
  hr = m_pDeviceServicesManager->QueryInterface(IID_IConnectionPointContainer, reinterpret_cast<void**>(&container));
  // Each step runs only if the one before it succeeded, so hr keeps the first failure and no null
  // pointer is used.
  if (SUCCEEDED(hr)) hr = container->FindConnectionPoint(IID_IMbnDeviceServicesEvents, &point);
  if (SUCCEEDED(hr)) hr = point->Advise(m_pEvent, &cookie);
  // The container serves only to find the connection point. The point itself is kept with its
  // cookie, because Close needs both for Unadvise.
  if (container != nullptr) container->Release();
  if (FAILED(hr)) {
    if (point != nullptr) point->Release();
    m_pLog->Write(LOG_LEVEL_ERROR, "[error]Open() failed: IID_IMbnDeviceServicesEventsp hResult = %x",
                  static_cast<unsigned>(hr));
    return hr;
  }
  m_pEvent->AddRef();  // the list's reference
  EnterCriticalSection(&m_cs);
  m_sinks.push_back({m_pEvent, point, cookie});
  LeaveCriticalSection(&m_cs);
  return S_OK;
}

// Copies the bytes into a new array that the caller destroys. A length of 0 gives a valid empty
// array; null means that the array could not be made.
SAFEARRAY* CMbimDeviceEx::ByteArray(const BYTE* data, DWORD length) {
  SAFEARRAY* array = SafeArrayCreateVector(VT_UI1, 0, length);
  if (array == nullptr) return nullptr;
  void* bytes = nullptr;
  if (length > 0 && SUCCEEDED(SafeArrayAccessData(array, &bytes))) {
    std::memcpy(bytes, data, length);
    SafeArrayUnaccessData(array);
  }
  return array;
}

// One full exchange: reset the sink, open the session, set the command, wait for the matching
// completion, close the session. The answer is replaced only when the completion arrives; with a
// parser it receives the parsed payload, without one the raw bytes.
HRESULT CMbimDeviceEx::ExecuteCmd(const BYTE* data, DWORD length, std::string& answer, IGlobalTools::IAtParser* parser,
                                  const WCHAR* serviceId, ULONG commandId) {
  // The sink is made in Open, so a null one means that the channel is not open.
  if (m_pEvent == nullptr || (data == nullptr && length != 0)) return E_FAIL;
  // The mutex is named, so it also holds off channels in other processes that open the same name.
  // It belongs to the calling thread, which has to release it itself.
  WaitForSingleObject(m_hMutex, INFINITE);
  // This has to come before the session is opened, because OpenCommandSession waits on one of the
  // events cleared here.
  m_pEvent->Reset();
  SAFEARRAY* request = nullptr;
  HRESULT hr = OpenCommandSession(serviceId);
  if (hr != S_OK) {
    m_pLog->Write(LOG_LEVEL_ERROR, "[Fail]OpenSession Fail hr = 0x%x", static_cast<unsigned>(hr));
  } else {
    m_pLog->Write(LOG_LEVEL_INFO, "[Success] OpenSession success hr = 0x%x", static_cast<unsigned>(hr));
    request = ByteArray(data, length);
    ULONG requestId = 0;
    hr = request != nullptr ? m_pDeviceService->SetCommand(commandId, request, &requestId) : E_OUTOFMEMORY;
    if (FAILED(hr)) {
      m_pLog->Write(LOG_LEVEL_ERROR, "[Fail]SendData(): SetCommand hr = 0x%x, dwErrorCode=%d", static_cast<unsigned>(hr),
                    static_cast<int>(GetLastError()));
    } else {
      // The id becomes known only when SetCommand returns; storing it releases a completion
      // callback that is already waiting for it.
      m_pEvent->SetRequestId(requestId);
      m_pLog->Write(LOG_LEVEL_INFO, "[success]SetCommand success. Request Id is %d", static_cast<int>(requestId));
      if (WaitForSingleObject(m_pEvent->AnswerEvent(), kAnswerWaitMs) == WAIT_OBJECT_0) {
        answer = m_pEvent->TakeAnswer();
        hr = S_OK;
        if (parser != nullptr) {
          // GetPayload reads from the buffer of answer, so the result goes into a separate string
          // first.
          std::string parsed;
          parser->GetPayload(answer.data(), answer.size(), parsed);
          answer = parsed;
        }
        m_pLog->Write(LOG_LEVEL_INFO, "[success]Get Command Response success \r\n");
      } else {
        m_pLog->Write(LOG_LEVEL_ERROR, "[Fail] Wait SetCommand Fail \r\n");
      }
      // A completion that arrives from now on no longer matches this request: it waits for the
      // next id and is dropped there as a mismatch, or it ends with Detach or the timeout.
      m_pEvent->ClearRequestId();
    }
  }
  if (request != nullptr) SafeArrayDestroy(request);
  // Runs after a failed opening as well, since FindDeviceService may have stored some of its
  // interfaces by then. It comes before the mutex is released, so the next holder starts after
  // this session is closed.
  CloseCommandSession();
  ReleaseMutex(m_hMutex);
  return hr;
}

// Returns the first interface in the list with a reference that the caller owns, or null when the
// list is empty or cannot be read.
IMbnInterface* CMbimDeviceEx::GetFirstInterface() {
  SAFEARRAY* interfaces = nullptr;
  HRESULT hr = m_pInterfaceManager->GetInterfaces(&interfaces);
  if (FAILED(hr) || interfaces == nullptr) {
    m_pLog->Write(LOG_LEVEL_INFO, "[error]GetFirstInterface(): GetInterfaces hr=0x%x", static_cast<unsigned>(hr));
    return nullptr;
  }
  // These starting values describe an empty array, so a failed bound query leads to no element
  // access.
  LONG lower = 0, upper = -1;
  SafeArrayGetLBound(interfaces, 1, &lower);
  SafeArrayGetUBound(interfaces, 1, &upper);
  IMbnInterface* first = nullptr;
  if (upper >= lower) {
    // SafeArrayGetElement adds a reference to the interface it copies out, so the pointer outlives
    // SafeArrayDestroy below.
    hr = SafeArrayGetElement(interfaces, &lower, &first);
    if (FAILED(hr)) {
      m_pLog->Write(LOG_LEVEL_INFO, "[error]GetFirstInterface(): SafeArrayGetElement hr=0x%x", static_cast<unsigned>(hr));
      first = nullptr;
    } else if (first != nullptr) {
      MBN_READY_STATE state = MBN_READY_STATE_OFF;
      // The ready state is only logged; an interface that is not ready, or whose state cannot be
      // read, is returned all the same.
      hr = first->GetReadyState(&state);
      if (FAILED(hr)) {
        m_pLog->Write(LOG_LEVEL_INFO, "[error]GetFirstInterface(): GetReadyState hr=0x%x", static_cast<unsigned>(hr));
      } else {
        m_pLog->Write(LOG_LEVEL_ERROR, "[ok]GetFirstInterface(): readyState=%d", static_cast<int>(state));
      }
    }
  }
  SafeArrayDestroy(interfaces);
  return first;
}

// Goes from the interface to its id, from the id to the services context and from there to the
// device service. Each pointer is stored in its member at once, so ReleaseService can free
// whatever was reached when a later step fails. The text in what only marks the log lines.
HRESULT CMbimDeviceEx::FindDeviceService(const WCHAR* serviceId, const char* what) {
  m_pInterface = GetFirstInterface();
  if (m_pInterface == nullptr) {
    m_pLog->Write(LOG_LEVEL_INFO, "[error]%s-GetInterface() error! pMbnInterface == NULL", what);
    return E_FAIL;
  }
  BSTR interfaceId = nullptr;
  HRESULT hr = m_pInterface->get_InterfaceID(&interfaceId);
  if (FAILED(hr) || interfaceId == nullptr) {
    m_pLog->Write(LOG_LEVEL_INFO, "[error]%s-error! get_InterfaceID() hr=0x%x", what, static_cast<unsigned>(hr));
    return E_FAIL;
  }
  hr = m_pDeviceServicesManager->GetDeviceServicesContext(interfaceId, &m_pContext);
  SysFreeString(interfaceId);
  if (FAILED(hr) || m_pContext == nullptr) {
    m_pLog->Write(LOG_LEVEL_INFO, "[error]%s-error! NULL == pMbnDeviceServicesContext hr=0x%x", what,
                  static_cast<unsigned>(hr));
    return E_FAIL;
  }
  // A null service id selects kMakerAtServiceId. The BSTR is a copy that this method frees itself.
  BSTR service = SysAllocString(serviceId != nullptr ? serviceId : kMakerAtServiceId);
  hr = m_pContext->GetDeviceService(service, &m_pDeviceService);
  SysFreeString(service);
  if (FAILED(hr) || m_pDeviceService == nullptr) {
    m_pLog->Write(LOG_LEVEL_INFO, "[error]%s-error! NULL == deviceService hr=0x%x", what, static_cast<unsigned>(hr));
    return E_FAIL;
  }
  return S_OK;
}

HRESULT CMbimDeviceEx::OpenCommandSession(const WCHAR* serviceId) {
  if (FindDeviceService(serviceId, "OpenCommandSession") != S_OK) return E_FAIL;
  BOOL open = FALSE;
  if (SUCCEEDED(m_pDeviceService->get_IsCommandSessionOpen(&open)) && open) {
    m_pLog->Write(LOG_LEVEL_INFO, "[normal]OpenCommandSession- Session has Opended");
    // State 2 marks a session that was already open, which CloseCommandSession leaves open; 1
    // marks one opened here, and 0 means none.
    m_iSessionState = 2;
    return S_OK;
  }
  m_pLog->Write(LOG_LEVEL_INFO, "OpenCommandSession-get_IsCommandSessionOpen-FALSE == IsCommandSessionOpened");
  ULONG requestId = 0;
  if (m_pDeviceService->OpenCommandSession(&requestId) != S_OK) {
    m_pLog->Write(LOG_LEVEL_INFO, "[error] OpenCommandSession-0 == requestID, dwErrorCode =%d",
                  static_cast<int>(GetLastError()));
    return E_FAIL;
  }
  // The call above only starts the opening; the sink signals this event when the completion
  // arrives.
  if (WaitForSingleObject(m_pEvent->SessionEvent(), kSessionWaitMs) != WAIT_OBJECT_0) {
    m_pLog->Write(LOG_LEVEL_INFO, "[error] OpenCommandSession-GetSessionRlt Fail");
    return E_FAIL;
  }
  m_pLog->Write(LOG_LEVEL_INFO, "[Success]OpenCommandSession-Open Session Success");
  m_iSessionState = 1;
  return S_OK;
}

// Releases in the reverse order of FindDeviceService. The pointers are set to null afterwards, so
// the method can run again, as it does when Close follows CloseCommandSession.
void CMbimDeviceEx::ReleaseService() {
  if (m_pDeviceService != nullptr) m_pDeviceService->Release();
  if (m_pContext != nullptr) m_pContext->Release();
  if (m_pInterface != nullptr) m_pInterface->Release();
  m_pDeviceService = nullptr;
  m_pContext = nullptr;
  m_pInterface = nullptr;
}

HRESULT CMbimDeviceEx::CloseCommandSession() {
  HRESULT hr = S_OK;
  // Only a session this channel opened itself is closed; one found open may still be in use by
  // whoever opened it.
  if (m_iSessionState == 1 && m_pDeviceService != nullptr) {
    ULONG requestId = 0;
    hr = m_pDeviceService->CloseCommandSession(&requestId);
    if (hr != S_OK) {
      m_pLog->Write(LOG_LEVEL_ERROR, "CloseCommandSession-hr = 0x%x, dwErrorCode =%d, sessReqId=%d",
                    static_cast<unsigned>(hr), static_cast<int>(GetLastError()), static_cast<int>(requestId));
    } else {
      m_pLog->Write(LOG_LEVEL_INFO, "CloseCommandSession-hr = 0x%x--OK", static_cast<unsigned>(hr));
      // The wait comes before ReleaseService, so the service is still held while the close
      // completes. It is skipped when the call failed, as no completion is then expected.
      WaitForSingleObject(m_pEvent->SessionEvent(), kSessionWaitMs);
      m_pLog->Write(LOG_LEVEL_INFO, "CloseCommandSession-hr = 0x%x--OK--SessonWaite--SessionID=%d",
                    static_cast<unsigned>(hr), static_cast<int>(requestId));
    }
  }
  // State and interfaces are cleared on each path, even after a failed close, so the next opening
  // looks the service up afresh.
  m_iSessionState = 0;
  ReleaseService();
  m_pLog->Write(LOG_LEVEL_INFO, "CloseCommandSession-done");
  return hr;
}

// The sending half of a split exchange: it needs an open command session and leaves the waiting to
// Recvmsg. Unlike ExecuteCmd it neither takes the mutex nor resets the sink.
HRESULT CMbimDeviceEx::SendData(const BYTE* data, DWORD length, ULONG commandId) {
  if (m_iSessionState == 0 || m_pDeviceService == nullptr) {
    m_pLog->Write(LOG_LEVEL_INFO, "[Fail]Session is not open!");
    return E_FAIL;
  }
  SAFEARRAY* request = ByteArray(data, length);
  if (request == nullptr) return E_OUTOFMEMORY;
  ULONG requestId = 0;
  HRESULT hr = m_pDeviceService->SetCommand(commandId, request, &requestId);
  SafeArrayDestroy(request);
  // Without the id the sink would hold the completion back and Recvmsg would time out.
  if (SUCCEEDED(hr)) m_pEvent->SetRequestId(requestId);
  return hr;
}

// Waits up to 5000 ms for one answer signal and hands over the raw bytes without a parser; on
// failure answer keeps its old content.
HRESULT CMbimDeviceEx::Recvmsg(std::string& answer) {
  if (m_iSessionState == 0 || m_pEvent == nullptr) {
    m_pLog->Write(LOG_LEVEL_INFO, "[Fail]Recvmsg Session is not open!");
    return E_FAIL;
  }
  if (WaitForSingleObject(m_pEvent->AnswerEvent(), kAnswerWaitMs) != WAIT_OBJECT_0) return E_FAIL;
  answer = m_pEvent->TakeAnswer();
  return S_OK;
}

HRESULT CMbimDeviceEx::OpenDataSession(const WCHAR* serviceId) {
  if (m_pEvent == nullptr || FindDeviceService(serviceId, "OpenDataSession") != S_OK) return E_FAIL;
  ULONG requestId = 0;
  if (m_pDeviceService->OpenDataSession(&requestId) != S_OK) return E_FAIL;
  // Data sessions have an event of their own, so their completions cannot end a wait for a command
  // session.
  if (WaitForSingleObject(m_pEvent->DataSessionEvent(), kSessionWaitMs) != WAIT_OBJECT_0) return E_FAIL;
  // Set only once the completion has arrived; until then RecvData refuses to wait and
  // CloseDataSession only releases the service.
  m_bDataSession = true;
  return S_OK;
}

// Takes what OnReadData has gathered since the last TakeAnswer; when several blocks arrived before
// the wait, they come back joined.
HRESULT CMbimDeviceEx::RecvData(std::string& answer) {
  if (!m_bDataSession || m_pEvent == nullptr) return E_FAIL;
  if (WaitForSingleObject(m_pEvent->AnswerEvent(), kAnswerWaitMs) != WAIT_OBJECT_0) return E_FAIL;
  answer = m_pEvent->TakeAnswer();
  return S_OK;
}

// Returns S_OK even when the service refuses the close; the completion is waited for only when the
// request was accepted.
HRESULT CMbimDeviceEx::CloseDataSession() {
  if (m_bDataSession && m_pDeviceService != nullptr) {
    ULONG requestId = 0;
    if (m_pDeviceService->CloseDataSession(&requestId) == S_OK) {
      WaitForSingleObject(m_pEvent->DataSessionEvent(), kSessionWaitMs);
    }
  }
  m_bDataSession = false;
  ReleaseService();
  return S_OK;
}

void CMbimDeviceEx::Close() {
  EnterCriticalSection(&m_cs);
  for (Advised& advised : m_sinks) {
    // Detach comes first, so a callback still waiting for a request id returns at once instead of
    // staying in the sink for up to 20480 ms.
    advised.sink->Detach();
    advised.point->Unadvise(advised.cookie);
    // This gives back the list's reference; the one behind m_pEvent follows below. The sink
    // deletes itself once COM has let go of it too.
    advised.sink->Release();
    advised.point->Release();
  }
  m_sinks.clear();
  LeaveCriticalSection(&m_cs);
  ReleaseService();
  if (m_pEvent != nullptr) m_pEvent->Release();
  m_pEvent = nullptr;
  if (m_pDeviceServicesManager != nullptr) m_pDeviceServicesManager->Release();
  if (m_pInterfaceManager != nullptr) m_pInterfaceManager->Release();
  m_pDeviceServicesManager = nullptr;
  m_pInterfaceManager = nullptr;
  // Comes after the interface releases, because COM objects must not be used once COM is shut down
  // for the thread. It has to run on the thread that called Open.
  if (m_bComInitialised) CoUninitialize();
  // The channel ends its own life here, so it has to come from new, as in CreateGlobalTool, and
  // the caller's pointer is invalid afterwards.
  delete this;
}
