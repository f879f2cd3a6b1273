/*
 * Turns typed requests into little-endian byte payloads, sends them to the modem's device services
 * and checks the answers before using them. The Build functions only lay out bytes; an empty
 * vector from the NVM write or tunnel builder means the request was refused, and nothing is then
 * sent. The sending functions go through SetCommand or QueryCommand with a length that enters as
 * the answer buffer's size and comes back as the answer's size. Offsets and counts inside an
 * answer are compared with that length before they are followed.
 */
#include "mbim_payloads.h"

#include <algorithm>
#include <cstring>

#include "dll_log.h"
#include "mbn_session.h"
#include "plat/text.h"
#include "sarmbim/orvik_sar_api.h"

using namespace plat;

namespace sarmbim {

// These values describe one state element: in the 28-byte request its (offset, size) pair fills
// bytes 12 to 19, and the element starts at byte 20 and is 8 bytes long. StatusOffset and
// StatusSize must change along with the layout.
MbimSarConfig g_MbimSarConfig = {1, 1, 1, 20, 8, 0, 1};

namespace {

void PutLe32(std::vector<BYTE>& out, ULONG value) {
  out.push_back(static_cast<BYTE>(value & 0xFF));
  out.push_back(static_cast<BYTE>((value >> 8) & 0xFF));
  out.push_back(static_cast<BYTE>((value >> 16) & 0xFF));
  out.push_back(static_cast<BYTE>((value >> 24) & 0xFF));
}

// Each byte is widened before the shift, so the top byte cannot run into a sign bit, and no
// alignment is needed. The bytes 14 00 00 00 (hex) give 20.
ULONG GetLe32(const BYTE* bytes) {
  return static_cast<ULONG>(bytes[0]) | (static_cast<ULONG>(bytes[1]) << 8) | (static_cast<ULONG>(bytes[2]) << 16) |
         (static_cast<ULONG>(bytes[3]) << 24);
}

// Cuts the text if needed and ends it with a NUL inside the answer buffer.
void SetText(WCHAR* answer, const WCHAR* text) { lstrcpynW(answer, text, static_cast<int>(kAnswerChars)); }

}  // namespace

void ResetSarConfig() { g_MbimSarConfig = MbimSarConfig{1, 1, 1, 20, 8, 0, 1}; }

std::vector<BYTE> BuildSarConfigRequest(const MbimSarConfig& c) {
  std::vector<BYTE> out;
  // The order of this list is the order on the wire, so it must not follow a mere reshuffle of the
  // struct.
  for (ULONG v : {c.SAR_Mode, c.backoff_status, c.ElementCount, c.StatusOffset, c.StatusSize, c.SAR_AntennaIndex,
                  c.SAR_BackOffIndex}) {
    PutLe32(out, v);
  }
  return out;
}

std::vector<BYTE> BuildNvmReadRequest(const NvmReadRequest& r) {
  std::vector<BYTE> out;
  PutLe32(out, r.item);
  PutLe32(out, r.offset);
  PutLe32(out, r.size);
  return out;
}

std::vector<BYTE> BuildNvmWriteRequest(const NvmWriteRequest& r) {
  // A missing data pointer is refused too, unless the length is 0. An accepted request has at
  // least its 12 header bytes, so an empty vector cannot be mistaken for one. The largest, 12 +
  // 4084 bytes, comes to 4096.
  if (r.length > kMaxNvmWriteBytes || (r.length != 0 && r.data == nullptr)) return {};
  std::vector<BYTE> out;
  PutLe32(out, r.item);
  PutLe32(out, r.offset);
  PutLe32(out, r.length);
  out.insert(out.end(), r.data, r.data + r.length);
  return out;
}

std::vector<BYTE> BuildTunnelRequest(const WCHAR* line) {
  if (line == nullptr) return {};
  const std::string bytes = ToAnsi(std::u16string_view(line, plat::wcslen(line)));
  // The limit applies to the converted bytes, not to the characters. A line of exactly 4096 bytes
  // passes and then has no zero after it, while an empty line becomes 4096 zeros.
  if (bytes.size() > kTunnelRequestBytes) return {};
  std::vector<BYTE> out(bytes.begin(), bytes.end());
  out.resize(kTunnelRequestBytes, 0);
  return out;
}

// Success means that the command completed with some data. The values in the answer are logged but
// not compared with those sent, and a failure code from SetCommand is replaced by E_FAIL.
LONG Set_MBIM_CID_MS_SAR_CONFIG(const MbimSarConfig& config, WCHAR* answerText) {
  static const char* const kName = "Set_MBIM_CID_MS_SAR_CONFIG";
  LogMessage("%s \n", kName);
  LogMessage("%s: MBIM_MS_SAR_CONTROL_MODE.SAR_Mode: %u\n", kName, config.SAR_Mode);
  LogMessage("%s: MBIM_MS_SAR_STATUS backoff_status: %u\n", kName, config.backoff_status);
  LogMessage("%s: ElementCount: %u\n", kName, config.ElementCount);
  LogMessage("%s: SARConfigStatusRefList.Offset: %u\n", kName, config.StatusOffset);
  LogMessage("%s: SARConfigStatusRefList.Size: %u\n", kName, config.StatusSize);
  LogMessage("%s: SAR_AntennaIndex: %u\n", kName, config.SAR_AntennaIndex);
  LogMessage("%s: SAR_BackOffIndex: %u\n", kName, config.SAR_BackOffIndex);
  std::vector<BYTE> request = BuildSarConfigRequest(config);
  std::vector<BYTE> answer(kAnswerBytes);
  ULONG length = kAnswerBytes;
  const LONG hr = SetCommand(DetectedInterfaceId(), kSarControlServiceId, kServiceCommand,
                             static_cast<ULONG>(request.size()), request.data(), &length, answer.data());
  if (hr != 0) {
    SetText(answerText, u"ERROR");
    return E_FAIL;
  }
  if (length == 0) {
    // A completion without the modem's configuration does not tell whether the modem took it.
    LogMessage("%s: ResponseLength is 0\n", kName);
    SetText(answerText, u"ERROR");
    return E_FAIL;
  }
  const BYTE* a = answer.data();
  // A shorter answer skips these log lines but still counts as success.
  if (length >= 16) {
    const ULONG count = GetLe32(a + 12);
    LogMessage("%s: SARMode: %u\n", kName, GetLe32(a));
    LogMessage("%s: SARBackOffStatus: %u\n", kName, GetLe32(a + 4));
    LogMessage("%s: SARWifiIntegration: %u\n", kName, GetLe32(a + 8));
    LogMessage("%s: ElementCount : %u\n", kName, count);
    // The first state element follows the count's (offset, size) pairs.
    const unsigned long long element = 16ull + 8ull * count;
    // With a count of 1 the element starts at 16 + 8 = 24 and needs a length of at least 32. The
    // 64-bit sum matters because a huge count from the modem would wrap in 32 bits and pass the
    // check.
    if (count != 0 && element + 8 <= length) {
      LogMessage("%s: SAR_AntennaIndex: %u\n", kName, GetLe32(a + element));
      LogMessage("%s: SAR_BackOffIndex: %u\n", kName, GetLe32(a + element + 4));
    }
  }
  DirectPrint("ResponseData: Command Data=%s\n", HexBytes(a, length).c_str());
  SetText(answerText, u"OK");
  return S_OK;
}

LONG Query_MBIM_CID_MS_SAR_CONFIG(ULONG* backOffIndex) {
  static const char* const kName = "Query_MBIM_CID_MS_SAR_CONFIG";
  LogMessage("%s \n", kName);
  std::vector<BYTE> answer(kAnswerBytes);
  ULONG length = kAnswerBytes;
  const LONG hr =
      QueryCommand(DetectedInterfaceId(), kSarControlServiceId, kServiceCommand, 0, nullptr, &length, answer.data());
  if (hr != 0) return hr;
  // Mode, status, Wi-Fi integration, the element count and its (offset, size) pairs; the first
  // pair points at the first state element: antenna index, back-off index.
  const BYTE* a = answer.data();
  // The four header numbers take 16 bytes and the first pair 8 more, so both can be read only from
  // 24 bytes on.
  if (length < 24 || GetLe32(a + 12) == 0) {
    LogMessage("%s: no state element in the answer (%u bytes)\n", kName, static_cast<unsigned>(length));
    return E_FAIL;
  }
  // Here the element is found by the offset in the answer, not worked out from the count. Held in
  // 64 bits, an offset such as 0xFFFFFFFF plus 8 stays large instead of wrapping to 7 and passing
  // the check below.
  const unsigned long long element = GetLe32(a + 16);
  if (GetLe32(a + 20) < 8 || element + 8 > length) {
    LogMessage("%s: the state element lies outside the answer (%u bytes)\n", kName, static_cast<unsigned>(length));
    return E_FAIL;
  }
  *backOffIndex = GetLe32(a + element + 4);
  LogMessage("%s: SAR_BackOffIndex: %u\n", kName, static_cast<unsigned>(*backOffIndex));
  return S_OK;
}

// The answer holds the item, the byte count and then the data. The result is filled only after
// both numbers have been checked, and its size is what was copied, which may be less than the
// caller asked for.
LONG Query_MBIM_NVM_READ(const NvmReadRequest& request, NvmReadResult* result) {
  static const char* const kName = "Query_MBIM_NVM_READ";
  LogMessage("%s \n", kName);
  std::vector<BYTE> bytes = BuildNvmReadRequest(request);
  std::vector<BYTE> answer(kAnswerBytes);
  ULONG length = kAnswerBytes;
  const LONG hr = QueryCommand(DetectedInterfaceId(), kNvmServiceId, kServiceCommand, static_cast<ULONG>(bytes.size()),
                               bytes.data(), &length, answer.data());
  if (hr != 0) return hr;
  // A read that brings no data has read nothing: it counts as a failure.
  if (length < 8) {
    LogMessage("%s: no data in the answer (%u bytes)\n", kName, static_cast<unsigned>(length));
    return E_FAIL;
  }
  const DWORD count = GetLe32(answer.data() + 4);
  // The length is at least 8 here, so the subtraction cannot wrap. An answer of 108 bytes may
  // announce up to 100 data bytes.
  if (count == 0 || count > length - 8) {
    LogMessage("%s: answer announces %u data bytes and holds %u\n", kName, static_cast<unsigned>(count),
               static_cast<unsigned>(length - 8));
    return E_FAIL;
  }
  result->item = GetLe32(answer.data());
  LogMessage("%s: NVM ID: %x\n", kName, static_cast<unsigned>(result->item));
  // Data past the capacity is dropped without an error, so a caller needing an exact amount must
  // compare the size, as ReadImage does.
  const DWORD copied = std::min(count, result->capacity);
  result->size = copied;
  LogMessage("%s: dataBuffer_size: %u\n", kName, static_cast<unsigned>(copied));
  if (copied != 0 && result->data != nullptr) std::memcpy(result->data, answer.data() + 8, copied);
  return S_OK;
}

LONG Set_MBIM_NVM_WRITE(const NvmWriteRequest& request) {
  static const char* const kName = "Set_MBIM_NVM_WRITE";
  LogMessage("%s \n", kName);
  std::vector<BYTE> bytes = BuildNvmWriteRequest(request);
  // Refused here, before anything is sent.
  if (bytes.empty()) {
    LogMessage("%s: %u bytes do not fit in one request\n", kName, static_cast<unsigned>(request.length));
    return E_INVALIDARG;
  }
  std::vector<BYTE> answer(kAnswerBytes);
  ULONG length = kAnswerBytes;
  // SetCommand's result is returned as it is; the content of the answer is not looked at.
  return SetCommand(DetectedInterfaceId(), kNvmServiceId, kServiceCommand, static_cast<ULONG>(bytes.size()),
                    bytes.data(), &length, answer.data());
}

LONG ORVIK_ATTUNNEL_MBIM_Extension(const WCHAR* line, WCHAR* answer) {
  static const char* const kName = "ORVIK_ATTUNNEL_MBIM_Extension";
  LogMessage("%s ++\n", kName);
  std::vector<BYTE> request = BuildTunnelRequest(line);
  if (request.empty()) {
    LogMessage("%s: the line does not fit in %u bytes\n", kName, static_cast<unsigned>(kTunnelRequestBytes));
    LogMessage("%s --\n", kName);
    return E_INVALIDARG;
  }
  std::vector<BYTE> response(kAnswerBytes);
  ULONG length = kAnswerBytes;
  LONG hr = SetCommand(DetectedInterfaceId(), kAtTunnelServiceId, kServiceCommand, static_cast<ULONG>(request.size()),
                       request.data(), &length, response.data());
  // An empty completion gives the caller no text to show, so it is turned into a failure and the
  // answer buffer stays as it was.
  if (hr == 0 && length == 0) {
    LogMessage("%s: ulResponseLength is 0\n", kName);
    hr = E_FAIL;
  }
  if (hr == 0) {
    // The answer and its NUL fill at most the 4096-character buffer.
    const std::size_t take = std::min<std::size_t>(length, kAnswerChars - 1);
    const std::u16string text = ToWide(std::string_view(reinterpret_cast<const char*>(response.data()), take));
    // The limit is applied again to the converted characters, since it is their number that
    // decides where the NUL goes. For 10 characters it lands at index 10; at the limit it takes
    // the buffer's last place.
    const std::size_t chars = std::min(text.size(), kAnswerChars - 1);
    std::memcpy(answer, text.data(), chars * sizeof(WCHAR));
    answer[chars] = 0;
  }
  LogMessage("%s --\n", kName);
  return hr;
}

}  // namespace sarmbim
