/*
 * Carries the parts common to watchers: it passes pause, resume and stop on as events, hands a
 * state to the observers, and settles who deletes the object. ReleaseWhenEnded and OnExit each
 * swap their own mark into m_handoff, and the one that comes second deletes the watcher.
 */
#include "watcher.h"

#include <string>

#include "plat/sync.h"
#include "service_log.h"

void CWatcher::SetResumeEvent() { plat::SetEvent(GetResumeEvent()); }
void CWatcher::SetPauseEvent() { plat::SetEvent(GetPauseEvent()); }

void CWatcher::ReleaseWhenEnded() {
  // A watcher whose thread never started has no end to wait for.
  if (!GetThreadHandle() || m_handoff.exchange(kMarked) == kEnded) delete this;
}

void CWatcher::OnExit() {
  if (m_handoff.exchange(kEnded) == kMarked) delete this;
}

bool ReadNotificationValue(plat::HKEY key, const char* name, plat::DWORD& value) {
  plat::DWORD data = 0;
  plat::DWORD size = sizeof(data);
  if (plat::RegQueryValueExA(key, name, nullptr, nullptr, reinterpret_cast<plat::BYTE*>(&data), &size) !=
      plat::ERROR_SUCCESS) {
    return false;
  }
  // Written only after a successful read, so a failed one leaves the caller's previous value as it
  // was.
  value = data;
  return true;
}

void CWatcher::Stop(bool wait) {
  if (!m_bRunning) return;
  CThread::Stop(wait);
  m_bRunning = false;
}

void CWatcher::Notify(int state) {
  ForEachObserver([state](IObsvrPSensor* observer) { observer->OnStateChange(state); });
}

bool CWatcher::HandlePauseEvent(const char* tag) {
  using namespace plat;
  // The event is manual-reset: left set, it would end the notification loop's next wait at once
  // and pause the thread again.
  ResetEvent(GetPauseEvent());
  HANDLE waits[] = {GetResumeEvent(), GetStopEvent()};
  DWORD result = WaitForMultipleObjects(2, waits, FALSE, INFINITE);
  if (result == WAIT_OBJECT_0) {
    LogMessage(tag, "PSensorWatcher thread has been resumed due to Tablet mode switch event.", LOG_DEBUG);
    ResetEvent(GetResumeEvent());
    return true;
  }
  if (result == WAIT_OBJECT_0 + 1) {
    LogMessage(tag, "PSensorWatcher thread terminate event triggered.", LOG_DEBUG);
    return false;
  }
  LogMessage(tag, "WaitForSingleObject encountered an unexpected error, errorcode = " + std::to_string(GetLastError()),
             LOG_ERROR);
  return true;
}
