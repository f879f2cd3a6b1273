// The test tool's LTE transmit option ("-f:LTE_TX") and the K412's test-mode set-up options on
// testbed laptops with the tool installed and run from its folder: what the module received and
// the state it was left in (`testbed signal`), the verdict in the banner and the run log, the
// set-up items' records, and a module that answers ERROR or nothing at a step.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "installed_tool.h"

namespace {

using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

// A row of each banner.
constexpr char kPassRow[] = "#######      ##      ######    ###### ";
// Neither row occurs inside the other, so a test can require one and rule out the other in the
// same console text.
constexpr char kFailRow[] = "########     ##     ###  ##      ";

// Shared ground for the transmit and set-up tests. It turns the PASS/FAIL banner on, and it cuts
// the recorded commands down to those of the item under test, so a test can compare the complete
// sequence instead of searching for single commands.
class CalibrationToolTest : public InstalledToolTest {
 protected:
  explicit CalibrationToolTest(const char* laptopName, const char* timeScale = "0.1")
      : InstalledToolTest(laptopName, timeScale) {}

  void SetUp() override {
    InstalledToolTest::SetUp();
    // A fatal assertion or a skip in the base SetUp only returns from that function, so it has to
    // be checked here before the tool's settings are touched.
    if (HasFatalFailure() || IsSkipped()) return;
    // The verdict checks look for the banner rows in the console, so the flag has to be set before
    // the first run.
    SetSystemIni("Show_Pass_Fail_PARAM", "SHOW_PASS_FAIL_FLAG", "1");
  }
  // The commands of the last run after the tool's start-up (its model question).
  std::vector<std::string> ItemCommands(const std::string& channel) {
    std::vector<std::string> all = Commands(channel);
    // The search runs backwards, so it finds the start-up question of the latest run when a test
    // makes several. base() of that reverse iterator points one past the match: from "ati7", "a",
    // "ati7", "b" only "b" is returned. With no "ati7" recorded, base() is the beginning and the
    // whole list comes back.
    auto last = std::find_if(all.rbegin(), all.rend(), [](const std::string& c) { return c == "ati7"; });
    return std::vector<std::string>(last.base(), all.end());
  }
  std::string Signal() { return laptop().Output("signal"); }
  // One run of the tool, its result files alone in the LOG folder afterwards.
  InstalledToolRun RunAlone(const std::string& commandLine) {
    // Clearing has to come before the run: Csv() and Xml() are compared as whole files, and rows
    // of an earlier run would break the match.
    ClearLogFolder();
    return Run(commandLine);
  }
};

// One model on one link. The channel is the name under which the commands sent over that link are
// recorded, so link and channel have to be changed together.
struct TxLink {
  const char* name;
  const char* laptop;
  ToolLink link;
  const char* channel;
};
// GoogleTest picks this overload up by argument-dependent lookup and prints the case name in its
// output; without it the struct would appear as raw bytes.
void PrintTo(const TxLink& c, std::ostream* os) { *os << c.name; }

class LteTxTest : public CalibrationToolTest, public ::testing::WithParamInterface<TxLink> {
 protected:
  // Three runs in one test: their pauses at a twentieth.
  LteTxTest() : CalibrationToolTest(GetParam().laptop, "0.05") {}
};

// The power goes to the module in sixteenths of a dBm: 23 becomes 23 * 16 = 368 and -10 becomes
// -160. The three runs share one laptop, and the last one needs the transmitter left on by those
// before it, otherwise its final check would show nothing.
TEST_P(LteTxTest, SwitchesTheTransmitterOnAtEachPowerAndOff) {
  UseLink(GetParam().link);
  const std::string channel = GetParam().channel;

  InstalledToolRun run = RunAlone("-f:LTE_TX,POWER_MAIN,3,1300,23,2,ON");
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_THAT(ItemCommands(channel),
              ElementsAreArray({"at@xcal:init()", "at@xcal:nonsig_4g_tx_parameters(5,6,6)",
                                "at@xcal:nonsig_4g_tx_start(3,1300,0)", "at@xcal:nonsig_4g_tx_set_pwr(368)"}))
      << ModemTrace();
  EXPECT_THAT(run.console, HasSubstr("TransmitPower:POWER_MAIN,3,1300,23,2,ON\n"));
  EXPECT_THAT(run.console, HasSubstr(kPassRow));
  // The module's own state is checked besides the commands, which proves that the scaled value
  // arrives as 23 dBm again.
  EXPECT_THAT(Signal(), HasSubstr("LTE transmitter on: band 3, channel 1300, power 23 dBm"));
  // No record: the CSV file keeps its header alone, the XML file no result.
  EXPECT_EQ(Csv(), kCsvHeader);
  EXPECT_EQ(Xml(), kEmptyXml);

  // Each run is a process of its own: the calibration mode is entered again.
  run = RunAlone("-f:LTE_TX,POWER_DIV,3,1300,-10,2,ON");
  EXPECT_THAT(ItemCommands(channel),
              ElementsAreArray({"at@xcal:init()", "at@xcal:nonsig_4g_tx_parameters(5,6,6)",
                                "at@xcal:nonsig_4g_tx_start(3,1300,0)", "at@xcal:nonsig_4g_tx_set_pwr(-160)"}));
  EXPECT_THAT(run.console, HasSubstr(kPassRow));
  EXPECT_THAT(Signal(), HasSubstr("LTE transmitter on: band 3, channel 1300, power -10 dBm"));

  // OFF takes the same fields as ON, but band, channel and power reach no command: the stop goes
  // out alone, without entering the calibration mode first.
  run = RunAlone("-f:LTE_TX,POWER_MAIN,3,1300,-10,2,OFF");
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_THAT(ItemCommands(channel), ElementsAreArray({"at@xcal:nonsig_tx_stop()"}));
  EXPECT_THAT(run.console, HasSubstr(kPassRow));
  EXPECT_THAT(Signal(), Not(HasSubstr("LTE transmitter on")));
}

INSTANTIATE_TEST_SUITE_P(Models, LteTxTest,
                         ::testing::Values(TxLink{"K414OverCom", "wendrick-k414", ToolLink::Com, "com"},
                                           TxLink{"K416OverMbim", "wendrick-k416", ToolLink::Mbim, "tunnel"}),
                         [](const auto& info) { return std::string(info.param.name); });

// A module that answers a step of the transmit item in its own way.
struct TxFaultCase {
  const char* name;
  const char* laptop;
  ToolLink link;
  const char* channel;
  const char* rules;
  const char* option;
  // The complete sequence in order, so a command left out, repeated or added fails the case.
  std::vector<std::string> commands;
  // Selects the banner row and whether the run log holds the error line.
  bool pass;
};
void PrintTo(const TxFaultCase& c, std::ostream* os) { *os << c.name; }

class LteTxFaultTest : public CalibrationToolTest, public ::testing::WithParamInterface<TxFaultCase> {
 protected:
  LteTxFaultTest() : CalibrationToolTest(GetParam().laptop) {}
};

// An ON run takes its verdict from the answer to the set-power command, the last one sent. Errors
// at the steps before it leave the verdict alone.
TEST_P(LteTxFaultTest, OnlyTheLastAnswerOfAnOnRunDecides) {
  const TxFaultCase& c = GetParam();
  UseLink(c.link);
  AddFaults(c.rules);
  const InstalledToolRun run = Run(c.option);
  // The exit code is 0 for a failed verdict too, so the verdict has to be read from the banner and
  // the log.
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_THAT(ItemCommands(c.channel), ElementsAreArray(c.commands)) << ModemTrace();
  EXPECT_THAT(run.console, HasSubstr(c.pass ? kPassRow : kFailRow));
  EXPECT_THAT(run.console, Not(HasSubstr(c.pass ? kFailRow : kPassRow)));
  if (c.pass) {
    EXPECT_THAT(RunLog(), Not(HasSubstr("cRetSource return ERROR")));
  } else {
    EXPECT_THAT(RunLog(), HasSubstr("cRetSource return ERROR\r\n"));
  }
  // A failed transmit item leaves no row either; the CSV file stays at its header.
  EXPECT_EQ(Csv(), kCsvHeader);
}

// The table below copies this vector and the next one while it is initialised. Objects in one
// source file are initialised in the order of their definitions, so both have to stay above the
// table; below it, the copies would be taken from vectors not yet constructed.
const std::vector<std::string> kOnAt23 = {"at@xcal:init()", "at@xcal:nonsig_4g_tx_parameters(5,6,6)",
                                          "at@xcal:nonsig_4g_tx_start(3,1300,0)",
                                          "at@xcal:nonsig_4g_tx_set_pwr(368)"};
// 10 dBm is 160 in sixteenths. The echo case needs a power with a "0" in its digits, which the 368
// of the other list does not have.
const std::vector<std::string> kOnAt10 = {"at@xcal:init()", "at@xcal:nonsig_4g_tx_parameters(5,6,6)",
                                          "at@xcal:nonsig_4g_tx_start(3,1300,0)",
                                          "at@xcal:nonsig_4g_tx_set_pwr(160)"};

const TxFaultCase kTxFaultCases[] = {
    {"K414SetPowerErrorFails", "wendrick-k414", ToolLink::Com, "com", "com | at@xcal:nonsig_4g_tx_set_pwr* | error",
     "-f:LTE_TX,POWER_MAIN,3,1300,23,2,ON", kOnAt23, false},
    // Without an answer the COM port gives back the echo, whose power "160" holds a "0": the
    // module's own answer decides, and there is none.
    {"K414SetPowerSilentFailsDespiteTheEcho", "wendrick-k414", ToolLink::Com, "com",
     "com | at@xcal:nonsig_4g_tx_set_pwr(160) | silent", "-f:LTE_TX,POWER_MAIN,3,1300,10,2,ON", kOnAt10, false},
    {"K416SetPowerUnansweredFails", "wendrick-k416", ToolLink::Mbim, "tunnel",
     "tunnel | at@xcal:nonsig_4g_tx_set_pwr* | nocompletion", "-f:LTE_TX,POWER_MAIN,3,1300,23,2,ON", kOnAt23, false},
    // A "0" without "OK" is the module's acceptance.
    {"K416SetPowerStatusZeroPasses", "wendrick-k416", ToolLink::Mbim, "tunnel",
     "tunnel | at@xcal:nonsig_4g_tx_set_pwr* | answer \\r\\n+XCAL: 0\\r\\n", "-f:LTE_TX,POWER_MAIN,3,1300,23,2,ON",
     kOnAt23, true},
    // The earlier answers are not judged; over COM an init without "OK" is sent once more.
    {"K414InitErrorIsSentOnceMoreAndTheRunGoesOn", "wendrick-k414", ToolLink::Com, "com",
     "com | at@xcal:init() | error | 1", "-f:LTE_TX,POWER_MAIN,3,1300,23,2,ON",
     {"at@xcal:init()", "at@xcal:init()", "at@xcal:nonsig_4g_tx_parameters(5,6,6)",
      "at@xcal:nonsig_4g_tx_start(3,1300,0)", "at@xcal:nonsig_4g_tx_set_pwr(368)"},
     true},
    {"K416ParametersErrorDoesNotStopTheItem", "wendrick-k416", ToolLink::Mbim, "tunnel",
     "tunnel | at@xcal:nonsig_4g_tx_parameters* | error", "-f:LTE_TX,POWER_MAIN,3,1300,23,2,ON", kOnAt23, true},
    {"K414OffPassesWhateverTheAnswer", "wendrick-k414", ToolLink::Com, "com", "com | at@xcal:nonsig_tx_stop() | error",
     "-f:LTE_TX,POWER_MAIN,3,1300,23,2,OFF", {"at@xcal:nonsig_tx_stop()"}, true},
};

INSTANTIATE_TEST_SUITE_P(Models, LteTxFaultTest, ::testing::ValuesIn(kTxFaultCases),
                         [](const auto& info) { return std::string(info.param.name); });

class LteTxWordTest : public CalibrationToolTest {
 protected:
  LteTxWordTest() : CalibrationToolTest("wendrick-k414") {}
};

// The on/off word is compared with its case: "on" is neither ON nor OFF, so the item ends without
// a command, a banner or a parameter line in the log, and still with exit code 0.
TEST_F(LteTxWordTest, AnOnOffWordInLowerCaseSendsNothing) {
  UseLink(ToolLink::Com);
  const InstalledToolRun run = Run("-f:LTE_TX,POWER_MAIN,3,1300,23,2,on");
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_THAT(ItemCommands("com"), IsEmpty()) << ModemTrace();
  EXPECT_THAT(run.console, Not(HasSubstr(kPassRow)));
  EXPECT_THAT(run.console, Not(HasSubstr(kFailRow)));
  EXPECT_THAT(RunLog(), Not(HasSubstr("Test Paras")));
}

// The K412's test mode in, its calibration initialised again, normal mode out.
class K412SetUpTest : public CalibrationToolTest {
 protected:
  K412SetUpTest() : CalibrationToolTest("k412") {}

  // Compares both result files whole, so a second row or a missing one fails as well. In these
  // tests the value and the code go in pairs: "OK" with 0, "No Response" with 1, "ERROR" with 2.
  // The XML result is built without the code.
  void ExpectRecorded(const std::string& item, int status, const std::string& value, const std::string& code) {
    EXPECT_EQ(Csv(), std::string(kCsvHeader) + "\"" + item + "\"," + std::to_string(status) + ",\"" + value +
                         "\",\"N/A\",\"N/A\",\"" + code + "\"\r\n");
    EXPECT_EQ(Xml(), OneResultXml("Others", "K412", status, item, value));
  }
};

// The order of the four runs matters, because the module keeps its mode from one tool process to
// the next. The same initialisation option passes while the test mode is on and fails after the
// return to normal mode.
TEST_F(K412SetUpTest, TestModeInitialisationAndNormalModeOverTheMakersService) {
  InstalledToolRun run = RunAlone("-f:RSSI_SET_TEST_MODE");
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_THAT(ItemCommands("maker"),
              ElementsAreArray({"at@ucal:", "at@prodctrl:set_mode(pmode_ptest)", "at@gcal:set_non_sig()",
                                "at@ucal:ucal_init()", "at@ecal:ecal_init()"}));
  ExpectRecorded("RSSI_SET_TEST_MODE", 0, "OK", "0");
  EXPECT_THAT(run.console, HasSubstr(QuotedLine("RSSI_SET_TEST_MODE", "PASS", "OK")));
  EXPECT_THAT(run.console, HasSubstr(kPassRow));
  EXPECT_THAT(Signal(), HasSubstr("production test mode (pmode_ptest)"));
  EXPECT_THAT(Signal(), HasSubstr("LTE calibration initialised (ecal_init)"));

  // This item sends no set_mode of its own; it succeeds because the run before left the module in
  // test mode.
  run = RunAlone("-f:RSSI_SET_INITIALLIZATION");
  EXPECT_THAT(ItemCommands("maker"), ElementsAreArray({"at@ucal:", "at@gcal:set_non_sig()", "at@ucal:ucal_init()",
                                                       "at@ecal:ecal_init()"}));
  ExpectRecorded("RSSI_SET_INITIALLIZATION", 0, "OK", "0");

  run = RunAlone("-f:RSSI_SET_NORMAL_MODE");
  EXPECT_THAT(ItemCommands("maker"), ElementsAreArray({"at@prodctrl:set_mode(pmode_normal)"}));
  ExpectRecorded("RSSI_SET_NORMAL_MODE", 0, "OK", "0");
  EXPECT_THAT(Signal(), HasSubstr("no test mode"));

  // Out of test mode the module refuses the calibration's initialisation.
  run = RunAlone("-f:RSSI_SET_INITIALLIZATION");
  // The list ends at the refused ucal_init: ecal_init, sent by the successful run above, does not
  // follow a failed step.
  EXPECT_THAT(ItemCommands("maker"), ElementsAreArray({"at@ucal:", "at@gcal:set_non_sig()", "at@ucal:ucal_init()"}));
  ExpectRecorded("RSSI_SET_INITIALLIZATION", 1, "ERROR", "2");
  EXPECT_THAT(run.console, HasSubstr(kFailRow));
}

// One failing step of a set-up item. The item is the name in the records, which is the option
// without its "-f:".
struct SetUpFaultCase {
  const char* name;
  ToolLink link;
  // Has to fit the link: these items' commands are recorded under "maker" over MBIM, where the
  // transmit item's are under "tunnel", and under "com" over the COM port.
  const char* channel;
  const char* rules;
  const char* option;
  const char* item;
  // Ends with the command that the fault rule hits, which is what shows that nothing was sent
  // after it.
  std::vector<std::string> commands;
  const char* value;
  const char* code;
};
void PrintTo(const SetUpFaultCase& c, std::ostream* os) { *os << c.name; }

class K412SetUpFaultTest : public K412SetUpTest, public ::testing::WithParamInterface<SetUpFaultCase> {};

// Unlike the transmit item, a set-up item judges its steps one by one. With set_non_sig answered
// by an error, three commands are sent instead of five and the record says "ERROR" with code 2.
TEST_P(K412SetUpFaultTest, TheFirstFailingStepEndsTheItem) {
  const SetUpFaultCase& c = GetParam();
  UseLink(c.link);
  AddFaults(c.rules);
  const InstalledToolRun run = Run(c.option);
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_THAT(ItemCommands(c.channel), ElementsAreArray(c.commands)) << ModemTrace();
  ExpectRecorded(c.item, 1, c.value, c.code);
  EXPECT_THAT(run.console, HasSubstr(kFailRow));
}

// The faults hit a first, a middle and a last step, and cover both kinds of failure: an error
// answer is recorded as "ERROR" with code 2, an answer that never completes as "No Response" with
// code 1.
INSTANTIATE_TEST_SUITE_P(
    K412, K412SetUpFaultTest,
    ::testing::Values(
        SetUpFaultCase{"TestModeNonSignallingErrorStopsThere", ToolLink::Mbim, "maker",
                       "maker | at@gcal:set_non_sig() | error", "-f:RSSI_SET_TEST_MODE", "RSSI_SET_TEST_MODE",
                       std::vector<std::string>{"at@ucal:", "at@prodctrl:set_mode(pmode_ptest)", "at@gcal:set_non_sig()"},
                       "ERROR", "2"},
        SetUpFaultCase{"TestModeFirstCommandErrorOverCom", ToolLink::Com, "com", "com | at@ucal: | error",
                       "-f:RSSI_SET_TEST_MODE", "RSSI_SET_TEST_MODE", std::vector<std::string>{"at@ucal:"}, "ERROR",
                       "2"},
        SetUpFaultCase{"InitialisationUnansweredStopsThere", ToolLink::Mbim, "maker",
                       "maker | at@ucal:ucal_init() | nocompletion", "-f:RSSI_SET_INITIALLIZATION",
                       "RSSI_SET_INITIALLIZATION",
                       std::vector<std::string>{"at@ucal:", "at@gcal:set_non_sig()", "at@ucal:ucal_init()"},
                       "No Response", "1"},
        SetUpFaultCase{"NormalModeUnanswered", ToolLink::Mbim, "maker",
                       "maker | at@prodctrl:set_mode(pmode_normal) | nocompletion", "-f:RSSI_SET_NORMAL_MODE",
                       "RSSI_SET_NORMAL_MODE", std::vector<std::string>{"at@prodctrl:set_mode(pmode_normal)"},
                       "No Response", "1"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
