// OrvikSarDll: the SAR MBIM library's exports and the records they exchange.
//
// Callers load "OrvikSarDll.dll" by name and bind AtSendInterface (C linkage) with GetProcAddress;
// the seven device-service exports keep their C++ names, so their decorated names encode the
// argument types declared here. Wide text is UTF-16 (WCHAR); every buffer keeps its Windows size.
#pragma once

#include <cstddef>

#include "plat/compiler.h"
#include "plat/types.h"

#if defined(SARMBIM_BUILDING_LIBRARY)
#define SARMBIM_API PLAT_DLL_EXPORT
#else
#define SARMBIM_API
#endif

namespace sarmbim {

// AtSendInterface's answer buffer: 4096 wide characters, always written whole.
inline constexpr std::size_t kAnswerChars = 4096;

// Registry values of the library under HKEY_LOCAL_MACHINE (REG_DWORD, 1 when absent, 2 or more
// read as 1).
inline constexpr const char* kSarRegistryKey = "SOFTWARE\\OEM\\Tessari\\SAR";
inline constexpr const char* kBodySarOnValue = "Body_Sar_ON";
inline constexpr const char* kBodySarProfileValue = "Body_Sar_Profile";
// 1 after an on/off set whose outcome is unknown (it failed, completed late or under another
// request id): "Body_Sar_ON" may not be what the modem holds, and the on/off query answers ERROR
// until a SAR configuration succeeds again. Absent or 0: "Body_Sar_ON" is the modem's state.
inline constexpr const char* kBodySarOnUnknownValue = "Body_Sar_ON_Unknown";

// Result of the readiness line and of the device-service calls when no device service is
// available.
inline constexpr plat::LONG kServiceNotAvailable = 50;
// Result of a wait for a completion that timed out (HRESULT_FROM_WIN32(WAIT_TIMEOUT)).
inline constexpr plat::LONG kCompletionTimeout = static_cast<plat::LONG>(0x80070102u);

// The body-SAR item of the modem's NVM and the place of each profile's power table in it.
inline constexpr plat::DWORD kBodySarNvmItem = 0x103d0000;
inline constexpr plat::DWORD kPowerTableImageSize = 1448;
inline constexpr plat::DWORD PowerTableNvmOffset(plat::DWORD profile) { return profile * kPowerTableImageSize + 2; }

}  // namespace sarmbim

#pragma pack(push, 1)

// One row of a power table: band, sub-band index and four power values in 1/16 dB.
struct BodySarPowerRow {
  plat::WORD band;
  plat::WORD subBand;
  plat::WORD power[4];
};

// A group of rows of one radio access technology, as the modem holds it.
template <std::size_t Rows>
struct BodySarPowerGroup {
  plat::BYTE rat;
  plat::BYTE pOverrideFlag;
  plat::WORD numOverrideElts;  // rows in use
  BodySarPowerRow overrideVals[Rows];
};

// The power table record (1456 bytes) that AtSendInterface reads for "at+bodysar=" and fills for
// "at+bodysar?". Bytes 6 to 1453 are an exact image of the selected profile's table in NVM item
// 0x103d0000; bytes 0 to 5 and 1454 to 1455 are the caller's and are never touched.
struct BodySarPowerTable {
  plat::BYTE reserved0[6];
  BodySarPowerGroup<30> max_tx_pwr_3g;  // offset 6, rows from 10
  BodySarPowerGroup<90> max_tx_pwr_4g;  // offset 370, rows from 374
  plat::BYTE reserved1[2];
};

#pragma pack(pop)

static_assert(sizeof(BodySarPowerRow) == 12);
static_assert(sizeof(BodySarPowerTable) == 1456);
static_assert(offsetof(BodySarPowerTable, max_tx_pwr_3g) == 6);
static_assert(offsetof(BodySarPowerTable, max_tx_pwr_4g) == 370);
static_assert(offsetof(BodySarPowerTable, reserved1) == 1454);

// One Mobile Broadband interface id (a braced GUID, at most 63 characters and a NUL): 128 bytes.
struct _MBIMIDS {
  plat::WCHAR InterfaceID[64];
};
using MBIMIDS = _MBIMIDS;
static_assert(sizeof(MBIMIDS) == 128);

// AtSendInterface(command, answer, answerLength, table): carries out one AT line ("at..." ending
// in CR LF, any case). `answer` receives 4096 wide characters (the answer text and its NUL first),
// `answerLength` the answer's length in characters; `table` is read for "at+bodysar=", filled for
// "at+bodysar?" and null otherwise. 0 on success, E_ABORT for a line that is not an AT line,
// E_FAIL, 50 or the device-service result otherwise.
extern "C" SARMBIM_API plat::LONG AtSendInterface(const plat::WCHAR* command, plat::WCHAR* answer,
                                                  plat::DWORD* answerLength, BodySarPowerTable* table);
using AtSendInterfaceFn = plat::LONG (*)(const plat::WCHAR* command, plat::WCHAR* answer, plat::DWORD* answerLength,
                                         BodySarPowerTable* table);
inline constexpr const char* kAtSendInterfaceExport = "AtSendInterface";

// The device-service exports (C++ names). The count receives the ids written to `ids`, which
// holds 32 records. QueryCommand and SetCommand take the interface id (not used: the connected
// interface serves), the device-service id, the command id, the request bytes, the response
// capacity in bytes (in; the answer bytes on return) and the response buffer.
SARMBIM_API plat::LONG EnumInterface(plat::LONG* count, _MBIMIDS* ids);
SARMBIM_API plat::LONG ConnectInterface(const plat::WCHAR* interfaceId);
SARMBIM_API int DisconnectInterface();
SARMBIM_API plat::LONG OpenCommandSession(const plat::WCHAR* deviceServiceId);
SARMBIM_API int CloseCommandSession(const plat::WCHAR* deviceServiceId);
SARMBIM_API plat::LONG QueryCommand(const plat::WCHAR* interfaceId, const plat::WCHAR* deviceServiceId,
                                    plat::ULONG commandId, plat::ULONG dataLength, plat::BYTE* data,
                                    plat::ULONG* responseLength, plat::BYTE* response);
SARMBIM_API plat::LONG SetCommand(const plat::WCHAR* interfaceId, const plat::WCHAR* deviceServiceId,
                                  plat::ULONG commandId, plat::ULONG dataLength, plat::BYTE* data,
                                  plat::ULONG* responseLength, plat::BYTE* response);

// How many records EnumInterface writes at most (its one caller in the library passes 32).
inline constexpr std::size_t kMaxInterfaceIds = 32;

// The decorated names of the device-service exports, to bind them with GetProcAddress.
namespace sarmbim {
inline constexpr const char* kEnumInterfaceExport = "_Z13EnumInterfacePiP8_MBIMIDS";
inline constexpr const char* kConnectInterfaceExport = "_Z16ConnectInterfacePKDs";
inline constexpr const char* kDisconnectInterfaceExport = "_Z19DisconnectInterfacev";
inline constexpr const char* kOpenCommandSessionExport = "_Z18OpenCommandSessionPKDs";
inline constexpr const char* kCloseCommandSessionExport = "_Z19CloseCommandSessionPKDs";
inline constexpr const char* kQueryCommandExport = "_Z12QueryCommandPKDsS0_jjPhPjS1_";
inline constexpr const char* kSetCommandExport = "_Z10SetCommandPKDsS0_jjPhPjS1_";
}  // namespace sarmbim
