// The items that act on the module rather than read it: restart, SIM slot switch and the two
// watches of the proximity sensor. Each returns 0 pass, 1 fail, 1101 for an empty parameter;
// the record is the tool's one record stTest, as the exchanges and writers fill that.
#pragma once

#include "core/test_record.h"

// "CHECK" or "NOCHECK": restarts the module (AT+CFUN=15) and, for CHECK, waits until it answers.
int TEST_RESET(const char* szParam, TEST_RECORD* pTest);
// "1" or "2": makes that SIM card slot the active one.
int TEST_SWITCH_SIM_CARD_SLOT(const char* szParam, TEST_RECORD* pTest);
// "<period ms>,<total ms>[,<changes expected>]": polls AT+BODYSARST? while an operator moves a
// hand to and from the sensor, and counts the changes. TEST_PSENSOR asks the operator first.
int TEST_PSENSOR(const char* szParam, TEST_RECORD* pTest);
int TEST_CYCLE_AT(const char* szParam, TEST_RECORD* pTest);

// A word of a parameter that becomes part of a file name: false when it holds a folder
// separator, a drive colon or "..".
bool IsSafeNameWord(const char* szWord);
