// The options and scenario commands of the RF measurement items: receive levels (GSM, WCDMA,
// LTE), LTE transmit and the K412 test-mode set-up. Each option function takes its parameter out
// of the command line, presets stTest, runs the item of the module's model and says how it ended.
#pragma once

#include "option_dispatch.h"

// "-f:GSM_RX": the P270 GSM item whatever the model; the record's error code is not preset.
DispatchEnd RunGsmRxOption();
// "-f:WCDMA_RX" and "-f:LTE_RX": the line must hold one of the receive port words; the item of the
// model (P270 WCDMA after "AT+COPS=2"; no LTE item on P270); afterwards the restore commands are
// armed for a P270 module.
DispatchEnd RunWcdmaRxOption();
DispatchEnd RunLteRxOption();
// "-f:RSSI_SET_TEST_MODE", "-f:RSSI_SET_INITIALLIZATION", "-f:RSSI_SET_NORMAL_MODE" (K412 rows).
DispatchEnd RunRssiSetTestModeOption();
DispatchEnd RunRssiSetInitialisationOption();
DispatchEnd RunRssiSetNormalModeOption();
// "-f:LTE_TX": the line from "POWER_" on is the item's parameter; a line without it is a
// parameter error.
DispatchEnd RunLteTxOption();

// The scenario's GSM_RX, WCDMA_RX, LTE_RX and LTE_TX commands: the item of the model, or nothing
// (the preset status 1 stays) for a model the command has no item for.
int RunGsmRxCommand(const char* szParam);
int RunWcdmaRxCommand(const char* szParam);
int RunLteRxCommand(const char* szParam);
int RunLteTxCommand(const char* szParam);
