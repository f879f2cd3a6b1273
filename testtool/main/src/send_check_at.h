// The single AT command item: one command, the text its reply must hold and a time-out, given as
// "<AT CMD>#<AT Check String>#<Timeout(ms)>" (by "-at:[...]" or a scenario's SEND_CHECK_AT line).
#pragma once

#include "core/test_record.h"

// Size of the item's reply buffer.
inline constexpr int kSendCheckReplySize = 2560;

// Sends the command up to three times until a reply holds the check text (with regard to case);
// a command holding "AT+CFUN=15" restarts the module: sent once, its reply not looked at, then a
// 20 s pause. 0 pass, 1 fail (an empty parameter or fewer than three fields included). Fills the
// record's value, error code, status, result and low limit (the check text) and writes the CSV
// line, the XML element, the run-log and console lines and the banner.
int TEST_SEND_CHECK_AT(const char* szParam, TEST_RECORD* pTest);
