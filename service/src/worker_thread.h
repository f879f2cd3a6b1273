// CThread: a worker that owns one thread and three manual-reset events (stop, pause, resume).
#pragma once

#include "plat/types.h"

class CThread {
 public:
  CThread();
  virtual ~CThread();
  CThread(const CThread&) = delete;
  CThread& operator=(const CThread&) = delete;

  // Starts the thread once; 0, or the system error code when it could not be created.
  plat::DWORD Start(plat::ULONG_PTR parameter);
  // Sets the stop-requested flag and the stop event; with `wait`, gives a running thread up to
  // 300 ms to end. Returns the exit code read.
  plat::DWORD Stop(bool wait);

  plat::HANDLE GetStopEvent() const { return m_hStopEvent; }
  plat::HANDLE GetPauseEvent() const { return m_hPauseEvent; }
  plat::HANDLE GetResumeEvent() const { return m_hResumeEvent; }
  plat::HANDLE GetThreadHandle() const { return m_hThread; }
  plat::DWORD GetThreadId() const { return m_dwThreadId; }
  bool IsStopRequested() const { return m_bStopRequested != 0; }

  // Waits until the thread has ended; returns at once when it never started or when called on the
  // thread itself. Owners call it (after Stop) before the object goes away, so that no thread
  // outlives the object it runs in; every long step of a worker watches its stop event.
  void WaitForThreadEnd();

 protected:
  virtual plat::DWORD Run(plat::ULONG_PTR parameter);
  virtual void OnStart() {}
  virtual void OnExit() {}

 private:
  static plat::DWORD ThreadProc(plat::LPVOID object);

  plat::HANDLE m_hThread = nullptr;
  plat::DWORD m_dwThreadId = 0;
  plat::ULONG_PTR m_runParameter = 0;
  plat::DWORD m_dwExitCode = 0;
  plat::LONG m_bStopRequested = 0;
  plat::HANDLE m_hStopEvent = nullptr;
  plat::HANDLE m_hPauseEvent = nullptr;
  plat::HANDLE m_hResumeEvent = nullptr;
};
