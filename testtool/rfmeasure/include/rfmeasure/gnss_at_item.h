// The GNSS fix test by AT commands: the module's location engine prepared, one location request
// started, its NMEA output captured on the COM (ACM) port until a valid position arrives or the
// preset fix time runs out, the request stopped, the satellite summary printed and the highest
// signal-to-noise value (the CN) judged; the time to first fix is recorded as a second result.
// The Windows location service is kept off the receiver meanwhile when System.ini asks for it.
#pragma once

#include "core/test_record.h"

// Parameter "GNSS,<preset fix time s>,<min CN>,<max CN>[,NOTTFF|DEBUG]": 0 pass, 1 fail, 1101 empty
// text; 0 with nothing recorded when one of the first four fields is missing.
int TEST_GNSS_ATMETHOD(const char* szParam, TEST_RECORD* pTest);

// The module dialogue: 0 a fix was captured (and the NOTTFF and DEBUG cases), 1 otherwise.
int RunGnssFixTest(TEST_RECORD* pTest);
// Sends the location request on the open COM port and reads the port into the capture file until
// a valid RMC sentence arrives (0, the TTFF in m_strGnssTtff) or the window ends (1; 0 with NOTTFF).
int CaptureGnssFixOnCom(const char* szCommand, int iWindowMs);
// The satellite summary of the capture's last part: from the fourth-last or the second-last line
// holding "OK" on.
void ParseGnssLogOnFail();
void ParseGnssLogOnFix();
// The module's request id, as the capture takes it from the fourth word of a "request id" line:
// only digits, at most 9 of them; anything else is no id.
bool IsRequestId(const char* szWord);
