// The check of earlier results (CHECK_TEST_ITEMS_RESULTS).
#include "core/result_check_item.h"

#include <climits>
#include <cstring>
#include <string>

#include "core/config_files.h"
#include "core/control_items.h"
#include "core/globals.h"
#include "core/item_exchange.h"
#include "core/result_writers.h"
#include "core/text_helpers.h"
#include "plat/afx_file.h"
#include "plat/files.h"
#include "plat/text.h"

using namespace plat;

namespace {

constexpr const char* kFieldSeparators = ", \t\r\n";
constexpr const char* kSection = "CHECK_TEST_ITEMS_RESULTS";
// The pass mark after the item's name: the verdict field PASS, as the item's display line in the
// run log carries it.
constexpr const char* kPassMarkAfterName = "\",\"PASS\",";

// Moves *ppNext past the separators and the next field; the field goes into szField, cut to it
// when it is longer (kTooLong: such a field is refused like a malformed one, never used cut).
enum class Field { kNone, kTaken, kTooLong };
Field NextField(const char** ppNext, char (&szField)[kResultCheckFieldSize]) {
  const char* p = *ppNext + std::strspn(*ppNext, kFieldSeparators);
  if (*p == '\0') {
    *ppNext = p;
    return Field::kNone;
  }
  const std::size_t length = std::strcspn(p, kFieldSeparators);
  *ppNext = p + length;
  const std::size_t kept = length < sizeof szField ? length : sizeof szField - 1;
  std::memcpy(szField, p, kept);
  szField[kept] = '\0';
  return kept == length ? Field::kTaken : Field::kTooLong;
}

// The value of a text of digits, held at INT_MAX when it is larger.
int DigitsValue(const char* szDigits) {
  long long value = 0;
  for (const char* p = szDigits; *p >= '0' && *p <= '9'; ++p) {
    value = value * 10 + (*p - '0');
    if (value > INT_MAX) return INT_MAX;
  }
  return static_cast<int>(value);
}

void Fail(TEST_RECORD* pTest, const std::string& strValue) {
  CopyText(pTest->szTestValue, strValue.c_str());
  CopyText(pTest->szErrorCode, "2");
}

// The item a per-item copy is named after: the value without its ".txt".
std::string ItemOfCopy(const char* szValue) {
  std::string item(szValue);
  if (item.size() > 4 && _stricmp(item.c_str() + item.size() - 4, ".txt") == 0) item.resize(item.size() - 4);
  return item;
}

// A verdict line of the item: a run-log line "hh:mm:ss.mmm: " whose text opens with the item's
// name and its verdict word, each in double quotes, as the item's own display line is written.
// A module answer logged in another line, or as a value field of a display line, holds "PASS"
// as well; only the item's own verdict field counts.
bool IsOwnPassLine(const char* szLine, const std::string& strItem) {
  static constexpr char kStampForm[] = "dd:dd:dd.ddd: ";
  const char* p = szLine;
  for (const char* f = kStampForm; *f != '\0'; ++f, ++p) {
    if (*f == 'd' ? (*p < '0' || *p > '9') : *p != *f) return false;
  }
  if (*p++ != '"' || _strnicmp(p, strItem.c_str(), strItem.size()) != 0) return false;
  p += strItem.size();
  return std::strncmp(p, kPassMarkAfterName, std::strlen(kPassMarkAfterName)) == 0;
}

// The item's verdict lines that say PASS; 0 for a file that cannot be read.
int CountPassLines(const char* szPath, const std::string& strItem) {
  CStdioFile file;
  if (!file.Open(szPath, CStdioFile::modeRead | CStdioFile::typeText)) return 0;
  int iCount = 0;
  CString strLine;
  while (file.ReadString(strLine)) {
    if (IsOwnPassLine(strLine.GetString(), strItem)) ++iCount;
  }
  file.Close();
  return iCount;
}

// One per-item copy: false (value and error code recorded) when it is not named, missing or
// does not hold its pass marks.
bool CheckOneFile(TEST_RECORD* pTest, int iIndex) {
  char szKey[32] = {};
  FormatText(szKey, sizeof szKey, "ITEM_%d", iIndex);
  char szValue[kPathSize] = {};
  ReadIniText(kSection, szKey, "error", szValue, sizeof szValue, m_szSkeletonIni);
  if (std::strstr(szValue, "error") != nullptr) {
    WriteLog("CHECK_TEST_ITEMS_RESULTS Error");
    Fail(pTest, "ERROR");
    return false;
  }

  const std::string strPath = std::string(m_szItemFileDir) + "\\" + szValue;
  char szPath[kPathSize] = {};
  // A path that does not fit the tool's path buffer names no file it could open.
  const bool bFits = CopyText(szPath, strPath.c_str());
  if (!bFits || GetFileAttributesA(szPath) == INVALID_FILE_ATTRIBUTES) {
    const std::string strMessage = "Can't Find (" + strPath + ") File.";
    WriteLog("%s", strMessage.c_str());
    Fail(pTest, strMessage);
    return false;
  }

  WriteLog("Check (%s) File.", szPath);
  const int iExpected = std::strstr(szValue, "GNSS") != nullptr ? 2 : 1;
  if (CountPassLines(szPath, ItemOfCopy(szValue)) != iExpected) {
    const std::string strMessage = "Can't Find Expected String In (" + strPath + ") File.";
    WriteLog("%s", strMessage.c_str());
    Fail(pTest, strMessage);
    return false;
  }
  return true;
}

}  // namespace

bool CheckItemResultFiles(TEST_RECORD* pTest) {
  const int iFirst = DigitsValue(m_strRetrievingStartIndex.GetString());
  const int iLast = DigitsValue(m_strRetrievingEndIndex.GetString());
  // Counted in a wider type, so that a range ending at INT_MAX ends.
  for (long long i = iFirst; i <= iLast; ++i) {
    if (!CheckOneFile(pTest, static_cast<int>(i))) return false;
  }
  return true;
}

int TEST_CHECK_TEST_ITEMS_RESULTS(const char* szParam, TEST_RECORD* pTest) {
  if (szParam == nullptr || szParam[0] == '\0') return 1101;

  char szParamCopy[kItemParamSize] = {};
  CopyText(szParamCopy, szParam);
  char szFileName[kResultCheckFieldSize] = {};
  char szStart[kResultCheckFieldSize] = {};
  char szEnd[kResultCheckFieldSize] = {};
  const char* pNext = szParamCopy;
  const Field fileName = NextField(&pNext, szFileName);
  if (fileName == Field::kNone) return 0;
  const Field start = NextField(&pNext, szStart);
  if (start == Field::kNone) return 0;
  const bool bStartValid = start == Field::kTaken && IsAllDigits(szStart);
  const Field end = NextField(&pNext, szEnd);
  if (bStartValid && end == Field::kNone) return 0;

  // A name that could lead out of the LOG folder is refused, and no result file is written.
  m_strGeneratingFixedFileName = szFileName;
  const bool bNameValid = fileName == Field::kTaken && IsSafeNameWord(szFileName);
  m_strRetrievingStartIndex = szStart;

  int iVerdict = 1;
  if (!bNameValid) {
    WriteLog("Invalid result file name:[%s]", szFileName);
    Fail(pTest, "Input Result File Name Parameter Error");
  } else if (!bStartValid) {
    Fail(pTest, "Input Tuner Control Mode Parameter Error");
  } else {
    m_strRetrievingEndIndex = szEnd;
    if (end != Field::kTaken || !IsAllDigits(szEnd)) {
      Fail(pTest, "Input Tuner Number Parameter Error");
    } else {
      char szItem[sizeof pTest->szTestItem] = {};
      FormatText(szItem, sizeof szItem, "%s_%s_%s", pTest->szTestItem, szStart, szEnd);
      CopyText(pTest->szTestItem, szItem);
      if (CheckItemResultFiles(pTest)) {
        CopyText(pTest->szTestValue, "OK");
        iVerdict = 0;
      }
    }
  }

  RecordItemVerdict(iVerdict);
  if (bNameValid) WriteItemResultFile(m_strGeneratingFixedFileName.GetString(), iVerdict);
  return iVerdict;
}
