// The library's own MBIM AT channel: one set command of the module maker's AT device service on
// the first Mobile Broadband interface, under a machine-wide mutex so that the exchanges of all
// processes using this library never overlap.
#pragma once

#include <string>
#include <vector>

#include "global_tools.h"
#include "plat/mbn.h"
#include "plat/sync.h"

inline constexpr const char* kChannelMutexName = "Global\\TroxMbn{51766A46-2426-441F-8408-074C1A87F53A}MutexLock";
inline constexpr const char16_t* kMakerAtServiceId = u"{ffffffff-abca-4b11-a4e2-f2fc87f94488}";
inline constexpr plat::ULONG kMakerAtCommand = 1;

// Receives the completions of the channel's device service.
class CDefaultServiceEvent final : public plat::IMbnDeviceServicesEvents {
 public:
  explicit CDefaultServiceEvent(IGlobalTools::ILog* log);

  plat::HRESULT QueryInterface(plat::REFIID riid, void** object) override;
  plat::ULONG AddRef() override;
  plat::ULONG Release() override;

  plat::HRESULT OnQuerySupportedCommandsComplete(plat::IMbnDeviceService*, plat::SAFEARRAY*, plat::HRESULT,
                                                 plat::ULONG) override;
  plat::HRESULT OnOpenCommandSessionComplete(plat::IMbnDeviceService*, plat::HRESULT status, plat::ULONG requestId) override;
  plat::HRESULT OnCloseCommandSessionComplete(plat::IMbnDeviceService*, plat::HRESULT status, plat::ULONG requestId) override;
  plat::HRESULT OnSetCommandComplete(plat::IMbnDeviceService*, plat::ULONG responseId, plat::SAFEARRAY* data,
                                     plat::HRESULT status, plat::ULONG requestId) override;
  plat::HRESULT OnQueryCommandComplete(plat::IMbnDeviceService*, plat::ULONG, plat::SAFEARRAY*, plat::HRESULT,
                                       plat::ULONG) override;
  plat::HRESULT OnEventNotification(plat::IMbnDeviceService*, plat::ULONG, plat::SAFEARRAY*) override;
  plat::HRESULT OnOpenDataSessionComplete(plat::IMbnDeviceService*, plat::HRESULT, plat::ULONG) override;
  plat::HRESULT OnCloseDataSessionComplete(plat::IMbnDeviceService*, plat::HRESULT, plat::ULONG) override;
  plat::HRESULT OnWriteDataComplete(plat::IMbnDeviceService*, plat::HRESULT, plat::ULONG) override;
  plat::HRESULT OnReadData(plat::IMbnDeviceService*, plat::SAFEARRAY* data) override;
  plat::HRESULT OnInterfaceStateChange(plat::BSTR, plat::MBN_DEVICE_SERVICES_INTERFACE_STATE) override;

  // Before a command: events reset, no expected request id, no answer bytes.
  void Reset();
  // The request id is an out value of the call that starts an operation, so the completion may run
  // on another thread before the caller has the id to hand over here.
  void SetRequestId(plat::ULONG requestId);
  void ClearRequestId();
  // Ends a completion's wait for the request id at once: the exchange is over.
  void Detach();
  std::string TakeAnswer();

  // The handles are lent, not duplicated: callers may wait on them while they hold the sink, but
  // must not close them.
  plat::HANDLE SessionEvent() const { return m_hSession; }
  plat::HANDLE AnswerEvent() const { return m_hAnswer; }
  plat::HANDLE DataSessionEvent() const { return m_hDataSession; }

 private:
  // Private, so the sink cannot live on the stack or be deleted from outside; its lifetime goes
  // through AddRef and Release, starting from the creator's one reference.
  ~CDefaultServiceEvent() override;
  void Append(plat::SAFEARRAY* data);

  plat::CRITICAL_SECTION m_cs;
  std::string m_answer;
  plat::HANDLE m_hSession;
  plat::HANDLE m_hAnswer;
  plat::HANDLE m_hDataSession;
  plat::HANDLE m_hRequestIdKnown;
  plat::HANDLE m_hDetached;
  // Holds a 32-bit unsigned id in a signed LONG, the type the Interlocked functions take: id
  // 0xFFFFFFFF is kept as -1 and has to be converted back to ULONG before it is printed or
  // ordered.
  volatile plat::LONG m_ulExpectedId = 0;
  volatile plat::LONG m_lRef = 1;
  IGlobalTools::ILog* m_pLog;
};

class CMbimDeviceEx final : public IGlobalTools::IMbimChannel {
 public:
  CMbimDeviceEx();

  plat::HRESULT Open() override;
  // The length is explicit, so the data needs no terminating zero. SendAtCommand passes a null
  // parser and takes the raw bytes in answer.
  plat::HRESULT ExecuteCmd(const plat::BYTE* data, plat::DWORD length, std::string& answer,
                           IGlobalTools::IAtParser* parser, const plat::WCHAR* serviceId,
                           plat::ULONG commandId) override;
  plat::HRESULT OpenCommandSession(const plat::WCHAR* serviceId) override;
  plat::HRESULT SendData(const plat::BYTE* data, plat::DWORD length, plat::ULONG commandId) override;
  plat::HRESULT Recvmsg(std::string& answer) override;
  plat::HRESULT CloseCommandSession() override;
  plat::HRESULT OpenDataSession(const plat::WCHAR* serviceId) override;
  plat::HRESULT RecvData(std::string& answer) override;
  plat::HRESULT CloseDataSession() override;
  // Releases everything and deletes the channel.
  void Close() override;

 private:
  // What a later Unadvise needs: the cookie is valid only on the connection point that issued it,
  // so the three values are kept together.
  struct Advised {
    CDefaultServiceEvent* sink;
    plat::IConnectionPoint* point;
    plat::DWORD cookie;
  };

  ~CMbimDeviceEx() override;
  plat::IMbnInterface* GetFirstInterface();
  plat::HRESULT FindDeviceService(const plat::WCHAR* serviceId, const char* what);
  void ReleaseService();
  static plat::SAFEARRAY* ByteArray(const plat::BYTE* data, plat::DWORD length);

  plat::CRITICAL_SECTION m_cs;
  std::vector<Advised> m_sinks;
  plat::IMbnDeviceServicesManager* m_pDeviceServicesManager = nullptr;
  plat::IMbnInterfaceManager* m_pInterfaceManager = nullptr;
  CDefaultServiceEvent* m_pEvent = nullptr;
  plat::IMbnInterface* m_pInterface = nullptr;
  plat::IMbnDeviceServicesContext* m_pContext = nullptr;
  plat::IMbnDeviceService* m_pDeviceService = nullptr;
  // A test for an open session has to accept both 1 and 2; a comparison with 1 alone answers
  // whether this channel opened it.
  int m_iSessionState = 0;  // 0 closed, 1 opened by this channel, 2 found open
  bool m_bDataSession = false;
  // A successful CoInitializeEx needs one matching CoUninitialize on the same thread, and a failed
  // one, such as RPC_E_CHANGED_MODE, needs none.
  bool m_bComInitialised = false;
  // A Windows mutex belongs to the thread that acquired it, so that same thread has to release it.
  plat::HANDLE m_hMutex = nullptr;
  IGlobalTools::ILog* m_pLog = nullptr;
};
