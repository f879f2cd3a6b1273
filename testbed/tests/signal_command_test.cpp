// `testbed signal`: the levels of the laptop description's [signal] section are what the running
// module measures, a level set is in force when the command returns and outlives the daemon,
// reset goes back to the description; a description line or a command argument that cannot be
// used is refused with the reason.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "laptop.h"
#include "protocol/layout.h"
#include "testbed_command.h"

namespace {

using ::testing::HasSubstr;
using testsupport::RunTestbed;

// A Bellhorn K414 laptop whose description carries a [signal] section with one unusable line.
class SignalCommand : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(laptop_.Ok());
    std::ofstream(testbed::layout::LaptopDescription(root_), std::ios::app)
        << "\n[signal]\nlte.3=-70\nlte.3.div=loud\n";
  }
  void TearDown() override { RunTestbed(root_, "down"); }

  void Up() {
    const auto up = RunTestbed(root_, "up --no-autostart");
    ASSERT_EQ(up.code, 0) << up.out;
  }

  // The K414's main-antenna level on LTE band 3, as the module answers it.
  std::string MainLevel() {
    for (const char* line : {"at@xns:init()", "at@xns:rat_nonsig_rx_start(2,3,1310,2,0,-1120,0)"}) {
      const auto run = RunTestbed(root_, std::string("modem at '") + line + "'");
      EXPECT_EQ(run.out, "\\r\\nOK\\r\\n\n") << line;
    }
    return RunTestbed(root_, "modem at 'at@xns:nonsig_rssi(-1120)'").out;
  }

  testsupport::Laptop laptop_{"bellhorn-k414"};
  std::filesystem::path root_ = laptop_.Root();
};

TEST_F(SignalCommand, SetIsInForceAtOnceAndOutlivesTheDaemonUntilReset) {
  Up();
  EXPECT_THAT(MainLevel(), HasSubstr("nonsig_rssi: {{-1120,0},{0,0},{0,0}}"));

  const auto set = RunTestbed(root_, "signal set LTE.3.Main -95.5");
  ASSERT_EQ(set.code, 0) << set.out;
  EXPECT_EQ(set.out, "lte.3.main = -95.5\n");
  EXPECT_THAT(MainLevel(), HasSubstr("{{-1528,0}"));

  const auto shown = RunTestbed(root_, "signal");
  EXPECT_EQ(shown.code, 0);
  EXPECT_THAT(shown.out, HasSubstr("  lte.3 = -70  (laptop description)\n"));
  EXPECT_THAT(shown.out, HasSubstr("  lte.3.main = -95.5  (testbed signal set)\n"));
  EXPECT_THAT(shown.out, HasSubstr("receiver on: LTE band 3, channel 1310, antenna number 0"));

  ASSERT_EQ(RunTestbed(root_, "down").code, 0);
  Up();
  EXPECT_THAT(MainLevel(), HasSubstr("{{-1528,0}"));

  const auto reset = RunTestbed(root_, "signal reset");
  ASSERT_EQ(reset.code, 0) << reset.out;
  EXPECT_THAT(MainLevel(), HasSubstr("{{-1120,0}"));
}

TEST_F(SignalCommand, UnusableLinesAndArgumentsAreRefusedWithTheReason) {
  Up();
  EXPECT_THAT(RunTestbed(root_, "modem").out,
              HasSubstr("problem: [signal] lte.3.div=loud: 'loud' is not a level from -150 to 50 dBm or none"));

  const struct {
    const char* args;
    int code;
    const char* says;
  } cases[] = {
      {"signal set lte.3.m3 -90", 2, "testbed signal set: antenna 'm3' is not main, div, m1 or m2"},
      {"signal set gsm.1900 -200", 2, "'-200' is not a level from -150 to 50 dBm or none"},
      {"signal set lte.3", 2, "usage: testbed signal"},
      {"signal louder", 2, "usage: testbed signal"},
  };
  for (const auto& c : cases) {
    const auto run = RunTestbed(root_, c.args);
    EXPECT_EQ(run.code, c.code) << c.args;
    EXPECT_THAT(run.out, HasSubstr(c.says)) << c.args;
  }
  EXPECT_THAT(RunTestbed(root_, "signal").out, ::testing::Not(HasSubstr("(testbed signal set)")));

  ASSERT_EQ(RunTestbed(root_, "down").code, 0);
  const auto without = RunTestbed(root_, "signal set lte.3 -80");
  EXPECT_EQ(without.code, 1);
  EXPECT_THAT(without.out, HasSubstr("is the daemon up?"));
}

}  // namespace
