// The names of the run's result files and the log folder.
#include "core/result_files.h"

#include <cstring>

#include "core/globals.h"
#include "core/text_helpers.h"
#include "plat/errors.h"
#include "plat/files.h"
#include "plat/text.h"

using namespace plat;

namespace {

// Case-insensitive substring test, as the option tests are.
bool ContainsNoCase(const char* text, const char* part) {
  const std::size_t n = std::strlen(part);
  for (const char* p = text; *p != '\0'; ++p) {
    if (_strnicmp(p, part, n) == 0) return true;
  }
  return n == 0;
}

bool Fail(char* buffer) {
  buffer[0] = '\0';
  return false;
}

bool Exists(const char* szPath) { return GetFileAttributesA(szPath) != INVALID_FILE_ATTRIBUTES; }

// The number that this run's log and CSV names carry after their time stamp (0: none).
int g_runNumber = 0;

// "<log folder>\YYYYMMDDhhmmss" and, for a number above 0, "_<number>".
bool RunFileStem(char (&szStem)[kPathSize], const SYSTEMTIME& second, int number) {
  bool ok = FormatText(szStem, sizeof szStem, "%s\\%04d%02d%02d%02d%02d%02d", m_szLogDir, second.wYear, second.wMonth,
                       second.wDay, second.wHour, second.wMinute, second.wSecond);
  if (ok && number > 0) {
    const std::size_t n = std::strlen(szStem);
    ok = FormatText(szStem + n, sizeof szStem - n, "_%d", number);
  }
  return ok;
}

}  // namespace

bool IsLteModel(const char* szModel) {
  return std::strstr(szModel, "K414") != nullptr || std::strstr(szModel, "K416") != nullptr ||
         std::strstr(szModel, "K412") != nullptr;
}

bool NameLogFolder(const SYSTEMTIME& first) {
  char szDir[kPathSize] = {};
  bool ok = FormatText(szDir, sizeof szDir, "%s\\LOG\\", m_szLogDir);
  if (ok && !IsLteModel(m_szModel)) {
    const std::size_t n = std::strlen(szDir);
    ok = FormatText(szDir + n, sizeof szDir - n, "%04d%02d%02d", first.wYear, first.wMonth, first.wDay);
  }
  // The per-item files stand in the LOG folder of the results: the tool folder's, or LOG_PATH's.
  char szItemDir[kPathSize] = {};
  const bool ownFolder = _stricmp(m_szLogDir, m_szCurrentDir) == 0;
  ok = ok && (ownFolder ? CopyText(szItemDir, ".\\LOG") : FormatText(szItemDir, sizeof szItemDir, "%s\\LOG", m_szLogDir));
  if (!ok) return Fail(m_szLogDir);
  CopyText(m_szLogDir, szDir);
  CopyText(m_szItemFileDir, szItemDir);
  return true;
}

bool NameResultsFolder(char* szFolder, std::size_t size) {
  if (FormatText(szFolder, size, "%s\\LOG", m_szLogDir)) return true;
  if (size > 0) szFolder[0] = '\0';
  return false;
}

bool NameRunLogFiles(const SYSTEMTIME& second) {
  // A run log or CSV file of that second is an earlier run's (two runs in one second): this run's
  // files take the next free number after the time stamp, and the earlier ones stay.
  constexpr int kMostRunsInASecond = 1000;
  g_runNumber = -1;
  for (int number = 0; number < kMostRunsInASecond && g_runNumber < 0; ++number) {
    char szStem[kPathSize] = {};
    char szCsv[kPathSize] = {};
    if (!RunFileStem(szStem, second, number) || !FormatText(m_szLogFile, sizeof m_szLogFile, "%s.txt", szStem) ||
        !FormatText(szCsv, sizeof szCsv, "%s.csv", szStem)) {
      g_runNumber = 0;
      return Fail(m_szLogFile);
    }
    if (!Exists(m_szLogFile) && !Exists(szCsv)) g_runNumber = number;
  }
  if (g_runNumber < 0) {
    g_runNumber = 0;
    return Fail(m_szLogFile);
  }
  if (!FormatText(m_szScenarioLogFile, sizeof m_szScenarioLogFile, "%s\\log.txt", m_szLogDir)) {
    return Fail(m_szScenarioLogFile);
  }
  return true;
}

bool NameXmlFiles(const SYSTEMTIME& first) {
  if (!IsLteModel(m_szModel)) {
    m_szXmlInfoIni[0] = '\0';
    if (!FormatText(m_szXmlFile, sizeof m_szXmlFile, "%s\\%04d%02d%02d%02d%02d%02d.xml", m_szLogDir, first.wYear,
                    first.wMonth, first.wDay, first.wHour, first.wMinute, first.wSecond)) {
      return Fail(m_szXmlFile);
    }
    FormatText(m_szXmlFileName, sizeof m_szXmlFileName, "RSSI_output_%02d%02d%04d_%02d%02d%02d.xml", first.wMonth,
               first.wDay, first.wYear, first.wHour, first.wMinute, first.wSecond);
    return true;
  }
  const char* name = "COMMON_output.xml";
  if (ContainsNoCase(m_szCmdLineBuffer, "-f:WCDMA_RX") || ContainsNoCase(m_szCmdLineBuffer, "-f:LTE_RX")) {
    name = "RSSI_output.xml";
  } else if (ContainsNoCase(m_szCmdLineBuffer, "-f:GNSS") || ContainsNoCase(m_szCmdLineBuffer, "-f:OrvikGNSS.exe")) {
    name = "GNSS_output.xml";
  }
  CopyText(m_szXmlFileName, name);
  if (!FormatText(m_szXmlFile, sizeof m_szXmlFile, "%s\\%s", m_szLogDir, name)) return Fail(m_szXmlFile);
  if (!FormatText(m_szXmlInfoIni, sizeof m_szXmlInfoIni, "%s\\QV_XML_INFO.ini", m_szLogDir)) {
    return Fail(m_szXmlInfoIni);
  }
  return true;
}

bool NameCsvFile(const SYSTEMTIME& second) {
  char szStem[kPathSize] = {};
  if (!RunFileStem(szStem, second, g_runNumber) || !FormatText(m_szCsvFile, sizeof m_szCsvFile, "%s.csv", szStem)) {
    return Fail(m_szCsvFile);
  }
  return true;
}

int CreateLogFolder() {
  char szPath[kPathSize] = {};
  CopyText(szPath, m_szLogDir);
  const std::size_t start = std::strlen(szPath);
  if (start == 0) return 0;
  std::size_t cursor = start;
  for (int attempt = 0; attempt < 10; ++attempt) {
    if (CreateDirectoryA(szPath, nullptr) || GetLastError() == ERROR_ALREADY_EXISTS) {
      if (cursor == start) return 1;
      // One level down: the backslash back, the next component's end.
      szPath[cursor] = '\\';
      std::size_t next = cursor + 1;
      while (next < start && szPath[next] != '\\' && szPath[next] != '\0') ++next;
      cursor = next;
      if (cursor < start) szPath[cursor] = '\0';
    } else if (GetLastError() == ERROR_PATH_NOT_FOUND) {
      // One level up: end the path at the nearest backslash at or before the cursor.
      std::size_t back = cursor;
      while (back > 0 && szPath[back] != '\\') --back;
      if (back == 0) return 0;
      szPath[back] = '\0';
      cursor = back;
    } else {
      return 0;
    }
  }
  return 0;
}
