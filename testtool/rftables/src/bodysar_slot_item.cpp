#include "rftables/bodysar_slot_item.h"

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <tuple>
#include <vector>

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

// A switch: taken only when the module says OK; any other answer leaves its state unknown.
int RunSwitch(const char* szCommand, TEST_RECORD* pTest) {
  WriteLog("Command:%s", szCommand);
  if (Send(szCommand) != ITEM_ANSWER) return Record(1, pTest);
  if (!Holds(m_szAtResponse, "OK")) {
    CopyText(pTest->szTestValue, "ERROR");
    return Record(1, pTest);
  }
  return Record(0, pTest);
}

// One entry of a table row: technology ("0" GSM, "1" WCDMA), mask and slot count ("" for WCDMA).
using SlotKey = std::tuple<std::string, std::string, std::string>;

std::string TrimmedPiece(std::string piece) {
  const std::size_t first = piece.find_first_not_of(" \t\r\n\"");
  if (first == std::string::npos) return {};
  const std::size_t last = piece.find_last_not_of(" \t\r\n\"");
  return piece.substr(first, last - first + 1);
}

// The entries of a row in the set line's form (0,<v>,"<mask>",<n>,... or 1,<v>,"<mask>",...) into
// the map; false for a text of another shape.
bool AddRowEntries(const std::string& row, std::map<SlotKey, std::string>* pEntries) {
  std::vector<std::string> pieces;
  std::size_t at = 0;
  while (true) {
    const std::size_t comma = row.find(',', at);
    pieces.push_back(TrimmedPiece(row.substr(at, comma == std::string::npos ? std::string::npos : comma - at)));
    if (comma == std::string::npos) break;
    at = comma + 1;
  }
  const std::string& technology = pieces[0];
  const std::size_t stride = technology == "0" ? 3 : technology == "1" ? 2 : 0;
  if (stride == 0 || pieces.size() < 1 + stride || (pieces.size() - 1) % stride != 0) return false;
  for (std::size_t i = 1; i < pieces.size(); i += stride) {
    (*pEntries)[SlotKey{technology, pieces[i + 1], stride == 3 ? pieces[i + 2] : ""}] = pieces[i];
  }
  return true;
}

// Two values are the same number (leading zeros aside); a text that is no number equals nothing.
bool SameValue(const std::string& file, const std::string& module) {
  int iFile = 0;
  int iModule = 0;
  return !file.empty() && !module.empty() && ParseInt32(file.c_str(), &iFile) &&
         ParseInt32(module.c_str(), &iModule) && iFile == iModule;
}

// The table the module answered against every row of bodysar.ini: the first row with an entry the
// module does not hold as the file has it fails the step with "Check <row> fail".
bool CompareWithFile(TEST_RECORD* pTest) {
  if (GetFileAttributesA(m_szBodySarIni) == INVALID_FILE_ATTRIBUTES) {
    CopyText(pTest->szTestValue, "BodySar.ini FILE NOT FOUND");
    return false;
  }
  std::map<SlotKey, std::string> module;
  const std::string answer = m_szAtResponse;
  for (std::size_t at = answer.find("+BODYSAR:"); at != std::string::npos; at = answer.find("+BODYSAR:", at)) {
    at += std::strlen("+BODYSAR:");
    const std::size_t end = answer.find_first_of("\r\n", at);
    AddRowEntries(answer.substr(at, end == std::string::npos ? std::string::npos : end - at), &module);
  }
  for (const char* szRowWord : kRowWords) {
    char szRow[kSlotRowTextSize] = {};
    std::map<SlotKey, std::string> file;
    bool bSame = LoadBodySarSlotTable(szRowWord, szRow) == kSlotRowLoaded && AddRowEntries(szRow, &file);
    for (const auto& [key, value] : file) {
      const auto held = module.find(key);
      bSame = bSame && held != module.end() && SameValue(value, held->second);
    }
    if (!bSame) {
      char szValue[64];
      FormatText(szValue, sizeof szValue, "Check %s fail", szRowWord);
      CopyText(pTest->szTestValue, szValue);
      WriteLog("%s: bodysar.ini row %s", szValue, szRow);
      return false;
    }
  }
  WriteLog("Compare Module BodySar Value With bodysar.ini Successfully!");
  return true;
}

// The query: the module's answer compared with the file, row by row.
int RunCheck(TEST_RECORD* pTest) {
  WriteLog("Command:%s", kTableQuery);
  if (Send(kTableQuery) != ITEM_ANSWER) return Record(1, pTest);
  return Record(CompareWithFile(pTest) ? 0 : 1, pTest);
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
  if (ItemNameHas(pTest, "SWITCH_OFF")) return RunSwitch("AT+BODYSARON=0", pTest);
  if (ItemNameHas(pTest, "SWITCH_ON")) return RunSwitch("AT+BODYSARON=1", pTest);
  if (ItemNameHas(pTest, "CHECK_VALUE")) return RunCheck(pTest);
  for (const char* szRowWord : kRowWords) {
    if (ItemNameHas(pTest, szRowWord)) return RunRow(szRowWord, pTest);
  }
  return UnknownItemStep(pTest);
}
