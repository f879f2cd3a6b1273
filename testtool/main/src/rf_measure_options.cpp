// The RF measurement options and scenario commands.
#include "rf_measure_options.h"

#include <cstdio>
#include <cstring>

#include "command_line.h"
#include "core/com_transport.h"
#include "core/globals.h"
#include "core/mbim_port.h"
#include "core/result_writers.h"
#include "core/test_record.h"
#include "core/text_helpers.h"
#include "rfmeasure/lte_tx.h"
#include "rfmeasure/rssi_setup_items.h"
#include "rfmeasure/rx_items.h"

namespace {

// An exact comparison, which works because LoadModel reduces m_szModel to one bare model word.
bool IsModel(const char* szModel) { return std::strcmp(m_szModel, szModel) == 0; }

void ClearAtResponse() { std::memset(m_szAtResponse, 0, sizeof m_szAtResponse); }

// The receive options name their port in the line.
bool HoldsPortWord(bool bLte) {
  // The order matters: WCDMA searches only the first five words, so RSSI_M1 and RSSI_M2 count for
  // LTE alone. A new word for both must go before them, and the counts below must follow.
  static const char* const kWords[] = {"RSSI_MAIN", "RSSI_DIV", "RSSI_CA1", "SNR_MAIN", "SNR_DIV", "RSSI_M1", "RSSI_M2"};
  const int iCount = bLte ? 7 : 5;
  for (int i = 0; i < iCount; ++i) {
    if (ContainsWordNoCase(m_szCmdLineBuffer, kWords[i])) return true;
  }
  return false;
}

// The tail of a receive option, with its port word checked; false (the message printed) when the
// run must end with the command-line error.
bool TakeReceiveTail(bool bLte, char (&szParam)[kParamSize]) {
  if (!TakeTail(szParam)) return false;
  if (HoldsPortWord(bLte)) return true;
  std::printf("m_szCmdLineBuffer:%s fail\n", m_szCmdLineBuffer);
  return false;
}

// The P270 WCDMA item runs with the network search stopped.
void StopNetworkSearch() {
  // Uses the COM port when it is open, else the MBIM object; with neither, nothing is sent. The
  // reply is only logged, so the measurement goes on whatever the module answered.
  if (m_bComPortOpen) {
    ComSendAt("AT+COPS=2", "OK", m_szAtResponse, kAtResponseSize, 1000);
  } else if (m_pMbimPort != nullptr) {
    m_pMbimPort->SendAtLocked("AT+COPS=2", m_szAtResponse, kAtResponseSize, false);
  }
  WriteLog("cmd:AT+COPS=2,return:%s", m_szAtResponse);
  // Leaves no old reply in the shared buffer for the item that runs next.
  ClearAtResponse();
}

// Armed by exclusion: of the four words LoadModel can give, only P270 remains. As a plain
// assignment it also clears the flag for the other models.
void ArmRestoreForP270() { m_bRestoreOnClose = !IsModel("K414") && !IsModel("K416") && !IsModel("K412"); }

// The record as the option rows leave it (the preset without touching the status).
void PresetKeepingStatus(const char* szName) {
  // PrepareTestRecord sets the status to 1, so the old value is saved before it and written back
  // after.
  const int iStatus = stTest.iTestStatus;
  PrepareTestRecord(&stTest, szName);
  stTest.iTestStatus = iStatus;
}

}  // namespace

DispatchEnd RunGsmRxOption() {
  char szParam[kParamSize] = {};
  if (!TakeTail(szParam)) return DISPATCH_PARAM_ERROR;
  // PrepareTestRecord would reset the error code to "0"; the copy carries the earlier code across
  // the preset.
  char szErrorCode[sizeof stTest.szErrorCode] = {};
  CopyText(szErrorCode, stTest.szErrorCode);
  PrepareTestRecord(&stTest, "GSM_RX");
  CopyText(stTest.szErrorCode, szErrorCode);
  stTest.iTestStatus = TEST_P270_GSM_RX(szParam, &stTest);
  return DISPATCH_ITEM_RAN;
}

DispatchEnd RunWcdmaRxOption() {
  char szParam[kParamSize] = {};
  if (!TakeReceiveTail(false, szParam)) return DISPATCH_PARAM_ERROR;
  PrepareTestRecord(&stTest, "WCDMA_RX");
  if (IsModel("P270")) {
    StopNetworkSearch();
    stTest.iTestStatus = TEST_P270_WCDMA_RX(szParam, &stTest);
  } else if (IsModel("K412")) {
    // The K412 items start with an empty m_szAtResponse, here and in the LTE option.
    ClearAtResponse();
    stTest.iTestStatus = TEST_K412_WCDMA_RX(szParam, &stTest);
  } else if (IsModel("K414")) {
    stTest.iTestStatus = TEST_K414_WCDMA_RX(szParam, &stTest);
  } else if (IsModel("K416")) {
    stTest.iTestStatus = TEST_K416_WCDMA_RX(szParam, &stTest);
  }
  ArmRestoreForP270();
  return DISPATCH_ITEM_RAN;
}

DispatchEnd RunLteRxOption() {
  char szParam[kParamSize] = {};
  if (!TakeReceiveTail(true, szParam)) return DISPATCH_PARAM_ERROR;
  PrepareTestRecord(&stTest, "LTE_RX");
  // P270 has no branch: the preset status 1 stays, yet the option still ends as if an item had run
  // and arms the restore commands.
  if (IsModel("K412")) {
    ClearAtResponse();
    stTest.iTestStatus = TEST_K412_LTE_RX(szParam, &stTest);
  } else if (IsModel("K414")) {
    stTest.iTestStatus = TEST_K414_LTE_RX(szParam, &stTest);
  } else if (IsModel("K416")) {
    stTest.iTestStatus = TEST_K416_LTE_RX(szParam, &stTest);
  }
  ArmRestoreForP270();
  return DISPATCH_ITEM_RAN;
}

// The item's return value is not taken over; the earlier status stays unless the item writes one
// through the record pointer. The same holds for the next two options.
DispatchEnd RunRssiSetTestModeOption() {
  PresetKeepingStatus("RSSI_SET_TEST_MODE");
  TEST_RSSI_SET_TEST_MODE("", &stTest);
  return DISPATCH_ITEM_RAN;
}

DispatchEnd RunRssiSetInitialisationOption() {
  PresetKeepingStatus("RSSI_SET_INITIALLIZATION");
  TEST_RSSI_SET_INITIALLIZATION("", &stTest);
  return DISPATCH_ITEM_RAN;
}

DispatchEnd RunRssiSetNormalModeOption() {
  PresetKeepingStatus("RSSI_SET_NORMAL_MODE");
  TEST_RSSI_SET_NORMAL_MODE("", &stTest);
  return DISPATCH_ITEM_RAN;
}

DispatchEnd RunLteTxOption() {
  char szWork[kCmdLineSize] = {};
  CopyText(szWork, m_szCmdLineBuffer);
  Trim(szWork);
  // This search minds the case, unlike the match of the option word: "power_" is not found. From
  // "-f:LTE_TX,POWER_20" the parameter is "POWER_20".
  const char* pPower = std::strstr(szWork, "POWER_");
  if (pPower == nullptr) {
    std::printf("m_szCmdLineBuffer:%s fail\n", m_szCmdLineBuffer);
    return DISPATCH_PARAM_ERROR;
  }
  char szParam[kToolParamSize] = {};
  // Checked before the copy because the command line buffer and the parameter buffer have
  // different sizes.
  if (RefuseTooLong("Option tail", std::strlen(pPower), sizeof szParam)) return DISPATCH_PARAM_ERROR;
  CopyText(szParam, pPower);
  std::printf("TransmitPower:%s\n", szParam);
  // Only the test value and the status are reset here; without PrepareTestRecord the record's
  // other fields keep their contents.
  std::memset(stTest.szTestValue, 0, sizeof stTest.szTestValue);
  stTest.iTestStatus = 1;
  stTest.iTestStatus = TEST_LTE_TX(szParam, &stTest);
  return DISPATCH_ITEM_RAN;
}

int RunGsmRxCommand(const char* szParam) {
  if (IsModel("P270")) return TEST_P270_GSM_RX(szParam, &stTest);
  return stTest.iTestStatus;
}

// Unlike the option, this sends no "AT+COPS=2", presets no record and leaves m_bRestoreOnClose
// alone. K416 has no branch and keeps its present status.
int RunWcdmaRxCommand(const char* szParam) {
  if (IsModel("P270")) return TEST_P270_WCDMA_RX(szParam, &stTest);
  if (IsModel("K412")) return TEST_K412_WCDMA_RX(szParam, &stTest);
  if (IsModel("K414")) return TEST_K414_WCDMA_RX(szParam, &stTest);
  return stTest.iTestStatus;
}

// P270 and K416 have no branch here, so the status already in the record is handed back unchanged.
int RunLteRxCommand(const char* szParam) {
  if (IsModel("K412")) return TEST_K412_LTE_RX(szParam, &stTest);
  if (IsModel("K414")) return TEST_K414_LTE_RX(szParam, &stTest);
  return stTest.iTestStatus;
}

int RunLteTxCommand(const char* szParam) { return TEST_LTE_TX(szParam, &stTest); }
