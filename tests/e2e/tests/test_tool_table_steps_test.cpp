// The table items' set, switch, ENABLE and DISABLE steps on testbed laptops with the tool installed,
// run from its folder, against a module that does not answer the step: over the COM port the tool
// reads only the port's echo, over Mobile Broadband only the tunnel's text for an empty completion.
// Neither is an answer, so the step fails with the value and code of no answer and the module keeps
// what it had (the double-table mode steps: test_tool_double_table_test.cpp). Then the scenario's
// BODYSAR lines with the table the laptop image ships.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "installed_tool.h"

namespace {

using ::testing::HasSubstr;

struct UnansweredCase {
  const char* name;
  const char* laptop;
  ToolLink link;
  const char* before;    // a command the module is given first (`testbed modem at`), or ""
  const char* iniName;   // a table file written into the tool's folder, or ""
  const char* iniText;
  const char* scenario;  // scenario lines put before the shipped settings of Skeleton.ini, or ""
  const char* silenced;  // the pattern of the command the module leaves unanswered
  const char* commandLine;
  const char* csvLine;   // the step's CSV line
  const char* query;     // what the module is asked afterwards, or ""
  const char* state;     // what its answer still holds
};
void PrintTo(const UnansweredCase& c, std::ostream* os) { *os << c.name; }

class UnansweredStepTest : public InstalledToolTest, public ::testing::WithParamInterface<UnansweredCase> {
 protected:
  UnansweredStepTest() : InstalledToolTest(GetParam().laptop) {}
};

TEST_P(UnansweredStepTest, FailsAsNoAnswerAndLeavesTheModuleAsItWas) {
  const UnansweredCase& c = GetParam();
  UseLink(c.link);
  if (*c.before != '\0') {
    ASSERT_EQ(laptop().Testbed(std::string("modem at ") + testsupport::ShellQuote(c.before)), 0);
  }
  if (*c.iniName != '\0') testsupport::WriteFile(folder / c.iniName, c.iniText);
  if (*c.scenario != '\0') WriteScenario(c.scenario);
  AddFault(std::string(c.link == ToolLink::Com ? "com" : "tunnel") + " | " + c.silenced + " | silent");
  EXPECT_EQ(Run(c.commandLine).exitCode, 0);
  EXPECT_THAT(RunCsv(), HasSubstr(std::string(c.csvLine) + "\r\n"));
  if (*c.query != '\0') {
    EXPECT_THAT(laptop().Output(std::string("modem at ") + testsupport::ShellQuote(c.query)), HasSubstr(c.state));
  }
}

constexpr char kDprTable[] =
    "[BODYSAR_DPR_PARAM]\r\nWCDMA_B1=180\r\nLTE_B3=180\r\n[K414_DPR_PARAM]\r\nWCDMA_B1=180\r\nLTE_B3=180\r\n";
constexpr char kTasTable[] = "[K414_TAS_PARAM]\r\nWCDMA_B1=200\r\nLTE_B3=180\r\n";

const UnansweredCase kUnansweredStepCases[] = {
    // The module stays enabled; the step said "PASS" before.
    {"K414DisableOverCom", "wendrick-k414", ToolLink::Com, "AT+BODYSAREN=1", "", "", "", "AT+BODYSAREN=0", "-f:DPR,DISABLE",
     "\"DPR_DISABLE\",1,\"No Response\",\"N/A\",\"N/A\",\"1\"", "AT+BODYSAREN?", "+BODYSAREN: 1"},
    {"K414DisableOverMbim", "wendrick-k414", ToolLink::Mbim, "AT+BODYSAREN=1", "", "", "", "AT+BODYSAREN=0",
     "-f:DPR,DISABLE", "\"DPR_DISABLE\",1,\"No Response\",\"N/A\",\"N/A\",\"1\"", "AT+BODYSAREN?", "+BODYSAREN: 1"},
    // ENABLE leaves the code as it stood.
    {"K414EnableOverCom", "wendrick-k414", ToolLink::Com, "", "", "", "", "AT+BODYSAREN=1", "-f:DPR,ENABLE",
     "\"DPR_ENABLE\",1,\"No Response\",\"N/A\",\"N/A\",\"0\"", "AT+BODYSAREN?", "+BODYSAREN: 0"},
    {"K414DprWcdmaTableOverCom", "wendrick-k414", ToolLink::Com, "", "SAR.ini", kDprTable, "", "AT+BODYSAR=1,*",
     "-f:DPR", "\"BODYSAR_SET_WCDMA\",1,\"No Response\",\"N/A\",\"N/A\",\"1\"", "", ""},
    {"K414TasLteTableOverMbim", "wendrick-k414", ToolLink::Mbim, "", "SAR.ini", kTasTable, "", "AT+GTTAS=2,*", "-f:TAS",
     "\"TAS_SET_LTE\",1,\"No Response\",\"N/A\",\"N/A\",\"1\"", "", ""},
    // The switch records the answer as its value: no answer, no value.
    {"K414ScenarioSwitchOverCom", "wendrick-k414", ToolLink::Com, "", "", "", "BODYSAR SWITCH_ON\r\nEND_TEST",
     "AT+BODYSARON=1", "-s:Skeleton.ini", "\"BODYSAR_SWITCH_ON\",1,\"\",\"N/A\",\"N/A\",\"0\"", "AT+BODYSARON?",
     "+BODYSARON: 0"},
    // A P270 slot row: the first GPRS row goes unanswered.
    {"P270SlotRowOverCom", "p270", ToolLink::Com, "", "", "", "", "AT+BODYSAR=0,*\"0x1\",1,*", "-f:BODYSAR",
     "\"BODYSAR_SET_GPRS_1TX-SLOT\",\"1\",\"\",\"N/A\",\"N/A\"", "", ""},
};

INSTANTIATE_TEST_SUITE_P(Steps, UnansweredStepTest, ::testing::ValuesIn(kUnansweredStepCases),
                         [](const ::testing::TestParamInfo<UnansweredCase>& info) { return std::string(info.param.name); });

// --- the scenario's BODYSAR lines with the table of the laptop image ---

class ScenarioTableTest : public InstalledToolTest {
 protected:
  ScenarioTableTest() : InstalledToolTest("wendrick-k414") {}
};

TEST_F(ScenarioTableTest, TheImagesTableLoadsIntoTheModuleAndPasses) {
  // As the service does at its first start on a Wendrick laptop: its table over the placeholder.
  testsupport::WriteFile(folder / "SAR.ini", testsupport::ReadFile(folder / "WSAR.ini"));
  WriteScenario("BODYSAR SET_WCDMA\r\nBODYSAR SET_LTE\r\nBODYSAR CHECK_VALUE\r\nEND_TEST");
  EXPECT_EQ(Run("-s:Skeleton.ini").exitCode, 0);
  EXPECT_THAT(Csv(), HasSubstr("\"BODYSAR_SET_WCDMA\",0,\"OK\",\"N/A\",\"N/A\",\"0\"\r\n"
                               "\"BODYSAR_SET_LTE\",0,\"OK\",\"N/A\",\"N/A\",\"0\"\r\n"
                               "\"BODYSAR_CHECK_VALUE\",0,\"OK\",\"N/A\",\"N/A\",\"0\"\r\n"));
  EXPECT_EQ(MessageBoxes(), "");
  EXPECT_THAT(ScenarioLog(), HasSubstr("TEST FINISH RESULT: PASS"));
  const std::string table = laptop().Output("modem at 'AT+BODYSAR?'");
  for (const char* row : {"1,180,\"0x1\"", "1,205,\"0x80\"", "2,230,\"0x20000\"", "2,145,\"0x10000000000\""}) {
    EXPECT_THAT(table, HasSubstr(row));
  }
}

TEST_F(ScenarioTableTest, AValueBeyondTheK414RangeIsRefusedWithTheRange) {
  testsupport::WriteFile(folder / "SAR.ini", "[BODYSAR_DPR_PARAM]\r\nWCDMA_B1=235\r\nLTE_B3=231\r\n");
  WriteScenario("BODYSAR SET_WCDMA\r\nBODYSAR SET_LTE\r\nEND_TEST");
  EXPECT_EQ(Run("-s:Skeleton.ini").exitCode, 0);
  EXPECT_THAT(Csv(), HasSubstr("\"BODYSAR_SET_WCDMA\",0,\"OK\",\"N/A\",\"N/A\",\"0\"\r\n"
                               "\"BODYSAR_SET_LTE\",1,\"The LTE B3 Value Should Be 0~230 From SAR.ini!\",\"N/A\","
                               "\"N/A\",\"2\"\r\n"));
}

}  // namespace
