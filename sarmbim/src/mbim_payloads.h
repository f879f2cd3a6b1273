// The MBIM device-service payloads the library sends: the Microsoft SAR configuration, reads and
// writes of the chip maker's NVM, and the chip maker's AT tunnel. Every integer is an unsigned
// 32-bit little-endian number written byte by byte.
#pragma once

#include <vector>

#include "plat/errors.h"
#include "plat/types.h"

namespace sarmbim {

inline constexpr const plat::WCHAR* kSarControlServiceId = u"{68223D04-9F6C-4E0F-822D-28441FB72340}";
inline constexpr const plat::WCHAR* kNvmServiceId = u"{e10ff51b-ac2d-4104-86f6-8d621b430189}";
inline constexpr const plat::WCHAR* kAtTunnelServiceId = u"{DA138C64-6515-4893-92B2-A1E1CA7C81CA}";
inline constexpr plat::ULONG kServiceCommand = 1;

// The AT tunnel request: the line's bytes, then zeros up to this size.
inline constexpr std::size_t kTunnelRequestBytes = 4096;
// An NVM write request is built in a 4096-byte buffer: at most 4084 data bytes at once.
inline constexpr plat::DWORD kMaxNvmWriteBytes = 4096 - 12;

// The SAR configuration request (28 bytes).
struct MbimSarConfig {
  plat::ULONG SAR_Mode;
  plat::ULONG backoff_status;
  plat::ULONG ElementCount;
  plat::ULONG StatusOffset;  // SARConfigStatusRefList.Offset
  plat::ULONG StatusSize;    // SARConfigStatusRefList.Size
  plat::ULONG SAR_AntennaIndex;
  plat::ULONG SAR_BackOffIndex;
};

// The library's one configuration record; ResetSarConfig gives it its defaults
// (1, 1, 1, 20, 8, 0, 1).
extern MbimSarConfig g_MbimSarConfig;
void ResetSarConfig();

std::vector<plat::BYTE> BuildSarConfigRequest(const MbimSarConfig& config);

struct NvmReadRequest {
  plat::DWORD item;
  plat::DWORD offset;
  plat::DWORD size;
};
// Where a read lands: `data` holds `capacity` bytes; `item` and `size` receive the answer's.
struct NvmReadResult {
  plat::DWORD item;
  plat::DWORD size;
  plat::BYTE* data;
  plat::DWORD capacity;
};
struct NvmWriteRequest {
  plat::DWORD item;
  plat::DWORD offset;
  plat::DWORD length;
  const plat::BYTE* data;
};

std::vector<plat::BYTE> BuildNvmReadRequest(const NvmReadRequest& request);
// Empty when the length exceeds kMaxNvmWriteBytes.
std::vector<plat::BYTE> BuildNvmWriteRequest(const NvmWriteRequest& request);
// Null-free bytes of the line in the ANSI code page, zero-padded to 4096; empty when the line does
// not fit.
std::vector<plat::BYTE> BuildTunnelRequest(const plat::WCHAR* line);

// Sends the SAR configuration; `answerText` (4096 characters) receives "OK" or "ERROR". E_FAIL
// for any failure, and for a completion without data: the modem's configuration is then unknown.
plat::LONG Set_MBIM_CID_MS_SAR_CONFIG(const MbimSarConfig& config, plat::WCHAR* answerText);
// Asks the modem for its SAR configuration and gives the back-off index of its first state
// element. A failed query is passed on; an answer without a whole state element is E_FAIL, and
// `backOffIndex` is then untouched.
plat::LONG Query_MBIM_CID_MS_SAR_CONFIG(plat::ULONG* backOffIndex);
// Reads NVM bytes. A failed query is passed on; an answer without data, or one that does not hold
// the data it announces, is E_FAIL; the result is left untouched on every failure. Data beyond
// the result's capacity is cut.
plat::LONG Query_MBIM_NVM_READ(const NvmReadRequest& request, NvmReadResult* result);
// Writes NVM bytes; E_INVALIDARG for more than kMaxNvmWriteBytes.
plat::LONG Set_MBIM_NVM_WRITE(const NvmWriteRequest& request);
// Passes the line through the AT tunnel; `answer` (4096 characters) receives the module's answer
// and a NUL (cut to 4095 characters). E_FAIL for an empty answer, E_INVALIDARG for a line whose
// ANSI form exceeds 4096 bytes; `answer` is untouched on failure.
plat::LONG ORVIK_ATTUNNEL_MBIM_Extension(const plat::WCHAR* line, plat::WCHAR* answer);

}  // namespace sarmbim
