// Registry values under HKEY_LOCAL_MACHINE of the laptop in force, through the platform layer.
#pragma once

#include <optional>
#include <string>

#include "plat/types.h"

namespace testsupport {

// Writes a value, creating the key; false when the platform refused.
bool SetDword(const char* key, const char* name, plat::DWORD value);
bool SetString(const char* key, const char* name, const std::string& text);
bool SetBytes(const char* key, const char* name, plat::DWORD type, const std::string& bytes);
bool DeleteValue(const char* key, const char* name);

// A value's bytes and type; false when the key or value is missing.
bool ReadValue(const char* key, const char* name, std::string& data, plat::DWORD& type);
// A REG_DWORD's value; nothing when missing or of another size.
std::optional<plat::DWORD> ReadDword(const char* key, const char* name);

}  // namespace testsupport
