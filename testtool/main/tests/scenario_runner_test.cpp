// The scenario runner and the end of the run on a K414 testbed laptop, over its COM port (COM6):
// the scenario's lines, the verdict line of log.txt, the restore commands at the modem and the
// port closed at the end.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "file_environment.h"
#include "../../core/tests/link_laptop.h"
#include "../../core/tests/port_settings.h"
#include "core/rs232.h"
#include "end_of_run.h"
#include "scenario_runner.h"

namespace {

using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::Not;

const auto* const g_scenarioRunnerEnvironment = testsupport::AddFileEnvironment(new LinkLaptop("wendrick-k414", "K414"));

class ScenarioOverCom : public LinkTest {
 protected:
  void SetUp() override {
    LinkTest::SetUp();
    std::error_code ec;
    std::filesystem::remove(ScenarioLogPath(), ec);
    std::filesystem::remove(MessageBoxes(), ec);
    CopyText(m_szSkeletonIni, "C:\\Tool\\Skeleton.ini");
    CopyText(m_szScenarioLogFile, "C:\\Tool\\LOG\\log.txt");
    m_iScenarioMode = 1;
    m_bUseComPort = true;
    m_pComPort = new RS232::CRS232;
    ASSERT_EQ(m_pComPort->Open(PortSettings(6)), 0);
    m_bComPortOpen = true;
  }
  void TearDown() override {
    delete m_pComPort;
    m_pComPort = nullptr;
    m_bComPortOpen = false;
    m_bRestoreOnClose = false;
  }
  static void Scenario(const std::string& text) {
    std::ofstream(LinkLaptop::tool / "Skeleton.ini", std::ios::binary) << text;
  }
  static std::filesystem::path ScenarioLogPath() { return LinkLaptop::tool / "LOG" / "log.txt"; }
  static std::filesystem::path MessageBoxes() { return LinkLaptop::laptop->Root() / "trace" / "messagebox.log"; }
  static std::string ScenarioLog() {
    return std::regex_replace(testsupport::ReadFile(ScenarioLogPath()), std::regex(R"(\d\d:\d\d:\d\d\.\d\d\d: )"),
                              "");
  }
  static int Count(const std::string& text, const std::string& what) {
    int n = 0;
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
  }
};

TEST_F(ScenarioOverCom, RunsToEndTestWritesTheVerdictAndClosesThePortWithoutRestoreForK414) {
  Scenario(
      "; station scenario\r\n"
      "#RESET commented out\r\n"
      "\r\n"
      "  reset   \r\n"
      "RSSI_SET_TEST_MODE ; a note after the word\r\n"
      "FLASH_ALL now\r\n"
      "END_TEST\r\n"
      "BOGUS_AFTER_END\r\n"
      "[DEVICE_INFO]\r\nMODEL=K414\r\n");
  EXPECT_EQ(MAIN_SKELETON(), 0);

  EXPECT_THAT(ScenarioLog(), EndsWith("TEST FINISH RESULT: PASS\r\n"));
  const std::string log = RunLog();
  EXPECT_THAT(log, HasSubstr("###MAIN_SKELETON()###"));
  EXPECT_EQ(Count(log, "\tRESET ===> Time["), 1) << "the table's spelling, once: the commented line ran nothing";
  EXPECT_THAT(log, HasSubstr("\tRSSI_SET_TEST_MODE ===> Time["));
  EXPECT_EQ(stTest.iTestStatus, 1) << "a command that runs nothing leaves the preset";
  const std::string boxes = testsupport::ReadFile(MessageBoxes());
  EXPECT_THAT(boxes, HasSubstr("FLASH_ALL"));
  EXPECT_THAT(boxes, HasSubstr("Command Not Found!!"));
  EXPECT_THAT(boxes, Not(HasSubstr("BOGUS_AFTER_END"))) << "nothing after END_TEST is a command";
  EXPECT_THAT(boxes, Not(HasSubstr("DEVICE_INFO")));

  EXPECT_FALSE(m_bComPortOpen);
  EXPECT_EQ(m_pComPort, nullptr);
  EXPECT_THAT(ModemTrace(), Not(HasSubstr("AT+CFUN=15")));
}

TEST_F(ScenarioOverCom, SingleAtCommandsRunInOrderAndAFailedOneGivesTheFailVerdict) {
  Scenario(
      "SEND_CHECK_AT AT#OK#1000\r\n"
      "send_check_at AT+CGMR#NOT THERE#1000\r\n"
      "SEND_CHECK_AT AT+CGSN#OK#1000\r\n"
      "END_TEST\r\n");
  MAIN_SKELETON();
  const std::string trace = ModemTrace();
  EXPECT_EQ(Count(trace, "\tcom\tAT\t"), 1) << trace;
  EXPECT_EQ(Count(trace, "\tcom\tAT+CGMR\t"), 3) << "three tries without the check text\n" << trace;
  EXPECT_EQ(Count(trace, "\tcom\tAT+CGSN\t"), 1) << "a failed item does not stop the scenario\n" << trace;
  EXPECT_EQ(Count(RunLog(), "\tSEND_CHECK_AT ===> Time["), 3);
  EXPECT_THAT(ScenarioLog(), EndsWith("TEST FINISH RESULT: FAIL\r\n"));
}

TEST_F(ScenarioOverCom, AFailureBeforeEndTestGivesTheFailVerdict) {
  Scenario("RESET\r\nEND_TEST\r\n");
  m_iTestFailed = 1;
  MAIN_SKELETON();
  EXPECT_THAT(ScenarioLog(), EndsWith("TEST FINISH RESULT: FAIL\r\n"));
}

// A scenario that does not reach END_TEST has not run as written: it ends as failed, with its
// verdict line and the link closed as at END_TEST.
TEST_F(ScenarioOverCom, WithoutEndTestTheScenarioEndsAsFailedAndClosesTheLink) {
  Scenario("RESET\r\nRESET\r\n");
  m_iTestFailed = 0;
  EXPECT_EQ(MAIN_SKELETON(), 1);
  EXPECT_EQ(Count(RunLog(), "\tRESET ===> Time["), 2);
  EXPECT_THAT(ScenarioLog(), EndsWith("The scenario ended without END_TEST\r\nTEST FINISH RESULT: FAIL\r\n"));
  EXPECT_FALSE(m_bComPortOpen);
  EXPECT_EQ(m_pComPort, nullptr);
}

TEST_F(ScenarioOverCom, ACheckLineWithoutAFieldRunsNothingAndFails) {
  Scenario("CHECK ,, ,\r\nRESET\r\nEND_TEST\r\n");
  m_iTestFailed = 0;
  EXPECT_EQ(MAIN_SKELETON(), 1);
  EXPECT_THAT(RunLog(), Not(HasSubstr("RESET ===>")));
  EXPECT_THAT(ScenarioLog(), EndsWith("TEST FINISH RESULT: FAIL\r\n"));
  EXPECT_FALSE(m_bComPortOpen);
}

TEST_F(ScenarioOverCom, TheLastCheckLineNamesTheResultItem) {
  Scenario("CHECK FIRMWARE\r\nCHECK IMEI,x\r\nEND_TEST\r\nCHECK SN\r\n");
  MAIN_SKELETON();
  const std::string log = RunLog();
  EXPECT_THAT(log, HasSubstr("find the last save ResultTestItem:CHECK_IMEI"));
  EXPECT_THAT(log, Not(HasSubstr("ResultTestItem:CHECK_SN")));
}

// A line longer than the line buffer is one line: a comment stays a comment, anything else is
// refused (named in both logs) and the run goes on; its tail never runs as a line of its own.
TEST_F(ScenarioOverCom, ALineLongerThanTheBufferIsOneLine) {
  const std::string kRadioOff = "SEND_CHECK_AT AT+CFUN=0#OK#1000";
  Scenario("#" + std::string(510, 'x') + kRadioOff + "\r\n" +                     // a long comment
           "SEND_CHECK_AT AT+CGSN#OK#1000 " + std::string(600, ' ') + kRadioOff + "\r\n" +  // a long command
           "SEND_CHECK_AT AT#OK#1000\r\nEND_TEST\r\n");
  MAIN_SKELETON();
  const std::string trace = ModemTrace();
  EXPECT_THAT(trace, Not(HasSubstr("AT+CFUN=0"))) << "no tail ran as a command";
  EXPECT_THAT(trace, Not(HasSubstr("AT+CGSN"))) << "the long command line was refused";
  EXPECT_EQ(Count(trace, "\tcom\tAT\t"), 1) << "the run went on after it\n" << trace;
  const std::string refusal = "Scenario line 2 is longer than 511 characters, not run: SEND_CHECK_AT AT+CGSN#OK#1000";
  EXPECT_THAT(RunLog(), HasSubstr(refusal));
  EXPECT_THAT(ScenarioLog(), HasSubstr(refusal));
  EXPECT_THAT(RunLog(), Not(HasSubstr("Scenario line 1 ")));
  EXPECT_EQ(Count(RunLog(), "\tSEND_CHECK_AT ===> Time["), 1);
  // The refused line is a line that did not run: the scenario fails; the long comment does not.
  EXPECT_THAT(ScenarioLog(), EndsWith("TEST FINISH RESULT: FAIL\r\n"));
}

TEST_F(ScenarioOverCom, ALineThatFillsTheBufferRuns) {
  // 511 characters with its CR LF or LF line end, or at the end of the file without one.
  const std::string line = "SEND_CHECK_AT AT#OK#1000" + std::string(511 - 24, ' ');
  Scenario(line + "\r\n" + line + "\n" + line);
  MAIN_SKELETON();
  EXPECT_EQ(Count(ModemTrace(), "\tcom\tAT\t"), 3) << ModemTrace();
  EXPECT_THAT(RunLog(), Not(HasSubstr("is longer than")));
}

TEST_F(ScenarioOverCom, TheRestoreCommandsReachTheModemForOtherModels) {
  Scenario("RESET\r\nEND_TEST\r\n");
  m_bRestoreOnClose = true;
  MAIN_SKELETON();
  const std::string trace = ModemTrace();
  const auto ucal = trace.find("\tcom\tat@ucal:!\t");
  const auto cops = trace.find("\tcom\tAT+COPS=0\t");
  const auto cfun = trace.find("\tcom\tAT+CFUN=15\t");
  ASSERT_NE(ucal, std::string::npos) << trace;
  ASSERT_NE(cops, std::string::npos) << trace;
  ASSERT_NE(cfun, std::string::npos) << trace;
  EXPECT_LT(ucal, cops);
  EXPECT_LT(cops, cfun);
  EXPECT_EQ(Count(trace, "\tcom\tAT+CFUN=15\t"), 2) << trace;
  const std::string log = RunLog();
  EXPECT_THAT(log, HasSubstr("cmd:at@ucal:!,return:"));
  EXPECT_THAT(log, HasSubstr("cmd:AT+COPS=0,return:"));
  EXPECT_EQ(Count(log, "cmd:AT+CFUN=15,return:"), 2);
  EXPECT_FALSE(m_bComPortOpen);
  EXPECT_EQ(m_pComPort, nullptr);
  EXPECT_EQ(m_szAtResponse[0], '\0');
}

}  // namespace
