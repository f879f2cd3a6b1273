// The GNSS test through the chip maker's GNSS tool (".\OrvikGNSS\OrvikGNSS.exe"): the tool is run
// through the command interpreter with its output redirected into the GNSS log file, its time to
// first fix and its satellites' signal-to-noise values read back and the highest of them (the CN)
// judged against two limits; a cold start records the fix time as a second result.
#pragma once

#include <string>

#include "core/test_record.h"
#include "plat/types.h"

// The restart request the item shows when the tool misbehaves, in the Chinese ANSI code page (936).
extern const char* const kGnssRestartMessage;

// Parameter "OrvikGNSS.exe <arguments>,<min CN>,<max CN>": 0 pass, 1 fail, 1101 empty text; 0 with
// nothing recorded when a field is missing, or for "periodic" while PERIODIC_FLAG is 0.
int TEST_GNSS(const char* szParam, TEST_RECORD* pTest);

// Runs the interpreter with the arguments, waits for it (periodic mode: m_iGnssFixTime seconds,
// then ends the tool it started), reads the output file and parses it. True when the run is valid.
bool RunGnssTool(const std::string& strArguments, const char* szOutputPath, const char* szExpected);
// The cold start's output: the TTFF into m_strGnssTtff, the "SNR:" values into m_iGnssCn. False when
// the tool reported a fix time of zero.
bool ParseGnssToolLog();
// Ends the first running process of that executable name (without regard to case) that the given
// process started: 1 when one was ended, 0 when there is none.
int KillProcessByName(const char* szExeName, plat::DWORD dwParentId);
