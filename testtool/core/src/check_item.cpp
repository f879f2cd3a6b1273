// TEST_CHECK: entry and parameter words, the sub-item table, the AT exchange and field
// extraction every sub-item uses, the identity sub-items and the result reporting.
#include "core/check_item.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "check_frame.h"
#include "core/globals.h"
#include "core/result_writers.h"
#include "core/text_helpers.h"
#include "core/xml_result.h"

namespace {

// Parameter text beyond 511 characters is cut before splitting, so words past that point are lost.
constexpr int kParamCopySize = 512;
constexpr const char* kWordSeparators = ", \t\r\n";
constexpr int kImeiLength = 15;  // an IMEI: fifteen decimal digits

// A run of separators counts as one: "IMEI,,x" gives two words, not three, so an omitted word
// moves the later ones forward. Text made up only of separators gives an empty list.
std::vector<std::string> SplitWords(const char* szParam) {
  char szCopy[kParamCopySize] = {};
  CopyText(szCopy, szParam);
  std::vector<std::string> words;
  const std::string text = szCopy;
  std::size_t pos = text.find_first_not_of(kWordSeparators);
  while (pos != std::string::npos) {
    const std::size_t end = text.find_first_of(kWordSeparators, pos);
    words.push_back(text.substr(pos, end == std::string::npos ? std::string::npos : end - pos));
    pos = end == std::string::npos ? end : text.find_first_not_of(kWordSeparators, end);
  }
  return words;
}

// "_" and the word appended to the item name, cut to the field.
void AppendToItem(TEST_RECORD& rec, const std::string& word) {
  // The name is both source and target here, so the new text is built in a separate buffer and
  // then copied back.
  char szName[sizeof rec.szTestItem];
  FormatText(szName, sizeof szName, "%s_%s", rec.szTestItem, word.c_str());
  CopyText(rec.szTestItem, szName);
}

// The COM time-out of a command: the SIM state questions take longer.
int ComTimeoutOf(const char* szCommand) {
  // The whole command must match: any other spelling or argument gets the 1000 ms below.
  static const char* const kSlow[] = {"AT+CPIN?", "AT+GTSIMINIT?", "AT+GTSIMINIT=1", "AT+GTSIMINIT=2"};
  for (const char* slow : kSlow) {
    if (std::strcmp(szCommand, slow) == 0) return 5000;
  }
  return 1000;
}

// The value between the quote that ends szStart and the next quote, trimmed; null when the reply
// has no such pair of quotes or nothing between them: no value, which fails with "ERROR" and "2".
const char* QuotedValue(CheckCall& call, const char* szStart) {
  const char* pStart = std::strstr(m_szAtResponse, szStart);
  // The closing quote is checked here because GetFieldBetween does not ask for an end text in
  // every case.
  if (pStart == nullptr || std::strchr(pStart + std::strlen(szStart), '"') == nullptr) {
    CheckFail(call, "ERROR", "2");
    return nullptr;
  }
  // The result points into call.szField, so it holds only until the next CheckField.
  const char* szValue = CheckField(call, szStart, "\"");
  if (szValue[0] == '\0') {
    CheckFail(call, "ERROR", "2");
    return nullptr;
  }
  return szValue;
}

// Takes the first quoted text anywhere in the reply, without looking for a tag. On the early
// returns the failure has already been recorded by the exchange or by QuotedValue.
void CheckFirmwareLike(CheckCall& call, const char* szCommand) {
  if (CheckSendAtClassified(call, szCommand) != ITEM_ANSWER) return;
  const char* szValue = QuotedValue(call, "\"");
  if (szValue == nullptr) return;
  CheckSetValue(call, szValue);
  call.iFail = 0;
}

// IMEI and serial number: "<tag>: \"<value>\"" (iLength > 0: the value must have that length;
// bDigits: it must be all decimal digits).
void CheckQuotedIdentity(CheckCall& call, const char* szCommand, const char* szTag, int iLength, bool bDigits) {
  if (CheckSendAtClassified(call, szCommand) != ITEM_ANSWER) return;
  const std::string tag = szTag;
  // The colon matters: an echoed "AT+CGSN?" holds "+CGSN" but not "+CGSN:", so the echo alone does
  // not count as an answer. The extraction below also wants exactly one space between colon and
  // quote.
  if (!ReplyHas((tag + ":").c_str())) {
    CheckFail(call, "ERROR", "2");
    return;
  }
  const char* szValue = QuotedValue(call, (tag + ": \"").c_str());
  if (szValue == nullptr) return;
  // An empty text would pass this test too, but QuotedValue has already turned that case away.
  const bool bAllDigits = std::strspn(szValue, "0123456789") == std::strlen(szValue);
  // A 14-digit IMEI fails on length, and one of 15 characters with a letter fails on digits. The
  // serial number needs 10 characters of any kind.
  if ((iLength > 0 && std::strlen(szValue) != static_cast<std::size_t>(iLength)) || (bDigits && !bAllDigits)) {
    CheckFail(call, "ERROR", "2");
    return;
  }
  CheckSetValue(call, szValue);
  call.iFail = 0;
}

// Turns the fail flag and the record into the result text, CSV row, XML entry, log lines and
// banner. The sub-item must have finished, since value, error code and CSV form are read here as
// it left them.
void ReportResult(CheckCall& call) {
  TEST_RECORD& rec = call.rec;
  rec.iTestStatus = call.iFail;
  if (call.iFail == 0) {
    CopyText(rec.szTestResult, "PASS");
  } else {
    CopyText(rec.szTestResult, "FAIL");
    // Raised on a failure and not cleared on a pass, so a later passing check does not hide an
    // earlier failure.
    m_iTestFailed = 1;
  }

  // These two texts stand for a missing value and get no apostrophe, whereas the value 123 would
  // be written as '123.
  const bool bBare = std::strcmp(rec.szTestValue, "ERROR") == 0 || std::strcmp(rec.szTestValue, "No Response") == 0;
  switch (call.csvValue) {
    case CHECK_CSV_PLAIN:
      CopyText(call.szCsvValue, rec.szTestValue);
      break;
    case CHECK_CSV_APOSTROPHE:
      if (bBare) {
        CopyText(call.szCsvValue, rec.szTestValue);
      } else {
        FormatText(call.szCsvValue, sizeof call.szCsvValue, "'%s", rec.szTestValue);
      }
      break;
    // The sub-item must have filled szCsvValue itself; it starts out empty, and an untouched one
    // gives an empty column.
    case CHECK_CSV_OWN:
      break;
  }

  std::memset(m_szMsgBuffer, 0, sizeof m_szMsgBuffer);
  std::memset(m_szDisplayBuffer, 0, sizeof m_szDisplayBuffer);
  // The CSV row carries the numeric status and the CSV form of the value; the display row below
  // carries PASS or FAIL and the plain value. Only the XML entry gets the limits.
  FormatCsvRow(m_szMsgBuffer, sizeof m_szMsgBuffer, "\"%s\",\"%d\",\"%s\",\"N/A\",\"N/A\",\"%s\"", rec.szTestItem,
             rec.iTestStatus, call.szCsvValue, rec.szErrorCode);
  WriteCsvLine("%s", m_szMsgBuffer);
  FormatText(m_szDisplayBuffer, sizeof m_szDisplayBuffer, "\"%s\",\"%s\",\"%s\",\"N/A\",\"N/A\",\"%s\"",
             rec.szTestItem, rec.szTestResult, rec.szTestValue, rec.szErrorCode);
  WriteXmlResult(XML_ITEM, rec.szTestItem, rec.iTestStatus, rec.szTestValue, rec.szLowLimit, rec.szUpLimit);
  WriteLog("%s", m_szDisplayBuffer);
  PrintLine(m_szDisplayBuffer);
  WriteScenarioLog("%s %s", call.szScenarioLine, rec.szTestValue);
  if (call.iFail == 1) {
    PrintFailBanner();
  } else {
    PrintPassBanner();
  }
}

// Runs whether or not a sub-item did anything, so the status is set again here for calls that
// skipped ReportResult. The log is copied after the END line has been written. The returned flag
// becomes the result of TEST_CHECK.
int EndCall(CheckCall& call) {
  TEST_RECORD& rec = call.rec;
  rec.iTestStatus = call.iFail;
  WriteLog("stTest.szTestValue:%s", rec.szTestValue);
  WriteLog("stTest.szLowLimit:%s", rec.szLowLimit);
  WriteLog("stTest.szUpLimit:%s", rec.szUpLimit);
  WriteLog("stTest.iTestStatus:%d", rec.iTestStatus);
  WriteLog("###END TEST_CHECK###");
  CopyLogToItemFile(rec.szTestItem);
  return call.iFail;
}

bool ItemHas(const CheckCall& call, const char* szWord) { return std::strstr(call.rec.szTestItem, szWord) != nullptr; }

// Carries out the sub-item the item name holds; false when it names none that does something.
bool RunSubItem(CheckCall& call) {
  struct SubItem {
    const char* szWord;
    const char* szScenarioLine;  // null: nothing to do
    CheckCsvValue csvValue;
    void (*run)(CheckCall&);
  };
  // The lambdas capture nothing, which lets them convert to the plain function pointer in run;
  // fixed arguments such as the command go inside them.
  static const SubItem kSubItems[] = {
      {"SIM_CARD", "CHECK SIM_CARD", CHECK_CSV_PLAIN, CheckSimCard},
      {"DEVICE_ID", nullptr, CHECK_CSV_PLAIN, nullptr},
      {"FIRMWARE", "CHECK FIRMWARE", CHECK_CSV_PLAIN, [](CheckCall& c) { CheckFirmwareLike(c, "ATI8"); }},
      {"VZM_BIP_ENABLE", "CHECK VZM BIP ENABLE", CHECK_CSV_PLAIN, [](CheckCall& c) { CheckVzmBip(c, true); }},
      {"VZM_BIP_DISABLE", "CHECK VZM BIP ENABLE", CHECK_CSV_PLAIN, [](CheckCall& c) { CheckVzmBip(c, false); }},
      {"HW", "CHECK HW", CHECK_CSV_PLAIN, [](CheckCall& c) { CheckFirmwareLike(c, "ATI9"); }},
      {"ESIM_EID", "CHECK ESIM_EID", CHECK_CSV_APOSTROPHE, CheckEsimEid},
      {"MODEL", "CHECK MODEL", CHECK_CSV_PLAIN, [](CheckCall& c) { CheckFirmwareLike(c, "ATI7"); }},
      {"MANUFACTURER", nullptr, CHECK_CSV_PLAIN, nullptr},
      {"CUSTOMDATACLASS", nullptr, CHECK_CSV_PLAIN, nullptr},
      {"SMSCAPS", nullptr, CHECK_CSV_PLAIN, nullptr},
      {"IMEI", "CHECK IMEI", CHECK_CSV_APOSTROPHE,
       [](CheckCall& c) { CheckQuotedIdentity(c, "AT+CGSN?", "+CGSN", kImeiLength, true); }},
      {"SN", "CHECK SN", CHECK_CSV_PLAIN,
       [](CheckCall& c) { CheckQuotedIdentity(c, "AT+CFSN?", "+CFSN", 10, false); }},
      {"ATR", "CHECK ATR", CHECK_CSV_APOSTROPHE, CheckAtr},
      {"ICCID", "CHECK ICCID", CHECK_CSV_OWN, CheckIccid},
      {"IMSI", "CHECK IMSI", CHECK_CSV_OWN, CheckImsi},
      {"DUAL_SIM_STATUS", "CHECK DUAL_SIM_STATUS", CHECK_CSV_PLAIN, CheckDualSimStatus},
      {"SIM_TYPE", "CHECK SIM_TYPE", CHECK_CSV_PLAIN, CheckSimType},
      {"DEFAULTSIMSLOTSTATUS", "CHECK DEFAULTSIMSLOTSTATUS", CHECK_CSV_PLAIN, CheckDefaultSimSlot},
  };
  // The first row whose word occurs anywhere in the item name wins, so row order matters. The name
  // also holds what the caller put there and any expected type or slot; a new short word can catch
  // names meant for a later row.
  for (const SubItem& sub : kSubItems) {
    if (!ItemHas(call, sub.szWord)) continue;
    // The search ends here, so later rows are not tried even if their word is in the name too.
    if (sub.run == nullptr) return false;
    // Both are set before the run, so a sub-item can still replace them for its own report.
    call.szScenarioLine = sub.szScenarioLine;
    call.csvValue = sub.csvValue;
    sub.run(call);
    return true;
  }
  return false;
}

}  // namespace

// szCommand must not point into call.szCommand, which is cleared before the copy. The reply lands
// in the shared m_szAtResponse, so fields must be taken from it before the next exchange.
ItemAnswerClass CheckSendAt(CheckCall& call, const char* szCommand) {
  std::memset(call.szCommand, 0, sizeof call.szCommand);
  CopyText(call.szCommand, szCommand);
  ItemAtOptions options;
  // Leaves the record alone, so the caller decides what a missing or failed reply means.
  options.answerForm = ITEM_ANSWER_UNRECORDED;
  return SendItemAt(call.szCommand, ComTimeoutOf(call.szCommand), options);
}

// Callers go on only with ITEM_ANSWER; for the two classes handled here the record is already
// filled in.
ItemAnswerClass CheckSendAtClassified(CheckCall& call, const char* szCommand) {
  const ItemAnswerClass answerClass = CheckSendAt(call, szCommand);
  if (answerClass == ITEM_NO_ANSWER) CheckFail(call, "No Response", "1");
  if (answerClass == ITEM_ERROR_ANSWER) CheckFail(call, "ERROR", "2");
  return answerClass;
}

// Does not end the sub-item: the caller has to return itself.
void CheckFail(CheckCall& call, const char* szValue, const char* szCode) {
  CheckSetValue(call, szValue);
  if (szCode != nullptr) CopyText(call.rec.szErrorCode, szCode);
  call.iFail = 1;
}

void CheckSetValue(CheckCall& call, const char* szValue) { CopyText(call.rec.szTestValue, szValue); }

const char* CheckField(CheckCall& call, const char* szStart, const char* szEnd) {
  // GetFieldBetween leaves the field as it was when a text is not found; without this clearing,
  // the previous field would be returned as the new value.
  std::memset(call.szField, 0, sizeof call.szField);
  GetFieldBetween(szStart, szEnd, call.szField);
  return call.szField;
}

bool ReplyHas(const char* szText) { return std::strstr(m_szAtResponse, szText) != nullptr; }

// Works on the latest reply. szField must have room for kCheckFieldSize characters, and it stays
// unchanged when the start or a needed end text is missing.
void GetFieldBetween(const char* szStart, const char* szEnd, char* szField) {
  if (szStart == nullptr || szEnd == nullptr || szField == nullptr) return;
  const char* pStart = std::strstr(m_szAtResponse, szStart);
  if (pStart == nullptr) return;
  const char* pField = pStart + std::strlen(szStart);
  std::size_t length = 0;
  // With the COM port closed, a reply holding either tag is taken to its end and szEnd is ignored:
  // start "+CCID: " on "+CCID: 8901" gives 8901 though no end text follows.
  if (!m_bComPortOpen && (ReplyHas("+CCID") || ReplyHas("+CIMI"))) {
    length = std::strlen(pField);
  } else {
    // The search begins behind szStart, so a quote that ends szStart is not taken for the closing
    // one: +CFSN: "AB12345678" gives AB12345678.
    const char* pEnd = std::strstr(pField, szEnd);
    if (pEnd == nullptr) return;
    length = static_cast<std::size_t>(pEnd - pField);
  }
  // Keeps one character for the terminator.
  if (length > kCheckFieldSize - 1) length = kCheckFieldSize - 1;
  std::memcpy(szField, pField, length);
  szField[length] = '\0';
  Trim(szField);
}

int TEST_CHECK(const char* szParam, TEST_RECORD& stTest) {
  if (szParam == nullptr) szParam = "";
  WriteLog("###START TEST_CHECK###");
  WriteLog("Input data:[%s]", szParam);
  // Leaves the record untouched and writes no END line. Past this point the result is the fail
  // flag, 0 or 1.
  if (szParam[0] == '\0') return 1101;

  CheckCall call(stTest);
  const std::vector<std::string> words = SplitWords(szParam);
  // Index of the word that is skipped before the limits. "IMEI,x,1,5" keeps 1 and takes the limits
  // 1 and 5 from words 2 and 3; "SIM_TYPE,T,x,1,5" moves it to 2, so they come from words 3 and 4.
  std::size_t next = 1;
  if (!words.empty()) {
    AppendToItem(stTest, words[0]);
    // The expected type becomes part of the item name, so each type is reported under its own
    // name.
    if (std::strstr(stTest.szTestItem, "CHECK_SIM_TYPE") != nullptr && words.size() > 1) {
      AppendToItem(stTest, words[1]);
      CopyText(call.szExpectedType, words[1].c_str());
      next = 2;
    }
    // This item takes no limits: words after the slot are ignored and the record's limits stay as
    // they were.
    if (std::strstr(stTest.szTestItem, "DEFAULTSIMSLOTSTATUS") != nullptr) {
      if (words.size() > 1) {
        AppendToItem(stTest, words[1]);
        CopyText(call.szExpectedSlot, words[1].c_str());
      }
    } else if (words.size() > next) {
      // The word after the name (or the expected type) is not used; the two after it are the limits.
      CopyText(stTest.szLowLimit, words.size() > next + 1 ? words[next + 1].c_str() : "(null)");
      // A limit that was not given is stored as the text "(null)"; with the name alone, neither
      // limit is touched.
      CopyText(stTest.szUpLimit, words.size() > next + 2 ? words[next + 2].c_str() : "(null)");
      WriteLog("stTest.szLowLimit:%s", stTest.szLowLimit);
      WriteLog("stTest.szUpLimit:%s", stTest.szUpLimit);
    }
  }
  WriteLog("stTest.szTestItem:%s", stTest.szTestItem);

  // Without a word, the caller's own item name must not be matched against the table, hence the
  // first test. When no sub-item ran, no result text, CSV row or XML entry is written.
  if (!words.empty() && RunSubItem(call)) {
    ReportResult(call);
  } else {
    PrintPassBanner();
  }
  return EndCall(call);
}
