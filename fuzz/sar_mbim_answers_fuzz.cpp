// The SAR MBIM library's AtSendInterface with the modem's answers in the fuzzer's hands: the
// library's own code runs every line, and its Mobile Broadband session layer is replaced by the
// one below, which completes each device-service command with a status and answer bytes taken
// from the input (the NVM reads, the SAR configuration answers, the AT tunnel's text). Whatever
// the modem answers, the answer buffer holds a NUL-terminated text of the reported length and
// the caller's bytes of the power table stay untouched.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "mbn_session.h"
#include "plat/errors.h"
#include "plat/text.h"
#include "sarmbim/orvik_sar_api.h"

using namespace plat;

namespace {

fuzz::Input* g_modem = nullptr;

// A command's outcome from the input: status 0 (or any byte from 3 up) S_OK, 1 E_FAIL, 2 the
// service not available; then a 16-bit length and the answer's bytes, cut to the caller's
// capacity. An input used up fails every command.
LONG Complete(ULONG* responseLength, BYTE* response) {
  if (g_modem == nullptr || g_modem->Empty()) {
    if (responseLength != nullptr) *responseLength = 0;
    return E_FAIL;
  }
  const std::uint8_t status = g_modem->Byte();
  const std::string_view bytes = g_modem->Bytes(g_modem->U16());
  if (responseLength != nullptr) {
    const ULONG n = std::min<ULONG>(*responseLength, static_cast<ULONG>(bytes.size()));
    if (response != nullptr && n != 0) std::memcpy(response, bytes.data(), n);
    *responseLength = n;
  }
  if (status == 1) return E_FAIL;
  if (status == 2) return sarmbim::kServiceNotAvailable;
  return S_OK;
}

const WCHAR kInterfaceId[] = u"{6F1C2A3B-4D5E-4F60-8172-93A4B5C6D7E8}";

}  // namespace

namespace sarmbim {

HRESULT DetectMbInterface() { return S_OK; }
HRESULT ConnectMbInterface() { return S_OK; }
void DisconnectMbInterface() {}
const WCHAR* DetectedInterfaceId() { return kInterfaceId; }

}  // namespace sarmbim

LONG EnumInterface(LONG* count, _MBIMIDS* ids) {
  *count = 1;
  std::memcpy(ids[0].InterfaceID, kInterfaceId, sizeof kInterfaceId);
  return S_OK;
}
LONG ConnectInterface(const WCHAR*) { return S_OK; }
int DisconnectInterface() { return 1; }
LONG OpenCommandSession(const WCHAR*) { return Complete(nullptr, nullptr); }
int CloseCommandSession(const WCHAR*) { return 1; }
LONG QueryCommand(const WCHAR*, const WCHAR*, ULONG, ULONG, BYTE*, ULONG* responseLength, BYTE* response) {
  return Complete(responseLength, response);
}
LONG SetCommand(const WCHAR*, const WCHAR*, ULONG, ULONG, BYTE*, ULONG* responseLength, BYTE* response) {
  return Complete(responseLength, response);
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  (void)fuzz::Laptop();
  static const char16_t* const kLines[] = {
      u"at\r\n",           u"AT+BODYSARON=1\r\n",      u"at+bodysaron=0\r\n",  u"at+bodysaron?\r\n",
      u"at+bodysaron\r\n", u"at+bodysarprofile=1\r\n", u"at+bodysarprofile=0\r\n", u"at+bodysarprofile?\r\n",
      u"at+bodysaren=1\r\n", u"at+bodysaren?\r\n",     u"at+bodysar?\r\n",     u"at+bodysar=\r\n",
      u"at+bodysarmode=1\r\n", u"at+bodysarmode?\r\n", u"ati\r\n",             u"AT+CGSN\r\n"};
  constexpr std::size_t kLineCount = sizeof kLines / sizeof kLines[0];

  fuzz::Input in(data, size);
  const std::uint8_t selector = in.Byte();
  std::u16string line;
  if (selector < kLineCount) {
    line = kLines[selector];
  } else {
    for (char c : in.Until('\n')) line += static_cast<char16_t>(static_cast<unsigned char>(c));
    if (selector & 1) line += u"\r\n";
  }
  // The caller's power table: its image from the input, its own bytes marked.
  BodySarPowerTable table{};
  const std::string_view image = in.Bytes(sizeof table);
  std::memcpy(&table, image.data(), image.size());
  std::memset(table.reserved0, 0x5A, sizeof table.reserved0);
  std::memset(table.reserved1, 0x5A, sizeof table.reserved1);

  g_modem = &in;
  std::vector<WCHAR> answer(sarmbim::kAnswerChars, 0xFFFF);
  DWORD length = 0xFFFFFFFF;
  (void)AtSendInterface(line.c_str(), answer.data(), &length, &table);
  g_modem = nullptr;

  if (length >= sarmbim::kAnswerChars || answer[length] != 0 || plat::wcslen(answer.data()) != length) {
    fuzz::Broken("the answer is not a NUL-terminated text of the reported length");
  }
  for (BYTE b : table.reserved0) {
    if (b != 0x5A) fuzz::Broken("the caller's bytes of the power table were touched");
  }
  for (BYTE b : table.reserved1) {
    if (b != 0x5A) fuzz::Broken("the caller's bytes of the power table were touched");
  }
  return 0;
}
