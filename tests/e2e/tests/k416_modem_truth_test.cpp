// The modem's own state, not a record of it, decides what the service sends on a K416 laptop:
// after the SAR MBIM library's record was edited, after a set whose completion carried no data,
// and when the adapter returns while the sensor cannot be read. The modem's answer to
// AT+BODYSARON? is the judge.
#include <gtest/gtest.h>

#include "k416_service_laptop.h"

namespace {

const char kRecordOn[] =
    "reg add \"HKLM\\SOFTWARE\\OEM\\Tessari\\SAR\" /v Body_Sar_ON /t REG_DWORD /d 1 /f";
const char kRecordOff[] =
    "reg add \"HKLM\\SOFTWARE\\OEM\\Tessari\\SAR\" /v Body_Sar_ON /t REG_DWORD /d 0 /f";

// Something makes the library's record differ from the modem; the next decision is the record's
// state, and must still reach the modem.
struct RecordCase {
  const char* name;
  bool nearFirst;         // where the object is before: the modem holds this state
  const char* meanwhile;  // what makes the record differ (before or during the decision's set)
  const char* decision;   // the event that decides the other state
  int decided;
};

std::ostream& operator<<(std::ostream& out, const RecordCase& c) { return out << c.name; }

class K416RecordTest : public K416ServiceLaptopTest, public ::testing::WithParamInterface<RecordCase> {};

TEST_P(K416RecordTest, DecisionReachesTheModemWhateverTheRecordSays) {
  const RecordCase& c = GetParam();
  StartUntilTheSensorRules();
  if (c.nearFirst) {
    ASSERT_EQ(laptop.Testbed("psensor near"), 0);
  }
  ASSERT_TRUE(WaitForModem(c.nearFirst ? 1 : 0)) << Log();
  ASSERT_TRUE(WaitForText(LogFile(), c.nearFirst ? "response: DPR On OK" : "CWatcherPSensor running")) << Log();
  testsupport::TraceMark log(LogFile());
  ASSERT_EQ(laptop.Testbed(c.meanwhile), 0);
  ASSERT_EQ(laptop.Testbed(c.decision), 0);
  EXPECT_TRUE(WaitForModem(c.decided)) << log.Since();
  EXPECT_EQ(log.Since().find("No Change"), std::string::npos) << log.Since();
  // And the decision after it as well.
  ASSERT_EQ(laptop.Testbed(c.decided == 1 ? "psensor gone" : "psensor near"), 0);
  EXPECT_TRUE(WaitForModem(1 - c.decided)) << log.Since();
}

INSTANTIATE_TEST_SUITE_P(
    Records, K416RecordTest,
    ::testing::Values(RecordCase{"EditedToOnWhileOff", false, kRecordOn, "psensor near", 1},
                      RecordCase{"EditedToOffWhileOn", true, kRecordOff, "psensor gone", 0},
                      RecordCase{"OffSetWithoutData", true, "faults add 'sar | set 1,1,0 | silent | 1'",
                                 "psensor gone", 0},
                      RecordCase{"OnSetWithoutData", false, "faults add 'sar | set 1,1,1 | silent | 1'",
                                 "psensor near", 1}),
    [](const ::testing::TestParamInfo<RecordCase>& info) { return info.param.name; });

// The adapter is away while the object leaves, so the off set and its re-sends fail; it comes back
// while the driver fails, so the sensor cannot be read: the modem gets the off decided meanwhile.
class K416UnreadSensorTest : public K416ServiceLaptopTest {};

TEST_F(K416UnreadSensorTest, AdapterReturnBringsTheLastDecision) {
  StartUntilTheSensorRules();
  ASSERT_EQ(laptop.Testbed("psensor near"), 0);
  ASSERT_TRUE(WaitForModem(1)) << Log();
  testsupport::TraceMark log(LogFile());
  ASSERT_EQ(laptop.Testbed("adapter remove"), 0);
  ASSERT_EQ(laptop.Testbed("psensor gone"), 0);
  ASSERT_TRUE(log.WaitFor("response: DPR Off Fail", 4)) << log.Since();
  ASSERT_EQ(ModemOn(), 1);
  ASSERT_EQ(laptop.Testbed("driver fail-open"), 0);
  ASSERT_EQ(laptop.Testbed("adapter arrive"), 0);
  EXPECT_TRUE(WaitForModem(0)) << log.Since();
  ASSERT_EQ(laptop.Testbed("driver ok"), 0);
  ASSERT_EQ(laptop.Testbed("psensor near"), 0);
  EXPECT_TRUE(WaitForModem(1)) << log.Since();
}

}  // namespace
