// The P270 receive items on a laptop with a P270 module (COM9) whose modem answers from scripted
// rules: the GSM and WCDMA calibration sequences as computed from the parameter, the level read
// from the query's answer, and the P270 record (console line, five-field CSV line, XML element).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "file_environment.h"
#include "rfmeasure/rx_items.h"
#include "rx_link.h"

namespace {

using ::testing::HasSubstr;
using ::testing::Not;

const auto* const g_p270RxEnvironment = testsupport::AddFileEnvironment(new RxLaptop("p270", "P270"));

// These four commands go out before the parameter's frequency is used; rx_setup still carries a 0
// in its place.
const std::vector<std::string> kGsmSetUp = {
    "at@gcal:set_non_sig()",
    "at@gcal:rx_setup(0,0,0,0,1250,{0,0,0,0,0,0,0,0})",
    "at@gcal:tx_setup(0,{1,1,1,1,1,1},{1,1,1,1,1,1},0,0,0)",
    "at@gcal:mon_setup(0,0,0,10000,{0,0,0,0,0,0,0,0},{0,0,0,0,0,0,0,0})",
};
// The WCDMA item enters test mode first, so it has to leave it again at the end, which the tests
// below check on good and failed runs.
const std::vector<std::string> kWcdmaSetUp = {"at@prodctrl:set_mode(pmode_ptest)", "at@gcal:set_non_sig()",
                                              "at@ucal:ucal_init()"};

// Builds the full list the GSM item must send. Only the frequency varies: the expected level -70
// is fixed in the text, so a test using this helper must pass -70 in its parameter.
std::vector<std::string> GsmCommands(const std::string& frequency) {
  std::vector<std::string> commands = kGsmSetUp;
  commands.push_back("at@gcal:rx_setup(1," + frequency + ",0,0,1250,{-70,0,0,0,0,0,0,0})");
  // The blanks differ from the tx_setup line in kGsmSetUp. The commands are compared as exact
  // text, so the two must not be made alike here.
  commands.push_back("at@gcal:tx_setup(0, { 1, 1, 1, 1, 1, 1 }, { 1, 1, 1, 1, 1, 1 }, 0, 0, 0)");
  commands.push_back("at@gcal:mon_setup(0,1,0,10000,{0,0,0,0,0,0,0,0},{0,0,0,0,0,0,0,0})");
  // The query is the last GSM command; no mode change follows it, unlike in the WCDMA sequence.
  commands.push_back("at@gcal:get_rxlev()");
  return commands;
}

class P270Rx : public RxLinkTest {
 protected:
  void SetUp() override {
    RxLinkTest::SetUp();
    Open(Link::Com, 9, "P270");
    // With the flag set, the GSM item shows its banner and the WCDMA item still shows none, so the
    // missing banner there does not come from the flag.
    m_iShowPassFailFlag = 1;
    // The base SetUp has just filled in this path, so it must be cleared after that call.
    m_szXmlInfoIni[0] = '\0';  // the P270 family has no info file
  }
};

// The frequency 600 becomes 600 + 32768 = 33368 for this band. The level is the answer divided by
// 16, minus 110: 640 / 16 - 110 = -70. The limits are -70 - 20 and -70 + 20, and once a level has
// been read they are written with two decimals like the level.
TEST_F(P270Rx, GsmOnPcs1900ShiftsTheFrequencyAndRewritesTheLimits) {
  Rules({Answer("at@gcal:get_rxlev()", "\\r\\nrxlev = 640\\r\\nOK\\r\\n"), Answer("at@gcal:*", kOk)});
  PrepareTestRecord(&stTest, "GSM_RX");
  EXPECT_EQ(Run([] { return TEST_P270_GSM_RX("RSSI,PCS-1900,600,-70,20", &stTest); }), 0);
  EXPECT_EQ(Commands(), GsmCommands("33368"));
  EXPECT_THAT(console, HasSubstr("GSM_RX_RSSI_PCS-1900 = <-70.00> <-90.00 - -50.00> Result<PASS>\n"));
  EXPECT_THAT(console, HasSubstr("#######")) << "the GSM item shows the banner";
  EXPECT_EQ(Csv(), "\"GSM_RX_RSSI_PCS-1900\",0,\"-70.00\",\"-90.00\",\"-50.00\"\r\n");
  EXPECT_THAT(RunLog(), HasSubstr("szFrequency shift:33368"));
  EXPECT_EQ(m_iTestFailed, 0);
  EXPECT_EQ(std::string(stTest.szTestResult), "") << "the P270 items write no verdict word";
}

struct GsmCase {
  const char* name;
  const char* param;
  // An empty text stands for a modem that answers ERROR, not for an empty answer.
  std::string level;  // the answer to at@gcal:get_rxlev()
  std::string frequency;
  int result;
  const char* csv;
};
void PrintTo(const GsmCase& c, std::ostream* os) { *os << c.name; }

class P270Gsm : public P270Rx, public ::testing::WithParamInterface<GsmCase> {};

TEST_P(P270Gsm, ReadsTheSecondTokenOfTheLevelAnswer) {
  const GsmCase& c = GetParam();
  Rules({c.level.empty() ? Error("at@gcal:get_rxlev()") : Answer("at@gcal:get_rxlev()", c.level),
         Answer("at@gcal:*", kOk)});
  PrepareTestRecord(&stTest, "GSM_RX");
  EXPECT_EQ(Run([&] { return TEST_P270_GSM_RX(c.param, &stTest); }), c.result);
  // The list is the same for good and failed levels: the query is sent once and is not repeated
  // after an ERROR.
  EXPECT_EQ(Commands(), GsmCommands(c.frequency));
  EXPECT_EQ(Csv(), c.csv);
  EXPECT_STREQ(stTest.szErrorCode, "0") << "the P270 items write no error code";
}

// The first case gives 400 / 16 - 110 = -85, below the lower limit -70 - 10 = -80. An ERROR from
// the modem is recorded as FAIL, while an answer without a usable level is recorded as ERROR. In
// both cases the limits keep their plain form without decimals. The +CREG line holds a 640 that
// would pass as a level, but only a line that starts with rxlev is read.
INSTANTIATE_TEST_SUITE_P(
    Levels, P270Gsm,
    ::testing::Values(GsmCase{"OtherBandKeepsTheFrequency", "RSSI,GSM900,62,-70,10", "\\r\\nrxlev = 400\\r\\nOK", "62", 1,
                              "\"GSM_RX_RSSI_GSM900\",1,\"-85.00\",\"-80.00\",\"-60.00\"\r\n"},
                      GsmCase{"AnErrorGivesTheValueFail", "RSSI,GSM900,62,-70,20", "", "62", 1,
                              "\"GSM_RX_RSSI_GSM900\",1,\"FAIL\",\"-90\",\"-50\"\r\n"},
                      GsmCase{"AnUnreadableLevelIsAnError", "RSSI,GSM900,62,-70,20", "\\r\\nrxlev = ?\\r\\nOK", "62", 1,
                              "\"GSM_RX_RSSI_GSM900\",1,\"ERROR\",\"-90\",\"-50\"\r\n"},
                      // Only "OK": no level line, a level that cannot be read, recorded as a FAIL.
                      GsmCase{"OnlyOkIsUnreadable", "RSSI,GSM900,62,-70,20", "\\r\\nOK", "62", 1,
                              "\"GSM_RX_RSSI_GSM900\",1,\"ERROR\",\"-90\",\"-50\"\r\n"},
                      GsmCase{"ALineOfAnotherSenderGivesNoLevel", "RSSI,GSM900,62,-70,20",
                              "\\r\\n+CREG: 1,640\\r\\n\\r\\nOK", "62", 1,
                              "\"GSM_RX_RSSI_GSM900\",1,\"ERROR\",\"-90\",\"-50\"\r\n"}),
    [](const auto& info) { return std::string(info.param.name); });

// The lower case parameter has to come out as RSSI_MAIN in the record. The answer is already in
// dBm, so -60.5 is only written with two decimals, and the limits stay without decimals even on a
// pass, unlike in the GSM record.
TEST_F(P270Rx, WcdmaUpperCasesItsParameterAndReturnsToNormalMode) {
  Rules({Answer("at@ucal:ucal_get_rx_ant_rssi()", "\\r\\nrx_ant_rssi: 0, -60.5 [dBm]\\r\\nOK\\r\\n"), Answer("at@*", kOk)});
  PrepareTestRecord(&stTest, "WCDMA_RX");
  EXPECT_EQ(Run([] { return TEST_P270_WCDMA_RX("rssi_main,1,10700,-70,20", &stTest); }), 0);
  std::vector<std::string> expected = kWcdmaSetUp;
  // Antenna 0 is the main one, and the receiver starts on 10695 for the parameter 10700. Stop and
  // normal mode come after the query because they end what the set-up began.
  for (const char* c : {"at@ucal:ucal_rx_set_antenna(0)", "at@ucal:ucal_rx_start_v2(-1, 10695, 1)",
                        "at@ucal:ucal_get_rx_ant_rssi()", "at@ucal:ucal_rx_stop(-1, 0)",
                        "at@prodctrl:set_mode(pmode_normal)"}) {
    expected.push_back(c);
  }
  EXPECT_EQ(Commands(), expected);
  // The whole console text is compared, so any extra output would fail here.
  EXPECT_EQ(console, "WCDMA_RX_RSSI_MAIN_B1 = <-60.50> <-90 - -50> Result<PASS>\n") << "no banner";
  EXPECT_EQ(Csv(), "\"WCDMA_RX_RSSI_MAIN_B1\",0,\"-60.50\",\"-90\",\"-50\"\r\n");
  EXPECT_THAT(RunLog(), HasSubstr("cmd:at@ucal:ucal_rx_stop(-1, 0),return:"));
}

TEST_F(P270Rx, AWcdmaLevelErrorStillStopsTheReceiverAndLeavesTestMode) {
  Rules({Error("at@ucal:ucal_get_rx_ant_rssi()"), Answer("at@*", kOk)});
  PrepareTestRecord(&stTest, "WCDMA_RX");
  EXPECT_EQ(Run([] { return TEST_P270_WCDMA_RX("RSSI_DIV,8,3000,-70,20", &stTest); }), 1);
  const std::vector<std::string> commands = Commands();
  ASSERT_GE(commands.size(), 3u);
  EXPECT_EQ(commands[3], "at@ucal:ucal_rx_set_antenna(1)");
  // Counted from the end, these two checks hold however many times the failed query was sent.
  EXPECT_EQ(commands[commands.size() - 2], "at@ucal:ucal_rx_stop(-1, 0)");
  EXPECT_EQ(commands.back(), "at@prodctrl:set_mode(pmode_normal)");
  // A modem ERROR is recorded as ERROR here, where the GSM item writes FAIL.
  EXPECT_EQ(Csv(), "\"WCDMA_RX_RSSI_DIV_B8\",1,\"ERROR\",\"-90\",\"-50\"\r\n");
  EXPECT_THAT(RunLog(), HasSubstr("cRetSource return ERROR"));
}

// The echo contains rx_ant_rssi inside the command name, but it does not start with that word and
// so must not pass as a level line.
TEST_F(P270Rx, AWcdmaLevelQueryOnlyEchoedFailsAndStillStopsTheReceiver) {
  Rules({Silent("at@ucal:ucal_get_rx_ant_rssi()"), Answer("at@*", kOk)});
  PrepareTestRecord(&stTest, "WCDMA_RX");
  EXPECT_EQ(Run([] { return TEST_P270_WCDMA_RX("RSSI_MAIN,1,10700,-70,20", &stTest); }), 1);
  EXPECT_EQ(Commands().back(), "at@prodctrl:set_mode(pmode_normal)");
  EXPECT_EQ(Csv(), "\"WCDMA_RX_RSSI_MAIN_B1\",1,\"ERROR\",\"-90\",\"-50\"\r\n");
}

// The level line names the antenna it measured: a line of the main antenna gives no diversity
// level, and the other way round.
TEST_F(P270Rx, AWcdmaLevelLineOfTheOtherAntennaIsNoLevel) {
  // The first number of the level line is the antenna: 0 for main, 1 for diversity. Every level
  // here is -70.00, well inside the window, so a wrong antenna or sender is the only reason to
  // fail. The third case shows that a diversity line is accepted for the diversity item.
  const struct {
    const char* param;
    const char* answer;
    int result;
    const char* csv;
  } cases[] = {
      {"RSSI_DIV,1,10700,-70,20", "\\r\\nrx_ant_rssi: 0, -70.00 [dBm]\\r\\nOK\\r\\n", 1,
       "\"WCDMA_RX_RSSI_DIV_B1\",1,\"ERROR\",\"-90\",\"-50\"\r\n"},
      {"RSSI_MAIN,1,10700,-70,20", "\\r\\nrx_ant_rssi: 1, -70.00 [dBm]\\r\\nOK\\r\\n", 1,
       "\"WCDMA_RX_RSSI_MAIN_B1\",1,\"ERROR\",\"-90\",\"-50\"\r\n"},
      {"RSSI_DIV,1,10700,-70,20", "\\r\\nrx_ant_rssi: 1, -70.00 [dBm]\\r\\nOK\\r\\n", 0,
       "\"WCDMA_RX_RSSI_DIV_B1\",0,\"-70.00\",\"-90\",\"-50\"\r\n"},
      // No level line at all, a line of another sender in its place.
      {"RSSI_MAIN,1,10700,-70,20", "\\r\\n+CIEV: 0, -70.00 [dBm]\\r\\nOK\\r\\n", 1,
       "\"WCDMA_RX_RSSI_MAIN_B1\",1,\"ERROR\",\"-90\",\"-50\"\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.answer);
    // Gives each case fresh run state and a fresh record, while the COM port opened in SetUp stays
    // open.
    NextRun("WCDMA_RX", false);
    std::error_code ec;
    // NextRun leaves the CSV file in place. It is removed here so that the comparison below sees
    // this case's line alone. The error code keeps a missing file from throwing.
    std::filesystem::remove(LogFolder() / "run.csv", ec);
    Rules({Answer("at@ucal:ucal_get_rx_ant_rssi()", c.answer), Answer("at@*", kOk)});
    EXPECT_EQ(Run([&] { return TEST_P270_WCDMA_RX(c.param, &stTest); }), c.result);
    EXPECT_EQ(Csv(), c.csv);
  }
}

// The level -40 lies above the upper limit -50. Only that side may be logged, so the other message
// is checked to be absent.
TEST_F(P270Rx, AWcdmaLevelOutsideTheWindowSaysWhichSide) {
  Rules({Answer("at@ucal:ucal_get_rx_ant_rssi()", "\\r\\nrx_ant_rssi: 0, -40 [dBm]\\r\\nOK\\r\\n"), Answer("at@*", kOk)});
  PrepareTestRecord(&stTest, "WCDMA_RX");
  EXPECT_EQ(Run([] { return TEST_P270_WCDMA_RX("RSSI_MAIN,1,10700,-70,20", &stTest); }), 1);
  EXPECT_THAT(RunLog(), HasSubstr("szRSSI >szUpLimit"));
  EXPECT_THAT(RunLog(), Not(HasSubstr("szLowLimit >szRSSI")));
  EXPECT_EQ(Csv(), "\"WCDMA_RX_RSSI_MAIN_B1\",1,\"-40.00\",\"-90\",\"-50\"\r\n");
}

}  // namespace
