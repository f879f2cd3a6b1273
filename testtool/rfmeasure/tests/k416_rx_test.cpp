// The K416 receive items on a laptop with a K416 module (COM7) whose modem answers from scripted
// rules, and the hand-over of a first antenna's result to the second antenna's run through the
// info file: one XML result carrying both, the section kept for every later second-antenna run
// until a run that names a first antenna starts afresh.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "file_environment.h"
#include "rfmeasure/rx_items.h"
#include "rx_link.h"

namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// Initialised before main, so the K416 laptop is ready when the first SetUp opens COM7.
const auto* const g_k416RxEnvironment = testsupport::AddFileEnvironment(new RxLaptop("wendrick-k416", "K416"));

constexpr const char* kK416Init = "at@xns:init()";
constexpr const char* kK416Stop = "at@xns:rx_stop()";
constexpr const char* kLeave = "at@xns:!";
// The leading 0 is the status word. In sixteenths, -1280 gives -80.00 and -1300 gives -81.25; the
// two differ so that a result shows which number the item took.
constexpr const char* kLevels = "\\r\\n0 {{-1280,-1300}}\\r\\nOK\\r\\n";

// Every command of a K416 run answered with OK, the level queries with kLevels, but for the
// rules given first.
std::vector<std::string> WithDefaults(std::vector<std::string> rules) {
  // Appended behind the caller's rules, and the first matching rule answers, so a test names only
  // what differs. Putting the defaults in front would make every exception without effect.
  for (const char* command : {kK416Init, "at@xns:rx_cfg*", "at@xns:rx_start*", kK416Stop, kLeave}) {
    rules.push_back(Answer(command, kOk));
  }
  rules.push_back(Answer("at@rx_rssi*", kLevels));
  return rules;
}

class K416Rx : public RxLinkTest {
 protected:
  // No record is prepared here, because RunItem does so for each item it runs.
  void SetUp() override {
    RxLinkTest::SetUp();
    Open(Link::Com, 7, "K416");
  }
  // Prepares the record anew on each call, since an item extends the name in it; without that a
  // second item would start from the first one's name. Being static, it can be called from lambdas
  // that capture nothing.
  static int RunItem(bool lte, const std::string& param) {
    PrepareTestRecord(&stTest, lte ? "LTE_RX" : "WCDMA_RX");
    return lte ? TEST_K416_LTE_RX(param.c_str(), &stTest) : TEST_K416_WCDMA_RX(param.c_str(), &stTest);
  }
  static std::string Data(const std::string& name, const std::string& value) {
    return "<Data name=\"" + name + "\" value=\"" + value + "\"/>";
  }
};

struct FlowCase {
  const char* name;
  bool lte;
  const char* param;
  // Exceptions only; WithDefaults answers the other commands.
  std::vector<std::string> rules;
  bool echoOff;
  std::vector<std::string> commands;
  int result;
  // Without its line end, which the test adds. As with the K412 set-up items, the verdict is an
  // unquoted 0 or 1.
  const char* csv;
  const char* info;  // the info file afterwards
};
void PrintTo(const FlowCase& c, std::ostream* os) { *os << c.name; }

class K416Flow : public K416Rx, public ::testing::WithParamInterface<FlowCase> {};

TEST_P(K416Flow, SendsTheComputedCommandsAndRecordsTheVerdict) {
  // The expected return value doubles as the failure flag of the run, so each row uses 0 or 1.
  const FlowCase& c = GetParam();
  if (c.echoOff) EchoOff();
  Rules(WithDefaults(c.rules));
  EXPECT_EQ(Run([&] { return RunItem(c.lte, c.param); }), c.result);
  EXPECT_EQ(Commands(), c.commands);
  EXPECT_EQ(Csv(), std::string(c.csv) + "\r\n");
  EXPECT_EQ(InfoFile(), c.info);
  EXPECT_EQ(m_iTestFailed, c.result);
  EXPECT_THAT(RunLog(), HasSubstr("RetSource:")) << "the K416 items log the answer as RetSource";
}

// The third field is the band, and the last two give the window: "-100,50" becomes -150 to -50,
// and -100 * 16 = -1600 goes into rx_start. LTE M1 reads the second number and M2 the first, so M2
// gets -80.00 and misses its window of -75 to -65 with code 0. After rx_start the stop and leave
// commands are sent even when the level is bad, while a configuration error ends the step before
// the receiver is started. Only MAIN and M1 steps leave a section, failed ones included.
INSTANTIATE_TEST_SUITE_P(
    Runs, K416Flow,
    ::testing::Values(
        FlowCase{"WcdmaMainReadsTheFirstNumber",
                 false,
                 "RSSI_MAIN,1,1,10700,3,0,-100,50",
                 {},
                 false,
                 {kK416Init, "at@xns:rx_cfg({{1,2,1,10705,3,0,1}})", "at@xns:rx_start(-1600)", "at@rx_rssi(1)", kK416Stop, kLeave},
                 0,
                 "\"WCDMA_RX_RSSI_MAIN_B1\",0,\"-80.00\",\"-150\",\"-50\",\"0\"",
                 "[W_B_1_MAIN]\r\nSTATUS=0\r\nRSSI=-80.00\r\nLowLimit=-150\r\nUpLimit=-50\r\n"},
        FlowCase{"LteM1ReadsTheSecondNumberAndWritesItsSection",
                 true,
                 "RSSI_M1,1,1,300,3,0,-100,50",
                 {},
                 false,
                 {kK416Init, "at@xns:rx_cfg({{1,3,1,310,3,0,15}})", "at@xns:rx_start(-1600)", "at@rx_rssi(129)", kK416Stop, kLeave},
                 0,
                 "\"LTE_RX_RSSI_M1_B1\",0,\"-81.25\",\"-150\",\"-50\",\"0\"",
                 "[L_B_1_M1]\r\nSTATUS=0\r\nRSSI=-81.25\r\nLowLimit=-150\r\nUpLimit=-50\r\n"},
        FlowCase{"LteM2ReadsTheFirstNumber",
                 true,
                 "RSSI_M2,1,7,3100,5,1,-70,5",
                 {},
                 false,
                 {kK416Init, "at@xns:rx_cfg({{1,3,7,3110,5,1,15}})", "at@xns:rx_start(-1120)", "at@rx_rssi(129)", kK416Stop, kLeave},
                 1,
                 "\"LTE_RX_RSSI_M2_B7\",1,\"-80.00\",\"-75\",\"-65\",\"0\"",
                 ""},
        FlowCase{"LteCa1SendsNoLevelQueryAndPasses",
                 true,
                 "RSSI_CA1,1,1,300,3,0,-100,50",
                 {},
                 false,
                 {kK416Init, "at@xns:rx_cfg({{1,3,1,310,3,0,0}})", "at@xns:rx_start(-1600)", kK416Stop, kLeave},
                 0,
                 "\"LTE_RX_RSSI_CA1_B1\",0,\"\",\"-150\",\"-50\",\"0\"",
                 ""},
        FlowCase{"ABadStatusWordStillStopsTheReceiver",
                 false,
                 "RSSI_DIV,1,1,10700,3,0,-100,50",
                 {Answer("at@rx_rssi(1)", "\\r\\n4 {{-1280,-1300}}\\r\\nOK\\r\\n")},
                 false,
                 {kK416Init, "at@xns:rx_cfg({{1,2,1,10705,3,0,2}})", "at@xns:rx_start(-1600)", "at@rx_rssi(1)", kK416Stop, kLeave},
                 1,
                 "\"WCDMA_RX_RSSI_DIV_B1\",1,\"ERROR\",\"-150\",\"-50\",\"2\"",
                 ""},
        FlowCase{"AnUnreadableLevelIsAnError",
                 false,
                 "RSSI_DIV,1,1,10700,3,0,-100,50",
                 {Answer("at@rx_rssi(1)", "\\r\\n0 {{-1280,}}\\r\\nOK\\r\\n")},
                 false,
                 {kK416Init, "at@xns:rx_cfg({{1,2,1,10705,3,0,2}})", "at@xns:rx_start(-1600)", "at@rx_rssi(1)", kK416Stop, kLeave},
                 1,
                 "\"WCDMA_RX_RSSI_DIV_B1\",1,\"ERROR\",\"-150\",\"-50\",\"2\"",
                 ""},
        FlowCase{"ALevelErrorStillStopsTheReceiver",
                 false,
                 "RSSI_DIV,1,1,10700,3,0,-100,50",
                 {Error("at@rx_rssi(1)")},
                 false,
                 {kK416Init, "at@xns:rx_cfg({{1,2,1,10705,3,0,2}})", "at@xns:rx_start(-1600)", "at@rx_rssi(1)", kK416Stop, kLeave},
                 1,
                 "\"WCDMA_RX_RSSI_DIV_B1\",1,\"ERROR\",\"-150\",\"-50\",\"2\"",
                 ""},
        FlowCase{"AConfigurationErrorLeavesTheReceiverAsItIs",
                 false,
                 "RSSI_MAIN,1,1,10700,3,0,-100,50",
                 {Error("at@xns:rx_cfg*")},
                 false,
                 {kK416Init, "at@xns:rx_cfg({{1,2,1,10705,3,0,1}})"},
                 1,
                 "\"WCDMA_RX_RSSI_MAIN_B1\",1,\"ERROR\",\"-150\",\"-50\",\"2\"",
                 "[W_B_1_MAIN]\r\nSTATUS=1\r\nRSSI=ERROR\r\nLowLimit=-150\r\nUpLimit=-50\r\n"},
        FlowCase{"ASilentLeaveAfterAGoodLevelFailsButKeepsTheErrorCode",
                 false,
                 "SNR_DIV,1,1,10700,3,0,-100,50",
                 {Silent(kLeave)},
                 true,
                 {kK416Init, "at@xns:rx_cfg({{1,2,1,10705,3,0,2}})", "at@xns:rx_start(-1600)", "at@rx_rssi(1)", kK416Stop, kLeave},
                 1,
                 "\"WCDMA_RX_SNR_DIV_B1\",1,\"No Response\",\"-150\",\"-50\",\"0\"",
                 ""}),
    [](const auto& info) { return std::string(info.param.name); });

// --- the first antenna's result handed to the second antenna's run ---

TEST_F(K416Rx, AnM1RunFollowedByAnM2RunGivesOneXmlResultWithBoth) {
  // One set of default rules serves the first two runs, each antenna taking its own number from
  // the same answer.
  Rules(WithDefaults({}));
  NextRun("LTE_RX", true);
  EXPECT_EQ(Run([] { return RunItem(true, "RSSI_M1,1,3,1300,3,0,-80,5"); }), 0);
  NextRun("LTE_RX", false);
  EXPECT_EQ(Run([] { return RunItem(true, "RSSI_M2,1,3,1300,3,0,-80,5"); }), 0);

  // Kept for its length as well, which later marks where the next result begins.
  const std::string xml = Xml();
  EXPECT_THAT(xml, HasSubstr(Data("Band", "3")));
  // The M2 run did not measure this value; it comes from the section that the M1 run wrote for
  // band 3.
  EXPECT_THAT(xml, HasSubstr(Data("SignalStrengthObtainedindBm-m1", "-81.25")));
  EXPECT_THAT(xml, HasSubstr(Data("SignalStrengthObtainedindBm-m2", "-80.00")));
  const std::string section = InfoFile();
  EXPECT_THAT(section, HasSubstr("[L_B_3_M1]\r\nSTATUS=0\r\nRSSI=-81.25\r\n")) << "the section stays";

  // A further M2 run of the band reads the M1 run's section again: its own level goes under M2
  // only, never under M1.
  NextRun("LTE_RX", false);
  // A new first number, 1296 / 16 = 81.00, sets this M2 level apart from the earlier -80.00 and
  // from the stored M1 level of -81.25.
  Rules(WithDefaults({Answer("at@rx_rssi*", "\\r\\n0 {{-1296,-1300}}\\r\\nOK\\r\\n")}));
  EXPECT_EQ(Run([] { return RunItem(true, "RSSI_M2,1,3,1300,3,0,-80,5"); }), 0);
  // A new result is written where the closing tag stood, so the cut starts there. Searching the
  // whole file would also find the -81.25 of the earlier result and prove nothing about this one.
  const std::string second = Xml().substr(xml.size() - std::string("</Results>\r\n").size());
  EXPECT_THAT(second, HasSubstr(Data("SignalStrengthObtainedindBm-m1", "-81.25")));
  EXPECT_THAT(second, HasSubstr(Data("SignalStrengthObtainedindBm-m2", "-81.00")));
  // Reading the section must not consume or change it, or a third M2 run of the band would have no
  // M1 value.
  EXPECT_EQ(InfoFile(), section);
}

TEST_F(K416Rx, AMainRunReplacesItsOwnBandsSectionOnlyAndTheDiversityRunOfItsBandTakesIt) {
  // Band 1 holds a stale result that the run has to replace, band 3 one that it must leave alone.
  // The odd levels of -10.00 and -33.00 can be told from anything the modem answers.
  testsupport::WriteFile(LogFolder() / "QV_XML_INFO.ini",
                         "[W_B_1_MAIN]\r\nSTATUS=0\r\nRSSI=-10.00\r\nLowLimit=-20\r\nUpLimit=0\r\n"
                         "[W_B_3_MAIN]\r\nSTATUS=0\r\nRSSI=-33.00\r\nLowLimit=-40\r\nUpLimit=-30\r\n");
  Rules(WithDefaults({}));
  // In a scenario the file is not deleted before a main step.
  NextRun("WCDMA_RX", false);
  EXPECT_EQ(Run([] { return RunItem(false, "RSSI_MAIN,1,1,10700,3,0,-100,50"); }), 0);
  // The old band 1 section is removed and the new one added at the end, which is why band 3 now
  // comes first.
  EXPECT_EQ(InfoFile(),
            "[W_B_3_MAIN]\r\nSTATUS=0\r\nRSSI=-33.00\r\nLowLimit=-40\r\nUpLimit=-30\r\n"
            "[W_B_1_MAIN]\r\nSTATUS=0\r\nRSSI=-80.00\r\nLowLimit=-150\r\nUpLimit=-50\r\n");

  NextRun("WCDMA_RX", false);
  EXPECT_EQ(Run([] { return RunItem(false, "RSSI_DIV,1,1,10700,3,0,-100,50"); }), 0);
  const std::string xml = Xml();
  // The main level comes from the new section and the aux level from the second number of the
  // modem's answer, -1300 / 16.
  EXPECT_THAT(xml, HasSubstr(Data("SignalStrengthObtainedindBm-main", "-80.00")));
  EXPECT_THAT(xml, HasSubstr(Data("SignalStrengthObtainedindBm-aux", "-81.25")));
  // Would appear if the run had picked up the stale band 1 section.
  EXPECT_THAT(xml, Not(HasSubstr("-10.00")));
  EXPECT_EQ(InfoFile(),
            "[W_B_3_MAIN]\r\nSTATUS=0\r\nRSSI=-33.00\r\nLowLimit=-40\r\nUpLimit=-30\r\n"
            "[W_B_1_MAIN]\r\nSTATUS=0\r\nRSSI=-80.00\r\nLowLimit=-150\r\nUpLimit=-50\r\n")
      << "the diversity run leaves the main run's section";
}

TEST_F(K416Rx, WithoutTheRunLogFolderNoSectionIsWrittenOrRemoved) {
  // The flag alone switches the files off; the folder itself still exists, as the next line writes
  // into it.
  m_bCreateLogFolder = false;
  // Just the section that this MAIN run would otherwise replace, so both a removal and a rewrite
  // would show.
  testsupport::WriteFile(LogFolder() / "QV_XML_INFO.ini", "[W_B_1_MAIN]\r\nRSSI=-10.00\r\n");
  Rules(WithDefaults({}));
  // The measurement still runs and passes; only its traces in the files are left out.
  EXPECT_EQ(RunItem(false, "RSSI_MAIN,1,1,10700,3,0,-100,50"), 0);
  EXPECT_EQ(InfoFile(), "[W_B_1_MAIN]\r\nRSSI=-10.00\r\n");
  EXPECT_EQ(Csv(), "");
}

}  // namespace
