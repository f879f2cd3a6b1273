// CRegistry: a root key and a subkey path. Each operation opens the subkey itself and closes what
// it opened.
#pragma once

#include <memory>
#include <string>

#include "plat/registry.h"

class CRegistry {
 public:
  // Size of the buffer ReadString fills, in bytes, as the callers expect it.
  static constexpr plat::DWORD kStringBufferSize = plat::MAX_PATH;

  CRegistry();
  CRegistry(plat::HKEY root, const char* subKey);
  CRegistry(plat::HKEY root, const std::string& subKey);
  ~CRegistry();
  CRegistry(const CRegistry&) = delete;
  CRegistry& operator=(const CRegistry&) = delete;

  plat::HKEY GetRootKey() const { return m_hRootKey; }
  const std::string& GetSubKey() const { return m_strSubKey; }
  void SetRootKey(plat::HKEY root) { m_hRootKey = root; }
  void SetSubKey(const std::string& subKey) { m_strSubKey = subKey; }

  // The value's first 4 bytes (its type is not checked), or 0xFFFFFFFF when there is no root key
  // or subkey, the name is null, the key does not open or the value cannot be read.
  plat::DWORD ReadDWORD(const char* valueName, plat::REGSAM access) const;
  // The value in a new zero-filled buffer of kStringBufferSize bytes that always ends with a NUL
  // (a value stored without one is terminated; a longer one is not read), or null on any failure.
  std::unique_ptr<char[]> ReadString(const char* valueName, plat::REGSAM access) const;
  // True when the subkey opens with the requested access.
  bool KeyExists(plat::REGSAM access) const;
  // Write only when the stored value differs; true when the value holds `value` afterwards.
  bool WriteString(const char* valueName, const char* value) const;
  bool WriteDWORD(const char* valueName, plat::DWORD value) const;

 private:
  bool Open(plat::REGSAM access, plat::HKEY& key) const;

  plat::HKEY m_hRootKey;
  std::string m_strSubKey;
};
