/*
 * Turns millisecond counts into real durations, stretched or shrunk by the TESTBED_TIME_SCALE
 * environment variable. Each call to Scaled reads the variable again, but the text is parsed only
 * when it differs from the last one seen. Unusable or out-of-range text yields a message along
 * with the scale, and that message goes to stderr.
 */
#include "protocol/timescale.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <set>
#include <string_view>

#include "protocol/text.h"

namespace testbed {
namespace {

// A century of real time caps every duration, so no conversion can overflow.
constexpr double kMaxRealNanoseconds = 100.0 * 365.25 * 24 * 3600 * 1e9;

std::string Quoted(const char* text) { return std::string("TESTBED_TIME_SCALE=\"") + text + "\""; }

std::string Number(double value) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%g", value);
  return buffer;
}

}  // namespace

TimeScaleReading ReadTimeScale(const char* text) {
  TimeScaleReading reading;
  if (text == nullptr) return reading;
  std::string_view view = Trim(text);
  // Unset and empty text give the default without a message; text of blanks alone goes on and is
  // reported below.
  if (view.empty() && *text == '\0') return reading;
  // from_chars refuses a leading plus sign, so "+2" is read as "2".
  if (!view.empty() && view.front() == '+') view.remove_prefix(1);
  double value = 0;
  const auto [end, ec] = std::from_chars(view.data(), view.data() + view.size(), value, std::chars_format::general);
  // The `end` test rejects trailing text such as "2x"; isfinite is needed because from_chars also
  // accepts "inf" and "nan".
  if (view.empty() || ec != std::errc() || end != view.data() + view.size() || !std::isfinite(value) || value <= 0) {
    reading.error = Quoted(text) + " is not a positive number; the time scale is 1";
    return reading;
  }
  if (value < kMinTimeScale) {
    reading.scale = kMinTimeScale;
    reading.error = Quoted(text) + " is below " + Number(kMinTimeScale) + "; the time scale is " + Number(kMinTimeScale);
  } else if (value > kMaxTimeScale) {
    reading.scale = kMaxTimeScale;
    reading.error = Quoted(text) + " is above " + Number(kMaxTimeScale) + "; the time scale is " + Number(kMaxTimeScale);
  } else {
    reading.scale = value;
  }
  return reading;
}

double TimeScaleOf(const char* text) {
  struct Cache {
    std::mutex lock;
    bool valid = false;
    bool unset = true;
    std::string text;
    double scale = 1.0;
    std::set<std::string> reported;
  };
  static Cache* cache = new Cache;  // never destroyed: read by threads still running at exit

  std::lock_guard<std::mutex> guard(cache->lock);
  const bool unset = text == nullptr;
  if (!cache->valid || unset != cache->unset || (!unset && cache->text != text)) {
    const TimeScaleReading reading = ReadTimeScale(text);
    cache->valid = true;
    cache->unset = unset;
    cache->text = unset ? std::string() : std::string(text);
    cache->scale = reading.scale;
    // insert reports true only for a new text, so switching back and forth between two bad values
    // prints each message once.
    if (!reading.error.empty() && cache->reported.insert(cache->text).second) {
      std::fprintf(stderr, "%s\n", reading.error.c_str());
    }
  }
  return cache->scale;
}

double TimeScale() { return TimeScaleOf(std::getenv("TESTBED_TIME_SCALE")); }

std::chrono::nanoseconds Scaled(std::uint64_t ms) { return ScaledBy(TimeScale(), ms); }

std::chrono::nanoseconds ScaledBy(double scale, std::uint64_t ms) {
  double nanoseconds = static_cast<double>(ms) * 1e6 * scale;
  // Capped while still a double, because casting a value beyond int64 is undefined; the cap, about
  // 3.16e18, lies below the int64 limit of about 9.22e18.
  if (nanoseconds > kMaxRealNanoseconds) nanoseconds = kMaxRealNanoseconds;
  // The cast drops fractions of a nanosecond: 3 ms at scale 0.5 gives 1500000 ns.
  return std::chrono::nanoseconds(static_cast<std::int64_t>(nanoseconds));
}

}  // namespace testbed
