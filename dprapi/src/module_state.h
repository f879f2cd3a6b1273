// What every export consults: the module information read from the Mobile Broadband interface,
// the module state, the readiness check and the binding of the SAR MBIM library.
#pragma once

#include <string>

#include "plat/types.h"
#include "sarmbim/orvik_sar_api.h"

// Module state: 0 none recognised, 1 another module, 2 first generation (K414, D3F6), 3 second
// generation (K416, D5F6).
extern int ntype;

struct MoblieBandInfo {
  std::string strImeiInfo;      // device id of the interface capabilities
  std::string strFirmwareInfo;  // firmware text of the capabilities
  std::string strReserved;
  std::string strSimIccId;
  std::string strModem;  // model text of the capabilities, or a matching device instance id
};
extern MoblieBandInfo g_MoblieBandInfo;
extern plat::LONG g_ulRetValue;

inline constexpr int kSarMbimNotAvailable = 50;

// Reads the module information (always 0).
int GetMobilebandInfo();
// Looks for the module's PCI function among the present devices when the capabilities gave no
// model text.
void GetDeviceInfo();
// The readiness check: 0, 2, 3 or 50.
plat::LONG get_IsMBIMReadyV2Ex(plat::DWORD* ready);
// The readiness check as a body-SAR export sees it: 0 (path flag 1: through the SAR MBIM library,
// 0: own channel), 2 or 3.
plat::LONG IsMsSarInterface(plat::DWORD* pathFlag);
// Classification by device instance id and an "AT" exchange on the own channel.
void DetectModuleByDeviceId();

// Binds AtSendInterface of "OrvikSarDll.dll" in the host executable's folder: 0 or 2.
int GetOrvikAtFun();
// Passes a narrow line to AtSendInterface; the answer comes back as narrow text. The library
// must be bound.
plat::LONG OrvikAtSend(const std::string& line, std::string& answer, plat::DWORD& length,
                       BodySarPowerTable* table);
