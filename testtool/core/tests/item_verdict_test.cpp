// RecordItemVerdict: the CSV line, the XML element, the run-log and console line, the banner, the
// scenario-log line and the copy of the run log of each variant, byte for byte.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "core/item_exchange.h"
#include "core/result_writers.h"
#include "core/xml_result.h"
#include "tool_folder.h"

namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

}  // namespace

namespace {

// Every test works on the global stTest record: SetUp fills it, the test overwrites the fields it
// is about, Record writes the verdict, and the files are read afterwards. XmlResult ends the XML
// file, so it comes after Record.
class Verdict : public ToolFolder {
 protected:
  void SetUp() override {
    ToolFolder::SetUp();
    fs::create_directories(tool_ / "LOG");
    CopyText(m_szLogFile, "C:\\Tool\\LOG\\run.txt");
    CopyText(m_szCsvFile, "C:\\Tool\\LOG\\run.csv");
    CopyText(m_szScenarioLogFile, "C:\\Tool\\LOG\\log.txt");
    // Scenario mode is on for all variants, so a missing log.txt in the P270 and ACM tests comes
    // from the variant and not from this switch.
    m_iScenarioMode = 1;
    m_iShowPassFailFlag = 1;
    CopyText(m_szXmlFile, "C:\\Tool\\LOG\\COMMON_output.xml");
    CopyText(m_szXmlFileName, "COMMON_output.xml");
    CopyText(m_szModuleModel, "K414");
    // The XML file is started here and ended in XmlResult, so the element that Record writes lands
    // between the two.
    WriteXmlResult(XML_START, "start", 0, "start", "start", "start");
    // Fields a test leaves alone show up in the expected lines as "N/A" for the limits and "0" for
    // the error code.
    PrepareTestRecord(&stTest, "DPR_SET_WCDMA");
  }
  // The run's one Result element as the XML file holds it after the run's end: its opening tag and
  // the item's Data element, joined by "|" (time stamp, vendor and module lines left out).
  std::string XmlResult() {
    WriteXmlResult(XML_END, "end", 0, "end", "end", "end");
    const std::string xml = Bytes(tool_ / "LOG" / "COMMON_output.xml");
    const std::size_t open = xml.find("<Result ");
    // The search runs from the end because the item's Data element is the last one; Data elements
    // before it are skipped.
    const std::size_t data = xml.rfind("<Data name=");
    // The whole file goes into the returned text, so a failed comparison shows what was written
    // instead of an out-of-range exception from substr.
    if (open == std::string::npos || data == std::string::npos) return "no Result element in: " + xml;
    // The + 1 keeps the closing ">" in the tag. The time stamp differs from run to run and would
    // spoil an exact comparison.
    const std::string tag = std::regex_replace(xml.substr(open, xml.find('>', open) - open + 1),
                                               std::regex(R"( timestamp = "[^"]*")"), "");
    // The + 2 takes in both characters of "/>".
    return tag + "|" + xml.substr(data, xml.find("/>", data) + 2 - data);
  }
  // Cuts stamps of the form "12:34:56.789: " wherever they stand, so the rest can be compared byte
  // for byte; a text without stamps comes back unchanged.
  std::string Log(const char* name) {
    return std::regex_replace(Bytes(tool_ / "LOG" / name), std::regex(R"(\d\d:\d\d:\d\d\.\d\d\d: )"), "");
  }
  // Runs RecordItemVerdict and returns what it printed.
  std::string Record(int iStatus, ItemVerdictVariant variant) {
    ::testing::internal::CaptureStdout();
    // EXPECT and not ASSERT: a wrong return value must not leave before the capture is ended, and
    // ASSERT can't be used in a function that returns a value.
    EXPECT_EQ(RecordItemVerdict(iStatus, variant), iStatus);
    return ::testing::internal::GetCapturedStdout();
  }
};

TEST_F(Verdict, APassedStepInTheStandardFormWritesEveryLine) {
  CopyText(stTest.szTestValue, "OK");
  const std::string console = Record(0, VERDICT_STANDARD);
  EXPECT_EQ(Log("run.csv"), "\"DPR_SET_WCDMA\",0,\"OK\",\"N/A\",\"N/A\",\"0\"\r\n");
  EXPECT_EQ(Log("run.txt"), "\"DPR_SET_WCDMA\",\"PASS\",\"OK\",\"N/A\",\"N/A\",\"0\"\r\n");
  // Only the first console line is compared exactly, since the banner follows it. The console line
  // ends in LF where the run log has CR LF.
  EXPECT_EQ(console.substr(0, console.find('\n') + 1), "\"DPR_SET_WCDMA\",\"PASS\",\"OK\",\"N/A\",\"N/A\",\"0\"\n");
  EXPECT_THAT(console, HasSubstr("#######      ##      ######    ###### ")) << "the PASS banner";
  EXPECT_EQ(Log("log.txt"), "DPR_SET_WCDMA OK\r\n");
  // Compared with Bytes and not Log: the copy, named after the item, must match the run log down
  // to its time stamps.
  EXPECT_EQ(Bytes(tool_ / "LOG" / "DPR_SET_WCDMA.txt"), Bytes(tool_ / "LOG" / "run.txt"));
  EXPECT_STREQ(stTest.szTestResult, "PASS");
  EXPECT_EQ(stTest.iTestStatus, 0);
  EXPECT_EQ(m_iTestFailed, 0);
  EXPECT_EQ(XmlResult(), "<Result name = \"Others\" status = \"1\">|<Data name=\"DPR_SET_WCDMA\" value=\"OK\"/>")
      << "status 0 is the XML status 1";
}

TEST_F(Verdict, AFailedStepMarksTheRunFailedAndPrintsTheFailBanner) {
  CopyText(stTest.szTestValue, "No Response");
  CopyText(stTest.szErrorCode, "1");
  const std::string console = Record(1, VERDICT_STANDARD);
  // The second field is the bare status number in the CSV but the quoted verdict word in the run
  // log. The last field is the error code set above.
  EXPECT_EQ(Log("run.csv"), "\"DPR_SET_WCDMA\",1,\"No Response\",\"N/A\",\"N/A\",\"1\"\r\n");
  EXPECT_EQ(Log("run.txt"), "\"DPR_SET_WCDMA\",\"FAIL\",\"No Response\",\"N/A\",\"N/A\",\"1\"\r\n");
  EXPECT_THAT(console, HasSubstr("\"DPR_SET_WCDMA\",\"FAIL\",\"No Response\",\"N/A\",\"N/A\",\"1\"\n"));
  EXPECT_THAT(console, ::testing::Not(HasSubstr("#######      ##      ######")));
  EXPECT_EQ(m_iTestFailed, 1);
  EXPECT_STREQ(stTest.szTestResult, "FAIL");
  EXPECT_EQ(XmlResult(), "<Result name = \"Others\" status = \"0\">|<Data name=\"DPR_SET_WCDMA\" value=\"No Response\"/>");
}

TEST_F(Verdict, APercentInAValueIsWrittenAsText) {
  // Taken as a printf format, this value would read arguments that were never passed, and %n would
  // write through one.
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

// GoogleTest finds this overload through the type's namespace and prints the case name instead of
// the struct's raw bytes.
void PrintTo(const CopyCase& c, std::ostream* os) { *os << c.name; }

class VerdictCopy : public Verdict, public ::testing::WithParamInterface<CopyCase> {};

TEST_P(VerdictCopy, TheRunLogIsCopiedAsTheFamilySays) {
  // The item is renamed before Record because the copy's file name comes from it.
  CopyText(stTest.szTestItem, GetParam().item);
  Record(0, GetParam().variant);
  EXPECT_EQ(fs::exists(tool_ / "LOG" / (std::string(GetParam().item) + ".txt")), GetParam().copied);
}

// Neither the variant nor the name decides alone: VERDICT_TABLE copies for DPR_CHECK_VALUE but not
// for DPR_SET_WCDMA, while a WCDMA item in the standard form is copied.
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
  // A marker no verdict would write, so any assignment to the field shows up below.
  CopyText(stTest.szTestResult, "untouched");
  const std::string console = Record(1, VERDICT_P270_BODYSAR);
  // Against the standard form the status is quoted and the error code is missing; the run log also
  // carries the number in place of PASS or FAIL.
  EXPECT_EQ(Log("run.csv"), "\"BODYSAR_WCDMA\",\"1\",\"ERROR\",\"N/A\",\"N/A\"\r\n");
  EXPECT_EQ(Log("run.txt"), "\"BODYSAR_WCDMA\",\"1\",\"ERROR\",\"N/A\",\"N/A\"\r\n");
  EXPECT_EQ(console.substr(0, console.find('\n') + 1), "\"BODYSAR_WCDMA\",\"1\",\"ERROR\",\"N/A\",\"N/A\"\n");
  EXPECT_STREQ(stTest.szTestResult, "untouched");
  EXPECT_EQ(stTest.iTestStatus, 1);
  EXPECT_EQ(m_iTestFailed, 1) << "a failed row counts for the run";
  EXPECT_FALSE(fs::exists(tool_ / "LOG" / "log.txt")) << "no scenario line";
  EXPECT_EQ(XmlResult(), "<Result name = \"Others\" status = \"0\">|<Data name=\"BODYSAR_WCDMA\" value=\"ERROR\"/>");
}

TEST_F(Verdict, TheAcmFormQuotesTheStatusAndWritesLiteralLimits) {
  CopyText(stTest.szTestItem, "ACM_OPEN");
  CopyText(stTest.szTestValue, "No Test");
  // Set to something other than "N/A" to show that this form ignores the record's limit.
  CopyText(stTest.szLowLimit, "3");
  const std::string console = Record(1, VERDICT_ACM);
  EXPECT_EQ(Log("run.csv"), "\"ACM_OPEN\",\"1\",\"No Test\",\"N/A\",\"N/A\",\"0\"\r\n");
  EXPECT_EQ(Log("run.txt"), "\"ACM_OPEN\",\"FAIL\",\"No Test\",\"N/A\",\"N/A\",\"0\"\r\n");
  EXPECT_THAT(console, HasSubstr("\"ACM_OPEN\",\"FAIL\",\"No Test\",\"N/A\",\"N/A\",\"0\"\n"));
  EXPECT_EQ(m_iTestFailed, 1) << "a failed switch counts for the run";
  EXPECT_FALSE(fs::exists(tool_ / "LOG" / "log.txt"));
  EXPECT_EQ(XmlResult(), "<Result name = \"Others\" status = \"0\">|<Data name=\"ACM_OPEN\" value=\"No Test\"/>");
}

// --- the answer that holds nothing of the module's ---

struct EmptyAnswerCase {
  const char* name;
  const char* answer;
  bool empty;
};

class EmptyAnswer : public ::testing::TestWithParam<EmptyAnswerCase> {};

TEST_P(EmptyAnswer, IsAnAnswerWithoutAnythingOfTheModule) {
  // The command stays fixed because its echo is part of what counts as empty.
  EXPECT_EQ(IsEmptyAnswer("AT+BODYSAREN=0", GetParam().answer), GetParam().empty);
}

// With "AT+BODYSAREN=0\r\r\n" only blanks remain once the echo is gone, so it is empty; a
// following OK or ERROR makes it an answer. "AT+BODYSAREN?" is no echo of the command asked and
// counts as content. "+OK" alone is empty, but a plain OK is not.
INSTANTIATE_TEST_SUITE_P(
    Answers, EmptyAnswer,
    ::testing::Values(EmptyAnswerCase{"Nothing", "", true}, EmptyAnswerCase{"OnlyBlanks", " \r\n\t", true},
                      EmptyAnswerCase{"OnlyTheEcho", "AT+BODYSAREN=0\r\r\n", true},
                      EmptyAnswerCase{"TunnelWithoutText", "Mbin respnse but no buffer\r\n", true},
                      EmptyAnswerCase{"MakerServiceWithoutText", "+OK", true},
                      EmptyAnswerCase{"EchoThenOk", "AT+BODYSAREN=0\r\r\nOK", false},
                      EmptyAnswerCase{"OkWithoutEcho", "\r\nOK\r\n", false},
                      EmptyAnswerCase{"EchoThenError", "AT+BODYSAREN=0\r\r\nERROR", false},
                      EmptyAnswerCase{"EchoOfAnotherCommand", "AT+BODYSAREN?", false},
                      EmptyAnswerCase{"ATable", "+BODYSAR:\r\n1,230,\"0x1\"\r\n\r\nOK", false}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
