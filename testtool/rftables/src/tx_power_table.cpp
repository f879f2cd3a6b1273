/*
 * Loads the TX power values of the K414 and K416 items from TxPower.ini into global text tables
 * that the write and check steps read. StartTxPowerItem must run before a loader, since it empties
 * the tables and sets the limits and the file path. A loader then reads the WCDMA bands and after
 * them the LTE keys, and stops at the first value that is missing or out of range. For K416 a list
 * of rows ties each band and sub-band index to its place in the LTE table, so that loading,
 * writing and checking agree.
 */
#include "rftables/tx_power_table.h"

#include <array>
#include <cstring>
#include <iterator>

#include "core/text_helpers.h"
#include "plat/profile.h"
#include "table_item_helpers.h"

using namespace plat;

char m_szTxPowerIni[kPathSize] = {};
char m_szWcdmaTxPower[kTxPowerEntries][kTxPowerValueSize] = {};
char m_szLteTxPower[kTxPowerEntries][kTxPowerValueSize] = {};
char m_szWcdmaNvmTxPower[kTxPowerEntries][kTxPowerValueSize] = {};
char m_szLteNvmTxPower[kTxPowerEntries][kTxPowerValueSize] = {};
CString m_strWcdmaTuneBands;
CString m_strLteTuneBands;
CString m_strWcdmaModuleBands;
CString m_strLteModuleBands;

namespace {

constexpr const char* kK414Section = "K414_TX_POWER_TUNE_PARAM";
constexpr const char* kK416Section = "K416_TX_POWER_TUNE_PARAM";
constexpr const char* kMissingKey = "Error";

// The list for a velmar category: the general list below without bands 11, 21, 38, 39 and 40.
constexpr int kK414VelmarLteBands[] = {1, 2, 3, 4, 5, 7, 8, 12, 13, 17, 18, 19, 20, 26, 28, 30, 41, 66};
constexpr int kK414LteBands[] = {1, 2, 3, 4, 5, 7, 8, 11, 12, 13, 17, 18, 19, 20, 21, 26, 28, 30, 38, 39, 40, 41, 66};
// The K414 NVM list keeps band 66 at position 16.
constexpr int kK414Band66Entry = 16;

// The sub-band indexes of the K416 bands that have them, in reading and writing order.
struct SubBands {
  // iCount is needed because 0 is a real index: the unused places of the array are 0 too and
  // cannot mark the end.
  int iBand;
  std::array<int, 8> indexes;
  int iCount;
};
// Each band's list begins with index 0, which puts that value at the band's own entry.
constexpr SubBands kK416SubBands[] = {
    {3, {0, 4}, 2},  {5, {0, 4}, 2},  {7, {0, 4}, 2},        {28, {0, 1}, 2},
    {38, {0, 4}, 2}, {39, {0, 4}, 2}, {40, {0, 1, 4, 5}, 4}, {41, {0, 1, 4, 5, 32, 33, 36, 37}, 8},
    {66, {0, 4}, 2},
};
// Sub-band values other than index 0 follow the band entries (the set's highest band is 66).
constexpr int kFirstSubBandEntry = 67;

// Index 0 takes the entry of the band number; every other index takes the next free entry from 67
// on, so the first gets 67 and the second 68. The array has a fixed size, so a new band or index
// needs kK416LteRowCount raised to match, and kTxPowerEntries must stay above the last entry given
// out.
std::array<K416LteRow, kK416LteRowCount> BuildK416LteRows() {
  std::array<K416LteRow, kK416LteRowCount> rows{};
  int iRow = 0;
  int iNextEntry = kFirstSubBandEntry;
  for (int iBand : kK416LteBands) {
    const SubBands* pSub = nullptr;
    for (const SubBands& sub : kK416SubBands) {
      if (sub.iBand == iBand) pSub = &sub;
    }
    if (pSub == nullptr) {
      rows[static_cast<std::size_t>(iRow++)] = {iBand, 0, iBand, false};
      continue;
    }
    for (int i = 0; i < pSub->iCount; ++i) {
      const int iIndex = pSub->indexes[static_cast<std::size_t>(i)];
      rows[static_cast<std::size_t>(iRow++)] = {iBand, iIndex, iIndex == 0 ? iBand : iNextEntry++, true};
    }
  }
  return rows;
}

// Reads one key; false (with the "Load ..." box, or the range message stored and shown) when it
// is absent or out of range.
bool ReadValue(const char* szSection, const char* szKey, const char* szRadio, int iBand, int iMin, int iMax,
               char (&szOut)[kTxPowerValueSize]) {
  char szValue[kTxPowerValueSize] = {};
  GetPrivateProfileStringA(szSection, szKey, kMissingKey, szValue, sizeof szValue, m_szTxPowerIni);
  char szMessage[kTxPowerValueSize * 2] = {};
  // The profile reader returns the default text when the key is absent, which is how a missing key
  // is told from a value.
  if (std::strcmp(szValue, kMissingKey) == 0) {
    FormatText(szMessage, sizeof szMessage, "Load %s_B%d %s Error", szRadio, iBand, szSection);
    ShowTableMessage(szMessage);
    return false;
  }
  if (!IsValueInRange(szValue, iMin, iMax)) {
    FormatText(szMessage, sizeof szMessage, "The %s B%d Value Should Be %d~%d From TxPower.ini!", szRadio, iBand, iMin,
               iMax);
    m_strErrorMessage = szMessage;
    ShowTableMessage(szMessage);
    return false;
  }
  // Copied only after both tests, so a refused value never reaches the table.
  CopyText(szOut, szValue);
  return true;
}

bool LoadWcdma(const char* szSection) {
  for (int iBand : kTxPowerWcdmaBands) {
    char szKey[32] = {};
    FormatText(szKey, sizeof szKey, "WCDMA_B%d", iBand);
    // The first bad band ends the load, so the operator gets one box and the later bands stay
    // empty.
    if (!ReadValue(szSection, szKey, "WCDMA", iBand, m_iWcdmaMin, m_iWcdmaMax, m_szWcdmaTxPower[iBand])) return false;
  }
  return true;
}

}  // namespace

const K416LteRow* K416LteRows() {
  // Built on the first call and kept for the rest of the run, so callers may hold the pointer. It
  // covers kK416LteRowCount rows.
  static const std::array<K416LteRow, kK416LteRowCount> rows = BuildK416LteRows();
  return rows.data();
}

void K416LteKey(const K416LteRow& row, char* szKey, int iSize) {
  // The flag decides, not the index: index 0 of band 40 has the key "LTE_B40_0", while a band
  // without sub-bands has a plain key such as "LTE_B1".
  if (row.bSubKey) {
    FormatText(szKey, static_cast<std::size_t>(iSize), "LTE_B%d_%d", row.iBand, row.iSubIndex);
  } else {
    FormatText(szKey, static_cast<std::size_t>(iSize), "LTE_B%d", row.iBand);
  }
}

bool IsVelmarCategory() {
  CString strCategory(m_szCategory);
  // Lower-cased in a copy, so the category matches in any case and m_szCategory keeps its
  // spelling.
  strCategory.MakeLower();
  return strCategory.Find("velmar") >= 0;
}

// The list handed out is a constant array, so the caller does not free it; the count returned is
// its only length.
int K414LteBands(const int** ppBands) {
  if (IsVelmarCategory()) {
    *ppBands = kK414VelmarLteBands;
    return static_cast<int>(std::size(kK414VelmarLteBands));
  }
  *ppBands = kK414LteBands;
  return static_cast<int>(std::size(kK414LteBands));
}

void StartTxPowerItem() {
  std::memset(m_szWcdmaTxPower, 0, sizeof m_szWcdmaTxPower);
  std::memset(m_szLteTxPower, 0, sizeof m_szLteTxPower);
  std::memset(m_szWcdmaNvmTxPower, 0, sizeof m_szWcdmaNvmTxPower);
  std::memset(m_szLteNvmTxPower, 0, sizeof m_szLteNvmTxPower);
  m_strWcdmaMin = "0";
  m_strLteMin = "0";
  m_strWcdmaMax = "384";
  m_strLteMax = "384";
  // The limits are kept both as text and as numbers; ReadValue gets the numbers, so a value from 0
  // to 384 is the range asked for.
  ParseInt32(m_strWcdmaMin, &m_iWcdmaMin);
  ParseInt32(m_strWcdmaMax, &m_iWcdmaMax);
  ParseInt32(m_strLteMin, &m_iLteMin);
  ParseInt32(m_strLteMax, &m_iLteMax);
  if (!FormTableFilePath(m_szTxPowerIni, sizeof m_szTxPowerIni, "TxPower.ini")) {
    // Does not return, so after StartTxPowerItem the path in m_szTxPowerIni named an existing
    // file.
    EndToolForMissingFile("TxPower.ini Path Error,Please Check.");
  }
}

bool LoadK414TxPowerTable() {
  if (!LoadWcdma(kK414Section)) return false;
  const int* pBands = nullptr;
  const int iCount = K414LteBands(&pBands);
  for (int i = 0; i < iCount; ++i) {
    const int iBand = pBands[i];
    char szKey[32] = {};
    FormatText(szKey, sizeof szKey, "LTE_B%d", iBand);
    // Band 66 is stored at entry 16, which is free because neither K414 list has a band 16. Key
    // and messages still use 66, and whoever reads the value has to apply the same rule.
    const int iEntry = iBand == 66 ? kK414Band66Entry : iBand;
    if (!ReadValue(kK414Section, szKey, "LTE", iBand, m_iLteMin, m_iLteMax, m_szLteTxPower[iEntry])) return false;
  }
  return true;
}

bool LoadK416TxPowerTable() {
  if (!LoadWcdma(kK416Section)) return false;
  const K416LteRow* pRows = K416LteRows();
  for (int i = 0; i < kK416LteRowCount; ++i) {
    char szKey[32] = {};
    K416LteKey(pRows[i], szKey, sizeof szKey);
    // The messages name only the band, so the sub-bands of one band give the same text; the value
    // itself goes to the row's own entry.
    if (!ReadValue(kK416Section, szKey, "LTE", pRows[i].iBand, m_iLteMin, m_iLteMax, m_szLteTxPower[pRows[i].iEntry])) {
      return false;
    }
  }
  return true;
}
