// The K414 TX power item: the module's NVM lists (WCDMA positions 1..9, LTE positions 1..41 with
// band 66 at 16) merged with TxPower.ini, written into both fields of fix_rf_comp and fix_rf_main,
// stored and read back.
#include <cstring>

#include "core/globals.h"
#include "core/result_writers.h"
#include "core/text_helpers.h"
#include "rftables/tx_power_items.h"
#include "rftables/tx_power_table.h"
#include "table_item_helpers.h"
#include "tx_power_steps.h"

using namespace plat;

namespace {

constexpr int kWcdmaPositions = 9;
constexpr int kLtePositions = 41;
constexpr int kBand66Position = 16;
constexpr unsigned int kPauseMs = 200;
constexpr unsigned int kPauseAfterLastStoreMs = 2000;

constexpr const char* kReadWcdmaComp =
    "at@nvm:fix_rf_comp.nrf_diversity_ant_max_pwr_table[1,9].nrf_3g_diversity_antenna_tx_max_pwr?";
constexpr const char* kReadLteComp = "at@nvm:fix_rf_comp.nrf_trx_4g_config_table[1,41].nrf_4g_tx_max_pwr?";

// The write commands of one radio ("%s": the list between braces), then the stores.
constexpr const char* kWcdmaWrites[] = {
    "at@nvm:fix_rf_comp.nrf_diversity_ant_max_pwr_table[1, 9].nrf_3g_diversity_antenna_tx_max_pwr=",
    "at@nvm:fix_rf_comp.nrf_trx_3g_config1_table[1,9].nrf_3g_tx_max_pwr=",
    "at@nvm:fix_rf_main.nrf_diversity_ant_max_pwr_table[1,9].nrf_3g_diversity_antenna_tx_max_pwr=",
    "at@nvm:fix_rf_main.nrf_trx_3g_config1_table[1,9].nrf_3g_tx_max_pwr=",
};
constexpr const char* kLteWrites[] = {
    "at@nvm:fix_rf_comp.nrf_trx_4g_config_table[1,41].nrf_4g_tx_max_pwr=",
    "at@nvm:fix_rf_comp.nrf_trx_4g_config_table[1,41].nrf_4g_tx_max_pwr_subband=",
    "at@nvm:fix_rf_main.nrf_trx_4g_config_table[1,41].nrf_4g_tx_max_pwr=",
    "at@nvm:fix_rf_main.nrf_trx_4g_config_table[1,41].nrf_4g_tx_max_pwr_subband=",
};
constexpr const char* kStores[] = {"at@nvm:store_nvm(fix_rf_comp)", "at@nvm:store_nvm(fix_rf_main)"};

constexpr const char* kWcdmaReads[] = {
    "at@nvm:fix_rf_comp.nrf_diversity_ant_max_pwr_table[1,9].nrf_3g_diversity_antenna_tx_max_pwr?",
    "at@nvm:fix_rf_comp.nrf_trx_3g_config1_table[1,9].nrf_3g_tx_max_pwr?",
    "at@nvm:fix_rf_main.nrf_diversity_ant_max_pwr_table[1,9].nrf_3g_diversity_antenna_tx_max_pwr?",
    "at@nvm:fix_rf_main.nrf_trx_3g_config1_table[1,9].nrf_3g_tx_max_pwr?",
};
constexpr const char* kLteReads[] = {
    "at@nvm:fix_rf_comp.nrf_trx_4g_config_table[1,41].nrf_4g_tx_max_pwr?",
    "at@nvm:fix_rf_comp.nrf_trx_4g_config_table[1,41].nrf_4g_tx_max_pwr_subband?",
    "at@nvm:fix_rf_main.nrf_trx_4g_config_table[1,41].nrf_4g_tx_max_pwr?",
    "at@nvm:fix_rf_main.nrf_trx_4g_config_table[1,41].nrf_4g_tx_max_pwr_subband?",
};

// One radio's part of the run.
struct Radio {
  const char* szName;  // "WCDMA", "LTE"
  const char* const* pWrites;
  const char* const* pReads;
  CString strMerged;  // each value followed by a comma
  CString strCommands[4];
};

// The text between the answer's first "{" and the first "}" after it (the whole answer without a
// "{", nothing without a "}"), with a comma appended.
CString ListText(const char* szAnswer) {
  CString strText(szAnswer);
  const int iOpen = strText.Find('{');
  if (iOpen >= 0) strText = strText.Mid(iOpen + 1);
  const int iClose = strText.Find('}');
  strText = iClose >= 0 ? strText.Left(iClose) : CString();
  return strText + ",";
}

// The pieces of a list text into entries 1, 2, ...; false (value "ERROR", code "2") for a list
// with more positions or longer values than the table holds.
bool StoreList(const CString& strList, char (&szTable)[kTxPowerEntries][kTxPowerValueSize], TEST_RECORD* pTest) {
  int iStart = 0;
  int iPosition = 1;
  while (iStart < strList.GetLength()) {
    int iComma = strList.Find(',', iStart);
    if (iComma < 0) iComma = strList.GetLength();
    const CString strPiece = strList.Mid(iStart, iComma - iStart);
    iStart = iComma + 1;
    if (iPosition >= kTxPowerEntries || strPiece.GetLength() >= kTxPowerValueSize) {
      CopyText(pTest->szTestValue, "ERROR");
      CopyText(pTest->szErrorCode, "2");
      WriteLog("The NVM List From Module Does Not Fit The Table:%s", strList.GetString());
      return false;
    }
    CopyText(szTable[iPosition++], strPiece);
  }
  return true;
}

bool ListHolds(const CString& strList, const char* szToken) {
  int iStart = 0;
  while (iStart < strList.GetLength()) {
    int iComma = strList.Find(',', iStart);
    if (iComma < 0) iComma = strList.GetLength();
    if (strList.Mid(iStart, iComma - iStart) == szToken) return true;
    iStart = iComma + 1;
  }
  return false;
}

// The file's value when there is one, else the module's; false when both are empty.
bool AppendValue(CString& strList, const char* szFile, const char* szModule, bool bTakeFile) {
  const char* szValue = bTakeFile && szFile[0] != '\0' ? szFile : szModule;
  strList += szValue;
  strList += ",";
  return szValue[0] != '\0';
}

// "{v1,...,vn}": the merged list without its trailing commas.
CString Argument(const CString& strMerged) {
  CString strValues = strMerged;
  strValues.TrimRight(',');
  return "{" + strValues + "}";
}

bool Send(const char* szCommand, unsigned int uPauseMs) {
  if (SendTxPowerWrite(szCommand) != ITEM_ANSWER) return false;
  PauseAfterAnswer(uPauseMs);
  return true;
}

bool WriteRadio(const Radio& radio) {
  WriteLog("Get %s Tx Power Value From TxPower.ini:\n%s", radio.szName, radio.strMerged.GetString());
  for (const CString& strCommand : radio.strCommands) {
    if (!Send(strCommand, kPauseMs)) return false;
  }
  if (!Send(kStores[0], kPauseMs) || !Send(kStores[1], kPauseAfterLastStoreMs)) return false;
  WriteLog("Write %s Tx Power Value To Module Successfully!\n", radio.szName);
  return true;
}

bool ReadBackRadio(const Radio& radio, TEST_RECORD* pTest) {
  for (int i = 0; i < 4; ++i) {
    if (SendTxPowerQuery(radio.pReads[i]) != ITEM_ANSWER) return false;
    PauseAfterAnswer(kPauseMs);
    const CString strRead = ListText(m_szAtResponse);
    if (i == 3) WriteLog("Read %s Tx Power Value From Module:\n%s", radio.szName, strRead.GetString());
    if (strRead != radio.strMerged) {
      FormatText(pTest->szTestValue, sizeof pTest->szTestValue, "Check %s Write Fail", radio.szName);
      CopyText(pTest->szErrorCode, "2");
      return false;
    }
  }
  WriteLog("\nCompare Module %s Tx Power Value With TxPower.ini Successfully!\n", radio.szName);
  return true;
}

// The radio's commands; false (nothing sent) when its list has an empty position or a command
// would not fit the command buffer.
bool PrepareRadio(Radio& radio, bool bComplete, TEST_RECORD* pTest) {
  if (!bComplete) {
    CopyText(pTest->szTestValue, "ERROR");
    CopyText(pTest->szErrorCode, "2");
    WriteLog("%s Tx Power List Has Empty Values, Nothing Written:\n%s", radio.szName, radio.strMerged.GetString());
    return false;
  }
  const CString strArgument = Argument(radio.strMerged);
  for (int i = 0; i < 4; ++i) {
    radio.strCommands[i] = CString(radio.pWrites[i]) + strArgument;
    if (!CommandFits(radio.strCommands[i], pTest)) return false;
  }
  return true;
}

// The module reports the LTE position: its band code, or "166" for position 16 (band 66).
bool LtePositionReported(int iPosition) {
  int iStart = 0;
  while (iStart < m_strLteModuleBands.GetLength()) {
    int iComma = m_strLteModuleBands.Find(',', iStart);
    if (iComma < 0) iComma = m_strLteModuleBands.GetLength();
    const CString strToken = m_strLteModuleBands.Mid(iStart, iComma - iStart);
    iStart = iComma + 1;
    int iCode = 0;
    const bool bBand66 = iPosition == kBand66Position && strToken == "166";
    if (bBand66 || (ParseInt32(strToken, &iCode) && iCode - 100 == iPosition)) return true;
  }
  return false;
}

// Every value TxPower.ini gives goes into the merged lists only for a band the module reports; a
// value left out would never be written, and the read-back of the module's own value would pass.
// False (value "<radio>_B<band> Not Reported By Module", code "2") for the first such band.
bool EveryFileValueTaken(TEST_RECORD* pTest) {
  char szValue[64] = {};
  for (int i = 1; i <= kWcdmaPositions && szValue[0] == '\0'; ++i) {
    char szPosition[8] = {};
    FormatText(szPosition, sizeof szPosition, "%d", i);
    if (m_szWcdmaTxPower[i][0] != '\0' && !ListHolds(m_strWcdmaModuleBands, szPosition)) {
      FormatText(szValue, sizeof szValue, "WCDMA_B%d Not Reported By Module", i);
    }
  }
  for (int i = 1; i <= kLtePositions && szValue[0] == '\0'; ++i) {
    if (m_szLteTxPower[i][0] != '\0' && !LtePositionReported(i)) {
      FormatText(szValue, sizeof szValue, "LTE_B%d Not Reported By Module", i == kBand66Position ? 66 : i);
    }
  }
  if (szValue[0] == '\0') return true;
  CopyText(pTest->szTestValue, szValue);
  CopyText(pTest->szErrorCode, "2");
  WriteLog("%s, Nothing Written:\nWCDMA bands %s\nLTE bands %s", szValue, m_strWcdmaModuleBands.GetString(),
           m_strLteModuleBands.GetString());
  return false;
}

bool RunK414TxPowerTune(TEST_RECORD* pTest) {
  if (!LoadK414TxPowerTable()) {
    CopyText(pTest->szTestValue, m_strErrorMessage);
    return false;
  }
  if (!GetK414TxPowerBands(pTest) || !ReadK414TxPowerNvm(pTest)) return false;

  Radio wcdma{"WCDMA", kWcdmaWrites, kWcdmaReads, {}, {}};
  Radio lte{"LTE", kLteWrites, kLteReads, {}, {}};
  const bool bWcdmaComplete = MergeK414WcdmaTxPower(wcdma.strMerged);
  const bool bLteComplete = MergeK414LteTxPower(lte.strMerged);
  // Both lists are checked before the first write, so a run never leaves half a table.
  if (!EveryFileValueTaken(pTest)) return false;
  if (!PrepareRadio(wcdma, bWcdmaComplete, pTest) || !PrepareRadio(lte, bLteComplete, pTest)) return false;

  return WriteRadio(wcdma) && WriteRadio(lte) && ReadBackRadio(wcdma, pTest) && ReadBackRadio(lte, pTest);
}

}  // namespace

int TEST_K414_TX_POWER_TUNE(const char* /*szParam*/, TEST_RECORD* pTest) {
  StartTxPowerItem();
  const int iStatus = RunK414TxPowerTune(pTest) ? 0 : 1;
  if (iStatus == 0) PrintResetNote();
  return RecordTxPowerVerdict(iStatus, pTest);
}

bool GetK414TxPowerBands(TEST_RECORD* pTest) {
  const int* pBands = nullptr;
  const int iCount = K414LteBands(&pBands);
  m_strLteTuneBands.Empty();
  for (int i = 0; i < iCount; ++i) m_strLteTuneBands.AppendFormat("%d,", 100 + pBands[i]);
  if (SendTxPowerQuery("at+xact?") != ITEM_ANSWER) return false;

  // The band line: after the first ":" up to the CR LF that ends it. A line that no CR LF ends
  // came cut (no final OK): its bands are unknown, and the module's own lists must not be written
  // back in place of the file's values.
  CString strLine(m_szAtResponse);
  const int iColon = strLine.Find(':');
  if (iColon >= 0) strLine = strLine.Mid(iColon + 1);
  const int iEnd = strLine.Find("\r\n");
  if (iEnd < 0) {
    CopyText(pTest->szTestValue, "ERROR");
    CopyText(pTest->szErrorCode, "2");
    WriteLog("The Band Line From Module Is Not Complete:%s", m_szAtResponse);
    return false;
  }
  strLine = strLine.Left(iEnd);
  strLine.Trim();
  strLine += ",";

  // The first three fields are the module's modes, never bands; "129" (band 29) has no uplink.
  int iStart = 0;
  for (int iToken = 1; iStart < strLine.GetLength(); ++iToken) {
    const int iComma = strLine.Find(',', iStart);
    const CString strToken = strLine.Mid(iStart, iComma - iStart);
    iStart = iComma + 1;
    if (strToken.GetLength() >= 3 && strToken != "129") {
      m_strLteModuleBands += strToken + ",";
    } else if (iToken >= 4 && !strToken.IsEmpty() && strToken.GetLength() <= 2) {
      m_strWcdmaModuleBands += strToken + ",";
    }
  }
  if (IsVelmarCategory()) m_strLteModuleBands = m_strLteTuneBands;
  return true;
}

bool ReadK414TxPowerNvm(TEST_RECORD* pTest) {
  if (SendTxPowerNvmRead(kReadWcdmaComp, "Get Initial WCDMA Tx Power Value From Module:") != ITEM_ANSWER) return false;
  if (!StoreList(ListText(m_szAtResponse), m_szWcdmaNvmTxPower, pTest)) return false;
  if (SendTxPowerNvmRead(kReadLteComp, "Get Initial LTE Tx Power Value From Module:") != ITEM_ANSWER) return false;
  return StoreList(ListText(m_szAtResponse), m_szLteNvmTxPower, pTest);
}

bool MergeK414WcdmaTxPower(CString& strList) {
  strList.Empty();
  bool bComplete = true;
  for (int i = 1; i <= kWcdmaPositions; ++i) {
    char szPosition[8] = {};
    FormatText(szPosition, sizeof szPosition, "%d", i);
    const bool bReported = ListHolds(m_strWcdmaModuleBands, szPosition);
    bComplete = AppendValue(strList, m_szWcdmaTxPower[i], m_szWcdmaNvmTxPower[i], bReported) && bComplete;
  }
  return bComplete;
}

bool MergeK414LteTxPower(CString& strList) {
  strList.Empty();
  bool bComplete = true;
  for (int i = 1; i <= kLtePositions; ++i) {
    bComplete = AppendValue(strList, m_szLteTxPower[i], m_szLteNvmTxPower[i], LtePositionReported(i)) && bComplete;
  }
  return bComplete;
}
