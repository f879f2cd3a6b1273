// What the application asks of its two watchers (proximity sensor and Coolvane): each is a
// subject of IObsvrPSensor observers with a thread of its own, and a reading of its state.
#pragma once

#include <atomic>

#include "observers.h"
#include "plat/registry.h"
#include "watch_service.h"
#include "worker_thread.h"

class CWatcher : public CWatchService<IObsvrPSensor>, public CThread {
 public:
  using CWatchService<IObsvrPSensor>::Start;
  using CWatchService<IObsvrPSensor>::Stop;

  // The current reading: proximity 1 near, 0 not near; Coolvane 1 stable, 0 not stable; -1 failed.
  virtual int GetState() = 0;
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


// Waits for the resume or the stop event after a pause; false when the watcher is to end.
bool WaitOutPause(CThread& worker, const char* tag);

// Reads a DWORD value of an open key; false when it cannot be read.
bool ReadNotificationValue(plat::HKEY key, const char* name, plat::DWORD& value);
