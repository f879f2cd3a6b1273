// The service and the modem agree after the roads on which a decision does not reach the modem at
// once: a set whose completion comes late, a set that fails, a module restart and an adapter that
// is away while the object leaves. The modem's own state (what it answers to AT+BODYSARON?) is
// the judge, not the value the SAR MBIM library records.
#include <gtest/gtest.h>

#include "k416_service_laptop.h"

namespace {

class K416AgreementTest : public K416ServiceLaptopTest {};

// A set carried out by the modem whose completion comes after the library's wait: the library
// reports failure and keeps the old state. Once the re-sends have given up as well, the next
// decision still reaches the modem: the state the library recorded is not taken for the modem's.
TEST_F(K416AgreementTest, LateCompletionLeavesNoStaleState) {
  StartUntilTheSensorRules();
  ASSERT_EQ(laptop.Testbed("psensor near"), 0);
  ASSERT_TRUE(WaitForModem(1)) << Log();
  // Every off set (the decision's and its three re-sends) is carried out and completes late.
  ASSERT_EQ(laptop.Testbed("faults add 'sar | set 1,1,0 | delay 8000 | 4'"), 0);
  testsupport::TraceMark log(LogFile());
  ASSERT_EQ(laptop.Testbed("psensor gone"), 0);
  ASSERT_TRUE(log.WaitFor("response: DPR Off Fail", 4)) << log.Since();
  EXPECT_EQ(ModemOn(), 0) << "the late set was carried out";
  log.Move();
  ASSERT_EQ(laptop.Testbed("psensor near"), 0);
  EXPECT_TRUE(WaitForModem(1)) << log.Since();
  EXPECT_EQ(log.Since().find("No Change"), std::string::npos) << log.Since();
}

// A set that fails is sent again (on the scaled clock) until it succeeds, and no more after it.
TEST_F(K416AgreementTest, FailedSetIsSentAgainUntilItSucceeds) {
  StartUntilTheSensorRules();
  ASSERT_EQ(laptop.Testbed("faults add 'sar | set 1,1,1 | fail | 2'"), 0);
  testsupport::TraceMark log(LogFile());
  ASSERT_EQ(laptop.Testbed("psensor near"), 0);
  ASSERT_TRUE(WaitForModem(1)) << log.Since();
  ASSERT_TRUE(log.WaitFor("response: DPR On OK")) << log.Since();
  EXPECT_GE(Occurrences(log.Since(), "response: DPR On Fail"), 2u) << log.Since();
  EXPECT_NE(log.Since().find("resend DPR On (2 of 3)"), std::string::npos) << log.Since();
  // The success ends the re-sends: a decision after it is the next thing the back-end does.
  ASSERT_EQ(laptop.Testbed("display off"), 0);
  ASSERT_TRUE(WaitForModem(0)) << log.Since();
  const std::string after = log.Since().substr(log.Since().rfind("response: DPR On OK"));
  EXPECT_EQ(after.find("resend DPR On"), std::string::npos) << after;
}

// A newer decision takes the place of the one being sent again: the modem keeps the newer state.
TEST_F(K416AgreementTest, NewerDecisionEndsTheResends) {
  StartUntilTheSensorRules();
  ASSERT_EQ(laptop.Testbed("faults add 'sar | set 1,1,1 | fail'"), 0);
  testsupport::TraceMark log(LogFile());
  ASSERT_EQ(laptop.Testbed("psensor near"), 0);
  ASSERT_TRUE(log.WaitFor("response: DPR On Fail")) << log.Since();
  ASSERT_EQ(laptop.Testbed("psensor gone"), 0);
  ASSERT_TRUE(log.WaitFor("send DPR Off")) << log.Since();
  // Once the off decision was made, no on is sent again (the re-sends left after it would have
  // come within three intervals; the modem still reads off after them).
  log.Move();
  ASSERT_EQ(laptop.Testbed("faults clear"), 0);
  ASSERT_EQ(laptop.Testbed("display off"), 0);
  ASSERT_TRUE(log.WaitFor("Monitor Off, send DPR Off")) << log.Since();
  ASSERT_EQ(laptop.Testbed("display on"), 0);
  ASSERT_TRUE(log.WaitFor("Monitor On")) << log.Since();
  EXPECT_EQ(ModemOn(), 0);
  EXPECT_EQ(log.Since().find("resend DPR On"), std::string::npos) << log.Since();
}

// A module restart takes the interface away; the decision taken meanwhile fails, and its re-sends
// run out while the module still restarts. The interface's arrival brings the modem to the
// decided state.
class K416RestartTest : public K416AgreementTest {
 protected:
  // A restart of 900 s (9 s here): longer than the re-sends take (three 5 s intervals and four
  // sets), with room for a busy machine, where each set also costs real time the clock does not
  // scale (at 100 s, 1 s here, the restart could end before the last re-send).
  void SetUp() override {
    std::string description = laptop.Read("laptop.ini");
    const size_t module = description.find("[module]\n");
    ASSERT_NE(module, std::string::npos) << description;
    description.insert(module + 9, "restart_ms = 900000\n");
    laptop.Put("laptop.ini", description);
    K416AgreementTest::SetUp();
  }
};

TEST_F(K416RestartTest, ArrivalAfterAModuleRestartBringsTheDecidedState) {
  StartUntilTheSensorRules();
  ASSERT_EQ(laptop.Testbed("psensor near"), 0);
  ASSERT_TRUE(WaitForModem(1)) << Log();
  testsupport::TraceMark log(LogFile());
  testsupport::TraceMark daemon(laptop.Root() / "testbedd.log");
  ASSERT_NE(laptop.Output("modem at AT+CFUN=15").find("OK"), std::string::npos);
  ASSERT_TRUE(daemon.WaitFor("mbn: interface removal")) << daemon.Since();
  ASSERT_EQ(laptop.Testbed("psensor gone"), 0);
  ASSERT_TRUE(log.WaitFor("response: DPR Off Fail", 4)) << log.Since();
  ASSERT_TRUE(laptop.Output("modem").find("restarting") != std::string::npos) << "the restart outlasts the re-sends";
  ASSERT_TRUE(daemon.WaitFor("mbn: interface arrival", 1, 30s)) << daemon.Since();
  EXPECT_TRUE(WaitForModem(0)) << log.Since();
}

// The adapter is away while the object leaves: the read fails and is logged as such, the set and
// its re-sends fail; the adapter's return brings the modem to the decided state.
TEST_F(K416AgreementTest, AdapterReturnBringsTheDecisionMadeWhileItWasAway) {
  StartUntilTheSensorRules();
  ASSERT_EQ(laptop.Testbed("psensor near"), 0);
  ASSERT_TRUE(WaitForModem(1)) << Log();
  testsupport::TraceMark log(LogFile());
  ASSERT_EQ(laptop.Testbed("adapter remove"), 0);
  ASSERT_EQ(laptop.Testbed("psensor gone"), 0);
  ASSERT_TRUE(log.WaitFor("response: DPR Off Fail", 4)) << log.Since();
  EXPECT_NE(log.Since().find("read DPR state Fail"), std::string::npos) << log.Since();
  EXPECT_EQ(log.Since().find("No Change"), std::string::npos) << log.Since();
  EXPECT_EQ(ModemOn(), 1);
  ASSERT_EQ(laptop.Testbed("adapter arrive"), 0);
  EXPECT_TRUE(WaitForModem(0)) << log.Since();
}

}  // namespace
