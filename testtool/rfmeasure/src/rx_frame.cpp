// What the receive items share.
#include "rx_frame.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <vector>

#include "core/com_transport.h"
#include "core/globals.h"
#include "core/mbim_port.h"
#include "core/result_writers.h"
#include "core/text_helpers.h"
#include "core/xml_result.h"
#include "plat/profile.h"
#include "plat/text.h"

using namespace plat;

namespace {

constexpr const char* kFieldSeparators = ", \t\r\n";
// Sections of one name that a damaged info file may hold; each pass removes one.
constexpr int kMaxSectionPasses = 64;
constexpr DWORD kSectionListSize = 65536;

// Puts the answer into m_szAtResponse by one of two ways: one locked exchange, or a send followed
// by a wait of up to 5000 ms. Without a port it returns with the buffer untouched, so callers
// clear it first.
void SendOverMbim(const char* szCommand, ItemMbimPath path) {
  if (m_pMbimPort == nullptr) return;
  bool bLocked = path == ITEM_MBIM_LOCKED;
  // Only this path looks at the model: a name with "K412" takes the locked exchange, other models
  // the plain one.
  if (path == ITEM_MBIM_BY_MODEL) bLocked = std::strstr(m_szModel, "K412") != nullptr;
  if (bLocked) {
    m_pMbimPort->SendAtLocked(szCommand, m_szAtResponse, kAtResponseSize, false);
  } else {
    m_pMbimPort->SendAt(szCommand);
    m_pMbimPort->WaitResponse(m_szAtResponse, kAtResponseSize, 5000);
  }
}

// Walks the list of section names that Windows returns as texts one after another, closed by an
// empty one. Case is ignored, as Windows does when it looks up a section.
bool HasInfoSection(const char* szSection) {
  std::vector<char> names(kSectionListSize);
  const DWORD n = GetPrivateProfileSectionNamesA(names.data(), kSectionListSize, m_szXmlInfoIni);
  for (DWORD i = 0; i < n && names[i] != '\0';) {
    const char* szName = &names[i];
    if (_stricmp(szName, szSection) == 0) return true;
    // Steps over the name and its end mark: with "AB" and "CD" in the list, i goes 0, 3, 6 and
    // stops at the empty name.
    i += static_cast<DWORD>(std::strlen(szName)) + 1;
  }
  return false;
}

// The five lines of a first-antenna step, replacing a section of the same name.
void WriteInfoSection(const TEST_RECORD* pTest, const RxVerdict& verdict) {
  // Two characters shorter than an info line, which leaves room for the brackets around the name.
  char szSection[kRxInfoLineSize - 2] = {};
  FormatText(szSection, sizeof szSection, "%s%s%s", verdict.szInfoPrefix, verdict.szBand,
             verdict.szInfoSuffix != nullptr ? verdict.szInfoSuffix : "");
  // The lines below would otherwise add a second section of the same name, and a reader of the
  // file would find the old one first.
  RemoveInfoSection(szSection);
  WriteXmlInfoLine("[%s]", szSection);
  WriteXmlInfoLine("STATUS=%d", pTest->iTestStatus);
  WriteXmlInfoLine("RSSI=%s", pTest->szTestValue);
  WriteXmlInfoLine("LowLimit=%s", pTest->szLowLimit);
  WriteXmlInfoLine("UpLimit=%s", pTest->szUpLimit);
}

bool IsKFamily(RxFamily family) { return family != RX_FAMILY_P270; }

}  // namespace

// A null text or part counts as not found, while an empty part is found in any text that is not
// null.
bool ContainsText(const char* szText, const char* szPart) {
  return szText != nullptr && szPart != nullptr && std::strstr(szText, szPart) != nullptr;
}

bool ContainsNoCase(const char* szText, const char* szPart) {
  if (szText == nullptr || szPart == nullptr) return false;
  const std::size_t n = std::strlen(szPart);
  // The end mark is compared too before the loop gives up, so an empty part is found even in an
  // empty text. The comparison stops at the end mark and does not read past it.
  for (const char* p = szText;; ++p) {
    if (_strnicmp(p, szPart, n) == 0) return true;
    if (*p == '\0') return false;
  }
}

// Keeps its own copy, so the parameter need not outlive the object.
RxFields::RxFields(const char* szParam) {
  char szCopy[kRxParamCopySize] = {};
  CopyText(szCopy, szParam);
  text_ = szCopy;
}

// Fields are read strictly in order. Runs of separators count as one, so "A,,B" gives "A" and then
// "B", not an empty field between them. At the end it returns false and leaves szField as it was.
bool RxFields::Next(char* szField, std::size_t size) {
  const std::size_t start = text_.find_first_not_of(kFieldSeparators, pos_);
  if (start == std::string::npos) {
    pos_ = text_.size();
    return false;
  }
  std::size_t end = text_.find_first_of(kFieldSeparators, start);
  if (end == std::string::npos) end = text_.size();
  pos_ = end;
  CopyText(szField, size, text_.substr(start, end - start).c_str());
  return true;
}

// Built in a second buffer because the old name is also an input, and formatting a text onto
// itself is undefined. "RX" with "_B" and "3" becomes "RX_B3".
void AppendToItemName(TEST_RECORD* pTest, const char* szPrefix, const char* szWord) {
  char szName[sizeof pTest->szTestItem] = {};
  FormatText(szName, sizeof szName, "%s%s%s", pTest->szTestItem, szPrefix, szWord);
  CopyText(pTest->szTestItem, szName);
}

// Sets both limits around the expected level as whole numbers: "-70" and "5" give "-75" and "-65".
void SetWindow(TEST_RECORD* pTest, const char* szLimitValue, const char* szLimitOffset) {
  const long long value = ReadLeadingInteger(szLimitValue);
  const long long offset = ReadLeadingInteger(szLimitOffset);
  FormatText(pTest->szLowLimit, sizeof pTest->szLowLimit, "%lld", value - offset);
  FormatText(pTest->szUpLimit, sizeof pTest->szUpLimit, "%lld", value + offset);
}

void ShiftNumberText(char* szText, std::size_t size, long long iDelta) {
  // The number is read before the call writes to the same buffer, so changing the text in place
  // works.
  FormatText(szText, size, "%lld", ReadLeadingInteger(szText) + iDelta);
}

void WriteSixteenths(const char* szLimitValue, char (&szOut)[kRxNumberSize]) {
  FormatText(szOut, sizeof szOut, "%lld", ReadLeadingInteger(szLimitValue) * 16);
}

// Sends one command and classes its answer. The item exchange does the work unless the caller
// wants the answer untrimmed, or wants the longer wait while the COM port is open; then the
// exchange is done here. On the MBIM way below, iComTimeoutMs plays no part.
ItemAnswerClass SendRxAt(const char* szCommand, const RxAt& at) {
  if (at.bTrim && !(at.bWaitOkOnCom && m_bComPortOpen)) {
    ItemAtOptions options;
    options.mbimPath = at.mbimPath;
    options.logForm = at.logForm;
    options.answerForm = at.answerForm;
    return SendItemAt(szCommand, at.iComTimeoutMs, options);
  }
  // The exchange of the item frame, with the two differences asked for: the COM port waits for
  // both "OK" and "0", and the answer may stay as it came.
  std::memset(m_szAtResponse, 0, sizeof m_szAtResponse);
  if (m_bComPortOpen) {
    if (at.bWaitOkOnCom) {
      ComSendAtWaitOk(szCommand);
    } else {
      ComSendAt(szCommand, "OK", m_szAtResponse, kAtResponseSize, at.iComTimeoutMs);
    }
  } else {
    SendOverMbim(szCommand, at.mbimPath);
  }
  const char* szLabel = at.logForm == ITEM_LOG_RETSOURCE ? "RetSource:" : "Recv:";
  // Logged before trimming and without the echo, so the log shows the answer's own spacing.
  WriteLog("%s%s", szLabel, StripEcho(szCommand, m_szAtResponse).GetString());
  if (at.bTrim) Trim(m_szAtResponse);

  // The same rule as the item exchange's: the echo or the transport's own text alone is no answer.
  ItemAnswerClass answerClass = ITEM_ANSWER;
  if (IsEmptyAnswer(szCommand, m_szAtResponse)) {
    answerClass = ITEM_NO_ANSWER;
  } else if (std::strstr(m_szAtResponse, "ERROR") != nullptr) {
    answerClass = ITEM_ERROR_ANSWER;
  }
  if (answerClass != ITEM_ANSWER &&
      (at.answerForm == ITEM_ANSWER_CODED || at.answerForm == ITEM_ANSWER_UNCODED)) {
    // A failed answer leaves its text in stTest, which RecordRxVerdict keeps for the K models when
    // that is the record it gets. The coded form adds "1" for no answer or "2" for an error; the
    // uncoded form leaves the error code alone.
    CopyText(stTest.szTestValue, answerClass == ITEM_NO_ANSWER ? "No Response" : "ERROR");
    if (at.answerForm == ITEM_ANSWER_CODED) CopyText(stTest.szErrorCode, answerClass == ITEM_NO_ANSWER ? "1" : "2");
  }
  return answerClass;
}

// For callers that judge the answer themselves: it is not trimmed, classed or logged, and the
// record is not touched. szCheck and the timeout count on the COM port only.
void SendAtAsReceived(const char* szCommand, const char* szCheck, int iComTimeoutMs, ItemMbimPath mbimPath) {
  std::memset(m_szAtResponse, 0, sizeof m_szAtResponse);
  if (m_bComPortOpen) {
    ComSendAt(szCommand, szCheck, m_szAtResponse, kAtResponseSize, iComTimeoutMs);
  } else {
    SendOverMbim(szCommand, mbimPath);
  }
}

// The text "ERROR" is one of the two that RecordRxVerdict does not overwrite, so this mark
// survives to the result lines.
void MarkUnreadable(TEST_RECORD* pTest) {
  CopyText(pTest->szTestValue, "ERROR");
  CopyText(pTest->szErrorCode, "2");
}

// Closes a receive item: fills the record, then writes the console line, the CSV row, the info
// section or XML result, the log and the banner. It returns iFail unchanged, and the lines after
// the record is filled all depend on the values stored first.
int RecordRxVerdict(TEST_RECORD* pTest, int iFail, const char* szValue, const RxVerdict& verdict) {
  const bool bK = IsKFamily(verdict.family);
  // For the K models an "ERROR" or "No Response" already in the record says why the item failed,
  // so the measured value must not replace it. The P270 record takes szValue as given.
  if (!bK || (std::strcmp(pTest->szTestValue, "ERROR") != 0 && std::strcmp(pTest->szTestValue, "No Response") != 0)) {
    CopyText(pTest->szTestValue, szValue);
  }
  pTest->iTestStatus = iFail;
  // The P270 leaves this field alone; its console line works the word out from iFail.
  if (bK) CopyText(pTest->szTestResult, iFail == 0 ? "PASS" : "FAIL");

  std::memset(m_szMsgBuffer, 0, sizeof m_szMsgBuffer);
  std::memset(m_szDisplayBuffer, 0, sizeof m_szDisplayBuffer);
  if (bK) {
    FormatText(m_szDisplayBuffer, sizeof m_szDisplayBuffer, "\"%s\",\"%s\",\"%s\",\"%s\",\"%s\",\"%s\"",
               pTest->szTestItem, pTest->szTestResult, pTest->szTestValue, pTest->szLowLimit, pTest->szUpLimit,
               pTest->szErrorCode);
    if (verdict.family == RX_FAMILY_K416) {
      // The K416 row carries the status number, 0 or 1, where the other K models write "PASS" or
      // "FAIL".
      FormatCsvRow(m_szMsgBuffer, sizeof m_szMsgBuffer, "\"%s\",%d,\"%s\",\"%s\",\"%s\",\"%s\"", pTest->szTestItem,
                 iFail, pTest->szTestValue, pTest->szLowLimit, pTest->szUpLimit, pTest->szErrorCode);
    } else {
      // The display line's fields with the CSV quoting of every other row.
      FormatCsvRow(m_szMsgBuffer, sizeof m_szMsgBuffer, "\"%s\",\"%s\",\"%s\",\"%s\",\"%s\",\"%s\"", pTest->szTestItem,
                   pTest->szTestResult, pTest->szTestValue, pTest->szLowLimit, pTest->szUpLimit, pTest->szErrorCode);
    }
    // One console line per verdict, as for every other item.
    PrintLine(m_szDisplayBuffer);
  } else {
    FormatCsvRow(m_szMsgBuffer, sizeof m_szMsgBuffer, "\"%s\",%d,\"%s\",\"%s\",\"%s\"", pTest->szTestItem, iFail,
               pTest->szTestValue, pTest->szLowLimit, pTest->szUpLimit);
    FormatText(m_szDisplayBuffer, sizeof m_szDisplayBuffer, "%s = <%s> <%s - %s> Result<%s>\n", pTest->szTestItem,
               pTest->szTestValue, pTest->szLowLimit, pTest->szUpLimit, iFail == 0 ? "PASS" : "FAIL");
    // Printed through "%s" so that a percent sign in a value is not taken as a format.
    std::printf("%s", m_szDisplayBuffer);
  }
  std::fflush(stdout);

  WriteCsvLine("%s", m_szMsgBuffer);
  // One or the other, not both: an item with a prefix has no XML result.
  if (bK && verdict.szInfoPrefix != nullptr) {
    WriteInfoSection(pTest, verdict);
  } else {
    WriteXmlResult(XML_ITEM, pTest->szTestItem, pTest->iTestStatus, pTest->szTestValue, pTest->szLowLimit,
                   pTest->szUpLimit);
  }
  WriteLog("%s", bK ? m_szDisplayBuffer : m_szMsgBuffer);
  if (verdict.bBanner) {
    if (iFail == 0) {
      PrintPassBanner();
    } else {
      PrintFailBanner();
    }
  }
  // Every model's failed level counts for the run's final verdict; the K414 and K416 also write
  // their scenario line.
  const bool bMarksRun = verdict.family == RX_FAMILY_K414 || verdict.family == RX_FAMILY_K416;
  // Only set here and not cleared, so one failed item marks the whole run whatever passes later.
  if (iFail != 0) m_iTestFailed = 1;

  WriteLog("stTest.szTestValue:%s", pTest->szTestValue);
  WriteLog("stTest.szLowLimit:%s", pTest->szLowLimit);
  WriteLog("stTest.szUpLimit:%s", pTest->szUpLimit);
  WriteLog("stTest.iTestStatus:%d", pTest->iTestStatus);
  WriteLog("%s", verdict.szEndMark);
  if (bMarksRun) {
    WriteScenarioLog("%s: %s [%s , %s] %s", pTest->szTestItem, pTest->szTestValue, pTest->szLowLimit,
                     pTest->szUpLimit, iFail == 0 ? "PASS" : "FAIL");
  }
  // Comes last so that the copied log holds the lines written above.
  if (bK) CopyLogToItemFile(pTest->szTestItem);
  return iFail;
}

// Deletes every section of this name, up to the pass limit. It does nothing without a log folder,
// an info file or a name; the name matters because Windows gives a null section a different
// meaning.
void RemoveInfoSection(const char* szSection) {
  if (!m_bCreateLogFolder || m_szXmlInfoIni[0] == '\0' || szSection == nullptr || szSection[0] == '\0') return;
  for (int pass = 0; pass < kMaxSectionPasses && HasInfoSection(szSection); ++pass) {
    // A null key deletes the whole section, one per call. A failed write ends the loop, since
    // further passes would find the same section again.
    if (!WritePrivateProfileStringA(szSection, nullptr, nullptr, m_szXmlInfoIni)) break;
  }
}
