// The K412 receive items and the K412 test-mode set-up items on a laptop with a K412 module
// (COM3, the module maker's AT service over MBIM) whose modem answers from scripted rules.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "file_environment.h"
#include "rfmeasure/rssi_setup_items.h"
#include "rfmeasure/rx_items.h"
#include "rx_link.h"

namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Initialised before main as a namespace-scope object, so the laptop is registered by the time the
// tests start; nothing else reads the pointer.
const auto* const g_k412ItemsEnvironment = testsupport::AddFileEnvironment(new RxLaptop("k412", "K412"));

// The queries serve twice, as the pattern of a scripted rule and, in the set-up of the rows, as
// the exact text the item has to send; patterns ending in * match on their beginning only.
constexpr const char* kUcalQuery = "at@ucal:ucal_get_rx_ant_rssi()";
constexpr const char* kEcalQuery = "at@ecal:ecal_rx_rssi()";

class K412Test : public RxLinkTest {
 protected:
  // The base set-up has to come first, as it prepares what Open works on. COM3 is only the default
  // link: a test may call Open again, as the MBIM rows do, before it runs an item.
  void SetUp() override {
    RxLinkTest::SetUp();
    Open(Link::Com, 3, "K412");
  }
};

struct RxCase {
  const char* name;
  Link link;
  // Decides whether the item shifts the channel. With "Velmar" WCDMA channel 10700 is sent as
  // 10705 and LTE channel 300 as 310; with "Qorv" channel 9800 goes out unchanged.
  const char* category;
  // Picks the item function and the record's starting name together, so the two cannot disagree
  // within a row.
  bool lte;
  // Measurement and antenna, band, channel, expected level and tolerance. The last two give the
  // window: "-70,20" becomes -90 to -50.
  const char* param;
  std::vector<std::string> rules;
  // Expected in full and in order, each with the link it took in front: "com" for the port,
  // "maker" for the module maker's service over MBIM. A command too many fails the row just as a
  // missing one does.
  std::vector<std::string> commands;
  int result;
  // The complete CSV text with its line end; an empty string means that the item must not write a
  // line at all.
  const char* csv;
};
// GoogleTest finds this overload by the argument's type and shows the row's name in a failure;
// without it the struct would be printed as raw bytes.
void PrintTo(const RxCase& c, std::ostream* os) { *os << c.name; }

class K412Rx : public K412Test, public ::testing::WithParamInterface<RxCase> {};

TEST_P(K412Rx, SendsTheCalibrationCommandsAndReadsTheLevelAsItCame) {
  const RxCase& c = GetParam();
  Open(c.link, 3, "K412");
  // Set after SetUp and before the item runs, because the item reads the category while it
  // computes the channel.
  CopyText(m_szCategory, c.category);
  Rules(c.rules);
  // The record starts with the bare item name, which the item extends by the measurement and band,
  // as in WCDMA_RX_RSSI_MAIN_B1.
  PrepareTestRecord(&stTest, c.lte ? "LTE_RX" : "WCDMA_RX");
  EXPECT_EQ(Run([&] { return c.lte ? TEST_K412_LTE_RX(c.param, &stTest) : TEST_K412_WCDMA_RX(c.param, &stTest); }),
            c.result);
  EXPECT_EQ(Commands(true), c.commands);
  EXPECT_EQ(Csv(), c.csv);
  EXPECT_EQ(m_iTestFailed, c.result == 0 ? 0 : 1) << "a failed K412 verdict counts for the run";
  // Holds for passed and failed rows alike: the K412 receive items leave the scenario log to
  // others.
  EXPECT_EQ(ScenarioLog(), "");
}

// WCDMA levels count in sixteenths and LTE levels in eighths: -960 gives -60.00, -1456 gives
// -91.00 and misses the lower limit of -90, and -400 gives -50.00. LTE diversity takes the second
// number, so -320 gives -40.00. The last CSV column tells failures apart: 1 for no answer, 2 for
// an error or unreadable level, and 0 for a level that was read, even outside its window. The
// WCDMA stop command has a blank after its comma on the COM port and none over MBIM.
INSTANTIATE_TEST_SUITE_P(
    Runs, K412Rx,
    ::testing::Values(
        RxCase{"WcdmaVelmarShiftsTheChannel",
               Link::Com, "Velmar", false, "RSSI_MAIN,1,10700,-70,20",
               {Answer("at@ucal:ucal_rx_start*", kOk), Answer(kUcalQuery, "\\r\\nRSSI= -960,-980\\r\\nOK\\r\\n"),
                Answer("at@ucal:ucal_rx_stop*", kOk)},
               {"com at@ucal:ucal_rx_start(-1, 10705, 1, 0)", "com at@ucal:ucal_get_rx_ant_rssi()",
                "com at@ucal:ucal_rx_stop(-1, 0)"},
               0, "\"WCDMA_RX_RSSI_MAIN_B1\",\"PASS\",\"-60.00\",\"-90\",\"-50\",\"0\"\r\n"},
        RxCase{"WcdmaOtherCategorySendsTheChannelAsGiven",
               Link::Com, "Qorv", false, "RSSI_DIV,2,9800,-70,20",
               {Answer("at@ucal:ucal_rx_start*", kOk), Answer(kUcalQuery, "\\r\\nRSSI= -1456,-980\\r\\nOK\\r\\n"),
                Answer("at@ucal:ucal_rx_stop*", kOk)},
               {"com at@ucal:ucal_rx_start(-1, 9800, 2, 1)", "com at@ucal:ucal_get_rx_ant_rssi()",
                "com at@ucal:ucal_rx_stop(-1, 0)"},
               1, "\"WCDMA_RX_RSSI_DIV_B2\",\"FAIL\",\"-91.00\",\"-90\",\"-50\",\"0\"\r\n"},
        RxCase{"WcdmaOverMbimStopsWithoutTheBlank",
               Link::Mbim, "Velmar", false, "RSSI_MAIN,1,10700,-70,20",
               {Answer("at@ucal:ucal_rx_start*", kOk), Answer(kUcalQuery, "RSSI=-960\\r\\nOK"),
                Answer("at@ucal:ucal_rx_stop*", kOk)},
               {"maker at@ucal:ucal_rx_start(-1, 10705, 1, 0)", "maker at@ucal:ucal_get_rx_ant_rssi()",
                "maker at@ucal:ucal_rx_stop(-1,0)"},
               0, "\"WCDMA_RX_RSSI_MAIN_B1\",\"PASS\",\"-60.00\",\"-90\",\"-50\",\"0\"\r\n"},
        RxCase{"LteDiversityPassesTheEchoOnTheComPort",
               Link::Com, "Velmar", true, "RSSI_DIV,1,300,-50,20",
               {Answer("at@ecal:ecal_rx_start*", kOk), Answer(kEcalQuery, "\\r\\n-400,-320\\r\\nOK\\r\\n"),
                Answer("at@ecal:ecal_rx_stop()", kOk)},
               {"com at@ecal:ecal_rx_start(1, 310, 3, 2)", "com at@ecal:ecal_rx_rssi()", "com at@ecal:ecal_rx_stop()"},
               0, "\"LTE_RX_RSSI_DIV_B1\",\"PASS\",\"-40.00\",\"-70\",\"-30\",\"0\"\r\n"},
        RxCase{"LteMainOverMbimTakesTheFirstToken",
               Link::Mbim, "Velmar", true, "RSSI_MAIN,1,300,-50,20",
               {Answer("at@ecal:ecal_rx_start*", kOk), Answer(kEcalQuery, "-400,-320\\r\\nOK"),
                Answer("at@ecal:ecal_rx_stop()", kOk)},
               {"maker at@ecal:ecal_rx_start(1, 310, 3, 1)", "maker at@ecal:ecal_rx_rssi()",
                "maker at@ecal:ecal_rx_stop()"},
               0, "\"LTE_RX_RSSI_MAIN_B1\",\"PASS\",\"-50.00\",\"-70\",\"-30\",\"0\"\r\n"},
        RxCase{"LteCa1ReadsNoLevel",
               Link::Com, "Velmar", true, "RSSI_CA1,1,300,-50,20",
               {Answer("at@ecal:ecal_rx_start*", kOk), Answer(kEcalQuery, "\\r\\n-400,-320\\r\\nOK\\r\\n"),
                Answer("at@ecal:ecal_rx_stop()", kOk)},
               {"com at@ecal:ecal_rx_start(1, 310, 3, 1)", "com at@ecal:ecal_rx_rssi()", "com at@ecal:ecal_rx_stop()"},
               0, "\"LTE_RX_RSSI_CA1_B1\",\"PASS\",\"\",\"-70\",\"-30\",\"0\"\r\n"},
        RxCase{"ALevelAnswerOfOneTokenRecordsNothingAndLeavesTheReceiverOn",
               Link::Com, "Velmar", false, "RSSI_MAIN,1,10700,-70,20",
               {Answer("at@ucal:ucal_rx_start*", kOk), Answer(kUcalQuery, kOk)},
               {"com at@ucal:ucal_rx_start(-1, 10705, 1, 0)", "com at@ucal:ucal_get_rx_ant_rssi()"},
               0, ""},
        RxCase{"AnLteDiversityAnswerWithOneLevelRecordsNothing",
               Link::Com, "Velmar", true, "RSSI_DIV,1,300,-50,20",
               {Answer("at@ecal:ecal_rx_start*", kOk), Answer(kEcalQuery, "\\r\\n-400\\r\\n")},
               {"com at@ecal:ecal_rx_start(1, 310, 3, 2)", "com at@ecal:ecal_rx_rssi()"},
               0, ""},
        // The port's echo of the query alone: no answer, where it ended the step as passed.
        RxCase{"ALevelQueryOnlyEchoedFailsAsNoAnswer",
               Link::Com, "Velmar", false, "RSSI_MAIN,1,10700,-70,20",
               {Answer("at@ucal:ucal_rx_start*", kOk), Silent(kUcalQuery)},
               {"com at@ucal:ucal_rx_start(-1, 10705, 1, 0)", "com at@ucal:ucal_get_rx_ant_rssi()"},
               1, "\"WCDMA_RX_RSSI_MAIN_B1\",\"FAIL\",\"No Response\",\"-90\",\"-50\",\"1\"\r\n"},
        RxCase{"AnUnreadableLevelFailsAndStops",
               Link::Com, "Velmar", false, "RSSI_MAIN,1,10700,-70,20",
               {Answer("at@ucal:ucal_rx_start*", kOk), Answer(kUcalQuery, "\\r\\nRSSI= high\\r\\nOK\\r\\n"),
                Answer("at@ucal:ucal_rx_stop*", kOk)},
               {"com at@ucal:ucal_rx_start(-1, 10705, 1, 0)", "com at@ucal:ucal_get_rx_ant_rssi()",
                "com at@ucal:ucal_rx_stop(-1, 0)"},
               1, "\"WCDMA_RX_RSSI_MAIN_B1\",\"FAIL\",\"ERROR\",\"-90\",\"-50\",\"2\"\r\n"},
        RxCase{"AStopErrorFailsAGoodLevel",
               Link::Com, "Velmar", false, "RSSI_MAIN,1,10700,-70,20",
               {Answer("at@ucal:ucal_rx_start*", kOk), Answer(kUcalQuery, "\\r\\nRSSI= -960\\r\\nOK\\r\\n"),
                Error("at@ucal:ucal_rx_stop*")},
               {"com at@ucal:ucal_rx_start(-1, 10705, 1, 0)", "com at@ucal:ucal_get_rx_ant_rssi()",
                "com at@ucal:ucal_rx_stop(-1, 0)"},
               1, "\"WCDMA_RX_RSSI_MAIN_B1\",\"FAIL\",\"ERROR\",\"-90\",\"-50\",\"2\"\r\n"},
        RxCase{"AStartErrorFailsAtOnce",
               Link::Com, "Velmar", true, "RSSI_MAIN,1,300,-50,20",
               {Error("at@ecal:ecal_rx_start*")},
               {"com at@ecal:ecal_rx_start(1, 310, 3, 1)"},
               1, "\"LTE_RX_RSSI_MAIN_B1\",\"FAIL\",\"ERROR\",\"-70\",\"-30\",\"2\"\r\n"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(K412Test, AMainStepWritesTheSectionTheDiversityRunOfItsBandFinds) {
  // The rules carry no use count, so the same three answer both runs. The main run takes -400 from
  // the level answer and the diversity run -320.
  Rules({Answer("at@ecal:ecal_rx_start*", kOk), Answer(kEcalQuery, "\\r\\n-400,-320\\r\\nOK\\r\\n"),
         Answer("at@ecal:ecal_rx_stop()", kOk)});
  NextRun("LTE_RX", true);
  EXPECT_EQ(Run([] { return TEST_K412_LTE_RX("RSSI_MAIN,5,2450,-50,20", &stTest); }), 0);
  // The section name is built from the technology, the band and the antenna, which is how a later
  // run of band 5 finds it. The limits are -50 minus and plus 20.
  EXPECT_EQ(InfoFile(), "[L_B_5_MAIN]\r\nSTATUS=0\r\nRSSI=-50.00\r\nLowLimit=-70\r\nUpLimit=-30\r\n");
  NextRun("LTE_RX", false);
  EXPECT_EQ(Run([] { return TEST_K412_LTE_RX("RSSI_DIV,5,2450,-50,20", &stTest); }), 0);
  // The diversity run reads only its own level from the modem, so the main value of -50.00 can
  // only come from the section the first run left in the info file.
  EXPECT_THAT(Xml(), HasSubstr("<Data name=\"SignalStrengthObtainedindBm-main\" value=\"-50.00\"/>"));
  EXPECT_THAT(Xml(), HasSubstr("<Data name=\"SignalStrengthObtainedindBm-aux\" value=\"-40.00\"/>"));
}

// --- the set-up items ---

struct SetupCase {
  const char* name;
  // The set-up items share one signature, so a plain function pointer lets a single test body run
  // them all.
  int (*item)(const char*, TEST_RECORD*);
  const char* itemName;
  std::vector<std::string> rules;
  // With the echo off, a silent command leaves the reply empty instead of holding the command's
  // own text.
  bool echoOff;
  std::vector<std::string> commands;
  // Also the expected failure flag of the run, so a row can only use 0 or 1.
  int result;
  // Without the line end, which the test adds. The verdict is an unquoted 0 or 1 here, not the
  // PASS or FAIL of the receive items.
  const char* csv;
};
void PrintTo(const SetupCase& c, std::ostream* os) { *os << c.name; }

class K412Setup : public K412Test, public ::testing::WithParamInterface<SetupCase> {};

TEST_P(K412Setup, SendsItsSequenceUntilACommandFails) {
  const SetupCase& c = GetParam();
  if (c.echoOff) EchoOff();
  Rules(c.rules);
  PrepareTestRecord(&stTest, c.itemName);
  // These items take nothing from the parameter, so an empty text is enough; a K414 receive item
  // would return early on it.
  EXPECT_EQ(Run([&] { return c.item("", &stTest); }), c.result);
  EXPECT_EQ(Commands(), c.commands);
  EXPECT_EQ(Csv(), std::string(c.csv) + "\r\n");
  EXPECT_EQ(m_iTestFailed, c.result);
  EXPECT_THAT(RunLog(), HasSubstr("Input data:[CHECK]"));
}

// Matches whatever begins with "at@". As the first matching rule answers, a rule for a single
// command has to stand before this one, as in the row that stops at an error.
const std::vector<std::string> kAllOk = {Answer("at@*", kOk)};

// Initialisation sends the test-mode sequence without its set_mode command. A failed command ends
// the sequence: with an error on the third of the five test-mode commands, ucal_init and ecal_init
// are not sent. The value column then holds the cause, "ERROR" with code 2 or "No Response" with
// code 1, and the limits stay "N/A" because nothing is measured.
INSTANTIATE_TEST_SUITE_P(
    Items, K412Setup,
    ::testing::Values(
        SetupCase{"TestModeAllAnswered", TEST_RSSI_SET_TEST_MODE, "RSSI_SET_TEST_MODE", kAllOk, false,
                  {"at@ucal:", "at@prodctrl:set_mode(pmode_ptest)", "at@gcal:set_non_sig()", "at@ucal:ucal_init()",
                   "at@ecal:ecal_init()"},
                  0, "\"RSSI_SET_TEST_MODE\",0,\"OK\",\"N/A\",\"N/A\",\"0\""},
        SetupCase{"TestModeStopsAtAnError", TEST_RSSI_SET_TEST_MODE, "RSSI_SET_TEST_MODE",
                  {Error("at@gcal:set_non_sig()"), Answer("at@*", kOk)}, false,
                  {"at@ucal:", "at@prodctrl:set_mode(pmode_ptest)", "at@gcal:set_non_sig()"},
                  1, "\"RSSI_SET_TEST_MODE\",1,\"ERROR\",\"N/A\",\"N/A\",\"2\""},
        SetupCase{"InitialisationAllAnswered", TEST_RSSI_SET_INITIALLIZATION, "RSSI_SET_INITIALLIZATION", kAllOk, false,
                  {"at@ucal:", "at@gcal:set_non_sig()", "at@ucal:ucal_init()", "at@ecal:ecal_init()"},
                  0, "\"RSSI_SET_INITIALLIZATION\",0,\"OK\",\"N/A\",\"N/A\",\"0\""},
        SetupCase{"NormalModeWithoutAnswer", TEST_RSSI_SET_NORMAL_MODE, "RSSI_SET_NORMAL_MODE",
                  {Silent("at@prodctrl:set_mode(pmode_normal)")}, true,
                  {"at@prodctrl:set_mode(pmode_normal)"},
                  1, "\"RSSI_SET_NORMAL_MODE\",1,\"No Response\",\"N/A\",\"N/A\",\"1\""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(K412Test, TheSetUpItemsGoThroughTheMakersServiceOverMbim) {
  // Replaces the COM link that SetUp opened; the "maker" prefix below shows that the command no
  // longer goes through the port.
  Open(Link::Mbim, 0, "K412");
  Rules(kAllOk);
  PrepareTestRecord(&stTest, "RSSI_SET_NORMAL_MODE");
  EXPECT_EQ(Run([] { return TEST_RSSI_SET_NORMAL_MODE("", &stTest); }), 0);
  EXPECT_THAT(Commands(true), ElementsAre("maker at@prodctrl:set_mode(pmode_normal)"));
}

}  // namespace
