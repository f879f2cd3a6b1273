/*
 * Watches the Coolvane state on a thread of its own and tells the observers when to decide again.
 * Run waits for the driver to say whether Coolvane is present, holds the state at not stable for
 * the start-up period, then follows a registry value through RunNotificationLoop. That value only
 * signals a change; the state itself comes from the driver through GetState, which other threads
 * may call too. Notify(2) asks for a new evaluation, Notify(0) for switching off.
 */
#include "coolvane_watcher.h"

#include <cstdio>
#include <exception>

#include "plat/handles.h"
#include "plat/sync.h"
#include "service_log.h"
#include "system_info.h"

using namespace plat;

// The thread runs this class's Run and uses its members, so it has to end here, before they are
// destroyed.
CWatcherCoolvane::~CWatcherCoolvane() {
  CThread::Stop(true);
  WaitForThreadEnd();
}

void CWatcherCoolvane::Start() {
  if (m_bRunning) return;
  // A thread that fails to start leaves m_bRunning false, so a later Start can try again.
  if (CThread::Start(0) != 0) return;
  m_bRunning = true;
}

int CWatcherCoolvane::GetState() {
  const char tag[] = "CWatcherCoolvane::GetState";
  if (m_bStartupOverride) return 0;
  try {
    DWORD out = 0;
    DriverQuery query = QueryPowerDriverDevice(kIoctlCoolvaneQuery, kCoolvaneQueryState, out);
    // A driver that cannot be opened gives -1 without the debug line; a query that fails after
    // opening logs 0 and then gives -1.
    if (query == DriverQuery::OpenFailed) return -1;
    bool ok = query == DriverQuery::Done;
    char line[32];
    std::snprintf(line, sizeof(line), "ulOut: 0x%.8X ", ok ? out : 0u);
    LogMessage(tag, line, LOG_DEBUG);
    if (!ok) return -1;
    if (out & kCoolvaneBit) {
      LogMessage(tag, "Coolvane State is Unstable", LOG_DEBUG);
      return 0;
    }
    LogMessage(tag, "Coolvane State is Stable", LOG_DEBUG);
    return 1;
  } catch (const std::exception& e) {
    LogMessage(tag, e.what(), LOG_ERROR);
    return -1;
  }
}

DWORD CWatcherCoolvane::Run(ULONG_PTR) {
  const char tag[] = "CWatcherCoolvane::Run";
  HKEY key = nullptr;
  HANDLE changeEvent = nullptr;
  DWORD result = 0;
  LogMessage(tag, "CwatcherCoolvane Entry", LOG_DEBUG);
  try {
    // A driver that cannot be reached is not a laptop without Coolvane: it is asked again, a pause
    // apart, until it answers or the watcher stops.
    CSystem::Presence presence = CSystem().CoolvanePresence();
    for (bool logged = false; presence == CSystem::Presence::Unknown; presence = CSystem().CoolvanePresence()) {
      if (!logged) {
        LogMessage(tag, "CoolvaneWatcher: the power-management driver does not answer; asking it again.", LOG_ERROR);
        logged = true;
      }
      // The wait on the stop event is also the pause between attempts. A stop leaves presence
      // Unknown, and the thread then ends with result 0.
      if (WaitForSingleObject(GetStopEvent(), kDriverRetryMs) != WAIT_TIMEOUT) break;
    }
    if (presence == CSystem::Presence::Unknown) {
      // Stopped while the driver did not answer.
    } else if (presence == CSystem::Presence::Absent) {
      LogMessage(tag, "CoolvaneWatcher thread cannot be started. System has no Coolvane installed.", LOG_ERROR);
      result = 1;
    } else if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kCoolvaneNotificationKey, 0, KEY_READ, &key) != ERROR_SUCCESS) {
      LogMessage(tag, "Coolvane registry access FAIL", LOG_DEBUG);
      key = nullptr;
    } else {
      LogMessage(tag, "If retOpen ==ERROR_SUECCESS", LOG_DEBUG);
      changeEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
      // The array serves only to check that all four events exist before the start-up rule begins.
      HANDLE waits[] = {changeEvent, GetStopEvent(), GetPauseEvent(), GetResumeEvent()};
      if (waits[0] && waits[1] && waits[2] && waits[3]) {
        LogMessage(tag, "hEvents&&123", LOG_DEBUG);
        // Start-up rule: the state reads "not stable" for a while, then a stable reading switches
        // DPR off. A stop ends the wait at once.
        m_bStartupOverride = true;
        // The override is set before this call, so an observer that answers by calling GetState
        // reads 0.
        Notify(2);
        bool stopped = WaitForSingleObject(GetStopEvent(), kStartupOverrideMs) != WAIT_TIMEOUT;
        m_bStartupOverride = false;
        if (!stopped) {
          // The override has to be cleared first, or GetState would still give 0. A reading of 0
          // or -1 sends nothing here.
          if (GetState() == 1) Notify(0);
          LogMessage(tag, "retOpen Com Entry", LOG_DEBUG);
          // Gives the change handler its first value to compare with.
          if (ReadNotificationValue(key, kCoolvaneNotificationValue, m_dwPrevious)) {
            LogMessage(tag, "retOpen == ERROR_SUCCESS", LOG_DEBUG);
          }
          const LoopTexts texts = {tag,
                                   "Entry Do loop",
                                   "retOpen != ERROR_SUCCESS",
                                   "CoolvaneWatcher thread Coolvane Event Detected.",
                                   "CoolvaneWatcher thread Reset Resume Event.",
                                   "CoolvaneWatcher thread Handle Pause Event.",
                                   "PCoolvaneWatcher thread Handle Pause Event failed."};
          RunNotificationLoop(key, changeEvent, kCoolvaneNotificationValue, texts,
                              [this] { HandleCoolvaneNotificationEvent(); });
        }
      }
    }
  } catch (const std::exception& e) {
    LogMessage(tag, e.what(), LOG_ERROR);
    result = 1;
  }
  if (key) RegCloseKey(key);
  if (changeEvent) CloseHandle(changeEvent);
  LogMessage(tag, "CwatcherCoolvane Exit", LOG_DEBUG);
  return result;
}

void CWatcherCoolvane::HandleCoolvaneNotificationEvent() {
  const char tag[] = "CWatcherCoolvane::HandleCoolvaneNotificationEvent";
  // XOR keeps the bits that differ, so a flip in either direction counts; a change in other bits
  // alone is only logged.
  if ((m_dwPrevious ^ m_dwCurrent) & kCoolvaneChangedBit) {
    LogMessage(tag, "Coolvane detects the status change.\n", LOG_DEBUG);
    // Readings of 1 and -1 both send 0; only a reading of 0 sends 2.
    Notify(GetState() != 0 ? 0 : 2);
  } else {
    LogMessage(tag, "Coolvane detects Unknown change.", LOG_DEBUG);
  }
}
