// The module's ACM (COM) port switched on ("debug on") and off ("debug off"): through the chip
// maker's telephony tool (".\KestrelBin\KestrelCMD.exe", run through the command interpreter with
// its output in ".\KestrelBin\tmp.log"), or by AT commands that change the module's USB mode and
// restart it. After "debug off" no COM port of the module may answer any more.
#pragma once

#include "core/test_record.h"

// Parameter "<switch command>,<expected result>": 0 pass (also "No Test"), 1 fail, 1101 empty text.
int TEST_ACM(const char* szParam, TEST_RECORD* pTest);
int TEST_ACM_ATMETHOD(const char* szParam, TEST_RECORD* pTest);

// "debug on" through the telephony tool, up to three tries: 1 the port is open (or the feature is
// off), 0 failed. Ends the program with 255 when the tool is missing.
int OpenAcmPortByTool();
// One switch command through the tool: 1 success, 0 failure. Ends the program when the tool is
// missing.
int RunAcmSwitchTool(const char* szCommand);
// The switch by AT commands: 1 success, 0 failure (a failed command leaves its value and code in
// the record).
int SwitchAcmPortByAt(const char* szCommand, TEST_RECORD* pTest);
// The check after "debug off": the tool's own COM link is closed first (an open port cannot be
// opened a second time, so it would never answer the probe), then every port of the module is
// probed on a port object of its own. 1 when none answers; otherwise 0, and the link is opened
// again when there was one.
int CheckAcmPortClosed();
