/*
 * Writes one or both antenna GPO tables to the module and checks them by reading them back. The
 * table word in m_strAntConfigTable selects the tables, and the loader has to fill m_szGpoValues
 * before WriteK416GpoTable turns them into parameter texts. The same texts serve for the write
 * commands and for the comparison.
 */
#include "rftables/gpo_item.h"

#include <cstring>
#include <vector>

#include "core/globals.h"
#include "core/result_writers.h"
#include "core/text_helpers.h"
#include "rftables/ant_config_table.h"
#include "table_item_helpers.h"

using namespace plat;

namespace {

constexpr int kTimeoutMs = 10000;
constexpr int kGpoBandEntries = 26;

ItemAnswerClass SendGpoAt(const char* szCommand) {
  return SendTableAt(szCommand, kTimeoutMs, ITEM_MBIM_PLAIN, ITEM_LOG_RETSOURCE);
}

// The table numbers the table word names; none for any other word.
std::vector<int> TablesOf(const CString& strTable) {
  if (strTable == "TABLE0") return {0};
  if (strTable == "TABLE1") return {1};
  // Both tables are written in this order, each with its own command.
  if (strTable == "DOUBLETABLE") return {0, 1};
  return {};
}

// The parameter text of table t's write: the table number, then per band entry its GD index and
// value and its GE index and value, each followed by a comma.
CString GpoParameters(int iTable) {
  // Table 0 takes slots 1 to 52 and table 1 slots 53 to 104. Table 1 therefore begins "1,0,"
  // followed by slot 53, and its last pair is index 51 with slot 104.
  const int iSlotOffset = iTable == 0 ? 1 : 53;
  CString strText;
  strText.Format("%d,", iTable);
  for (int iIndex = 0; iIndex < 2 * kGpoBandEntries; ++iIndex) {
    strText.AppendFormat("%d,%s,", iIndex, m_szGpoValues[iIndex + iSlotOffset]);
  }
  return strText;
}

}  // namespace

int TEST_K416_ANT_CONFIG_TABLE(const char* szParam, TEST_RECORD* pTest) {
  if (const int iEntry = EnterAntConfigItem(szParam, pTest); iEntry != kAntItemGoesOn) return iEntry;
  // Clears values of an earlier run, which could otherwise be written again wherever the loader
  // fills no slot.
  std::memset(m_szGpoValues, 0, sizeof m_szGpoValues);

  int iStatus = 1;
  if (TablesOf(m_strAntConfigTable).empty()) {
    // A table word the item does not know would build a write without table number or values.
    CopyText(pTest->szTestValue, "Input Table Parameter Error");
    CopyText(pTest->szErrorCode, "2");
  } else {
    if (!FormAntConfigTableIni()) EndToolForMissingFile("AntConfigTable.ini Path Error,Please Check.");
    if (!LoadK416AntConfigTable()) {
      CopyText(pTest->szTestValue, "ERROR");
      CopyText(pTest->szErrorCode, "2");
    } else if (WriteK416GpoTable(pTest)) {
      iStatus = 0;
      CopyText(pTest->szTestValue, "OK");
      PrintResetNote();
    }
  }
  return RecordItemVerdict(iStatus, VERDICT_STANDARD);
}

bool WriteK416GpoTable(TEST_RECORD* pTest) {
  std::vector<CString> expected;
  for (int iTable : TablesOf(m_strAntConfigTable)) {
    expected.push_back(GpoParameters(iTable));
    // Every command is checked for length before the first is sent, so a table 1 that is too long
    // cannot leave table 0 written alone.
    if (!CommandFits("AT+GTANTGPOCFG=" + expected.back(), pTest)) return false;
  }
  if (expected.empty()) {
    CopyText(pTest->szTestValue, "Input Table Parameter Error");
    CopyText(pTest->szErrorCode, "2");
    return false;
  }

  if (SendGpoAt("AT+GTANTTUNINGEN?") != ITEM_ANSWER) return false;
  // Tuning is switched on only when the module reports 0, and before the tables are written.
  if (std::strstr(m_szAtResponse, "+GTANTTUNINGEN: 0") != nullptr && SendGpoAt("AT+GTANTTUNINGEN=1") != ITEM_ANSWER) {
    return false;
  }
  for (const CString& strParameters : expected) {
    if (SendGpoAt("AT+GTANTGPOCFG=" + strParameters) != ITEM_ANSWER) return false;
  }
  WriteLog("\nWrite Ant Config Table To Module Successfully!\n");

  if (SendGpoAt("AT+GTANTGPOCFG?") != ITEM_ANSWER) return false;
  for (const CString& strParameters : expected) {
    // One answer has to contain the text of each table. The closing comma matters: "51,12," is not
    // found in "51,120,".
    if (std::strstr(m_szAtResponse, strParameters) == nullptr) {
      CopyText(pTest->szTestValue, "Check Write Fail");
      CopyText(pTest->szErrorCode, "2");
      WriteLog("Compare Module Ant Config Table Value With AntConfigTable.ini Unsuccessfully!\n");
      return false;
    }
  }
  WriteLog("\nCompare Module Ant Config Table Value With AntConfigTable.ini Successfully!\n");
  return true;
}
