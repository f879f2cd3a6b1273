// The names of the run's result files, built once at start from the local date and time, and the
// log folder. Each name must fit its 260-byte buffer: a false result means a name did not fit,
// which is a set-up error for the caller (the buffer then holds no usable name).
#pragma once

#include <cstddef>

#include "plat/types.h"
#include "plat/clock.h"

// True when the model text names one of the LTE modules (K414, K416, K412); the P270 family
// gets a log folder per day and time-stamped XML names.
bool IsLteModel(const char* szModel);

// "<m_szLogDir>\LOG", the folder that holds every result of the tool's runs, before
// NameLogFolder: the one-run-at-a-time lock is keyed on it.
bool NameResultsFolder(char* szFolder, std::size_t size);
// m_szLogDir gets "\LOG\" and, for the P270 family (by m_szModel), the date "%04d%02d%02d";
// m_szItemFileDir ".\LOG" (m_szLogDir was the tool's folder) or "<LOG_PATH>\LOG".
bool NameLogFolder(const plat::SYSTEMTIME& first);
// m_szLogFile "<log folder>\YYYYMMDDhhmmss.txt" and m_szScenarioLogFile "<log folder>\log.txt".
// When that second's run log or CSV file is there (an earlier run of the same second), the run's
// names take the first free number: "YYYYMMDDhhmmss_1.txt", "_2" ...; no earlier file is touched.
bool NameRunLogFiles(const plat::SYSTEMTIME& second);
// m_szXmlFile, m_szXmlFileName and m_szXmlInfoIni by the model and the option in
// m_szCmdLineBuffer ("RSSI_output.xml", "GNSS_output.xml" or "COMMON_output.xml"; for the P270
// family time-stamped names and no info file).
bool NameXmlFiles(const plat::SYSTEMTIME& first);
// m_szCsvFile "<log folder>\YYYYMMDDhhmmss.csv", with the run log's number.
bool NameCsvFile(const plat::SYSTEMTIME& second);

// Creates m_szLogDir with the folders above it that are missing (at most 10 steps): 1 when the
// folder was made or is there, 0 when it could not be made.
int CreateLogFolder();
