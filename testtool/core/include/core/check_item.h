// The module information item TEST_CHECK: one call reads and judges one piece of the module's
// identity or SIM data, named by the first word of its parameter text, and reports it in the run
// log, the CSV and XML files, the scenario log and on the console.
#pragma once

#include "core/test_record.h"

// The field text GetFieldBetween fills: 511 characters and the NUL.
inline constexpr int kCheckFieldSize = 512;

// Runs the sub-item the parameter text names ("FIRMWARE", "IMEI,x,3.0,4.0", "SIM_TYPE,USIM",
// "DEFAULTSIMSLOTSTATUS,SLOT1", ...) over the open link and fills the record. 0 pass, 1 fail,
// 1101 for an empty (or null) parameter text, which leaves the record untouched. A parameter
// without any word, or whose name holds no sub-item word, does nothing and passes.
int TEST_CHECK(const char* szParam, TEST_RECORD& stTest);

// Cuts the field after the first szStart of the (trimmed) reply in m_szAtResponse up to the
// next szEnd into szField (kCheckFieldSize bytes, zero-filled by the caller), trimmed. Over MBIM a
// reply holding "+CCID" or "+CIMI" gives the rest of the reply. A missing marker leaves the
// field empty; a longer field is cut to 511 characters.
void GetFieldBetween(const char* szStart, const char* szEnd, char* szField);
