/*
 * Repeats a failed send on a worker thread: Schedule stores the newest decision under m_lock and
 * sets m_hWake, Run picks it up and calls m_resend after each interval that passes without a wake.
 */
#include "dpr_resend.h"

#include <utility>

#include "plat/handles.h"
#include "plat/sync.h"
#include "service_stop.h"

using namespace plat;

CDPRResend::CDPRResend(std::function<bool(std::uint64_t, int)> resend) : m_resend(std::move(resend)) {
  m_hWake = CreateEventA(nullptr, FALSE, FALSE, nullptr);
}

CDPRResend::~CDPRResend() {
  Shutdown();
  if (m_hWake) CloseHandle(m_hWake);
}

void CDPRResend::Schedule(std::uint64_t decision) {
  std::lock_guard<std::mutex> hold(m_lock);
  if (m_shutDown) return;
  m_pending = decision;
  m_hasPending = true;
  // A start that failed leaves m_started false, so the next call tries again.
  if (!m_started) m_started = Start(0) == 0;
  SetEvent(m_hWake);
}

void CDPRResend::Shutdown() {
  {
    std::lock_guard<std::mutex> hold(m_lock);
    m_shutDown = true;
  }
  Stop(false);
  WaitForThreadEnd();
}

DWORD CDPRResend::Run(ULONG_PTR) {
  // Every wait ends when the service or this worker stops; a newly scheduled decision begins its
  // tries anew.
  HANDLE waits[] = {GetStopEvent(), ServiceStopEvent(), m_hWake};
  std::uint64_t decision = 0;
  int attempt = 0;
  bool sending = false;
  for (;;) {
    const DWORD woke = WaitForMultipleObjects(3, waits, FALSE, sending ? kIntervalMs : INFINITE);
    if (woke == WAIT_OBJECT_0 + 2) {
      std::lock_guard<std::mutex> hold(m_lock);
      // A wake can find nothing pending when an earlier pass already took the newer decision; the
      // tries under way then go on.
      if (m_hasPending) {
        decision = m_pending;
        m_hasPending = false;
        attempt = 0;
        sending = true;
      }
      continue;
    }
    if (woke != WAIT_TIMEOUT) return 0;
    ++attempt;
    // With kTries 3, a decision that keeps failing is sent 3 times, then the wait is INFINITE
    // again.
    if (m_resend(decision, attempt) || attempt >= kTries) sending = false;
  }
}
