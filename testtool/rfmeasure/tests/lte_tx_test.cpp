// The LTE transmit item on a laptop with a K414 module (COM6, the AT tunnel over MBIM) whose modem
// answers from scripted rules: the commands as computed from the parameter, the verdict on the
// module's own answer to the power setting (not on the echo of the command), the once-per-run
// init it shares with the receive items, and parameter texts it refuses.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "file_environment.h"
#include "rfmeasure/lte_tx.h"
#include "rfmeasure/rx_items.h"
#include "rx_link.h"

namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// The laptop's SetUp also creates the Mobile Broadband port, so a test can switch to the tunnel
// without setting up anything further.
const auto* const g_lteTxEnvironment = testsupport::AddFileEnvironment(new RxLaptop("wendrick-k414", "K414"));

constexpr const char* kTxInit = "at@xcal:init()";
constexpr const char* kParameters = "at@xcal:nonsig_4g_tx_parameters(5,6,6)";
constexpr const char* kTxStop = "at@xcal:nonsig_tx_stop()";

class LteTx : public RxLinkTest {
 protected:
  void SetUp() override {
    RxLinkTest::SetUp();
    // This comes after the base SetUp, which sets the run's files and record. It sets the model
    // words and opens the COM port, and the tunnel test later calls Open again to undo the port.
    Open(Link::Com, 6, "K414");
    m_iShowPassFailFlag = 1;
  }
  // It is static so that lambdas with an empty capture can call it. Every call uses the same
  // global record.
  static int Transmit(const char* param) { return TEST_LTE_TX(param, &stTest); }
};

struct PowerCase {
  const char* name;
  const char* param;
  const char* setPower;
  // The \\r and \\n are two characters each here, because the rule file carries them as escapes.
  std::string answer;  // to the power setting; empty: ERROR
  int result;
};
// googletest prints the case name in failure messages instead of the raw bytes of the struct.
void PrintTo(const PowerCase& c, std::ostream* os) { *os << c.name; }

class LteTxOn : public LteTx, public ::testing::WithParamInterface<PowerCase> {};

TEST_P(LteTxOn, IsJudgedOnTheModulesAnswerToThePowerSetting) {
  const PowerCase& c = GetParam();
  // The rule for the power setting stands before the wildcard, which matches that command too. The
  // refused cases only work if the first matching rule answers.
  Rules({c.answer.empty() ? Error(c.setPower) : Answer(c.setPower, c.answer), Answer("at@xcal:*", kOk)});
  EXPECT_EQ(Run([&] { return Transmit(c.param); }), c.result);
  // ElementsAre compares the whole list, so a refused power setting is neither repeated nor
  // followed by a stop command.
  EXPECT_THAT(Commands(), ElementsAre(kTxInit, kParameters, "at@xcal:nonsig_4g_tx_start(3,1300,0)", c.setPower));
  // The two patterns are parts of the PASS and FAIL banners. Seven signs with six blanks cannot
  // occur inside eight signs with five blanks, so neither matches the other's banner.
  EXPECT_THAT(console, HasSubstr(c.result == 0 ? "#######      ##" : "########     ##"));
  EXPECT_EQ(Csv(), "") << "no result record";
  EXPECT_EQ(stTest.szTestValue, std::string());
  // The init counts as done even when the power setting was refused.
  EXPECT_TRUE(m_bNonSigInitDone);
}

// The power is sent in sixteenths: 23 * 16 = 368 and -10 * 16 = -160. POWER_DIV produces the same
// start command as POWER_MAIN.
INSTANTIATE_TEST_SUITE_P(
    Answers, LteTxOn,
    ::testing::Values(
        PowerCase{"Accepted", "POWER_MAIN,3,1300,23,2,ON", "at@xcal:nonsig_4g_tx_set_pwr(368)", kOk, 0},
        PowerCase{"AZeroWithoutOkIsAccepted", "POWER_MAIN,3,1300,23,2,ON", "at@xcal:nonsig_4g_tx_set_pwr(368)",
                  "\\r\\n+XCAL: 0\\r\\n", 0},
        PowerCase{"NegativePowerInSixteenths", "POWER_DIV,3,1300,-10,2,ON", "at@xcal:nonsig_4g_tx_set_pwr(-160)", kOk, 0},
        // The echo of this command holds a "0": only the module's own answer counts.
        PowerCase{"AnAnswerWithNeitherOkNorZeroIsRefusedWhateverTheEcho", "POWER_DIV,3,1300,-10,2,ON",
                  "at@xcal:nonsig_4g_tx_set_pwr(-160)", "\\r\\nBUSY\\r\\n", 1},
        PowerCase{"Error", "POWER_MAIN,3,1300,23,2,ON", "at@xcal:nonsig_4g_tx_set_pwr(368)", "", 1}),
    [](const auto& info) { return std::string(info.param.name); });

// The power -10 is chosen for its echo, since -160 holds a zero and 368 would not.
TEST_F(LteTx, ASilentPowerSettingIsRefusedThoughItsEchoHoldsAZero) {
  Rules({Silent("at@xcal:nonsig_4g_tx_set_pwr(-160)"), Answer("at@xcal:*", kOk)});
  EXPECT_EQ(Run([] { return Transmit("POWER_MAIN,3,1300,-10,2,ON"); }), 1);
  EXPECT_THAT(RunLog(), HasSubstr("cRetSource return ERROR"));
}

TEST_F(LteTx, OnceOnTheTransmitterIsSwitchedOffAndTheInitIsNotRepeated) {
  // The level rule must stand before the at@xns wildcard. Its -960 sixteenths are -60, inside the
  // window -70 +/- 20, so the receive item passes.
  Rules({Answer("at@xns:nonsig_rssi*", "\\r\\nnonsig_rssi: {{-960,0},{0,0},{0,0}}\\r\\nOK"), Answer("at@xcal:*", kOk), Answer("at@xns:*", kOk)});
  EXPECT_EQ(Run([] { return Transmit("POWER_MAIN,3,1300,23,2,ON"); }), 0);
  EXPECT_EQ(Run([] { return Transmit("POWER_MAIN,3,1300,20,2,ON"); }), 0);
  EXPECT_EQ(Run([] { return Transmit("POWER_MAIN,3,1300,20,2,OFF"); }), 0);
  PrepareTestRecord(&stTest, "LTE_RX");
  EXPECT_EQ(Run([] { return TEST_K414_LTE_RX("RSSI_MAIN,3,1300,-70,20", &stTest); }), 0);
  // The second ON sends parameters, start and power again but no init, and OFF sends the stop
  // alone. The receive item starts on 1310 for the parameter 1300 and sends its level -70 as -70 *
  // 16 = -1120.
  EXPECT_THAT(Commands(),
              ElementsAre(kTxInit, kParameters, "at@xcal:nonsig_4g_tx_start(3,1300,0)", "at@xcal:nonsig_4g_tx_set_pwr(368)",
                          kParameters, "at@xcal:nonsig_4g_tx_start(3,1300,0)", "at@xcal:nonsig_4g_tx_set_pwr(320)",
                          kTxStop, "at@xns:rat_nonsig_rx_start(2,3,1310,2,0,-1120,0)", "at@xns:nonsig_rssi(-1120)",
                          "at@xns:nonsig_rx_stop()"))
      << "after the transmit item's init the receive item sends none of its own";
  // The log lists the fields in another order than the parameter text, where band and channel come
  // before power and tolerance.
  EXPECT_THAT(RunLog(), HasSubstr("Test Paras::ant[0],EPPwr[20],sztolerance[2],Band[3],Channel[1300],Onoff[0]"));
}

TEST_F(LteTx, AnInitAnsweredWithoutOkIsSentOnceMoreOnTheComPort) {
  // The rule has no count, so the repeated init gets ERROR as well and the item still goes on.
  Rules({Error(kTxInit), Answer("at@xcal:*", kOk)});
  EXPECT_EQ(Run([] { return Transmit("POWER_MAIN,3,1300,23,2,ON"); }), 0) << "the init answer is not judged";
  EXPECT_THAT(Commands(), ElementsAre(kTxInit, kTxInit, kParameters, "at@xcal:nonsig_4g_tx_start(3,1300,0)",
                                      "at@xcal:nonsig_4g_tx_set_pwr(368)"));
}

TEST_F(LteTx, OverTheTunnelTheInitIsSentOnceAndTheStopLogged) {
  // The Mbim link ignores the port number. Open closes the COM port and leaves its flags off.
  Open(Link::Mbim, 0, "K414");
  Rules({Error(kTxInit), Answer("at@xcal:*", "OK\\r\\n")});
  EXPECT_EQ(Run([] { return Transmit("POWER_MAIN,3,1300,23,2,ON"); }), 0);
  EXPECT_EQ(Run([] { return Transmit("POWER_MAIN,3,1300,23,2,OFF"); }), 0);
  // The channel prefix on each command shows that none of them went over the COM port.
  EXPECT_THAT(Commands(true), ElementsAre(std::string("tunnel ") + kTxInit, std::string("tunnel ") + kParameters,
                                          "tunnel at@xcal:nonsig_4g_tx_start(3,1300,0)",
                                          "tunnel at@xcal:nonsig_4g_tx_set_pwr(368)", std::string("tunnel ") + kTxStop));
  EXPECT_THAT(RunLog(), HasSubstr("at@xcal:nonsig_tx_stop() OK"));
}

// Transmit is called without Run, as no console output is checked. A text with five fields returns
// 0 although nothing is sent, so a 0 alone does not show that a power was set. The last field is
// compared exactly, including its case.
TEST_F(LteTx, ParameterTextsItCannotUseSendNothing) {
  EXPECT_EQ(Transmit(""), 1101);
  EXPECT_EQ(Transmit("POWER_MAIN,3,1300,23,2"), 0);
  EXPECT_EQ(Transmit("POWER_MAIN,3,1300,23,2,on"), 1);
  EXPECT_EQ(Transmit("POWER_MAIN,3,1300,23,2,ONCE"), 1);
  EXPECT_EQ(Commands(), std::vector<std::string>{});
  EXPECT_FALSE(m_bNonSigInitDone);
  // The number after the bracket is the length of the text, here 25 characters.
  EXPECT_THAT(RunLog(), HasSubstr("Input data:[POWER_MAIN,3,1300,23,2,on],25"));
}

}  // namespace
