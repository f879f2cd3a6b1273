// The LTE non-signalling transmit item.
#include "rfmeasure/lte_tx.h"

#include <cstring>

#include "core/globals.h"
#include "core/result_writers.h"
#include "core/text_helpers.h"
#include "plat/clock.h"
#include "rx_frame.h"

using plat::CString;
using plat::Sleep;

namespace {

// Empties the shared answer buffer so that no later reader takes an old answer for a new one.
void ClearAtResponse() { std::memset(m_szAtResponse, 0, sizeof m_szAtResponse); }

// One calibration command over the tunnel (never the module maker's service) with its two log
// lines; the answer stays in m_szAtResponse as it came.
void SendLogged(const char* szCommand, int iComTimeoutMs) {
  // The send comes before both log lines because the second one prints its answer.
  SendAtAsReceived(szCommand, "OK", iComTimeoutMs, ITEM_MBIM_PLAIN);
  WriteLog("szcommand:%s", szCommand);
  WriteLog("RetSource:%s", m_szAtResponse);
}

// The module's calibration mode, entered once per run (shared with the receive items).
void InitCalibration() {
  SendAtAsReceived("at@xcal:init()", "OK", 3000, ITEM_MBIM_PLAIN);
  // One retry, and only on the COM port; over the tunnel the first answer stands. The final answer
  // is logged but not judged, so a failed init does not end the item here.
  if (m_bComPortOpen && !ContainsText(m_szAtResponse, "OK")) {
    SendAtAsReceived("at@xcal:init()", "OK", 3000, ITEM_MBIM_PLAIN);
  }
  WriteLog("RetSource:%s", m_szAtResponse);
  ClearAtResponse();
  Sleep(1000);
}

// Sets the parameters, starts the transmitter and then sets its power. The first two answers are
// just logged; the answer to the power command decides between 0 and 1.
int TransmitOn(const char* szBand, const char* szChannel, const char* szPower) {
  SendLogged("at@xcal:nonsig_4g_tx_parameters(5,6,6)", 1000);
  Sleep(1000);
  char szCommand[kRxCommandSize] = {};
  FormatText(szCommand, sizeof szCommand, "at@xcal:nonsig_4g_tx_start(%s,%s,0)", szBand, szChannel);
  SendLogged(szCommand, 5000);
  char szSixteenths[kRxNumberSize] = {};
  // The power command counts in sixteenths, so a power of "23" is sent as 368.
  WriteSixteenths(szPower, szSixteenths);
  FormatText(szCommand, sizeof szCommand, "at@xcal:nonsig_4g_tx_set_pwr(%s)", szSixteenths);
  SendLogged(szCommand, 5000);

  // The module's own answer decides, not the echo of the command (whose power may hold a "0").
  const CString strAnswer = StripEcho(szCommand, m_szAtResponse);
  // An answer of "OK" or "0" is accepted. "ERROR" is ruled out first, so an error text that also
  // holds a "0" is still refused.
  const bool bAccepted = !strAnswer.IsEmpty() && strAnswer.Find("ERROR") < 0 &&
                         (strAnswer.Find("OK") >= 0 || strAnswer.Find("0") >= 0);
  ClearAtResponse();
  if (!bAccepted) {
    WriteLog("cRetSource return ERROR");
    PrintFailBanner();
    return 1;
  }
  PrintPassBanner();
  return 0;
}

// Returns 0 whatever the module answers; the answer goes to the log only.
int TransmitOff() {
  ClearAtResponse();
  SendAtAsReceived("at@xcal:nonsig_tx_stop()", "OK", 1000, ITEM_MBIM_PLAIN);
  if (!m_bComPortOpen) WriteLog("at@xcal:nonsig_tx_stop() %s", m_szAtResponse);
  WriteLog("RetSource:%s", m_szAtResponse);
  PrintPassBanner();
  ClearAtResponse();
  return 0;
}

}  // namespace

// Expects antenna, band, channel, power, tolerance and ON or OFF, in that order. An empty
// parameter returns 1101, too few fields 0 and any other switch word 1, all before a command is
// sent. ON returns what TransmitOn decides.
int TEST_LTE_TX(const char* szParam, TEST_RECORD* pTest) {
  const char* szText = szParam != nullptr ? szParam : "";
  WriteLog("Input data:[%s],%d", szText, static_cast<int>(std::strlen(szText)));
  if (szText[0] == '\0') return 1101;

  RxFields fields(szText);
  char szAntenna[kRxWordSize] = {};
  char szBand[kRxWordSize] = {};
  char szChannel[kRxChannelSize] = {};
  char szPower[kRxNumberSize] = {};
  char szTolerance[kRxNumberSize] = {};
  char szOnOff[kRxNumberSize] = {};
  if (!fields.Next(szAntenna) || !fields.Next(szBand) || !fields.Next(szChannel) || !fields.Next(szPower) ||
      !fields.Next(szTolerance) || !fields.Next(szOnOff)) {
    return 0;
  }
  Trim(szChannel);
  const bool bOn = std::strcmp(szOnOff, "ON") == 0;
  if (!bOn && std::strcmp(szOnOff, "OFF") != 0) return 1;
  // Used for the log line only; the transmit commands carry no antenna. Words other than "_DIV"
  // count as 0.
  const int iAntenna = ContainsText(szAntenna, "_MAIN") ? 0 : ContainsText(szAntenna, "_DIV") ? 1 : 0;
  WriteLog("Test Paras::ant[%d],EPPwr[%s],sztolerance[%s],Band[%s],Channel[%s],Onoff[%d]", iAntenna, szPower,
           szTolerance, szBand, szChannel, bOn ? 1 : 0);

  // OFF does not enter the calibration mode. The flag is the one StartReceiver uses, so after a
  // K416 receive item the init is skipped here as well.
  if (bOn && !m_bNonSigInitDone) {
    m_bNonSigInitDone = true;
    InitCalibration();
  }
  Sleep(1000);
  return bOn ? TransmitOn(szBand, szChannel, szPower) : TransmitOff();
}
