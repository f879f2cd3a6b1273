// The K416 TX power item and what both TX power items share.
#include "rftables/tx_power_items.h"

#include <cctype>
#include <cstring>

#include "core/globals.h"
#include "core/result_writers.h"
#include "core/text_helpers.h"
#include "plat/files.h"
#include "plat/profile.h"
#include "rftables/tx_power_table.h"
#include "table_item_helpers.h"
#include "tx_power_steps.h"

using namespace plat;

namespace {

// Used for the writes and the NVM reads as well as the queries; the table read-back has the
// shorter limit below.
constexpr int kQueryTimeoutMs = 10000;
constexpr int kCheckTimeoutMs = 2000;
constexpr const char* kK416Section = "K416_TX_POWER_TUNE_PARAM";
// The default handed to the profile reader in the check. A value that contains it counts as a key
// that is not in the file.
constexpr const char* kAbsentInCheck = "ERROR";

// The band numbers of a list of codes ("101,102,"), each less the offset.
template <typename Visit>
void ForEachListedBand(const CString& strList, int iOffset, Visit visit) {
  int iStart = 0;
  while (iStart < strList.GetLength()) {
    const CString strToken = strList.Tokenize(",", iStart);
    // When only commas are left, Tokenize returns an empty text and sets iStart to -1, which the
    // loop condition alone would let through.
    if (strToken.IsEmpty()) break;
    int iCode = 0;
    // With offset 100 the code 103 is visited as band 3; with offset 0 the code is the band
    // itself. A token that is no number is skipped.
    if (ParseInt32(strToken, &iCode)) visit(iCode - iOffset);
  }
}

// The answer holds the row as a whole: it starts after a character that is no digit (or at the
// answer's start) and ends at a comma or a line end, so "2,1,0,23" is not found in "2,1,0,230".
bool HoldsRow(const char* szAnswer, const char* szRow) {
  const std::size_t length = std::strlen(szRow);
  if (length == 0) return false;
  // The search goes on one character after a rejected hit, so a row found inside a longer number
  // does not hide a proper one further on. "1,2,0,23" is rejected within "21,2,0,23" because a
  // digit stands before it.
  for (const char* p = std::strstr(szAnswer, szRow); p != nullptr; p = std::strstr(p + 1, szRow)) {
    const bool bStarts = p == szAnswer || std::isdigit(static_cast<unsigned char>(p[-1])) == 0;
    const char end = p[length];
    if (bStarts && (end == '\0' || end == ',' || end == '\r' || end == '\n')) return true;
  }
  return false;
}

// True when the answer holds the row; otherwise the value (band filled in) and error code "2".
bool AnswerHolds(const char* szRow, bool bLte, int iBand, TEST_RECORD* pTest) {
  // Reads the answer of the latest exchange, so no other command may be sent between the table
  // query and the last row checked.
  if (HoldsRow(m_szAtResponse, szRow)) return true;
  if (bLte) {
    FormatText(pTest->szTestValue, sizeof pTest->szTestValue, "Check LTE_B%d fail", iBand);
  } else {
    FormatText(pTest->szTestValue, sizeof pTest->szTestValue, "Check WCDMA_B%d Fail", iBand);
  }
  CopyText(pTest->szErrorCode, "2");
  return false;
}

bool RunK416TxPowerTune(TEST_RECORD* pTest) {
  if (!LoadK416TxPowerTable()) {
    CopyText(pTest->szTestValue, m_strErrorMessage);
    return false;
  }
  // The order is needed: the first call fills the band lists that the write goes through, and the
  // check reads back what was written. The first failure skips the rest.
  return GetK416TxPowerBands(pTest) && WriteK416TxPowerTable(pTest) && CheckK416TxPowerTable(pTest);
}

}  // namespace

ItemAnswerClass SendTxPowerQuery(const char* szCommand) {
  return SendTableAt(szCommand, kQueryTimeoutMs, ITEM_MBIM_PLAIN, ITEM_LOG_NONE);
}

ItemAnswerClass SendTxPowerWrite(const char* szCommand) {
  return SendTableAt(szCommand, kQueryTimeoutMs, ITEM_MBIM_PLAIN, ITEM_LOG_RETSOURCE);
}

ItemAnswerClass SendTxPowerNvmRead(const char* szCommand, const char* szLabel) {
  return SendTableAt(szCommand, kQueryTimeoutMs, ITEM_MBIM_PLAIN, ITEM_LOG_RETSOURCE, szLabel);
}

int RecordTxPowerVerdict(int iStatus, TEST_RECORD* pTest) {
  if (iStatus == 0) CopyText(pTest->szTestValue, "OK");
  return RecordItemVerdict(iStatus, VERDICT_STANDARD);
}

int TEST_K416_TX_POWER_TUNE(const char* /*szParam*/, TEST_RECORD* pTest) {
  // Has to come first: it empties the value tables and sets the limits and the file path that the
  // load uses. It does not return when TxPower.ini is missing.
  StartTxPowerItem();
  const int iStatus = RunK416TxPowerTune(pTest) ? 0 : 1;
  // The note goes out only for a model word that holds the model in another case.
  if (iStatus == 0 && std::strstr(m_szModel, "K416") == nullptr) PrintResetNote();
  return RecordTxPowerVerdict(iStatus, pTest);
}

// The band lists are fixed, not taken from the module: the query only has to be answered, and its
// text is not read here. LTE bands are stored as codes with 100 added, so band 3 becomes "103,",
// while WCDMA bands stand as they are.
bool GetK416TxPowerBands(TEST_RECORD* /*pTest*/) {
  m_strWcdmaTuneBands = "1,2,4,5,8,";
  m_strLteTuneBands.Empty();
  for (int iBand : kK416LteBands) m_strLteTuneBands.AppendFormat("%d,", 100 + iBand);
  return SendTxPowerQuery("at+xact?") == ITEM_ANSWER;
}

bool WriteK416TxPowerTable(TEST_RECORD* pTest) {
  CString strWcdma = "AT+GTTXPWR=1";
  CString strWcdmaRows;
  ForEachListedBand(m_strWcdmaTuneBands, 0, [&](int iBand) {
    // The band is used as an index into m_szWcdmaTxPower, so numbers outside the array are
    // dropped.
    if (iBand <= 0 || iBand >= kTxPowerEntries) return;
    // Each band adds a group of three: band 1 with the value 230 adds ",1,0,230" to the command
    // and a line "1,0,230" to the log text.
    strWcdma.AppendFormat(",%d,0,%s", iBand, m_szWcdmaTxPower[iBand]);
    strWcdmaRows.AppendFormat("\n%d,0,%s", iBand, m_szWcdmaTxPower[iBand]);
  });
  CString strLte = "AT+GTTXPWR=2";
  CString strLteRows;
  const K416LteRow* pRows = K416LteRows();
  ForEachListedBand(m_strLteTuneBands, 100, [&](int iBand) {
    // All rows are searched because a band with sub-bands has several; band 40, for instance, adds
    // one group each for the indexes 0, 1, 4 and 5.
    for (int i = 0; i < kK416LteRowCount; ++i) {
      if (pRows[i].iBand != iBand) continue;
      const char* szValue = m_szLteTxPower[pRows[i].iEntry];
      strLte.AppendFormat(",%d,%d,%s", iBand, pRows[i].iSubIndex, szValue);
      strLteRows.AppendFormat("\n%d,%d,%s", iBand, pRows[i].iSubIndex, szValue);
    }
  });
  // Both commands must fit before either is sent.
  if (!CommandFits(strWcdma, pTest) || !CommandFits(strLte, pTest)) return false;

  WriteLog("Get WCDMA Tx Power Value From TxPower.ini:\n%s", strWcdmaRows.GetString());
  if (SendTxPowerWrite(strWcdma) != ITEM_ANSWER) return false;
  WriteLog("\nWrite WCDMA Tx Power Value To Module Successfully!\n");
  WriteLog("Get LTE Tx Power Value From TxPower.ini:\n%s", strLteRows.GetString());
  // When this write fails, the WCDMA values are already in the module; nothing takes them back.
  if (SendTxPowerWrite(strLte) != ITEM_ANSWER) return false;
  WriteLog("\nWrite LTE Tx Power Value To Module Successfully!\n");
  return true;
}

bool CheckK416TxPowerTable(TEST_RECORD* pTest) {
  // One query fetches the whole table, and every row below is looked up in that one answer.
  if (SendTableAt("AT+GTTXPWR?", kCheckTimeoutMs, ITEM_MBIM_BY_MODEL, ITEM_LOG_RECV) != ITEM_ANSWER) return false;
  char szIni[kPathSize] = {};
  if (!FormatText(szIni, sizeof szIni, "%s\\TxPower.ini", m_szCurrentDir) ||
      GetFileAttributesA(szIni) == INVALID_FILE_ATTRIBUTES) {
    CopyText(pTest->szTestValue, "TxPower.ini Not Found");
    CopyText(pTest->szErrorCode, "2");
    return false;
  }

  char szKey[32] = {};
  char szValue[kTxPowerValueSize] = {};
  char szRow[kTxPowerValueSize + 32] = {};
  // Each number from 1 to 8 is tried, and one without a key in the section is passed over. The
  // expected value is read from the file again here.
  for (int iBand = 1; iBand <= 8; ++iBand) {
    FormatText(szKey, sizeof szKey, "WCDMA_B%d", iBand);
    GetPrivateProfileStringA(kK416Section, szKey, kAbsentInCheck, szValue, sizeof szValue, szIni);
    if (std::strstr(szValue, kAbsentInCheck) != nullptr) continue;
    FormatText(szRow, sizeof szRow, "1,%d,0,%s", iBand, szValue);
    if (!AnswerHolds(szRow, false, iBand, pTest)) return false;
  }
  WriteLog("\nCompare Module WCDMA Tx Power Value With TxPower.ini Successfully!\n");

  const K416LteRow* pRows = K416LteRows();
  for (int iBand = 1; iBand <= 66; ++iBand) {
    int iSubKeys = 0;
    for (int i = 0; i < kK416LteRowCount; ++i) {
      if (pRows[i].iBand != iBand || !pRows[i].bSubKey) continue;
      // Counts the row before its key is read, so iSubKeys is above 0 even when the first key is
      // missing. The band is then left out altogether, and the plain key below is not tried for
      // it.
      const bool bFirst = iSubKeys++ == 0;
      K416LteKey(pRows[i], szKey, sizeof szKey);
      GetPrivateProfileStringA(kK416Section, szKey, kAbsentInCheck, szValue, sizeof szValue, szIni);
      if (std::strstr(szValue, kAbsentInCheck) != nullptr) {
        // Without the band's first key its further keys are not read.
        if (bFirst) break;
        continue;
      }
      // The file only tells whether the key is there; the expected value is the one loaded before
      // the write, found by the row's entry.
      FormatText(szRow, sizeof szRow, "2,%d,%d,%s", iBand, pRows[i].iSubIndex, m_szLteTxPower[pRows[i].iEntry]);
      if (!AnswerHolds(szRow, true, iBand, pTest)) return false;
    }
    if (iSubKeys > 0) continue;
    FormatText(szKey, sizeof szKey, "LTE_B%d", iBand);
    GetPrivateProfileStringA(kK416Section, szKey, kAbsentInCheck, szValue, sizeof szValue, szIni);
    if (std::strstr(szValue, kAbsentInCheck) != nullptr) continue;
    // A band without sub-bands has its value at the entry of its own number and the sub-band index
    // 0, so band 1 is looked for as "2,1,0," and its value.
    FormatText(szRow, sizeof szRow, "2,%d,0,%s", iBand, m_szLteTxPower[iBand]);
    if (!AnswerHolds(szRow, true, iBand, pTest)) return false;
  }
  WriteLog("\nCompare Module LTE Tx Power Value With TxPower.ini Successfully!\n");
  return true;
}
