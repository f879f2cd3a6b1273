/*
 * Reads and writes the library's DWORD settings in the registry. The two general functions open
 * the key, do one operation and close it again, so no handle outlives a call. The body-SAR
 * functions build on them with a fixed key under HKEY_LOCAL_MACHINE, except the unknown-mark read,
 * which queries the registry itself. No state is kept in memory, so each call sees what the
 * registry holds then.
 */
#include "sar_registry.h"

#include "dll_log.h"
#include "sarmbim/orvik_sar_api.h"

using namespace plat;

namespace sarmbim {

bool ReadRegistryDWORD(HKEY root, const char* path, const char* name, DWORD* value) {
  static const char* const kName = "ReadRegistryDWORD";
  HKEY key = nullptr;
  if (RegOpenKeyExA(root, path, 0, KEY_ALL_ACCESS, &key) != ERROR_SUCCESS) {
    LogMessage("%s: RegOpenKeyEx failed.\n", kName);
    return false;
  }
  DWORD type = REG_NONE;
  DWORD read = 0;
  DWORD size = sizeof(read);
  // Reads into a local, so a value of the wrong type or size never reaches the caller's variable.
  const LSTATUS status = RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(&read), &size);
  RegCloseKey(key);
  if (status != ERROR_SUCCESS || type != REG_DWORD || size != sizeof(read)) {
    LogMessage("%s: Read regedit failed\n", kName);
    return false;
  }
  *value = read;
  return true;
}

bool WriteRegistryDWORD(HKEY root, const char* path, const char* name, DWORD value) {
  static const char* const kName = "WriteRegistryDWORD";
  HKEY key = nullptr;
  if (RegOpenKeyExA(root, path, 0, KEY_ALL_ACCESS, &key) != ERROR_SUCCESS) {
    LogMessage("%s: RegOpenKeyEx failed, try to create it\n", kName);
    HKEY created = nullptr;
    if (RegCreateKeyExA(root, path, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, &created,
                        nullptr) == ERROR_SUCCESS) {
      RegCloseKey(created);
    }
    // Opens again whether or not the creation worked: this second open alone decides between going
    // on and failing.
    if (RegOpenKeyExA(root, path, 0, KEY_ALL_ACCESS, &key) != ERROR_SUCCESS) {
      LogMessage("%s --: Could not find or create registry key\n", kName);
      return false;
    }
  }
  LogMessage("%s: set registry value %d\n", kName, static_cast<int>(value));
  const LSTATUS status =
      RegSetValueExA(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof(value));
  RegCloseKey(key);
  if (status != ERROR_SUCCESS) {
    LogMessage("%s --: RegSetValueEx failed\n", kName);
    return false;
  }
  return true;
}

DWORD ReadBodySarSetting(const char* name) {
  // The default survives a failed read, which is why the result below can be ignored.
  DWORD value = 1;
  ReadRegistryDWORD(HKEY_LOCAL_MACHINE, kSarRegistryKey, name, &value);
  // A stored 0 gives 0, 1 gives 1, and 9 gives 1.
  return value >= 2 ? 1 : value;
}

bool WriteBodySarSetting(const char* name, DWORD value) {
  return WriteRegistryDWORD(HKEY_LOCAL_MACHINE, kSarRegistryKey, name, value);
}

bool BodySarOnUnknown() {
  HKEY key = nullptr;
  // ReadRegistryDWORD would log every absent value; a missing key here simply means not marked.
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kSarRegistryKey, 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
  DWORD type = REG_NONE;
  DWORD value = 0;
  DWORD size = sizeof(value);
  const LSTATUS status =
      RegQueryValueExA(key, kBodySarOnUnknownValue, nullptr, &type, reinterpret_cast<BYTE*>(&value), &size);
  RegCloseKey(key);
  return status == ERROR_SUCCESS && type == REG_DWORD && size == sizeof(value) && value != 0;
}

void SetBodySarOnUnknown(bool unknown) {
  // An absent mark equals false, so clearing one never set writes nothing and creates no key.
  if (BodySarOnUnknown() == unknown) return;
  WriteRegistryDWORD(HKEY_LOCAL_MACHINE, kSarRegistryKey, kBodySarOnUnknownValue, unknown ? 1 : 0);
}

}  // namespace sarmbim
