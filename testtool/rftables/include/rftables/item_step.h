// What the table items share around the item frame: the entry with its step word, and the
// ENABLE and DISABLE steps of the body-SAR and TAS switches.
#pragma once

#include "core/test_record.h"

inline constexpr int kItemParamCopySize = 512;  // the item's copy of its parameter text
inline constexpr int kStepWordSize = 256;
inline constexpr int kItemCommandSize = 512;
inline constexpr int kEmptyParameterResult = 1101;
inline constexpr int kStepGoesOn = -1;

// The entry of an item: an empty parameter gives the value "FAIL" and 1101; a parameter of only
// separators (comma, blank, tab, CR, LF) gives 0; otherwise "_" and the first word are appended to
// szTestItem (cut to the field) and the result is kStepGoesOn. Nothing is recorded.
int EnterItemStep(const char* szParam, TEST_RECORD* pTest);
// A name that holds none of the item's step words: value "FAIL", 1101, nothing recorded.
int UnknownItemStep(TEST_RECORD* pTest);

// The item name holds the word (with regard to case).
bool ItemNameHas(const TEST_RECORD* pTest, const char* szWord);
// szText holds szPart without regard to case (an empty part is in every text).
bool HoldsNoCase(const char* szText, const char* szPart);

// ENABLE and DISABLE: "AT+<szCommand>?" first (szCommand "BODYSAREN", "GTTASEN", "GTRTSAREN"),
// then "AT+<szCommand>=1" (or "=0") only when the answer does not hold "+<szCommand>: 1" (or ": 0")
// already; plain MBIM path, 5000 ms on the COM port, an enabling step's answers logged as
// "RetSource:". The value "OK" and 0 when the module is so or says OK to the switch. No answer (or
// an error answer) to either ends the step with 1; so does a switch answered without "OK", with
// the value "ERROR" and, where the answers are coded, the error code "2". With bUncodedOnEnable
// an enabling step's answers leave the error code as it stands.
int SwitchTableUse(const char* szCommand, bool bEnable, bool bUncodedOnEnable, TEST_RECORD* pTest);
