/*
 * Gives the table items their common steps: finding a table file in the current directory, talking
 * to the operator, cutting the parameter text into words, refusing a command that is too long and
 * sending one command. Results go back through return values, the caller's buffers and the
 * TEST_RECORD. EnterAntConfigItem combines the word cutter with the record at the start of an item
 * and also leaves the mode and table words in globals.
 */
#include "table_item_helpers.h"

#include <cstdio>
#include <cstring>

#include "core/result_writers.h"
#include "core/text_helpers.h"
#include "rftables/ant_config_table.h"
#include "plat/clock.h"
#include "plat/files.h"
#include "plat/misc.h"
#include "plat/process.h"

using namespace plat;

namespace {

constexpr const char* kParamSeparators = ", \t\r\n";
// How much of a refused command the run log shows.
constexpr int kShownCommandStart = 80;

}  // namespace

bool FormTableFilePath(char* szPath, std::size_t size, const char* szName) {
  char szDir[kPathSize] = {};
  const DWORD dwLength = GetCurrentDirectoryA(sizeof szDir, szDir);
  // GetCurrentDirectoryA returns 0 on failure and the size it needs when the buffer is too small,
  // so in both cases szDir holds no usable path.
  if (dwLength == 0 || dwLength >= sizeof szDir) {
    if (size > 0) szPath[0] = '\0';
    return false;
  }
  if (!FormatText(szPath, size, "%s\\%s", szDir, szName)) {
    szPath[0] = '\0';
    return false;
  }
  return GetFileAttributesA(szPath) != INVALID_FILE_ATTRIBUTES;
}

void EndToolForMissingFile(const char* szMessage) {
  MessageBoxA(nullptr, szMessage, nullptr, MB_OK);
  // ExitProcess does not take the C runtime's normal way out, so buffered console text is written
  // before it.
  std::fflush(stdout);
  ExitProcess(0);
}

void ShowTableMessage(const char* szText) { MessageBoxA(nullptr, szText, nullptr, MB_OK); }

void PrintResetNote() {
  std::printf("Note:Please Reset Your Device!!!\n\n");
  WriteLog("Note:Please Reset Your Device!!!\n\n");
}

void PauseAfterAnswer(unsigned int uMilliseconds) { Sleep(uMilliseconds); }

ParamWords::ParamWords(const char* szParam) {
  if (szParam != nullptr) CopyText(m_szText, szParam);
}

bool ParamWords::Next(char* szWord, std::size_t size) {
  const char* p = m_pNext + std::strspn(m_pNext, kParamSeparators);
  if (*p == '\0') {
    m_pNext = p;
    return false;
  }
  const std::size_t length = std::strcspn(p, kParamSeparators);
  // With a 50-byte buffer a 60-character word is cut to 49, yet m_pNext moves past all 60, so the
  // rest does not come back as a word of its own. size must be at least 1, or size - 1 wraps
  // round.
  const std::size_t kept = length < size - 1 ? length : size - 1;
  std::memcpy(szWord, p, kept);
  szWord[kept] = '\0';
  m_pNext = p + length;
  return true;
}

bool CommandFits(const CString& strCommand, TEST_RECORD* pTest, int iLimit) {
  if (strCommand.GetLength() <= iLimit) return true;
  CopyText(pTest->szTestValue, "ERROR");
  CopyText(pTest->szErrorCode, "2");
  WriteLog("Command Longer Than %d Characters, Not Sent:%s...", iLimit,
           strCommand.Left(kShownCommandStart).GetString());
  return false;
}

ItemAnswerClass SendTableAt(const char* szCommand, int iComTimeoutMs, ItemMbimPath mbimPath, ItemLogForm logForm,
                            const char* szLogLabel) {
  ItemAtOptions options;
  options.mbimPath = mbimPath;
  options.logForm = logForm;
  options.szLogLabel = szLogLabel;
  options.answerForm = ITEM_ANSWER_CODED;
  return SendItemAt(szCommand, iComTimeoutMs, options);
}

int EnterAntConfigItem(const char* szParam, TEST_RECORD* pTest) {
  constexpr int kEmptyParameter = 1101;
  constexpr int kWordSize = 50;
  WriteLog("Input data:[%s]", szParam != nullptr ? szParam : "");
  if (szParam == nullptr || szParam[0] == '\0') return kEmptyParameter;
  ParamWords words(szParam);
  char szMode[kWordSize] = {};
  char szTable[kWordSize] = {};
  if (!words.Next(szMode, sizeof szMode)) return 0;
  m_strAntConfigMode = szMode;
  if (!words.Next(szTable, sizeof szTable)) return 0;
  m_strAntConfigTable = szTable;
  // The new name is built in a buffer of its own because the old name is one of its parts;
  // formatting straight into szTestItem would overwrite the text being read.
  char szName[sizeof pTest->szTestItem] = {};
  FormatText(szName, sizeof szName, "%s_%s_%s", pTest->szTestItem, szMode, szTable);
  CopyText(pTest->szTestItem, szName);
  return kAntItemGoesOn;
}
