// The K416 receive items: the module's receiver configured with one record (SIM, radio, band,
// channel, bandwidth, bas, antenna), started at the expected level, one antenna's level read, the
// receiver stopped and the calibration mode left.
#include <cstring>

#include "core/globals.h"
#include "core/result_writers.h"
#include "core/text_helpers.h"
#include "plat/clock.h"
#include "rfmeasure/rx_items.h"
#include "rx_frame.h"

using plat::Sleep;

namespace {

// The two items share RunK416Rx and differ in nothing but these values. The end mark also travels
// in the verdict, because RecordRxVerdict writes it to the log after the result.
struct K416Form {
  const char* szStartMark;
  const char* szEndMark;
  bool bLte;
  // Added to the channel of the item parameter before it goes into the configuration command: with
  // 5, "9400" becomes "9405"; with 10, "1300" becomes "1310".
  long long iChannelOffset;
  const char* szInfoPrefix;
};

constexpr K416Form kWcdma{"###START TEST_K416_WCDMA_RX###", "###END TEST_K416_WCDMA_RX###", false, 5, "W_B_"};
constexpr K416Form kLte{"###START TEST_K416_LTE_RX###", "###END TEST_K416_LTE_RX###", true, 10, "L_B_"};

// The module counts levels in sixteenths, so an answer of -1120 gives -1120 * 0.0625 = -70. The
// expected level goes the opposite way through WriteSixteenths.
constexpr double kSixteenth = 0.0625;

// Picks the radio number for rx_cfg from the item name, 2 for WCDMA and 3 for LTE, with the form
// as the default. A name can override the form: "LTE" turns the WCDMA item to 3, while the LTE
// item drops to 2 when the name holds "WCDMA" without "LTE".
int RadioNumber(const char* szName, bool bLte) {
  if (!bLte) return ContainsText(szName, "LTE") ? 3 : 2;
  return ContainsText(szName, "WCDMA") && !ContainsText(szName, "LTE") ? 2 : 3;
}

// The antenna number for rx_cfg: 1 or 2 for a single antenna, 15 for the "_M1" and "_M2" words of
// the LTE item, 0 when no word matches. The match is case-sensitive.
int AntennaNumber(const char* szWord, bool bLte) {
  if (ContainsText(szWord, "_MAIN")) return 1;
  if (ContainsText(szWord, "_DIV")) return 2;
  if (bLte && (ContainsText(szWord, "_M1") || ContainsText(szWord, "_M2"))) return 15;
  return 0;
}

// The level query of the antenna; null when the item word names none the module reads.
const char* LevelQuery(const char* szWord, bool bLte) {
  // WCDMA has one query for both antennas, so the null answer can arise in the LTE item alone.
  if (!bLte) return "at@rx_rssi(1)";
  if (ContainsText(szWord, "_M1") || ContainsText(szWord, "_M2")) return "at@rx_rssi(129)";
  if (ContainsText(szWord, "_MAIN") || ContainsText(szWord, "_DIV")) return "at@rx_rssi(1)";
  return nullptr;
}

// One query answers with two levels, and this picks the one to read. The order is crossed between
// the pairs: "_MAIN" comes first and "_DIV" second, but "_M2" comes first and "_M1" second.
RxBracePart LevelPart(const char* szWord) {
  if (ContainsText(szWord, "_MAIN") || ContainsText(szWord, "_M2")) return RX_BRACE_FIRST;
  if (ContainsText(szWord, "_DIV") || ContainsText(szWord, "_M1")) return RX_BRACE_SECOND;
  return RX_BRACE_NONE;
}

// The configuration and start (init first, once per run); false at the first command that got
// no answer or an "ERROR" answer.
bool StartReceiver(const char* szConfig, const char* szStart) {
  RxAt at;
  at.logForm = ITEM_LOG_RETSOURCE;
  if (!m_bNonSigInitDone) {
    // Set before the command is sent, so a failed init is not tried again by later items. The LTE
    // transmit item tests and sets the same flag.
    m_bNonSigInitDone = true;
    at.iComTimeoutMs = 1000;
    const ItemAnswerClass answer = SendRxAt("at@xns:init()", at);
    Sleep(500);
    if (answer != ITEM_ANSWER) return false;
  }
  at.iComTimeoutMs = 10000;
  Sleep(1000);
  if (SendRxAt(szConfig, at) != ITEM_ANSWER) return false;
  Sleep(1000);
  return SendRxAt(szStart, at) == ITEM_ANSWER;
}

int RunK416Rx(const char* szParam, TEST_RECORD* pTest, const K416Form& form) {
  WriteLog("%s", form.szStartMark);
  WriteLog("Input data:[%s]", szParam != nullptr ? szParam : "");
  // Nothing is recorded for an empty parameter; the caller gets just the code.
  if (szParam == nullptr || szParam[0] == '\0') return 1101;

  RxFields fields(szParam);
  char szWord[kRxWordSize] = {};
  char szSim[kRxNumberSize] = {};
  char szBand[kRxWordSize] = {};
  char szChannel[kRxChannelSize] = {};
  char szBandwidth[kRxNumberSize] = {};
  char szBas[kRxNumberSize] = {};
  char szLimitValue[kRxNumberSize] = {};
  char szLimitOffset[kRxNumberSize] = {};
  char szExpected[kRxNumberSize] = {};
  if (!fields.Next(szWord) || !fields.Next(szSim) || !fields.Next(szBand)) return 0;
  // The word and band become part of the item name before the later fields are read. RadioNumber
  // and the "MAIN" and "_M1" tests below look at this extended name, so the order matters.
  AppendToItemName(pTest, "_", szWord);
  AppendToItemName(pTest, "_B", szBand);
  if (!fields.Next(szChannel) || !fields.Next(szBandwidth) || !fields.Next(szBas) || !fields.Next(szLimitValue)) {
    return 0;
  }
  // rx_start takes the expected level in sixteenths, while the window and the log keep the plain
  // number.
  WriteSixteenths(szLimitValue, szExpected);
  if (!fields.Next(szLimitOffset)) return 0;
  SetWindow(pTest, szLimitValue, szLimitOffset);

  const int iRat = RadioNumber(pTest->szTestItem, form.bLte);
  const int iMimo = AntennaNumber(szWord, form.bLte);
  WriteLog("TestItem:%s", pTest->szTestItem);
  WriteLog("Sim:%s", szSim);
  WriteLog("Rat:%d", iRat);
  WriteLog("Band:%s", szBand);
  WriteLog("Frequency:%s", szChannel);
  WriteLog("Bandwidth:%s", szBandwidth);
  WriteLog("Bas:%s", szBas);
  WriteLog("Mimo:%d", iMimo);
  WriteLog("Exp_pwr:%s", szLimitValue);
  WriteLog("InputExp_pwr:%s", szExpected);
  WriteLog("tolerance:%s", szLimitOffset);
  WriteLog("LowLimit:%s", pTest->szLowLimit);
  WriteLog("UpLimit:%s", pTest->szUpLimit);
  // Done after the log lines, so the log shows the channel as given and the command carries the
  // shifted one.
  ShiftNumberText(szChannel, sizeof szChannel, form.iChannelOffset);

  RxVerdict verdict;
  verdict.family = RX_FAMILY_K416;
  verdict.szEndMark = form.szEndMark;
  verdict.szBand = szBand;
  // A prefix makes RecordRxVerdict write an info section instead of an XML result. WCDMA band 1 on
  // the main antenna gives the section "W_B_1_MAIN"; other antennas keep the XML result.
  if (ContainsText(pTest->szTestItem, "MAIN")) {
    verdict.szInfoPrefix = form.szInfoPrefix;
    verdict.szInfoSuffix = "_MAIN";
  } else if (form.bLte && ContainsText(pTest->szTestItem, "_M1")) {
    verdict.szInfoPrefix = form.szInfoPrefix;
    verdict.szInfoSuffix = "_M1";
  }

  char szConfig[kRxCommandSize] = {};
  FormatText(szConfig, sizeof szConfig, "at@xns:rx_cfg({{%s,%d,%s,%s,%s,%s,%d}})", szSim, iRat, szBand, szChannel,
             szBandwidth, szBas, iMimo);
  char szStart[kRxCommandSize] = {};
  FormatText(szStart, sizeof szStart, "at@xns:rx_start(%s)", szExpected);

  char szValue[kRxValueSize] = {};
  int iFail = 0;
  if (!StartReceiver(szConfig, szStart)) {
    // The receiver is left as it is: no level query, no stop.
    iFail = 1;
  } else {
    RxAt at;
    at.logForm = ITEM_LOG_RETSOURCE;
    if (const char* szQuery = LevelQuery(szWord, form.bLte); szQuery != nullptr) {
      Sleep(1000);
      at.iComTimeoutMs = 10000;
      if (SendRxAt(szQuery, at) != ITEM_ANSWER) {
        iFail = 1;
      } else {
        double dLevel = 0;
        const RxRead read = ReadBraceLevel(m_szAtResponse, LevelPart(szWord), &dLevel);
        // The level is converted and written to szValue only when the read succeeded.
        // MarkUnreadable stores "ERROR" in the record, which RecordRxVerdict then keeps in place
        // of szValue.
        if (read != RX_READ_OK || !WriteLevel(dLevel * kSixteenth, false, szValue)) {
          MarkUnreadable(pTest);
          iFail = 1;
        } else if (IsOutsideWindow(szValue, pTest->szLowLimit, pTest->szUpLimit)) {
          iFail = 1;
        }
      }
    }
    Sleep(1000);
    at.iComTimeoutMs = 5000;
    // Once started, the receiver is stopped and the mode left even if the level query failed. A
    // failure of either command fails the item too, whatever the level was.
    if (SendRxAt("at@xns:rx_stop()", at) != ITEM_ANSWER) iFail = 1;
    Sleep(1000);
    at.answerForm = ITEM_ANSWER_UNCODED;
    if (SendRxAt("at@xns:!", at) != ITEM_ANSWER) iFail = 1;
  }
  Sleep(500);
  return RecordRxVerdict(pTest, iFail, szValue, verdict);
}

}  // namespace

int TEST_K416_WCDMA_RX(const char* szParam, TEST_RECORD* pTest) { return RunK416Rx(szParam, pTest, kWcdma); }

int TEST_K416_LTE_RX(const char* szParam, TEST_RECORD* pTest) { return RunK416Rx(szParam, pTest, kLte); }
