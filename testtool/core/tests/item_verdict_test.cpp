// RecordItemVerdict: the CSV line, the XML element, the run-log and console line, the banner, the
// scenario-log line and the copy of the run log of each variant, byte for byte.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "core/item_exchange.h"
#include "core/result_writers.h"
#include "tool_folder.h"

namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

struct XmlCall {
  int kind;
  std::string name;
  int status;
  std::string value;
  std::string low;
  std::string up;
};
std::vector<XmlCall> g_xmlCalls;

}  // namespace

// The XML element as the writer receives it (the XML file's own format is the writer's).
__attribute__((weak)) int WriteXmlResult(int iKind, const char* szName, int iStatus, const char* szValue,
                                         const char* szLowLimit, const char* szUpLimit) {
  g_xmlCalls.push_back({iKind, szName, iStatus, szValue, szLowLimit, szUpLimit});
  return 0;
}

namespace {

class Verdict : public ToolFolder {
 protected:
  void SetUp() override {
    ToolFolder::SetUp();
    fs::create_directories(tool_ / "LOG");
    CopyText(m_szLogFile, "C:\\Tool\\LOG\\run.txt");
    CopyText(m_szCsvFile, "C:\\Tool\\LOG\\run.csv");
    CopyText(m_szScenarioLogFile, "C:\\Tool\\LOG\\log.txt");
    m_iScenarioMode = 1;
    m_iShowPassFailFlag = 1;
    g_xmlCalls.clear();
    PrepareTestRecord(&stTest, "DPR_SET_WCDMA");
  }
  std::string Log(const char* name) {
    return std::regex_replace(Bytes(tool_ / "LOG" / name), std::regex(R"(\d\d:\d\d:\d\d\.\d\d\d: )"), "");
  }
  // Runs RecordItemVerdict and returns what it printed.
  std::string Record(int iStatus, ItemVerdictVariant variant) {
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(RecordItemVerdict(iStatus, variant), iStatus);
    return ::testing::internal::GetCapturedStdout();
  }
};

TEST_F(Verdict, APassedStepInTheStandardFormWritesEveryLine) {
  CopyText(stTest.szTestValue, "OK");
  const std::string console = Record(0, VERDICT_STANDARD);
  EXPECT_EQ(Log("run.csv"), "\"DPR_SET_WCDMA\",0,\"OK\",\"N/A\",\"N/A\",\"0\"\r\n");
  EXPECT_EQ(Log("run.txt"), "\"DPR_SET_WCDMA\",\"PASS\",\"OK\",\"N/A\",\"N/A\",\"0\"\r\n");
  EXPECT_EQ(console.substr(0, console.find('\n') + 1), "\"DPR_SET_WCDMA\",\"PASS\",\"OK\",\"N/A\",\"N/A\",\"0\"\n");
  EXPECT_THAT(console, HasSubstr("#######      ##      ######    ###### ")) << "the PASS banner";
  EXPECT_EQ(Log("log.txt"), "DPR_SET_WCDMA OK\r\n");
  EXPECT_EQ(Bytes(tool_ / "LOG" / "DPR_SET_WCDMA.txt"), Bytes(tool_ / "LOG" / "run.txt"));
  EXPECT_STREQ(stTest.szTestResult, "PASS");
  EXPECT_EQ(stTest.iTestStatus, 0);
  EXPECT_EQ(m_iTestFailed, 0);
  ASSERT_EQ(g_xmlCalls.size(), 1u);
  EXPECT_EQ(g_xmlCalls[0].kind, 1);
  EXPECT_EQ(g_xmlCalls[0].name, "DPR_SET_WCDMA");
  EXPECT_EQ(g_xmlCalls[0].status, 0);
  EXPECT_EQ(g_xmlCalls[0].value, "OK");
  EXPECT_EQ(g_xmlCalls[0].low, "N/A");
  EXPECT_EQ(g_xmlCalls[0].up, "N/A");
}

TEST_F(Verdict, AFailedStepMarksTheRunFailedAndPrintsTheFailBanner) {
  CopyText(stTest.szTestValue, "No Response");
  CopyText(stTest.szErrorCode, "1");
  const std::string console = Record(1, VERDICT_STANDARD);
  EXPECT_EQ(Log("run.csv"), "\"DPR_SET_WCDMA\",1,\"No Response\",\"N/A\",\"N/A\",\"1\"\r\n");
  EXPECT_EQ(Log("run.txt"), "\"DPR_SET_WCDMA\",\"FAIL\",\"No Response\",\"N/A\",\"N/A\",\"1\"\r\n");
  EXPECT_THAT(console, HasSubstr("\"DPR_SET_WCDMA\",\"FAIL\",\"No Response\",\"N/A\",\"N/A\",\"1\"\n"));
  EXPECT_THAT(console, ::testing::Not(HasSubstr("#######      ##      ######")));
  EXPECT_EQ(m_iTestFailed, 1);
  EXPECT_STREQ(stTest.szTestResult, "FAIL");
  ASSERT_EQ(g_xmlCalls.size(), 1u);
  EXPECT_EQ(g_xmlCalls[0].status, 1);
}

TEST_F(Verdict, APercentInAValueIsWrittenAsText) {
  CopyText(stTest.szTestValue, "100%s%d%n");
  Record(0, VERDICT_STANDARD);
  EXPECT_EQ(Log("run.csv"), "\"DPR_SET_WCDMA\",0,\"100%s%d%n\",\"N/A\",\"N/A\",\"0\"\r\n");
}

struct CopyCase {
  const char* name;
  const char* item;
  ItemVerdictVariant variant;
  bool copied;
};

void PrintTo(const CopyCase& c, std::ostream* os) { *os << c.name; }

class VerdictCopy : public Verdict, public ::testing::WithParamInterface<CopyCase> {};

TEST_P(VerdictCopy, TheRunLogIsCopiedAsTheFamilySays) {
  CopyText(stTest.szTestItem, GetParam().item);
  Record(0, GetParam().variant);
  EXPECT_EQ(fs::exists(tool_ / "LOG" / (std::string(GetParam().item) + ".txt")), GetParam().copied);
}

INSTANTIATE_TEST_SUITE_P(
    Families, VerdictCopy,
    ::testing::Values(CopyCase{"TableWcdma", "DPR_SET_WCDMA", VERDICT_TABLE, false},
                      CopyCase{"TableLte", "TAS_SET_LTE", VERDICT_TABLE, false},
                      CopyCase{"TableCheck", "DPR_CHECK_VALUE", VERDICT_TABLE, true},
                      CopyCase{"StandardWcdma", "TX_POWER_WCDMA", VERDICT_STANDARD, true},
                      CopyCase{"P270BodySar", "BODYSAR_WCDMA", VERDICT_P270_BODYSAR, false},
                      CopyCase{"Acm", "ACM_OPEN", VERDICT_ACM, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Verdict, TheP270BodySarFormHasFiveFieldsAndTouchesNoVerdictWord) {
  CopyText(stTest.szTestItem, "BODYSAR_WCDMA");
  CopyText(stTest.szTestValue, "ERROR");
  CopyText(stTest.szTestResult, "untouched");
  const std::string console = Record(1, VERDICT_P270_BODYSAR);
  EXPECT_EQ(Log("run.csv"), "\"BODYSAR_WCDMA\",\"1\",\"ERROR\",\"N/A\",\"N/A\"\r\n");
  EXPECT_EQ(Log("run.txt"), "\"BODYSAR_WCDMA\",\"1\",\"ERROR\",\"N/A\",\"N/A\"\r\n");
  EXPECT_EQ(console.substr(0, console.find('\n') + 1), "\"BODYSAR_WCDMA\",\"1\",\"ERROR\",\"N/A\",\"N/A\"\n");
  EXPECT_STREQ(stTest.szTestResult, "untouched");
  EXPECT_EQ(stTest.iTestStatus, 1);
  EXPECT_EQ(m_iTestFailed, 0);
  EXPECT_FALSE(fs::exists(tool_ / "LOG" / "log.txt")) << "no scenario line";
  ASSERT_EQ(g_xmlCalls.size(), 1u);
  EXPECT_EQ(g_xmlCalls[0].status, 1);
}

TEST_F(Verdict, TheAcmFormQuotesTheStatusAndWritesLiteralLimits) {
  CopyText(stTest.szTestItem, "ACM_OPEN");
  CopyText(stTest.szTestValue, "No Test");
  CopyText(stTest.szLowLimit, "3");
  const std::string console = Record(1, VERDICT_ACM);
  EXPECT_EQ(Log("run.csv"), "\"ACM_OPEN\",\"1\",\"No Test\",\"N/A\",\"N/A\",\"0\"\r\n");
  EXPECT_EQ(Log("run.txt"), "\"ACM_OPEN\",\"FAIL\",\"No Test\",\"N/A\",\"N/A\",\"0\"\r\n");
  EXPECT_THAT(console, HasSubstr("\"ACM_OPEN\",\"FAIL\",\"No Test\",\"N/A\",\"N/A\",\"0\"\n"));
  EXPECT_EQ(m_iTestFailed, 0);
  EXPECT_FALSE(fs::exists(tool_ / "LOG" / "log.txt"));
  ASSERT_EQ(g_xmlCalls.size(), 1u);
  EXPECT_EQ(g_xmlCalls[0].low, "3");
  EXPECT_EQ(g_xmlCalls[0].up, "N/A");
}

}  // namespace
