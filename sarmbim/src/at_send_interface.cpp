// AtSendInterface: recognises the body-SAR AT lines and carries each out with MBIM device-service
// commands and the library's registry values; any other AT line goes through the AT tunnel.
#include <string>
#include <vector>

#include "body_sar_handlers.h"
#include "dll_log.h"
#include "mbim_payloads.h"
#include "mbn_session.h"
#include "plat/errors.h"
#include "plat/text.h"
#include "sarmbim/orvik_sar_api.h"

using namespace plat;
using namespace sarmbim;

namespace {

// Lower-cases A to Z (what the C library's tolower does in the C locale) and echoes the line.
std::u16string ToLowerCommand(const WCHAR* command) {
  std::u16string lowered(command, plat::wcslen(command));
  for (char16_t& c : lowered) {
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
  }
  DirectPrint("%s\n", Narrow(lowered).c_str());
  return lowered;
}

bool IsAtLine(const std::u16string& lowered) {
  const std::size_t n = lowered.size();
  return n >= 4 && lowered[n - 2] == u'\r' && lowered[n - 1] == u'\n' && lowered[0] == u'a' && lowered[1] == u't';
}

bool Contains(const std::u16string& line, const char16_t* what) { return line.find(what) != std::u16string::npos; }

// The handler for a lower-cased line, tested in this order; null for the AT tunnel.
HandlerFn Dispatch(const std::u16string& line) {
  if (Contains(line, u"at+bodysaron")) return ApiHandleBodySarON;
  if (Contains(line, u"at+bodysarprofile")) return ApiHandleBodySarProfile;
  if (Contains(line, u"at+bodysaren")) return ApiHandleBodySarEnable;
  if (Contains(line, u"at+bodysar?") || Contains(line, u"at+bodysar=")) return ApiHandleBodySarValue;
  if (Contains(line, u"at+bodysarmode")) return ApiHandleBodySarMode;
  return nullptr;
}

LONG SendThroughTunnel(const WCHAR* command, WCHAR* buffer) {
  if (FAILED(ConnectMbInterface())) return E_FAIL;
  const LONG hr = ORVIK_ATTUNNEL_MBIM_Extension(command, buffer);
  DisconnectMbInterface();
  return hr;
}

}  // namespace

extern "C" LONG AtSendInterface(const WCHAR* command, WCHAR* answer, DWORD* answerLength, BodySarPowerTable* table) {
  static const char* const kName = "AtSendInterface";
  std::vector<WCHAR> buffer(kAnswerChars, 0);
  SetAnswer(buffer.data(), u"ERROR");
  LONG hr = E_ABORT;
  if (command == nullptr) {
    LogMessage("%s: INVALID command: %s, strlen: %lld\n", kName, "(null)", 0LL);
  } else {
    const std::u16string lowered = ToLowerCommand(command);
    LogMessage(" >> Received command: %s\n", Narrow(command).c_str());
    if (!IsAtLine(lowered)) {
      LogMessage("%s: INVALID command: %s, strlen: %lld\n", kName, Narrow(command).c_str(),
                 static_cast<long long>(lowered.size()));
    } else if (lowered == u"at\r\n") {
      hr = ApiHandleIsMBIMReady(lowered, buffer.data(), table);
    } else {
      ResetSarConfig();
      if (HandlerFn handler = Dispatch(lowered)) {
        hr = handler(lowered, buffer.data(), table);
      } else {
        hr = SendThroughTunnel(command, buffer.data());
      }
    }
  }
  buffer[kAnswerChars - 1] = 0;
  if (answer != nullptr) std::copy(buffer.begin(), buffer.end(), answer);
  if (answerLength != nullptr) *answerLength = static_cast<DWORD>(plat::wcslen(buffer.data()));
  DirectPrint("outBuffer: %s\n", Narrow(buffer.data()).c_str());
  return hr;
}
