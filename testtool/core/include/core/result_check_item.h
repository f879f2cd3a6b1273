// The check of earlier results: the last item of a station's sequence reads the per-item copies
// of the run log that the earlier runs left in .\LOG, named by Skeleton.ini, checks that each
// recorded a pass, and writes the station's verdict into a result file of a fixed name.
#pragma once

#include "core/test_record.h"

// Size of each parameter field (the result file name and the two indexes): 49 characters.
inline constexpr int kResultCheckFieldSize = 50;

// The parameter "<result file name>,<first index>,<last index>" (fields separated by commas,
// blanks, tabs, CR or LF). 1101 for an empty parameter and 0 without writing anything when a
// field is missing; otherwise the verdict (0 pass, 1 fail), reported with the CSV line, the XML
// element, the run-log and console line, the banner, the scenario-log line and the run-log copy,
// and written as "PASS" or "FAIL" into .\LOG\<result file name>.txt. A result file name that
// could lead out of the LOG folder (a folder separator, a drive, a name of dots only) fails the
// item and no result file is written. The record is the tool's one record stTest, as the
// writers report from it.
int TEST_CHECK_TEST_ITEMS_RESULTS(const char* szParam, TEST_RECORD* pTest);

// Checks the per-item copies of the range m_strRetrievingStartIndex..m_strRetrievingEndIndex:
// Skeleton.ini [CHECK_TEST_ITEMS_RESULTS] "ITEM_<i>" names a file of .\LOG that must hold
// exactly one line with "PASS" in double quotes (two for a name holding "GNSS"). True when
// every file does, or when the range is empty; on the first failure the record's value and
// error code say why.
bool CheckItemResultFiles(TEST_RECORD* pTest);
