// The TAS (transmit antenna switching) items: each switches the module's TAS function on or off,
// writes its WCDMA and LTE TAS tables and its four TAS parameters from "SAR.ini", and reads the
// table back and compares it with the file. One step per call, named by the step word of the
// parameter: SWITCH_OFF, SWITCH_ON, CHECK_VALUE, SET_WCDMA (any word holding "WCDMA"), SET_LTE
// (any word holding "LTE"), ENABLE, DISABLE, recognised in that order in the whole item name.
// Each returns 0 pass, 1 fail, or 1101 for an empty parameter or a step it does not know; the
// record is stTest.
#pragma once

#include "core/test_record.h"

// K414 with the TAS commands "AT+GTTAS...": table K414_TAS (WCDMA values above 230 written and
// compared as 230); a failed parameter set, query or compare ends SET_WCDMA before the table.
int TEST_K414_TAS(const char* szParam, TEST_RECORD* pTest);
// K414 whose firmware knows only the older commands "AT+GTRTSAR...": otherwise as TEST_K414_TAS.
// The scenario's RTSAR line calls it on any model (the clamp then only on a K414 module).
int TEST_K414_RTSAR(const char* szParam, TEST_RECORD* pTest);
// K416 with the TAS commands: table K416_TAS, values as written; a failed parameter set, query or
// compare fails SET_WCDMA, which still writes its table.
int TEST_K416_TAS(const char* szParam, TEST_RECORD* pTest);

// True when no line of the table answer that belongs to a band the module switches antennas on
// (WCDMA 1, 2, 4, 5, 8; LTE 1, 2, 3, 4, 5, 7, 8, 11, 12, 13, 17, 18, 19, 20, 21, 26, 28, 30, 38,
// 39, 40, 41, 66) carries a value other than 32767. A line counts when its first comma-separated
// field is exactly "1" (WCDMA) or "2" (LTE) and it holds one of those bands' masks in double
// quotes; other lines are ignored. A text without such a line is cleared too: callers first make
// sure the answer holds a table.
bool IsTasTableCleared(const char* szAnswer);

// The four TAS parameters of the last WCDMA load of a TAS table, in the order the parameter
// command takes them: DPR_OFF_OFFSET, DPR_ON_OFFSET, TAS_CHECK_PERIOD, TAS_ROLL_PERIOD.
enum TasParameterState {
  TAS_PARAMETERS_ABSENT,     // one is "N/A", empty or not all digits: nothing is sent
  TAS_PARAMETERS_READY,      // all four read as decimal numbers
  TAS_PARAMETERS_TOO_LARGE,  // all digits, but one lies beyond the 32-bit range: a failed set
};
inline constexpr int kTasParameterCount = 4;
TasParameterState GetTasParameters(int (&aiValues)[kTasParameterCount]);
