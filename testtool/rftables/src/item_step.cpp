#include "rftables/item_step.h"

#include <cctype>
#include <cstring>

#include "core/globals.h"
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
  pWord[std::strcspn(pWord, kSeparators)] = '\0';
  char szWord[kStepWordSize] = {};
  CopyText(szWord, pWord);
  char szItem[sizeof pTest->szTestItem] = {};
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
    while (i < n && p[i] != '\0' &&
           std::toupper(static_cast<unsigned char>(p[i])) == std::toupper(static_cast<unsigned char>(szPart[i]))) {
      ++i;
    }
    if (i == n) return true;
  }
  return false;
}

