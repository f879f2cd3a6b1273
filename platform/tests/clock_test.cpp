// The scaled clock: sleeps, tick counts, performance counter; wall-clock time and its conversions.
#include "plat/clock.h"

#include <gtest/gtest.h>
#include <sys/prctl.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <ostream>
#include <string>
#include <thread>

#include "../src/internal/clock.h"
#include "environment.h"
#include "plat/errors.h"
#include "plat/handles.h"
#include "plat/sync.h"

using namespace plat;

namespace {

using Clock = std::chrono::steady_clock;

class ClockTest : public ::testing::Test {
 protected:
  testsupport::TestbedScope testbed{{testsupport::CurrentTestbed().root, "0.01"}};
};

struct ScaleCase {
  const char* name;
  const char* text;  // nullptr: unset
  double scale;
};

void PrintTo(const ScaleCase& c, std::ostream* out) { *out << c.name; }

class TimeScaleText : public ::testing::TestWithParam<ScaleCase> {};

TEST_P(TimeScaleText, ReadByTheTestbedRule) {
  const ScaleCase& c = GetParam();
  testsupport::TestbedScope testbed{{testsupport::CurrentTestbed().root,
                                     c.text ? std::optional<std::string>(c.text) : std::nullopt}};
  EXPECT_DOUBLE_EQ(detail::TimeScale(), c.scale) << (c.text ? c.text : "(unset)");
}

INSTANTIATE_TEST_SUITE_P(
    Texts, TimeScaleText,
    ::testing::Values(ScaleCase{"Unset", nullptr, 1.0}, ScaleCase{"Empty", "", 1.0},
                      ScaleCase{"Hundredth", "0.01", 0.01}, ScaleCase{"BlanksAround", " 0.5 ", 0.5},
                      ScaleCase{"Two", "2", 2.0}, ScaleCase{"Zero", "0", 1.0}, ScaleCase{"Negative", "-1", 1.0},
                      ScaleCase{"Letters", "abc", 1.0}, ScaleCase{"TrailingLetter", "0.01x", 1.0},
                      ScaleCase{"NotANumber", "nan", 1.0}, ScaleCase{"Infinite", "inf", 1.0},
                      ScaleCase{"Exponent", "1e-2", 0.01}, ScaleCase{"PlusSign", "+0.5", 0.5},
                      ScaleCase{"TwoMinusSigns", "--1", 1.0}, ScaleCase{"Quarter", "0.25", 0.25},
                      ScaleCase{"DecimalComma", "1,5", 1.0},
                      // Outside 0.0001..1000: the nearer bound, as for every testbed process.
                      ScaleCase{"AboveTheRange", "1e9", 1000.0}, ScaleCase{"BelowTheRange", "1e-9", 0.0001}),
    [](const ::testing::TestParamInfo<ScaleCase>& info) { return std::string(info.param.name); });

TEST_F(ClockTest, DurationsAreScaledAndInfiniteStaysInfinite) {
  EXPECT_EQ(detail::RealDuration(90000), std::chrono::milliseconds(900));
  EXPECT_EQ(detail::RealDuration(0), std::chrono::nanoseconds(0));
  EXPECT_TRUE(detail::Deadline::After(INFINITE).IsInfinite());
  EXPECT_EQ(detail::Deadline::After(INFINITE).Remaining(), detail::Deadline::Clock::duration::max());
  const auto deadline = detail::Deadline::After(1000000);  // 10 s real
  EXPECT_FALSE(deadline.IsInfinite());
  EXPECT_FALSE(deadline.HasPassed());
  EXPECT_GT(deadline.Remaining(), std::chrono::milliseconds(5000));
  EXPECT_LE(deadline.Remaining(), std::chrono::milliseconds(10000));
  EXPECT_TRUE(detail::Deadline::After(0).HasPassed());
  // A huge scale must not overflow: the longest wait stays a positive, finite duration.
  testbed.SetTimeScale("1000000000");
  EXPECT_GT(detail::RealDuration(0xFFFFFFFE), std::chrono::hours(24 * 365));
  EXPECT_FALSE(detail::Deadline::After(0xFFFFFFFE).HasPassed());
}

TEST_F(ClockTest, SleepTakesTheScaledTime) {
  const auto start = Clock::now();
  Sleep(2000);
  const auto elapsed = Clock::now() - start;
  EXPECT_GE(elapsed, std::chrono::milliseconds(20));
  EXPECT_LT(elapsed, std::chrono::milliseconds(1000));
  const auto before = Clock::now();
  Sleep(0);
  // At once (a zero taken for a wait for ever would never end), with room for a busy machine.
  EXPECT_LT(Clock::now() - before, std::chrono::milliseconds(1000));
}

// A short scaled wait must not end the kernel's default slack (50 us) late: at a small scale
// those late ends add up over a run's many waits. Each thread that sleeps or waits with a time-out
// gets the least slack; a thread that never does keeps the default.
TEST_F(ClockTest, TimedSleepsAndWaitsEndWithoutTheDefaultSlack) {
  auto slackAfter = [](auto what) {
    long slack = -1;
    std::thread([&] {
      what();
      slack = ::prctl(PR_GET_TIMERSLACK, 0, 0, 0, 0);
    }).join();
    return slack;
  };
  const long untouched = slackAfter([] {});
  EXPECT_GT(untouched, 1);
  EXPECT_EQ(slackAfter([] { Sleep(1); }), 1);
  HANDLE event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  ASSERT_NE(event, nullptr);
  EXPECT_EQ(slackAfter([event] { EXPECT_EQ(WaitForSingleObject(event, 1), WAIT_TIMEOUT); }), 1);
  SetEvent(event);
  EXPECT_EQ(slackAfter([event] { EXPECT_EQ(WaitForSingleObject(event, INFINITE), WAIT_OBJECT_0); }), untouched);
  CloseHandle(event);
}

TEST_F(ClockTest, TickCountsAdvanceInverselyToTheScale) {
  LARGE_INTEGER counter{}, frequency{};
  ASSERT_TRUE(QueryPerformanceFrequency(&frequency));
  EXPECT_EQ(frequency.QuadPart, 10000000);
  // Each clock is read in pairs; the real time between the two reads of a pair (a busy machine
  // may take the thread away there) is a hundred times as long on the scaled clocks.
  const auto realStart = Clock::now();
  const ULONGLONG ticks = GetTickCount64();
  ASSERT_TRUE(QueryPerformanceCounter(&counter));
  const auto firstPair = Clock::now() - realStart;
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  const auto lastPairStart = Clock::now();
  const ULONGLONG tickDelta = GetTickCount64() - ticks;
  LARGE_INTEGER counterAfter{};
  QueryPerformanceCounter(&counterAfter);
  const auto realEnd = Clock::now();
  const auto real = std::chrono::ceil<std::chrono::milliseconds>(realEnd - realStart).count();
  const auto pairs = std::chrono::ceil<std::chrono::milliseconds>(firstPair + (realEnd - lastPairStart)).count();
  // 50 ms real at 0.01 is 5000 ms of ticks (more if the machine was slow to wake us).
  EXPECT_GE(tickDelta, 4900u);
  EXPECT_LE(tickDelta, static_cast<ULONGLONG>(real) * 100 + 200);
  const double counterMs = static_cast<double>(counterAfter.QuadPart - counter.QuadPart) * 1000.0 /
                           static_cast<double>(frequency.QuadPart);
  EXPECT_NEAR(counterMs, static_cast<double>(tickDelta), 300.0 + 100.0 * static_cast<double>(pairs));
  // GetTickCount is the low 32 bits of the same count.
  const ULONGLONG before = GetTickCount64();
  const DWORD narrow = GetTickCount();
  const ULONGLONG after = GetTickCount64();
  EXPECT_LE(static_cast<DWORD>(narrow - static_cast<DWORD>(before)), after - before);
}

TEST_F(ClockTest, TickCountNeverGoesBackWhenTheScaleChanges) {
  const ULONGLONG fast = GetTickCount64();
  testbed.SetTimeScale("1");
  const auto before = std::chrono::steady_clock::now();
  const ULONGLONG slow = GetTickCount64();
  EXPECT_GE(slow, fast);
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  const ULONGLONG later = GetTickCount64();
  const auto real = std::chrono::ceil<std::chrono::milliseconds>(std::chrono::steady_clock::now() - before);
  EXPECT_GE(later - slow, 19u);
  // (at the scale before, 0.01, these 20 ms would have been 2000 ticks)
  EXPECT_LE(later - slow, static_cast<ULONGLONG>(real.count()) + 1) << "at scale 1 ticks follow real time";
}

TEST_F(ClockTest, WallClockIsRealTimeNotScaled) {
  SYSTEMTIME utc{}, local{};
  FILETIME now{};
  GetSystemTime(&utc);
  GetLocalTime(&local);
  GetSystemTimeAsFileTime(&now);
  const std::time_t t = std::time(nullptr);
  std::tm expectedUtc{};
  gmtime_r(&t, &expectedUtc);
  EXPECT_EQ(utc.wYear, expectedUtc.tm_year + 1900);
  EXPECT_EQ(utc.wMonth, expectedUtc.tm_mon + 1);
  EXPECT_EQ(utc.wDayOfWeek, expectedUtc.tm_wday);
  EXPECT_LT(utc.wMilliseconds, 1000);
  SYSTEMTIME fromFile{};
  ASSERT_TRUE(FileTimeToSystemTime(&now, &fromFile));
  EXPECT_EQ(fromFile.wYear, utc.wYear);
  EXPECT_EQ(fromFile.wDay, utc.wDay);
  const ULONGLONG value = (static_cast<ULONGLONG>(now.dwHighDateTime) << 32) | now.dwLowDateTime;
  const ULONGLONG expected = 116444736000000000ULL + static_cast<ULONGLONG>(t) * 10000000ULL;
  EXPECT_LT(value > expected ? value - expected : expected - value, 30000000ULL) << "within 3 s of time()";
  std::tm expectedLocal{};
  localtime_r(&t, &expectedLocal);
  EXPECT_EQ(local.wHour, expectedLocal.tm_hour);
}

// ---- conversions ----

struct TimePoint {
  ULONGLONG fileTime;
  SYSTEMTIME st;  // Year, Month, DayOfWeek, Day, Hour, Minute, Second, Milliseconds
};

TEST(TimeConversion, KnownInstantsConvertBothWays) {
  const TimePoint points[] = {
      {0ULL, {1601, 1, 1, 1, 0, 0, 0, 0}},
      {116444736000000000ULL, {1970, 1, 4, 1, 0, 0, 0, 0}},
      {125911584000000000ULL, {2000, 1, 6, 1, 0, 0, 0, 0}},
      // 2000-02-29 12:34:56.789, a Tuesday, in a leap year divisible by 400
      {125963012967890000ULL, {2000, 2, 2, 29, 12, 34, 56, 789}},
      // 2024-12-31 23:59:59.999, a Tuesday
      {133801631999990000ULL, {2024, 12, 2, 31, 23, 59, 59, 999}},
      // the last millisecond a SYSTEMTIME may name, and the last file time of all
      {9223149887999990000ULL, {30827, 12, 5, 31, 23, 59, 59, 999}},
      {0x7FFFFFFFFFFFFFFFULL, {30828, 9, 4, 14, 2, 48, 5, 477}},
  };
  for (const TimePoint& p : points) {
    SCOPED_TRACE(p.st.wYear);
    FILETIME ft{static_cast<DWORD>(p.fileTime & 0xFFFFFFFF), static_cast<DWORD>(p.fileTime >> 32)};
    SYSTEMTIME st{};
    ASSERT_TRUE(FileTimeToSystemTime(&ft, &st));
    EXPECT_EQ(st.wYear, p.st.wYear);
    EXPECT_EQ(st.wMonth, p.st.wMonth);
    EXPECT_EQ(st.wDayOfWeek, p.st.wDayOfWeek);
    EXPECT_EQ(st.wDay, p.st.wDay);
    EXPECT_EQ(st.wHour, p.st.wHour);
    EXPECT_EQ(st.wMinute, p.st.wMinute);
    EXPECT_EQ(st.wSecond, p.st.wSecond);
    EXPECT_EQ(st.wMilliseconds, p.st.wMilliseconds);
    if (p.st.wYear <= 30827) {
      FILETIME back{};
      ASSERT_TRUE(SystemTimeToFileTime(&p.st, &back));
      EXPECT_EQ(back.dwLowDateTime, ft.dwLowDateTime);
      EXPECT_EQ(back.dwHighDateTime, ft.dwHighDateTime);
    }
  }
}

TEST(TimeConversion, InvalidInputIsRefused) {
  const SYSTEMTIME bad[] = {
      {1600, 12, 0, 31, 0, 0, 0, 0},  {2001, 0, 0, 1, 0, 0, 0, 0},    {2001, 13, 0, 1, 0, 0, 0, 0},
      {2001, 2, 0, 29, 0, 0, 0, 0},   {1900, 2, 0, 29, 0, 0, 0, 0},   {2001, 4, 0, 31, 0, 0, 0, 0},
      {2001, 1, 0, 0, 0, 0, 0, 0},    {2001, 1, 0, 1, 24, 0, 0, 0},   {2001, 1, 0, 1, 0, 60, 0, 0},
      {2001, 1, 0, 1, 0, 0, 60, 0},   {2001, 1, 0, 1, 0, 0, 0, 1000}, {30828, 1, 0, 1, 0, 0, 0, 0},
  };
  for (const SYSTEMTIME& st : bad) {
    FILETIME ft{1, 2};
    SetLastError(0);
    EXPECT_FALSE(SystemTimeToFileTime(&st, &ft)) << st.wYear << "-" << st.wMonth << "-" << st.wDay;
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  }
  FILETIME tooLate{0, 0x80000000u};
  SYSTEMTIME st{};
  EXPECT_FALSE(FileTimeToSystemTime(&tooLate, &st));
  EXPECT_FALSE(FileTimeToSystemTime(nullptr, &st));
  EXPECT_FALSE(SystemTimeToFileTime(nullptr, &tooLate));
  EXPECT_FALSE(QueryPerformanceCounter(nullptr));
  EXPECT_FALSE(FileTimeToLocalFileTime(&tooLate, &tooLate));
}

}  // namespace
