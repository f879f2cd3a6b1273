// The security access level item: opens (level 3), closes (level 0) or checks the module's
// security access level through the chip's "at@sec:" commands, with the access codes of the
// settings (m_szAccessCode1, m_szAccessCode2). The record is the tool's one record stTest.
#pragma once

#include "core/test_record.h"

// "ON", "OFF" or "CHECK" (more words: the third and fourth are the limits). 0 pass, 1 fail, 1101
// for an empty parameter.
int TEST_CHECK_ACCESS_LEVEL(const char* szParam, TEST_RECORD* pTest);

// 0 when the level is reached (or was already there), 1 when a step failed.
int OpenSecurityAccess(TEST_RECORD* pTest);
int CloseSecurityAccess(TEST_RECORD* pTest);
// 0 at level 3, 1 otherwise.
int CheckSecurityAccess(TEST_RECORD* pTest);
