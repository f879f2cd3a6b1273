// The double-table TAS items: as the double-table body-SAR items, for the module's two TAS tables
// with the commands "AT+GTTAS...". Before it writes table 0, the WCDMA step switches TAS on,
// clears the TAS table and checks the clear, sets the body-SAR control mode and the four TAS
// parameters; each WCDMA step selects its TAS profile. A passed table-1 compare asks the operator
// to reset the device. Arguments and results as double_table_frame.h says.
#pragma once

#include "core/test_record.h"

// K414: table K414_TAS_DOUBLE_TABLE (WCDMA values above 230 written and compared as 230).
int TEST_K414_TAS_DOUBLE_TABLE(const char* szStep, const char* szTable, const char* szRest, TEST_RECORD* pTest);
// K416: table K416_TAS_DOUBLE_TABLE; after each WCDMA table write, the table's band-5 value goes
// into the module's NVM (cal_ta_sar) as an override and is read back.
int TEST_K416_TAS_DOUBLE_TABLE(const char* szStep, const char* szTable, const char* szRest, TEST_RECORD* pTest);
