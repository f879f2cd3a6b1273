// A station's scenario of identity, SIM, control and access-level commands on a dual-SIM K416
// laptop with the tool installed, run from its folder with -s:Skeleton.ini over the COM port and
// over Mobile Broadband: each command's item, the scenario log with the items' lines and the
// verdict, and what the module received.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "installed_tool.h"

namespace {

using ::testing::HasSubstr;
using ::testing::Not;

class ScenarioItemsTest : public InstalledToolTest, public ::testing::WithParamInterface<ToolLink> {
 protected:
  ScenarioItemsTest() : InstalledToolTest("wendrick-k416-esim") {}

  std::string Channel() const { return GetParam() == ToolLink::Com ? "com" : "tunnel"; }
};

constexpr char kStationScenario[] =
    "; identity and SIM\r\n"
    "CHECK FIRMWARE\r\n"
    "CHECK IMEI\r\n"
    "SWITCH_SIM_CARD_SLOT 2\r\n"
    "CHECK DEFAULTSIMSLOTSTATUS,SLOT2\r\n"
    "check ICCID\r\n"
    "CHECK_ACCESS_LEVEL ON\r\n"
    "PSENSOR 100,3000\r\n"
    "RESET\r\n"
    "END_TEST";

TEST_P(ScenarioItemsTest, RunsEachCommandsItemAndWritesTheVerdict) {
  UseLink(GetParam());
  WriteScenario(kStationScenario);
  const InstalledToolRun run = Run("-s:Skeleton.ini");
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(ScenarioLog(),
            "Current OS type = MSWIN8/WIN10\r\n" +
                std::string(GetParam() == ToolLink::Com
                                ? "Current OS type = MSWIN8/WIN10,AUTO_DETECT_DEVICE_MBIM fail,AUTO_DETECT_DEVICE "
                                  "start\r\nCurrent OS type = MSWIN8/WIN10,AUTO_DETECT_DEVICE com port pass\r\n"
                                : "Current OS type = MSWIN8/WIN10,AUTO_DETECT_DEVICE_MBIM pass\r\n") +
                "CHECK FIRMWARE 52930.2100.00.01.15\r\n"
                "CHECK IMEI 864521041234568\r\n"
                "SWITCH_SIM_CARD_SLOT_2 OK\r\n"
                "CHECK DEFAULTSIMSLOTSTATUS SLOT2\r\n"
                "CHECK ICCID 89860118802136245678\r\n"
                "PSENSOR OK\r\n"
                "TEST FINISH RESULT: PASS\r\n");
  // Each item starts from error code "0"; none of these sets another.
  EXPECT_EQ(Csv(), std::string(kCsvHeader) +
                       "\"CHECK_FIRMWARE\",\"0\",\"52930.2100.00.01.15\",\"N/A\",\"N/A\",\"0\"\r\n"
                       "\"CHECK_IMEI\",\"0\",\"'864521041234568\",\"N/A\",\"N/A\",\"0\"\r\n"
                       "\"SWITCH_SIM_CARD_SLOT_2\",0,\"OK\",\"N/A\",\"N/A\",\"0\"\r\n"
                       "\"CHECK_DEFAULTSIMSLOTSTATUS_SLOT2\",\"0\",\"SLOT2\",\"N/A\",\"N/A\",\"0\"\r\n"
                       "\"CHECK_ICCID\",\"0\",\"'89860118802136245678\",\"N/A\",\"N/A\",\"0\"\r\n"
                       "\"CHECK_ACCESS_LEVEL_ON\",\"0\",\"OK\",\"N/A\",\"N/A\",\"0\"\r\n"
                       "\"PSENSOR\",\"0\",\"OK\",\"N/A\",\"N/A\",\"0\"\r\n");
  const std::string xml = Xml();
  for (const char* element :
       {"<Data name=\"CHECK_FIRMWARE\" value=\"52930.2100.00.01.15\"/>", "<Data name=\"CHECK_IMEI\" value=\"864521041234568\"/>",
        "<Data name=\"SWITCH_SIM_CARD_SLOT_2\" value=\"OK\"/>", "<Data name=\"CHECK_ICCID\" value=\"89860118802136245678\"/>",
        "<Data name=\"CHECK_ACCESS_LEVEL_ON\" value=\"OK\"/>", "<Data name=\"PSENSOR\" value=\"OK\"/>"}) {
    EXPECT_THAT(xml, HasSubstr(element));
  }
  // The command word in lower case runs the CHECK item, names the item after which the XML
  // element is closed as written and is timed under the table's name; RESET runs nothing but is
  // timed as well.
  const std::string log = RunLog();
  EXPECT_THAT(log, HasSubstr("find the last save ResultTestItem:check_ICCID\r\n"));
  EXPECT_THAT(log, HasSubstr("###END TEST_CHECK###\r\nfind the last save ResultTestItem\r\n\tCHECK ===> Time["));
  EXPECT_EQ(std::count(log.begin(), log.end(), '\t'), 8) << log;
  EXPECT_THAT(log, HasSubstr("\tRESET ===> Time["));
  EXPECT_THAT(MessageBoxes(), Not(HasSubstr("Command Not Found!!")));

  // The module got the items' commands; the only restart is the restore at the end of the run
  // (over Mobile Broadband through the module maker's service).
  const auto commands = Commands(Channel());
  const auto restore = std::find(commands.begin(), commands.end(), "at@ucal:!");
  EXPECT_EQ(std::count(commands.begin(), restore, "AT+CFUN=15"), 0) << ModemTrace();
  const auto restoreCommands = Commands(GetParam() == ToolLink::Com ? "com" : "maker");
  EXPECT_NE(std::find(restoreCommands.begin(), restoreCommands.end(), "at@ucal:!"), restoreCommands.end());
  for (const char* command : {"ATI8", "AT+CGSN?", "at+xcmscsc=1,0,1,1", "AT+XCMSCSC?", "AT+CCID",
                              "at@sec:code_verify(3,{0x35,0x38,0x32,0x37,0x38,0x35,0x37,0x32})", "at+bodysarst?"}) {
    EXPECT_NE(std::find(commands.begin(), restore, command), restore) << command;
  }
}

TEST_P(ScenarioItemsTest, AFailingItemMakesTheVerdictFailAndTheScenarioGoesOn) {
  UseLink(GetParam());
  AddFault("any | ATI8 | error");
  WriteScenario(
      "CHECK FIRMWARE\r\n"
      "CHECK_ACCESS_LEVEL CHECK\r\n"
      "SWITCH_SIM_CARD_SLOT ..\\station\r\n"
      "CHECK IMEI\r\n"
      "FLASH_ALL now\r\n"
      "END_TEST");
  const InstalledToolRun run = Run("-s:Skeleton.ini");
  EXPECT_EQ(run.exitCode, 0);
  const std::string log = ScenarioLog();
  EXPECT_THAT(log, HasSubstr("CHECK FIRMWARE ERROR\r\n"));
  EXPECT_THAT(log, HasSubstr("SWITCH_SIM_CARD_SLOT ERROR\r\n"));
  EXPECT_THAT(log, HasSubstr("CHECK IMEI 864521041234568\r\nTEST FINISH RESULT: FAIL\r\n"));
  EXPECT_THAT(Csv(), HasSubstr("\"CHECK_ACCESS_LEVEL\",\"1\",\"\",\"N/A\",\"N/A\","));
  EXPECT_THAT(Csv(), HasSubstr("\"SWITCH_SIM_CARD_SLOT\",1,\"ERROR\",\"N/A\",\"N/A\",\"2\"\r\n"));
  // The item after the failed one reports its own error code, not the one before it.
  EXPECT_THAT(Csv(), HasSubstr("\"CHECK_IMEI\",\"0\",\"'864521041234568\",\"N/A\",\"N/A\",\"0\"\r\n"));
  EXPECT_THAT(MessageBoxes(), HasSubstr("caption=Command Not Found!!\ttext=FLASH_ALL"));
  EXPECT_FALSE(std::filesystem::exists(folder / "station.txt"));
}

// A commented-out line of "#" and 510 characters was read as two lines, its tail run as a command
// (and the radio switched off). A line longer than the buffer is one line: a comment stays a
// comment, any other such line is refused and named in both logs, and the run goes on.
TEST_P(ScenarioItemsTest, ALongLineIsOneLineNeverTwo) {
  UseLink(GetParam());
  WriteScenario("#" + std::string(510, 'x') + "SEND_CHECK_AT AT+CFUN=0#OK#1000\r\n" +
                "SEND_CHECK_AT AT+CGMR#OK#1000" + std::string(500, ' ') + "SEND_CHECK_AT AT+CFUN=4#OK#1000\r\n" +
                "CHECK IMEI\r\nEND_TEST");
  const InstalledToolRun run = Run("-s:Skeleton.ini");
  EXPECT_EQ(run.exitCode, 0);
  const auto commands = Commands(Channel());
  for (const char* command : {"AT+CFUN=0", "AT+CFUN=4", "AT+CGMR"}) {
    EXPECT_EQ(std::find(commands.begin(), commands.end(), command), commands.end()) << command << ModemTrace();
  }
  const std::string refusal = "Scenario line 2 is longer than 511 characters, not run: SEND_CHECK_AT AT+CGMR#OK#1000";
  EXPECT_THAT(RunLog(), HasSubstr(refusal));
  EXPECT_THAT(ScenarioLog(), HasSubstr(refusal));
  // The refused line did not run: the scenario fails, the long comment counts for nothing.
  EXPECT_THAT(ScenarioLog(), HasSubstr("CHECK IMEI 864521041234568\r\nTEST FINISH RESULT: FAIL\r\n"));
}

INSTANTIATE_TEST_SUITE_P(K416, ScenarioItemsTest, ::testing::Values(ToolLink::Com, ToolLink::Mbim),
                         [](const auto& info) { return ToolLinkName(info.param); });

}  // namespace
