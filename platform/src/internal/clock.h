// The scaled clock behind every duration of the platform layer: sleeps, wait time-outs and tick
// counts. Internal to the platform layer; other areas use it for their own waits.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "plat/compiler.h"
#include "plat/types.h"

namespace plat::detail {

// TESTBED_TIME_SCALE, which multiplies every duration, read by the testbed's one rule
// (protocol/timescale.h: 1 when unset; 1 with an error on stderr for zero, negative or not a
// number; clamped to 0.0001..1000). Read again when the variable's text changes.
PLAT_INTERNAL double TimeScale();

// The real duration of `scaledMilliseconds` on the scaled clock (not for INFINITE; see Deadline).
// Very long durations are capped at a century.
PLAT_INTERNAL std::chrono::nanoseconds RealDuration(ULONGLONG scaledMilliseconds);

// Scaled milliseconds elapsed since the system started (monotonic, never goes back, also when the
// scale changes while the process runs).
ULONGLONG ScaledTickCount();
// Scaled time in 100-nanosecond units, for the performance counter.
ULONGLONG ScaledHundredNanoseconds();

// The end of a wait on the scaled clock; a wait of INFINITE milliseconds never ends.
class PLAT_INTERNAL Deadline {
 public:
  using Clock = std::chrono::steady_clock;

  static Deadline After(DWORD scaledMilliseconds);
  static Deadline Never() { return Deadline(); }

  bool IsInfinite() const { return infinite_; }
  Clock::time_point When() const { return when_; }
  bool HasPassed() const { return !infinite_ && Clock::now() >= when_; }
  // Real time left: zero once passed, Clock::duration::max() when infinite.
  Clock::duration Remaining() const;

  // Waits on `condition` (with `lock` held) until `ready()` holds or the deadline passes; returns
  // ready(). Spurious wake-ups are absorbed.
  template <class Ready>
  bool Wait(std::condition_variable& condition, std::unique_lock<std::mutex>& lock, Ready ready) const {
    if (infinite_) {
      condition.wait(lock, ready);
      return true;
    }
    return condition.wait_until(lock, when_, ready);
  }

 private:
  Deadline() = default;
  bool infinite_ = true;
  Clock::time_point when_{};
};

}  // namespace plat::detail
