// The K414 receive items: the module's non-signalling receiver started on the band and channel
// at the expected level, one antenna's RSSI (or SNR) read, the receiver stopped.
#include <cstring>
#include <string>

#include "core/globals.h"
#include "core/result_writers.h"
#include "core/text_helpers.h"
#include "plat/clock.h"
#include "rfmeasure/rx_items.h"
#include "rfmeasure/rx_levels.h"
#include "rx_frame.h"

using plat::Sleep;

namespace {

// What tells the WCDMA and the LTE member apart.
struct K414Form {
  const char* szStartMark;
  const char* szEndMark;
  bool bLte;
  long long iChannelOffset;
  int iInitTimeoutMs;
  plat::DWORD dwInitAnswerPauseMs;  // before the init answer is tested
  int iStartAntennaArgument;        // the fourth argument of the start command
  plat::DWORD dwCheckPauseMs;       // before the level answer is checked
  const char* szInfoPrefix;
};

constexpr K414Form kWcdma{"###START TEST_K414_WCDMA_RX###", "###END TEST_K414_WCDMA_RX###", false, 5, 5000, 0, 0, 500,
                          "W_B_"};
constexpr K414Form kLte{"###START TEST_K414_LTE_RX###", "###END TEST_K414_LTE_RX###", true, 10, 1000, 500, 2, 1000,
                        "L_B_"};

constexpr const char* kStop = "at@xns:nonsig_rx_stop()";
// The first word of the module's level line.
constexpr const char* kLevelWord = "nonsig_rssi:";
// The module's level answer before its receiver has settled.
constexpr const char* kAllZero = "{{0,0},{0,0},{0,0}}";
constexpr double kSixteenth = 0.0625;

int RadioNumber(const char* szName, bool bLte) {
  if (!bLte) return ContainsText(szName, "LTE") ? 2 : 1;
  return ContainsText(szName, "WCDMA") && !ContainsText(szName, "LTE") ? 1 : 2;
}

bool IsSettledLevel(const char* szAnswer) { return !ContainsText(szAnswer, kAllZero) && ContainsText(szAnswer, "OK"); }

// The level written as the value text and judged; an answer it cannot be read from fails with
// "ERROR". Returns the fail flag.
int JudgeLevel(TEST_RECORD* pTest, RxRead read, double dLevel, bool bMagnitude, char (&szValue)[kRxValueSize]) {
  if (read != RX_READ_OK || !WriteLevel(dLevel, bMagnitude, szValue)) {
    MarkUnreadable(pTest);
    return 1;
  }
  return IsOutsideWindow(szValue, pTest->szLowLimit, pTest->szUpLimit) ? 1 : 0;
}

int RunK414Rx(const char* szParam, TEST_RECORD* pTest, const K414Form& form) {
  WriteLog("%s", form.szStartMark);
  WriteLog("Input data:[%s]", szParam != nullptr ? szParam : "");
  if (szParam == nullptr || szParam[0] == '\0') return 1101;

  RxFields fields(szParam);
  char szWord[kRxWordSize] = {};
  char szBand[kRxWordSize] = {};
  char szChannel[kRxChannelSize] = {};
  char szLimitValue[kRxNumberSize] = {};
  char szLimitOffset[kRxNumberSize] = {};
  char szExpected[kRxNumberSize] = {};
  if (!fields.Next(szWord)) return 0;
  AppendToItemName(pTest, "_", szWord);
  if (!fields.Next(szBand)) return 0;
  AppendToItemName(pTest, "_B", szBand);
  if (!fields.Next(szChannel)) return 0;
  // Any other word (RSSI_CA1) measures the main antenna.
  const int iAntenna = ContainsText(szWord, "_MAIN") ? 0 : ContainsText(szWord, "_DIV") ? 1 : 0;
  if (!fields.Next(szLimitValue)) return 0;
  WriteSixteenths(szLimitValue, szExpected);
  if (!fields.Next(szLimitOffset)) return 0;
  SetWindow(pTest, szLimitValue, szLimitOffset);
  const int iRat = RadioNumber(pTest->szTestItem, form.bLte);

  WriteLog("TestItem:%s", pTest->szTestItem);
  WriteLog("Frequency:%s", szChannel);
  WriteLog("i_Rat:%d", iRat);
  WriteLog("Ant:%d", iAntenna);
  WriteLog("Exp_pwr:%s", szLimitValue);
  WriteLog("InputExp_pwr:%s", szExpected);
  WriteLog("tolerance:%s", szLimitOffset);
  WriteLog("LowLimit:%s", pTest->szLowLimit);
  WriteLog("UpLimit:%s", pTest->szUpLimit);
  ShiftNumberText(szChannel, sizeof szChannel, form.iChannelOffset);

  char szValue[kRxValueSize] = {};
  RxVerdict verdict;
  verdict.family = RX_FAMILY_K414;
  verdict.szEndMark = form.szEndMark;
  if (ContainsText(pTest->szTestItem, "MAIN")) {
    verdict.szInfoPrefix = form.szInfoPrefix;
    verdict.szInfoSuffix = "_MAIN";
    verdict.szBand = szBand;
  }
  // A failure before the measurement records at once; the receiver is left as it is.
  const auto failNow = [&] { return RecordRxVerdict(pTest, 1, szValue, verdict); };
  RxAt at10;
  at10.iComTimeoutMs = 10000;
  RxAt at5;
  at5.iComTimeoutMs = 5000;

  if (!m_bNonSigInitDone) {
    m_bNonSigInitDone = true;
    RxAt init;
    init.iComTimeoutMs = form.iInitTimeoutMs;
    const ItemAnswerClass answer = SendRxAt("at@xns:init()", init);
    if (form.dwInitAnswerPauseMs > 0) Sleep(form.dwInitAnswerPauseMs);
    if (answer != ITEM_ANSWER) return failNow();
  }
  Sleep(1000);
  char szStart[kRxCommandSize] = {};
  FormatText(szStart, sizeof szStart, "at@xns:rat_nonsig_rx_start(%d,%s,%s,%d,%d,%s,0)", iRat, szBand, szChannel,
             form.iStartAntennaArgument, iAntenna, szExpected);
  if (SendRxAt(szStart, at10) != ITEM_ANSWER) return failNow();
  Sleep(1000);
  char szLevelQuery[kRxCommandSize] = {};
  FormatText(szLevelQuery, sizeof szLevelQuery, "at@xns:nonsig_rssi(%s)", szExpected);
  if (SendRxAt(szLevelQuery, at10) != ITEM_ANSWER) return failNow();

  int iFail = 0;
  if (ContainsNoCase(szParam, "SNR_")) {
    if (SendRxAt("at@xns:nonsig_rx_get_snr_fo(1000, 1)", at5) != ITEM_ANSWER) return failNow();
    const RxBracePart part = ContainsText(szWord, "_MAIN")  ? RX_BRACE_FIRST
                             : ContainsText(szWord, "_DIV") ? RX_BRACE_SECOND
                                                            : RX_BRACE_NONE;
    double dLevel = 0;
    const RxRead read = ReadBraceLevel(m_szAtResponse, part, &dLevel);
    iFail = JudgeLevel(pTest, read, dLevel * kSixteenth, false, szValue);
  } else {
    if (!IsSettledLevel(m_szAtResponse)) {
      WriteLog("re-send command");
      RxAt stop = at5;
      stop.bWaitOkOnCom = true;
      if (SendRxAt(kStop, stop) != ITEM_ANSWER) return failNow();
      if (SendRxAt(szStart, at10) != ITEM_ANSWER) return failNow();
      Sleep(1000);
      if (SendRxAt(szLevelQuery, at10) != ITEM_ANSWER) return failNow();
    }
    Sleep(form.dwCheckPauseMs);
    if (!IsSettledLevel(m_szAtResponse)) {
      MarkUnreadable(pTest);
      return failNow();
    }
    // Only the module's level line gives the level, never the echoed query or a line of its own.
    const std::string strLevelLine = AnswerLine(m_szAtResponse, kLevelWord);
    double dMagnitude = 0;
    const RxRead read = ReadMagnitudeAfterMinus(strLevelLine.c_str(), iAntenna == 1, &dMagnitude);
    if (read == RX_READ_NO_TOKEN) {
      WriteLog("token RSSI value fail");
    } else {
      WriteLog(iAntenna == 1 ? "token div" : "token main");
    }
    iFail = JudgeLevel(pTest, read, dMagnitude * kSixteenth, true, szValue);
  }

  // The receiver is stopped after every measurement, readable or not; the stop's answer is
  // tested as it came.
  if (form.bLte) Sleep(1000);
  RxAt stop = at5;
  stop.bTrim = false;
  stop.bWaitOkOnCom = !form.bLte;
  if (SendRxAt(kStop, stop) != ITEM_ANSWER) iFail = 1;
  return RecordRxVerdict(pTest, iFail, szValue, verdict);
}

}  // namespace

int TEST_K414_WCDMA_RX(const char* szParam, TEST_RECORD* pTest) { return RunK414Rx(szParam, pTest, kWcdma); }

int TEST_K414_LTE_RX(const char* szParam, TEST_RECORD* pTest) { return RunK414Rx(szParam, pTest, kLte); }
