#include "result_check_option.h"

#include "command_line.h"
#include "core/result_check_item.h"
#include "core/test_record.h"

DispatchEnd RunCheckTestItemsResultsOption() {
  char szParam[kParamSize] = {};
  if (!TakeTail(szParam)) return DISPATCH_PARAM_ERROR;
  // The preset without the status: the item sets it when it reports a verdict.
  const int iStatus = stTest.iTestStatus;
  PrepareTestRecord(&stTest, "CHECK_TEST_ITEMS_RESULTS");
  stTest.iTestStatus = iStatus;
  TEST_CHECK_TEST_ITEMS_RESULTS(szParam, &stTest);
  return DISPATCH_ITEM_RAN;
}
