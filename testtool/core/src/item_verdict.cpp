/*
 * Turns the finished item in stTest into result rows and sends them to the CSV output, the XML
 * result, the log, the screen and the banner. RecordItemVerdict sets the status fields first,
 * since the display row and the XML result read them back from stTest, and then formats the rows
 * by variant. The caller must have filled in the item name, value, limits and error code
 * beforehand.
 */
#include <cstdio>
#include <cstring>

#include "core/item_exchange.h"
#include "core/result_writers.h"
#include "core/text_helpers.h"
#include "core/xml_result.h"

namespace {

void ShowLine(const char* szLine) {
  WriteLog("%s", szLine);
  PrintLine(szLine);
}

void Banner(int iStatus) {
  if (iStatus == 0) {
    PrintPassBanner();
  } else {
    PrintFailBanner();
  }
}

}  // namespace

int RecordItemVerdict(int iStatus, ItemVerdictVariant variant) {
  std::memset(m_szMsgBuffer, 0, sizeof m_szMsgBuffer);
  std::memset(m_szDisplayBuffer, 0, sizeof m_szDisplayBuffer);
  // The BODYSAR rows carry no PASS or FAIL word, so szTestResult keeps whatever it held before.
  const bool bFormsWord = variant != VERDICT_P270_BODYSAR;
  if (bFormsWord) CopyText(stTest.szTestResult, iStatus == 0 ? "PASS" : "FAIL");
  // Every failed step counts for the run's final verdict, whatever form its line takes.
  if (iStatus != 0) m_iTestFailed = 1;
  stTest.iTestStatus = iStatus;

  switch (variant) {
    case VERDICT_STANDARD:
    case VERDICT_TABLE:
      // For status 2 the CSV row carries the bare number 2, while the display row carries the word
      // FAIL in the same column.
      FormatCsvRow(m_szMsgBuffer, sizeof m_szMsgBuffer, "\"%s\",%d,\"%s\",\"%s\",\"%s\",\"%s\"", stTest.szTestItem,
                 iStatus, stTest.szTestValue, "N/A", "N/A", stTest.szErrorCode);
      FormatText(m_szDisplayBuffer, sizeof m_szDisplayBuffer, "\"%s\",\"%s\",\"%s\",\"%s\",\"%s\",\"%s\"",
                 stTest.szTestItem, stTest.szTestResult, stTest.szTestValue, "N/A", "N/A", stTest.szErrorCode);
      break;
    case VERDICT_P270_BODYSAR:
      FormatCsvRow(m_szMsgBuffer, sizeof m_szMsgBuffer, "\"%s\",\"%d\",\"%s\",\"N/A\",\"N/A\"", stTest.szTestItem,
                 iStatus, stTest.szTestValue);
      CopyText(m_szDisplayBuffer, m_szMsgBuffer);
      break;
    case VERDICT_ACM:
      FormatCsvRow(m_szMsgBuffer, sizeof m_szMsgBuffer, "\"%s\",\"%d\",\"%s\",\"N/A\",\"N/A\",\"%s\"", stTest.szTestItem,
                 iStatus, stTest.szTestValue, stTest.szErrorCode);
      FormatText(m_szDisplayBuffer, sizeof m_szDisplayBuffer, "\"%s\",\"%s\",\"%s\",\"N/A\",\"N/A\",\"%s\"",
                 stTest.szTestItem, stTest.szTestResult, stTest.szTestValue, stTest.szErrorCode);
      break;
  }

  // The row is passed through %s so that a percent sign in a test value is not read as a format.
  WriteCsvLine("%s", m_szMsgBuffer);
  WriteXmlResult(XML_ITEM, stTest.szTestItem, stTest.iTestStatus, stTest.szTestValue, stTest.szLowLimit,
                 stTest.szUpLimit);
  ShowLine(m_szDisplayBuffer);
  Banner(iStatus);

  if (variant == VERDICT_STANDARD || variant == VERDICT_TABLE) {
    WriteScenarioLog("%s %s", stTest.szTestItem, stTest.szTestValue);
    // Table items with WCDMA or LTE in their name still reach the scenario log, but no item file
    // is made for them.
    const bool bSkipCopy = variant == VERDICT_TABLE && (std::strstr(stTest.szTestItem, "WCDMA") != nullptr ||
                                                        std::strstr(stTest.szTestItem, "LTE") != nullptr);
    if (!bSkipCopy) CopyLogToItemFile(stTest.szTestItem);
  }
  return iStatus;
}
