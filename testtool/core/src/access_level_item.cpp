/*
 * Switches the module's security access level on or off, or checks it, with "at@sec:" commands,
 * and reports the outcome as one test item. TEST_CHECK_ACCESS_LEVEL builds the item name from the
 * parameter's first word, picks the open, close or check routine by that name, then sets the
 * result text and status before Report reads the record. The routines share m_szAtResponse, which
 * each exchange refills, so a field must be read before the next command goes out.
 * m_bAccessAlreadyOn and m_bAccessAlreadyOff tell the caller that nothing had to change, which
 * decides between "PASS" and "REBOOT".
 */
#include "core/access_level_item.h"

#include <cctype>
#include <cstdio>
#include <cstring>

#include "core/access_code_mask.h"
#include "core/control_items.h"
#include "core/globals.h"
#include "core/item_exchange.h"
#include "core/result_writers.h"
#include "core/text_helpers.h"
#include "core/xml_result.h"

namespace {

constexpr const char* kSeparators = ", \t\r\n";

// Opening and checking use ByModel, closing uses Plain; SecExchange maps them to the two MBIM path
// options.
enum class SecLink { ByModel, Plain };

// One "at@sec:" exchange into m_szAtResponse (trimmed); the answer is logged as "Recv:" when asked.
ItemAnswerClass SecExchange(const char* szCommand, SecLink link, bool bLog) {
  ItemAtOptions options;
  options.mbimPath = link == SecLink::Plain ? ITEM_MBIM_PLAIN : ITEM_MBIM_BY_MODEL;
  options.logForm = bLog ? ITEM_LOG_RECV : ITEM_LOG_NONE;
  options.answerForm = ITEM_ANSWER_UNRECORDED;
  return SendItemAt(szCommand, 1000, options);
}

// The digits of a "<name> = <value>" field, iDigits characters read from 15 after the name's
// start; -1 when the answer has no such field. A character that is not a digit ends the number.
int ReadField(const char* szName, int iDigits) {
  // The offset 15 is a 12-character name plus " = ", so it fits "access_level" and "result_cause"
  // but not a name of another length. "result_cause = 11" read with two digits gives 1, then 1 *
  // 10 + 1 = 11.
  const char* p = std::strstr(m_szAtResponse, szName);
  if (p == nullptr) return -1;
  const std::size_t n = std::strlen(p);
  int iValue = 0;
  for (int i = 0; i < iDigits && static_cast<std::size_t>(15 + i) < n; ++i) {
    const char c = p[15 + i];
    if (!std::isdigit(static_cast<unsigned char>(c))) break;
    iValue = iValue * 10 + (c - '0');
  }
  return iValue;
}

// Fills the value and error code only; status and result text stay the caller's task.
void SetFailure(TEST_RECORD* pTest, const char* szValue, const char* szCode) {
  CopyText(pTest->szTestValue, szValue);
  CopyText(pTest->szErrorCode, szCode);
}

// The status query with its failure tests; the level (0..9) or -1 after a failure.
int QueryLevel(TEST_RECORD* pTest, SecLink link, bool bLog, bool bRecord) {
  // With bRecord false a failure shows in the return value alone and the record keeps its value
  // and error code, as closing needs.
  const ItemAnswerClass answerClass = SecExchange("at@sec:status_info()", link, bLog);
  if (answerClass == ITEM_NO_ANSWER) {
    if (bRecord) SetFailure(pTest, "No Response", "1");
    return -1;
  }
  // This test also guarantees that ReadField below finds its name, so -1 from this function means
  // a failed query.
  if (answerClass == ITEM_ERROR_ANSWER || std::strstr(m_szAtResponse, "access_level") == nullptr) {
    if (bRecord) SetFailure(pTest, "ERROR", "2");
    return -1;
  }
  return ReadField("access_level", 1);
}

// True means that the module answered without an error, not that it accepted the code: the caller
// still has to look at result_cause and query the level again.
bool SendCode(TEST_RECORD* pTest, const char* szCode) {
  if (!IsAccessCodeForm(szCode)) {
    WriteLog("security access code of System.ini is not 0xHH bytes separated by commas: not sent");
    SetFailure(pTest, "ERROR", "2");
    return false;
  }
  char szCommand[kItemParamSize] = {};
  // A command that does not fit is dropped, because a cut one would carry an incomplete code.
  if (!FormatText(szCommand, sizeof szCommand, "at@sec:code_verify(3,{%s})", szCode)) {
    WriteLog("security access code does not fit the command");
    SetFailure(pTest, "ERROR", "2");
    return false;
  }
  const ItemAnswerClass answerClass = SecExchange(szCommand, SecLink::ByModel, true);
  if (answerClass == ITEM_NO_ANSWER) {
    SetFailure(pTest, "No Response", "1");
    return false;
  }
  if (answerClass == ITEM_ERROR_ANSWER) {
    SetFailure(pTest, "ERROR", "2");
    return false;
  }
  return true;
}

// Needs the final iTestStatus and szTestResult: the CSV row shows the status as a number, the
// console line the result as a word. Closing leaves out the error code column and the XML element.
// The limits are reported as "N/A" in both forms, whatever the parameter gave.
void Report(TEST_RECORD* pTest, bool bClose) {
  if (bClose) {
    FormatCsvRow(m_szMsgBuffer, sizeof m_szMsgBuffer, "\"%s\",\"%d\",\"%s\",\"N/A\",\"N/A\"", pTest->szTestItem,
               pTest->iTestStatus, pTest->szTestValue);
    WriteCsvLine("%s", m_szMsgBuffer);
    WriteLog("%s", m_szMsgBuffer);
    FormatText(m_szDisplayBuffer, sizeof m_szDisplayBuffer, "\"%s\",\"%s\",\"%s\",\"N/A\",\"N/A\"", pTest->szTestItem,
               pTest->szTestResult, pTest->szTestValue);
  } else {
    FormatCsvRow(m_szMsgBuffer, sizeof m_szMsgBuffer, "\"%s\",\"%d\",\"%s\",\"N/A\",\"N/A\",\"%s\"", pTest->szTestItem,
               pTest->iTestStatus, pTest->szTestValue, pTest->szErrorCode);
    WriteCsvLine("%s", m_szMsgBuffer);
    WriteXmlResult(XML_ITEM, pTest->szTestItem, pTest->iTestStatus, pTest->szTestValue, "\"N/A\"", "\"N/A\"");
    FormatText(m_szDisplayBuffer, sizeof m_szDisplayBuffer, "\"%s\",\"%s\",\"%s\",\"N/A\",\"N/A\",\"%s\"",
               pTest->szTestItem, pTest->szTestResult, pTest->szTestValue, pTest->szErrorCode);
    WriteLog("%s", m_szDisplayBuffer);
  }
  PrintLine(m_szDisplayBuffer);
}

}  // namespace

int OpenSecurityAccess(TEST_RECORD* pTest) {
  const int iLevel = QueryLevel(pTest, SecLink::ByModel, true, true);
  if (iLevel < 0) return 1;
  if (iLevel == 3) {
    WriteLog("access level is already on");
    CopyText(pTest->szTestValue, "OK");
    m_bAccessAlreadyOn = true;
    return 0;
  }
  WriteLog("open security access");
  if (!SendCode(pTest, m_szAccessCode1)) return 1;
  // The second code goes out only when the answer to the first holds "result_cause = 5". Any other
  // cause falls through to the level query, which then decides.
  if (std::strstr(m_szAtResponse, "result_cause = 5") != nullptr && !SendCode(pTest, m_szAccessCode2)) return 1;
  const int iNewLevel = QueryLevel(pTest, SecLink::ByModel, true, true);
  if (iNewLevel < 0) return 1;
  if (iNewLevel != 3) {
    WriteLog("open security access fail.");
    SetFailure(pTest, "ERROR", "2");
    return 1;
  }
  WriteLog("query hardware details");
  // An answer without "hwid_bb", an error answer included, is recorded as "No Response" too.
  if (SecExchange("at@sec:hw_details()", SecLink::ByModel, true) == ITEM_NO_ANSWER ||
      std::strstr(m_szAtResponse, "hwid_bb") == nullptr) {
    SetFailure(pTest, "No Response", "1");
    return 1;
  }
  WriteLog("Open security success.");
  return 0;
}

// Leaves the record untouched, so the caller sets value, result and status. Success takes level 0
// after the clear command and then result_cause 11 in the hardware details answer.
int CloseSecurityAccess(TEST_RECORD* pTest) {
  const int iLevel = QueryLevel(pTest, SecLink::Plain, false, false);
  if (iLevel < 0) return 1;
  if (iLevel == 0) {
    WriteLog("access level is already off");
    m_bAccessAlreadyOff = true;
    return 0;
  }
  WriteLog("close security access");
  if (SecExchange("at@sec:code_clear(0)", SecLink::Plain, false) != ITEM_ANSWER) return 1;
  const int iNewLevel = QueryLevel(pTest, SecLink::Plain, false, false);
  if (iNewLevel < 0) return 1;
  if (iNewLevel != 0) {
    WriteLog("open security access fail.");
    return 1;
  }
  WriteLog("query hardware details");
  if (SecExchange("at@sec:hw_details()", SecLink::Plain, false) == ITEM_NO_ANSWER) return 1;
  if (ReadField("result_cause", 2) != 11) {
    WriteLog("result_cause is not 11, close security fail");
    return 1;
  }
  WriteLog("Close security success.");
  return 0;
}

int CheckSecurityAccess(TEST_RECORD* pTest) {
  const ItemAnswerClass answerClass = SecExchange("at@sec:status_info()", SecLink::ByModel, true);
  if (answerClass == ITEM_NO_ANSWER) {
    SetFailure(pTest, "No Response", "1");
    return 1;
  }
  if (answerClass == ITEM_ERROR_ANSWER) {
    SetFailure(pTest, "ERROR", "2");
    return 1;
  }
  // Unlike in QueryLevel, an answer without the field fails here with value and error code left as
  // they were.
  if (std::strstr(m_szAtResponse, "access_level") == nullptr) return 1;
  if (ReadField("access_level", 1) == 3) {
    WriteLog("Access Level Is On");
    CopyText(pTest->szTestValue, "OK");
    return 0;
  }
  WriteLog("Access Level Is Off");
  return 1;
}

int TEST_CHECK_ACCESS_LEVEL(const char* szParam, TEST_RECORD* pTest) {
  WriteLog("###START TEST_CHECK_ACCESS_LEVEL###");
  WriteLog("Input data:[%s]", szParam != nullptr ? szParam : "");
  // Returns before the record is touched: no report, banner or log copy follows.
  if (szParam == nullptr || *szParam == '\0') return 1101;

  char szCopy[kItemParamSize] = {};
  CopyText(szCopy, szParam);
  char* szWords[4] = {};
  int iWords = 0;
  // Splits the copy in place, since each separator after a word is overwritten with a NUL. Runs of
  // separators count as one, so an empty field cannot hold a place.
  for (char* p = szCopy; iWords < 4;) {
    p += std::strspn(p, kSeparators);
    if (*p == '\0') break;
    szWords[iWords++] = p;
    p += std::strcspn(p, kSeparators);
    if (*p != '\0') *p++ = '\0';
  }
  int iResult = 1;
  bool bClose = false;
  bool bRefused = false;
  if (iWords > 0 && std::strcmp(szWords[0], "CHECK") != 0) {
    const char* szWord = Trim(szWords[0]);
    if (IsSafeNameWord(szWord)) {
      // Built in a separate buffer because the old name is also an input of the format.
      char szItem[sizeof pTest->szTestItem] = {};
      FormatText(szItem, sizeof szItem, "%s_%s", pTest->szTestItem, szWord);
      CopyText(pTest->szTestItem, szItem);
    } else {
      // The name becomes the file name of the item's log copy: a word that would lead out of the
      // LOG folder fails the item before anything is sent.
      WriteLog("Invalid mode word:[%s]", szWord);
      bRefused = true;
    }
  }
  // The second word is not stored. "ON,x,0,9" gives low limit "0" and up limit "9"; with two words
  // both limits become empty, and with one they keep their earlier text.
  if (iWords > 1) {
    CopyText(pTest->szLowLimit, szWords[2] != nullptr ? Trim(szWords[2]) : "");
    CopyText(pTest->szUpLimit, szWords[3] != nullptr ? Trim(szWords[3]) : "");
    WriteLog("stTest.szLowLimit:%s", pTest->szLowLimit);
    WriteLog("stTest.szUpLimit:%s", pTest->szUpLimit);
  }
  WriteLog("stTest.szTestItem:%s", pTest->szTestItem);

  if (bRefused) {
    SetFailure(pTest, "ERROR", "2");
    CopyText(pTest->szTestResult, "FAIL");
    iResult = 1;
    pTest->iTestStatus = iResult;
  } else if (std::strstr(pTest->szTestItem, "ON") != nullptr) {
    m_bAccessAlreadyOn = false;
    iResult = OpenSecurityAccess(pTest);
    if (!m_bAccessAlreadyOn) {
      char szModel[sizeof m_szModel] = {};
      CopyText(szModel, m_szModel);
      for (char* p = szModel; *p != '\0'; ++p) *p = static_cast<char>(std::toupper(static_cast<unsigned char>(*p)));
      // Provisional: a failed opening replaces it with "FAIL" below. After a real change, a model
      // containing "K416" in any letter case gets "PASS", others "REBOOT".
      CopyText(pTest->szTestResult, std::strstr(szModel, "K416") != nullptr ? "PASS" : "REBOOT");
    }
    pTest->iTestStatus = iResult;
    if (iResult == 0) {
      if (m_bAccessAlreadyOn) CopyText(pTest->szTestResult, "PASS");
      CopyText(pTest->szTestValue, "OK");
    } else {
      CopyText(pTest->szTestResult, "FAIL");
    }
  } else if (std::strstr(pTest->szTestItem, "OFF") != nullptr) {
    bClose = true;
    m_bAccessAlreadyOff = false;
    iResult = CloseSecurityAccess(pTest);
    if (!m_bAccessAlreadyOff) CopyText(pTest->szTestResult, "REBOOT");
    CopyText(pTest->szTestValue, "N/A");
    pTest->iTestStatus = iResult;
    if (iResult == 0) {
      if (m_bAccessAlreadyOff) CopyText(pTest->szTestResult, "PASS");
    } else {
      CopyText(pTest->szTestResult, "FAIL");
    }
  } else {
    iResult = CheckSecurityAccess(pTest);
    pTest->iTestStatus = iResult;
    CopyText(pTest->szTestResult, iResult == 0 ? "PASS" : "FAIL");
  }

  Report(pTest, bClose);
  // The banner follows iResult, so a "REBOOT" result shows the PASS banner.
  if (iResult != 0) {
    PrintFailBanner();
  } else {
    PrintPassBanner();
  }
  pTest->iTestStatus = iResult;
  WriteLog("stTest.szTestValue:%s", pTest->szTestValue);
  WriteLog("stTest.szLowLimit:%s", pTest->szLowLimit);
  WriteLog("stTest.szUpLimit:%s", pTest->szUpLimit);
  WriteLog("stTest.iTestStatus:%d", pTest->iTestStatus);
  WriteLog("###END TEST_CHECK_ACCESS_LEVEL###");
  // Comes last so that the item's copy of the run log includes the END line.
  CopyLogToItemFile(pTest->szTestItem);
  return iResult;
}
