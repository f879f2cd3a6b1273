// What the table items share around the item frame: the entry with its step word.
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
