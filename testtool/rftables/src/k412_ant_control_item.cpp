/*
 * Writes antenna control settings and the pattern values of AntConfigTable.ini into the module's
 * NVM, then reads the patterns back. The values must be loaded into m_szK412AntValues first; the
 * defaults follow, then the pattern entries, the stores and the check. Each stage runs only if the
 * one before it succeeded, and kGroups drives both writing and checking, so the two cover the same
 * entries.
 */
#include "rftables/k412_ant_control_item.h"

#include <cstring>

#include "core/globals.h"
#include "core/result_writers.h"
#include "core/text_helpers.h"
#include "plat/process.h"
#include "rftables/ant_config_table.h"
#include "table_item_helpers.h"

using namespace plat;

namespace {

constexpr int kTimeoutMs = 10000;
constexpr unsigned int kPauseMs = 200;
// Returned directly for a null or empty parameter, before any file is read and without a recorded
// verdict.
constexpr int kEmptyParameter = 1101;

// The pattern groups in writing and reading order: the band's value entry, the LUT entries, and
// how its compare message names it.
struct PatternGroup {
  // Index into m_szK412AntValues. One value serves all LUT entries of the group; index 29 is not
  // band 29 but Band28A, as its message shows.
  int iEntry;
  // Sized for the longest group, band 3 with 11 entries. Shorter lists are filled up with zeros,
  // and 0 is itself a real entry in the band 7 group, so only iCount tells where a list ends.
  int iLutEntries[11];
  int iCount;
  const char* szMessage;
};
// A new group needs an iCount equal to the number of entries listed: too small leaves entries
// unwritten and unchecked, too large writes to entry 0.
constexpr PatternGroup kGroups[] = {
    {1, {4, 6, 7}, 3, "Compare Module Ant Band1 Config Table Value With AntConfigTable.ini Unsuccessfully!\n"},
    {3,
     {10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20},
     11,
     "Compare Module Ant Band3 Config Table Value With AntConfigTable.ini Unsuccessfully!\n"},
    {5, {22, 23, 24}, 3, "Compare Module Ant Band5 Config Table Value With AntConfigTable.ini Unsuccessfully!\n"},
    {7, {0, 1}, 2, "Compare Module Ant Band7 Config Table Value With AntConfigTable.ini Unsuccessfully!\n"},
    {8, {25, 26, 27, 28}, 4, "Compare Module Ant Band8 Config Table Value With AntConfigTable.ini Unsuccessfully!\n"},
    {28,
     {32, 33, 36, 37},
     4,
     "Compare Module Ant Band28B Config Table Value With AntConfigTable.ini Unsuccessfully!\n"},
    {29,
     {30, 31, 34, 35},
     4,
     "Compare Module Band28A Ant Config Table Value With AntConfigTable.ini Unsuccessfully!\n"},
};

// Sent from top to bottom. The mode indexes rise by 38 per entry, from 0 for entry 0 to 7 * 38 =
// 266 for entry 7. The stores stay last so that they cover every setting made above them.
constexpr const char* kDefaults[] = {
    "at@nvm:fix_s45_lut.cust_ovw.sr_tx_reg_res_ovw_cust_lut[0].sr_data=25660",
    "at@nvm:fix_s45_lut.cust_ovw.sr_tx_reg_res_ovw_cust_lut[6].sr_data=16456",
    "at@nvm:fix_s45_lut.cust_ovw.sr_tx_reg_res_ovw_cust_lut[7].sr_data=68",
    "at@nvm:fix_s45_lut.lte.sr_tq_config_tbl.sr_tq_ant_tune_en=1",
    "at@nvm:cal_s45_lut.rx.sr_rc_en_reg.sr_rc_ant_tune_en=1",
    "at@nvm:fix_s45_lut.rfc.sr_rfc_antctrl_mode_lut[0].sr_rfc_antctrl_mode_idx=0",
    "at@nvm:fix_s45_lut.rfc.sr_rfc_antctrl_mode_lut[1].sr_rfc_antctrl_mode_idx=38",
    "at@nvm:fix_s45_lut.rfc.sr_rfc_antctrl_mode_lut[2].sr_rfc_antctrl_mode_idx=76",
    "at@nvm:fix_s45_lut.rfc.sr_rfc_antctrl_mode_lut[3].sr_rfc_antctrl_mode_idx=114",
    "at@nvm:fix_s45_lut.rfc.sr_rfc_antctrl_mode_lut[4].sr_rfc_antctrl_mode_idx=152",
    "at@nvm:fix_s45_lut.rfc.sr_rfc_antctrl_mode_lut[5].sr_rfc_antctrl_mode_idx=190",
    "at@nvm:fix_s45_lut.rfc.sr_rfc_antctrl_mode_lut[6].sr_rfc_antctrl_mode_idx=228",
    "at@nvm:fix_s45_lut.rfc.sr_rfc_antctrl_mode_lut[7].sr_rfc_antctrl_mode_idx=266",
    "at@nvm:store_nvm(cal_s45_lut)",
    "at@nvm:store_nvm(fix_s45_lut)",
};
constexpr const char* kStores[] = {"at@nvm:store_nvm(cal_s45_lut)", "at@nvm:store_nvm(fix_s45_lut)"};

ItemAnswerClass SendK412At(const char* szCommand, ItemLogForm logForm = ITEM_LOG_RECV) {
  return SendTableAt(szCommand, kTimeoutMs, ITEM_MBIM_BY_MODEL, logForm);
}

// Pauses only after an answer; a failed command returns at once and ends the caller's sequence.
bool SendAndPause(const char* szCommand) {
  if (SendK412At(szCommand) != ITEM_ANSWER) return false;
  PauseAfterAnswer(kPauseMs);
  return true;
}

// The value of a read: the first line of the answer that is not empty and only digits.
CString ReadValue(const char* szAnswer) {
  // For the answer "\r\n456\r\nOK\r\n" the first line is empty and passed over, and the second
  // gives "456". Without a line of digits the result is empty.
  CString strAnswer(szAnswer);
  int iStart = 0;
  while (iStart <= strAnswer.GetLength()) {
    int iEnd = strAnswer.Find('\n', iStart);
    // The last line may have no line feed. Its end is then the text's length, which moves iStart
    // beyond it and ends the loop.
    if (iEnd < 0) iEnd = strAnswer.GetLength();
    CString strLine = strAnswer.Mid(iStart, iEnd - iStart);
    strLine.TrimRight("\r\n");
    if (IsAllDigits(strLine)) return strLine;
    iStart = iEnd + 1;
  }
  return CString();
}

}  // namespace

int TEST_K412_ANT_CONFIG_TABLE(const char* szParam, TEST_RECORD* pTest) {
  WriteLog("Input data:[%s]", szParam != nullptr ? szParam : "");
  if (szParam == nullptr || szParam[0] == '\0') return kEmptyParameter;
  // Removes values of an earlier run before the table is loaded.
  std::memset(m_szK412AntValues, 0, sizeof m_szK412AntValues);
  if (!FormAntConfigTableIni()) EndToolForMissingFile("AntConfigTable.ini Path Error,Please Check.");
  // A table that does not load ends the run: the loader's box has told the operator why.
  if (!LoadK412AntConfigTable()) ExitProcess(0);

  int iStatus = 1;
  // The order matters: the module has to answer the band query before anything is written to it.
  if (GetK412AntBands(pTest) != 0 && WriteK412AntCtrlDefaults(pTest) && WriteK412AntPatternLut(pTest)) {
    iStatus = 0;
    CopyText(pTest->szTestValue, "OK");
    PrintResetNote();
  }
  return RecordItemVerdict(iStatus, VERDICT_STANDARD);
}

// The answer's bands are not evaluated; the result only says whether the module answered, 1 for
// yes and 0 for no.
int GetK412AntBands(TEST_RECORD* /*pTest*/) { return SendK412At("at+xact?", ITEM_LOG_NONE) == ITEM_ANSWER ? 1 : 0; }

bool WriteK412AntCtrlDefaults(TEST_RECORD* /*pTest*/) {
  for (const char* szCommand : kDefaults) {
    // Commands already sent are not undone when a later one fails.
    if (!SendAndPause(szCommand)) return false;
  }
  return true;
}

bool WriteK412AntPatternLut(TEST_RECORD* pTest) {
  for (const PatternGroup& group : kGroups) {
    for (int i = 0; i < group.iCount; ++i) {
      char szCommand[kItemCommandSize] = {};
      FormatText(szCommand, sizeof szCommand,
                 "at@nvm:fix_s45_lut.rfc.sr_rfc_antctrl_pattern_lut[%d].sr_rfc_antctrl_pat_hi=%s", group.iLutEntries[i],
                 m_szK412AntValues[group.iEntry]);
      if (!SendAndPause(szCommand)) return false;
    }
  }
  // The stores wait until all groups are written, so a failure among the entries returns before
  // anything of this table is stored.
  for (const char* szStore : kStores) {
    if (!SendAndPause(szStore)) return false;
  }
  WriteLog("Write Ant Config Table Value To Module Successfully!\n");
  if (!CheckK412AntPatternLut(pTest)) return false;
  WriteLog("\nCompare Module Ant Config Table Value With AntConfigTable.ini Successfully!\n");
  return true;
}

bool CheckK412AntPatternLut(TEST_RECORD* pTest) {
  for (const PatternGroup& group : kGroups) {
    for (int i = 0; i < group.iCount; ++i) {
      char szCommand[kItemCommandSize] = {};
      FormatText(szCommand, sizeof szCommand,
                 "at@nvm:fix_s45_lut.rfc.sr_rfc_antctrl_pattern_lut[%d].sr_rfc_antctrl_pat_hi?", group.iLutEntries[i]);
      if (SendK412At(szCommand) != ITEM_ANSWER) return false;
      // Compares text, not numbers: "07" in the table does not equal "7" from the module. The
      // answer must be read here, before the next command replaces it.
      if (ReadValue(m_szAtResponse) != m_szK412AntValues[group.iEntry]) {
        CopyText(pTest->szTestValue, "ERROR");
        CopyText(pTest->szErrorCode, "2");
        WriteLog("%s", group.szMessage);
        return false;
      }
      PauseAfterAnswer(kPauseMs);
    }
  }
  WriteLog("Read Ant Config Table Value From Module:\n%s", m_strAntConfigKeyValues.GetString());
  return true;
}
