// The eleven body-SAR exports: each checks the module state, then carries out its request through
// AtSendInterface of the SAR MBIM library or over the library's own channel.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "band5_sequence.h"
#include "body_sar_table.h"
#include "dpr_exports.h"
#include "library_log.h"
#include "module_state.h"
#include "own_channel.h"
#include "trox_parser.h"

using namespace plat;

namespace {

constexpr int kLineBufferSize = 255;
constexpr int kValueLineBufferSize = 4096;

// OwnChannel requests end in SendAtCommand, SarMbim requests in OrvikAtSend once GetOrvikAtFun has
// succeeded.
enum class Road { OwnChannel, SarMbim };

IGlobalTools::ILogEx* Log() { return GetDebugLog(); }

// The frame of every body-SAR export: 0 with the road to take, or the export's result.
int ChooseRoad(const char* name, bool secondGenerationOnly, Road& road) {
  Log()->Write(LOG_LEVEL_INFO, "[Information] %s enter.", name);
  // States 1 and 2 take the own channel without asking further; the mode and profile switches are
  // refused there with 5. State 3 asks IsMsSarInterface, and any other state gives 5.
  if (ntype == 1 || ntype == 2) {
    if (secondGenerationOnly) return 5;
    road = Road::OwnChannel;
    return 0;
  }
  if (ntype != 3) return 5;
  DWORD pathFlag = 0;
  // A non-zero answer ends the export at once with that same code. After a 0, a flag of exactly 1
  // selects the SAR library and any other value falls back to the own channel.
  const LONG check = IsMsSarInterface(&pathFlag);
  if (check != 0) {
    Log()->Write(LOG_LEVEL_INFO, "[Information] %s SUCESS !=IsMsSarInterface bRet=%d -nRetV2Ex=%d.", name,
                 static_cast<int>(pathFlag), static_cast<int>(check));
    return static_cast<int>(check);
  }
  road = pathFlag == 1 ? Road::SarMbim : Road::OwnChannel;
  return 0;
}

// The own channel's line: without a line end in state 1, with CR LF otherwise.
std::string OwnLine(const char* command) {
  std::string line = command;
  if (ntype != 1) line += "\r\n";
  return line;
}

std::string FormatValue(const char* format, DWORD value) {
  char line[kLineBufferSize];
  std::snprintf(line, sizeof line, format, static_cast<int>(value));
  return line;
}

// A set line over the own channel, with the "OK" test in states 2 and 3.
int OwnSet(const char* name, const std::string& line, std::string& answer) {
  int result = SendAtCommand(line, answer);
  // In state 1 a completed exchange is enough and the answer is not examined. In states 2 and 3 an
  // answer without "OK" turns 0 into 4, while an exchange failure keeps its own code.
  if (result == 0 && (ntype == 2 || ntype == 3)) {
    result = AnswerPayload(answer).find("OK") != std::string::npos ? 0 : 4;
  }
  Log()->Write(LOG_LEVEL_INFO, "[Information] %s response.find. nRet = %d, response=%s", name, result,
               AnswerPayload(answer).c_str());
  return result;
}

// A get line over the own channel: the out value is 1 when the character after the colon of the
// answer's "+" part (one blank skipped) is "1", else 0.
int OwnGet(const std::string& line, INT* value) {
  *value = 0;
  std::string answer;
  // The out value was zeroed first, so a failed exchange leaves 0 in it, not the caller's old
  // content.
  const int result = SendAtCommand(line, answer);
  if (result != 0) return result;
  const std::string text = AnswerPayload(answer);
  const size_t plus = text.find('+');
  if (plus == std::string::npos) return 5;  // no "+" part: the answer cannot be used
  const std::string part = text.substr(plus);
  Log()->Write(LOG_LEVEL_INFO, "[Information] %s", part.c_str());
  const size_t colon = part.find(':');
  // An answer without a colon counts as success with the value 0. Otherwise "+BODYSAREN: 1" gives
  // 1 and "+BODYSAREN: 0" gives 0; the bounds tests cover an answer that ends at the colon or the
  // blank.
  if (colon == std::string::npos) return 0;
  size_t at = colon + 1;
  if (at < part.size() && part[at] == ' ') ++at;
  if (at < part.size() && part[at] == '1') *value = 1;
  return 0;
}

// SAR MBIM variants ----------------------------------------------------------------------------

int BindOrFail(const char* variant) {
  // Must succeed before a variant calls OrvikAtSend. Whatever non-zero code GetOrvikAtFun gives,
  // the callers see 2.
  if (GetOrvikAtFun() == 0) return 0;
  Log()->Write(LOG_LEVEL_INFO, "[Information]%s-orvikAtSendFun-fail-ErrorCode=%d.", variant,
               static_cast<int>(GetLastError()));
  return 2;
}

// Result 2 means that binding failed and 3 that the send failed. A completed send counts as
// success: the answer goes to the log but is not searched for "OK", unlike in OwnSet.
int SarMbimSet(const char* variant, const std::string& line) {
  Log()->Write(LOG_LEVEL_INFO, "[Information] %s enter.", variant);
  if (BindOrFail(variant) != 0) return 2;
  std::string answer;
  DWORD length = 0;
  if (OrvikAtSend(line, answer, length, nullptr) != 0) {
    Log()->Write(LOG_LEVEL_INFO, "[Information]%s-orvikAtSendFun-fail-ErrorCode=%d.", variant,
                 static_cast<int>(GetLastError()));
    return 3;
  }
  Log()->Write(LOG_LEVEL_INFO, "[Information]%s-orvikAtSendFun-OK-WOutIno=%s-len=%d.", variant, answer.c_str(),
               static_cast<int>(length));
  Log()->Write(LOG_LEVEL_INFO, "[Information] %s done.", variant);
  return 0;
}

// Takes the answer as one decimal number, where OwnGet looks for a "1" after a colon: "12" gives
// 12, and text with no leading number gives 0. The out value is written on success alone, so after
// 2 or 3 the caller's old content remains.
int SarMbimGet(const char* variant, const std::string& line, INT* value) {
  Log()->Write(LOG_LEVEL_INFO, "[Information] %s enter.", variant);
  if (BindOrFail(variant) != 0) return 2;
  std::string answer;
  DWORD length = 0;
  if (OrvikAtSend(line, answer, length, nullptr) != 0) {
    Log()->Write(LOG_LEVEL_INFO, "[Information]%s-orvikAtSendFun-fail-ErrorCode=%d.", variant,
                 static_cast<int>(GetLastError()));
    return 3;
  }
  long read = std::strtol(answer.c_str(), nullptr, 10);
  // On Windows long has 32 bits and strtol already saturates, so these limits matter where long is
  // wider. The lower one is a subtraction because 2147483648 does not fit a 32-bit signed long
  // before the minus sign applies.
  if (read > 0x7FFFFFFFL) read = 0x7FFFFFFFL;
  if (read < -0x7FFFFFFFL - 1) read = -0x7FFFFFFFL - 1;
  *value = static_cast<INT>(read);
  Log()->Write(LOG_LEVEL_INFO, "[Information]%s-orvikAtSendFun-OK-WOutIno=%s-len=%d.", variant, answer.c_str(),
               static_cast<int>(length));
  Log()->Write(LOG_LEVEL_INFO, "[Information] %s done.", variant);
  return 0;
}

// Reads the modem's table and applies the caller's text to it.
int InitK416BodySarValue(const char* text, BodySarPowerTable& table) {
  // The modem's current table is fetched first and the text is laid over it, so rows that the text
  // does not name go back with the powers they had.
  if (GetOrvikAtFun() != 0) {
    Log()->Write(LOG_LEVEL_INFO, "[Information]ReadK416BodySarValueFromModem-GetOrvikAtFun-fail-ErrorCode=%d.",
                 static_cast<int>(GetLastError()));
    return 2;
  }
  std::string answer;
  DWORD length = 0;
  if (OrvikAtSend("AT+BODYSAR?\r\n", answer, length, &table) != 0) {
    Log()->Write(LOG_LEVEL_INFO, "[Information]ReadK416BodySarValueFromModem-orvikAtSendFun-fail-len=%d-ErrorCode=%d.",
                 static_cast<int>(length), static_cast<int>(GetLastError()));
    return 3;
  }
  ApplyBodySarText(text, table);
  return 0;
}

// Reads, edits and sends back the whole table. A failure to bind or read, 2 or 3 from
// InitK416BodySarValue, reaches the caller as 5; a failed send gives 3.
int SetValueV2Ex(const char* text) {
  Log()->Write(LOG_LEVEL_INFO, "[Information] set_BodySarValueV2Ex enter.");
  BodySarPowerTable table{};
  if (InitK416BodySarValue(text, table) != 0) {
    Log()->Write(LOG_LEVEL_INFO, "[Information]set_BodySarValueV2Ex-InitK416BodySar3GValue-Init3GBodysarValueFail.");
    return 5;
  }
  std::string answer;
  DWORD length = 0;
  // The line has nothing after "=" because the values travel in the table passed by pointer.
  if (OrvikAtSend("at+bodysar=\r\n", answer, length, &table) != 0) {
    Log()->Write(LOG_LEVEL_INFO, "[Information]set_BodySarValueV2Ex-orvikAtSendFun-fail-ErrorCode=%d.",
                 static_cast<int>(GetLastError()));
    return 3;
  }
  Log()->Write(LOG_LEVEL_INFO, "[Information] set_BodySarValueV2Ex done.");
  return 0;
}

// The caller's buffer must have room for kBodySarTextBufferSize bytes, since its length is not
// passed in. On each failure path it is left unwritten.
int GetValueV2Ex(char* buffer) {
  Log()->Write(LOG_LEVEL_INFO, "[Information] get_BodySarValueV2Ex enter.");
  if (BindOrFail("get_BodySarValueV2Ex") != 0) return 2;
  BodySarPowerTable table{};
  std::string answer;
  DWORD length = 0;
  if (OrvikAtSend("AT+BODYSAR?\r\n", answer, length, &table) != 0) {
    Log()->Write(LOG_LEVEL_INFO, "[Information]get_BodySarValueV2Ex-orvikAtSendFun-fail-ErrorCode=%d.",
                 static_cast<int>(GetLastError()));
    return 3;
  }
  const std::string text = FormatBodySarTable(table);
  if (text.size() + 1 > kBodySarTextBufferSize) {
    Log()->Write(LOG_LEVEL_ERROR, "[Information]RetK416BodySarValue-text of %d bytes does not fit the buffer.",
                 static_cast<int>(text.size()));
    return 5;
  }
  std::memcpy(buffer, text.c_str(), text.size() + 1);
  Log()->Write(LOG_LEVEL_INFO, "[Information]RetK416BodySarValue-done.");
  Log()->Write(LOG_LEVEL_INFO, "[Information] get_BodySarValueV2Ex done.");
  return 0;
}

// Does the work of the own channel's single clear line in six sends: enable, mode 0, then the
// default table under profile 0 and again under profile 1.
int ClearV2Ex() {
  Log()->Write(LOG_LEVEL_INFO, "[Information] set_BodySarClearV2Ex enter.");
  BodySarPowerTable table{};
  // ChooseRoad offers this road in state 3 only, so the defaults are in place before the first
  // send; an unfilled table would carry row counts of 0.
  if (ntype == 3) FillDefaultBodySarTable(table);
  if (GetOrvikAtFun() != 0) {
    Log()->Write(LOG_LEVEL_INFO, "[Information]set_BodySarClearV2Ex-fail-ErrorCode=%d.", static_cast<int>(GetLastError()));
    return 2;
  }
  struct Step {
    const char* name;
    std::string line;
    bool withTable;
  };
  // The order matters: each profile line must precede the table meant for it, since the table line
  // itself names no profile. A failing step returns 3 at once, and the steps before it are not
  // undone.
  const Step steps[] = {
      {"strATBODYSAREN", FormatValue("AT+BODYSAREN = %d\r\n", 1), false},
      {"strATBODYSARMODE", FormatValue("AT+BODYSARMODE = %d\r\n", 0), false},
      {"strATBODYSARPROFILE0", FormatValue("AT+BODYSARPROFILE = %d\r\n", 0), false},
      {"strATTable0Value", "at+bodysar=\r\n", true},
      {"strATBODYSARPROFILE1", FormatValue("AT+BODYSARPROFILE = %d\r\n", 1), false},
      {"strATTable1Value", "at+bodysar=\r\n", true},
  };
  std::string answer;
  for (const Step& step : steps) {
    DWORD length = 0;
    // A fresh copy for each step, because the call gets a writable pointer: whatever it does to
    // the first table, the second send starts from the same defaults.
    BodySarPowerTable copy = table;
    if (OrvikAtSend(step.line, answer, length, step.withTable ? &copy : nullptr) != 0) {
      Log()->Write(LOG_LEVEL_INFO, "[Information]set_BodySarClearV2Ex-orvikAtSendFun-%s-fail-ErrorCode=%d.", step.name,
                   static_cast<int>(GetLastError()));
      return 3;
    }
    Log()->Write(LOG_LEVEL_INFO, "[Information]set_BodySarClearV2Ex-orvikAtSendFun-%s-OK-WOutIno=%s-len=%d.",
                 step.name, answer.c_str(), static_cast<int>(length));
  }
  Log()->Write(LOG_LEVEL_INFO, "[Information] set_BodySarClearV2Ex done.");
  return 0;
}

// The four switch pairs ---------------------------------------------------------------------------

struct Switch {
  const char* setName;
  const char* getName;
  const char* setLine;  // with "%d"
  // Neither line carries a line end: OwnLine adds it according to the state, and the SAR road
  // appends CR LF itself.
  const char* getLine;
  bool secondGenerationOnly;
};

const Switch kEnable = {"set_BodySarEnable", "get_BodySarEnable", "AT+BODYSAREN = %d", "AT+BODYSAREN?", false};
const Switch kOn = {"set_BodySarON", "get_BodySarON", "AT+BODYSARON = %d", "AT+BODYSARON?", false};
const Switch kMode = {"set_BodySarMode", "get_BodySarMode", "AT+BODYSARMODE = %d", "AT+BODYSARMODE?", true};
const Switch kProfile = {"set_BodySarProfile", "get_BodySarProfile", "AT+BODYSARPROFILE = %d", "AT+BODYSARPROFILE?",
                         true};

// Fills the number into the switch's line, sends it on the chosen road and returns that road's
// result. The number is not range-checked here.
INT SetSwitch(const Switch& s, DWORD value) {
  Road road = Road::OwnChannel;
  int result = ChooseRoad(s.setName, s.secondGenerationOnly, road);
  if (result != 0) return result;
  const std::string line = FormatValue(s.setLine, value);
  if (road == Road::SarMbim) {
    const std::string variant = std::string(s.setName) + "V2Ex";
    result = SarMbimSet(variant.c_str(), line + "\r\n");
    Log()->Write(LOG_LEVEL_INFO, "[Information] %s IsMsSarInterface bRet=%d, dIndex=%d nRetV2Ex=%d done.", s.setName, 1,
                 static_cast<int>(value), result);
    return result;
  }
  std::string answer;
  result = OwnSet(s.setName, OwnLine(line.c_str()), answer);
  Log()->Write(LOG_LEVEL_INFO, "[Information] %s done. nRet = %d", s.setName, result);
  return result;
}

INT GetSwitch(const Switch& s, INT* value) {
  // Tested before ChooseRoad, so a null pointer gives 5 in any state and writes no log line.
  if (value == nullptr) return 5;
  Road road = Road::OwnChannel;
  int result = ChooseRoad(s.getName, s.secondGenerationOnly, road);
  if (result != 0) return result;
  if (road == Road::SarMbim) {
    const std::string variant = std::string(s.getName) + "V2Ex";
    result = SarMbimGet(variant.c_str(), std::string(s.getLine) + "\r\n", value);
  } else {
    result = OwnGet(OwnLine(s.getLine), value);
  }
  Log()->Write(LOG_LEVEL_INFO, "[Information] %s done. nRet = %d", s.getName, result);
  return result;
}

}  // namespace

extern "C" {

INT set_BodySarEnable(DWORD value) { return SetSwitch(kEnable, value); }
INT get_BodySarEnable(INT* value) { return GetSwitch(kEnable, value); }
INT set_BodySarON(DWORD value) { return SetSwitch(kOn, value); }
INT get_BodySarON(INT* value) { return GetSwitch(kOn, value); }
INT set_BodySarMode(DWORD value) { return SetSwitch(kMode, value); }
INT get_BodySarMode(INT* value) { return GetSwitch(kMode, value); }
INT set_BodySarProfile(DWORD value) { return SetSwitch(kProfile, value); }
INT get_BodySarProfile(INT* value) { return GetSwitch(kProfile, value); }

INT set_BodySarValue(char* text) {
  if (text == nullptr) return 5;
  Road road = Road::OwnChannel;
  int result = ChooseRoad("set_BodySarValue", false, road);
  if (result != 0) return result;
  if (road == Road::SarMbim) {
    // The text is parsed into a table here and does not become part of a line, so the length and
    // character tests below belong to the own channel alone.
    result = SetValueV2Ex(text);
    Log()->Write(LOG_LEVEL_INFO, "[Information] set_BodySarValue IsMsSarInterface bRet=%d nRetV2Ex=%d done.", 1, result);
    return result;
  }
  // strnlen reads at most 4096 bytes even when no terminator is found. The frame takes 15, so 4080
  // characters is the longest text accepted; the same limit holds in state 1, where no line end is
  // sent.
  const size_t length = strnlen(text, kValueLineBufferSize);
  if (length + std::strlen("AT+BODYSAR = \r\n") >= static_cast<size_t>(kValueLineBufferSize)) {
    Log()->Write(LOG_LEVEL_ERROR, "[Information] set_BodySarValue table text too long.");
    return 5;
  }
  // The text becomes part of one AT line: a line end or other control byte in it would end the
  // line early and start another command.
  for (size_t i = 0; i < length; ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c < 0x20 || c >= 0x7F) {
      Log()->Write(LOG_LEVEL_ERROR, "[Information] set_BodySarValue table text holds a control or non-ASCII byte.");
      return 5;
    }
  }
  std::string answer;
  result = OwnSet("set_BodySarValue", OwnLine((std::string("AT+BODYSAR = ") + text).c_str()), answer);
  // State 3 follows an accepted table with the band-5 sequence, whose code becomes the result: a
  // non-zero result can therefore mean that the table was taken but the follow-up failed.
  if (result == 0 && ntype == 3) {
    result = ATGTBAND5WAPlanB();
    if (result != 0) Log()->Write(LOG_LEVEL_INFO, "[Information] set_BodySarValue-ATGTBAND5WAPlanB fail");
  }
  Log()->Write(LOG_LEVEL_INFO, "[Information] set_BodySarValue done. ");
  return result;
}

INT get_BodySarValue(char* buffer) {
  if (buffer == nullptr) return 5;
  Road road = Road::OwnChannel;
  int result = ChooseRoad("get_BodySarValue", false, road);
  if (result != 0) return result;
  if (road == Road::SarMbim) {
    result = GetValueV2Ex(buffer);
    Log()->Write(LOG_LEVEL_INFO, "[Information] get_BodySarValue IsMsSarInterface bRet=%d nRetV2Ex=%d done.", 1, result);
    return result;
  }
  std::string answer;
  // The exchange and the "+" part decide the result; "OK" is not looked for. The caller receives
  // the text from the "+" to its end, so an echo before it is dropped.
  result = SendAtCommand(OwnLine("AT+BODYSAR?"), answer);
  if (result == 0) {
    const std::string text = AnswerPayload(answer);
    const size_t plus = text.find('+');
    // No "+" part, or more than the caller's buffer holds: nothing is written.
    if (plus == std::string::npos || text.size() - plus + 1 > kBodySarTextBufferSize) {
      result = 5;
    } else {
      std::memcpy(buffer, text.c_str() + plus, text.size() - plus);
      buffer[text.size() - plus] = '\0';
    }
  }
  Log()->Write(LOG_LEVEL_INFO, "[Information] get_BodySarValue done. nRet = %d", result);
  return result;
}

INT set_BodySarClear() {
  Road road = Road::OwnChannel;
  int result = ChooseRoad("set_BodySarClear", false, road);
  if (result != 0) return result;
  if (road == Road::SarMbim) {
    result = ClearV2Ex();
    Log()->Write(LOG_LEVEL_INFO, "[Information] set_BodySarClear IsMsSarInterface bRet=%d nRetV2Ex=%d done.", 1, result);
    return result;
  }
  std::string answer;
  result = OwnSet("set_BodySarClear", OwnLine("AT+BODYSARCLEAR"), answer);
  Log()->Write(LOG_LEVEL_INFO, "[Information] set_BodySarClear done. nRet = %d", result);
  return result;
}

}  // extern "C"
