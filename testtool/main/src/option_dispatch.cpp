#include "option_dispatch.h"

#include <iterator>

#include "command_line.h"
#include "control_options.h"
#include "core/globals.h"
#include "core/test_record.h"
#include "gnss_acm_options.h"
#include "help_list.h"
#include "info_options.h"
#include "result_check_option.h"
#include "rf_measure_options.h"
#include "rf_table_options.h"
#include "send_check_at.h"
#include "tx_antenna_options.h"

namespace {

// The rows in the order they are tested. A longer option word that holds a shorter one must come
// first (-f:CHECK_ACCESS_LEVEL_ON before -f:CHECK_ACCESS_LEVEL), and where one line may hold two
// options the earlier row wins (-f:MODEL before -f:IMEI). Adding an option is one line at its
// place here: {"-f:WORD", model word or nullptr, RunWordOption}, where RunWordOption takes the
// parameter, presets stTest, runs the item and says how it ended.
constexpr DispatchRow kDispatchRows[] = {
    {"-f:CHECK_ACCESS_LEVEL_ON", nullptr, RunAccessLevelOnOption},
    {"-f:CHECK_ACCESS_LEVEL_OFF", nullptr, RunAccessLevelOffOption},
    {"-f:CHECK_ACCESS_LEVEL", nullptr, RunAccessLevelCheckOption},
    {"-f:FIRMWARE", nullptr, RunFirmwareOption},
    {"-f:VZM_BIP", nullptr, RunVzmBipOption},
    {"-f:HW", nullptr, RunHwOption},
    {"-f:ESIM_EID", nullptr, RunEsimEidOption},
    {"-f:DUAL_SIM_STATUS", nullptr, RunDualSimStatusOption},
    {"-f:SIM_TYPE", nullptr, RunSimTypeOption},
    {"-f:DEFAULTSIMSLOTSTATUS", nullptr, RunDefaultSimSlotStatusOption},
    {"-f:OrvikGNSS.exe", nullptr, RunOrvikGnssOption},
    {"-f:KestrelCMD.exe", nullptr, RunKestrelOption},
    {"-f:GNSS", nullptr, RunGnssAtOption},
    {"-f:MODEL", nullptr, RunModelOption},
    {"-f:IMEI", nullptr, RunImeiOption},
    {"-f:SN", nullptr, RunSnOption},
    {"-f:ATR", nullptr, RunAtrOption},
    {"-f:SIM_CARD", nullptr, RunSimCardOption},
    {"-f:ICCID", nullptr, RunIccidOption},
    {"-f:IMSI", nullptr, RunImsiOption},
    {"-f:GSM_RX", nullptr, RunGsmRxOption},
    {"-f:WCDMA_RX", nullptr, RunWcdmaRxOption},
    {"-f:LTE_RX", nullptr, RunLteRxOption},
    {"-f:CHECK_TEST_ITEMS_RESULTS", nullptr, RunCheckTestItemsResultsOption},
    {"-f:BODYSAR", "P270", RunBodySarP270Option},
    {"-f:BODYSAR", "K414", RunBodySarK414Option},
    {"-f:RTSAR", "K414", RunRtsarK414Option},
    {"-f:RTSAR", "K416", RunRtsarK416Option},
    {"-f:BODYSAR", "K412", RunBodySarK412Option},
    {"-f:BODYSAR", "K416", RunBodySarK416Option},
    {"-f:TX_POWER_TUNE", "K414", RunK414TxPowerTuneOption},
    {"-f:TX_POWER_TUNE", "K416", RunK416TxPowerTuneOption},
    {"-f:RESET", nullptr, RunResetOption},
    {"-f:RSSI_SET_TEST_MODE", "K412", RunRssiSetTestModeOption},
    {"-f:RSSI_SET_INITIALLIZATION", "K412", RunRssiSetInitialisationOption},
    {"-f:RSSI_SET_NORMAL_MODE", "K412", RunRssiSetNormalModeOption},
    {"-f:ANT_CONFIG_TABLE", "K414", RunK414AntConfigTableOption},
    {"-f:ANT_CONFIG_TABLE", "K416", RunK416AntConfigTableOption},
    {"-f:ANT_CONFIG_TABLE", "K412", RunK412AntConfigTableOption},
    {"-f:SWITCH_SIM_CARD_SLOT", "K416", RunSwitchSimCardSlotOption},
    {"-f:PSENSOR", nullptr, RunPsensorOption},
    {"-f:CYCLE_AT", nullptr, RunCycleAtOption},
    {"-at:", nullptr, RunSendCheckAtOption},
    {"-f:LTE_TX", nullptr, RunLteTxOption},
};

}  // namespace

DispatchEnd DispatchOption() {
  for (const DispatchRow& row : kDispatchRows) {
    if (!ContainsWordNoCase(m_szCmdLineBuffer, row.szOption)) continue;
    if (row.szModel != nullptr && !ContainsWordNoCase(m_szModel, row.szModel)) continue;
    return row.pfnRun();
  }
  PrintCommandLineError();
  return DISPATCH_NO_ITEM;
}

DispatchEnd RunSendCheckAtOption() {
  char szParam[kParamSize] = {};
  if (!TakeAtParameter(szParam)) return DISPATCH_PARAM_ERROR;
  PrepareTestRecord(&stTest, "SEND_CHECK_AT");
  stTest.iTestStatus = TEST_SEND_CHECK_AT(szParam, &stTest);
  return DISPATCH_ITEM_RAN;
}
