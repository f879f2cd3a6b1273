/*
 * Reads and writes single registry values under one root key and subkey. Each read or write goes
 * through Open and closes the key before it returns, so no subkey handle outlives a call. The
 * write methods read the stored value first and leave an equal one alone.
 */
#include "registry_key.h"

#include <cstring>

using namespace plat;

CRegistry::CRegistry() : m_hRootKey(nullptr) {}
CRegistry::CRegistry(HKEY root, const char* subKey) : m_hRootKey(root), m_strSubKey(subKey ? subKey : "") {}
CRegistry::CRegistry(HKEY root, const std::string& subKey) : m_hRootKey(root), m_strSubKey(subKey) {}

// The object owns the root handle it holds: a caller that passed in an opened key must not close
// it too.
CRegistry::~CRegistry() {
  if (m_hRootKey) RegCloseKey(m_hRootKey);  // harmless for the predefined keys
}

bool CRegistry::Open(REGSAM access, HKEY& key) const {
  // An empty subkey is refused, so no operation works on the root key itself.
  if (!m_hRootKey || m_strSubKey.empty()) return false;
  return RegOpenKeyExA(m_hRootKey, m_strSubKey.c_str(), 0, access, &key) == ERROR_SUCCESS;
}

DWORD CRegistry::ReadDWORD(const char* valueName, REGSAM access) const {
  HKEY key = nullptr;
  if (!valueName || !Open(access, key)) return 0xFFFFFFFFu;
  // Starts at 0 so that a stored value shorter than 4 bytes leaves the remaining bytes 0.
  DWORD value = 0;
  DWORD size = sizeof(value);
  LSTATUS status = RegQueryValueExA(key, valueName, nullptr, nullptr, reinterpret_cast<BYTE*>(&value), &size);
  RegCloseKey(key);
  return status == ERROR_SUCCESS ? value : 0xFFFFFFFFu;
}

std::unique_ptr<char[]> CRegistry::ReadString(const char* valueName, REGSAM access) const {
  HKEY key = nullptr;
  if (!valueName || !Open(access, key)) return nullptr;
  // One byte more than the registry may fill, so a value stored without a NUL still ends in one.
  auto buffer = std::make_unique<char[]>(kStringBufferSize + 1);
  std::memset(buffer.get(), 0, kStringBufferSize + 1);
  DWORD size = kStringBufferSize;
  LSTATUS status = RegQueryValueExA(key, valueName, nullptr, nullptr, reinterpret_cast<BYTE*>(buffer.get()), &size);
  RegCloseKey(key);
  if (status != ERROR_SUCCESS) return nullptr;
  return buffer;
}

bool CRegistry::KeyExists(REGSAM access) const {
  HKEY key = nullptr;
  if (!Open(access, key)) return false;
  RegCloseKey(key);
  return true;
}

bool CRegistry::WriteString(const char* valueName, const char* value) const {
  if (!valueName || !value) return false;
  auto current = ReadString(valueName, KEY_READ);
  // A null `current` (no value, or one too long for the buffer) counts as different and leads to a
  // write.
  if (current && std::strcmp(current.get(), value) == 0) return true;
  HKEY key = nullptr;
  if (!Open(KEY_WRITE, key)) return false;
  // The size counts the NUL: "abc" is stored as 4 bytes.
  LSTATUS status = RegSetValueExA(key, valueName, 0, REG_SZ, reinterpret_cast<const BYTE*>(value),
                                  static_cast<DWORD>(std::strlen(value) + 1));
  RegCloseKey(key);
  return status == ERROR_SUCCESS;
}

bool CRegistry::WriteDWORD(const char* valueName, DWORD value) const {
  if (!valueName) return false;
  // A failed read also returns 0xFFFFFFFF, so a match proves nothing for that value and it is
  // always written.
  if (ReadDWORD(valueName, KEY_READ) == value && value != 0xFFFFFFFFu) return true;
  HKEY key = nullptr;
  if (!Open(KEY_WRITE, key)) return false;
  LSTATUS status =
      RegSetValueExA(key, valueName, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof(value));
  RegCloseKey(key);
  return status == ERROR_SUCCESS;
}
