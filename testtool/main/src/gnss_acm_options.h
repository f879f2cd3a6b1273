// The options of the GNSS and ACM items: "-f:OrvikGNSS.exe" (the GNSS tool), "-f:KestrelCMD.exe"
// (the ACM port switch) and "-f:GNSS" (the GNSS fix by AT commands), each given the command line
// from its tool word on; and their scenario commands GNSS, ACM and GNSS_ATMETHOD.
#pragma once

#include "option_dispatch.h"

DispatchEnd RunOrvikGnssOption();
DispatchEnd RunKestrelOption();
DispatchEnd RunGnssAtOption();

// The scenario commands' items, given the line's parameter text.
int RunGnssScenario(const char* szParam);
int RunAcmScenario(const char* szParam);
int RunGnssAtScenario(const char* szParam);

// The ACM port switched on at start-up when the command line holds "debug on" (any model but
// K412): false when that failed, after the run's FAIL line; the run then ends with 255.
bool OpenAcmPortAtStartUp();
