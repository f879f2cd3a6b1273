/*
 * Carries out the readiness line and the body-SAR AT lines, giving each outcome as text in the
 * answer buffer and as a result code. A handler picks its value out of the lower-cased line, then
 * works on the registry, the modem's SAR configuration or single bytes of its NVM item. Modem work
 * runs between ConnectMbInterface and DisconnectMbInterface, and paths that got a connection must
 * close it before returning. g_MbimSarConfig is shared state: AtSendInterface resets it before
 * dispatching a body-SAR line, and the on/off and enable handlers fill it before sending it.
 */
#include "body_sar_handlers.h"

#include <cstdio>
#include <string>

#include "dll_log.h"
#include "mbim_payloads.h"
#include "mbn_session.h"
#include "plat/errors.h"
#include "plat/text.h"
#include "sar_registry.h"

using namespace plat;

namespace sarmbim {
namespace {

// The value a handler finds in the line: "0", "1" and "?" are looked for anywhere, in this order.
enum class Value { Zero, One, Query, None };

// Searching the whole line works because the command names hold no digit and no question mark.
// "at+bodysaron=1" gives One, but "at+bodysaron=10" gives Zero, since the 0 is tested first.
Value FindValue(const std::u16string& line) {
  if (line.find(u'0') != std::u16string::npos) return Value::Zero;
  if (line.find(u'1') != std::u16string::npos) return Value::One;
  if (line.find(u'?') != std::u16string::npos) return Value::Query;
  return Value::None;
}

// Replaces the "OK" that the handlers put in the buffer before they look at the value.
LONG UnknownCommand(const char* handler, const std::u16string& line, WCHAR* answer) {
  LogMessage("%s: ERROR: UNKNOWN COMMAND: %s\n", handler, Narrow(line).c_str());
  SetAnswer(answer, u"ERROR");
  return E_FAIL;
}

// ConnectMbInterface for a handler: a failure answers "ERROR" with E_FAIL.
bool Connect(WCHAR* answer) {
  // After true the caller owes a DisconnectMbInterface; after false there is nothing to close.
  if (SUCCEEDED(ConnectMbInterface())) return true;
  SetAnswer(answer, u"ERROR");
  return false;
}

// Offset 0 is the enable byte and offset 1 the mode byte. The power tables follow from offset 2,
// so a longer access here would run into profile 0's table.
NvmReadRequest BodySarByte(DWORD offset) { return NvmReadRequest{kBodySarNvmItem, offset, 1}; }

// Reads one byte of the body-SAR item and answers its decimal value ("ERROR" when it fails).
LONG AnswerNvmByte(DWORD offset, WCHAR* answer, bool printGpio) {
  BYTE byte = 0;
  NvmReadResult result{0, 0, &byte, 1};
  const LONG hr = Query_MBIM_NVM_READ(BodySarByte(offset), &result);
  if (hr == 0) {
    if (printGpio) DirectPrint("mbim_gpio_low_active: %d\n", byte);
    SetAnswerNumber(answer, byte);
  } else {
    SetAnswer(answer, u"ERROR");
  }
  return hr;
}

LONG WriteNvmByte(DWORD offset, BYTE value) {
  // The request points at the parameter, which lives only until this call returns.
  return Set_MBIM_NVM_WRITE(NvmWriteRequest{kBodySarNvmItem, offset, 1, &value});
}

}  // namespace

// Copies at most 4095 characters and a NUL, so `answer` must have room for kAnswerChars.
void SetAnswer(WCHAR* answer, const char16_t* text) { lstrcpynW(answer, text, static_cast<int>(kAnswerChars)); }

void SetAnswerNumber(WCHAR* answer, unsigned value) {
  // Up to 7 digits and a NUL.
  char digits[8];
  // A byte from the NVM needs at most 3 digits.
  std::snprintf(digits, sizeof(digits), "%u", value);
  const std::u16string wide = ToWide(digits);
  SetAnswer(answer, wide.c_str());
}

// Ready means that both the SAR control service and the NVM service can be opened; each is tried
// on a connection of its own.
LONG ApiHandleIsMBIMReady(const std::u16string&, WCHAR* answer, BodySarPowerTable*) {
  static const char* const kName = "ApiHandleIsMBIMReady";
  LogMessage("Handle get_IsMBIMReady\n");
  SetAnswer(answer, u"OK");
  HRESULT hr = ConnectMbInterface();
  if (SUCCEEDED(hr)) {
    hr = OpenCommandSession(kSarControlServiceId);
    // Disconnecting before the result is checked lets the failure return below leave no connection
    // open.
    DisconnectMbInterface();
    if (FAILED(hr)) {
      LogMessage("%s: OpenCommandSession FAILED: 0x%X\n", kName, static_cast<unsigned>(hr));
      SetAnswer(answer, u"ERROR");
      // Whatever code the open failed with, the caller gets this one; the original code is only in
      // the log.
      return kServiceNotAvailable;
    }
  }
  hr = ConnectMbInterface();
  if (FAILED(hr)) return hr;
  hr = OpenCommandSession(kNvmServiceId);
  DisconnectMbInterface();
  if (FAILED(hr)) {
    LogMessage("%s: OpenCommandSession FAILED: 0x%X\n", kName, static_cast<unsigned>(hr));
    SetAnswer(answer, u"ERROR");
    return kServiceNotAvailable;
  }
  return S_OK;
}

// On and off differ in the back-off index alone: "=1" sends status 1 with index 1, "=0" sends
// status 1 with index 0. Turning the status itself off is the work of ApiHandleBodySarEnable.
LONG ApiHandleBodySarON(const std::u16string& line, WCHAR* answer, BodySarPowerTable*) {
  static const char* const kName = "ApiHandleBodySarON";
  SetAnswer(answer, u"OK");
  g_MbimSarConfig.backoff_status = 1;
  const Value value = FindValue(line);
  if (value == Value::Zero || value == Value::One) {
    const DWORD v = value == Value::One ? 1 : 0;
    LogMessage("%s: Handle set_BodySarON()=%u\n", kName, static_cast<unsigned>(v));
    g_MbimSarConfig.SAR_BackOffIndex = v;
    if (!Connect(answer)) return E_FAIL;
    const LONG hr = Set_MBIM_CID_MS_SAR_CONFIG(g_MbimSarConfig, answer);
    DisconnectMbInterface();
    // Recorded only after the modem took the value, because ApiHandleBodySarEnable later sends the
    // recorded index again.
    if (hr == 0) WriteBodySarSetting(kBodySarOnValue, v);
    // A set that failed may still have been carried out (its completion came late or under
    // another request id): the recorded state stays, but is no longer taken for the modem's.
    SetBodySarOnUnknown(hr != 0);
    return hr;
  }
  if (value == Value::Query) {
    LogMessage("%s: Handle get_BodySarON()\n", kName);
    // Tested before connecting, so a query in the unknown state does not reach the modem.
    if (BodySarOnUnknown()) {
      LogMessage("%s: get_BodySarON(): not known since a set that failed\n", kName);
      SetAnswer(answer, u"ERROR");
      return E_FAIL;
    }
    // The modem's own configuration answers, not the recorded value, which anyone may edit.
    if (!Connect(answer)) return E_FAIL;
    ULONG index = 0;
    const LONG hr = Query_MBIM_CID_MS_SAR_CONFIG(&index);
    DisconnectMbInterface();
    if (hr != 0) {
      SetAnswer(answer, u"ERROR");
      return hr;
    }
    SetAnswerNumber(answer, index);
    LogMessage("%s: get_BodySarON(): %s\n", kName, Narrow(answer).c_str());
    return S_OK;
  }
  return UnknownCommand(kName, line, answer);
}

// The profile is kept in the registry alone, so neither setting nor querying it needs a
// connection.
LONG ApiHandleBodySarProfile(const std::u16string& line, WCHAR* answer, BodySarPowerTable*) {
  static const char* const kName = "ApiHandleBodySarProfile";
  SetAnswer(answer, u"OK");
  const Value value = FindValue(line);
  if (value == Value::Zero || value == Value::One) {
    const DWORD v = value == Value::One ? 1 : 0;
    LogMessage("%s: Handle set_BodySarProfile()=%u\n", kName, static_cast<unsigned>(v));
    if (!WriteBodySarSetting(kBodySarProfileValue, v)) {
      LogMessage("%s: could not store the profile\n", kName);
    }
    return S_OK;
  }
  if (value == Value::Query) {
    LogMessage("%s: Handle get_BodySarProfile()\n", kName);
    SetAnswerNumber(answer, ReadBodySarSetting(kBodySarProfileValue));
    LogMessage("%s: get_BodySarProfile(): %s\n", kName, Narrow(answer).c_str());
    return S_OK;
  }
  return UnknownCommand(kName, line, answer);
}

LONG ApiHandleBodySarEnable(const std::u16string& line, WCHAR* answer, BodySarPowerTable*) {
  static const char* const kName = "ApiHandleBodySarEnable";
  SetAnswer(answer, u"OK");
  // The configuration goes out as a whole, so the recorded on/off index must be loaded first, or
  // the set would send the index left by the reset. With "Body_Sar_ON" at 1, "at+bodysaren=0"
  // sends index 1 with status 0.
  g_MbimSarConfig.SAR_BackOffIndex = ReadBodySarSetting(kBodySarOnValue);
  const Value value = FindValue(line);
  if (value == Value::Zero || value == Value::One) {
    const DWORD v = value == Value::One ? 1 : 0;
    LogMessage("%s: Handle set_BodySarEnable()=%u\n", kName, static_cast<unsigned>(v));
    g_MbimSarConfig.backoff_status = v;
    if (!Connect(answer)) return E_FAIL;
    // Its answer text is the line's answer. Once it succeeded the modem holds the recorded index.
    if (Set_MBIM_CID_MS_SAR_CONFIG(g_MbimSarConfig, answer) == 0) SetBodySarOnUnknown(false);
    // The enable state is also written to NVM byte 0, which is what the query below reads. The
    // line's result code is that of this write.
    const LONG hr = WriteNvmByte(0, static_cast<BYTE>(v));
    DisconnectMbInterface();
    return hr;
  }
  if (value == Value::Query) {
    LogMessage("%s: Handle get_BodySarEnable()\n", kName);
    if (!Connect(answer)) return E_FAIL;
    const LONG hr = AnswerNvmByte(0, answer, false);
    DisconnectMbInterface();
    return hr;
  }
  return UnknownCommand(kName, line, answer);
}

// The mode exists only as NVM byte 1: "at+bodysarmode=1" writes 1 there, and neither
// g_MbimSarConfig nor the registry is involved.
LONG ApiHandleBodySarMode(const std::u16string& line, WCHAR* answer, BodySarPowerTable*) {
  static const char* const kName = "ApiHandleBodySarMode";
  SetAnswer(answer, u"OK");
  const Value value = FindValue(line);
  if (value == Value::Zero || value == Value::One) {
    const DWORD v = value == Value::One ? 1 : 0;
    LogMessage("%s: Handle set_BodySarMode()=%u\n", kName, static_cast<unsigned>(v));
    if (!Connect(answer)) return E_FAIL;
    const LONG hr = WriteNvmByte(1, static_cast<BYTE>(v));
    DisconnectMbInterface();
    return hr;
  }
  if (value == Value::Query) {
    LogMessage("%s: Handle get_BodySarMode()\n", kName);
    if (!Connect(answer)) return E_FAIL;
    // Passing true also prints the byte through DirectPrint when the read succeeds; the enable
    // query passes false.
    const LONG hr = AnswerNvmByte(1, answer, true);
    DisconnectMbInterface();
    return hr;
  }
  return UnknownCommand(kName, line, answer);
}

}  // namespace sarmbim
