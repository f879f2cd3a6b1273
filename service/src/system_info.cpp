/*
 * Answers questions about the laptop from three sources: the BIOS version in the registry, the
 * power-management driver and the Windows version check. The BIOS text is held in the object once
 * read, while the driver is opened and asked afresh on each call. Driver answers pass through a
 * three-way result, and the plain yes-or-no methods count Unknown as no.
 */
#include "system_info.h"

#include <cstring>

#include "plat/errors.h"
#include "plat/files.h"
#include "plat/handles.h"
#include "plat/misc.h"
#include "plat/registry.h"
#include "service_log.h"

using namespace plat;

DriverQuery QueryPowerDriverDevice(DWORD code, DWORD input, DWORD& output) {
  HANDLE device = CreateFileA(kPowerDriverPath, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              0, nullptr);
  if (device == INVALID_HANDLE_VALUE) return DriverQuery::OpenFailed;
  DWORD returned = 0;
  DWORD out = 0;
  BOOL ok = DeviceIoControl(device, code, &input, sizeof(input), &out, sizeof(out), &returned, nullptr);
  CloseHandle(device);
  if (!ok) return DriverQuery::ControlFailed;
  // Set only on success, so after a failure the caller's variable keeps its old value.
  output = out;
  return DriverQuery::Done;
}

std::string CSystem::GetBIOSID() {
  LogEntering("CSystem::GetBIOSID");
  // Empty text stands for "not read yet", so a failed read is tried again on the next call.
  if (m_strBiosVersion.empty()) ReadBIOSVersion();
  // Shortens the member itself, not just the copy: "ABCDE123" stays "ABCDE" afterwards. The
  // four-character form still works from that.
  if (m_strBiosVersion.size() > 5) m_strBiosVersion.resize(5);
  std::string id = m_strBiosVersion;
  LogExiting("CSystem::GetBIOSID");
  return id;
}

std::string CSystem::GetBIOSID4() {
  if (m_strBiosVersion.empty()) ReadBIOSVersion();
  return m_strBiosVersion.substr(0, 4);
}

void CSystem::ReadBIOSVersion() {
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "HARDWARE\\DESCRIPTION\\System\\BIOS\\", 0, KEY_READ, &key) != ERROR_SUCCESS) {
    return;
  }
  char buffer[MAX_PATH + 1] = {};  // one more than the registry may fill: always terminated
  DWORD size = MAX_PATH;
  // A value too long for the buffer makes the query fail, and the held text then stays as it was.
  if (RegQueryValueExA(key, "BIOSVersion", nullptr, nullptr, reinterpret_cast<BYTE*>(buffer), &size) ==
      ERROR_SUCCESS) {
    m_strBiosVersion = buffer;
  }
  RegCloseKey(key);
}

bool CSystem::HasPSensor() { return PSensorPresence() == Presence::Present; }

namespace {

// Asks the driver for a capability bit: a laptop without the driver has none of them; a driver
// that is there but cannot be opened or does not answer leaves it unknown.
CSystem::Presence DriverCapability(DWORD code, DWORD input, DWORD bit) {
  DWORD out = 0;
  const DriverQuery query = QueryPowerDriverDevice(code, input, out);
  if (query == DriverQuery::OpenFailed) {
    // Still the error of the failed open, since the query returns at once without another system
    // call in between.
    const DWORD error = GetLastError();
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? CSystem::Presence::Absent
                                                                          : CSystem::Presence::Unknown;
  }
  if (query != DriverQuery::Done) return CSystem::Presence::Unknown;
  return (out & bit) != 0 ? CSystem::Presence::Present : CSystem::Presence::Absent;
}

}  // namespace

// Tests bit 0 alone: an answer of 3 (present and near) gives Present, 2 gives Absent.
CSystem::Presence CSystem::PSensorPresence() { return DriverCapability(kIoctlSensorQuery, 0, 0x1); }

bool CSystem::HasCoolvane() { return CoolvanePresence() == Presence::Present; }

CSystem::Presence CSystem::CoolvanePresence() {
  return DriverCapability(kIoctlCoolvaneQuery, kCoolvaneQueryCapability, kCoolvaneBit);
}

bool CSystem::IsWindows7OrLater() {
  OSVERSIONINFOEXA wanted{};
  wanted.dwOSVersionInfoSize = sizeof(wanted);
  wanted.dwMajorVersion = 6;
  wanted.dwMinorVersion = 1;
  wanted.wServicePackMajor = 0;
  // Version 6.1 is Windows 7. The major number is compared first and the minor one only when the
  // majors are equal, so 10.0 passes although its minor 0 is below 1, while 6.0 fails.
  ULONGLONG condition = 0;
  condition = VerSetConditionMask(condition, VER_MAJORVERSION, VER_GREATER_EQUAL);
  condition = VerSetConditionMask(condition, VER_MINORVERSION, VER_GREATER_EQUAL);
  condition = VerSetConditionMask(condition, VER_SERVICEPACKMAJOR, VER_GREATER_EQUAL);
  return VerifyVersionInfoA(&wanted, VER_MAJORVERSION | VER_MINORVERSION | VER_SERVICEPACKMAJOR, condition) != FALSE;
}
