// CDPRResend: sends a decided DPR state again after its set failed (an error status, no completion,
// a module restarting): a few times, some seconds apart on the scaled clock, until one succeeds, a
// newer decision takes its place or the service stops. Its thread starts with the first failure.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>

#include "plat/types.h"
#include "worker_thread.h"

class CDPRResend : public CThread {
 public:
  static constexpr int kTries = 3;
  static constexpr plat::DWORD kIntervalMs = 5000;

  // `resend(decision, attempt)` sends decision `decision` again (attempt 1 to kTries); true when
  // nothing more is to be tried: it succeeded, or a newer decision has taken its place.
  explicit CDPRResend(std::function<bool(std::uint64_t, int)> resend);
  ~CDPRResend() override;

  // The set of decision `decision` failed: it is sent again; it takes the place of an older one.
  void Schedule(std::uint64_t decision);
  // Ends the thread; nothing is sent again once it returns.
  void Shutdown();

 protected:
  plat::DWORD Run(plat::ULONG_PTR parameter) override;

 private:
  std::function<bool(std::uint64_t, int)> m_resend;
  std::mutex m_lock;  // guards what follows
  std::uint64_t m_pending = 0;
  bool m_hasPending = false;
  bool m_started = false;
  bool m_shutDown = false;
  plat::HANDLE m_hWake = nullptr;  // auto-reset: a decision was scheduled
};
