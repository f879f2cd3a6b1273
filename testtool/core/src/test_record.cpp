// The test record's preparation before an item.
#include "core/test_record.h"

#include "core/text_helpers.h"

// Overwrites the limits, value, status and error code, so no earlier item's result carries over; a
// null record is ignored.
void PrepareTestRecord(TEST_RECORD* pTest, const char* szItem) {
  if (pTest == nullptr) return;
  CopyText(pTest->szTestItem, szItem);
  CopyText(pTest->szLowLimit, "N/A");
  CopyText(pTest->szUpLimit, "N/A");
  pTest->szTestValue[0] = '\0';
  pTest->iTestStatus = 1;
  CopyText(pTest->szErrorCode, "0");
}
