// The MBIM link to the module: AT commands as set commands (id 1) of a device service of the
// first Mobile Broadband interface, answered in the completion callback.
//
// - SendAt + WaitResponse: the chip maker's AT tunnel; the request is 1024 bytes (the command,
//   CR LF, zero bytes), the answer is text.
// - SendAtLocked: the module maker's AT service (K412); the request is the bare command, the
//   answer a 4-byte little-endian length and the text.
//
// Every send empties its reply area and remembers the request id the set command returned; only
// the completion carrying that id answers it. A completion for another request (an earlier one
// that came late, or a stray id) is dropped, and one with a failure status leaves the reply
// empty, so an answer is never taken for the answer of a later command.
//
// One object, created at start-up into m_pMbimPort and never deleted. The sending thread is the
// tool's one thread; the event methods run on the Mobile Broadband API's threads.
#pragma once

#include <vector>

#include "plat/afx_string.h"
#include "plat/com.h"
#include "plat/compiler.h"
#include "plat/mbn.h"
#include "plat/safearray.h"
#include "plat/sync.h"
#include "plat/types.h"

// Sizes of the port's areas.
inline constexpr int kMbimDeviceIdSize = 32;
inline constexpr int kMbimInfoTextSize = 64;
inline constexpr int kMbimK412ReplySize = 5160;
inline constexpr int kMbimTunnelReplySize = 2048;
inline constexpr int kMbimModelWordSize = 50;
// The tunnel request: the command, CR LF and zero bytes.
inline constexpr int kTunnelRequestSize = 1024;
inline constexpr int kTunnelMaxCommand = kTunnelRequestSize - 2;

inline constexpr const char16_t* kAtTunnelServiceId = u"{DA138C64-6515-4893-92B2-A1E1CA7C81CA}";
inline constexpr const char16_t* kMakerAtServiceId = u"{ffffffff-abca-4b11-a4e2-f2fc87f94488}";
inline constexpr plat::ULONG kAtSetCommandId = 1;

// "[hh:mm:ss] ===> " and the formatted text to the debugger output, at most 204800 bytes.
void DebugTrace(const char* szFormat, ...) PLAT_PRINTF_FORMAT(1, 2);

class CMbimPort : public plat::IMbnConnectionEvents,
                  public plat::IMbnInterfaceEvents,
                  public plat::IMbnInterfaceManagerEvents,
                  public plat::IMbnRegistrationEvents,
                  public plat::IMbnConnectionManagerEvents,
                  public plat::IMbnPinManagerEvents,
                  public plat::IMbnPinEvents,
                  public plat::IMbnSignalEvents,
                  public plat::IMbnConnectionContextEvents,
                  public plat::IMbnConnectionProfileEvents,
                  public plat::IMbnSmsEvents,
                  public plat::IMbnServiceActivationEvents,
                  public plat::IMbnConnectionProfileManagerEvents,
                  public plat::IMbnRadioEvents,
                  public plat::IMbnMultiCarrierEvents,
                  public plat::IMbnDeviceServiceStateEvents,
                  public plat::IMbnDeviceServicesEvents {
 public:
  // Joins the multithreaded apartment and creates both managers (a failure leaves one null).
  CMbimPort();
  CMbimPort(const CMbimPort&) = delete;
  CMbimPort& operator=(const CMbimPort&) = delete;

  // Subscribes to the events, reads the first interface's information, creates the reply event
  // and the lock (always, also after a failed subscription). The first failed subscription.
  plat::HRESULT Init();
  // Releases both managers and leaves the apartment. Always 0.
  int Uninit();
  // The first interface (a reference the caller releases) or null.
  plat::IMbnInterface* GetFirstInterface();

  // Hands the command to the AT tunnel: 1 sent, 0 not (no interface or service, a command longer
  // than kTunnelMaxCommand, no array). iReserved is not used.
  int SendAt(const char* szCommand, int iReserved = 0);
  // Waits up to iTimeoutMs (<= 0: 3000) for the answer of the last SendAt and copies it into the
  // reply, cut to iReplySize - 1 characters. 1 for a non-empty answer; 0 otherwise: no answer in
  // time or a failed completion (empty reply), or an empty answer ("Mbin respnse but no
  // buffer\r\n").
  int WaitResponse(char* szReply, int iReplySize, int iTimeoutMs);
  // One exchange over the module maker's AT service under the port's lock: the answer (an empty
  // one as "+OK") in the reply, cut to iReplySize - 1 characters; empty when no answer came.
  // bClose: close a session that was open before the call (the last command of a run).
  void SendAtLocked(const char* szCommand, char* szReply, int iReplySize, bool bClose);
  // Skeleton.ini [DEVICE_INFO] MODEL of the working directory into the model word; a missing
  // Skeleton.ini ends the process with 255 after a message box.
  void ReadModel();

  // A one-dimensional byte array holding the bytes (null when it cannot be made).
  static plat::SAFEARRAY* BytesToSafeArray(const plat::BYTE* pBytes, plat::ULONG ulCount);
  // The text of a length-prefixed answer: the first four bytes the length (little-endian), the
  // text the next bytes, cut at a zero byte and at the end of the array.
  static plat::CString SafeArrayToString(plat::SAFEARRAY* psa);
  // The AT tunnel's answer: its bytes as text up to the first zero byte; "ERROR" when they cannot
  // be reached.
  static plat::CString TunnelText(plat::SAFEARRAY* psa);

  const char* ModelWord() const { return m_szModelWord; }
  const char* DeviceId() const { return m_szDeviceId; }

  // IUnknown: the 17 event interfaces; the object is never deleted on a count of 0.
  plat::HRESULT QueryInterface(plat::REFIID riid, void** ppvObject) override;
  plat::ULONG AddRef() override;
  plat::ULONG Release() override;

  // IMbnConnectionEvents
  plat::HRESULT OnConnectComplete(plat::IMbnConnection*, plat::ULONG, plat::HRESULT) override;
  plat::HRESULT OnDisconnectComplete(plat::IMbnConnection*, plat::ULONG, plat::HRESULT) override;
  plat::HRESULT OnConnectStateChange(plat::IMbnConnection*) override;
  plat::HRESULT OnVoiceCallStateChange(plat::IMbnConnection*) override;
  // IMbnInterfaceEvents
  plat::HRESULT OnInterfaceCapabilityAvailable(plat::IMbnInterface*) override;
  plat::HRESULT OnSubscriberInformationChange(plat::IMbnInterface*) override;
  plat::HRESULT OnReadyStateChange(plat::IMbnInterface* newInterface) override;
  plat::HRESULT OnEmergencyModeChange(plat::IMbnInterface*) override;
  plat::HRESULT OnHomeProviderAvailable(plat::IMbnInterface*) override;
  plat::HRESULT OnPreferredProvidersChange(plat::IMbnInterface*) override;
  plat::HRESULT OnSetPreferredProvidersComplete(plat::IMbnInterface*, plat::ULONG, plat::HRESULT) override;
  plat::HRESULT OnScanNetworkComplete(plat::IMbnInterface*, plat::ULONG, plat::HRESULT) override;
  // IMbnInterfaceManagerEvents
  plat::HRESULT OnInterfaceArrival(plat::IMbnInterface*) override;
  plat::HRESULT OnInterfaceRemoval(plat::IMbnInterface*) override;
  // IMbnRegistrationEvents
  plat::HRESULT OnRegisterModeAvailable(plat::IMbnRegistration* registration) override;
  plat::HRESULT OnRegisterStateChange(plat::IMbnRegistration*) override;
  plat::HRESULT OnPacketServiceStateChange(plat::IMbnRegistration* registration) override;
  plat::HRESULT OnSetRegisterModeComplete(plat::IMbnRegistration*, plat::ULONG, plat::HRESULT) override;
  // IMbnConnectionManagerEvents
  plat::HRESULT OnConnectionArrival(plat::IMbnConnection*) override;
  plat::HRESULT OnConnectionRemoval(plat::IMbnConnection*) override;
  // IMbnPinManagerEvents
  plat::HRESULT OnPinListAvailable(plat::IMbnPinManager*) override;
  plat::HRESULT OnGetPinStateComplete(plat::IMbnPinManager*, plat::MBN_PIN_INFO, plat::ULONG, plat::HRESULT) override;
  // IMbnPinEvents
  plat::HRESULT OnEnableComplete(plat::IMbnPin*, plat::MBN_PIN_INFO*, plat::ULONG, plat::HRESULT) override;
  plat::HRESULT OnDisableComplete(plat::IMbnPin*, plat::MBN_PIN_INFO*, plat::ULONG, plat::HRESULT) override;
  plat::HRESULT OnEnterComplete(plat::IMbnPin*, plat::MBN_PIN_INFO*, plat::ULONG, plat::HRESULT) override;
  plat::HRESULT OnChangeComplete(plat::IMbnPin*, plat::MBN_PIN_INFO*, plat::ULONG, plat::HRESULT) override;
  plat::HRESULT OnUnblockComplete(plat::IMbnPin*, plat::MBN_PIN_INFO*, plat::ULONG, plat::HRESULT) override;
  // IMbnSignalEvents
  plat::HRESULT OnSignalStateChange(plat::IMbnSignal* signal) override;
  // IMbnConnectionContextEvents
  plat::HRESULT OnProvisionedContextListChange(plat::IMbnConnectionContext*) override;
  plat::HRESULT OnSetProvisionedContextComplete(plat::IMbnConnectionContext*, plat::ULONG, plat::HRESULT) override;
  // IMbnConnectionProfileEvents
  plat::HRESULT OnProfileUpdate(plat::IMbnConnectionProfile*) override;
  // IMbnSmsEvents
  plat::HRESULT OnSmsConfigurationChange(plat::IMbnSms*) override;
  plat::HRESULT OnSetSmsConfigurationComplete(plat::IMbnSms*, plat::ULONG, plat::HRESULT) override;
  plat::HRESULT OnSmsSendComplete(plat::IMbnSms*, plat::ULONG, plat::HRESULT) override;
  plat::HRESULT OnSmsReadComplete(plat::IMbnSms*, plat::MBN_SMS_FORMAT, plat::SAFEARRAY*, plat::VARIANT_BOOL,
                                  plat::ULONG, plat::HRESULT) override;
  plat::HRESULT OnSmsNewClass0Message(plat::IMbnSms*, plat::MBN_SMS_FORMAT, plat::SAFEARRAY*) override;
  plat::HRESULT OnSmsDeleteComplete(plat::IMbnSms*, plat::ULONG, plat::HRESULT) override;
  plat::HRESULT OnSmsStatusChange(plat::IMbnSms* sms) override;
  // IMbnServiceActivationEvents
  plat::HRESULT OnActivationComplete(plat::IMbnServiceActivation*, plat::SAFEARRAY*, plat::ULONG, plat::HRESULT,
                                     plat::ULONG) override;
  // IMbnConnectionProfileManagerEvents
  plat::HRESULT OnConnectionProfileArrival(plat::IMbnConnectionProfile*) override;
  plat::HRESULT OnConnectionProfileRemoval(plat::IMbnConnectionProfile*) override;
  // IMbnRadioEvents
  plat::HRESULT OnRadioStateChange(plat::IMbnRadio*) override;
  plat::HRESULT OnSetSoftwareRadioStateComplete(plat::IMbnRadio*, plat::ULONG, plat::HRESULT) override;
  // IMbnMultiCarrierEvents
  plat::HRESULT OnSetHomeProviderComplete(plat::IMbnMultiCarrier*, plat::ULONG, plat::HRESULT) override;
  plat::HRESULT OnCurrentCellularClassChange(plat::IMbnMultiCarrier*) override;
  plat::HRESULT OnPreferredProvidersChange(plat::IMbnMultiCarrier*) override;
  plat::HRESULT OnScanNetworkComplete(plat::IMbnMultiCarrier*, plat::ULONG, plat::HRESULT) override;
  plat::HRESULT OnInterfaceCapabilityChange(plat::IMbnMultiCarrier*) override;
  // IMbnDeviceServiceStateEvents
  plat::HRESULT OnSessionsStateChange(plat::BSTR, plat::MBN_DEVICE_SERVICE_SESSIONS_STATE) override;
  // IMbnDeviceServicesEvents
  plat::HRESULT OnQuerySupportedCommandsComplete(plat::IMbnDeviceService*, plat::SAFEARRAY*, plat::HRESULT,
                                                 plat::ULONG) override;
  plat::HRESULT OnOpenCommandSessionComplete(plat::IMbnDeviceService*, plat::HRESULT, plat::ULONG) override;
  plat::HRESULT OnCloseCommandSessionComplete(plat::IMbnDeviceService*, plat::HRESULT, plat::ULONG) override;
  // Stores the answer of the pending send whose request id it carries and sets the reply event.
  plat::HRESULT OnSetCommandComplete(plat::IMbnDeviceService* deviceService, plat::ULONG responseID,
                                     plat::SAFEARRAY* deviceServiceData, plat::HRESULT status,
                                     plat::ULONG requestID) override;
  plat::HRESULT OnQueryCommandComplete(plat::IMbnDeviceService*, plat::ULONG, plat::SAFEARRAY*, plat::HRESULT,
                                       plat::ULONG) override;
  plat::HRESULT OnEventNotification(plat::IMbnDeviceService* deviceService, plat::ULONG, plat::SAFEARRAY*) override;
  plat::HRESULT OnOpenDataSessionComplete(plat::IMbnDeviceService*, plat::HRESULT, plat::ULONG) override;
  plat::HRESULT OnCloseDataSessionComplete(plat::IMbnDeviceService*, plat::HRESULT, plat::ULONG) override;
  plat::HRESULT OnWriteDataComplete(plat::IMbnDeviceService*, plat::HRESULT, plat::ULONG) override;
  plat::HRESULT OnReadData(plat::IMbnDeviceService*, plat::SAFEARRAY*) override;
  plat::HRESULT OnInterfaceStateChange(plat::BSTR, plat::MBN_DEVICE_SERVICES_INTERFACE_STATE) override;

 private:
  // Which reply area a pending send waits for.
  enum class Channel { None, Tunnel, Maker };
  // A completion that came before its send knew its request id.
  struct EarlyCompletion {
    plat::ULONG ulRequestId;
    plat::HRESULT status;
    plat::CString strAnswer;  // already decoded for the channel
  };

  ~CMbimPort() = default;  // never deleted
  // S_FALSE when the container does not offer the event interface.
  static plat::HRESULT Advise(plat::IConnectionPointContainer* container, plat::REFIID iid, plat::IUnknown* sink,
                              plat::DWORD* cookie);
  // The service on the first interface (a reference the caller releases); null when there is none.
  plat::IMbnDeviceService* FindService(const char16_t* serviceId);
  // Starts waiting for the answer of a send on the channel: its reply area emptied, the reply
  // event reset, no request id yet.
  void BeginSend(Channel channel);
  // What the set command returned: its request id, or a failure (no completion will come).
  void SetPendingRequest(plat::HRESULT hrSet, plat::ULONG ulRequestId);
  // Ends the wait; a completion that comes later is dropped.
  void EndSend();
  // Under m_csReply: the pending send's answer stored in its area, the reply event set.
  void StoreAnswerLocked(plat::HRESULT status, const plat::CString& strAnswer);
  bool WaitForAnswer(plat::DWORD dwTimeoutMs);

  // Interface information (written, kept for diagnostics).
  plat::MBN_READY_STATE m_readyState = plat::MBN_READY_STATE_OFF;
  char m_szDeviceId[kMbimDeviceIdSize] = {};
  char m_szFirmware[kMbimInfoTextSize] = {};
  char m_szModelInfo[kMbimInfoTextSize] = {};
  plat::ULONG m_ulSmsCaps = 0;
  char m_szManufacturer[kMbimInfoTextSize] = {};
  char m_szCustomBandClass[kMbimInfoTextSize] = {};
  char m_szCustomDataClass[kMbimInfoTextSize] = {};
  char m_szK412Reply[kMbimK412ReplySize] = {};
  plat::IMbnInterfaceManager* m_pInterfaceManager = nullptr;
  plat::IMbnDeviceServicesManager* m_pDeviceServicesManager = nullptr;
  volatile plat::LONG m_lRef = 0;
  plat::DWORD m_dwCookies[10] = {};
  char m_szTunnelReply[kMbimTunnelReplySize] = {};
  plat::HANDLE m_hReplyEvent;
  bool m_bCloseFlag = false;
  plat::CRITICAL_SECTION m_lock;  // SendAtLocked's exchange
  char m_szModelWord[kMbimModelWordSize] = {};
  bool m_bComInitialised = false;

  // The pending send, guarded by m_csReply (the callback takes only this lock).
  plat::CRITICAL_SECTION m_csReply;
  Channel m_pending = Channel::None;
  bool m_bIdKnown = false;         // the set command has returned
  plat::ULONG m_ulPendingId = 0;   // the request id it returned
  bool m_bAnswered = false;        // the awaited completion came (or none will)
  plat::HRESULT m_replyStatus = 0; // its status
  std::vector<EarlyCompletion> m_early;
};
