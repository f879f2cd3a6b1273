// The testbed clock's scale: every duration the laptop's processes wait (the programs through the
// platform layer, the daemon and the modem alike) is multiplied by TESTBED_TIME_SCALE, so 0.01 makes
// a 90 s wait take 0.9 s. One rule reads it, for every process:
//  - unset or empty: 1;
//  - a decimal number (blanks around it and a leading '+' allowed) from kMinTimeScale to
//    kMaxTimeScale: that number;
//  - a positive number outside that range: the nearer bound, with an error on stderr;
//  - anything else (0, a negative number, text, "nan", "inf"): 1, with an error on stderr.
// The error is written once per process for each text read.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace testbed {

inline constexpr double kMinTimeScale = 0.0001;  // a 90 s wait takes 9 ms
inline constexpr double kMaxTimeScale = 1000.0;  // a 1 s wait takes about 17 minutes

struct TimeScaleReading {
  double scale = 1.0;
  std::string error;  // why the text was not taken as it stands; empty when it was
};

// Reads one value of TESTBED_TIME_SCALE (nullptr: unset) by the rule above.
TimeScaleReading ReadTimeScale(const char* text);

// The scale a value of TESTBED_TIME_SCALE gives (nullptr: unset), for a process that keeps the
// variable's text itself; a problem is reported on stderr the first time a text is read.
double TimeScaleOf(const char* text);

// The scale in force: TESTBED_TIME_SCALE read by the rule above, again whenever its text changes;
// a problem is reported on stderr the first time a text is read.
double TimeScale();

// The real duration of `ms` scaled milliseconds; capped at a century, which no wait reaches.
std::chrono::nanoseconds Scaled(std::uint64_t ms);
std::chrono::nanoseconds ScaledBy(double scale, std::uint64_t ms);

}  // namespace testbed
