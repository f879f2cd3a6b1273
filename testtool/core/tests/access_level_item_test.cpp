// The security access level item on a testbed laptop with a K414 module on COM6 (it asks for the
// second access code): opening from level 0 and at level 3, checking, closing, the codes from
// System.ini and never in the run log.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "file_environment.h"
#include "core/access_level_item.h"
#include "core/config_files.h"
#include "item_run.h"

namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// Runs TEST_CHECK_ACCESS_LEVEL against the testbed module and compares what each run leaves
// behind: return value, CSV row, XML, console line, run log and the commands in the modem trace.
// SetUp puts the module back to level 0, and Item() then performs one run with fresh result files.
// The level persists between the Item() calls of one test, so their order matters: a second "ON"
// or "OFF" meets the state the first one left.
const auto* const g_accessLevelItemEnvironment = testsupport::AddFileEnvironment(new LinkLaptop("wendrick-k414", "K414"));

class AccessLevel : public ItemRun {
 protected:
  AccessLevel() : ItemRun(6) {}
  void SetUp() override {
    ItemRun::SetUp();
    CopyText(m_szModel, "K414");
    // An assertion, because every expectation below assumes a module that starts closed.
    ASSERT_EQ(LinkLaptop::laptop->Testbed("modem at 'at@sec:code_clear(0)'"), 0);
    // Comes after the clear command, which itself contains "at@sec"; the test of the refused mode
    // word expects no such text in the trace.
    std::filesystem::remove(Trace());
  }
  // Gives the run a newly prepared record and removes the previous CSV and XML first, so that
  // Csv() and Xml() show this run alone. The return value is that of the item.
  int Item(const char* param) {
    PrepareTestRecord(&stTest, "CHECK_ACCESS_LEVEL");
    // With an error_code, remove reports a failure here instead of throwing; a file that does not
    // exist yet is no failure.
    std::error_code ec;
    for (const char* name : {"run.csv", "out.xml"}) std::filesystem::remove(LinkLaptop::tool / "LOG" / name, ec);
    return Run([param] { return TEST_CHECK_ACCESS_LEVEL(param, &stTest); });
  }
};

TEST_F(AccessLevel, OpensFromLevelZeroWithBothCodesThenFindsItOpen) {
  EXPECT_EQ(Item("ON"), 0);
  EXPECT_EQ(Csv(), "\"CHECK_ACCESS_LEVEL_ON\",\"0\",\"OK\",\"N/A\",\"N/A\",\"0\"\r\n");
  EXPECT_THAT(Xml(), HasSubstr("<Data name=\"CHECK_ACCESS_LEVEL_ON\" value=\"OK\"/>"));
  // The console tells a restart from a plain pass, while the CSV row has "0" for both.
  EXPECT_THAT(console, HasSubstr("\"CHECK_ACCESS_LEVEL_ON\",\"REBOOT\",\"OK\",\"N/A\",\"N/A\",\"0\"\n"))
      << "a K414 opened from level 0 must restart";
  const std::string log = RunLog();
  EXPECT_THAT(log, HasSubstr("open security access\r\n"));
  EXPECT_THAT(log, HasSubstr("Open security success.\r\n"));
  EXPECT_THAT(log, HasSubstr("###END TEST_CHECK_ACCESS_LEVEL###"));
  // The first code alone is not enough for this module: it answers with cause 5 and the item sends
  // the second one, which makes two commands.
  EXPECT_EQ(Count(ModemTrace(), "at@sec:code_verify("), 2) << "the second code after result_cause 5";

  EXPECT_EQ(Item("ON"), 0);
  EXPECT_THAT(console, HasSubstr("\"CHECK_ACCESS_LEVEL_ON\",\"PASS\",\"OK\",\"N/A\",\"N/A\",\"0\"\n"));
  EXPECT_THAT(RunLog(), HasSubstr("access level is already on"));

  EXPECT_EQ(Item("CHECK"), 0);
  EXPECT_EQ(Csv(), "\"CHECK_ACCESS_LEVEL\",\"0\",\"OK\",\"N/A\",\"N/A\",\"0\"\r\n");
  EXPECT_THAT(console, HasSubstr("\"CHECK_ACCESS_LEVEL\",\"PASS\",\"OK\",\"N/A\",\"N/A\",\"0\"\n"));
}

TEST_F(AccessLevel, ClosingWritesTheShortLineAndNoXml) {
  // Without an open level the next "OFF" would report PASS instead of REBOOT.
  ASSERT_EQ(Item("ON"), 0);
  EXPECT_EQ(Item("OFF"), 0);
  // Five fields, where "ON" and "CHECK" write six.
  EXPECT_EQ(Csv(), "\"CHECK_ACCESS_LEVEL_OFF\",\"0\",\"N/A\",\"N/A\",\"N/A\"\r\n");
  EXPECT_THAT(console, HasSubstr("\"CHECK_ACCESS_LEVEL_OFF\",\"REBOOT\",\"N/A\",\"N/A\",\"N/A\"\n"));
  EXPECT_THAT(Xml(), Not(HasSubstr("CHECK_ACCESS_LEVEL_OFF")));
  EXPECT_THAT(RunLog(), HasSubstr("Close security success."));

  EXPECT_EQ(Item("OFF"), 0);
  EXPECT_THAT(console, HasSubstr("\"CHECK_ACCESS_LEVEL_OFF\",\"PASS\",\"N/A\",\"N/A\",\"N/A\"\n"));

  EXPECT_EQ(Item("CHECK"), 1);
  // A closed level fails with an empty value and a last field of "0"; a silent module gives "No
  // Response" and "1" instead.
  EXPECT_EQ(Csv(), "\"CHECK_ACCESS_LEVEL\",\"1\",\"\",\"N/A\",\"N/A\",\"0\"\r\n");
  EXPECT_THAT(Xml(), HasSubstr("<Data name=\"CHECK_ACCESS_LEVEL\" value=\"\"/>"));
  EXPECT_THAT(console, HasSubstr("\"CHECK_ACCESS_LEVEL\",\"FAIL\",\"\",\"N/A\",\"N/A\",\"0\"\n"));
  EXPECT_THAT(RunLog(), HasSubstr("Access Level Is Off"));
}

TEST_F(AccessLevel, TheCodesComeFromSystemIniAndNeverReachTheLog) {
  // Well formed but wrong for the module, and without a key for the second code, so one file
  // covers both the refusal and the default.
  std::ofstream(LinkLaptop::tool / "System.ini") << "[SECURITY_ACCESS_PARAM]\r\nFIRST_CODE=0x31,0x32\r\n";
  LoadSystemIni("C:\\Tool\\System.ini");
  m_bCreateLogFolder = true;
  EXPECT_STREQ(m_szAccessCode1, "0x31,0x32");
  EXPECT_STREQ(m_szAccessCode2, kDefaultAccessCode2) << "a missing key keeps its default";
  m_iDebugFlag = 1;
  EXPECT_EQ(Item("ON"), 1) << "the module refuses the wrong first code";
  EXPECT_EQ(Csv(), "\"CHECK_ACCESS_LEVEL_ON\",\"1\",\"ERROR\",\"N/A\",\"N/A\",\"2\"\r\n");
  EXPECT_THAT(console, HasSubstr("\"CHECK_ACCESS_LEVEL_ON\",\"FAIL\",\"ERROR\",\"N/A\",\"N/A\",\"2\"\n"));
  // Proves that the code really went out, which gives the later search for it in the log its
  // meaning.
  EXPECT_THAT(ModemTrace(), HasSubstr("code_verify(3,{0x31,0x32})")) << "the set code was sent";
  const std::string log = RunLog();
  EXPECT_THAT(log, HasSubstr("open security access fail."));
  EXPECT_THAT(log, Not(HasSubstr("0x31")));

  // Brings back the default codes, so the same module now opens.
  PresetSystemSettings();
  m_iDebugFlag = 1;
  EXPECT_EQ(Item("ON"), 0);
  // 0x35 and 0x37 both occur in the default second code, so either would show up if that code were
  // logged as a byte list.
  EXPECT_THAT(RunLog(), Not(HasSubstr("0x35")));
  EXPECT_THAT(RunLog(), Not(HasSubstr("0x37")));
}

TEST_F(AccessLevel, AModuleWithoutAnswerFailsTheCheck) {
  // With echo off the module does not send the command back, so a silenced command leaves no text
  // at all.
  LinkLaptop::laptop->Testbed("modem at ATE0");
  AddFault("com | at@sec:status_info() | silent");
  EXPECT_EQ(Item("CHECK"), 1);
  // Echo goes back on before the last check; the expectation above does not end the test on
  // failure, so this line is still reached.
  LinkLaptop::laptop->Testbed("modem at ATE1");
  EXPECT_EQ(Csv(), "\"CHECK_ACCESS_LEVEL\",\"1\",\"No Response\",\"N/A\",\"N/A\",\"1\"\r\n");
}

TEST_F(AccessLevel, AModeWordThatLeadsOutOfTheLogFolderIsRefused) {
  EXPECT_EQ(Item("..\\..\\x"), 1);
  // The row name carries no mode suffix, so the refused word does not appear in it.
  EXPECT_EQ(Csv(), "\"CHECK_ACCESS_LEVEL\",\"1\",\"ERROR\",\"N/A\",\"N/A\",\"2\"\r\n");
  EXPECT_THAT(ModemTrace(), Not(HasSubstr("at@sec")));
  // An empty parameter has its own return value, distinct from the 1 of a refused word.
  EXPECT_EQ(Item(""), 1101);
}

TEST_F(AccessLevel, FurtherWordsSetTheLimits) {
  // The third and fourth words become the lower and upper limit. The result is 1 because SetUp
  // closed the level, so the limits are stored even when the check fails.
  EXPECT_EQ(Item("CHECK,x,1,9"), 1);
  EXPECT_STREQ(stTest.szLowLimit, "1");
  EXPECT_STREQ(stTest.szUpLimit, "9");
  EXPECT_THAT(RunLog(), HasSubstr("stTest.szLowLimit:1\r\n"));
}

}  // namespace
