/*
 * Sends one AT command and passes if the reply contains an expected text. The parameter is split
 * into command, check text and timeout; a missing field fails the item before anything is sent. A
 * restart command is sent once and passes without a look at the reply, while other commands get up
 * to three tries. Every path ends in Report, which writes the verdict to the record, the CSV, the
 * XML file, the log and the console.
 */
#include "send_check_at.h"

#include <climits>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/globals.h"
#include "core/item_exchange.h"
#include "core/result_writers.h"
#include "core/text_helpers.h"
#include "core/xml_result.h"
#include "plat/clock.h"

using plat::CString;

namespace {

constexpr int kFieldSize = 1024;
constexpr int kTries = 3;
constexpr plat::DWORD kRestartPauseMs = 20000;

// Both characters separate fields alike, so "AT#OK$3000" gives "AT", "OK" and "3000". Neither can
// be part of a command or check text.
bool IsSeparator(char c) { return c == '#' || c == '$'; }

// The next field of the text at *ppText: separators before it skipped, the field up to the next
// separator copied (cut to the field buffer) and trimmed. False when no field is left.
bool NextField(const char** ppText, char (&szField)[kFieldSize]) {
  const char* p = *ppText;
  while (*p != '\0' && IsSeparator(*p)) ++p;
  // Runs of separators count as one, so "AT##3000" has two fields and the call for the third
  // returns false.
  if (*p == '\0') return false;
  std::size_t n = 0;
  while (p[n] != '\0' && !IsSeparator(p[n])) ++n;
  // Only the copy is cut. The caller's pointer still moves past the whole field, so the tail of a
  // long one is not taken for the next field.
  const std::size_t kept = n < sizeof szField - 1 ? n : sizeof szField - 1;
  std::memcpy(szField, p, kept);
  szField[kept] = '\0';
  Trim(szField);
  *ppText = p + n;
  return true;
}

// An optional sign and the leading digits; 0 when there are none. A value beyond the 32-bit range
// stops at its bound instead of overflowing.
int LeadingInt(const char* szText) {
  const char* p = szText;
  bool bNegative = false;
  if (*p == '+' || *p == '-') bNegative = *p++ == '-';
  long long value = 0;
  for (; *p >= '0' && *p <= '9'; ++p) {
    value = value * 10 + (*p - '0');
    // The extra 1 lets "-2147483648" through to be negated into INT_MIN. Leaving at the first
    // larger value keeps a long digit string from overflowing the 64-bit sum; "99999999999" stops
    // after ten digits and returns INT_MAX.
    if (value > static_cast<long long>(INT_MAX) + 1) break;
  }
  if (bNegative) value = -value;
  if (value > INT_MAX) return INT_MAX;
  if (value < INT_MIN) return INT_MIN;
  return static_cast<int>(value);
}

// One send of the command over the open link into the reply buffer; the reply trimmed after.
ItemAnswerClass Send(const char* szCommand, const char* szCheck, int iTimeoutMs, char (&szReply)[kSendCheckReplySize],
                     ItemLogForm logForm) {
  ItemAtOptions options;
  options.szCheck = szCheck;
  options.iMbimWaitMs = iTimeoutMs;
  options.szReply = szReply;
  options.iReplySize = static_cast<int>(sizeof szReply);
  options.logForm = logForm;
  options.answerForm = ITEM_ANSWER_UNRECORDED;
  return SendItemAt(szCommand, iTimeoutMs, options);
}

// Expects szTestValue and szErrorCode to be set already, as it only copies them out. The CSV row
// carries the verdict as a number, the console row as PASS or FAIL.
void Report(TEST_RECORD* pTest, int iVerdict, const char* szCheck) {
  pTest->iTestStatus = iVerdict;
  CopyText(pTest->szTestResult, iVerdict == 0 ? "PASS" : "FAIL");
  // Only ever raised here, so a later pass doesn't wipe out an earlier failure of the run.
  if (iVerdict != 0) m_iTestFailed = 1;
  // A check text longer than the limit field is kept as far as it fits.
  CopyText(pTest->szLowLimit, szCheck);
  std::memset(m_szMsgBuffer, 0, sizeof m_szMsgBuffer);
  std::memset(m_szDisplayBuffer, 0, sizeof m_szDisplayBuffer);
  FormatCsvRow(m_szMsgBuffer, sizeof m_szMsgBuffer, "\"%s\",\"%d\",\"%s\",\"N/A\",\"N/A\",\"%s\"", pTest->szTestItem,
             pTest->iTestStatus, pTest->szTestValue, pTest->szErrorCode);
  FormatText(m_szDisplayBuffer, sizeof m_szDisplayBuffer, "\"%s\",\"%s\",\"%s\",\"N/A\",\"N/A\",\"%s\"",
             pTest->szTestItem, pTest->szTestResult, pTest->szTestValue, pTest->szErrorCode);
  WriteCsvLine("%s", m_szMsgBuffer);
  WriteXmlResult(XML_ITEM, pTest->szTestItem, pTest->iTestStatus, pTest->szTestValue, pTest->szLowLimit,
                 pTest->szUpLimit);
  WriteLog("%s", m_szMsgBuffer);
  PrintLine(m_szDisplayBuffer);
  if (iVerdict == 0) {
    PrintPassBanner();
  } else {
    PrintFailBanner();
  }
  std::printf("****************************TEST_SEND_CHECK_AT END***********************************\n");
  WriteLog("=====TEST_SEND_CHECK_AT END======");
}

}  // namespace

int TEST_SEND_CHECK_AT(const char* szParam, TEST_RECORD* pTest) {
  std::printf("************************TEST_SEND_CHECK_AT testing,please wait***********************\n");
  WriteLog("=====TEST_SEND_CHECK_AT START=====");
  // Starts as failed, so a path has to set 0 to pass.
  int iVerdict = 1;
  char szCommand[kFieldSize] = {};
  char szCheck[kFieldSize] = {};
  char szTimeout[kFieldSize] = {};

  std::memset(m_szItemParam, 0, sizeof m_szItemParam);
  if (szParam != nullptr) CopyText(m_szItemParam, szParam);
  const char* pNext = m_szItemParam;
  if (m_szItemParam[0] == '\0' || !NextField(&pNext, szCommand) || !NextField(&pNext, szCheck) ||
      !NextField(&pNext, szTimeout)) {
    // szCheck may still be empty here, depending on which field was missing.
    Report(pTest, iVerdict, szCheck);
    return iVerdict;
  }
  const int iTimeoutMs = LeadingInt(szTimeout);
  char szReply[kSendCheckReplySize] = {};

  // Looks in the whole parameter text, not only in the command field.
  if (std::strstr(m_szItemParam, "AT+CFUN=15") != nullptr) {
    WriteLog("SendAT: %s\n", szCommand);
    PrintLine((std::string("SendAT: ") + szCommand).c_str());
    Send(szCommand, szCheck, iTimeoutMs, szReply, ITEM_LOG_NONE);
    CopyText(pTest->szTestValue, "PASS");
    iVerdict = 0;
    // The 20 seconds pass before the item returns, so the next item doesn't meet a module that is
    // still restarting.
    plat::Sleep(kRestartPauseMs);
    Report(pTest, iVerdict, szCheck);
    return iVerdict;
  }

  bool bDecided = false;
  // Tries 1 and 2 can only end the loop by finding the check text; an empty or ERROR reply just
  // leads to the next try. On try 3 those two replies are judged first, so a reply holding both
  // ERROR and the check text passes on try 1 but fails on try 3.
  for (int iTry = 1; iTry <= kTries && !bDecided; ++iTry) {
    WriteLog("SendAT: %s\n", szCommand);
    PrintLine((std::string("SendAT: ") + szCommand).c_str());
    Send(szCommand, szCheck, iTimeoutMs, szReply, ITEM_LOG_RECV);
    PrintLine((std::string("Recv: ") + StripEcho(szCommand, szReply).GetString()).c_str());
    if (iTry == kTries && szReply[0] == '\0') {
      CopyText(pTest->szTestValue, "No Response");
      CopyText(pTest->szErrorCode, "1");
      bDecided = true;
    } else if (iTry == kTries && std::strstr(szReply, "ERROR") != nullptr) {
      CopyText(pTest->szTestValue, "ERROR");
      CopyText(pTest->szErrorCode, "2");
      bDecided = true;
    } else if (std::strstr(szReply, szCheck) != nullptr) {
      CopyText(pTest->szTestValue, "OK");
      // szErrorCode is not written on a pass, so it keeps the "0" that RunTestItem preset.
      iVerdict = 0;
      bDecided = true;
    }
  }
  // Reached when the third reply had some text but neither ERROR nor the check text.
  if (!bDecided) {
    CopyText(pTest->szErrorCode, "2");
    CopyText(pTest->szTestValue, "FAIL");
  }
  Report(pTest, iVerdict, szCheck);
  return iVerdict;
}
