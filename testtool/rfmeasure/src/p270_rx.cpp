// The P270 receive items: GSM through the module's GSM calibration receiver and monitor, WCDMA
// through its production test mode and WCDMA calibration receiver. Commands are sent as they are
// and only the level query's answer is looked at.
#include <cctype>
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

constexpr const char* kGsmEndMark = "###END TEST_P270_GSM_RX###";
constexpr const char* kWcdmaEndMark = "###END TEST_P270_WCDMA_RX###";
constexpr const char* kAntennaLevelWord = "rx_ant_rssi:";

// ComSendAt with 1000 ms on the COM port, the module maker's service over MBIM.
void SendP270(const char* szCommand, const char* szCheck = "OK") {
  SendAtAsReceived(szCommand, szCheck, 1000, ITEM_MBIM_LOCKED);
}

// The level query's answer gives no level: nothing of the module's own (only the port's echo of
// the query, or the service's text for an empty completion), or an error.
bool IsFailedAnswer(const char* szQuery, const char* szAnswer) {
  return IsEmptyAnswer(szQuery, szAnswer) || ContainsText(szAnswer, "ERROR") || ContainsText(szAnswer, "error");
}

// A level the answer does not give: the value "ERROR" (the P270 record takes the value text as it
// is). The P270 items write no error code: their record carries none.
int Unreadable(char (&szValue)[kRxValueSize]) {
  CopyText(szValue, "ERROR");
  return 1;
}

void RewriteLimit(char* szLimit, std::size_t size) {
  double dLimit = 0;
  if (!ReadLeadingDecimal(szLimit, &dLimit)) dLimit = 0;
  FormatText(szLimit, size, "%.2f", dLimit);
}

}  // namespace

int TEST_P270_GSM_RX(const char* szParam, TEST_RECORD* pTest) {
  WriteLog("###START TEST_P270_GSM_RX###");
  WriteLog("Input data:[%s]", szParam != nullptr ? szParam : "");
  if (szParam == nullptr || szParam[0] == '\0') return 1101;

  RxFields fields(szParam);
  char szWord[kRxWordSize] = {};
  char szBandName[kRxWordSize] = {};
  char szFrequency[kRxChannelSize] = {};
  char szLimitValue[kRxNumberSize] = {};
  char szLimitOffset[kRxNumberSize] = {};
  if (!fields.Next(szWord)) return 0;
  AppendToItemName(pTest, "_", szWord);
  if (!fields.Next(szBandName)) return 0;
  AppendToItemName(pTest, "_", szBandName);
  if (!fields.Next(szFrequency) || !fields.Next(szLimitValue) || !fields.Next(szLimitOffset)) return 0;
  SetWindow(pTest, szLimitValue, szLimitOffset);
  WriteLog("szFrequency:%s", szFrequency);
  // The PCS 1900 channels lie in the upper half of the module's GSM channel numbers.
  if (ContainsText(szBandName, "PCS-1900") || ContainsText(szBandName, "1900")) {
    ShiftNumberText(szFrequency, sizeof szFrequency, 32768);
    WriteLog("iFrequency shift:%lld", ReadLeadingInteger(szFrequency));
    WriteLog("szFrequency shift:%s", szFrequency);
  }
  WriteLog("szExpPwr:%s", szLimitValue);
  WriteLog("stTest.szLowLimit:%s", pTest->szLowLimit);
  WriteLog("stTest.szUpLimit:%s", pTest->szUpLimit);
  WriteLog("stTest.szTestItem:%s", pTest->szTestItem);

  SendP270("at@gcal:set_non_sig()");
  WriteLog("cmd:at@gcal:set_non_sig() return:%s", m_szAtResponse);
  SendP270("at@gcal:rx_setup(0,0,0,0,1250,{0,0,0,0,0,0,0,0})");
  SendP270("at@gcal:tx_setup(0,{1,1,1,1,1,1},{1,1,1,1,1,1},0,0,0)");
  SendP270("at@gcal:mon_setup(0,0,0,10000,{0,0,0,0,0,0,0,0},{0,0,0,0,0,0,0,0})", "gain");
  char szCommand[kRxCommandSize] = {};
  FormatText(szCommand, sizeof szCommand, "at@gcal:rx_setup(1,%s,0,0,1250,{%s,0,0,0,0,0,0,0})", szFrequency,
             szLimitValue);
  SendP270(szCommand);
  SendP270(m_bComPortOpen ? "at@gcal:tx_setup(0, { 1, 1, 1, 1, 1, 1 }, { 1, 1, 1, 1, 1, 1 }, 0, 0, 0)"
                          : "at@gcal:tx_setup(0,{1,1,1,1,1,1},{1,1,1,1,1,1},0,0,0)");
  SendP270("at@gcal:mon_setup(0,1,0,10000,{0,0,0,0,0,0,0,0},{0,0,0,0,0,0,0,0})", "gain");
  const char* szQuery = "at@gcal:get_rxlev()";
  SendP270(szQuery);
  WriteLog("cRetSource:%s", m_szAtResponse);

  char szValue[kRxValueSize] = {};
  int iFail = 0;
  if (IsFailedAnswer(szQuery, m_szAtResponse)) {
    WriteLog("cRetSource return ERROR");
    CopyText(szValue, "FAIL");
    iFail = 1;
  } else {
    // The level line "rxlev = <n>"; an answer without it (a plain "OK") gives no level.
    const std::string strLine = AnswerLine(m_szAtResponse, "rxlev");
    double dLevel = 0;
    const RxRead read = ReadSecondToken(strLine.c_str(), "=, ", &dLevel);
    if (read != RX_READ_OK || !WriteLevel(dLevel * 0.0625 - 110, false, szValue)) {
      iFail = Unreadable(szValue);
    } else {
      RewriteLimit(pTest->szLowLimit, sizeof pTest->szLowLimit);
      RewriteLimit(pTest->szUpLimit, sizeof pTest->szUpLimit);
      WriteLog("szRSSI:%s", szValue);
      iFail = IsOutsideWindow(szValue, pTest->szLowLimit, pTest->szUpLimit) ? 1 : 0;
    }
  }
  RxVerdict verdict;
  verdict.family = RX_FAMILY_P270;
  verdict.szEndMark = kGsmEndMark;
  return RecordRxVerdict(pTest, iFail, szValue, verdict);
}

int TEST_P270_WCDMA_RX(const char* szParam, TEST_RECORD* pTest) {
  WriteLog("###START TEST_P270_WCDMA_RX###");
  if (szParam == nullptr || szParam[0] == '\0') return 1101;

  char szUpper[kRxParamCopySize] = {};
  CopyText(szUpper, szParam);
  for (char* p = szUpper; *p != '\0'; ++p) *p = static_cast<char>(std::toupper(static_cast<unsigned char>(*p)));
  RxFields fields(szUpper);
  char szWord[kRxWordSize] = {};
  char szBand[kRxWordSize] = {};
  char szChannel[kRxChannelSize] = {};
  char szLimitValue[kRxNumberSize] = {};
  char szLimitOffset[kRxNumberSize] = {};
  if (!fields.Next(szWord)) return 0;
  AppendToItemName(pTest, "_", szWord);
  if (!fields.Next(szBand)) return 0;
  AppendToItemName(pTest, "_B", szBand);
  if (!fields.Next(szChannel) || !fields.Next(szLimitValue) || !fields.Next(szLimitOffset)) return 0;
  SetWindow(pTest, szLimitValue, szLimitOffset);
  ShiftNumberText(szChannel, sizeof szChannel, -5);
  const int iAntenna = ContainsText(szWord, "_MAIN") ? 0 : ContainsText(szWord, "_DIV") ? 1 : 0;
  WriteLog("szEXP_RX_LEV:%s", szLimitValue);
  WriteLog("sztolerance:%s", szLimitOffset);
  WriteLog("stTest.szLowLimit:%s", pTest->szLowLimit);
  WriteLog("stTest.szUpLimit:%s", pTest->szUpLimit);
  WriteLog("stTest.szTestItem:%s", pTest->szTestItem);

  SendP270("at@prodctrl:set_mode(pmode_ptest)");
  WriteLog("cmd:at@prodctrl:set_mode(pmode_ptest),return:%s", m_szAtResponse);
  SendP270("at@gcal:set_non_sig()");
  WriteLog("cmd:at@gcal:set_non_sig(),return:%s", m_szAtResponse);
  SendP270("at@ucal:ucal_init()");
  WriteLog("cmd:at@ucal:ucal_init(),return:%s", m_szAtResponse);
  char szCommand[kRxCommandSize] = {};
  FormatText(szCommand, sizeof szCommand, "at@ucal:ucal_rx_set_antenna(%d)", iAntenna);
  SendP270(szCommand);
  WriteLog("cmd:%s,return:%s", szCommand, m_szAtResponse);
  FormatText(szCommand, sizeof szCommand, "at@ucal:ucal_rx_start_v2(-1, %s, %s)", szChannel, szBand);
  SendP270(szCommand);
  WriteLog("cmd:%s,return:%s", szCommand, m_szAtResponse);

  const char* szQuery = "at@ucal:ucal_get_rx_ant_rssi()";
  if (!m_bComPortOpen) Sleep(500);
  SendP270(szQuery);
  WriteLog("cmd:%s,return:%s", szQuery, m_szAtResponse);

  char szValue[kRxValueSize] = {};
  int iFail = 0;
  if (IsFailedAnswer(szQuery, m_szAtResponse)) {
    WriteLog("cRetSource return ERROR");
    CopyText(szValue, "ERROR");
    iFail = 1;
  } else {
    // The level line "rx_ant_rssi: <antenna>, <level> [dBm]" of the antenna asked for; a line of
    // the other antenna gives no level of this one.
    const std::string strLine = AnswerLine(m_szAtResponse, kAntennaLevelWord);
    double dAntenna = -1;
    const bool bOwnAntenna = !strLine.empty() &&
                             ReadLeadingDecimal(strLine.c_str() + std::strlen(kAntennaLevelWord), &dAntenna) &&
                             dAntenna == static_cast<double>(iAntenna);
    double dLevel = 0;
    const RxRead read = bOwnAntenna ? ReadTokenBeforeBracket(strLine.c_str(), &dLevel) : RX_READ_NO_TOKEN;
    if (read != RX_READ_OK || !WriteLevel(dLevel, false, szValue)) {
      iFail = Unreadable(szValue);
    } else {
      WriteLog("szRSSI:%s", szValue);
      if (IsOutsideWindow(szValue, "N/A", pTest->szUpLimit)) {
        WriteLog("szRSSI >szUpLimit");
        iFail = 1;
      } else if (IsOutsideWindow(szValue, pTest->szLowLimit, "N/A")) {
        WriteLog("szLowLimit >szRSSI");
        iFail = 1;
      }
    }
  }
  // The receiver is stopped and the module put back into normal mode whatever the level gave.
  SendP270("at@ucal:ucal_rx_stop(-1, 0)");
  WriteLog("cmd:at@ucal:ucal_rx_stop(-1, 0),return:%s", m_szAtResponse);
  SendP270("at@prodctrl:set_mode(pmode_normal)");
  WriteLog("cmd:at@prodctrl:set_mode(pmode_normal),return:%s", m_szAtResponse);

  RxVerdict verdict;
  verdict.family = RX_FAMILY_P270;
  verdict.szEndMark = kWcdmaEndMark;
  verdict.bBanner = false;
  return RecordRxVerdict(pTest, iFail, szValue, verdict);
}
