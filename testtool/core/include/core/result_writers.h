// The run's result writers: run log, scenario log, CSV file, XML info file, the per-item copy of
// the run log, the per-item PASS/FAIL file and the console banners. Each call opens and closes
// its file (C-runtime text mode: "\n" is written as CR LF); none reports an error. The line
// writers format like printf: a text the caller did not compose itself goes in as "%s".
#pragma once

#include <cstddef>

#include "plat/compiler.h"

// Buffer sizes of the formatted texts; a longer text is cut to them.
inline constexpr int kLogTextSize = 204800;
inline constexpr int kCsvTextSize = 1024;
inline constexpr int kXmlInfoTextSize = 10240;

// m_bCreateLogFolder: "HH:MM:SS.mmm: " + text + "\n" appended to m_szLogFile.
int WriteLog(const char* szFormat, ...) PLAT_PRINTF_FORMAT(1, 2);
// m_iScenarioMode 1: the same line appended to m_szScenarioLogFile.
int WriteScenarioLog(const char* szFormat, ...) PLAT_PRINTF_FORMAT(1, 2);
// m_bCreateLogFolder: text + "\n" appended to m_szCsvFile.
int WriteCsvLine(const char* szFormat, ...) PLAT_PRINTF_FORMAT(1, 2);

// A CSV row, formatted like printf, whose format puts each "%s" inside double quotes: each such
// argument is written as CSV writes a quoted field: a double quote doubled, a line break (CR LF,
// CR or LF) replaced by one blank, so that a row stays on one line, control characters other
// than tab left out and access codes masked. A row longer than the buffer (or than the CSV
// writer takes) is cut within its longest fields, never across a field, so every row keeps the
// fields of its form. True when nothing was cut.
bool FormatCsvRow(char* szDest, std::size_t size, const char* szFormat, ...) PLAT_PRINTF_FORMAT(3, 4);
// m_bCreateLogFolder: text + "\n" appended to m_szXmlInfoIni.
int WriteXmlInfoLine(const char* szFormat, ...) PLAT_PRINTF_FORMAT(1, 2);

// m_bCreateLogFolder: the run log copied over <cwd>\LOG\<item>.txt.
void CopyLogToItemFile(const char* szItem);
// Always: .\LOG\<item>.txt created or emptied, holding "PASS" for result 0 and "FAIL" otherwise.
void WriteItemResultFile(const char* szItem, int iResult);

// The line and a line break on standard output, access codes masked: for lines that carry the
// module's answers or the operator's commands.
void PrintLine(const char* szLine);

// m_iShowPassFailFlag 1: the PASS or FAIL banner on standard output.
void PrintPassBanner();
void PrintFailBanner();
