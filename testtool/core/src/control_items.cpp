/*
 * Runs four test items on the module through AT commands: a restart, a SIM slot switch and two
 * forms of watching the body sensor. The restart and the switch append one step word to the item
 * name and end in RecordItemVerdict. Both watches share one path: read period, total time and
 * optional count, poll the state into a history, judge its changes, write the results. The reply,
 * record and message buffers are process-wide, so the items must run one after another.
 */
#include "core/control_items.h"

#include <cctype>
#include <cstdio>
#include <cstring>

#include "core/globals.h"
#include "core/item_exchange.h"
#include "core/result_writers.h"
#include "core/text_helpers.h"
#include "core/xml_result.h"
#include "plat/afx_app.h"
#include "plat/clock.h"

using namespace plat;

namespace {

constexpr const char* kSeparators = ", \t\r\n";
constexpr int kStepWordSize = 50;
constexpr int kWatchParamSize = 128;
constexpr int kCycleReplySize = 2560;
constexpr int kPsensorReplySize = 1024;
constexpr int kHistorySize = 2560;

// The next word of a text (words separated by kSeparators), cut off in place; null when none is
// left. pNext moves past the word.
char* NextWord(char*& pNext) {
  if (pNext == nullptr) return nullptr;
  // A run of separators counts as one, so an empty field does not keep its place: "1000,,3" gives
  // "1000" and then "3".
  pNext += std::strspn(pNext, kSeparators);
  if (*pNext == '\0') return nullptr;
  char* szWord = pNext;
  pNext += std::strcspn(pNext, kSeparators);
  // At the end of the text the pointer stays on the closing NUL, so the next call returns null
  // instead of reading on.
  if (*pNext != '\0') *pNext++ = '\0';
  return szWord;
}

bool ContainsNoCase(const char* szText, const char* szPart) {
  const std::size_t n = std::strlen(szPart);
  for (const char* p = szText; *p != '\0'; ++p) {
    std::size_t i = 0;
    // The NUL check stops a part longer than the remaining text; the casts are needed because
    // toupper is undefined for negative char values.
    while (i < n && p[i] != '\0' &&
           std::toupper(static_cast<unsigned char>(p[i])) == std::toupper(static_cast<unsigned char>(szPart[i]))) {
      ++i;
    }
    if (i == n) return true;
  }
  return n == 0;
}

void AppendToItem(TEST_RECORD* pTest, const char* szWord) {
  // The name is both source and target, so the new one is built in its own buffer: "RESET" with
  // the word "NO" becomes "RESET_NO".
  char szItem[sizeof pTest->szTestItem] = {};
  FormatText(szItem, sizeof szItem, "%s_%s", pTest->szTestItem, szWord);
  CopyText(pTest->szTestItem, szItem);
}

// The shared beginning of the reset and the slot switch: 1101 for an empty parameter, 0 when it
// holds no word, else -1 with the step word in szStep and appended to the item name. A word that
// cannot be part of a file name fails the item before anything is sent.
int BeginStepItem(const char* szParam, TEST_RECORD* pTest, char (&szStep)[kStepWordSize]) {
  WriteLog("Input data:[%s]", szParam != nullptr ? szParam : "");
  if (szParam == nullptr || *szParam == '\0') return 1101;
  char szCopy[kItemParamSize] = {};
  // NextWord writes NULs into the text it splits, so it works on a copy and the caller's parameter
  // stays whole.
  CopyText(szCopy, szParam);
  char* pNext = szCopy;
  const char* szWord = NextWord(pNext);
  if (szWord == nullptr) return 0;
  CopyText(szStep, szWord);
  if (!IsSafeNameWord(szStep)) {
    WriteLog("Invalid step word:[%s]", szStep);
    CopyText(pTest->szTestValue, "ERROR");
    CopyText(pTest->szErrorCode, "2");
    return RecordItemVerdict(1);
  }
  AppendToItem(pTest, szStep);
  return -1;
}

// One exchange of the slot switch: false (value and error code recorded) on no or an error answer,
// and on an answer without OK ("ERROR", "2"): the module then did not take the command.
bool SwitchExchange(const char* szCommand) {
  ItemAtOptions options;
  options.mbimPath = ITEM_MBIM_PLAIN;
  if (SendItemAt(szCommand, 10000, options) != ITEM_ANSWER) return false;
  if (std::strstr(m_szAtResponse, "OK") != nullptr) return true;
  CopyText(stTest.szTestValue, "ERROR");
  CopyText(stTest.szErrorCode, "2");
  return false;
}

struct WatchForm {
  bool bPsensor;  // TEST_PSENSOR; else TEST_CYCLE_AT
};

// Reads "<period>,<total>[,<count>]"; false when period or total is missing.
bool ReadWatchParam(const char* szParam, int* piPeriod, int* piTotal, char (&szCount)[kWatchParamSize]) {
  char szCopy[kWatchParamSize] = {};
  CopyText(szCopy, szParam);
  char* pNext = szCopy;
  char* szPeriod = NextWord(pNext);
  char* szTotal = NextWord(pNext);
  if (szPeriod == nullptr || szTotal == nullptr) return false;
  char* szCountWord = NextWord(pNext);
  // Text that is no number becomes 0 instead of ending the item. A period of 0 polls without a
  // pause, and a total of 0 polls once.
  if (!ParseInt32(Trim(szPeriod), piPeriod)) *piPeriod = 0;
  if (!ParseInt32(Trim(szTotal), piTotal)) *piTotal = 0;
  // "N/A" tells WatchSensor that there is no count to judge: "500,10000" leaves the verdict to the
  // polling, "500,10000,3" asks for three changes.
  CopyText(szCount, szCountWord != nullptr ? Trim(szCountWord) : "N/A");
  return true;
}

// How the polling ended: time up; a reply without a state (count next); no or an error answer
// (result next, no count); a state it cannot read (the item ends with 1, writing no result).
enum class PollEnd { Done, ToCount, ToResult, ReturnFail };

PollEnd PollSensor(const WatchForm& form, int iPeriod, int iTotal, char (&szHistory)[kHistorySize]) {
  char szReply[kCycleReplySize] = {};
  ItemAtOptions options;
  options.szReply = szReply;
  options.iReplySize = form.bPsensor ? kPsensorReplySize : kCycleReplySize;
  if (form.bPsensor) {
    options.answerForm = ITEM_ANSWER_UNCODED;
  } else {
    options.mbimPath = ITEM_MBIM_LOCKED;
    options.logForm = ITEM_LOG_NONE;
    options.answerForm = ITEM_ANSWER_UNRECORDED;
  }
  std::size_t iStates = 0;
  // The clock starts before the first exchange, so waiting for answers uses up the total too. The
  // total is tested after each poll and its pause: if exchanges took no time, period 1000 and
  // total 3000 would poll at 0, 1000 and 2000 ms.
  const ULONGLONG start = GetTickCount64();
  do {
    const ItemAnswerClass answerClass = SendItemAt("at+bodysarst?", 1000, options);
    // The cycle form does not look at the answer class but goes by the reply text below, so the
    // states it has already seen can still be judged.
    if (form.bPsensor && answerClass != ITEM_ANSWER) return PollEnd::ToResult;
    if (std::strlen(szReply) <= 1 || std::strstr(szReply, "+BODYSARST") == nullptr) {
      WriteLog("TEST_PSENSOR command return fail,RetBuffer =%s", szReply);
      return PollEnd::ToCount;
    }
    // The state is the first word after the first colon: "+BODYSARST: 1" gives "1". Without a
    // colon the null passes through NextWord and the polling ends as ReturnFail.
    char* szAfter = std::strchr(szReply, ':');
    char* pNext = szAfter != nullptr ? szAfter + 1 : nullptr;
    const char* szState = NextWord(pNext);
    if (szState == nullptr) {
      WriteLog("TEST_PSENSOR token2== NULL");
      return PollEnd::ReturnFail;
    }
    if (std::strcmp(szState, "1") == 0) {
      std::printf("Disable\r\n");
    } else if (std::strcmp(szState, "0") == 0) {
      std::printf("Enable\r\n");
    } else {
      WriteLog("TEST_PSENSOR status fail,token =%s", szState);
      return PollEnd::ReturnFail;
    }
    std::fflush(stdout);
    // A full history keeps its states; polling goes on until the time is up.
    if (iStates + 1 < sizeof szHistory) szHistory[iStates++] = szState[0];
    // A negative period would turn into a huge unsigned wait, so it counts as 0.
    Sleep(iPeriod > 0 ? static_cast<DWORD>(iPeriod) : 0);
  } while (iTotal > 0 && GetTickCount64() - start < static_cast<ULONGLONG>(iTotal));
  std::printf("\n");
  return PollEnd::Done;
}

// The changes between neighbouring states reach the expected count.
bool CountReached(const char* szHistory, int iExpected) {
  // The history "00110" holds two changes, 0 to 1 and 1 to 0, so a count of 2 is reached and 3 is
  // not. The expected count must be above 0, which WatchSensor checks first.
  int iChanges = 0;
  for (std::size_t i = 1; szHistory[i] != '\0'; ++i) {
    if (szHistory[i] != szHistory[i - 1]) ++iChanges;
    if (iChanges >= iExpected) return true;
  }
  return false;
}

void ReportWatch(const WatchForm& form, TEST_RECORD* pTest, int iVerdict, const char* szCount) {
  pTest->iTestStatus = iVerdict;
  if (form.bPsensor) {
    if (iVerdict == 0) {
      CopyText(pTest->szTestValue, "OK");
      CopyText(pTest->szTestResult, "PASS");
    } else {
      CopyText(pTest->szTestResult, "FAIL");
      m_iTestFailed = 1;
    }
  } else {
    CopyText(pTest->szTestValue, iVerdict == 0 ? "PASS" : "FAIL");
  }
  // The low limit column carries the expected count, or "N/A" when none was given.
  CopyText(pTest->szLowLimit, szCount);

  if (form.bPsensor) {
    FormatCsvRow(m_szMsgBuffer, sizeof m_szMsgBuffer, "\"%s\",\"%d\",\"%s\",\"%s\",\"N/A\",\"%s\"", pTest->szTestItem,
               pTest->iTestStatus, pTest->szTestValue, pTest->szLowLimit, pTest->szErrorCode);
  } else {
    FormatCsvRow(m_szMsgBuffer, sizeof m_szMsgBuffer, "\"%s\",\"%d\",\"%s\",\"%s\",\"N/A\"", pTest->szTestItem,
               pTest->iTestStatus, pTest->szTestValue, pTest->szLowLimit);
  }
  WriteCsvLine("%s", m_szMsgBuffer);
  WriteXmlResult(XML_ITEM, pTest->szTestItem, pTest->iTestStatus, pTest->szTestValue, pTest->szLowLimit,
                 pTest->szUpLimit);
  // Refilled only after the CSV line is written: the log and console then show PASS or FAIL where
  // the CSV row has 0 or 1. The cycle form logs the CSV row's text itself.
  if (form.bPsensor) {
    FormatCsvRow(m_szMsgBuffer, sizeof m_szMsgBuffer, "\"%s\",\"%s\",\"%s\",\"%s\",\"N/A\",\"%s\"", pTest->szTestItem,
               pTest->szTestResult, pTest->szTestValue, pTest->szLowLimit, pTest->szErrorCode);
  }
  WriteLog("%s", m_szMsgBuffer);
  std::printf("%s\n", m_szMsgBuffer);
  if (iVerdict == 0) {
    PrintPassBanner();
  } else {
    PrintFailBanner();
  }
  std::printf("****************************PSENSOR END***********************************\n");
  std::fflush(stdout);
  WriteLog("stTest.szTestValue:%s", pTest->szTestValue);
  WriteLog("stTest.szLowLimit:%s", pTest->szLowLimit);
  WriteLog("stTest.szUpLimit:%s", pTest->szUpLimit);
  WriteLog("stTest.iTestStatus:%d", pTest->iTestStatus);
  WriteLog("###END TEST_PSENSOR###");
  if (form.bPsensor) {
    WriteScenarioLog("%s %s", pTest->szTestItem, pTest->szTestValue);
    CopyLogToItemFile(pTest->szTestItem);
  }
}

// Returns 1101 for an empty parameter, 0 when period or total is missing, and 1 for an unreadable
// state or a count not above 0, all without a result row. Otherwise ReportWatch records the
// verdict before it is returned.
int WatchSensor(const WatchForm& form, const char* szParam, TEST_RECORD* pTest) {
  if (form.bPsensor) {
    std::printf("************************PSENSOR testing,please wait***********************\n");
    std::fflush(stdout);
    // The operator's instruction, its first line in the GBK code page.
    AfxMessageBox(
        "\xB5\xE3\xBB\xF7"
        "OK\xB0\xB4\xC5\xA5\xBA\xF3\xA3\xAC"
        "10\xC3\xEB\xC4\xDA\xBD\xBB\xCC\xE6\xBC\xB8\xB4\xCE\xBD\xAB\xCA\xD6\xCC\xF9\xBD\xFC\xD3\xEB\xC0\xEB\xBF\xAA"
        "DUT\xD6\xB8\xB6\xA8\xB4\xA6\xA3\xA1\n"
        "After Clicking The OK Button,Several Times Alternately Within 10 Seconds Close To And Away From The "
        "Designated DUT!",
        MB_OK);
    WriteLog("###START TEST_PSENSOR###");
  } else {
    std::printf("************************TEST_CYCLE_AT testing,please wait***********************\n");
    std::fflush(stdout);
    WriteLog("###START TEST_CYCLE_AT###");
  }
  if (szParam == nullptr || *szParam == '\0') return 1101;
  int iPeriod = 0;
  int iTotal = 0;
  char szCount[kWatchParamSize] = {};
  if (!ReadWatchParam(szParam, &iPeriod, &iTotal, szCount)) return 0;

  char szHistory[kHistorySize] = {};
  const PollEnd end = PollSensor(form, iPeriod, iTotal, szHistory);
  if (end == PollEnd::ReturnFail) return 1;
  int iVerdict = end == PollEnd::Done ? 0 : 1;
  // Without a count the polling's verdict stands: every poll got a state. Only a count is judged
  // on the states seen, and fewer than two show no change, so they never reach it.
  const bool bCounted = szCount[0] != '\0' && std::strstr(szCount, "N/A") == nullptr;
  // A reply without a state still goes to the count: the states "0101" seen before it hold three
  // changes and pass with a count of 3. ToResult keeps verdict 1 whatever was seen.
  if (end != PollEnd::ToResult && bCounted) {
    int iExpected = 0;
    if (!ParseInt32(szCount, &iExpected)) iExpected = 0;
    if (iExpected <= 0) {
      WriteLog("TEST_PSENSOR szChkBuffer error,please check,iEndTimes :%d <=0", iExpected);
      return 1;
    }
    const bool bTooFew = std::strlen(Trim(szHistory)) < 2;
    iVerdict = !bTooFew && CountReached(szHistory, iExpected) ? 0 : 1;
  }
  ReportWatch(form, pTest, iVerdict, szCount);
  return iVerdict;
}

}  // namespace

// The step word joins the item name, so path separators, a colon and ".." are refused. A single
// dot passes and so does an empty word; null does not.
bool IsSafeNameWord(const char* szWord) {
  if (szWord == nullptr) return false;
  return std::strpbrk(szWord, "\\/:") == nullptr && std::strstr(szWord, "..") == nullptr;
}

int TEST_RESET(const char* szParam, TEST_RECORD* pTest) {
  char szStep[kStepWordSize] = {};
  const int iBegin = BeginStepItem(szParam, pTest, szStep);
  if (iBegin >= 0) return iBegin;

  ItemAtOptions restart;
  restart.logForm = ITEM_LOG_NONE;
  restart.answerForm = ITEM_ANSWER_UNRECORDED;
  SendItemAt("AT+CFUN=15", 2000, restart);
  Sleep(20000);

  int iVerdict = 0;
  // This looks at the whole item name, which now ends in the step word. With "NO" anywhere in it,
  // the item passes without asking the module.
  if (std::strstr(pTest->szTestItem, "NO") == nullptr) {
    ItemAtOptions poll;
    poll.logForm = ITEM_LOG_RETSOURCE;
    poll.answerForm = ITEM_ANSWER_UNRECORDED;
    // Silence fails the item only on the fifth try, so four unanswered questions and then an
    // answer still pass. An error answer sets the verdict at once, and later tries do not clear
    // it.
    for (int iTry = 1; iTry <= 5; ++iTry) {
      const ItemAnswerClass answerClass = SendItemAt("AT", 10000, poll);
      if (answerClass == ITEM_ANSWER) break;
      if (answerClass == ITEM_ERROR_ANSWER) {
        CopyText(pTest->szTestValue, "ERROR");
        CopyText(pTest->szErrorCode, "2");
        iVerdict = 1;
      } else if (iTry == 5) {
        CopyText(pTest->szTestValue, "No Response");
        CopyText(pTest->szErrorCode, "1");
        iVerdict = 1;
      }
      Sleep(200);
    }
  }
  if (iVerdict == 0) CopyText(pTest->szTestValue, "OK");
  return RecordItemVerdict(iVerdict);
}

int TEST_SWITCH_SIM_CARD_SLOT(const char* szParam, TEST_RECORD* pTest) {
  char szStep[kStepWordSize] = {};
  const int iBegin = BeginStepItem(szParam, pTest, szStep);
  if (iBegin >= 0) return iBegin;

  const bool bOne = std::strcmp(szStep, "1") == 0;
  const bool bTwo = std::strcmp(szStep, "2") == 0;
  bool bPassed = false;
  if (ContainsNoCase(m_szCategory, "Qorv") || ContainsNoCase(m_szCategory, "QV") ||
      ContainsNoCase(m_szCategory, "Velmar")) {
    if (SwitchExchange("at+xcmsrs?")) {
      // True means the setting is not yet 2 and must be sent: "+XCMSRS: 1" leads to the second
      // command, "+XCMSRS: 2" skips it. It is worked out before the next exchange replaces the
      // shared reply.
      const bool bSwitchOn = std::strstr(m_szAtResponse, "OK") != nullptr &&
                             std::strstr(m_szAtResponse, "+XCMSRS: 2") == nullptr;
      if (!bSwitchOn || SwitchExchange("at+xcmsrs=2")) {
        bPassed = SwitchExchange(bOne ? "at+xcmscsc=1,0,0,1" : bTwo ? "at+xcmscsc=1,0,1,1" : "");
      }
    }
  } else {
    // Slots count from 1 in the parameter but from 0 in this command, so "1" sends AT+CSUS=0.
    bPassed = SwitchExchange(bOne ? "AT+CSUS=0" : bTwo ? "AT+CSUS=1" : "");
  }
  if (bPassed) CopyText(pTest->szTestValue, "OK");
  return RecordItemVerdict(bPassed ? 0 : 1);
}

int TEST_PSENSOR(const char* szParam, TEST_RECORD* pTest) {
  return WatchSensor({true}, szParam, pTest);
}

int TEST_CYCLE_AT(const char* szParam, TEST_RECORD* pTest) {
  return WatchSensor({false}, szParam, pTest);
}
