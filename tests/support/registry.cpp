/*
 * Writes, deletes and reads values under HKEY_LOCAL_MACHINE, opening and closing the key within
 * each call so that no handle outlives it. The typed writers turn their argument into raw bytes
 * for SetBytes, and ReadDword decodes what ReadValue fetched. Failures come back as false or an
 * empty optional, without the platform's error code.
 */
#include "registry.h"

#include <cstring>

#include "plat/registry.h"

namespace testsupport {

using namespace plat;

bool SetBytes(const char* key, const char* name, DWORD type, const std::string& bytes) {
  HKEY h = nullptr;
  if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, key, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &h, nullptr) != ERROR_SUCCESS) {
    return false;
  }
  const bool ok = RegSetValueExA(h, name, 0, type, reinterpret_cast<const BYTE*>(bytes.data()),
                                 static_cast<DWORD>(bytes.size())) == ERROR_SUCCESS;
  RegCloseKey(h);
  return ok;
}

bool SetDword(const char* key, const char* name, DWORD value) {
  return SetBytes(key, name, REG_DWORD, std::string(reinterpret_cast<const char*>(&value), sizeof value));
}

// The terminating NUL is stored as part of the value: "on" takes three bytes, and ReadValue
// returns all three.
bool SetString(const char* key, const char* name, const std::string& text) {
  return SetBytes(key, name, REG_SZ, text + std::string(1, '\0'));
}

// Opens the key without creating it, so a missing key gives false, as does a missing value.
bool DeleteValue(const char* key, const char* name) {
  HKEY h = nullptr;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, key, 0, KEY_ALL_ACCESS, &h) != ERROR_SUCCESS) return false;
  const bool ok = RegDeleteValueA(h, name) == ERROR_SUCCESS;
  RegCloseKey(h);
  return ok;
}

bool ReadValue(const char* key, const char* name, std::string& data, DWORD& type) {
  HKEY h = nullptr;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, key, 0, KEY_READ, &h) != ERROR_SUCCESS) return false;
  DWORD size = 0;
  bool ok = RegQueryValueExA(h, name, nullptr, &type, nullptr, &size) == ERROR_SUCCESS;
  if (ok) {
    data.assign(size, '\0');
    ok = RegQueryValueExA(h, name, nullptr, &type, reinterpret_cast<BYTE*>(data.data()), &size) == ERROR_SUCCESS;
    // Keeps only the bytes the second query reported, which may be fewer than the first one
    // announced.
    data.resize(size);
  }
  RegCloseKey(h);
  return ok;
}

std::optional<DWORD> ReadDword(const char* key, const char* name) {
  std::string data;
  DWORD type = 0;
  if (!ReadValue(key, name, data, type) || data.size() != sizeof(DWORD)) return std::nullopt;
  DWORD value = 0;
  std::memcpy(&value, data.data(), sizeof value);
  return value;
}

}  // namespace testsupport
