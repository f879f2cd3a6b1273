// The test tool's receive options ("-f:WCDMA_RX", "-f:LTE_RX", "-f:GSM_RX") on testbed laptops of
// each model with the tool installed and run from its folder: the signal on the test line set per
// band and antenna so that a band lies inside or outside the window, the command lines the module
// received, the CSV line, the info-file section a first antenna hands to the second, the XML
// result that carries both antennas, a module that answers ERROR or not at all, and the P270's
// restore at the end of its run.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <string>
#include <vector>

#include "installed_tool.h"

namespace {

using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::Not;

class RxToolTest : public InstalledToolTest {
 protected:
  explicit RxToolTest(const char* laptopName, const char* timeScale = "0.1")
      : InstalledToolTest(laptopName, timeScale) {}

  // "key value" lines for `testbed signal set`.
  void SetSignal(const std::string& lines) {
    for (const std::string& line : testsupport::Lines(lines)) {
      if (!line.empty()) {
        ASSERT_EQ(laptop().Testbed("signal set " + line), 0) << line;
      }
    }
  }
  // The commands of the last run after the tool's start-up (its model question).
  std::vector<std::string> ItemCommands(const std::string& channel) {
    std::vector<std::string> all = Commands(channel);
    auto last = std::find_if(all.rbegin(), all.rend(), [](const std::string& c) { return c == "ati7" || c == "ATI7"; });
    return std::vector<std::string>(last.base(), all.end());
  }
  // The last run's file with the extension, named by its time (the P270 keeps its files in a
  // folder per day).
  std::string LastRunFile(const std::string& extension) {
    std::filesystem::path last;
    std::error_code ec;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder / "LOG", ec)) {
      const std::string stem = entry.path().stem().string();
      if (entry.path().extension() == extension && stem.size() == 14 &&
          stem.find_first_not_of("0123456789") == std::string::npos && entry.path().filename() > last.filename()) {
        last = entry.path();
      }
    }
    return last.empty() ? std::string() : testsupport::ReadFile(last);
  }
  std::string RunCsv() { return LastRunFile(".csv"); }
  std::string RssiXml() {
    return std::regex_replace(testsupport::ReadFile(folder / "LOG" / "RSSI_output.xml"),
                              std::regex(R"(timestamp = "[^"]*")"), "timestamp = \"\"");
  }
  std::string InfoFile() { return testsupport::ReadFile(folder / "LOG" / "QV_XML_INFO.ini"); }
  // The run files of earlier runs go; the info file and the XML file stay, as on a station.
  void ClearRunFiles() {
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(folder / "LOG", ec)) {
      const std::string name = entry.path().filename().string();
      if (name != "QV_XML_INFO.ini" && name != "RSSI_output.xml") std::filesystem::remove_all(entry.path(), ec);
    }
  }
};

std::string InfoSection(const std::string& section, int status, const std::string& rssi, const std::string& low,
                        const std::string& up) {
  return "[" + section + "]\r\nSTATUS=" + std::to_string(status) + "\r\nRSSI=" + rssi + "\r\nLowLimit=" + low +
         "\r\nUpLimit=" + up + "\r\n";
}

// One band of one model, inside or outside its window.
struct WindowCase {
  const char* name;
  const char* laptop;
  ToolLink link;
  const char* setup;    // a run before the item's (the K412's test mode), or ""
  const char* signal;   // `testbed signal set` lines
  const char* option;
  const char* channel;  // where the module receives the item's commands
  std::vector<std::string> commands;
  const char* csv;      // the run's CSV line
  const char* console;  // the console's line
  const char* info;     // the info file after the run ("" for none)
  const char* xml;      // a line of the XML result ("" for no result)
};
void PrintTo(const WindowCase& c, std::ostream* os) { *os << c.name; }

class RxWindowTest : public RxToolTest, public ::testing::WithParamInterface<WindowCase> {
 protected:
  RxWindowTest() : RxToolTest(GetParam().laptop) {}
};

TEST_P(RxWindowTest, SendsTheBandsCommandsAndJudgesTheLevelAgainstTheWindow) {
  const WindowCase& c = GetParam();
  UseLink(c.link);
  if (c.setup[0] != '\0') {
    ASSERT_EQ(Run(c.setup).exitCode, 0);
    ClearLogFolder();
  }
  SetSignal(c.signal);
  const InstalledToolRun run = Run(c.option);
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_THAT(ItemCommands(c.channel), ElementsAreArray(c.commands)) << ModemTrace();
  EXPECT_EQ(RunCsv(), std::string(kCsvHeader) + c.csv + "\r\n");
  EXPECT_THAT(run.console, HasSubstr(c.console));
  EXPECT_EQ(InfoFile(), c.info);
  const std::string xml = std::string(c.laptop) == "p270" ? LastRunFile(".xml") : RssiXml();
  if (c.xml[0] == '\0') {
    EXPECT_THAT(xml, Not(HasSubstr("<Result "))) << xml;
  } else {
    EXPECT_THAT(xml, HasSubstr(c.xml)) << xml;
  }
}

const std::vector<std::string> kK414Band1Main = {
    "at@xns:init()", "at@xns:rat_nonsig_rx_start(1,1,10705,0,0,-1120,0)", "at@xns:nonsig_rssi(-1120)",
    "at@xns:nonsig_rx_stop()"};
const std::vector<std::string> kK414Lte7Main = {"at@xns:init()", "at@xns:rat_nonsig_rx_start(2,7,3110,2,0,-960,0)",
                                                "at@xns:nonsig_rssi(-960)", "at@xns:nonsig_rx_stop()"};
const std::vector<std::string> kP270Band1Main = {
    "AT+COPS=2",
    "at@prodctrl:set_mode(pmode_ptest)",
    "at@gcal:set_non_sig()",
    "at@ucal:ucal_init()",
    "at@ucal:ucal_rx_set_antenna(0)",
    "at@ucal:ucal_rx_start_v2(-1, 10695, 1)",
    "at@ucal:ucal_get_rx_ant_rssi()",
    "at@ucal:ucal_rx_stop(-1, 0)",
    "at@prodctrl:set_mode(pmode_normal)",
    "at@ucal:!",
    "AT+COPS=0",
    "AT+CFUN=15",
    "AT+CFUN=15"};
const std::vector<std::string> kP270Band2Div = {
    "AT+COPS=2",
    "at@prodctrl:set_mode(pmode_ptest)",
    "at@gcal:set_non_sig()",
    "at@ucal:ucal_init()",
    "at@ucal:ucal_rx_set_antenna(1)",
    "at@ucal:ucal_rx_start_v2(-1, 9795, 2)",
    "at@ucal:ucal_get_rx_ant_rssi()",
    "at@ucal:ucal_rx_stop(-1, 0)",
    "at@prodctrl:set_mode(pmode_normal)",
    "at@ucal:!",
    "AT+COPS=0",
    "AT+CFUN=15",
    "AT+CFUN=15"};

const WindowCase kWindowCases[] = {
    // -50.0625 dBm is -801/16, written "-50.06": inside the window up to -50.
    {"K414WcdmaMainInsideOverCom", "wendrick-k414", ToolLink::Com, "", "wcdma.1.main -50.0625",
     "-f:WCDMA_RX,RSSI_MAIN,1,10700,-70,20", "com", kK414Band1Main,
     "\"WCDMA_RX_RSSI_MAIN_B1\",\"PASS\",\"-50.06\",\"-90\",\"-50\",\"0\"",
     "\"WCDMA_RX_RSSI_MAIN_B1\",\"PASS\",\"-50.06\",\"-90\",\"-50\",\"0\"",
     "[W_B_1_MAIN]\r\nSTATUS=0\r\nRSSI=-50.06\r\nLowLimit=-90\r\nUpLimit=-50\r\n", ""},
    {"K414LteMainOutsideOverMbim", "wendrick-k414", ToolLink::Mbim, "", "lte.3.main -95\nlte.3.div -60",
     "-f:LTE_RX,RSSI_MAIN,3,1300,-60,10", "tunnel",
     {"at@xns:init()", "at@xns:rat_nonsig_rx_start(2,3,1310,2,0,-960,0)", "at@xns:nonsig_rssi(-960)",
      "at@xns:nonsig_rx_stop()"},
     "\"LTE_RX_RSSI_MAIN_B3\",\"FAIL\",\"-95.00\",\"-70\",\"-50\",\"0\"",
     "\"LTE_RX_RSSI_MAIN_B3\",\"FAIL\",\"-95.00\",\"-70\",\"-50\",\"0\"",
     "[L_B_3_MAIN]\r\nSTATUS=1\r\nRSSI=-95.00\r\nLowLimit=-70\r\nUpLimit=-50\r\n", ""},
    // -49.9375 dBm is -799/16: "-49.94" lies above the upper limit of -50.
    {"K414BoundaryAboveTheUpperLimitFails", "wendrick-k414", ToolLink::Com, "", "lte.7.main -49.9375",
     "-f:LTE_RX,RSSI_MAIN,7,3100,-60,10", "com", kK414Lte7Main,
     "\"LTE_RX_RSSI_MAIN_B7\",\"FAIL\",\"-49.94\",\"-70\",\"-50\",\"0\"",
     "\"LTE_RX_RSSI_MAIN_B7\",\"FAIL\",\"-49.94\",\"-70\",\"-50\",\"0\"",
     "[L_B_7_MAIN]\r\nSTATUS=1\r\nRSSI=-49.94\r\nLowLimit=-70\r\nUpLimit=-50\r\n", ""},
    // -50.03 dBm rounds to -800/16: on the limit, which passes.
    {"K414BoundaryOnTheUpperLimitPasses", "wendrick-k414", ToolLink::Com, "", "lte.7.main -50.03",
     "-f:LTE_RX,RSSI_MAIN,7,3100,-60,10", "com", kK414Lte7Main,
     "\"LTE_RX_RSSI_MAIN_B7\",\"PASS\",\"-50.00\",\"-70\",\"-50\",\"0\"",
     "\"LTE_RX_RSSI_MAIN_B7\",\"PASS\",\"-50.00\",\"-70\",\"-50\",\"0\"",
     "[L_B_7_MAIN]\r\nSTATUS=0\r\nRSSI=-50.00\r\nLowLimit=-70\r\nUpLimit=-50\r\n", ""},
    // -70.0625 dBm is -1121/16: "-70.06" lies below the lower limit of -70.
    {"K414BoundaryBelowTheLowerLimitFails", "wendrick-k414", ToolLink::Com, "", "lte.7.main -70.0625",
     "-f:LTE_RX,RSSI_MAIN,7,3100,-60,10", "com", kK414Lte7Main,
     "\"LTE_RX_RSSI_MAIN_B7\",\"FAIL\",\"-70.06\",\"-70\",\"-50\",\"0\"",
     "\"LTE_RX_RSSI_MAIN_B7\",\"FAIL\",\"-70.06\",\"-70\",\"-50\",\"0\"",
     "[L_B_7_MAIN]\r\nSTATUS=1\r\nRSSI=-70.06\r\nLowLimit=-70\r\nUpLimit=-50\r\n", ""},
    // The SNR of the main antenna, 18.5 dB (296/16), is written as the band's level.
    {"K414SnrMainWritesTheSectionWithItsSnr", "wendrick-k414", ToolLink::Mbim, "", "snr.wcdma.1.main 18.5",
     "-f:WCDMA_RX,SNR_MAIN,1,10700,20,10", "tunnel",
     {"at@xns:init()", "at@xns:rat_nonsig_rx_start(1,1,10705,0,0,320,0)", "at@xns:nonsig_rssi(320)",
      "at@xns:nonsig_rx_get_snr_fo(1000, 1)", "at@xns:nonsig_rx_stop()"},
     "\"WCDMA_RX_SNR_MAIN_B1\",\"PASS\",\"18.50\",\"10\",\"30\",\"0\"",
     "\"WCDMA_RX_SNR_MAIN_B1\",\"PASS\",\"18.50\",\"10\",\"30\",\"0\"",
     "[W_B_1_MAIN]\r\nSTATUS=0\r\nRSSI=18.50\r\nLowLimit=10\r\nUpLimit=30\r\n", ""},
    {"K416WcdmaMainInsideOverCom", "wendrick-k416", ToolLink::Com, "", "wcdma.1.main -80",
     "-f:WCDMA_RX,RSSI_MAIN,1,1,10700,3,0,-100,50", "com",
     {"at@xns:init()", "at@xns:rx_cfg({{1,2,1,10705,3,0,1}})", "at@xns:rx_start(-1600)", "at@rx_rssi(1)",
      "at@xns:rx_stop()", "at@xns:!"},
     "\"WCDMA_RX_RSSI_MAIN_B1\",0,\"-80.00\",\"-150\",\"-50\",\"0\"",
     "\"WCDMA_RX_RSSI_MAIN_B1\",\"PASS\",\"-80.00\",\"-150\",\"-50\",\"0\"",
     "[W_B_1_MAIN]\r\nSTATUS=0\r\nRSSI=-80.00\r\nLowLimit=-150\r\nUpLimit=-50\r\n", ""},
    // A diversity run without a main run of its band: the result's main antenna is its own.
    {"K416LteDivOutsideOverMbim", "wendrick-k416", ToolLink::Mbim, "", "lte.3.div -40",
     "-f:LTE_RX,RSSI_DIV,1,3,1300,3,0,-60,10", "tunnel",
     {"at@xns:init()", "at@xns:rx_cfg({{1,3,3,1310,3,0,2}})", "at@xns:rx_start(-960)", "at@rx_rssi(1)",
      "at@xns:rx_stop()", "at@xns:!"},
     "\"LTE_RX_RSSI_DIV_B3\",1,\"-40.00\",\"-70\",\"-50\",\"0\"",
     "\"LTE_RX_RSSI_DIV_B3\",\"FAIL\",\"-40.00\",\"-70\",\"-50\",\"0\"", "",
     "<Data name=\"SignalStrengthObtainedindBm-aux\" value=\"-40.00\"/>"},
    // -70.25 dBm is -1124/16 on the K412's WCDMA receiver; the category Velmar shifts the channel.
    {"K412WcdmaMainInsideOverTheMakersService", "k412", ToolLink::Mbim, "-f:RSSI_SET_TEST_MODE", "wcdma.1.main -70.25",
     "-f:WCDMA_RX,RSSI_MAIN,1,10700,-70,20", "maker",
     {"at@ucal:ucal_rx_start(-1, 10705, 1, 0)", "at@ucal:ucal_get_rx_ant_rssi()", "at@ucal:ucal_rx_stop(-1,0)"},
     "\"WCDMA_RX_RSSI_MAIN_B1\",\"PASS\",\"-70.25\",\"-90\",\"-50\",\"0\"",
     "\"WCDMA_RX_RSSI_MAIN_B1\",\"PASS\",\"-70.25\",\"-90\",\"-50\",\"0\"",
     "[W_B_1_MAIN]\r\nSTATUS=0\r\nRSSI=-70.25\r\nLowLimit=-90\r\nUpLimit=-50\r\n", ""},
    // Over COM the echo comes before the pair and is passed over; the LTE level is in 1/8 dB, and
    // -601/8 = -75.125 exactly is written as "%.2f" writes a tie, "-75.12".
    {"K412LteDivOutsideOverCom", "k412", ToolLink::Com, "-f:RSSI_SET_TEST_MODE", "lte.3.div -75.125",
     "-f:LTE_RX,RSSI_DIV,3,1300,-50,20", "com",
     {"at@ecal:ecal_rx_start(3, 1310, 3, 2)", "at@ecal:ecal_rx_rssi()", "at@ecal:ecal_rx_stop()"},
     "\"LTE_RX_RSSI_DIV_B3\",\"FAIL\",\"-75.12\",\"-70\",\"-30\",\"0\"",
     "\"LTE_RX_RSSI_DIV_B3\",\"FAIL\",\"-75.12\",\"-70\",\"-30\",\"0\"", "",
     "<Data name=\"SignalStrengthObtainedindBm-aux\" value=\"-75.12\"/>"},
    // The P270 writes no info section; its main-antenna step records no result of its own either.
    {"P270WcdmaMainInside", "p270", ToolLink::Com, "", "wcdma.1.main -65.5", "-f:WCDMA_RX,RSSI_MAIN,1,10700,-70,20",
     "com", kP270Band1Main, "\"WCDMA_RX_RSSI_MAIN_B1\",0,\"-65.50\",\"-90\",\"-50\"",
     "WCDMA_RX_RSSI_MAIN_B1 = <-65.50> <-90 - -50> Result<PASS>\n", "", ""},
    // Over Mobile Broadband the P270's lines go to the module maker's service.
    {"P270WcdmaMainOverMbim", "p270", ToolLink::Mbim, "", "wcdma.1.main -65.5", "-f:WCDMA_RX,RSSI_MAIN,1,10700,-70,20",
     // the end-of-run restore restarts the module once over MBIM, where COM sends AT+CFUN=15 twice
     "maker", std::vector<std::string>(kP270Band1Main.begin(), kP270Band1Main.end() - 1),
     "\"WCDMA_RX_RSSI_MAIN_B1\",0,\"-65.50\",\"-90\",\"-50\"",
     "WCDMA_RX_RSSI_MAIN_B1 = <-65.50> <-90 - -50> Result<PASS>\n", "", ""},
    // The module's -49.996 dBm is compared as written, "-50.00": on the limit.
    {"P270WcdmaDivInLowerCaseOnTheLimitPasses", "p270", ToolLink::Com, "", "wcdma.2.div -49.996",
     "-f:WCDMA_RX,rssi_div,2,9800,-70,20", "com", kP270Band2Div,
     "\"WCDMA_RX_RSSI_DIV_B2\",0,\"-50.00\",\"-90\",\"-50\"",
     "WCDMA_RX_RSSI_DIV_B2 = <-50.00> <-90 - -50> Result<PASS>\n", "",
     "<Data name=\"SignalStrengthObtainedindBm-aux\" value=\"-50.00\"/>"},
    {"P270WcdmaDivJustAboveTheLimitFails", "p270", ToolLink::Com, "", "wcdma.2.div -49.994",
     "-f:WCDMA_RX,RSSI_DIV,2,9800,-70,20", "com", kP270Band2Div,
     "\"WCDMA_RX_RSSI_DIV_B2\",1,\"-49.99\",\"-90\",\"-50\"",
     "WCDMA_RX_RSSI_DIV_B2 = <-49.99> <-90 - -50> Result<FAIL>\n", "",
     "<Data name=\"SignalStrengthObtainedindBm-aux\" value=\"-49.99\"/>"},
    // GSM 1900: the PCS flag on the channel, the level as (level + 110) in 1/16 dB. A name
    // without a band after a "B" records no XML result.
    {"P270Gsm1900Inside", "p270", ToolLink::Com, "", "gsm.1900 -70", "-f:GSM_RX,RSSI,PCS-1900,600,-70,20", "com",
     {"at@gcal:set_non_sig()", "at@gcal:rx_setup(0,0,0,0,1250,{0,0,0,0,0,0,0,0})",
      "at@gcal:tx_setup(0,{1,1,1,1,1,1},{1,1,1,1,1,1},0,0,0)",
      "at@gcal:mon_setup(0,0,0,10000,{0,0,0,0,0,0,0,0},{0,0,0,0,0,0,0,0})",
      "at@gcal:rx_setup(1,33368,0,0,1250,{-70,0,0,0,0,0,0,0})",
      "at@gcal:tx_setup(0, { 1, 1, 1, 1, 1, 1 }, { 1, 1, 1, 1, 1, 1 }, 0, 0, 0)",
      "at@gcal:mon_setup(0,1,0,10000,{0,0,0,0,0,0,0,0},{0,0,0,0,0,0,0,0})", "at@gcal:get_rxlev()"},
     "\"GSM_RX_RSSI_PCS-1900\",0,\"-70.00\",\"-90.00\",\"-50.00\"",
     "GSM_RX_RSSI_PCS-1900 = <-70.00> <-90.00 - -50.00> Result<PASS>\n", "", ""},
};

INSTANTIATE_TEST_SUITE_P(Models, RxWindowTest, ::testing::ValuesIn(kWindowCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A module that answers ERROR, or nothing, at one step, or has no signal on the antenna.
struct FaultCase {
  const char* name;
  const char* laptop;
  ToolLink link;
  const char* setup;   // a run before the item's, or ""
  const char* signal;  // `testbed signal set` lines
  const char* rules;   // fault rules, one a line
  const char* option;
  const char* channel;
  std::vector<std::string> commands;  // the item's commands, up to where it stopped
  const char* csv;
};
void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.name; }

class RxFaultTest : public RxToolTest, public ::testing::WithParamInterface<FaultCase> {
 protected:
  RxFaultTest() : RxToolTest(GetParam().laptop) {}
};

TEST_P(RxFaultTest, RecordsTheStepsValueAndErrorCode) {
  const FaultCase& c = GetParam();
  UseLink(c.link);
  if (c.setup[0] != '\0') {
    ASSERT_EQ(Run(c.setup).exitCode, 0);
    ClearLogFolder();
  }
  SetSignal(c.signal);
  AddFaults(c.rules);
  EXPECT_EQ(Run(c.option).exitCode, 0);
  EXPECT_THAT(ItemCommands(c.channel), ElementsAreArray(c.commands)) << ModemTrace();
  EXPECT_EQ(RunCsv(), std::string(kCsvHeader) + c.csv + "\r\n");
}

const FaultCase kFaultCases[] = {
    // A failure before the level: no level query and no stop.
    {"K414StartErrorFailsAtOnce", "wendrick-k414", ToolLink::Com, "", "", "com | at@xns:rat_nonsig_rx_start* | error",
     "-f:WCDMA_RX,RSSI_MAIN,1,10700,-70,20", "com",
     {"at@xns:init()", "at@xns:rat_nonsig_rx_start(1,1,10705,0,0,-1120,0)"},
     "\"WCDMA_RX_RSSI_MAIN_B1\",\"FAIL\",\"ERROR\",\"-90\",\"-50\",\"2\""},
    // A good level and then no answer to the stop: the stop's failure stands.
    {"K414StopUnansweredAfterAGoodLevel", "wendrick-k414", ToolLink::Mbim, "", "",
     "tunnel | at@xns:nonsig_rx_stop() | nocompletion", "-f:LTE_RX,RSSI_DIV,1,300,-50,20", "tunnel",
     {"at@xns:init()", "at@xns:rat_nonsig_rx_start(2,1,310,2,1,-800,0)", "at@xns:nonsig_rssi(-800)",
      "at@xns:nonsig_rx_stop()"},
     "\"LTE_RX_RSSI_DIV_B1\",\"FAIL\",\"No Response\",\"-70\",\"-30\",\"1\""},
    // No signal: the all-zero pairs are asked for once more, then the level is an error.
    {"K414NoSignalAsksOnceMoreThenFails", "wendrick-k414", ToolLink::Com, "", "wcdma.1.main none", "",
     "-f:WCDMA_RX,RSSI_MAIN,1,10700,-70,20", "com",
     {"at@xns:init()", "at@xns:rat_nonsig_rx_start(1,1,10705,0,0,-1120,0)", "at@xns:nonsig_rssi(-1120)",
      "at@xns:nonsig_rx_stop()", "at@xns:rat_nonsig_rx_start(1,1,10705,0,0,-1120,0)", "at@xns:nonsig_rssi(-1120)"},
     "\"WCDMA_RX_RSSI_MAIN_B1\",\"FAIL\",\"ERROR\",\"-90\",\"-50\",\"2\""},
    // No signal on the SNR path: status word 1; the receiver is stopped.
    {"K414SnrWithoutSignalFailsAndStops", "wendrick-k414", ToolLink::Com, "", "wcdma.1 none", "",
     "-f:WCDMA_RX,SNR_DIV,1,10700,20,10", "com",
     {"at@xns:init()", "at@xns:rat_nonsig_rx_start(1,1,10705,0,1,320,0)", "at@xns:nonsig_rssi(320)",
      "at@xns:nonsig_rx_get_snr_fo(1000, 1)", "at@xns:nonsig_rx_stop()"},
     "\"WCDMA_RX_SNR_DIV_B1\",\"FAIL\",\"ERROR\",\"10\",\"30\",\"2\""},
    {"K416LevelErrorStillStops", "wendrick-k416", ToolLink::Com, "", "", "com | at@rx_rssi(1) | error",
     "-f:WCDMA_RX,RSSI_MAIN,1,1,10700,3,0,-100,50", "com",
     {"at@xns:init()", "at@xns:rx_cfg({{1,2,1,10705,3,0,1}})", "at@xns:rx_start(-1600)", "at@rx_rssi(1)",
      "at@xns:rx_stop()", "at@xns:!"},
     "\"WCDMA_RX_RSSI_MAIN_B1\",1,\"ERROR\",\"-150\",\"-50\",\"2\""},
    {"K416ConfigurationErrorFailsWithoutStop", "wendrick-k416", ToolLink::Mbim, "", "",
     "tunnel | at@xns:rx_cfg* | error", "-f:LTE_RX,RSSI_M1,1,1,300,3,0,-100,50", "tunnel",
     {"at@xns:init()", "at@xns:rx_cfg({{1,3,1,310,3,0,15}})"},
     "\"LTE_RX_RSSI_M1_B1\",1,\"ERROR\",\"-150\",\"-50\",\"2\""},
    // The leaving of the mode unanswered: FAIL, the error code as it was.
    {"K416ExitUnansweredKeepsTheCode", "wendrick-k416", ToolLink::Mbim, "", "", "tunnel | at@xns:! | nocompletion",
     "-f:LTE_RX,RSSI_DIV,1,3,1300,3,0,-60,10", "tunnel",
     {"at@xns:init()", "at@xns:rx_cfg({{1,3,3,1310,3,0,2}})", "at@xns:rx_start(-960)", "at@rx_rssi(1)",
      "at@xns:rx_stop()", "at@xns:!"},
     "\"LTE_RX_RSSI_DIV_B3\",1,\"No Response\",\"-70\",\"-50\",\"0\""},
    {"K412LevelUnansweredFailsWithoutStop", "k412", ToolLink::Mbim, "-f:RSSI_SET_TEST_MODE", "",
     "maker | at@ucal:ucal_get_rx_ant_rssi() | nocompletion", "-f:WCDMA_RX,RSSI_MAIN,1,10700,-70,20", "maker",
     {"at@ucal:ucal_rx_start(-1, 10705, 1, 0)", "at@ucal:ucal_get_rx_ant_rssi()"},
     "\"WCDMA_RX_RSSI_MAIN_B1\",\"FAIL\",\"No Response\",\"-90\",\"-50\",\"1\""},
    // The module reads no level on an antenna without signal.
    {"K412NoSignalAnswersError", "k412", ToolLink::Mbim, "-f:RSSI_SET_TEST_MODE", "lte.1.div none", "",
     "-f:LTE_RX,RSSI_MAIN,1,300,-50,20", "maker", {"at@ecal:ecal_rx_start(1, 310, 3, 1)", "at@ecal:ecal_rx_rssi()"},
     "\"LTE_RX_RSSI_MAIN_B1\",\"FAIL\",\"ERROR\",\"-70\",\"-30\",\"2\""},
    // Without the test mode the module refuses the receiver.
    {"K412WithoutTestModeStartFails", "k412", ToolLink::Mbim, "", "", "", "-f:WCDMA_RX,RSSI_DIV,1,10700,-70,20",
     "maker", {"at@ucal:ucal_rx_start(-1, 10705, 1, 1)"},
     "\"WCDMA_RX_RSSI_DIV_B1\",\"FAIL\",\"ERROR\",\"-90\",\"-50\",\"2\""},
    // The level's ERROR still stops the receiver, returns to normal mode and restores the module.
    {"P270LevelErrorStillStopsAndRestores", "p270", ToolLink::Com, "", "", "com | at@ucal:ucal_get_rx_ant_rssi() | error",
     "-f:WCDMA_RX,RSSI_MAIN,1,10700,-70,20", "com", kP270Band1Main,
     "\"WCDMA_RX_RSSI_MAIN_B1\",1,\"ERROR\",\"-90\",\"-50\""},
    {"P270GsmWithoutSignalFails", "p270", ToolLink::Com, "", "gsm.900 none", "", "-f:GSM_RX,RSSI,EGSM-900,62,-70,20",
     "com",
     {"at@gcal:set_non_sig()", "at@gcal:rx_setup(0,0,0,0,1250,{0,0,0,0,0,0,0,0})",
      "at@gcal:tx_setup(0,{1,1,1,1,1,1},{1,1,1,1,1,1},0,0,0)",
      "at@gcal:mon_setup(0,0,0,10000,{0,0,0,0,0,0,0,0},{0,0,0,0,0,0,0,0})",
      "at@gcal:rx_setup(1,62,0,0,1250,{-70,0,0,0,0,0,0,0})",
      "at@gcal:tx_setup(0, { 1, 1, 1, 1, 1, 1 }, { 1, 1, 1, 1, 1, 1 }, 0, 0, 0)",
      "at@gcal:mon_setup(0,1,0,10000,{0,0,0,0,0,0,0,0},{0,0,0,0,0,0,0,0})", "at@gcal:get_rxlev()"},
     "\"GSM_RX_RSSI_EGSM-900\",1,\"FAIL\",\"-90\",\"-50\""},
};

INSTANTIATE_TEST_SUITE_P(Models, RxFaultTest, ::testing::ValuesIn(kFaultCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The two elements a second antenna's step records: the window of both ports, then what each
// port obtained. The first port's values are what its own run handed over.
struct PairXml {
  const char* technology;
  const char* band;
  const char* first;   // port words
  const char* second;
  const char* module;
  int status;  // the second step's
  const char* low;
  const char* up;
  const char* firstValue;
  const char* secondValue;
  bool handedOver = true;  // false: no first-port section was there to take
};
std::string PortLine(const std::string& port) {
  const std::string title = port == "main" ? "Main" : port == "aux" ? "Aux" : port == "m1" ? "M1" : "M2";
  return "<Data name=\"" + title + " Antenna port\" value=\"" + port + "\"/>\r\n";
}
std::string Data(const std::string& name, const std::string& value) {
  return "<Data name=\"" + name + "\" value=\"" + value + "\"/>\r\n";
}
std::string PairElements(const PairXml& p) {
  const std::string first = p.first;
  const std::string second = p.second;
  const std::string head = Data("WWAN technology", p.technology) + Data("Band", p.band);
  // Without a handed-over section an LTE result names the first port's window as its powers.
  const std::string window =
      !p.handedOver && std::string(p.technology) == "LTE" ? "Power-" : "SignalStrengthSpecifiedindBm-";
  return "<Result name = \"Arguments\" status = \"1\" timestamp = \"\">\r\n" + head + PortLine(first) +
         Data("MinPower-" + first, p.low) + Data("MaxPower-" + first, p.up) + PortLine(second) +
         Data("MinPower-" + second, p.low) + Data("MaxPower-" + second, p.up) + Data("FileName", "RSSI_output.xml") +
         "</Result>\r\n<Result name = \"DiscoveredNetwork-WWAN\" status = \"" + (p.status == 0 ? "1" : "0") +
         "\" timestamp = \"\">\r\n" + Data("Vendor", "Tessari") + Data("module", p.module) + head + PortLine(first) +
         Data("Min" + window + first, p.low) + Data("Max" + window + first, p.up) +
         Data("SignalStrengthObtainedindBm-" + first, p.firstValue) + PortLine(second) +
         Data("MinSignalStrengthSpecifiedindBm-" + second, p.low) +
         Data("MaxSignalStrengthSpecifiedindBm-" + second, p.up) +
         Data("SignalStrengthObtainedindBm-" + second, p.secondValue) + "</Result>\r\n";
}
std::string RssiXmlOf(const std::string& elements) {
  return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<Results>\r\n" + elements + "</Results>\r\n";
}

// A first antenna's run hands its result to the second antenna's run of the same band.
class K414PairTest : public RxToolTest {
 protected:
  // Three runs of the tool in one test: their pauses at a twentieth.
  K414PairTest() : RxToolTest("wendrick-k414", "0.05") {}
};

TEST_F(K414PairTest, MainThenDiversityMakeOneResultAndALaterDiversityRunTakesTheMainRunAgain) {
  UseLink(ToolLink::Com);
  SetSignal("wcdma.1.main -62\nwcdma.1.div -64.5");
  ASSERT_EQ(Run("-f:WCDMA_RX,RSSI_MAIN,1,10700,-70,20").exitCode, 0);
  EXPECT_EQ(InfoFile(), InfoSection("W_B_1_MAIN", 0, "-62.00", "-90", "-50"));
  EXPECT_EQ(RssiXml(), RssiXmlOf(""));
  ClearRunFiles();
  ASSERT_EQ(Run("-f:WCDMA_RX,RSSI_DIV,1,10700,-70,20").exitCode, 0);
  const std::string pair = PairElements({"WCDMA", "1", "main", "aux", "K414", 0, "-90", "-50", "-62.00", "-64.50"});
  EXPECT_EQ(RssiXml(), RssiXmlOf(pair));
  EXPECT_EQ(InfoFile(), InfoSection("W_B_1_MAIN", 0, "-62.00", "-90", "-50")) << "the main run's section stays";

  // Another diversity run with no main run in between: the main port shows the main run's level,
  // the diversity port its own; the diversity level never goes under the main name.
  ClearRunFiles();
  SetSignal("wcdma.1.div -66");
  ASSERT_EQ(Run("-f:WCDMA_RX,RSSI_DIV,1,10700,-70,20").exitCode, 0);
  EXPECT_EQ(RssiXml(), RssiXmlOf(pair + PairElements({"WCDMA", "1", "main", "aux", "K414", 0, "-90", "-50",
                                                       "-62.00", "-66.00"})));
  EXPECT_EQ(InfoFile(), InfoSection("W_B_1_MAIN", 0, "-62.00", "-90", "-50"));
}

TEST_F(K414PairTest, AMainRunOfOneBandIsNotTakenByTheDiversityRunOfAnother) {
  UseLink(ToolLink::Mbim);
  SetSignal("lte.1.main -62\nlte.3.div -64");
  ASSERT_EQ(Run("-f:LTE_RX,RSSI_MAIN,1,300,-60,10").exitCode, 0);
  ClearRunFiles();
  ASSERT_EQ(Run("-f:LTE_RX,RSSI_DIV,3,1300,-60,10").exitCode, 0);
  EXPECT_EQ(RssiXml(),
            RssiXmlOf(PairElements({"LTE", "3", "main", "aux", "K414", 0, "-70", "-50", "-64.00", "-64.00", false})));
  EXPECT_EQ(InfoFile(), InfoSection("L_B_1_MAIN", 0, "-62.00", "-70", "-50"));
  // A new main run starts the hand-over afresh.
  ClearRunFiles();
  ASSERT_EQ(Run("-f:LTE_RX,RSSI_MAIN,3,1300,-60,10").exitCode, 0);
  EXPECT_EQ(InfoFile(), InfoSection("L_B_3_MAIN", 0, "-60.00", "-70", "-50"));
}

class K416PairTest : public RxToolTest {
 protected:
  // Two runs of the K416's paced items: their pauses at a twentieth.
  K416PairTest() : RxToolTest("wendrick-k416", "0.05") {}
};

TEST_F(K416PairTest, M1ThenM2MakeOneResult) {
  UseLink(ToolLink::Mbim);
  SetSignal("lte.3.m1 -61\nlte.3.m2 -71.5");
  ASSERT_EQ(Run("-f:LTE_RX,RSSI_M1,1,3,1300,3,0,-60,10").exitCode, 0);
  EXPECT_EQ(InfoFile(), InfoSection("L_B_3_M1", 0, "-61.00", "-70", "-50"));
  EXPECT_THAT(ItemCommands("tunnel"), ElementsAreArray({"at@xns:init()", "at@xns:rx_cfg({{1,3,3,1310,3,0,15}})",
                                                        "at@xns:rx_start(-960)", "at@rx_rssi(129)",
                                                        "at@xns:rx_stop()", "at@xns:!"}));
  ClearRunFiles();
  ASSERT_EQ(Run("-f:LTE_RX,RSSI_M2,1,3,1300,3,0,-60,10").exitCode, 0);
  EXPECT_EQ(RunCsv(), std::string(kCsvHeader) + "\"LTE_RX_RSSI_M2_B3\",1,\"-71.50\",\"-70\",\"-50\",\"0\"\r\n");
  EXPECT_EQ(RssiXml(),
            RssiXmlOf(PairElements({"LTE", "3", "m1", "m2", "K416", 1, "-70", "-50", "-61.00", "-71.50"})));
  EXPECT_EQ(InfoFile(), InfoSection("L_B_3_M1", 0, "-61.00", "-70", "-50")) << "the M1 run's section stays";
}

// The P270's LTE receive option runs no item; its run still ends with the module's restore.
class P270RunEndTest : public RxToolTest {
 protected:
  P270RunEndTest() : RxToolTest("p270") {}
};

TEST_F(P270RunEndTest, LteReceiveRunsNoItemAndRestoresTheModule) {
  UseLink(ToolLink::Com);
  const InstalledToolRun run = Run("-f:LTE_RX,RSSI_MAIN,1,300,-50,20");
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_THAT(ItemCommands("com"), ElementsAreArray({"at@ucal:!", "AT+COPS=0", "AT+CFUN=15", "AT+CFUN=15"}))
      << ModemTrace();
  EXPECT_EQ(RunCsv(), kCsvHeader);
  EXPECT_THAT(run.console, Not(HasSubstr("LTE_RX_")));
}

}  // namespace
