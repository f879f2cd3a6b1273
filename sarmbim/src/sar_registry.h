// The library's registry values under HKLM\SOFTWARE\OEM\Tessari\SAR.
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

// Whether "Body_Sar_ON" is not to be trusted (kBodySarOnUnknownValue is non-zero); read quietly,
// as the value is absent most of the time.
bool BodySarOnUnknown();
// Marks "Body_Sar_ON" as not to be trusted, or as the modem's state again (written only when the
// mark changes).
void SetBodySarOnUnknown(bool unknown);

}  // namespace sarmbim
