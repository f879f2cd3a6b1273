/*
 * Helpers for running an outside program from a test item: they split the item parameter into
 * fields, check a command line against a tool name and a set of characters, start the hidden
 * command interpreter, and read a text file and a number back. They do not call one another, so
 * the caller decides the order. The split also leaves the whole parameter in the shared
 * m_szItemParam.
 */
#include "rfmeasure/outside_tool.h"

#include <climits>
#include <cstring>

#include "core/globals.h"
#include "core/text_helpers.h"
#include "plat/afx_file.h"
#include "plat/shell.h"
#include "plat/text.h"

using namespace plat;

namespace {

bool IsSeparator(char c) { return c == ',' || c == '#' || c == '$'; }

bool IsSafeArgumentChar(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == ' ' ||
         std::strchr("=:._-+/", c) != nullptr;
}

}  // namespace

// Runs of separators count as one and blank fields are dropped, so "A, B##C" gives "A", "B", "C".
// An empty field therefore moves the later ones forward.
std::vector<std::string> SplitItemFields(const char* szParam) {
  std::vector<std::string> fields;
  std::memset(m_szItemParam, 0, sizeof m_szItemParam);
  if (szParam == nullptr) return fields;
  CopyText(m_szItemParam, szParam);
  const char* p = m_szItemParam;
  while (*p != '\0') {
    while (*p != '\0' && IsSeparator(*p)) ++p;
    const char* pEnd = p;
    while (*pEnd != '\0' && !IsSeparator(*pEnd)) ++pEnd;
    if (pEnd == p) break;
    char szField[kItemFieldSize] = {};
    const std::size_t length = static_cast<std::size_t>(pEnd - p);
    // A field too long for the buffer is cut, leaving room for the end mark.
    std::memcpy(szField, p, length < sizeof szField - 1 ? length : sizeof szField - 1);
    Trim(szField);
    if (szField[0] != '\0') fields.emplace_back(szField);
    p = pEnd;
  }
  return fields;
}

// The name must match from the start, in either case, and be followed by a space or the end, so
// "toolx" does not pass for "tool". Everything after it must be in the allowed set, which leaves
// out quotes, "&", "|" and ">".
bool IsSafeToolCommand(const std::string& strCommand, const char* szToolName) {
  const std::size_t nameLength = std::strlen(szToolName);
  if (strCommand.size() < nameLength || _strnicmp(strCommand.c_str(), szToolName, nameLength) != 0) return false;
  if (strCommand.size() > nameLength && strCommand[nameLength] != ' ') return false;
  for (std::size_t i = nameLength; i < strCommand.size(); ++i) {
    if (!IsSafeArgumentChar(strCommand[i])) return false;
  }
  return true;
}

HANDLE StartInterpreter(const std::string& strArguments) {
  SHELLEXECUTEINFOA info{};
  info.cbSize = sizeof info;
  // Without this flag no process handle is returned. The caller owns the handle and must close it.
  info.fMask = SEE_MASK_NOCLOSEPROCESS;
  info.lpVerb = "open";
  info.lpFile = "cmd.exe";
  info.lpParameters = strArguments.c_str();
  info.lpDirectory = nullptr;
  info.nShow = SW_HIDE;
  if (!ShellExecuteExA(&info)) return nullptr;
  return info.hProcess;
}

// A file that cannot be opened gives the same empty text as an empty file.
std::string ReadTextFile(const char* szPath) {
  std::string text;
  CStdioFile file;
  if (!file.Open(szPath, CStdioFile::modeRead | CStdioFile::typeText)) return text;
  char buffer[4096];
  for (UINT n = 0; (n = file.Read(buffer, sizeof buffer)) > 0;) text.append(buffer, n);
  file.Close();
  return text;
}

int LeadingInt(const char* szText) {
  if (szText == nullptr) return 0;
  const char* p = szText;
  while (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n') ++p;
  bool negative = false;
  if (*p == '+' || *p == '-') negative = *p++ == '-';
  long long value = 0;
  for (; *p >= '0' && *p <= '9'; ++p) {
    value = value * 10 + (*p - '0');
    // Stops before the sum can overflow. One above INT_MAX is let through so that "-2147483648" is
    // read exactly; "99999999999" breaks off at 9999999999 and is returned as INT_MAX.
    if (value > static_cast<long long>(INT_MAX) + 1) break;
  }
  if (negative) value = -value;
  if (value > INT_MAX) return INT_MAX;
  if (value < INT_MIN) return INT_MIN;
  return static_cast<int>(value);
}
