// The "-f:CHECK_TEST_ITEMS_RESULTS" row: the check of earlier results.
#pragma once

#include "option_dispatch.h"

// The tail to the result check item, the record preset under the name
// "CHECK_TEST_ITEMS_RESULTS" with its status left as it stands.
DispatchEnd RunCheckTestItemsResultsOption();
