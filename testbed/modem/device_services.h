// The module's MBIM device services, each with command 1, and their payloads (all integers
// unsigned 32-bit little-endian):
//
// Microsoft SAR configuration {68223D04-9F6C-4E0F-822D-28441FB72340}: set request = mode,
//   back-off status, element count n, n pairs (offset, size) of state elements counted from the
//   start of the payload, each element = antenna index, back-off index. Set and query answer =
//   mode, back-off status, Wi-Fi integration (0), element count 1, pair (24, 8), antenna index 0,
//   back-off index.
// NVM access {e10ff51b-ac2d-4104-86f6-8d621b430189}: query = read (item id, offset, size) ->
//   (item id, data count m, m data bytes); set = write (item id, offset, length, data) -> no data.
//   Only item 0x103d0000 exists.
// AT tunnel {DA138C64-6515-4893-92B2-A1E1CA7C81CA}: request = a block of 1024 bytes (the test
//   tool's) or 4096 bytes (the SAR MBIM library's) holding the command text, CR LF and zero
//   bytes; answer = the answer text.
// Module maker's AT service {ffffffff-abca-4b11-a4e2-f2fc87f94488}: request = the bare command,
//   without CR, LF or NUL; answer = 4-byte length + the answer text.
// A request of another form is refused: the completion carries E_INVALIDARG and no data.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "modem/modem_state.h"

namespace testbed::modem {

// Completion statuses (the HRESULTs the device-service completion carries).
inline constexpr uint32_t kStatusOk = 0;
inline constexpr uint32_t kStatusFailure = 0x80004005;           // E_FAIL
inline constexpr uint32_t kStatusInvalidParameter = 0x80070057;  // E_INVALIDARG
inline constexpr uint32_t kStatusNotSupported = 0x80070032;      // HRESULT_FROM_WIN32(ERROR_NOT_SUPPORTED)

inline constexpr uint32_t kDeviceServiceCommand = 1;
inline constexpr size_t kMaxDeviceServicePayload = 65536;

struct ServiceAnswer {
  uint32_t status = kStatusOk;
  std::vector<uint8_t> data;
  bool changed = false;  // the stored state changed
};

// The text a fault rule and the trace see for a request: "query", "set 1,1,1" (mode, status,
// back-off index) or "set (malformed)" for the SAR service; "read 0x103d0000 1 1", "write
// 0x103d0000 0 1" or "read (malformed)" for NVM.
std::string SarRequestText(bool set, std::span<const uint8_t> payload);
std::string NvmRequestText(bool set, std::span<const uint8_t> payload);

ServiceAnswer HandleSarConfig(ModemState& state, bool set, std::span<const uint8_t> payload);
ServiceAnswer HandleNvm(ModemState& state, bool set, std::span<const uint8_t> payload);

// The request block sizes the AT tunnel takes.
inline constexpr size_t kTunnelRequestSizes[] = {1024, 4096};

// The AT line of a tunnel request, with its CR LF: nothing unless the request is a block of one
// of the sizes above holding a non-empty command without CR, LF or NUL, then CR LF, then only
// zero bytes.
std::optional<std::string> DecodeTunnelRequest(std::span<const uint8_t> payload);
// The command of a request to the module maker's service: nothing when it is empty or holds a
// CR, LF or NUL byte.
std::optional<std::string> DecodeMakerRequest(std::span<const uint8_t> payload);
std::vector<uint8_t> EncodeMakerAnswer(std::string_view text);

uint32_t ReadLe32(std::span<const uint8_t> bytes, size_t at);
void AppendLe32(std::vector<uint8_t>& out, uint32_t value);

}  // namespace testbed::modem
