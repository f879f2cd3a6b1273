#include "rftables/ant_data_lut_item.h"

#include <cstring>
#include <vector>

#include "core/com_transport.h"
#include "core/globals.h"
#include "core/mbim_port.h"
#include "core/result_writers.h"
#include "core/text_helpers.h"
#include "rftables/tx_power_table.h"
#include "table_item_helpers.h"

using namespace plat;

char m_szAntDataOldValues[kAntDataWords][kAntValueSize] = {};
CString m_strAntBandCodes;
CString m_strAntLutPositions;

namespace {

constexpr int kTimeoutMs = 10000;
constexpr unsigned int kPauseMs = 200;
constexpr unsigned int kPauseBeforeReadBackMs = 2000;
constexpr unsigned int kPauseBetweenReadBacksMs = 500;
constexpr const char* kGpoWord = "4294443008";  // position 0 in GPO mode

constexpr const char* kVelmarCodes = "101,102,103,104,105,107,108,112,113,117,118,119,120,126,128,129,130,141,166,";
constexpr const char* kOtherCodes =
    "101,102,103,104,105,107,108,111,112,113,117,118,119,120,121,126,128,129,130,138,139,140,141,166,";

constexpr const char* kDefaultsComp[] = {
    "at@nvm:fix_rf_antdata_comp.sr_ci_rfc_ant_config_hi_lut[0,5].sr_ci_rfc_ant_settle_time={2,0,0,0,0,0}",
    "at@nvm:fix_rf_antdata_comp.sr_ci_rfc_ant_config_lo_lut[0,5].sr_ci_rfc_ant_rffe_sel={0,0,0,0,0,0}",
    "at@nvm:fix_rf_antdata_comp.sr_ci_rfc_ant_config_lo_lut[0,5].sr_rfc_ant_clk_rate={0,0,0,0,0,0}",
    "at@nvm:fix_rf_antdata_comp.sr_ci_rfc_ant_en_lut[0].sr_ci_rfc_ant_en=1",
};
constexpr const char* kTunersLayoutComp =
    "at@nvm:fix_rf_antdata_comp.sr_ci_rfc_ant_tuners_layout_lut[0].sr_ci_rfc_ant_n_at=1";
constexpr const char* kDefaultsMain[] = {
    "at@nvm:fix_rf_antdata_main.sr_ci_rfc_ant_config_hi_lut[0,5].sr_ci_rfc_ant_settle_time={2,0,0,0,0,0}",
    "at@nvm:fix_rf_antdata_main.sr_ci_rfc_ant_config_lo_lut[0,5].sr_ci_rfc_ant_rffe_sel={0,0,0,0,0,0}",
    "at@nvm:fix_rf_antdata_main.sr_ci_rfc_ant_config_lo_lut[0,5].sr_rfc_ant_clk_rate={0,0,0,0,0,0}",
    "at@nvm:fix_rf_antdata_main.sr_ci_rfc_ant_en_lut[0].sr_ci_rfc_ant_en=1",
};
constexpr const char* kTunersLayoutMain =
    "at@nvm:fix_rf_antdata_main.sr_ci_rfc_ant_tuners_layout_lut[0].sr_ci_rfc_ant_n_at=1";
constexpr const char* kDefaultsBav[] = {
    "at@nvm:fix_rf_antdata_comp.sr_ci_rfc_ant_bav_hi_lut[15,15].sr_ci_rfc_ant_bav_hi=1979711504",
    "at@nvm:fix_rf_antdata_main.sr_ci_rfc_ant_bav_hi_lut[15,15].sr_ci_rfc_ant_bav_hi=1979711504",
    "at@nvm:fix_rf_antdata_main.sr_ci_rfc_ant_bav_hi_lut[33,34].sr_ci_rfc_ant_bav_hi={1979711496,2013265919}",
    "at@nvm:fix_rf_antdata_comp.sr_ci_rfc_ant_bav_hi_lut[33,34].sr_ci_rfc_ant_bav_hi={1979711496,2013265919}",
    "at@nvm:fix_rf_antdata_comp.sr_ci_rfc_ant_bav_lo_lut[33,34].sr_ci_rfc_ant_bav_lo={0,4194303}",
    "at@nvm:fix_rf_antdata_main.sr_ci_rfc_ant_bav_lo_lut[33,34].sr_ci_rfc_ant_bav_lo={0,4194303}",
    "at@nvm:fix_rf_antdata_comp.sr_ci_rfc_ant_bav_lo_lut[33,34].sr_ci_rfc_ant_x_entry={33,127}",
    "at@nvm:fix_rf_antdata_main.sr_ci_rfc_ant_bav_lo_lut[33,34].sr_ci_rfc_ant_x_entry={33,127}",
    "at@nvm:fix_rf_antdata_main.sr_ci_rfc_ant_bav_lo_lut[1,7].sr_ci_rfc_ant_x_entry={127,127,127,127,127,127,127}",
    "at@nvm:fix_rf_antdata_main.sr_ci_rfc_ant_bav_lo_lut[18,18].sr_ci_rfc_ant_x_entry=127",
    "at@nvm:fix_rf_antdata_comp.sr_ci_rfc_ant_bav_lo_lut[1,7].sr_ci_rfc_ant_x_entry={127,127,127,127,127,127,127}",
    "at@nvm:fix_rf_antdata_comp.sr_ci_rfc_ant_bav_lo_lut[18,18].sr_ci_rfc_ant_x_entry=127",
};

constexpr const char* kComp = "fix_rf_antdata_comp";
constexpr const char* kMain = "fix_rf_antdata_main";

// What the tunnel's answer area holds of one answer, and the most a word of the table takes with
// its comma: ten digits.
constexpr int kTunnelAnswerChars = kMbimTunnelReplySize - 1;
constexpr int kWordWithCommaChars = 11;
// Room for the rest of a range's answer: "\r\n{", "}", "\r\n\r\nOK\r\n" and a spare line end.
constexpr int kRangeAnswerFrameChars = 16;

ItemAnswerClass SendLutAt(const char* szCommand, ItemLogForm logForm = ITEM_LOG_RECV, const char* szLabel = nullptr) {
  return SendTableAt(szCommand, kTimeoutMs, ITEM_MBIM_PLAIN, logForm, szLabel);
}

bool SendAndPause(const char* szCommand) {
  if (SendLutAt(szCommand) != ITEM_ANSWER) return false;
  PauseAfterAnswer(kPauseMs);
  return true;
}

void Fail(TEST_RECORD* pTest, const char* szValue) {
  CopyText(pTest->szTestValue, szValue);
  CopyText(pTest->szErrorCode, "2");
}

// The text after the answer's first "{" (all of it without one), cut before the first "}", with a
// comma appended.
CString ListText(const char* szAnswer) {
  CString strText(szAnswer);
  const int iOpen = strText.Find('{');
  if (iOpen >= 0) strText = strText.Mid(iOpen + 1);
  const int iClose = strText.Find('}');
  if (iClose >= 0) strText = strText.Left(iClose);
  return strText + ",";
}

// The pieces of a list that ends with a comma (the empty piece after it not counted).
std::vector<CString> Pieces(const CString& strList) {
  std::vector<CString> pieces;
  int iStart = 0;
  while (iStart < strList.GetLength()) {
    int iComma = strList.Find(',', iStart);
    if (iComma < 0) iComma = strList.GetLength();
    pieces.push_back(strList.Mid(iStart, iComma - iStart));
    iStart = iComma + 1;
  }
  return pieces;
}

// The LUT positions of a band code, with the key that names the band in the file: code 128 gives
// 28B (90) and 28A (198).
struct CodePosition {
  int iPosition;
  char szKey[8];
};
std::vector<CodePosition> PositionsOf(const CString& strCodes) {
  std::vector<CodePosition> positions;
  for (const CString& strCode : Pieces(strCodes)) {
    int iCode = 0;
    if (!ParseInt32(strCode, &iCode)) continue;
    const int iBand = iCode - 100;
    for (const char* szSub : iBand == 28 ? std::vector<const char*>{"B", "A"} : std::vector<const char*>{""}) {
      const int iPosition = K414AntLutPosition(iBand, szSub);
      if (iPosition < 0) continue;
      CodePosition p{iPosition, {}};
      FormatText(p.szKey, sizeof p.szKey, "B%d%s", iBand, szSub);
      positions.push_back(p);
    }
  }
  return positions;
}

const char* CategoryCodes() { return IsVelmarCategory() ? kVelmarCodes : kOtherCodes; }

// Every word the file gives must be one the module's table takes, before anything is sent.
bool FileWordsUsable(TEST_RECORD* pTest) {
  for (const CodePosition& p : PositionsOf(CategoryCodes())) {
    if (IsAntDataWord(m_szAntDataNewValues[p.iPosition])) continue;
    char szMessage[160] = {};
    FormatText(szMessage, sizeof szMessage,
               "Please Check %s Value From AntConfigTable.ini.\nThe Value Should Be 0~4294967295", p.szKey);
    ShowTableMessage(szMessage);
    Fail(pTest, "ERROR");
    return false;
  }
  return true;
}

// The words one read asks for: the whole table over the COM port; over the tunnel as many as
// fit the answer area even when every word has ten digits, so that no answer is cut.
int WordsPerRead() {
  if (m_bComPortOpen) return kAntDataWords;
  return (kTunnelAnswerChars - kRangeAnswerFrameChars) / kWordWithCommaChars;
}

// One range of a copy's table as it was read: its first position and its list text (the words
// between "{" and "}", a comma appended).
struct ReadRange {
  int iFirst;
  int iLast;
  CString strList;
};

// Reads one copy's table, whole or in ranges (WordsPerRead), each answer taken as ListText does.
// False at the first read without an answer or with an error answer; with bWholeAnswers, also at
// an answer that opens its table and never closes it (value "ERROR", code "2").
bool ReadAntDataRanges(const char* szCopy, ItemLogForm logForm, const char* szLabel, bool bWholeAnswers,
                       std::vector<ReadRange>* pRanges, TEST_RECORD* pTest) {
  pRanges->clear();
  const int iStep = WordsPerRead();
  for (int iFirst = 0; iFirst < kAntDataWords; iFirst += iStep) {
    const int iLast = iFirst + iStep - 1 < kAntDataWords - 1 ? iFirst + iStep - 1 : kAntDataWords - 1;
    char szQuery[kItemCommandSize] = {};
    FormatText(szQuery, sizeof szQuery, "at@nvm:%s.sr_ci_rfc_ant_data_lut[%d,%d].sr_ci_rfc_ant_data?", szCopy, iFirst,
               iLast);
    if (SendLutAt(szQuery, logForm, szLabel) != ITEM_ANSWER) return false;
    // A table that opens but never closes was cut on its way: its last word may be cut as well.
    if (bWholeAnswers && std::strchr(m_szAtResponse, '{') != nullptr && std::strchr(m_szAtResponse, '}') == nullptr) {
      Fail(pTest, "ERROR");
      WriteLog("The Module's Ant Config Table Answer Is Incomplete");
      return false;
    }
    pRanges->push_back(ReadRange{iFirst, iLast, ListText(m_szAtResponse)});
  }
  return true;
}

// Reads one copy back, its ranges joined in order, and compares it with the merged list.
bool ReadBackMatches(const char* szCopy, const CString& strMerged, bool bLogCopy, TEST_RECORD* pTest) {
  std::vector<ReadRange> ranges;
  if (!ReadAntDataRanges(szCopy, ITEM_LOG_NONE, nullptr, false, &ranges, pTest)) return false;
  CString strRead;
  for (const ReadRange& range : ranges) strRead += range.strList;
  if (bLogCopy) WriteLog("Read Ant Config Table Value From Module:\n%s", strRead.GetString());
  if (strRead == strMerged) return true;
  CopyText(pTest->szTestValue, "Check Write Fail");
  WriteLog("Compare Module Ant Config Table Value With AntConfigTable.ini Unsuccessfully!\n");
  return false;
}

}  // namespace

int TEST_K414_ANT_CONFIG_TABLE(const char* szParam, TEST_RECORD* pTest) {
  if (const int iEntry = EnterAntConfigItem(szParam, pTest); iEntry != kAntItemGoesOn) return iEntry;
  std::memset(m_szAntDataNewValues, 0, sizeof m_szAntDataNewValues);
  std::memset(m_szAntDataOldValues, 0, sizeof m_szAntDataOldValues);
  if (!FormAntConfigTableIni()) EndToolForMissingFile("AntConfigTable.ini Path Error,Please Check.");

  int iStatus = 1;
  if (!LoadK414AntConfigTable()) {
    Fail(pTest, "ERROR");
  } else if (FileWordsUsable(pTest) && GetK414AntBands(pTest) != 0 && WriteK414AntDataDefaults(pTest) &&
             ReadK414AntDataLut(pTest) != 0 && WriteK414AntDataLut(pTest)) {
    iStatus = 0;
    CopyText(pTest->szTestValue, "OK");
    PrintResetNote();
  }
  return RecordItemVerdict(iStatus, VERDICT_STANDARD);
}

int GetK414AntBands(TEST_RECORD* /*pTest*/) {
  m_strAntBandCodes = CategoryCodes();
  if (SendLutAt("at+xact?", ITEM_LOG_NONE) != ITEM_ANSWER) return 0;
  m_strAntLutPositions.Empty();
  for (const CodePosition& p : PositionsOf(m_strAntBandCodes)) m_strAntLutPositions.AppendFormat("%d,", p.iPosition);
  return 1;
}

bool WriteK414AntDataDefaults(TEST_RECORD* /*pTest*/) {
  if (m_strAntConfigMode != "GPO") return true;
  const bool bMain = m_strAntConfigTable == "MAIN";
  for (const char* szCommand : kDefaultsComp) {
    if (!SendAndPause(szCommand)) return false;
  }
  if (bMain && !SendAndPause(kTunersLayoutComp)) return false;
  for (const char* szCommand : kDefaultsMain) {
    if (!SendAndPause(szCommand)) return false;
  }
  if (bMain && !SendAndPause(kTunersLayoutMain)) return false;
  for (const char* szCommand : kDefaultsBav) {
    if (!SendAndPause(szCommand)) return false;
  }
  return true;
}

int ReadK414AntDataLut(TEST_RECORD* pTest) {
  std::vector<ReadRange> ranges;
  if (!ReadAntDataRanges(kComp, ITEM_LOG_RECV, "Get Initial Ant Config Table Value From Module:", true, &ranges,
                         pTest)) {
    return 0;
  }
  // Each range's words at its own positions: a short answer leaves its missing positions empty.
  for (const ReadRange& range : ranges) {
    const std::vector<CString> pieces = Pieces(range.strList);
    if (pieces.size() > static_cast<std::size_t>(range.iLast - range.iFirst + 1)) {
      Fail(pTest, "ERROR");
      WriteLog("The Module's Ant Config Table Has More Than %d Values", kAntDataWords);
      return 0;
    }
    for (std::size_t i = 0; i < pieces.size(); ++i) {
      const int k = range.iFirst + static_cast<int>(i);
      if (!CopyText(m_szAntDataOldValues[k], pieces[i])) {
        Fail(pTest, "ERROR");
        WriteLog("The Module's Ant Config Table Value %d Is Too Long", k);
        return 0;
      }
    }
  }
  return 1;
}

bool WriteK414AntDataLut(TEST_RECORD* pTest) {
  const CString strMerged = MergeK414AntDataLut();
  WriteLog("Get Ant Config Table Value From AntConfigTable.ini:\n%s", strMerged.GetString());
  // A table the module would refuse or store with holes is not written at all.
  for (const CString& strWord : Pieces(strMerged)) {
    if (IsAntDataWord(strWord)) continue;
    Fail(pTest, "ERROR");
    WriteLog("Ant Config Table Holds A Value The Module Does Not Take, Nothing Written");
    return false;
  }
  // The table goes whole when the link carries it, else in ranges that fit.
  const int iLimit = m_bComPortOpen ? kComMaxCommand : kTunnelCommandChars;
  const CStringArray comp = AntDataWrites(kComp, strMerged, iLimit);
  const CStringArray main = AntDataWrites(kMain, strMerged, iLimit);
  if (comp.IsEmpty() || main.IsEmpty()) {
    Fail(pTest, "ERROR");
    WriteLog("Ant Config Table Command Does Not Fit The Link, Nothing Written");
    return false;
  }
  for (INT_PTR i = 0; i < comp.GetSize(); ++i) {
    if (!SendAndPause(comp[i])) return false;
  }
  for (INT_PTR i = 0; i < main.GetSize(); ++i) {
    if (SendLutAt(main[i]) != ITEM_ANSWER) return false;
  }
  if (SendLutAt("at@nvm:store_nvm(fix_rf_antdata_comp)") != ITEM_ANSWER) return false;
  if (SendLutAt("at@nvm:store_nvm(fix_rf_antdata_main)") != ITEM_ANSWER) return false;
  WriteLog("Write Ant Config Table Value To Module Successfully!\n");
  PauseAfterAnswer(kPauseBeforeReadBackMs);

  if (!ReadBackMatches(kComp, strMerged, false, pTest)) return false;
  PauseAfterAnswer(kPauseBetweenReadBacksMs);
  if (!ReadBackMatches(kMain, strMerged, true, pTest)) return false;
  WriteLog("\nCompare Module Ant Config Table Value With AntConfigTable.ini Successfully!\n");
  return true;
}

CString MergeK414AntDataLut() {
  const std::vector<CString> positions = Pieces(m_strAntLutPositions);
  const bool bGpo = m_strAntConfigMode == "GPO";
  CString strList;
  for (int k = 0; k < kAntDataWords; ++k) {
    char szPosition[8] = {};
    FormatText(szPosition, sizeof szPosition, "%d", k);
    bool bBand = false;
    for (const CString& strPosition : positions) bBand = bBand || strPosition == szPosition;
    if (bBand) {
      strList += m_szAntDataNewValues[k];
    } else if (bGpo && k == 0) {
      strList += kGpoWord;
    } else {
      strList += m_szAntDataOldValues[k];
    }
    strList += ",";
  }
  return strList;
}

bool IsAntDataWord(const char* szText) {
  if (szText == nullptr) return false;
  const std::size_t length = std::strlen(szText);
  if (length == 0 || length > 10 || !IsAllDigits(szText)) return false;
  return length < 10 || std::strcmp(szText, "4294967295") <= 0;
}

CStringArray AntDataWrites(const char* szCopy, const CString& strMerged, int iLimit) {
  const std::vector<CString> words = Pieces(strMerged);
  const auto command = [&](std::size_t first, std::size_t last) {
    CString strCommand;
    strCommand.Format("at@nvm:%s.sr_ci_rfc_ant_data_lut[%d,%d].sr_ci_rfc_ant_data={", szCopy, static_cast<int>(first),
                      static_cast<int>(last));
    for (std::size_t i = first; i <= last; ++i) strCommand += (i == first ? "" : ",") + words[i];
    return strCommand + "}";
  };
  CStringArray commands;
  if (words.empty()) return commands;
  std::size_t first = 0;
  while (first < words.size()) {
    std::size_t last = words.size() - 1;
    // The longest run from `first` that fits; one word that does not fit ends the split.
    while (command(first, last).GetLength() > iLimit) {
      if (last == first) {
        commands.RemoveAll();
        return commands;
      }
      --last;
    }
    commands.Add(command(first, last));
    first = last + 1;
  }
  return commands;
}
