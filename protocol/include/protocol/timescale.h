// The testbed clock's scale: every duration the testbed waits is multiplied by
// TESTBED_TIME_SCALE (default 1; 0.01 makes a 90 s wait take 0.9 s).
#pragma once

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>

namespace testbed {

// The scale from the environment; an unset, unreadable, negative or non-finite value gives 1.
inline double TimeScale() {
  const char* text = std::getenv("TESTBED_TIME_SCALE");
  if (text == nullptr || *text == '\0') return 1.0;
  char* end = nullptr;
  double v = std::strtod(text, &end);
  if (end == text || *end != '\0' || !std::isfinite(v) || v < 0) return 1.0;
  return v;
}

// A duration of `ms` platform milliseconds on the real clock.
inline std::chrono::nanoseconds Scaled(std::uint64_t ms) {
  double ns = static_cast<double>(ms) * 1e6 * TimeScale();
  if (ns > 1e17) ns = 1e17;  // about three years: "never" for any test
  return std::chrono::nanoseconds(static_cast<std::int64_t>(ns));
}

}  // namespace testbed
