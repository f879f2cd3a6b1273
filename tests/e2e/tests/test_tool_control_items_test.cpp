// The test tool's control options on testbed laptops with the tool installed, run from its
// folder: the module's restart with and without the wait for its answer, the SIM slot switch of
// a dual-SIM K416 and its default-slot status, and the two watches of the proximity sensor, with
// the test playing the operator through `testbed psensor`; each over the COM port and over
// Mobile Broadband, with the CSV line, the XML element and the console's verdict line.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "installed_tool.h"
#include "wait.h"

namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using namespace std::chrono_literals;

// One run of a control option: the fault rules of each link (one a line), the item name, the
// verdict, the value and the lower-limit field of the lines.
struct ControlCase {
  const char* name;
  const char* option;
  const char* comRules;
  const char* mbimRules;
  const char* item;
  int status;
  const char* value;
  const char* code;
};
void PrintTo(const ControlCase& c, std::ostream* os) { *os << c.name; }

std::string CaseName(const ::testing::TestParamInfo<std::tuple<ToolLink, ControlCase>>& info) {
  return ToolLinkName(std::get<0>(info.param)) + "_" + std::get<1>(info.param).name;
}

// The restart and the slot switch write the status number of their CSV line without quotes.
std::string StepCsvLine(const ControlCase& c) {
  return "\"" + std::string(c.item) + "\"," + std::to_string(c.status) + ",\"" + c.value + "\",\"N/A\",\"N/A\",\"" +
         c.code + "\"";
}

class ControlTest : public InstalledToolTest, public ::testing::WithParamInterface<std::tuple<ToolLink, ControlCase>> {
 protected:
  ControlTest() : InstalledToolTest("wendrick-k416-esim") {}

  ToolLink Link() const { return std::get<0>(GetParam()); }
  const ControlCase& Case() const { return std::get<1>(GetParam()); }
  // The link chosen, the case's rules in force. A module that stays silent on its COM port sends
  // no echo either.
  void Prepare() {
    UseLink(Link());
    const std::string rules = Link() == ToolLink::Com ? Case().comRules : Case().mbimRules;
    if (Link() == ToolLink::Com && rules.find("| silent") != std::string::npos) {
      ASSERT_EQ(laptop().Testbed("modem at ATE0"), 0);
    }
    AddFaults(rules);
  }
  std::vector<std::string> LinkCommands() { return Commands(Link() == ToolLink::Com ? "com" : "tunnel"); }
  void ExpectStepItemReported(const InstalledToolRun& run, const ControlCase& c) {
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(Csv(), kCsvHeader + StepCsvLine(c) + "\r\n");
    EXPECT_THAT(run.console, HasSubstr(QuotedLine(c.item, c.status == 0 ? "PASS" : "FAIL", c.value, "N/A", c.code) + "\n"));
    EXPECT_EQ(Xml(), OneResultXml("Others", "K416", c.status, c.item, c.value));
  }
};

// The commands the module received after the model question of the last run's start-up.
std::vector<std::string> AfterStartUp(const std::vector<std::string>& commands) {
  const auto model = std::find(commands.rbegin(), commands.rend(), "ati7");
  return model == commands.rend() ? commands : std::vector<std::string>(model.base(), commands.end());
}

using ResetTest = ControlTest;

TEST_P(ResetTest, RestartsTheModuleAndWaitsForItsAnswerUnlessTold) {
  const ControlCase& c = Case();
  Prepare();
  const InstalledToolRun run = Run(c.option);
  ExpectStepItemReported(run, c);
  const auto commands = AfterStartUp(LinkCommands());
  ASSERT_FALSE(commands.empty()) << ModemTrace();
  EXPECT_EQ(commands.front(), "AT+CFUN=15");
  const auto polls = std::count(commands.begin(), commands.end(), "AT");
  if (std::string(c.item) == "RESET_NOCHECK") {
    EXPECT_EQ(polls, 0) << ModemTrace();
  } else {
    EXPECT_GE(polls, 1) << ModemTrace();
  }
}

const ControlCase kResetCases[] = {
    {"CheckPasses", "-f:RESET,CHECK", "", "", "RESET_CHECK", 0, "OK", "0"},
    {"NoCheckPassesWithoutPolling", "-f:RESET,NOCHECK", "", "", "RESET_NOCHECK", 0, "OK", "0"},
    // "NO" anywhere in the line, whatever its case, is the form without the wait.
    {"NoAnywhereInTheLineSkipsTheWait", "-f:RESET,CHECK station-north", "", "", "RESET_NOCHECK", 0, "OK", "0"},
    // Over the COM port the tool's own "at" of the port search and of the port's opening come
    // first and are answered.
    {"AnErrorPollFailsThoughTheNextAnswers", "-f:RESET,CHECK",
     "com | AT | answer \\r\\nOK\\r\\n | 2\ncom | AT | error | 1", "tunnel | AT | error | 1", "RESET_CHECK", 1, "ERROR",
     "2"},
    {"AModuleThatStaysSilentFails", "-f:RESET,CHECK", "com | AT | answer \\r\\nOK\\r\\n | 2\ncom | AT | silent",
     "tunnel | AT | nocompletion", "RESET_CHECK", 1, "No Response", "1"},
};

INSTANTIATE_TEST_SUITE_P(K416, ResetTest,
                         ::testing::Combine(::testing::Values(ToolLink::Com, ToolLink::Mbim),
                                            ::testing::ValuesIn(kResetCases)),
                         CaseName);

using SlotSwitchTest = ControlTest;

TEST_P(SlotSwitchTest, ReportsTheSwitch) {
  const ControlCase& c = Case();
  Prepare();
  const InstalledToolRun run = Run(c.option);
  ExpectStepItemReported(run, c);
}

const ControlCase kSlotCases[] = {
    {"ToSlot2Passes", "-f:SWITCH_SIM_CARD_SLOT,2", "", "", "SWITCH_SIM_CARD_SLOT_2", 0, "OK", "0"},
    {"RefusedSlotFails", "-f:SWITCH_SIM_CARD_SLOT,2", "any | at+xcmscsc=* | error", "any | at+xcmscsc=* | error",
     "SWITCH_SIM_CARD_SLOT_2", 1, "ERROR", "2"},
    {"UnansweredQueryFails", "-f:SWITCH_SIM_CARD_SLOT,1", "com | at+xcmsrs? | silent", "tunnel | at+xcmsrs? | nocompletion",
     "SWITCH_SIM_CARD_SLOT_1", 1, "No Response", "1"},
    // The step word is part of the item's name and of its log file's name: one that leads out of
    // the LOG folder fails the item before anything is sent.
    {"StepWordWithASeparatorIsRefused", "-f:SWITCH_SIM_CARD_SLOT,..\\..\\station", "", "", "SWITCH_SIM_CARD_SLOT", 1,
     "ERROR", "2"},
    {"StepWordWithADriveIsRefused", "-f:SWITCH_SIM_CARD_SLOT,C:station", "", "", "SWITCH_SIM_CARD_SLOT", 1, "ERROR",
     "2"},
    {"DotDotStepWordIsRefused", "-f:SWITCH_SIM_CARD_SLOT,..", "", "", "SWITCH_SIM_CARD_SLOT", 1, "ERROR", "2"},
};

INSTANTIATE_TEST_SUITE_P(K416, SlotSwitchTest,
                         ::testing::Combine(::testing::Values(ToolLink::Com, ToolLink::Mbim),
                                            ::testing::ValuesIn(kSlotCases)),
                         CaseName);

class DualSimTest : public InstalledToolTest, public ::testing::WithParamInterface<ToolLink> {
 protected:
  DualSimTest() : InstalledToolTest("wendrick-k416-esim") {}
  // The default-slot status as the tool reports it for the slot expected.
  std::string SlotStatus(const char* slot) {
    ClearLogFolder();
    EXPECT_EQ(Run(std::string("-f:DEFAULTSIMSLOTSTATUS,") + slot).exitCode, 0);
    return Csv();
  }
  std::string Switch(const char* slot) {
    ClearLogFolder();
    EXPECT_EQ(Run(std::string("-f:SWITCH_SIM_CARD_SLOT,") + slot).exitCode, 0);
    return Csv();
  }
};

TEST_P(DualSimTest, TheSwitchedSlotIsTheDefaultSlotTheToolReports) {
  UseLink(GetParam());
  const std::string channel = GetParam() == ToolLink::Com ? "com" : "tunnel";
  EXPECT_THAT(SlotStatus("SLOT1"), HasSubstr(QuotedLine("CHECK_DEFAULTSIMSLOTSTATUS_SLOT1", "0", "SLOT1")));

  // A module whose switch mode is not yet the one the tool wants.
  ASSERT_EQ(laptop().Testbed("modem at AT+XCMSRS=0"), 0);
  EXPECT_THAT(Switch("2"), HasSubstr("\"SWITCH_SIM_CARD_SLOT_2\",0,\"OK\""));
  // The module's switch mode is set once; the slot follows.
  EXPECT_THAT(AfterStartUp(Commands(channel)), ElementsAre("at+xcmsrs?", "at+xcmsrs=2", "at+xcmscsc=1,0,1,1"));
  EXPECT_THAT(SlotStatus("SLOT2"), HasSubstr(QuotedLine("CHECK_DEFAULTSIMSLOTSTATUS_SLOT2", "0", "SLOT2")));
  EXPECT_THAT(SlotStatus("SLOT1"), HasSubstr(QuotedLine("CHECK_DEFAULTSIMSLOTSTATUS_SLOT1", "1", "ERROR", "N/A", "2")));

  EXPECT_THAT(Switch("1"), HasSubstr("\"SWITCH_SIM_CARD_SLOT_1\",0,\"OK\""));
  EXPECT_THAT(AfterStartUp(Commands(channel)), ElementsAre("at+xcmsrs?", "at+xcmscsc=1,0,0,1"));
  EXPECT_THAT(SlotStatus("SLOT1"), HasSubstr(QuotedLine("CHECK_DEFAULTSIMSLOTSTATUS_SLOT1", "0", "SLOT1")));
}

TEST_P(DualSimTest, AnotherCategorySwitchesWithTheStandardCommand) {
  UseLink(GetParam());
  const std::string skeleton = std::string(kFolder) + "\\Skeleton.ini";
  ASSERT_TRUE(plat::WritePrivateProfileStringA("CUSTOMER_CATEGORY", "CATEGORY", "Ostrava", skeleton.c_str()));
  EXPECT_THAT(Switch("2"), HasSubstr("\"SWITCH_SIM_CARD_SLOT_2\",0,\"OK\""));
  EXPECT_THAT(AfterStartUp(Commands(GetParam() == ToolLink::Com ? "com" : "tunnel")), ElementsAre("AT+CSUS=1"));
  EXPECT_THAT(SlotStatus("SLOT2"), HasSubstr(QuotedLine("CHECK_DEFAULTSIMSLOTSTATUS_SLOT2", "0", "SLOT2")));
}

TEST_P(DualSimTest, ARefusedStepWordWritesNothingOutsideTheLogFolder) {
  UseLink(GetParam());
  EXPECT_THAT(Switch("..\\station"), HasSubstr("\"SWITCH_SIM_CARD_SLOT\",1,\"ERROR\""));
  EXPECT_THAT(AfterStartUp(Commands(GetParam() == ToolLink::Com ? "com" : "tunnel")), IsEmpty());
  EXPECT_FALSE(std::filesystem::exists(folder / "station.txt"));
  EXPECT_TRUE(std::filesystem::exists(folder / "LOG" / "SWITCH_SIM_CARD_SLOT.txt"));
  EXPECT_THAT(RunLog(), HasSubstr("Invalid step word:[..\\station]\r\n"));
}

INSTANTIATE_TEST_SUITE_P(K416, DualSimTest, ::testing::Values(ToolLink::Com, ToolLink::Mbim),
                         [](const auto& info) { return ToolLinkName(info.param); });

// Command lines the dispatch refuses before any item runs.
struct RefusedLine {
  const char* name;
  const char* laptop;
  const char* line;
  int exitCode;
  const char* console;
};
void PrintTo(const RefusedLine& c, std::ostream* os) { *os << c.name; }

class RefusedLineTest : public InstalledToolTest, public ::testing::WithParamInterface<RefusedLine> {
 protected:
  RefusedLineTest() : InstalledToolTest(GetParam().laptop) {}
};

TEST_P(RefusedLineTest, RunsNoItem) {
  const RefusedLine& c = GetParam();
  const InstalledToolRun run = Run(c.line);
  EXPECT_EQ(run.exitCode, c.exitCode);
  EXPECT_THAT(run.console, HasSubstr(c.console));
  EXPECT_EQ(Csv(), kCsvHeader);
  EXPECT_THAT(AfterStartUp(Commands("tunnel")), IsEmpty());
}

INSTANTIATE_TEST_SUITE_P(
    Lines, RefusedLineTest,
    ::testing::Values(
        RefusedLine{"SlotSwitchWithoutComma", "wendrick-k416-esim", "-f:SWITCH_SIM_CARD_SLOT", 255,
                    "m_szCmdLineBuffer:-f:SWITCH_SIM_CARD_SLOT fail\n"},
        RefusedLine{"PsensorWithNothingAfterTheComma", "wendrick-k416-esim", "-f:PSENSOR,  ", 255,
                    "szParam[1]: token fail\n"},
        RefusedLine{"CycleWithoutComma", "wendrick-k416-esim", "-f:CYCLE_AT", 255, "m_szCmdLineBuffer:-f:CYCLE_AT fail\n"},
        RefusedLine{"SlotSwitchOnAK414", "wendrick-k414", "-f:SWITCH_SIM_CARD_SLOT,2", 0,
                    "set command line error,please key\" - h:help\" to help.\n"}),
    [](const auto& info) { return std::string(info.param.name); });

// The proximity watches: at+bodysarst? polled for the total time, the changes between the states
// counted.
using WatchTest = ControlTest;

TEST_P(WatchTest, CountsTheStatesTheModuleReports) {
  const ControlCase& c = Case();
  Prepare();
  const InstalledToolRun run = Run(c.option);
  EXPECT_EQ(run.exitCode, 0);
  const bool psensor = std::string(c.item) == "PSENSOR";
  // c.code holds the lower-limit field: the expected count.
  if (psensor) {
    EXPECT_EQ(Csv(), kCsvHeader + QuotedLine(c.item, std::to_string(c.status), c.value, c.code, "0") + "\r\n");
    EXPECT_THAT(run.console,
                HasSubstr(QuotedLine(c.item, c.status == 0 ? "PASS" : "FAIL", c.value, c.code, "0") + "\n"));
  } else {
    const std::string line = "\"CYCLE_AT\",\"" + std::to_string(c.status) + "\",\"" + c.value + "\",\"" + c.code + "\",\"N/A\"";
    EXPECT_EQ(Csv(), kCsvHeader + line + "\r\n");
    EXPECT_THAT(run.console, HasSubstr(line + "\n"));
  }
  EXPECT_EQ(Xml(), OneResultXml("Others", "K416", c.status, c.item, c.value));
  // The cycle asks over the module maker's service on Mobile Broadband, the sensor test over the
  // tunnel.
  const std::string channel =
      Link() == ToolLink::Com ? "com" : (psensor ? "tunnel" : "maker");
  const auto polls = AfterStartUp(Commands(channel));
  EXPECT_FALSE(polls.empty()) << ModemTrace();
  for (const std::string& poll : polls) EXPECT_EQ(poll, "at+bodysarst?");
}

// The "code" field of these cases is the expected count as the lines show it.
const ControlCase kWatchCases[] = {
    {"PsensorWithoutCountPassesOnAnsweredPolls", "-f:PSENSOR,100,3000", "", "", "PSENSOR", 0, "OK", "N/A"},
    {"PsensorCountNotReachedFails", "-f:PSENSOR,100,3000,2", "", "", "PSENSOR", 1, "", "2"},
    // One poll in the whole time: without a count the poll's state is enough; a single state shows
    // no change, so a count is never reached.
    {"PsensorWithOneStateAndNoCountPasses", "-f:PSENSOR,1000,1", "", "", "PSENSOR", 0, "OK", "N/A"},
    {"PsensorWithOneStateAndACountFails", "-f:PSENSOR,1000,1,1", "", "", "PSENSOR", 1, "", "1"},
    {"PsensorErrorAnswerFails", "-f:PSENSOR,100,3000", "com | at+bodysarst? | error", "tunnel | at+bodysarst? | error",
     "PSENSOR", 1, "ERROR", "N/A"},
    {"CycleWithoutCountPassesOnAnsweredPolls", "-f:CYCLE_AT,100,3000", "", "", "CYCLE_AT", 0, "PASS", "N/A"},
    {"CycleCountNotReachedFails", "-f:CYCLE_AT,100,3000,1", "", "", "CYCLE_AT", 1, "FAIL", "1"},
    {"CycleWithOneStateAndNoCountPasses", "-f:CYCLE_AT,1000,1", "", "", "CYCLE_AT", 0, "PASS", "N/A"},
    {"CycleWithOneStateAndACountFails", "-f:CYCLE_AT,1000,1,1", "", "", "CYCLE_AT", 1, "FAIL", "1"},
};

INSTANTIATE_TEST_SUITE_P(K416, WatchTest,
                         ::testing::Combine(::testing::Values(ToolLink::Com, ToolLink::Mbim),
                                            ::testing::ValuesIn(kWatchCases)),
                         CaseName);

// The proximity-sensor test with the operator played by the test: after the message box, a hand
// comes near the sensor and goes again while the tool polls.
class PsensorOperatorTest : public InstalledToolTest, public ::testing::WithParamInterface<ToolLink> {
 protected:
  PsensorOperatorTest() : InstalledToolTest("wendrick-k416-esim") {}

  // How often the module answered the state query with the state.
  int Answered(int state) {
    const std::string answer = "+BODYSARST: " + std::to_string(state);
    const std::string trace = ModemTrace();
    int n = 0;
    for (auto at = trace.find(answer); at != std::string::npos; at = trace.find(answer, at + 1)) ++n;
    return n;
  }
};

TEST_P(PsensorOperatorTest, TwoChangesOfTheHandPassTheCountOfTwo) {
  UseLink(GetParam());
  InstalledToolRun run;
  // Long enough for the operator's moves on a loaded machine; the tool polls for the whole time.
  std::thread tool([&] { run = Run("-f:PSENSOR,100,60000,2"); });
  const bool near = testsupport::WaitUntil([&] { return Answered(1) >= 1; }, 30s) &&
                    laptop().Testbed("psensor near") == 0 &&
                    testsupport::WaitUntil([&] { return Answered(0) >= 1; }, 30s);
  const int awayBefore = Answered(1);
  const bool gone = near && laptop().Testbed("psensor gone") == 0 &&
                    testsupport::WaitUntil([&] { return Answered(1) > awayBefore; }, 30s);
  tool.join();
  ASSERT_TRUE(near && gone) << ModemTrace();

  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(Csv(), kCsvHeader + QuotedLine("PSENSOR", "0", "OK", "2", "0") + "\r\n");
  EXPECT_THAT(run.console, HasSubstr("************************PSENSOR testing,please wait***********************\n"));
  EXPECT_THAT(run.console, HasSubstr("Disable\r\nEnable\r\n"));
  EXPECT_THAT(run.console, HasSubstr("Enable\r\nDisable\r\n"));
  EXPECT_THAT(run.console, HasSubstr(QuotedLine("PSENSOR", "PASS", "OK", "2", "0") + "\n"));
  EXPECT_EQ(Xml(), OneResultXml("Others", "K416", 0, "PSENSOR", "OK"));
  EXPECT_THAT(MessageBoxes(), HasSubstr("After Clicking The OK Button,Several Times Alternately Within 10 Seconds Close "
                                        "To And Away From The Designated DUT!"));
  EXPECT_THAT(RunLog(), HasSubstr("###END TEST_PSENSOR###\r\n"));
}

INSTANTIATE_TEST_SUITE_P(K416, PsensorOperatorTest, ::testing::Values(ToolLink::Com, ToolLink::Mbim),
                         [](const auto& info) { return ToolLinkName(info.param); });

}  // namespace
