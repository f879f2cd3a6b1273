// The satellite summary of the GNSS items: the GSV sentences of a log (the GNSS tool's output or
// the capture of the AT method) printed per constellation with each satellite's signal-to-noise
// value, the highest of them kept as the item's CN (m_iGnssCn). And the state both GNSS items
// share besides the globals of the core.
#pragma once

#include "plat/afx_string.h"

extern int m_iGnssFixTime;                // seconds: the periodic tool run, the AT method's capture
extern plat::CString m_strGsvTag;         // constellation of the sentence summarised last
extern int m_iGnssSnrCount;               // signal-to-noise values read since the parser started
extern bool m_bGnssSummaryBanner;         // the summary banner is still to be written
extern bool m_bGnssNoTtff;                // AT method, K416: "NOTTFF" in the parameter
extern bool m_bGnssDebug;                 // AT method, K416: "DEBUG" in the parameter
extern plat::CString m_strGnssRequestId;  // id of the module's running location request

// The capture window of a fix time in seconds, in milliseconds (none for a fix time of 0 or less).
// False, with the refusal in the run log and on the console, when the window does not fit an int
// (a fix time above 2147483 s): the item then runs nothing.
bool GnssFixWindowMs(int iFixTime, int* piWindowMs);

// The GNSS tool's output file, or the AT method's capture: "tmp.log" in the folder LOG of the
// current folder while log files are made, else in the current folder. False when the path does
// not fit.
bool GnssLogPath(char* szPath, int iSize);

// Every GSV sentence of the file (one that holds its "*") summarised, from the first line.
void ParseGnssLog();
// Constellation 1 GPGSV, 2 GLGSV, 3 GQGSV, 4 GBGSV, 5 GAGSV: the summary of one sentence with its
// satellites in view (field 3); another number prints nothing.
void CollectGsvSatellites(int iConstellation, const char* szSentence);
void PrintGnssSummary(int iConstellation, const char* szSentence, const char* szSatellites);
// The summary of one line as ParseGnssLog handles it (GSV sentences only); shared with the AT
// method's parsers.
void SummariseGsvLine(const char* szLine);
