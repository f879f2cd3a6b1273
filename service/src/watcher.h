// What the application asks of its two watchers (proximity sensor and Coolvane): each is a
// subject of IObsvrPSensor observers with a thread of its own, and a reading of its state.
#pragma once

#include <atomic>

#include "observers.h"
#include "plat/registry.h"
#include "plat/sync.h"
#include "service_log.h"
#include "watch_service.h"
#include "worker_thread.h"

class CWatcher : public CWatchService<IObsvrPSensor>, public CThread {
 public:
  using CWatchService<IObsvrPSensor>::Start;
  using CWatchService<IObsvrPSensor>::Stop;

  // The current reading: proximity 1 near, 0 not near; Coolvane 1 stable, 0 not stable; -1 failed.
  virtual int GetState() = 0;
  // When running, asks the thread to end (waiting up to 300 ms with `wait`). The observer list is
  // left as it is.
  void Stop(bool wait) override;
  void Stop() override { Stop(false); }
  // When running, set the thread's resume event / pause event.
  virtual void Resume() {
    if (m_bRunning) SetResumeEvent();
  }
  virtual void Pause() {
    if (m_bRunning) SetPauseEvent();
  }
  // Hands the watcher over to its own thread: it deletes itself when the thread ends, or is deleted
  // here and now when the thread has ended already (or never ran). The caller must not touch it
  // afterwards. Used when the watcher is replaced after a resume.
  void ReleaseWhenEnded();
  bool HasReplacementMark() const { return m_handoff.load() == kMarked; }

 protected:
  // What a watcher's notification loop says, under its own tag; a null text is not logged.
  struct LoopTexts {
    const char* tag;
    const char* loopEntry;       // each time round
    const char* armFailed;       // the change notification could not be asked for (the loop ends)
    const char* changeDetected;  // the value was read after a change
    const char* resumeReset;     // the resume event was reset
    const char* pauseSeen;       // the pause event came
    const char* pauseFailed;     // the pause ended with the stop event (the loop ends), at ERROR
  };
  // Waits for changes under `key` until the stop event: each change re-reads `valueName` into
  // m_dwCurrent, calls `onChange` and keeps the value as m_dwPrevious.
  template <class OnChange>
  void RunNotificationLoop(plat::HKEY key, plat::HANDLE changeEvent, const char* valueName, const LoopTexts& texts,
                           OnChange onChange);
  void Notify(int state);
  bool HandlePauseEvent(const char* tag);

  plat::DWORD m_dwPrevious = 0;
  plat::DWORD m_dwCurrent = 0;

  // Deletes the watcher when it was handed over; the last act of its thread.
  void OnExit() override;
  void SetResumeEvent();
  void SetPauseEvent();

 private:
  static constexpr int kOwned = 0;   // its owner deletes it
  static constexpr int kMarked = 1;  // its thread deletes it at the end
  static constexpr int kEnded = 2;   // its thread has ended; whoever hands it over deletes it
  std::atomic<int> m_handoff{kOwned};
};

// Where the power-management service reports its changes.
inline constexpr char kPSensorNotificationKey[] = "SYSTEM\\CurrentControlSet\\Services\\ZQXPMSVC\\Parameters\\Notification";
inline constexpr char kPSensorNotificationValue[] = "Type2";
inline constexpr char kCoolvaneNotificationKey[] =
    "SYSTEM\\CurrentControlSet\\Services\\ZQXPMSVC\\Parameters2\\Type20\\Notification";
inline constexpr char kCoolvaneNotificationValue[] = "Type22";

inline constexpr plat::DWORD kObjectNearBit = 0x2000000;  // bit 25 changed: an object came near
inline constexpr plat::DWORD kObjectGoneBit = 0x4000000;  // bit 26 changed: the object left
inline constexpr plat::DWORD kCoolvaneChangedBit = 0x80;  // bit 7 changed: the Coolvane state changed



// Reads a DWORD value of an open key; false when it cannot be read.
bool ReadNotificationValue(plat::HKEY key, const char* name, plat::DWORD& value);

template <class OnChange>
void CWatcher::RunNotificationLoop(plat::HKEY key, plat::HANDLE changeEvent, const char* valueName,
                                   const LoopTexts& texts, OnChange onChange) {
  using namespace plat;
  HANDLE waits[] = {changeEvent, GetStopEvent(), GetPauseEvent(), GetResumeEvent()};
  for (;;) {
    if (texts.loopEntry) LogMessage(texts.tag, texts.loopEntry, LOG_DEBUG);
    if (RegNotifyChangeKeyValue(key, TRUE, 0xF, changeEvent, TRUE) != ERROR_SUCCESS) {
      if (texts.armFailed) LogMessage(texts.tag, texts.armFailed, LOG_DEBUG);
      break;
    }
    // A change written after the last reading but before the notification was asked for again
    // sets no event: it is seen here instead of waiting for the next change.
    DWORD latest = 0;
    if (ReadNotificationValue(key, valueName, latest) && latest != m_dwPrevious) {
      m_dwCurrent = latest;
      if (texts.changeDetected) LogMessage(texts.tag, texts.changeDetected, LOG_DEBUG);
      onChange();
      m_dwPrevious = m_dwCurrent;
    }
    DWORD wait = WaitForMultipleObjects(4, waits, FALSE, INFINITE);
    if (wait == WAIT_OBJECT_0) {
      if (ReadNotificationValue(key, valueName, m_dwCurrent)) {
        if (texts.changeDetected) LogMessage(texts.tag, texts.changeDetected, LOG_DEBUG);
        onChange();
        m_dwPrevious = m_dwCurrent;
      }
    } else if (wait == WAIT_OBJECT_0 + 3) {
      LogMessage(texts.tag, texts.resumeReset, LOG_DEBUG);
      ResetEvent(GetResumeEvent());
    } else if (wait == WAIT_OBJECT_0 + 2) {
      if (texts.pauseSeen) LogMessage(texts.tag, texts.pauseSeen, LOG_DEBUG);
      if (!HandlePauseEvent(texts.tag)) {
        LogMessage(texts.tag, texts.pauseFailed, LOG_ERROR);
        break;
      }
    }
    ResetEvent(changeEvent);
    if (wait == WAIT_FAILED || wait == WAIT_OBJECT_0 + 1) break;
  }
}
