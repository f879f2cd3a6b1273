#include "rftables/bodysar_slot_item.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "core/globals.h"
#include "core/item_exchange.h"
#include "core/result_writers.h"
#include "core/text_helpers.h"
#include "plat/files.h"
#include "plat/misc.h"
#include "plat/profile.h"
#include "rftables/item_step.h"

using namespace plat;

namespace {

constexpr int kSlotValueSize = 260;
constexpr int kSlotCounts = 4;
constexpr int kRowEntries = 4;
constexpr const char* kSetCommand = "AT+BODYSAR=";
constexpr const char* kTableQuery = "AT+BODYSAR?";

// The masks of a row's four entries.
constexpr const char* kGprsMasks[kRowEntries] = {"0x1", "0x2", "0x4", "0x8"};
constexpr const char* kEdgeMasks[kRowEntries] = {"0x10000", "0x20000", "0x40000", "0x80000"};
constexpr const char* kWcdmaMasks[kRowEntries] = {"0x1", "0x2", "0x10", "0x80"};

// Row words in the order the item picks them.
constexpr const char* kRowWords[] = {"WCDMA",         "GPRS_1TX-SLOT", "GPRS_2TX-SLOT", "GPRS_3TX-SLOT", "GPRS_4TX-SLOT",
                                     "EDGE_1TX-SLOT", "EDGE_2TX-SLOT", "EDGE_3TX-SLOT", "EDGE_4TX-SLOT"};

bool Holds(const char* szText, const char* szPart) { return std::strstr(szText, szPart) != nullptr; }

// A value of the row, trimmed (an absent key: empty).
std::string ReadValue(const char* szSection, const char* szKey) {
  char szValue[kSlotValueSize] = {};
  GetPrivateProfileStringA(szSection, szKey, "", szValue, sizeof szValue, m_szBodySarIni);
  return Trim(szValue);
}

// The slot count a GSM step text names, 0 when it names none.
int SlotCount(const char* szStep, const char* szFamily) {
  for (int n = 1; n <= kSlotCounts; ++n) {
    char szWord[32];
    FormatText(szWord, sizeof szWord, "%s_%dTX-SLOT", szFamily, n);
    if (Holds(szStep, szWord)) return n;
  }
  return 0;
}

int Finish(const std::string& text, int iResult, char (&szOut)[kSlotRowTextSize]) {
  if (!CopyText(szOut, text.c_str())) {
    CopyText(szOut, "Error");
    return kSlotRowTooLong;
  }
  return iResult;
}

// The P270 record: the form-2 line, then the record's fields and the end mark in the run log.
int Record(int iStatus, TEST_RECORD* pTest) {
  RecordItemVerdict(iStatus, VERDICT_P270_BODYSAR);
  WriteLog("stTest.szTestValue:%s", pTest->szTestValue);
  WriteLog("stTest.szLowLimit:%s", pTest->szLowLimit);
  WriteLog("stTest.szUpLimit:%s", pTest->szUpLimit);
  WriteLog("stTest.iTestStatus:%d", pTest->iTestStatus);
  WriteLog("###END TEST_BODYSAR###");
  return iStatus;
}

ItemAnswerClass Send(const char* szCommand) {
  ItemAtOptions options;
  options.mbimPath = ITEM_MBIM_LOCKED;
  options.logForm = ITEM_LOG_RAW;
  options.answerForm = ITEM_ANSWER_AS_VALUE;
  return SendItemAt(szCommand, 1000, options);
}

// A row that does not fit the command: nothing is sent.
int RowTooLong(const char* szRowWord, TEST_RECORD* pTest) {
  char szValue[128];
  FormatText(szValue, sizeof szValue, "The %s Row From bodysar.ini Is Too Long!", szRowWord);
  CopyText(pTest->szTestValue, szValue);
  CopyText(pTest->szErrorCode, "2");
  WriteLog("%s", szValue);
  return Record(1, pTest);
}

int RunRow(const char* szRowWord, TEST_RECORD* pTest) {
  char szRow[kSlotRowTextSize] = {};
  const int iLoaded = LoadBodySarSlotTable(szRowWord, szRow);
  if (iLoaded == kSlotRowTooLong) return RowTooLong(szRowWord, pTest);
  if (iLoaded != kSlotRowLoaded || Holds(szRow, "Error")) return UnknownItemStep(pTest);
  char szCommand[kSlotRowTextSize] = {};
  if (!FormatText(szCommand, sizeof szCommand, "%s%s", kSetCommand, Trim(szRow))) return RowTooLong(szRowWord, pTest);
  const int iStatus = Send(szCommand) == ITEM_ANSWER ? 0 : 1;
  WriteLog("Command:%s", szCommand);
  return Record(iStatus, pTest);
}

int RunCommand(const char* szCommand, TEST_RECORD* pTest) {
  WriteLog("Command:%s", szCommand);
  return Record(Send(szCommand) == ITEM_ANSWER ? 0 : 1, pTest);
}

}  // namespace

int LoadBodySarSlotTable(const char* szStep, char (&szOut)[kSlotRowTextSize]) {
  if (GetFileAttributesA(m_szBodySarIni) == INVALID_FILE_ATTRIBUTES) {
    CopyText(szOut, "Error");
    MessageBoxA(nullptr, "BodySar.ini FILE NOT FOUND", "ERROR", MB_ICONERROR);
    return kSlotRowError;
  }
  szOut[0] = '\0';
  const bool bGprs = Holds(szStep, "GPRS_");
  if (bGprs || Holds(szStep, "EDGE_")) {
    const int n = SlotCount(szStep, bGprs ? "GPRS" : "EDGE");
    const char* szSection = bGprs ? "GPRS Max Pwr" : "EGPRS Max Pwr";
    const char* const* masks = bGprs ? kGprsMasks : kEdgeMasks;
    // A step without its slot word gives "Error" with the row behind it.
    int iResult = kSlotRowLoaded;
    std::string text = "0,";
    if (n == 0) {
      text = "Error";
      iResult = kSlotRowError;
    }
    for (int i = 0; i < kRowEntries; ++i) {
      char szKey[32];
      FormatText(szKey, sizeof szKey, "Slot%d_%02d", n, i);
      char szPiece[48];
      FormatText(szPiece, sizeof szPiece, i + 1 < kRowEntries ? ",\"%s\",%d," : ",\"%s\",%d", masks[i], n);
      text += ReadValue(szSection, szKey) + szPiece;
    }
    return Finish(text, iResult, szOut);
  }
  if (Holds(szStep, "WCDMA")) {
    std::string text = "1,";
    for (int i = 0; i < kRowEntries; ++i) {
      char szKey[32];
      FormatText(szKey, sizeof szKey, "lineMaxPwr%02d", i);
      text += ReadValue("WCDMA Max Pwr", szKey) + ",\"" + kWcdmaMasks[i] + (i + 1 < kRowEntries ? "\"," : "\"");
    }
    return Finish(text, kSlotRowLoaded, szOut);
  }
  CopyText(szOut, "Error");
  return kSlotRowError;
}

int TEST_BODYSAR(const char* szParam, TEST_RECORD* pTest) {
  WriteLog("###START TEST_BODYSAR###");
  const int iEntry = EnterItemStep(szParam, pTest);
  if (iEntry != kStepGoesOn) return iEntry;
  if (ItemNameHas(pTest, "SWITCH_OFF")) return RunCommand("AT+BODYSARON=0", pTest);
  if (ItemNameHas(pTest, "SWITCH_ON")) return RunCommand("AT+BODYSARON=1", pTest);
  if (ItemNameHas(pTest, "CHECK_VALUE")) return RunCommand(kTableQuery, pTest);
  for (const char* szRowWord : kRowWords) {
    if (ItemNameHas(pTest, szRowWord)) return RunRow(szRowWord, pTest);
  }
  return UnknownItemStep(pTest);
}
