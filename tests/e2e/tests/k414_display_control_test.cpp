// K414: the service answers a display change at once, while the test tool's runs for earlier
// decisions (here each one waiting in vain for the module's completions) are still under way: no
// control times out at the control manager, a stop is not held behind them, and the decision of
// the newest display state reaches the module once it answers again.
#include <gtest/gtest.h>

#include <string>

#include "k414_service_laptop.h"

namespace {

class K414DisplayControlTest : public K414ServiceLaptopTest {
 protected:
  // A clock on which a tool run without completions (three sends, each waiting 5 s for its answer)
  // outlasts what the control manager waits for a control's answer (30 s) only when a few queue.
  void SetUp() override {
    laptop.SetTimeScale("0.1");
    K414ServiceLaptopTest::SetUp();
  }
  // Controls the manager sent to the service since `mark`, and those that ended (handled or timed out).
  static size_t Sent(const testsupport::TraceMark& mark) { return Occurrences(mark.Since(), "Control VELMAR.DARUVI "); }
  static size_t Ended(const testsupport::TraceMark& mark) {
    const std::string since = mark.Since();
    return Occurrences(since, "Handled velmar.daruvi ") + Occurrences(since, " timed out");
  }
};

TEST_F(K414DisplayControlTest, DisplayChangesAndTheStopAreAnsweredWhileToolRunsWait) {
  ASSERT_NO_FATAL_FAILURE(StartUntilTheSensorRules());
  ASSERT_EQ(laptop.Testbed("faults add 'tunnel | at+bodysaron* | nocompletion'"), 0);
  const testsupport::TraceMark scm(laptop.Trace("scm.log"));
  ASSERT_EQ(laptop.Testbed("psensor near"), 0);
  for (const char* display : {"display off", "display on", "display off", "display on"}) {
    ASSERT_EQ(laptop.Testbed(display), 0);
  }
  ASSERT_TRUE(WaitUntil([&] { return Sent(scm) >= 4 && Ended(scm) == Sent(scm); }, 60s)) << scm.Since();
  EXPECT_EQ(Occurrences(scm.Since(), "timed out"), 0u) << scm.Since();

  // The module answers again: the decisions of the next display changes reach it.
  ASSERT_EQ(laptop.Testbed("faults clear"), 0);
  ASSERT_EQ(laptop.Testbed("display off"), 0);
  ASSERT_TRUE(WaitForModem(0, 60s)) << Log();
  ASSERT_EQ(laptop.Testbed("display on"), 0);
  ASSERT_TRUE(WaitForModem(1, 60s)) << Log();

  // A stop while runs wait again is answered and ends the service.
  ASSERT_EQ(laptop.Testbed("faults add 'tunnel | at+bodysaron* | nocompletion'"), 0);
  ASSERT_EQ(laptop.Testbed("display off"), 0);
  ASSERT_EQ(laptop.Testbed("display on"), 0);
  EXPECT_EQ(RunProgram(kService, "-stop"), 0);
  ASSERT_TRUE(WaitUntil([&] { return State() == "STOPPED"; }, 60s)) << State();
  ASSERT_TRUE(WaitUntil([&] { return Ended(scm) == Sent(scm); }, 60s)) << scm.Since();
  EXPECT_EQ(Occurrences(scm.Since(), "timed out"), 0u) << scm.Since();
}

}  // namespace
