// CWWANZeredi: the device back-end the service uses. It switches DPR through the DPR API library
// when a K416 module is present, else by running the test tool with one AT option. A set that
// failed either way is sent again (CDPRResend).
#pragma once

#include <cstdint>
#include <mutex>

#include "device_backend.h"
#include "dpr_resend.h"

inline constexpr char kK416InstanceIdPrefix[] = "PCI\\VEN_5A3C&DEV_D5F6&SUBSYS_C4A94B7E";

class CWWANZeredi : public CWWANDevice {
 public:
  explicit CWWANZeredi(const plat::WCHAR* interfaceId);
  ~CWWANZeredi() override;

  plat::INT IsReady() override { return 1; }
  plat::INT RunDPRHandler(plat::BYTE state) override;
  // The Gobi library path (no operation of the service calls it): wanted state as argument.
  plat::INT DPRFunction() override { return DPRFunction(4); }
  plat::INT DPRFunction(plat::DWORD wantedState);
  plat::INT GetCAPUmts() override { return -1; }
  plat::INT GetCAPGprsEdge() override { return -1; }
  plat::INT GetCAPReserved() override { return -1; }
  void ForgetModemState() override;

  plat::INT GetSARState();
  // Points the back-end at the modem's interface again; 1 when one matched.
  plat::INT RequeryDeviceGuid();

 private:
  using GobiConnectFn = plat::ULONG (*)();
  using GobiDisconnectFn = plat::ULONG (*)();
  using GobiGetSarFn = plat::ULONG (*)(plat::ULONG*);
  using GobiSetSarFn = plat::ULONG (*)(plat::ULONG);

  // K416: sends `state` (0 or 1) through the DPR API library and logs the response; true when
  // the library reports success. Called under the command lock.
  bool SendBodySarOn(plat::BYTE state);
  // K414: runs the test tool's "-at:" set of `state` (0 or 1) and logs its outcome; true when
  // nothing more is to be tried (it passed, or the service is stopping). Called under the command lock.
  bool RunToolSet(plat::BYTE state);
  // Sends decision `decision` again (attempt 1 to CDPRResend::kTries); true when nothing more is
  // to be tried.
  bool Resend(std::uint64_t decision, int attempt);

  std::recursive_mutex m_commandLock;
  // Under the command lock: the decisions of 0 or 1 counted, the last one's state, and whether
  // the state the DPR API library reports can be trusted. It cannot after a set whose outcome is
  // unknown (failed, completed late or under another request id), a read that failed, or a
  // modem that may have changed by itself: the next decision then sends its state whatever the
  // library reports.
  std::uint64_t m_decision = 0;
  plat::BYTE m_decidedState = 0;
  bool m_bModemStateKnown = true;
  plat::HMODULE m_hGobi = nullptr;
  GobiConnectFn m_pConnect = nullptr;
  GobiDisconnectFn m_pDisconnect = nullptr;
  GobiGetSarFn m_pGetRfSarState = nullptr;
  GobiSetSarFn m_pSetRfSarState = nullptr;
  // Last, so that its thread has ended before anything it uses goes.
  CDPRResend m_resend;
};
