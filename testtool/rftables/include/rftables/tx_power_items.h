// The TX power items: the maximum transmit power per band from TxPower.ini into the module.
//   K416: written with "AT+GTTXPWR=1" (WCDMA) and "AT+GTTXPWR=2" (LTE), checked with "AT+GTTXPWR?".
//   K414: merged into the module's NVM lists (fix_rf_comp and fix_rf_main, two fields each per
//         radio), stored and read back.
// Neither item reads its parameter text; both return 0 (pass) or 1 (fail) and record the verdict
// under the item name the caller set ("TX_POWER_TUNE"). A missing TxPower.ini ends the tool.
#pragma once

#include "core/test_record.h"
#include "plat/afx_string.h"

int TEST_K416_TX_POWER_TUNE(const char* szParam, TEST_RECORD* pTest);
int TEST_K414_TX_POWER_TUNE(const char* szParam, TEST_RECORD* pTest);

// The steps of the K416 item, each true when it succeeded (else the value and error code are set).
// "at+xact?" answered; the fixed band lists set.
bool GetK416TxPowerBands(TEST_RECORD* pTest);
// Both table commands accepted; nothing is sent when either would not fit the command buffer.
bool WriteK416TxPowerTable(TEST_RECORD* pTest);
// Every row of the file found whole in the answer of "AT+GTTXPWR?" (ending at a comma or a line end).
bool CheckK416TxPowerTable(TEST_RECORD* pTest);

// The steps of the K414 item.
// "at+xact?" answered with a band line that CR LF ends (else "ERROR", code "2"); the module's
// bands appended to m_strWcdmaModuleBands and m_strLteModuleBands (for the "Velmar" category the
// LTE list is the fixed one).
bool GetK414TxPowerBands(TEST_RECORD* pTest);
// Both fix_rf_comp lists read into m_szWcdmaNvmTxPower and m_szLteNvmTxPower.
bool ReadK414TxPowerNvm(TEST_RECORD* pTest);

// The merged K414 lists, each value followed by a comma: the file's value for a band the module
// reports (and the file holds), the module's own value otherwise. False when a position would
// stay empty (the module's list is short): such a list is never written.
bool MergeK414WcdmaTxPower(plat::CString& strList);
bool MergeK414LteTxPower(plat::CString& strList);
