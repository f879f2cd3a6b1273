// CWWANDovoviriDorvan8: a device back-end that applies DPR by writing a band-specific power
// reduction table through command 0x2000001 of the first device service of the first Mobile
// Broadband interface, and reads the modem's generic power-reduction capabilities through the
// same command. The device factory does not create it; it is an alternative to CWWANZeredi.
//
// Every try builds a whole device-service session (manager, event sink, context, service, command
// session) and tears it down again. Each request waits for the completion that carries its own
// request id; one that does not come within 5000 ms counts as failed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <vector>

#include "device_backend.h"
#include "mbn_sinks.h"
#include "observers.h"
#include "plat/atl.h"
#include "plat/mbn.h"
#include "plat/types.h"

class CWWANDovoviriDorvan8 : public CWWANDevice, public IObsvrMbnSink {
 public:
  static constexpr plat::ULONG kDprCommand = 0x2000001;
  static constexpr size_t kBandCount = 8;
  static constexpr size_t kBandPayloadBytes = 148;
  static constexpr size_t kGenericPayloadBytes = 20;
  static constexpr size_t kCapabilityCount = 5;
  static constexpr int kTries = 5;
  static constexpr plat::DWORD kRetryWaitMs = 3000;
  static constexpr plat::DWORD kCompletionWaitMs = 5000;

  struct BandEntry {
    plat::DWORD dwBandCode;
    plat::DWORD dwValue;
  };
  struct BandDefault {
    const char* name;  // also the DWORD's name under ...\Parameters\DPR
    plat::DWORD code;
    plat::DWORD value;
  };
  static const BandDefault kBandTable[kBandCount];

  explicit CWWANDovoviriDorvan8(const plat::WCHAR* interfaceId);
  ~CWWANDovoviriDorvan8() override;

  plat::INT IsReady() override { return 1; }
  // Under the command lock, with the hardware radio on: state 0 writes the full-power table,
  // state 1 the reduced-power table; any other state does nothing. Returns DPRFunction's result,
  // 0 when the radio is not on.
  plat::INT RunDPRHandler(plat::BYTE state) override;
  plat::INT DPRFunction() override { return DPRFunction(1); }
  // Non-zero: the reduced-power table; 0: the full-power table. 1 when a try succeeded, else 0.
  plat::INT DPRFunction(plat::INT flag);
  // Capability value 2 (UMTS) and 0 (GPRS/EDGE), or -1 when the query failed.
  plat::INT GetCAPUmts() override;
  plat::INT GetCAPGprsEdge() override;
  plat::INT GetCAPReserved() override { return 0; }

  // Generic sets of {GPRS/EDGE, GPRS/EDGE, UMTS, 0, 0}; no operation of the service calls them.
  // Each runs one session; S_OK when the set completed with success.
  plat::HRESULT SetDPR(plat::DWORD value);
  plat::HRESULT SetLowDPR();
  plat::HRESULT SetMaxDPR();

  // IObsvrMbnSink: record the completion and wake the waiting request.
  plat::HRESULT OnOpenCommandSessionComplete(plat::IMbnDeviceService* deviceService, plat::HRESULT status,
                                             plat::ULONG requestID) override;
  plat::HRESULT OnSetCommandComplete(plat::IMbnDeviceService* deviceService, plat::ULONG responseID,
                                     plat::SAFEARRAY* deviceServiceData, plat::HRESULT status,
                                     plat::ULONG requestID) override;
  plat::HRESULT OnQueryCommandComplete(plat::IMbnDeviceService* deviceService, plat::ULONG responseID,
                                       plat::SAFEARRAY* deviceServiceData, plat::HRESULT status,
                                       plat::ULONG requestID) override;
  plat::HRESULT OnCloseCommandSessionComplete(plat::IMbnDeviceService* deviceService, plat::HRESULT status,
                                              plat::ULONG requestID) override;

  // The tables as the last write left them.
  const BandEntry* WantedTable() const { return m_WantedTable; }
  const BandEntry* ModemTable() const { return m_ModemTable; }
  plat::DWORD ModemEntryCount() const { return m_dwModemEntryCount; }
  plat::DWORD Capability(size_t index) const { return index < kCapabilityCount ? m_dwCapability[index] : 0; }

  // The 148-byte set payload of a table.
  static std::vector<plat::BYTE> BuildBandPayload(const BandEntry (&table)[kBandCount]);
  // Reads a band-specific answer into `table` (at most kBandCount entries, those with a code of
  // `wanted` first). False, with the table untouched, when the answer is shorter than its header,
  // claims more pairs than it holds, or a pair points outside it.
  static bool ParseBandAnswer(const plat::BYTE* data, size_t size, const BandEntry (&wanted)[kBandCount],
                              BandEntry (&table)[kBandCount], plat::DWORD& count);

 private:
  enum class Op { Open, Close, Set, Query };
  struct Completion {
    Op op;
    plat::ULONG requestId;
    plat::HRESULT status;
    plat::ULONG commandId;
    std::vector<plat::BYTE> data;
  };

  plat::HRESULT Initialize();
  void Cleanup();
  plat::HRESULT SetupMbnEventSink();
  plat::HRESULT GetMbInterfaceId(plat::BSTR* interfaceId);
  plat::HRESULT OpenSession();
  plat::HRESULT CloseSession();

  // Starts one request and waits for its completion; the completion's status is the result.
  plat::HRESULT Request(Op op, const std::vector<plat::BYTE>* data, Completion* completion);
  // A query or set of kDprCommand, tried up to kTries times kRetryWaitMs apart.
  plat::HRESULT CommandWithRetries(Op op, const std::vector<plat::BYTE>* data, Completion* completion,
                                   const char* tag, const char* failureText);
  void Record(Op op, plat::ULONG requestId, plat::HRESULT status, plat::ULONG commandId, plat::SAFEARRAY* data);

  plat::HRESULT QueryGenericDPR();
  plat::HRESULT QueryBandSpecificDPR();
  plat::HRESULT SetSpecificBandTechDPR();
  plat::HRESULT SetSpecificBandTechLowDPR();
  plat::HRESULT SetSpecificBandTechMaxPower();
  plat::HRESULT WriteTable(const char* tag);
  void BuildWantedTable(bool reduced);
  bool WriteNeeded() const;
  plat::HRESULT GetCAP();
  plat::HRESULT SendGeneric(plat::DWORD gprsEdge, plat::DWORD umts);

  // One session's COM objects.
  plat::CComPtr<plat::IMbnDeviceServicesManager> m_pComMbnDevServicesMgr;
  plat::CComPtr<plat::IConnectionPoint> m_pComConnectionPoint;
  CSinkMbnEvents* m_pSinkMbnEvents = nullptr;  // holds one reference while set
  plat::DWORD m_dwAdviseCookie = 0;
  bool m_bAdvised = false;
  plat::CComPtr<plat::IMbnDeviceServicesContext> m_pComMbnDevServicesContext;
  plat::CComPtr<plat::IMbnDeviceService> m_pComMbnDeviceService;
  plat::MBN_DEVICE_SERVICE* m_pDeviceServiceInfo = nullptr;  // CoTaskMemAlloc
  bool m_bComInitialized = false;

  // Completions that came since the current request started, the newest last (a few only).
  std::mutex m_completionLock;
  std::deque<Completion> m_completions;
  plat::HANDLE m_hCompletionEvent = nullptr;  // auto-reset, set by every completion
  plat::ULONG m_ulGenericQueryId = 0;
  plat::ULONG m_ulBandQueryId = 0;

  plat::DWORD m_dwCapability[kCapabilityCount] = {};
  BandEntry m_WantedTable[kBandCount] = {};
  BandEntry m_ModemTable[kBandCount] = {};
  plat::DWORD m_dwModemEntryCount = 0;

  std::recursive_mutex m_commandLock;
};
