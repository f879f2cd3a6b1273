// Start-up on a K416 laptop when part of it does not answer: the modem refusing every NVM write
// (the body-SAR table cannot be loaded), and the power-management driver failing to open while the
// service starts. Start-up ends all the same, and the watchers then follow the laptop: the modem's
// own state (what it answers to AT+BODYSARON?) is the judge.
#include <gtest/gtest.h>

#include "k416_service_laptop.h"

namespace {

class K416StartupFaultTest : public K416ServiceLaptopTest {
 protected:
  size_t Count(const std::string& what) { return Occurrences(Log(), what); }
};

// A fresh laptop's modem holds the default table, so start-up loads the model's; with every NVM
// write refused no row is ever taken. The loads give up after a bounded number of paced sends,
// start-up goes on to the watchers, and the sensor rules the modem.
TEST_F(K416StartupFaultTest, RefusedTableRowsEndStartupAndTheSensorStillRules) {
  ASSERT_EQ(laptop.Testbed("faults add 'nvm | write* | fail'"), 0);
  StartUntilTheSensorRules();
  const std::string log = Log();
  // Three loads at most, each sending the first row five times, with one failure line per send.
  EXPECT_GE(Count("Error at SarTab: "), 5u) << log;
  EXPECT_LE(Count("Error at SarTab: "), 15u) << log;
  EXPECT_LE(Count("Retrying..."), 12u) << log;
  EXPECT_LE(Count("SAR Table is not correct. Initializing values."), 3u) << log;
  EXPECT_EQ(log.find("Set Sar table success."), std::string::npos) << log;
  ASSERT_EQ(laptop.Testbed("psensor near"), 0);
  EXPECT_TRUE(WaitForModem(1)) << Log();
  ASSERT_EQ(laptop.Testbed("psensor gone"), 0);
  EXPECT_TRUE(WaitForModem(0)) << Log();
  // Nothing more is sent once start-up has given up.
  EXPECT_EQ(Count("Error at SarTab: "), Occurrences(log, "Error at SarTab: "));
  ASSERT_EQ(RunProgram(kService, "-stop"), 0);
}

// The driver fails to open while the service starts and answers again later: the sensor and the
// Coolvane state are followed from then on, beginning with where the object is now.
struct DriverOutage {
  const char* name;
  const char* nearWhileAway;  // the sensor event raised while the driver does not answer
  int modemOnReturn;
};

std::ostream& operator<<(std::ostream& out, const DriverOutage& c) { return out << c.name; }

class K416DriverOutageTest : public K416StartupFaultTest, public ::testing::WithParamInterface<DriverOutage> {};

TEST_P(K416DriverOutageTest, SensorIsFollowedOnceTheDriverAnswers) {
  const DriverOutage& c = GetParam();
  ASSERT_EQ(laptop.Testbed("driver fail-open"), 0);
  ASSERT_EQ(RunProgram(kService, "-install"), 0);
  ASSERT_EQ(RunStartCommand(), 0);
  ASSERT_TRUE(WaitForText(LogFile(), "PSensorWatcher: the power-management driver does not answer")) << Log();
  ASSERT_TRUE(WaitForText(LogFile(), "CoolvaneWatcher: the power-management driver does not answer")) << Log();
  ASSERT_EQ(laptop.Testbed("coolvane unstable"), 0);
  ASSERT_EQ(laptop.Testbed(c.nearWhileAway), 0);
  testsupport::TraceMark log(LogFile());
  ASSERT_EQ(laptop.Testbed("driver ok"), 0);
  ASSERT_TRUE(log.WaitFor("PSensorWatcher: the power-management driver answers.")) << log.Since();
  EXPECT_TRUE(WaitForModem(c.modemOnReturn)) << log.Since();
  // From then on every change of the sensor and of the Coolvane state reaches the modem.
  ASSERT_TRUE(log.WaitFor("Entry Do loop")) << log.Since();
  ASSERT_EQ(laptop.Testbed(c.modemOnReturn == 1 ? "psensor gone" : "psensor near"), 0);
  EXPECT_TRUE(WaitForModem(1 - c.modemOnReturn)) << log.Since();
  ASSERT_EQ(laptop.Testbed("psensor near"), 0);
  ASSERT_TRUE(WaitForModem(1)) << log.Since();
  ASSERT_EQ(laptop.Testbed("coolvane stable"), 0);
  EXPECT_TRUE(WaitForModem(0)) << log.Since();
  EXPECT_EQ(Log().find("cannot be started"), std::string::npos) << Log();
  ASSERT_EQ(RunProgram(kService, "-stop"), 0);
}

INSTANTIATE_TEST_SUITE_P(Sensor, K416DriverOutageTest,
                         ::testing::Values(DriverOutage{"NearMeanwhile", "psensor near", 1},
                                           DriverOutage{"GoneMeanwhile", "psensor gone", 0}),
                         [](const ::testing::TestParamInfo<DriverOutage>& info) { return info.param.name; });

// A stop while the driver still does not answer ends the service at once.
TEST_F(K416StartupFaultTest, StopEndsTheWaitForTheDriver) {
  ASSERT_EQ(laptop.Testbed("driver fail-open"), 0);
  ASSERT_EQ(RunProgram(kService, "-install"), 0);
  ASSERT_EQ(RunStartCommand(), 0);
  ASSERT_TRUE(WaitForText(LogFile(), "PSensorWatcher: the power-management driver does not answer")) << Log();
  ASSERT_EQ(RunProgram(kService, "-stop"), 0);
  EXPECT_TRUE(WaitUntil([&] { return State() == "STOPPED"; })) << State();
}

}  // namespace

namespace {

// The watchers made anew after a resume meet a driver that fails to open: they wait for it as at
// start-up, and the sensor rules the modem once it answers.
TEST_F(K416StartupFaultTest, WatchersAfterAResumeWaitForTheDriver) {
  StartUntilTheSensorRules();
  testsupport::TraceMark log(LogFile());
  ASSERT_EQ(laptop.Testbed("suspend"), 0);
  ASSERT_EQ(laptop.Testbed("driver fail-open"), 0);
  ASSERT_EQ(laptop.Testbed("resume"), 0);
  ASSERT_TRUE(log.WaitFor("PSensorWatcher: the power-management driver does not answer")) << log.Since();
  ASSERT_EQ(laptop.Testbed("psensor near"), 0);
  ASSERT_EQ(laptop.Testbed("driver ok"), 0);
  EXPECT_TRUE(WaitForModem(1)) << log.Since();
  ASSERT_EQ(laptop.Testbed("psensor gone"), 0);
  EXPECT_TRUE(WaitForModem(0)) << log.Since();
}

}  // namespace
