/*
 * Helpers for items that take their step from a word in the parameter. EnterItemStep joins that
 * word to the item name, after which callers search the name with ItemNameHas. SwitchTableUse
 * turns a module setting on or off and reports through the record and its status.
 */
#include "rftables/item_step.h"

#include <cctype>
#include <cstring>

#include "core/globals.h"
#include "core/item_exchange.h"
#include "core/text_helpers.h"

namespace {

constexpr const char* kSeparators = ", \t\r\n";

}  // namespace

int EnterItemStep(const char* szParam, TEST_RECORD* pTest) {
  if (szParam == nullptr || *szParam == '\0') return UnknownItemStep(pTest);
  char szCopy[kItemParamCopySize] = {};
  CopyText(szCopy, szParam);
  char* pWord = szCopy + std::strspn(szCopy, kSeparators);
  if (*pWord == '\0') return 0;
  // Cuts after the first word, so " LTE, x" gives "LTE" and the rest is ignored.
  pWord[std::strcspn(pWord, kSeparators)] = '\0';
  char szWord[kStepWordSize] = {};
  CopyText(szWord, pWord);
  char szItem[sizeof pTest->szTestItem] = {};
  // Formatted into a separate buffer because the name is also an input; printing it onto itself
  // would overlap.
  FormatText(szItem, sizeof szItem, "%s_%s", pTest->szTestItem, szWord);
  CopyText(pTest->szTestItem, szItem);
  return kStepGoesOn;
}

int UnknownItemStep(TEST_RECORD* pTest) {
  CopyText(pTest->szTestValue, "FAIL");
  return kEmptyParameterResult;
}

bool ItemNameHas(const TEST_RECORD* pTest, const char* szWord) { return std::strstr(pTest->szTestItem, szWord) != nullptr; }

bool HoldsNoCase(const char* szText, const char* szPart) {
  const std::size_t n = std::strlen(szPart);
  if (n == 0) return true;
  for (const char* p = szText; *p != '\0'; ++p) {
    std::size_t i = 0;
    // The test for the end of the text keeps a partial match at its tail from reading past it.
    while (i < n && p[i] != '\0' &&
           std::toupper(static_cast<unsigned char>(p[i])) == std::toupper(static_cast<unsigned char>(szPart[i]))) {
      ++i;
    }
    if (i == n) return true;
  }
  return false;
}

int SwitchTableUse(const char* szCommand, bool bEnable, bool bUncodedOnEnable, TEST_RECORD* pTest) {
  ItemAtOptions options;
  options.mbimPath = ITEM_MBIM_PLAIN;
  if (bEnable) {
    options.logForm = ITEM_LOG_RETSOURCE;
    if (bUncodedOnEnable) options.answerForm = ITEM_ANSWER_UNCODED;
  }
  char szLine[64];
  FormatText(szLine, sizeof szLine, "AT+%s?", szCommand);
  // Asks for the state first, so a module already in the wanted state gets no write.
  if (SendItemAt(szLine, 5000, options) != ITEM_ANSWER) return 1;
  char szState[64];
  FormatText(szState, sizeof szState, "+%s: %d", szCommand, bEnable ? 1 : 0);
  if (std::strstr(m_szAtResponse, szState) != nullptr) {
    CopyText(pTest->szTestValue, "OK");
    return 0;
  }
  FormatText(szLine, sizeof szLine, "AT+%s=%d", szCommand, bEnable ? 1 : 0);
  if (SendItemAt(szLine, 5000, options) != ITEM_ANSWER) return 1;
  // The module took the switch only when it says OK; any other answer leaves its state unknown.
  if (std::strstr(m_szAtResponse, "OK") == nullptr) {
    CopyText(pTest->szTestValue, "ERROR");
    // With the uncoded form the failure shows in the value and status, but no error code is set
    // here.
    if (options.answerForm == ITEM_ANSWER_CODED) CopyText(pTest->szErrorCode, "2");
    return 1;
  }
  CopyText(pTest->szTestValue, "OK");
  return 0;
}
