// The K414 receive items on a laptop with a K414 module (COM6) whose modem answers from scripted
// rules: the commands as computed from the parameter, the level read from its answer and judged
// against the window (boundaries, rounding, unreadable answers), the CSV line, the info-file
// section or XML element, the failures before and after the measurement and the once-per-run init.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "file_environment.h"
#include "core/result_writers.h"
#include "rfmeasure/rx_items.h"
#include "rx_link.h"

namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

// Runs during static initialisation, which puts the K414 laptop in place before the first test's
// SetUp opens its port.
const auto* const g_k414RxEnvironment = testsupport::AddFileEnvironment(new RxLaptop("wendrick-k414", "K414"));

// Expected level -70 with a tolerance of 20, hence the limits -90 and -50 that the tests below
// repeat as text.
constexpr const char* kWcdmaParam = "RSSI_MAIN,1,10700,-70,20";
constexpr const char* kK414Init = "at@xns:init()";
// Computed from kWcdmaParam: the leading 1 stands for WCDMA where LTE has 2, then band 1, channel
// 10700 + 5, and the expected level in sixteenths, -70 * 16 = -1120. Changing the parameter means
// changing this text and kLevel with it.
constexpr const char* kWcdmaStart = "at@xns:rat_nonsig_rx_start(1,1,10705,0,0,-1120,0)";
// Carries only the expected level, so an LTE step that also expects -70 sends the same query.
constexpr const char* kLevel = "at@xns:nonsig_rssi(-1120)";
constexpr const char* kK414Stop = "at@xns:nonsig_rx_stop()";

// The module's RSSI answer for a raw level of the main antenna (the magnitude in 1/16 dB after the
// minus sign), in the form the module gives it: a line starting with "nonsig_rssi:".
std::string Level(const std::string& raw) {
  // The minus sign is part of the frame, so callers pass the magnitude or a text meant to be
  // unreadable: "960" stands for -60.00. The doubled backslashes keep the line ends as written
  // escapes in the rule, unlike the real line ends in the expected files.
  return "\\r\\nnonsig_rssi: {{-" + raw + ",0},{0,0},{0,0}}\\r\\nOK\\r\\n";
}

class K414Rx : public RxLinkTest {
 protected:
  void SetUp() override {
    RxLinkTest::SetUp();
    Open(Link::Com, 6, "K414");
    // Prepared for WCDMA, which most tests here use; an LTE test has to prepare the record again
    // before its run.
    PrepareTestRecord(&stTest, "WCDMA_RX");
  }
  // The patterns are complete commands without a wildcard, so a wrongly computed channel or level
  // finds no matching rule. They differ from one another, so their order has no effect.
  static std::vector<std::string> WcdmaRules(const std::string& levelAnswer) {
    return {Answer(kK414Init, kOk), Answer(kWcdmaStart, kOk), Answer(kLevel, levelAnswer), Answer(kK414Stop, kOk)};
  }
  // Quotes all six columns, the verdict included, and adds the line end, so the result can be
  // compared with the whole CSV file of a run with one item.
  static std::string CsvLine(const char* name, const char* verdict, const char* value, const char* low,
                             const char* up, const char* code) {
    return std::string("\"") + name + "\",\"" + verdict + "\",\"" + value + "\",\"" + low + "\",\"" + up + "\",\"" +
           code + "\"\r\n";
  }
};

// --- the level against its window ---

struct K414LevelCase {
  const char* name;
  std::string answer;
  int result;
  // Either the level with two decimals or the failure word; the same text is expected in the CSV
  // line, the section and the scenario log.
  const char* value;
  // Tells whether a level could be read, not whether it passed: -49.94 fails with code 0, an
  // unreadable level with code 2.
  const char* code;
};
void PrintTo(const K414LevelCase& c, std::ostream* os) { *os << c.name; }

class K414Level : public K414Rx, public ::testing::WithParamInterface<K414LevelCase> {};

TEST_P(K414Level, IsJudgedAndRecordedAsTheFirstAntennasSection) {
  const K414LevelCase& c = GetParam();
  Rules(WcdmaRules(c.answer));
  EXPECT_EQ(Run([] { return TEST_K414_WCDMA_RX(kWcdmaParam, &stTest); }), c.result);

  // The order matters: the module is initialised, the receiver started, the level read and the
  // receiver stopped. The stop is sent in the unreadable rows too, since the level is judged from
  // an answer that did arrive.
  EXPECT_THAT(Commands(), ElementsAre(kK414Init, kWcdmaStart, kLevel, kK414Stop)) << "the receiver is always stopped";
  const char* verdict = c.result == 0 ? "PASS" : "FAIL";
  EXPECT_EQ(Csv(), CsvLine("WCDMA_RX_RSSI_MAIN_B1", verdict, c.value, "-90", "-50", c.code));
  // The console line is the CSV line, ended by a line end of its own.
  EXPECT_EQ(console, CsvLine("WCDMA_RX_RSSI_MAIN_B1", verdict, c.value, "-90", "-50", c.code).substr(0, Csv().size() - 2) + "\n");
  // A failed first-antenna step leaves its section as well, with STATUS=1 and possibly RSSI=ERROR.
  EXPECT_EQ(InfoFile(), std::string("[W_B_1_MAIN]\r\nSTATUS=") + std::to_string(c.result) + "\r\nRSSI=" + c.value +
                            "\r\nLowLimit=-90\r\nUpLimit=-50\r\n");
  EXPECT_THAT(Xml(), Not(HasSubstr("WCDMA"))) << "a first-antenna step writes no XML element";
  EXPECT_EQ(stTest.iTestStatus, c.result);
  EXPECT_EQ(m_iTestFailed, c.result);
  EXPECT_THAT(ScenarioLog(), HasSubstr(std::string("WCDMA_RX_RSSI_MAIN_B1: ") + c.value + " [-90 , -50] " + verdict));
  // With a single item in the run, the item's own log file and the log of the run must hold the
  // same text.
  EXPECT_EQ(testsupport::ReadFile(LogFolder() / "WCDMA_RX_RSSI_MAIN_B1.txt"),
            testsupport::ReadFile(LogFolder() / "run.txt"));
}

// Both limits belong to the window: 800 / 16 gives -50.00 and 1440 / 16 gives -90.00, and both
// pass. One step further fails: 799 / 16 = 49.9375 is written as -49.94 and 1441 / 16 = 90.0625 as
// -90.06. The level is the number behind the minus sign on the level line, so the -1120 of the
// +CIEV line must not be taken. "1e300" is a number, but its text with two decimals would have
// about 300 digits.
INSTANTIATE_TEST_SUITE_P(
    Answers, K414Level,
    ::testing::Values(K414LevelCase{"InTheWindow", Level("960"), 0, "-60.00", "0"},
                      K414LevelCase{"OnTheUpperLimit", Level("800"), 0, "-50.00", "0"},
                      K414LevelCase{"RoundedJustAboveTheUpperLimit", Level("799"), 1, "-49.94", "0"},
                      K414LevelCase{"OnTheLowerLimit", Level("1440"), 0, "-90.00", "0"},
                      K414LevelCase{"JustBelowTheLowerLimit", Level("1441"), 1, "-90.06", "0"},
                      K414LevelCase{"TheLevelFollowsTheSpaceOfTheFirstWord", "\\r\\nnonsig_rssi:\\t-960\\r\\nOK", 0, "-60.00", "0"},
                      K414LevelCase{"NoMinusAfterTheEcho", "\\r\\nnonsig_rssi: {{960,0}}\\r\\nOK\\r\\n", 1, "ERROR", "2"},
                      // Lines of other senders (a line the module sent of its own) never give the
                      // level: it is read from the level line only, and without one it is unreadable.
                      K414LevelCase{"AnUnsolicitedLineBeforeTheLevelLine",
                                "\\r\\n+CIEV: 7,-1120\\r\\n\\r\\nnonsig_rssi: {{-960,0},{0,0},{0,0}}\\r\\nOK\\r\\n", 0,
                                "-60.00", "0"},
                      K414LevelCase{"OnlyALineOfAnotherSender", "\\r\\n+CIEV: 7,-1120\\r\\n\\r\\nOK\\r\\n", 1, "ERROR", "2"},
                      K414LevelCase{"NotANumber", Level("high"), 1, "ERROR", "2"},
                      K414LevelCase{"TooLongForTheValueText", Level("1e300"), 1, "ERROR", "2"}),
    [](const auto& info) { return std::string(info.param.name); });

// The level line is there but has no minus sign to read from. The table above covers the verdict,
// so only the log text is checked and the return value is dropped.
TEST_F(K414Rx, AnAnswerWithoutALevelIsLoggedAsATokenFailure) {
  Rules(WcdmaRules("\\r\\nnonsig_rssi: {{960,0}}\\r\\nOK\\r\\n"));
  Run([] { return TEST_K414_WCDMA_RX(kWcdmaParam, &stTest); });
  EXPECT_THAT(RunLog(), HasSubstr("token RSSI value fail"));
}

// --- the settling re-send ---

TEST_F(K414Rx, AnUnsettledLevelIsAskedForOnceMore) {
  // The first level rule is good for one use; the second query falls through to the rule behind it
  // and gets -960. Swapping the two would hide the re-send, because the unlimited rule would
  // answer first.
  Rules({Answer(kK414Init, kOk), Answer(kWcdmaStart, kOk), Answer(kLevel, "\\r\\n{{0,0},{0,0},{0,0}}\\r\\nOK\\r\\n", 1),
         Answer(kLevel, Level("960")), Answer(kK414Stop, kOk)});
  EXPECT_EQ(Run([] { return TEST_K414_WCDMA_RX(kWcdmaParam, &stTest); }), 0);
  // All zeros count as not settled yet. The item then stops the receiver, starts it and asks
  // again, without repeating the init.
  EXPECT_THAT(Commands(), ElementsAre(kK414Init, kWcdmaStart, kLevel, kK414Stop, kWcdmaStart, kLevel, kK414Stop));
  EXPECT_THAT(RunLog(), HasSubstr("re-send command"));
  EXPECT_EQ(stTest.szTestValue, std::string("-60.00"));
}

TEST_F(K414Rx, ALevelStillUnsettledAfterTheResendFailsWithoutAStop) {
  // The zero answer has no use count here, so the second query gets it too. There is just one
  // re-send, and the failure after it ends the step at once: the stop rule is matched only by the
  // stop before the re-send.
  Rules({Answer(kK414Init, kOk), Answer(kWcdmaStart, kOk), Answer(kLevel, "\\r\\n{{0,0},{0,0},{0,0}}\\r\\nOK\\r\\n"),
         Answer(kK414Stop, kOk)});
  EXPECT_EQ(Run([] { return TEST_K414_WCDMA_RX(kWcdmaParam, &stTest); }), 1);
  EXPECT_THAT(Commands(), ElementsAre(kK414Init, kWcdmaStart, kLevel, kK414Stop, kWcdmaStart, kLevel));
  EXPECT_EQ(Csv(), CsvLine("WCDMA_RX_RSSI_MAIN_B1", "FAIL", "ERROR", "-90", "-50", "2"));
}

// --- failures before and after the measurement ---

struct FailureCase {
  const char* name;
  // Only the commands up to the expected end need a rule; one sent beyond that would also show up
  // in the command list.
  std::vector<std::string> rules;
  bool echoOff;  // a silent command then leaves the reply empty
  std::vector<std::string> commands;
  // The text of the last failure, which replaces a level that was already read.
  const char* value;
  const char* code;
};
void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

class K414Failure : public K414Rx, public ::testing::WithParamInterface<FailureCase> {};

// Every row fails, so the return value, the verdict and the flag of the run are fixed here and a
// row gives only the text and the code.
TEST_P(K414Failure, RecordsTheLastFailureAndSendsNothingMoreThanTheStepsBefore) {
  const FailureCase& c = GetParam();
  if (c.echoOff) EchoOff();
  Rules(c.rules);
  EXPECT_EQ(Run([] { return TEST_K414_WCDMA_RX(kWcdmaParam, &stTest); }), 1);
  EXPECT_EQ(Commands(), c.commands);
  EXPECT_EQ(Csv(), CsvLine("WCDMA_RX_RSSI_MAIN_B1", "FAIL", c.value, "-90", "-50", c.code));
  EXPECT_EQ(m_iTestFailed, 1);
}

// A failure up to the level answer ends the step where it happens, with no stop sent. Once an
// answer to the level query has arrived, the stop follows even if the level is unreadable, and its
// own failure is recorded over the result: a good -960 followed by a silent stop ends as "No
// Response" with code 1, not as -60.00.
INSTANTIATE_TEST_SUITE_P(
    Steps, K414Failure,
    ::testing::Values(
        FailureCase{"InitError", {Error(kK414Init)}, false, {kK414Init}, "ERROR", "2"},
        FailureCase{"StartError",
                    {Answer(kK414Init, kOk), Error(kWcdmaStart)},
                    false,
                    {kK414Init, kWcdmaStart},
                    "ERROR",
                    "2"},
        FailureCase{"LevelWithoutAnswer",
                    {Answer(kK414Init, kOk), Answer(kWcdmaStart, kOk), Silent(kLevel)},
                    true,
                    {kK414Init, kWcdmaStart, kLevel},
                    "No Response",
                    "1"},
        FailureCase{"GoodLevelThenSilentStop",
                    {Answer(kK414Init, kOk), Answer(kWcdmaStart, kOk), Answer(kLevel, Level("960")),
                     Silent(kK414Stop)},
                    true,
                    {kK414Init, kWcdmaStart, kLevel, kK414Stop},
                    "No Response",
                    "1"},
        // With the port's echo on, the echo alone is no answer either.
        FailureCase{"GoodLevelThenStopOnlyEchoed",
                    {Answer(kK414Init, kOk), Answer(kWcdmaStart, kOk), Answer(kLevel, Level("960")),
                     Silent(kK414Stop)},
                    false,
                    {kK414Init, kWcdmaStart, kLevel, kK414Stop},
                    "No Response",
                    "1"},
        FailureCase{"UnreadableLevelThenStopError",
                    {Answer(kK414Init, kOk), Answer(kWcdmaStart, kOk), Answer(kLevel, Level("x")),
                     Error(kK414Stop)},
                    false,
                    {kK414Init, kWcdmaStart, kLevel, kK414Stop},
                    "ERROR",
                    "2"}),
    [](const auto& info) { return std::string(info.param.name); });

// --- SNR, LTE, once-per-run init, parameter text ---

TEST_F(K414Rx, SnrMainReadsTheFirstNumberAndWritesItAsTheSectionsLevel) {
  // The nonsig_rssi query gets a plain OK because an SNR step takes its value from the query after
  // it. There the leading 0 is the status, and the first number in the braces gives 320 / 16 =
  // 20.00.
  Rules({Answer(kK414Init, kOk), Answer("at@xns:rat_nonsig_rx_start*", kOk), Answer("at@xns:nonsig_rssi*", kOk),
         Answer("at@xns:nonsig_rx_get_snr_fo(1000, 1)", "\\r\\n0 {{320,300}}\\r\\nOK\\r\\n"), Answer(kK414Stop, kOk)});
  EXPECT_EQ(Run([] { return TEST_K414_WCDMA_RX("SNR_MAIN,1,10700,20,10", &stTest); }), 0);
  // The expected SNR of 20 goes out as 20 * 16 = 320, in the start command and in the level query.
  EXPECT_THAT(Commands(), ElementsAre(kK414Init, "at@xns:rat_nonsig_rx_start(1,1,10705,0,0,320,0)",
                                      "at@xns:nonsig_rssi(320)", "at@xns:nonsig_rx_get_snr_fo(1000, 1)", kK414Stop));
  // An SNR value is stored under the same RSSI key as a level. The limits are 20 minus and plus
  // 10.
  EXPECT_EQ(InfoFile(), "[W_B_1_MAIN]\r\nSTATUS=0\r\nRSSI=20.00\r\nLowLimit=10\r\nUpLimit=30\r\n");
}

TEST_F(K414Rx, AnSnrLineWithABadStatusFailsButStopsTheReceiver) {
  // Same numbers as in the test above, but status 3 in front of them makes the answer an error,
  // whatever the values are.
  Rules({Answer(kK414Init, kOk), Answer("at@xns:rat_nonsig_rx_start*", kOk), Answer("at@xns:nonsig_rssi*", kOk),
         Answer("at@xns:nonsig_rx_get_snr_fo(1000, 1)", "\\r\\n3 {{320,300}}\\r\\nOK\\r\\n"), Answer(kK414Stop, kOk)});
  EXPECT_EQ(Run([] { return TEST_K414_WCDMA_RX("SNR_DIV,1,10700,20,10", &stTest); }), 1);
  EXPECT_EQ(Commands().back(), kK414Stop);
  EXPECT_EQ(Csv(), CsvLine("WCDMA_RX_SNR_DIV_B1", "FAIL", "ERROR", "10", "30", "2"));
}

TEST_F(K414Rx, LteDiversityReadsToTheBraceAndRecordsTheXmlPair) {
  // Replaces the WCDMA name that SetUp put into the record; the item builds the CSV name from it.
  PrepareTestRecord(&stTest, "LTE_RX");
  // Diversity takes the second number, which ends at a brace and not at a comma: -640 / 16 =
  // -40.00. The expected level goes out as -50 * 16 = -800, and the channel as 300 + 10.
  Rules({Answer(kK414Init, kOk), Answer("at@xns:rat_nonsig_rx_start(2,1,310,2,1,-800,0)", kOk),
         Answer("at@xns:nonsig_rssi(-800)", "\\r\\nnonsig_rssi: {{0,-640},{0,0},{0,0}}\\r\\nOK\\r\\n"), Answer(kK414Stop, kOk)});
  EXPECT_EQ(Run([] { return TEST_K414_LTE_RX("RSSI_DIV,1,300,-50,20", &stTest); }), 0);
  EXPECT_THAT(Commands(), ElementsAre(kK414Init, "at@xns:rat_nonsig_rx_start(2,1,310,2,1,-800,0)",
                                      "at@xns:nonsig_rssi(-800)", kK414Stop));
  EXPECT_EQ(Csv(), CsvLine("LTE_RX_RSSI_DIV_B1", "PASS", "-40.00", "-70", "-30", "0"));
  EXPECT_THAT(Xml(), HasSubstr("<Data name=\"SignalStrengthObtainedindBm-aux\" value=\"-40.00\"/>"));
  // Only a first-antenna step leaves a section; the second antenna's level goes into the XML
  // result instead.
  EXPECT_EQ(InfoFile(), "");
}

TEST_F(K414Rx, OnlyTheFirstReceiveItemOfARunInitialisesTheModule) {
  // The init rule could answer any number of times, so the single init in the command list comes
  // from the item and not from the script.
  Rules({Answer(kK414Init, kOk), Answer("at@xns:rat_nonsig_rx_start*", kOk), Answer("at@xns:nonsig_rssi*", Level("960")),
         Answer(kK414Stop, kOk)});
  EXPECT_EQ(Run([] { return TEST_K414_WCDMA_RX(kWcdmaParam, &stTest); }), 0);
  PrepareTestRecord(&stTest, "LTE_RX");
  // The WCDMA and LTE items share the init state, so changing the technology within a run does not
  // repeat the init. With -70 expected again, the level query is kLevel once more.
  EXPECT_EQ(Run([] { return TEST_K414_LTE_RX("RSSI_MAIN,3,1300,-70,20", &stTest); }), 0);
  EXPECT_THAT(Commands(), ElementsAre(kK414Init, kWcdmaStart, kLevel, kK414Stop, "at@xns:rat_nonsig_rx_start(2,3,1310,2,0,-1120,0)",
                                      kLevel, kK414Stop));
}

TEST_F(K414Rx, AParameterTextThatEndsEarlyRecordsNothing) {
  // A marker that shows whether the item touched the value field when it returned early.
  CopyText(stTest.szTestValue, "kept");
  // An empty text has a return value of its own, 1101; a text of separators only, or one with a
  // field missing, returns 0.
  EXPECT_EQ(TEST_K414_WCDMA_RX("", &stTest), 1101);
  EXPECT_STREQ(stTest.szTestValue, "kept");
  EXPECT_STREQ(stTest.szTestItem, "WCDMA_RX");
  EXPECT_EQ(TEST_K414_WCDMA_RX(" ,\t", &stTest), 0);
  EXPECT_EQ(TEST_K414_WCDMA_RX("RSSI_MAIN,1,10700,-70", &stTest), 0);
  // The name is extended before the missing tolerance is noticed, so a record may carry its new
  // name without having a result.
  EXPECT_STREQ(stTest.szTestItem, "WCDMA_RX_RSSI_MAIN_B1");
  EXPECT_EQ(Commands(), std::vector<std::string>{});
  EXPECT_EQ(Csv(), "");
  // An early return must leave the init still to be done, or the next complete item would measure
  // on a module that was not initialised.
  EXPECT_FALSE(m_bNonSigInitDone);
}

TEST_F(K414Rx, LongFieldsAreCutToTheirBuffersAndTheNameToItsField) {
  const std::string band(300, '7');
  const std::string param = "RSSI_MAIN," + band + ",10700,-7000000000000000000000,20";
  // The failing init ends the step after one command, yet the name and the limits are already in
  // the record by then.
  Rules({Error(kK414Init)});
  EXPECT_EQ(Run([&] { return TEST_K414_WCDMA_RX(param.c_str(), &stTest); }), 1);
  // The prefix has 20 characters, so 43 of the 300 sevens fit into the 63 the field can hold.
  EXPECT_EQ(std::string(stTest.szTestItem), ("WCDMA_RX_RSSI_MAIN_B" + band).substr(0, 63));
  // The expected level stops at -2147483648 and the tolerance of 20 is applied after that, so the
  // limits must be computed in a type wider than 32 bits: this one lies below the int range.
  EXPECT_STREQ(stTest.szLowLimit, "-2147483668") << "a limit beyond 32 bits stops at its bound";
  EXPECT_STREQ(stTest.szUpLimit, "-2147483628");
}

TEST_F(K414Rx, OverTheTunnelTheAnswerHasNoEchoAndALeadingWord) {
  Open(Link::Mbim, 0, "K414");
  // The answer starts with the level word itself, with no line end in front, so reading must not
  // depend on an echo or an empty first line.
  Rules(WcdmaRules("nonsig_rssi: {{-960,0},{0,0},{0,0}}\\r\\nOK\\r\\n"));
  EXPECT_EQ(Run([] { return TEST_K414_WCDMA_RX(kWcdmaParam, &stTest); }), 0);
  EXPECT_THAT(Commands(true), ElementsAre(std::string("tunnel ") + kK414Init, std::string("tunnel ") + kWcdmaStart,
                                          std::string("tunnel ") + kLevel, std::string("tunnel ") + kK414Stop));
  EXPECT_STREQ(stTest.szTestValue, "-60.00");
}

}  // namespace
