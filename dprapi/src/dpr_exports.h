// The thirteen exports of troxDPRApi.dll (C linkage; 0 is success).
#pragma once

#include "plat/compiler.h"
#include "plat/types.h"

#if defined(DPRAPI_BUILDING_LIBRARY)
#define DPRAPI_EXPORT PLAT_DLL_EXPORT
#else
#define DPRAPI_EXPORT
#endif

extern "C" {
DPRAPI_EXPORT plat::INT get_IsMBIMReady(plat::DWORD* ready);
DPRAPI_EXPORT plat::INT set_BodySarEnable(plat::DWORD value);
DPRAPI_EXPORT plat::INT get_BodySarEnable(plat::INT* value);
DPRAPI_EXPORT plat::INT set_BodySarON(plat::DWORD value);
DPRAPI_EXPORT plat::INT get_BodySarON(plat::INT* value);
DPRAPI_EXPORT plat::INT set_BodySarMode(plat::DWORD value);
DPRAPI_EXPORT plat::INT get_BodySarMode(plat::INT* value);
DPRAPI_EXPORT plat::INT set_BodySarProfile(plat::DWORD value);
DPRAPI_EXPORT plat::INT get_BodySarProfile(plat::INT* value);
DPRAPI_EXPORT plat::INT set_BodySarValue(char* text);
// `buffer` holds 1024 bytes.
DPRAPI_EXPORT plat::INT get_BodySarValue(char* buffer);
DPRAPI_EXPORT plat::INT set_BodySarClear();
// `buffer` holds 16 bytes: the 15 digits and a NUL.
DPRAPI_EXPORT plat::INT get_ImeiInfo(char* buffer);
}

// Buffer sizes the callers give.
inline constexpr unsigned kBodySarTextBufferSize = 1024;
inline constexpr unsigned kImeiBufferSize = 16;
