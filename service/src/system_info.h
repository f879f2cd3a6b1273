// CSystem: what the service asks about the laptop it runs on: the BIOS id, the Windows version
// and whether the power-management driver offers a proximity sensor and Coolvane.
#pragma once

#include <string>

#include "plat/types.h"

// The power-management driver's device and I/O controls.
inline constexpr char kPowerDriverPath[] = "\\\\.\\ZQXPMDRV";
inline constexpr plat::DWORD kIoctlSensorQuery = 0x222690;    // in 0: bit 0 present, bit 1 near
inline constexpr plat::DWORD kIoctlCoolvaneQuery = 0x22270C;  // in 3: capability; in 2: state (bit 17)
inline constexpr plat::DWORD kCoolvaneQueryCapability = 3;
inline constexpr plat::DWORD kCoolvaneQueryState = 2;
inline constexpr plat::DWORD kCoolvaneBit = 0x20000;

// One synchronous 4-byte-in, 4-byte-out query of the power-management driver, opening and
// closing the device around it.
enum class DriverQuery { Done, OpenFailed, ControlFailed };
DriverQuery QueryPowerDriverDevice(plat::DWORD code, plat::DWORD input, plat::DWORD& output);
// True when the query was done.
inline bool QueryPowerDriver(plat::DWORD code, plat::DWORD input, plat::DWORD& output) {
  return QueryPowerDriverDevice(code, input, output) == DriverQuery::Done;
}

class CSystem {
 public:
  // The first five characters of the BIOS version (fewer when it is shorter; empty when it cannot
  // be read). The held text stays cut.
  std::string GetBIOSID();
  // The first four characters (no operation calls it).
  std::string GetBIOSID4();
  void ReadBIOSVersion();
  bool HasPSensor();
  // Whether the laptop has a proximity sensor, as the power-management driver says; Unknown when
  // the driver cannot be opened or does not answer the query.
  enum class Presence { Present, Absent, Unknown };
  Presence PSensorPresence();
  Presence CoolvanePresence();
  bool HasCoolvane();
  bool IsWindows7OrLater();

 private:
  std::string m_strBiosVersion;
};
