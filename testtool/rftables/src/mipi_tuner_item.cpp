#include "rftables/mipi_tuner_item.h"

#include <cstring>
#include <iterator>
#include <vector>

#include "core/globals.h"
#include "core/result_writers.h"
#include "core/text_helpers.h"
#include "rftables/ant_config_table.h"
#include "table_item_helpers.h"

using namespace plat;

CString m_strTuneMode;
CString m_strControlMode;
CStringArray m_arrMipiCommands;

namespace {

constexpr int kWriteTimeoutMs = 10000;
constexpr int kQueryTimeoutMs = 2000;
constexpr int kReadBackTimeoutMs = 1000;
constexpr unsigned int kPauseMs = 200;
constexpr int kWordSize = 50;
constexpr int kEmptyParameter = 1101;

// The band entries in writing order: the slot of the value tables, the index of the write command
// (its value comes back in field 2 * index + 5 of the read-back line) and the names of the value
// message and of the read-back message.
struct MipiBand {
  int iSlot;
  int iIndex;
  const char* szValueName;
  const char* szReadName;
};
constexpr MipiBand kBands[] = {
    {1, 27, "Band1", "B1"},     {2, 25, "Band2", "B2"},     {3, 24, "Band3", "B3"},    {4, 23, "Band4", "B4"},
    {5, 17, "Band5", "B5"},     {7, 30, "Band7", "B7"},     {8, 19, "Band8", "B8"},    {11, 20, "Band11", "B11"},
    {12, 10, "Band12", "B12"},  {13, 9, "Band13", "B13"},   {17, 8, "Band17", "B17"},  {18, 12, "Band18", "B18"},
    {19, 13, "Band19", "B19"},  {20, 16, "Band20", "B20"},  {21, 21, "Band21", "B21"}, {26, 14, "Band26", "B26"},
    {27, 33, "Band28A", "B27"}, {28, 15, "Band28B", "B28"}, {29, 11, "Band29", "B29"}, {30, 28, "Band30", "B30"},
    {38, 32, "Band38", "B38"},  {39, 26, "Band39", "B39"},  {40, 29, "Band40", "B40"}, {41, 31, "Band41", "B41"},
    {66, 22, "Band66", "B66"},
};
constexpr int kFirstIndex = 8;
constexpr int kLastIndex = 33;

// Table 0's values as its cycle wrote them (decimal), for the read-back after table 1's cycle.
char g_szTable0Tuner0[kMipiSlots][kAntValueSize] = {};
char g_szTable0Tuner1[kMipiSlots][kAntValueSize] = {};

bool TwoTuners() { return m_strTunerNumber == "2TUNER"; }

ItemAnswerClass SendMipiAt(const char* szCommand, int iTimeoutMs, ItemMbimPath mbimPath = ITEM_MBIM_PLAIN) {
  return SendTableAt(szCommand, iTimeoutMs, mbimPath, ITEM_LOG_RECV);
}

void Fail(TEST_RECORD* pTest, const char* szValue) {
  CopyText(pTest->szTestValue, szValue);
  CopyText(pTest->szErrorCode, "2");
}

// The lines of the answer that hold szMarker, each without its trailing CR and LF.
std::vector<CString> MarkedLines(const char* szAnswer, const char* szMarker) {
  std::vector<CString> lines;
  const CString strAnswer(szAnswer);
  int iStart = 0;
  while (iStart <= strAnswer.GetLength()) {
    int iEnd = strAnswer.Find('\n', iStart);
    if (iEnd < 0) iEnd = strAnswer.GetLength();
    CString strLine = strAnswer.Mid(iStart, iEnd - iStart);
    strLine.TrimRight("\r\n");
    if (strLine.Find(szMarker) >= 0) lines.push_back(strLine);
    iStart = iEnd + 1;
  }
  return lines;
}

// The fields of a read-back line, numbered from 1 (entry 0 unused): the text after its first
// colon, blanks removed at both ends, split at commas.
std::vector<CString> Fields(const CString& strLine) {
  CString strText = strLine.Mid(strLine.Find(':') + 1);
  strText.Trim(' ');
  std::vector<CString> fields(1);
  int iStart = 0;
  while (true) {
    const int iComma = strText.Find(',', iStart);
    if (iComma < 0) {
      fields.push_back(strText.Mid(iStart));
      return fields;
    }
    fields.push_back(strText.Mid(iStart, iComma - iStart));
    iStart = iComma + 1;
  }
}

// Field n equals the text; a field the line does not have never does.
bool FieldIs(const std::vector<CString>& fields, std::size_t n, const char* szText) {
  return n < fields.size() && fields[n] == szText;
}

// A query whose answer must hold the text; its run-log lines name the check.
bool CheckSetting(const char* szQuery, const char* szExpected, const char* szCheck, TEST_RECORD* pTest) {
  if (SendMipiAt(szQuery, kQueryTimeoutMs) != ITEM_ANSWER) return false;
  if (std::strstr(m_szAtResponse, szExpected) == nullptr) {
    Fail(pTest, "ERROR");
    WriteLog("Check %s Unsuccessfully!\n", szCheck);
    return false;
  }
  WriteLog("Check %s Successfully!\n", szCheck);
  return true;
}

// The read-back of a locked query: an empty answer or one holding "ERROR" confirms nothing and
// fails the step (value and code as the exchange sets them); an answer sets the value "OK".
bool ReadBack(const char* szQuery) {
  if (SendMipiAt(szQuery, kReadBackTimeoutMs, ITEM_MBIM_LOCKED) != ITEM_ANSWER) return false;
  CopyText(stTest.szTestValue, "OK");
  return true;
}

bool CheckTunerLine(const std::vector<CString>& lines, int iTuner, TEST_RECORD* pTest) {
  const std::vector<CString> fields = static_cast<std::size_t>(iTuner) < lines.size()
                                          ? Fields(lines[static_cast<std::size_t>(iTuner)])
                                          : std::vector<CString>();
  struct Check {
    std::size_t field;
    const char* szValue;
    const char* szName;
  };
  const Check checks[] = {{2, m_szTunerUsid[iTuner], "USID"},
                          {3, m_szTunerStartUpTime[iTuner], "START UP TIME"},
                          {6, m_szTunerPmTrigger[iTuner], "PM TRIGGER"}};
  for (const Check& check : checks) {
    if (!FieldIs(fields, check.field, check.szValue)) {
      Fail(pTest, "ERROR");
      WriteLog("Check Tuner%d %s Value After Write Ant Config Value To Module Fail!\n", iTuner, check.szName);
      return false;
    }
  }
  return true;
}

// One table's line of the read-back (line 0 table 0, line 1 table 1) against the values written.
bool CheckTableLine(const std::vector<CString>& lines, int iLine, int iTuner,
                    const char (&szSlots)[kMipiSlots][kAntValueSize]) {
  const std::vector<CString> fields = static_cast<std::size_t>(iLine) < lines.size()
                                          ? Fields(lines[static_cast<std::size_t>(iLine)])
                                          : std::vector<CString>();
  // In field order: the value of index k stands in field 2k + 5.
  for (int iIndex = kFirstIndex; iIndex <= kLastIndex; ++iIndex) {
    for (const MipiBand& band : kBands) {
      if (band.iIndex != iIndex) continue;
      if (!FieldIs(fields, static_cast<std::size_t>(2 * iIndex + 5), szSlots[band.iSlot])) {
        WriteLog("Check Table%d Tuner%d %s Value After Write Ant Config Value To Module Fail!", iLine, iTuner,
                 band.szReadName);
        return false;
      }
    }
  }
  return true;
}

// The tuner's read-back: both tables, each against what its cycle wrote (table 1 first, the table
// the last cycle wrote).
bool CheckTable(int iTuner, const char (&szTable0)[kMipiSlots][kAntValueSize],
                const char (&szTable1)[kMipiSlots][kAntValueSize]) {
  char szQuery[32] = {};
  FormatText(szQuery, sizeof szQuery, "AT+GTANTMIPICFG=%d,0", iTuner);
  if (!ReadBack(szQuery)) return false;
  const std::vector<CString> lines = MarkedLines(m_szAtResponse, "+GTANTMIPICFG:");
  return CheckTableLine(lines, 1, iTuner, szTable1) && CheckTableLine(lines, 0, iTuner, szTable0);
}

// The value of the band's slot turned into decimal text and added to the command.
bool AddValue(int iTuner, const MipiBand& band, char (&szSlots)[kMipiSlots][kAntValueSize], CString& strCommand) {
  if (!IsBinaryByteString(szSlots[band.iSlot])) {
    char szMessage[128] = {};
    FormatText(szMessage, sizeof szMessage, "Please Check %s Tuner%d Value\nThe Value Should Be 00000000~11111111",
               band.szValueName, iTuner);
    ShowTableMessage(szMessage);
    return false;
  }
  CopyText(szSlots[band.iSlot], BinaryStringToDecimal(szSlots[band.iSlot]));
  strCommand.AppendFormat("%d,%s,", band.iIndex, szSlots[band.iSlot]);
  return true;
}

bool RunCycle(int iCycle, TEST_RECORD* pTest) {
  m_strMipiTable = iCycle == 0 ? "TABLE0" : "TABLE1";
  std::memset(m_szMipiTuner0Values, 0, sizeof m_szMipiTuner0Values);
  std::memset(m_szMipiTuner1Values, 0, sizeof m_szMipiTuner1Values);
  std::memset(m_szTunerUsid, 0, sizeof m_szTunerUsid);
  std::memset(m_szTunerPmTrigger, 0, sizeof m_szTunerPmTrigger);
  std::memset(m_szTunerStartUpTime, 0, sizeof m_szTunerStartUpTime);
  if (!FormAntConfigTableIni()) {
    ShowTableMessage("AntConfigTable.ini Path Error,Please Check.");
    Fail(pTest, "AntConfigTable.ini Not Found");
    return false;
  }
  if (!LoadK414MipiAntConfigTable() || !BuildMipiAntCommands()) {
    Fail(pTest, "ERROR");
    return false;
  }
  if (iCycle == 0 && !SetupMipiTuners(pTest)) return false;
  if (!SendMipiAntCommands(pTest)) return false;
  if (iCycle == 0) {
    std::memcpy(g_szTable0Tuner0, m_szMipiTuner0Values, sizeof g_szTable0Tuner0);
    std::memcpy(g_szTable0Tuner1, m_szMipiTuner1Values, sizeof g_szTable0Tuner1);
  }
  return true;
}

// The four words in turn; -1 when a word is missing (the item ends without a record), 1 when one
// is refused (its value and code set), 0 when all four are good.
int TakeWords(const char* szParam, TEST_RECORD* pTest) {
  ParamWords words(szParam);
  char szWords[4][kWordSize] = {};
  struct Rule {
    CString* pTarget;
    const char* szAllowed[2];
    const char* szRefused;
  };
  const Rule rules[] = {
      {&m_strTuneMode, {"MIPI", nullptr}, "Input Tuner Tune Mode Parameter Error"},
      {&m_strControlMode, {"SW_CONTROL", "HW_CONTROL"}, "Input Tuner Control Mode Parameter Error"},
      {&m_strTunerNumber, {"1TUNER", "2TUNER"}, "Input Tuner Number Parameter Error"},
      {&m_strMipiTable, {"DOUBLETABLE", nullptr}, "Input Table Parameter Error"},
  };
  for (std::size_t i = 0; i < std::size(rules); ++i) {
    if (!words.Next(szWords[i], sizeof szWords[i])) return -1;
    *rules[i].pTarget = szWords[i];
    bool bAllowed = false;
    for (const char* szAllowed : rules[i].szAllowed) {
      if (szAllowed != nullptr && std::strcmp(szWords[i], szAllowed) == 0) bAllowed = true;
    }
    if (!bAllowed) {
      Fail(pTest, rules[i].szRefused);
      return 1;
    }
  }
  char szName[sizeof pTest->szTestItem] = {};
  FormatText(szName, sizeof szName, "%s_%s_%s_%s_%s", pTest->szTestItem, szWords[0], szWords[1], szWords[2],
             szWords[3]);
  CopyText(pTest->szTestItem, szName);
  return 0;
}

}  // namespace

int TEST_K414_ANT_CONFIG_TABLE_MIPI(const char* szParam, TEST_RECORD* pTest) {
  if (szParam == nullptr || szParam[0] == '\0') return kEmptyParameter;
  const int iWords = TakeWords(szParam, pTest);
  if (iWords < 0) return 0;
  int iStatus = 1;
  if (iWords == 0 && RunCycle(0, pTest) && RunCycle(1, pTest) && CheckMipiAntConfig(pTest)) {
    iStatus = 0;
    CopyText(pTest->szTestValue, "OK");
    PrintResetNote();
  }
  return RecordItemVerdict(iStatus, VERDICT_STANDARD);
}

bool BuildMipiAntCommands() {
  m_arrMipiCommands.RemoveAll();
  const bool bTable1 = m_strMipiTable == "TABLE1";
  CString strTuner0 = bTable1 ? "AT+GTANTMIPICFG=0,0,1," : "AT+GTANTMIPICFG=0,0,0,";
  CString strTuner1 = bTable1 ? "AT+GTANTMIPICFG=1,0,1," : "AT+GTANTMIPICFG=1,0,0,";
  for (const MipiBand& band : kBands) {
    if (!AddValue(0, band, m_szMipiTuner0Values, strTuner0)) return false;
    if (TwoTuners() && !AddValue(1, band, m_szMipiTuner1Values, strTuner1)) return false;
  }
  strTuner0.TrimRight(',');
  strTuner1.TrimRight(',');
  m_arrMipiCommands.Add(strTuner0);
  if (TwoTuners()) m_arrMipiCommands.Add(strTuner1);
  return true;
}

bool SetupMipiTuners(TEST_RECORD* pTest) {
  const bool bSoftware = m_strControlMode == "SW_CONTROL";
  CStringArray commands;
  commands.Add("AT+GTANTTUNINGEN=1");
  commands.Add("AT+GTANTTUNEMODE=1");
  commands.Add(bSoftware ? "AT+GTANTCTRLMODE=1" : "AT+GTANTCTRLMODE=0");
  for (int iTuner = 0; iTuner < (TwoTuners() ? 2 : 1); ++iTuner) {
    CString strCommand;
    strCommand.Format("AT+GTANTTUNERCFG=%d,%s,%s,4,28,%s,0,0,0,0,0,0,4,0,63,63,63", iTuner, m_szTunerUsid[iTuner],
                      m_szTunerStartUpTime[iTuner], m_szTunerPmTrigger[iTuner]);
    commands.Add(strCommand);
  }
  for (INT_PTR i = 0; i < commands.GetSize(); ++i) {
    if (SendMipiAt(commands[i], kWriteTimeoutMs) != ITEM_ANSWER) return false;
    PauseAfterAnswer(kPauseMs);
  }

  if (!CheckSetting("AT+GTANTTUNINGEN?", "+GTANTTUNINGEN: 1", "Antenna Enable", pTest)) return false;
  if (!CheckSetting("AT+GTANTTUNEMODE?", "+GTANTTUNEMODE: 1", "Mipi Mode", pTest)) return false;
  if (!CheckSetting("AT+GTANTCTRLMODE?", bSoftware ? "+GTANTCTRLMODE: 1" : "+GTANTCTRLMODE: 0",
                    bSoftware ? "Setting Software Mode" : "Setting Hardware Mode", pTest)) {
    return false;
  }

  if (!ReadBack("AT+GTANTTUNERCFG?")) return false;
  const std::vector<CString> lines = MarkedLines(m_szAtResponse, "+GTANTTUNERCFG:");
  for (int iTuner = 0; iTuner < (TwoTuners() ? 2 : 1); ++iTuner) {
    if (!CheckTunerLine(lines, iTuner, pTest)) return false;
  }
  WriteLog("Check USID, PM TRIGGER, START UP TIME Value After Write Ant Config Value To Module Successfully!\n");
  return true;
}

bool SendMipiAntCommands(TEST_RECORD* /*pTest*/) {
  for (INT_PTR i = 0; i < m_arrMipiCommands.GetSize(); ++i) {
    if (SendMipiAt(m_arrMipiCommands[i], kWriteTimeoutMs) != ITEM_ANSWER) return false;
    PauseAfterAnswer(kPauseMs);
  }
  m_arrMipiCommands.RemoveAll();
  WriteLog("Write Mipi Antenna Value To Module Successfully!\n");
  return true;
}

bool CheckMipiAntConfig(TEST_RECORD* /*pTest*/) {
  if (!CheckTable(0, g_szTable0Tuner0, m_szMipiTuner0Values)) return false;
  return !TwoTuners() || CheckTable(1, g_szTable0Tuner1, m_szMipiTuner1Values);
}

bool IsBinaryByteString(const char* szText) {
  if (szText == nullptr || std::strlen(szText) != 8) return false;
  for (int i = 0; i < 8; ++i) {
    if (szText[i] != '0' && szText[i] != '1') return false;
  }
  return true;
}

CString BinaryStringToDecimal(const char* szText) {
  long lValue = 0;
  for (const char* p = szText; p != nullptr && *p != '\0'; ++p) {
    lValue = lValue * 2 + (*p != '0' ? 1 : 0);
    // Only the last 31 digits count, so a long text cannot overflow.
    lValue &= 0x7fffffffL;
  }
  CString strValue;
  strValue.Format("%ld", lValue);
  return strValue;
}
