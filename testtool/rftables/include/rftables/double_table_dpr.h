// The double-table body-SAR (DPR) items: each sets the module's body-SAR control mode, selects
// profile 0 and then profile 1, writes that profile's WCDMA and LTE tables from "SAR.ini" with
// "AT+BODYSAR=", reads the active table back and compares it with the file. The driver calls an
// item once per step (SET_WCDMA, SET_LTE, CHECK_VALUE with TABLE0, then with TABLE1) while the
// step before passed; one verdict is recorded per run: the first failed step, or the passed
// table-1 compare. Arguments and results as double_table_frame.h says.
#pragma once

#include "core/test_record.h"

// K414: table K414_DPR_DOUBLE_TABLE; also knows ENABLE and DISABLE (AT+BODYSAREN); verdict
// "DPR_HW_CONTROL_DOUBLETABLE" or "DPR_SW_CONTROL_DOUBLETABLE".
int TEST_K414_DPR_DOUBLE_TABLE(const char* szStep, const char* szTable, const char* szRest, TEST_RECORD* pTest);
// K416: table K416_DPR_DOUBLE_TABLE; verdict "DPR_HW_CONTROL_TABLE1" or "DPR_SW_CONTROL_TABLE1"
// when the rest text's second word holds "TABLE1", else as the K414's; a failed compare leaves the
// error code as the caller set it.
int TEST_K416_DPR_DOUBLE_TABLE(const char* szStep, const char* szTable, const char* szRest, TEST_RECORD* pTest);
