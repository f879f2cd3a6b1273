// The scaled clock, sleeping, tick counts and the wall-clock time.
#include "plat/clock.h"

#include <sys/prctl.h>
#include <time.h>

#include <thread>

#include "internal/clock.h"
#include "internal/laptop.h"
#include "plat/errors.h"
#include "protocol/timescale.h"

namespace plat {
namespace detail {
namespace {

// The scaled clock advances by the real time elapsed divided by the scale in force; so it stays
// monotonic when the scale changes. It starts at the real time since boot.
struct TickState {
  // Guards the three fields below, which one reading reads and updates together.
  std::mutex lock;
  // False until the first reading, which seeds the clock instead of adding to it.
  bool started = false;
  // Real time of the latest reading; the next one measures its elapsed time from here.
  std::chrono::steady_clock::time_point lastReal{};
  // Kept with its fraction, so that readings very close together still add up.
  long double scaledNanoseconds = 0;
};

// Allocated once and never freed, so a thread still running while the process exits can read the
// clock.
TickState& Ticks() {
  static TickState* state = new TickState;
  return *state;
}

// Each reading adds the real time since the previous one, divided by the scale read now. At scale
// 0.5, 10 ms of real time add 20 ms. The whole span since the last reading gets the current scale,
// even if the scale changed partway through it.
long double ScaledNanosecondsNow() {
  const double scale = TimeScale();
  TickState& state = Ticks();
  std::lock_guard<std::mutex> guard(state.lock);
  // Read under the lock, so that the times are taken in the same order as they are stored in
  // lastReal.
  const auto now = std::chrono::steady_clock::now();
  if (!state.started) {
    state.started = true;
    // Converts the clock's own tick count to nanoseconds through its period, whatever that period
    // is.
    state.scaledNanoseconds = static_cast<long double>(now.time_since_epoch().count()) *
                              std::chrono::steady_clock::period::num * 1e9L / std::chrono::steady_clock::period::den;
  } else if (now > state.lastReal) {
    const auto elapsed = std::chrono::duration_cast<std::chrono::nanoseconds>(now - state.lastReal).count();
    state.scaledNanoseconds += static_cast<long double>(elapsed) / scale;
  }
  state.lastReal = now;
  return state.scaledNanoseconds;
}

// Days since 1970-01-01 of a civil date, and back (proleptic Gregorian calendar).
std::int64_t DaysFromCivil(std::int64_t y, unsigned m, unsigned d) {
  // Years run from March here, which puts the leap day last; January and February belong to the
  // year before.
  y -= m <= 2;
  // Rounds down for negative years too, so yoe stays within 0 to 399.
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  // The day within the March-based year: March 1 gives 0, and April 1 gives (153 + 2) / 5 = 31.
  const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // 400 years hold 146097 days, and 719468 days lie between 0000-03-01 and 1970-01-01. For
  // 1970-01-01: era 4, yoe 369, doy 306, doe 135080, so 584388 + 135080 - 719468 = 0.
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

// Undoes DaysFromCivil by the same steps backwards. Day 0 gives era 4, doe 135080, yoe 369, doy
// 306 and mp 10, which is January 1, 1970.
void CivilFromDays(std::int64_t z, std::int64_t& y, unsigned& m, unsigned& d) {
  z += 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  // Takes the leap days out before dividing by 365; otherwise the last days of a year could count
  // as the next one.
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = doy - (153 * mp + 2) / 5 + 1;
  // Months counted from March (0) to February (11) go back to 1 to 12.
  m = mp < 10 ? mp + 3 : mp - 9;
  y = static_cast<std::int64_t>(yoe) + era * 400 + (m <= 2);
}

bool IsLeap(std::int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// The month must be 1 to 12, since it indexes the table; SystemTimeToFileTime checks that first.
unsigned DaysInMonth(std::int64_t y, unsigned m) {
  static const unsigned kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && IsLeap(y) ? 29 : kDays[m - 1];
}

// 100-ns intervals between 1601-01-01 and 1970-01-01.
constexpr std::uint64_t kUnixEpochAsFileTime = 116444736000000000ULL;
constexpr std::uint64_t kTicksPerSecond = 10000000ULL;
constexpr std::uint64_t kTicksPerDay = kTicksPerSecond * 86400ULL;

// struct tm counts years from 1900 and months from 0, while SYSTEMTIME holds the plain numbers.
void FillSystemTime(const struct tm& parts, long nanoseconds, SYSTEMTIME* out) {
  out->wYear = static_cast<WORD>(parts.tm_year + 1900);
  out->wMonth = static_cast<WORD>(parts.tm_mon + 1);
  out->wDayOfWeek = static_cast<WORD>(parts.tm_wday);
  out->wDay = static_cast<WORD>(parts.tm_mday);
  out->wHour = static_cast<WORD>(parts.tm_hour);
  out->wMinute = static_cast<WORD>(parts.tm_min);
  // struct tm allows second 60 for a leap second, a value SystemTimeToFileTime would refuse.
  out->wSecond = static_cast<WORD>(parts.tm_sec > 59 ? 59 : parts.tm_sec);
  out->wMilliseconds = static_cast<WORD>(nanoseconds / 1000000);
}

FILETIME ToFileTime(std::uint64_t value) {
  return FILETIME{static_cast<DWORD>(value & 0xFFFFFFFFu), static_cast<DWORD>(value >> 32)};
}

// The high half is widened before the shift, because shifting a 32-bit value by 32 is undefined.
std::uint64_t FromFileTime(const FILETIME& ft) {
  return (static_cast<std::uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
}

// A timed sleep or wait ends as near its time as the kernel can: the default slack of 50 us lets
// every one of them end up to that much late, which adds up over the many short waits of a run at a
// small time scale. Set once per thread, at its first timed sleep or wait.
void ExactTimers() {
  // Per thread, because the kernel keeps the timer slack per thread.
  thread_local bool done = false;
  if (done) return;
  done = true;
  ::prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
}

}  // namespace

// The scale by the testbed's one rule, of the value this process keeps (changed only through
// SetTestbedEnvironment), so that tests change it without racing platform threads.
double TimeScale() {
  // Held in a local so that the text behind c_str() lives through the call.
  const std::optional<std::string> variable = TimeScaleVariable();
  return testbed::TimeScaleOf(variable ? variable->c_str() : nullptr);
}

// The scale is read once, here; a duration already computed does not follow a later change.
std::chrono::nanoseconds RealDuration(ULONGLONG scaledMilliseconds) { return testbed::ScaledBy(TimeScale(), scaledMilliseconds); }

ULONGLONG ScaledTickCount() { return static_cast<ULONGLONG>(ScaledNanosecondsNow() / 1000000.0L); }

ULONGLONG ScaledHundredNanoseconds() { return static_cast<ULONGLONG>(ScaledNanosecondsNow() / 100.0L); }

// Fixes the end as a real time point, so a caller that waits in several steps can ask Remaining()
// again without stretching the total.
Deadline Deadline::After(DWORD scaledMilliseconds) {
  Deadline deadline;
  if (scaledMilliseconds == INFINITE) return deadline;
  ExactTimers();
  deadline.infinite_ = false;
  deadline.when_ = Clock::now() + std::chrono::duration_cast<Clock::duration>(RealDuration(scaledMilliseconds));
  return deadline;
}

// Never negative: a passed deadline gives zero. An infinite one gives the largest duration, which
// must not be added to a time point, as that would overflow.
Deadline::Clock::duration Deadline::Remaining() const {
  if (infinite_) return Clock::duration::max();
  const auto now = Clock::now();
  return now >= when_ ? Clock::duration::zero() : when_ - now;
}

}  // namespace detail

void Sleep(DWORD dwMilliseconds) {
  if (dwMilliseconds == INFINITE) {
    // Sleeps a day at a time, forever; one huge duration could overflow when turned into an end
    // time.
    for (;;) std::this_thread::sleep_for(std::chrono::hours(24));
  }
  const auto real = detail::RealDuration(dwMilliseconds);
  // Sleep(0) only offers the processor to other threads.
  if (real <= std::chrono::nanoseconds::zero()) {
    std::this_thread::yield();
    return;
  }
  detail::ExactTimers();
  std::this_thread::sleep_for(real);
}

// Wraps to 0 after 2^32 scaled milliseconds, about 49.7 days; differences taken in unsigned 32-bit
// arithmetic stay right across one wrap.
DWORD GetTickCount() { return static_cast<DWORD>(detail::ScaledTickCount() & 0xFFFFFFFFu); }

ULONGLONG GetTickCount64() { return detail::ScaledTickCount(); }

BOOL QueryPerformanceCounter(LARGE_INTEGER* lpPerformanceCount) {
  if (lpPerformanceCount == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  lpPerformanceCount->QuadPart = static_cast<LONGLONG>(detail::ScaledHundredNanoseconds());
  return TRUE;
}

BOOL QueryPerformanceFrequency(LARGE_INTEGER* lpFrequency) {
  if (lpFrequency == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // Constant at any time scale, because the counter itself is already scaled: a difference of
  // 10000000 is one scaled second.
  lpFrequency->QuadPart = static_cast<LONGLONG>(detail::kTicksPerSecond);
  return TRUE;
}

// The wall clock is real time; the time scale does not touch it.
void GetLocalTime(LPSYSTEMTIME lpSystemTime) {
  if (lpSystemTime == nullptr) return;
  struct timespec now;
  ::clock_gettime(CLOCK_REALTIME, &now);
  struct tm parts;
  ::localtime_r(&now.tv_sec, &parts);
  detail::FillSystemTime(parts, now.tv_nsec, lpSystemTime);
}

void GetSystemTime(LPSYSTEMTIME lpSystemTime) {
  if (lpSystemTime == nullptr) return;
  struct timespec now;
  ::clock_gettime(CLOCK_REALTIME, &now);
  struct tm parts;
  ::gmtime_r(&now.tv_sec, &parts);
  detail::FillSystemTime(parts, now.tv_nsec, lpSystemTime);
}

void GetSystemTimeAsFileTime(LPFILETIME lpSystemTimeAsFileTime) {
  if (lpSystemTimeAsFileTime == nullptr) return;
  struct timespec now;
  ::clock_gettime(CLOCK_REALTIME, &now);
  // One second after the start of 1970 gives 116444736010000000.
  const std::uint64_t value = detail::kUnixEpochAsFileTime +
                              static_cast<std::uint64_t>(now.tv_sec) * detail::kTicksPerSecond +
                              static_cast<std::uint64_t>(now.tv_nsec) / 100;
  *lpSystemTimeAsFileTime = detail::ToFileTime(value);
}

BOOL FileTimeToSystemTime(const FILETIME* lpFileTime, LPSYSTEMTIME lpSystemTime) {
  if (lpFileTime == nullptr || lpSystemTime == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const std::uint64_t value = detail::FromFileTime(*lpFileTime);
  // Values with the top bit set are refused; the rest end in year 30828, which fits a WORD.
  if (value > 0x7FFFFFFFFFFFFFFFULL) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const std::uint64_t days = value / detail::kTicksPerDay;
  const std::uint64_t rest = value % detail::kTicksPerDay;
  const std::int64_t unixDays = static_cast<std::int64_t>(days) - 134774;  // 1601-01-01 .. 1970-01-01
  std::int64_t year = 0;
  unsigned month = 0, day = 0;
  detail::CivilFromDays(unixDays, year, month, day);
  lpSystemTime->wYear = static_cast<WORD>(year);
  lpSystemTime->wMonth = static_cast<WORD>(month);
  lpSystemTime->wDay = static_cast<WORD>(day);
  // 1601-01-01 was a Monday.
  lpSystemTime->wDayOfWeek = static_cast<WORD>((days + 1) % 7);
  const std::uint64_t seconds = rest / detail::kTicksPerSecond;
  lpSystemTime->wHour = static_cast<WORD>(seconds / 3600);
  lpSystemTime->wMinute = static_cast<WORD>(seconds / 60 % 60);
  lpSystemTime->wSecond = static_cast<WORD>(seconds % 60);
  // A millisecond is 10000 intervals; any finer part is dropped.
  lpSystemTime->wMilliseconds = static_cast<WORD>(rest % detail::kTicksPerSecond / 10000);
  return TRUE;
}

BOOL SystemTimeToFileTime(const SYSTEMTIME* lpSystemTime, LPFILETIME lpFileTime) {
  if (lpSystemTime == nullptr || lpFileTime == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const SYSTEMTIME& st = *lpSystemTime;
  // The month is tested before DaysInMonth uses it as an index. wDayOfWeek is neither checked nor
  // used.
  if (st.wYear < 1601 || st.wYear > 30827 || st.wMonth < 1 || st.wMonth > 12 || st.wDay < 1 ||
      st.wDay > detail::DaysInMonth(st.wYear, st.wMonth) || st.wHour > 23 || st.wMinute > 59 || st.wSecond > 59 ||
      st.wMilliseconds > 999) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const std::int64_t days = detail::DaysFromCivil(st.wYear, st.wMonth, st.wDay) + 134774;
  // The hour is widened first so that the product is computed in 64 bits; a day's seconds times
  // 10000000 exceed 32 bits.
  const std::uint64_t value = static_cast<std::uint64_t>(days) * detail::kTicksPerDay +
                              (static_cast<std::uint64_t>(st.wHour) * 3600 + st.wMinute * 60u + st.wSecond) *
                                  detail::kTicksPerSecond +
                              static_cast<std::uint64_t>(st.wMilliseconds) * 10000;
  *lpFileTime = detail::ToFileTime(value);
  return TRUE;
}

BOOL FileTimeToLocalFileTime(const FILETIME* lpFileTime, LPFILETIME lpLocalFileTime) {
  if (lpFileTime == nullptr || lpLocalFileTime == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // The offset is the one in force now, not the one at the given file time, so daylight saving
  // follows today's date.
  const time_t now = ::time(nullptr);
  struct tm parts;
  ::localtime_r(&now, &parts);
  const std::int64_t offset = static_cast<std::int64_t>(parts.tm_gmtoff) * static_cast<std::int64_t>(detail::kTicksPerSecond);
  const std::uint64_t raw = detail::FromFileTime(*lpFileTime);
  if (raw > 0x7FFFFFFFFFFFFFFFULL) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const std::int64_t value = static_cast<std::int64_t>(raw);
  // Tested before the addition, since signed overflow is undefined; a result before 1601 is
  // refused as well.
  if ((offset > 0 && value > INT64_MAX - offset) || (offset < 0 && value < -offset)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  *lpLocalFileTime = detail::ToFileTime(static_cast<std::uint64_t>(value + offset));
  return TRUE;
}

}  // namespace plat
