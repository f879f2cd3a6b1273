// The one test record every item reports its outcome in.
#pragma once


struct TEST_RECORD {
  char szTestItem[64];    // item name: the option word, items append "_" and a word of their parameter
  char szUpLimit[64];     // upper limit as text, "N/A" when there is none
  char szLowLimit[64];    // lower limit as text, "N/A" when there is none
  char szTestValue[4096]; // measured value, the module's answer or a failure text
  int iTestStatus;        // 1 while the item runs; then 0 pass, 1 fail, 1101 empty parameter
  char szTestResult[32];  // "PASS" or "FAIL" ("REBOOT" from the access-level item)
  char szErrorCode[32];   // "0" before each item, "1" no response, "2" an "ERROR" answer or failed step
};

extern TEST_RECORD stTest;

// What the dispatcher does before each item: the name (cut to the field), both limits "N/A", an
// empty value, status 1 and error code "0".
void PrepareTestRecord(TEST_RECORD* pTest, const char* szItem);
