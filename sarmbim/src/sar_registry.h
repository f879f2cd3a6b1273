// The library's two registry values under HKLM\SOFTWARE\OEM\Tessari\SAR.
#pragma once

#include "plat/registry.h"

namespace sarmbim {

// Reads a REG_DWORD into *value; on any failure (no key, no value, another type or size) *value
// keeps what it held. False on failure.
bool ReadRegistryDWORD(plat::HKEY root, const char* path, const char* name, plat::DWORD* value);
// Writes a REG_DWORD, creating the key when it is missing. False on failure.
bool WriteRegistryDWORD(plat::HKEY root, const char* path, const char* name, plat::DWORD value);

// "Body_Sar_ON" or "Body_Sar_Profile" as the library reads them: 1 when absent or unreadable,
// and 1 for any value of 2 or more.
plat::DWORD ReadBodySarSetting(const char* name);
bool WriteBodySarSetting(const char* name, plat::DWORD value);

}  // namespace sarmbim
