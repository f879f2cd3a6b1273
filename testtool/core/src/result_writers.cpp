// The run's line writers, the per-item files and the console banners.
#include "core/result_writers.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/globals.h"
#include "core/text_helpers.h"
#include "plat/afx_file.h"
#include "plat/clock.h"
#include "plat/files.h"

using namespace plat;

namespace {

// The run log and the CSV file share one file object, the scenario log has its own; each call
// opens and closes its file.
CStdioFile g_fileLogCsv;
CStdioFile g_fileScenario;

constexpr UINT kAppendText = CStdioFile::modeCreate | CStdioFile::modeNoTruncate | CStdioFile::modeWrite |
                             CStdioFile::typeText;

// The caller's text formatted and cut to `size` - 1 characters.
std::string Formatted(std::size_t size, const char* szFormat, va_list args) {
  if (szFormat == nullptr) return {};
  std::string text(size, '\0');
  const int n = std::vsnprintf(text.data(), size, szFormat, args);
  if (n < 0) return {};
  text.resize(std::min<std::size_t>(static_cast<std::size_t>(n), size - 1));
  return text;
}

std::string TimeStamp() {
  SYSTEMTIME now{};
  GetLocalTime(&now);
  char stamp[32] = {};
  FormatText(stamp, sizeof stamp, "%.2d:%.2d:%.2d.%.3d", now.wHour, now.wMinute, now.wSecond, now.wMilliseconds);
  return stamp;
}

void AppendLine(CStdioFile& file, const char* szPath, const std::string& line) {
  if (!file.Open(szPath, kAppendText)) return;
  file.SeekToEnd();
  file.WriteString(line.c_str());
  file.WriteString("\n");
  file.Close();
}

// An item name becomes a file name in the LOG folder: one that could lead out of it (a folder
// separator, a drive colon, or a name of dots only) is refused.
bool IsPlainFileName(const char* szItem) {
  if (szItem == nullptr || *szItem == '\0') return false;
  if (std::strpbrk(szItem, "\\/:") != nullptr) return false;
  return std::strspn(szItem, ".") != std::strlen(szItem);
}

void PrintBanner(const char* const* rows, int indent) {
  std::printf("%24s\n", "");
  for (int i = 0; i < 7; ++i) std::printf("%*s%s\n", indent, "", rows[i]);
  std::printf("%24s\n", "");
  std::fflush(stdout);
}

}  // namespace

int WriteLog(const char* szFormat, ...) {
  if (!m_bCreateLogFolder) return 0;
  const std::string stamp = TimeStamp();
  va_list args;
  va_start(args, szFormat);
  const std::string text = Formatted(kLogTextSize, szFormat, args);
  va_end(args);
  AppendLine(g_fileLogCsv, m_szLogFile, stamp + ": " + text);
  return 0;
}

int WriteScenarioLog(const char* szFormat, ...) {
  if (m_iScenarioMode != 1) return 0;
  const std::string stamp = TimeStamp();
  va_list args;
  va_start(args, szFormat);
  const std::string text = Formatted(kLogTextSize, szFormat, args);
  va_end(args);
  AppendLine(g_fileScenario, m_szScenarioLogFile, stamp + ": " + text);
  return 0;
}

int WriteCsvLine(const char* szFormat, ...) {
  if (!m_bCreateLogFolder) return 0;
  va_list args;
  va_start(args, szFormat);
  const std::string text = Formatted(kCsvTextSize, szFormat, args);
  va_end(args);
  AppendLine(g_fileLogCsv, m_szCsvFile, text);
  return 0;
}

int WriteXmlInfoLine(const char* szFormat, ...) {
  if (!m_bCreateLogFolder) return 0;
  va_list args;
  va_start(args, szFormat);
  const std::string text = Formatted(kXmlInfoTextSize, szFormat, args);
  va_end(args);
  CStdioFile file;
  AppendLine(file, m_szXmlInfoIni, text);
  return 0;
}

void CopyLogToItemFile(const char* szItem) {
  if (!m_bCreateLogFolder || !IsPlainFileName(szItem)) return;
  char szDir[kPathSize] = {};
  const DWORD n = GetCurrentDirectoryA(sizeof szDir, szDir);
  if (n == 0 || n >= sizeof szDir) return;
  char szPath[kPathSize] = {};
  if (!FormatText(szPath, sizeof szPath, "%s\\LOG\\%s.txt", szDir, szItem)) return;
  CopyFileA(m_szLogFile, szPath, FALSE);
}

void WriteItemResultFile(const char* szItem, int iResult) {
  if (!IsPlainFileName(szItem)) return;
  char szPath[kPathSize] = {};
  if (!FormatText(szPath, sizeof szPath, ".\\LOG\\%s.txt", szItem)) return;
  CStdioFile file;
  if (!file.Open(szPath, CStdioFile::modeCreate | CStdioFile::modeWrite | CStdioFile::typeText)) return;
  file.WriteString(iResult == 0 ? "PASS" : "FAIL");
  file.Close();
}

void PrintPassBanner() {
  if (m_iShowPassFailFlag != 1) return;
  static const char* const rows[7] = {
      "#######      ##      ######    ###### ",  //
      "##    ##    ####    ##    ##  ##    ##",  //
      "##    ##   ##  ##   ##        ##      ",  //
      "#######   ##    ##   ######    ###### ",  //
      "##        ########        ##        ##",  //
      "##        ##    ##  ##    ##  ##    ##",  //
      "##        ##    ##   ######    ###### ",  //
  };
  PrintBanner(rows, 20);
}

void PrintFailBanner() {
  if (m_iShowPassFailFlag != 1) return;
  static const char* const rows[7] = {
      "########     ##     ###  ##      ",  //
      "##          ####     #   ##      ",  //
      "##         ##  ##    #   ##      ",  //
      "######    ##    ##   #   ##      ",  //
      "##        ########   #   ##      ",  //
      "##        ##    ##   #   ##      ",  //
      "##        ##    ##  ###  ########",  //
  };
  PrintBanner(rows, 22);
}
