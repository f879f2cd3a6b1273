// The K412 set-up items of the receive tests, each a run of its own: production test mode with
// the non-signalling calibration initialised, the initialisation again, and back to normal mode.
// The parameter text is not read; each records PASS (value "OK") or FAIL at the first command
// that gets no answer or an "ERROR" answer, and returns 0 or 1.
#pragma once

#include "core/test_record.h"

int TEST_RSSI_SET_TEST_MODE(const char* szParam, TEST_RECORD* pTest);
int TEST_RSSI_SET_INITIALLIZATION(const char* szParam, TEST_RECORD* pTest);
int TEST_RSSI_SET_NORMAL_MODE(const char* szParam, TEST_RECORD* pTest);
