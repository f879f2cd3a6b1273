// The K412 receive items, through the module's calibration command sets (at@ucal: for WCDMA,
// at@ecal: for LTE): receiver started on a band and channel for one antenna, level read,
// receiver stopped. The module is put into its test mode by the set-up items beforehand.
#include <cstring>

#include "core/globals.h"
#include "core/result_writers.h"
#include "core/text_helpers.h"
#include "plat/clock.h"
#include "rfmeasure/rx_items.h"
#include "rx_frame.h"

using plat::Sleep;

namespace {

constexpr const char* kWcdmaStartMark = "###START TEST_K412_WCDMA_RX###";
constexpr const char* kWcdmaEndMark = "###END TEST_K412_WCDMA_RX###";
constexpr const char* kLteStartMark = "###START TEST_K412_LTE_RX###";
constexpr const char* kLteEndMark = "###END TEST_K412_LTE_RX###";

// Every command: 1000 ms on the COM port, the module maker's service over MBIM, the answer
// tested as it came.
RxAt K412At() {
  RxAt at;
  at.iComTimeoutMs = 1000;
  at.mbimPath = ITEM_MBIM_LOCKED;
  at.bTrim = false;
  return at;
}

// The short form's fields, the item name and the window; false when a field is missing.
struct ShortFields {
  char szWord[kRxWordSize] = {};
  char szBand[kRxWordSize] = {};
  char szChannel[kRxChannelSize] = {};
  char szLimitValue[kRxNumberSize] = {};
  char szLimitOffset[kRxNumberSize] = {};
};

bool ReadShortFields(const char* szParam, TEST_RECORD* pTest, ShortFields* pFields) {
  RxFields fields(szParam);
  if (!fields.Next(pFields->szWord)) return false;
  AppendToItemName(pTest, "_", pFields->szWord);
  if (!fields.Next(pFields->szBand)) return false;
  AppendToItemName(pTest, "_B", pFields->szBand);
  if (!fields.Next(pFields->szChannel) || !fields.Next(pFields->szLimitValue) || !fields.Next(pFields->szLimitOffset)) {
    return false;
  }
  SetWindow(pTest, pFields->szLimitValue, pFields->szLimitOffset);
  Trim(pFields->szChannel);
  Trim(pFields->szBand);
  return true;
}

RxVerdict K412Verdict(const TEST_RECORD* pTest, const char* szEndMark, const char* szInfoPrefix, const char* szBand) {
  RxVerdict verdict;
  verdict.family = RX_FAMILY_K412;
  verdict.szEndMark = szEndMark;
  if (ContainsText(pTest->szTestItem, "MAIN")) {
    verdict.szInfoPrefix = szInfoPrefix;
    verdict.szInfoSuffix = "_MAIN";
    verdict.szBand = szBand;
  }
  return verdict;
}

// The value written and judged; an unreadable level fails with "ERROR".
int JudgeLevel(TEST_RECORD* pTest, RxRead read, double dLevel, char (&szValue)[kRxValueSize]) {
  if (read != RX_READ_OK || !WriteLevel(dLevel, false, szValue)) {
    MarkUnreadable(pTest);
    return 1;
  }
  return IsOutsideWindow(szValue, pTest->szLowLimit, pTest->szUpLimit) ? 1 : 0;
}

}  // namespace

int TEST_K412_WCDMA_RX(const char* szParam, TEST_RECORD* pTest) {
  WriteLog("%s", kWcdmaStartMark);
  if (szParam == nullptr || szParam[0] == '\0') return 1101;
  ShortFields f;
  if (!ReadShortFields(szParam, pTest, &f)) return 0;
  const int iAntenna = ContainsText(f.szWord, "_MAIN") ? 0 : ContainsText(f.szWord, "_DIV") ? 1 : 0;
  if (ContainsNoCase(m_szCategory, "Velmar")) ShiftNumberText(f.szChannel, sizeof f.szChannel, 5);
  Sleep(1000);
  std::memset(m_szAtResponse, 0, sizeof m_szAtResponse);

  char szValue[kRxValueSize] = {};
  const RxVerdict verdict = K412Verdict(pTest, kWcdmaEndMark, "W_B_", f.szBand);
  char szStart[kRxCommandSize] = {};
  FormatText(szStart, sizeof szStart, "at@ucal:ucal_rx_start(-1, %s, %s, %d)", f.szChannel, f.szBand, iAntenna);
  if (SendRxAt(szStart, K412At()) != ITEM_ANSWER) return RecordRxVerdict(pTest, 1, szValue, verdict);
  if (SendRxAt("at@ucal:ucal_get_rx_ant_rssi()", K412At()) != ITEM_ANSWER) {
    return RecordRxVerdict(pTest, 1, szValue, verdict);
  }
  double dLevel = 0;
  const RxRead read = ReadSecondToken(m_szAtResponse, "=, ", &dLevel);
  if (read == RX_READ_NO_TOKEN) return 0;  // nothing recorded, the receiver left running
  int iFail = JudgeLevel(pTest, read, dLevel * 0.0625, szValue);

  const char* szStop = m_bComPortOpen ? "at@ucal:ucal_rx_stop(-1, 0)" : "at@ucal:ucal_rx_stop(-1,0)";
  if (SendRxAt(szStop, K412At()) != ITEM_ANSWER) iFail = 1;
  return RecordRxVerdict(pTest, iFail, szValue, verdict);
}

int TEST_K412_LTE_RX(const char* szParam, TEST_RECORD* pTest) {
  WriteLog("%s", kLteStartMark);
  if (szParam == nullptr || szParam[0] == '\0') return 1101;
  ShortFields f;
  if (!ReadShortFields(szParam, pTest, &f)) return 0;
  const int iAntenna = ContainsText(f.szWord, "_MAIN") ? 1 : ContainsText(f.szWord, "_DIV") ? 2 : 1;
  if (ContainsNoCase(m_szCategory, "Velmar")) ShiftNumberText(f.szChannel, sizeof f.szChannel, 10);

  char szValue[kRxValueSize] = {};
  const RxVerdict verdict = K412Verdict(pTest, kLteEndMark, "L_B_", f.szBand);
  char szStart[kRxCommandSize] = {};
  FormatText(szStart, sizeof szStart, "at@ecal:ecal_rx_start(%s, %s, 3, %d)", f.szBand, f.szChannel, iAntenna);
  if (SendRxAt(szStart, K412At()) != ITEM_ANSWER) return RecordRxVerdict(pTest, 1, szValue, verdict);
  if (SendRxAt("at@ecal:ecal_rx_rssi()", K412At()) != ITEM_ANSWER) return RecordRxVerdict(pTest, 1, szValue, verdict);

  // The answer's list of levels; on the COM port the echo stands first.
  const int iFirst = m_bComPortOpen ? 1 : 0;
  double dLevel = 0;
  int iFail = 0;
  if (ContainsText(f.szWord, "_MAIN") || ContainsText(f.szWord, "_DIV")) {
    const int iIndex = ContainsText(f.szWord, "_MAIN") ? iFirst : iFirst + 1;
    const RxRead read = ReadListToken(m_szAtResponse, iIndex, &dLevel);
    if (read == RX_READ_NO_TOKEN) return 0;
    iFail = JudgeLevel(pTest, read, dLevel * 0.125, szValue);
  } else if (ReadListToken(m_szAtResponse, iFirst, &dLevel) == RX_READ_NO_TOKEN) {
    return 0;
  }
  // Any other item word reads no level: the value stays empty and the step passes unless the
  // stop fails.

  if (SendRxAt("at@ecal:ecal_rx_stop()", K412At()) != ITEM_ANSWER) iFail = 1;
  return RecordRxVerdict(pTest, iFail, szValue, verdict);
}
