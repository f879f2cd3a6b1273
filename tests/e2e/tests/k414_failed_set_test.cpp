// K414: a set the test tool could not make (the module answered ERROR, or nothing within the
// tool's wait, on each of the tool's sends) is a failed set, sent again a few times until one
// passes; the module's own state shows the decision arrived. After the last try the module keeps
// what it held until the next event, whose decision is sent as any other.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "k414_service_laptop.h"

namespace {

struct FailedSetCase {
  const char* name;
  bool nearFirst;      // the sensor reads near (and the module is on) before the rule is added
  const char* rule;    // the fault rule on the tool's sends
  const char* event;   // the event whose set the rule fails
  int decided;         // what the event's decision is
  int toolSends;       // the sends of that decision's command the module received in the end
  int modemAfterTries; // what the module holds once the tries are over
};

void PrintTo(const FailedSetCase& c, std::ostream* os) { *os << c.name; }

class K414FailedSetTest : public K414ServiceLaptopTest, public ::testing::WithParamInterface<FailedSetCase> {
 protected:
  // A clock on which the control manager's 30 s for the service to connect are enough for a busy
  // machine under the sanitizers; the re-sends are still half a second apart.
  void SetUp() override {
    laptop.SetTimeScale("0.1");
    K414ServiceLaptopTest::SetUp();
  }
};

TEST_P(K414FailedSetTest, TheDecisionIsSentAgainUntilTheModuleHoldsIt) {
  const FailedSetCase& c = GetParam();
  ASSERT_NO_FATAL_FAILURE(StartUntilTheSensorRules());
  if (c.nearFirst) {
    ASSERT_EQ(laptop.Testbed("psensor near"), 0);
    ASSERT_TRUE(WaitForModem(1)) << Log();
    // Every evaluation the sensor's change asked for has run, so the next event's decision is alone.
    ASSERT_TRUE(WaitForQuietLog()) << Log();
  }
  const std::string command = c.decided == 1 ? "at+bodysaron=1" : "at+bodysaron=0";
  const int sendsBefore = Received(command);
  ASSERT_EQ(laptop.Testbed(std::string("faults add '") + c.rule + "'"), 0);
  const testsupport::TraceMark mark(LogFile());
  ASSERT_EQ(laptop.Testbed(c.event), 0);

  const std::string on = c.decided == 1 ? "On" : "Off";
  const std::string passed = c.decided == 1 ? "DPR On OK" : "DPR off OK";
  const std::string failed = c.decided == 1 ? "DPR On Fail" : "DPR off Fail";
  if (c.modemAfterTries == c.decided) {
    ASSERT_TRUE(WaitForModem(c.decided)) << Log();
    EXPECT_TRUE(mark.WaitFor(passed, 1, 30s)) << mark.Since();
    EXPECT_EQ(Occurrences(mark.Since(), failed), 1u) << mark.Since();
  } else {
    // Three re-sends, each failing like the first set: the module is left as it was.
    ASSERT_TRUE(mark.WaitFor("resend DPR " + on + " (3 of 3)", 1, 30s)) << mark.Since();
    ASSERT_TRUE(mark.WaitFor(failed, 4, 30s)) << mark.Since();
    EXPECT_EQ(ModemOn(), c.modemAfterTries);
    EXPECT_EQ(Occurrences(mark.Since(), passed), 0u) << mark.Since();
  }
  EXPECT_TRUE(WaitUntil([&] { return Received(command) - sendsBefore == c.toolSends; })) << Received(command) - sendsBefore;
  EXPECT_NE(mark.Since().find("resend DPR " + on + " (1 of 3)"), std::string::npos) << mark.Since();

  // The next event's decision reaches the module as any other.
  ASSERT_EQ(laptop.Testbed("faults clear"), 0);
  ASSERT_EQ(laptop.Testbed("display off"), 0);
  ASSERT_TRUE(WaitForModem(0)) << Log();
  ASSERT_EQ(laptop.Testbed("display on"), 0);
  EXPECT_TRUE(WaitForModem(c.decided)) << Log();
  EXPECT_EQ(RunProgram(kService, "-stop"), 0);
}

// The tool sends its command three times before it gives its verdict.
INSTANTIATE_TEST_SUITE_P(
    Sets, K414FailedSetTest,
    ::testing::Values(
        FailedSetCase{"OnAnsweredErrorOnEachSend", false, "tunnel | at+bodysaron=1 | error | 3", "psensor near", 1, 4, 1},
        FailedSetCase{"OffAnsweredErrorOnEachSend", true, "tunnel | at+bodysaron=0 | error | 3", "psensor gone", 0, 4, 0},
        FailedSetCase{"OnNeverCompleted", false, "tunnel | at+bodysaron=1 | nocompletion | 3", "psensor near", 1, 4, 1},
        FailedSetCase{"OnFailingTwiceOverTwoRuns", false, "tunnel | at+bodysaron=1 | error | 5", "psensor near", 1, 6, 1},
        FailedSetCase{"OnFailingInEveryTry", false, "tunnel | at+bodysaron=1 | error | 12", "psensor near", 1, 12, 0}),
    [](const ::testing::TestParamInfo<FailedSetCase>& info) { return std::string(info.param.name); });

}  // namespace
