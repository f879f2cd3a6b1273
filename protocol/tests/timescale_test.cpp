// The one time-scale rule every testbed process reads TESTBED_TIME_SCALE by.
#include "protocol/timescale.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace testbed {
namespace {

struct ScaleCase {
  const char* name;
  // A null pointer and "" are separate rows because both have to give scale 1 with no error.
  const char* text;  // nullptr: unset
  double scale;
  // With nullptr the test asks for an exactly empty error, so a row that gains a message fails.
  const char* error;  // a part of the error; nullptr: none
};

class TimeScaleRule : public ::testing::TestWithParam<ScaleCase> {};

TEST_P(TimeScaleRule, GivesTheDocumentedScaleAndError) {
  const ScaleCase& c = GetParam();
  // The text is passed in directly, so the table never touches the process environment.
  const TimeScaleReading reading = ReadTimeScale(c.text);
  EXPECT_DOUBLE_EQ(reading.scale, c.scale);
  if (c.error == nullptr) {
    EXPECT_EQ(reading.error, "");
  } else {
    // The whole message is free to change as long as it holds the row's fragment and names the
    // variable.
    EXPECT_NE(reading.error.find(c.error), std::string::npos) << reading.error;
    EXPECT_NE(reading.error.find("TESTBED_TIME_SCALE"), std::string::npos) << reading.error;
  }
}

// Unreadable text, zero, negatives, "nan" and "inf" fall back to scale 1, while finite values out
// of range go to the nearer limit: "1e9" gives 1000 and "1e-9" gives 0.0001, both with an error.
// The limits themselves are accepted silently. The row names become test names, so they must be
// unique and free of blanks and punctuation.
INSTANTIATE_TEST_SUITE_P(
    Values, TimeScaleRule,
    ::testing::Values(ScaleCase{"Unset", nullptr, 1.0, nullptr}, ScaleCase{"Empty", "", 1.0, nullptr},
                      ScaleCase{"Hundredth", "0.01", 0.01, nullptr}, ScaleCase{"Exponent", "1e-2", 0.01, nullptr},
                      ScaleCase{"BlanksAndPlus", " +0.5\t", 0.5, nullptr}, ScaleCase{"Two", "2", 2.0, nullptr},
                      ScaleCase{"Smallest", "0.0001", 0.0001, nullptr}, ScaleCase{"Largest", "1000", 1000.0, nullptr},
                      ScaleCase{"Zero", "0", 1.0, "not a positive number"},
                      ScaleCase{"Negative", "-1", 1.0, "not a positive number"},
                      ScaleCase{"Text", "abc", 1.0, "not a positive number"},
                      ScaleCase{"TrailingText", "0.01x", 1.0, "not a positive number"},
                      ScaleCase{"Comma", "1,5", 1.0, "not a positive number"},
                      ScaleCase{"Blanks", "  ", 1.0, "not a positive number"},
                      ScaleCase{"NotANumber", "nan", 1.0, "not a positive number"},
                      ScaleCase{"Infinite", "inf", 1.0, "not a positive number"},
                      ScaleCase{"Huge", "1e9", 1000.0, "above 1000"},
                      ScaleCase{"Tiny", "1e-9", 0.0001, "below 0.0001"}),
    [](const ::testing::TestParamInfo<ScaleCase>& info) { return std::string(info.param.name); });

class TimeScaleEnvironment : public ::testing::Test {
 protected:
  // The environment belongs to the whole process, so a scale left here would reach later tests.
  void TearDown() override { ::unsetenv("TESTBED_TIME_SCALE"); }
};

TEST_F(TimeScaleEnvironment, AProblemIsReportedOnStderrOncePerText) {
  ::setenv("TESTBED_TIME_SCALE", "abc", 1);
  ::testing::internal::CaptureStderr();
  EXPECT_DOUBLE_EQ(TimeScale(), 1.0);
  EXPECT_DOUBLE_EQ(TimeScale(), 1.0);
  ::setenv("TESTBED_TIME_SCALE", "0.5", 1);
  EXPECT_DOUBLE_EQ(TimeScale(), 0.5);
  ::setenv("TESTBED_TIME_SCALE", "abc", 1);
  // Going back to "abc" after "0.5" must add no second line: texts already reported are
  // remembered, not just the latest one.
  EXPECT_DOUBLE_EQ(TimeScale(), 1.0);
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(err, "TESTBED_TIME_SCALE=\"abc\" is not a positive number; the time scale is 1\n");
}

TEST_F(TimeScaleEnvironment, DurationsAreScaledAndCappedAtACentury) {
  ::setenv("TESTBED_TIME_SCALE", "0.01", 1);
  // 90000 ms times 0.01 is 900 ms.
  EXPECT_EQ(Scaled(90000), std::chrono::milliseconds(900));
  EXPECT_EQ(Scaled(0), std::chrono::nanoseconds(0));
  ::setenv("TESTBED_TIME_SCALE", "0", 1);  // not "no waiting": scale 1
  ::testing::internal::CaptureStderr();
  // The text "0" is rejected, so 5000 ms stay 5 s; the capture keeps its message out of the test
  // output.
  EXPECT_EQ(Scaled(5000), std::chrono::seconds(5));
  ::testing::internal::GetCapturedStderr();
  ::setenv("TESTBED_TIME_SCALE", "1000", 1);
  // 36525 days are 100 years of 365.25 days, about 3.16e18 ns, which still fits a signed 64-bit
  // count.
  const auto century = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::hours(24) * 36525);
  // UINT64_MAX ms times 1000 is far beyond that range, so the cap has to act before the conversion
  // to nanoseconds could overflow.
  EXPECT_EQ(Scaled(UINT64_MAX), century);
  EXPECT_GT(Scaled(UINT64_MAX).count(), 0);
}

}  // namespace
}  // namespace testbed
