// CWWANZeredi: the device back-end the service uses. It switches DPR through the DPR API library
// when a K416 module is present, else by running the test tool with one AT option.
#pragma once

#include <mutex>

#include "device_backend.h"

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

  plat::INT GetSARState();
  // Points the back-end at the modem's interface again; 1 when one matched.
  plat::INT RequeryDeviceGuid();

 private:
  using GobiConnectFn = plat::ULONG (*)();
  using GobiDisconnectFn = plat::ULONG (*)();
  using GobiGetSarFn = plat::ULONG (*)(plat::ULONG*);
  using GobiSetSarFn = plat::ULONG (*)(plat::ULONG);

  std::recursive_mutex m_commandLock;
  plat::HMODULE m_hGobi = nullptr;
  GobiConnectFn m_pConnect = nullptr;
  GobiDisconnectFn m_pDisconnect = nullptr;
  GobiGetSarFn m_pGetRfSarState = nullptr;
  GobiSetSarFn m_pSetRfSarState = nullptr;
};
