// The run's line writers, the per-item files and the console banners.
#include "core/result_writers.h"

#include <algorithm>
#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/access_code_mask.h"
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
// The text as a buffer of `size` bytes takes it (cut to size - 1). Most lines are short: they are
// formatted on the stack, and only a longer one gets a buffer of its length.
std::string Formatted(std::size_t size, const char* szFormat, va_list args) {
  if (szFormat == nullptr) return {};
  char line[1024];
  va_list again;
  va_copy(again, args);
  const int n = std::vsnprintf(line, std::min(size, sizeof line), szFormat, args);
  std::string text;
  if (n >= 0) {
    const std::size_t length = std::min<std::size_t>(static_cast<std::size_t>(n), size - 1);
    if (length < sizeof line) {
      text.assign(line, length);
    } else {
      text.resize(length);
      std::vsnprintf(text.data(), length + 1, szFormat, again);
    }
  }
  va_end(again);
  return text;
}

std::string TimeStamp() {
  SYSTEMTIME now{};
  GetLocalTime(&now);
  char stamp[32] = {};
  FormatText(stamp, sizeof stamp, "%.2d:%.2d:%.2d.%.3d", now.wHour, now.wMinute, now.wSecond, now.wMilliseconds);
  return stamp;
}

// Module text reaches these files: control characters other than tab, CR and LF are left out. A
// line that cannot be written (no file, no room on the disk) marks the run's results as not
// recorded, unless the result files are switched off (the scenario log is then written where it
// can be).
void AppendLine(CStdioFile& file, const char* szPath, const std::string& text) {
  const std::string line = WithoutControls(text.c_str());
  bool written = file.Open(szPath, kAppendText);
  if (written) {
    file.SeekToEnd();
    written = file.WriteString(line.c_str()) && file.WriteString("\n") && std::fflush(file.m_pStream) == 0;
    file.Close();
  }
  if (!written && m_bCreateLogFolder) m_bResultFilesFailed = true;
}

// An item name becomes a file name in the LOG folder: a name that Windows would not take as a
// plain file name of that folder is refused: a character it forbids in a file name (the folder
// separators and the drive colon among them, and every control character), a name of dots
// only, a name ending in a dot or a blank (which Windows strips), and a device name (CON, NUL,
// COM1 and the like, with or without an extension), which would reach the device.
bool IsPlainFileName(const char* szItem) {
  if (szItem == nullptr || *szItem == '\0') return false;
  for (const char* p = szItem; *p != '\0'; ++p) {
    if (static_cast<unsigned char>(*p) < 0x20 || std::strchr("<>:\"/\\|?*", *p) != nullptr) return false;
  }
  const std::string name(szItem);
  if (name.back() == '.' || name.back() == ' ') return false;
  std::string stem = name.substr(0, name.find('.'));
  while (!stem.empty() && stem.back() == ' ') stem.pop_back();
  for (char& c : stem) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  static const char* const kDevices[] = {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"};
  for (const char* device : kDevices) {
    if (stem == device) return false;
  }
  const bool numbered = stem.size() == 4 && (stem.rfind("COM", 0) == 0 || stem.rfind("LPT", 0) == 0) &&
                        stem[3] >= '0' && stem[3] <= '9';
  return !numbered;
}

// A value as the inside of a quoted CSV field.
std::string CsvFieldText(const std::string& value) {
  const std::string masked = WithoutControls(MaskAccessCode(value.c_str()).GetString());
  std::string out;
  for (std::size_t i = 0; i < masked.size(); ++i) {
    const char c = masked[i];
    if (c == '"') {
      out += "\"\"";
    } else if (c == '\r' || c == '\n') {
      if (c == '\r' && i + 1 < masked.size() && masked[i + 1] == '\n') ++i;
      out += ' ';
    } else {
      out += c;
    }
  }
  return out;
}

// One conversion of a printf format ("%-5d", "%ld", ...) with its argument.
std::string OneConversion(const std::string& spec, va_list* args) {
  char text[512] = {};
  const char conversion = spec.back();
  const bool isLong = spec.find('l') != std::string::npos;
  switch (conversion) {
    case 'd':
    case 'i':
    case 'c':
      if (isLong) {
        std::snprintf(text, sizeof text, spec.c_str(), va_arg(*args, long));
      } else {
        std::snprintf(text, sizeof text, spec.c_str(), va_arg(*args, int));
      }
      break;
    case 'u':
    case 'x':
    case 'X':
      if (isLong) {
        std::snprintf(text, sizeof text, spec.c_str(), va_arg(*args, unsigned long));
      } else {
        std::snprintf(text, sizeof text, spec.c_str(), va_arg(*args, unsigned));
      }
      break;
    case 'f':
    case 'g':
    case 'e':
      std::snprintf(text, sizeof text, spec.c_str(), va_arg(*args, double));
      break;
    default:
      break;
  }
  return text;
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
  AppendLine(g_fileLogCsv, m_szLogFile, stamp + ": " + MaskAccessCode(text.c_str()).GetString());
  return 0;
}

int WriteScenarioLog(const char* szFormat, ...) {
  if (m_iScenarioMode != 1) return 0;
  const std::string stamp = TimeStamp();
  va_list args;
  va_start(args, szFormat);
  const std::string text = Formatted(kLogTextSize, szFormat, args);
  va_end(args);
  AppendLine(g_fileScenario, m_szScenarioLogFile, stamp + ": " + MaskAccessCode(text.c_str()).GetString());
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

bool FormatCsvRow(char* szDest, std::size_t size, const char* szFormat, ...) {
  if (szDest == nullptr || size == 0) return false;
  struct Piece {
    std::string text;
    bool field;  // a "%s" argument, which may be cut
  };
  std::vector<Piece> pieces;
  va_list args;
  va_start(args, szFormat);
  for (const char* p = szFormat != nullptr ? szFormat : ""; *p != '\0';) {
    if (*p != '%') {
      if (pieces.empty() || pieces.back().field) pieces.push_back({"", false});
      pieces.back().text += *p++;
      continue;
    }
    const std::size_t length = std::strspn(p + 1, "-+ #0123456789.lh") + 2;
    const std::string spec(p, length);
    p += std::strlen(p) < length ? std::strlen(p) : length;
    if (spec.back() == '%') {
      pieces.push_back({"%", false});
    } else if (spec.back() == 's') {
      const char* value = va_arg(args, const char*);
      pieces.push_back({value != nullptr ? value : "", true});
    } else {
      pieces.push_back({OneConversion(spec, &args), false});
    }
  }
  va_end(args);
  const std::size_t limit = std::min<std::size_t>(size, kCsvTextSize) - 1;
  bool cut = false;
  std::string row;
  while (true) {
    row.clear();
    Piece* longest = nullptr;
    for (Piece& piece : pieces) {
      row += piece.field ? CsvFieldText(piece.text) : piece.text;
      if (piece.field && (longest == nullptr || piece.text.size() > longest->text.size())) longest = &piece;
    }
    if (row.size() <= limit || longest == nullptr || longest->text.empty()) break;
    const std::size_t over = std::max<std::size_t>(1, (row.size() - limit) / 2);  // a doubled quote takes two
    longest->text.resize(longest->text.size() - std::min(longest->text.size(), over));
    cut = true;
  }
  return CopyText(szDest, size, row.c_str()) && !cut;
}

void CopyLogToItemFile(const char* szItem) {
  if (!m_bCreateLogFolder || !IsPlainFileName(szItem)) return;
  char szPath[kPathSize] = {};
  if (!FormatText(szPath, sizeof szPath, "%s\\%s.txt", m_szItemFileDir, szItem) ||
      !CopyFileA(m_szLogFile, szPath, FALSE)) {
    m_bResultFilesFailed = true;
  }
}

void WriteItemResultFile(const char* szItem, int iResult) {
  if (!IsPlainFileName(szItem)) return;
  char szPath[kPathSize] = {};
  if (!FormatText(szPath, sizeof szPath, "%s\\%s.txt", m_szItemFileDir, szItem)) return;
  CStdioFile file;
  bool written = file.Open(szPath, CStdioFile::modeCreate | CStdioFile::modeWrite | CStdioFile::typeText);
  if (written) {
    written = file.WriteString(iResult == 0 ? "PASS" : "FAIL") && std::fflush(file.m_pStream) == 0;
    file.Close();
  }
  // Without the result files (the log folder switched off) this file is written where it can be.
  if (!written && m_bCreateLogFolder) m_bResultFilesFailed = true;
}

void PrintLine(const char* szLine) {
  std::printf("%s\n", MaskAccessCode(szLine).GetString());
  std::fflush(stdout);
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
