// The body-SAR (DPR) items of the LTE modules: each writes the module's DPR table from "SAR.ini"
// (a WCDMA part and an LTE part), reads it back and compares it with the file, and switches the
// module's body-SAR on and off. One step per call, named by the step word of the parameter:
// SWITCH_OFF, SWITCH_ON, CHECK_VALUE, SET_WCDMA, SET_LTE, and for the K414 also ENABLE, DISABLE.
// Each returns 0 pass, 1 fail, or 1101 for an empty parameter or a step it does not know; the
// record is stTest.
#pragma once

#include "core/test_record.h"

// K414: the set steps write BODYSAR_DPR when the customer category holds "Velmar", else K414_DPR
// (the WCDMA step loads K414_DPR first, for its skipped bands); the compare reads K414_DPR_PARAM.
int TEST_K414_DPR(const char* szParam, TEST_RECORD* pTest);
// K412: K412_DPR; the LTE table goes out in two commands (the first four bands, then the fifth to
// seventh); the compare takes every band of the file.
int TEST_K412_DPR(const char* szParam, TEST_RECORD* pTest);
// K416: K416_DPR, values sent as written.
int TEST_K416_DPR(const char* szParam, TEST_RECORD* pTest);
