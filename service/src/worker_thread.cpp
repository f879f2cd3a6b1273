/*
 * Runs a derived class's Run on a thread of its own and signals it through events. ThreadProc
 * calls OnStart, Run and OnExit in that order, while Stop only asks for the end and
 * WaitForThreadEnd waits for it without limit.
 */
#include "worker_thread.h"

#include <initializer_list>

#include "plat/errors.h"
#include "plat/handles.h"
#include "plat/sync.h"
#include "plat/threads.h"

using namespace plat;

namespace {
constexpr DWORD kStopJoinMs = 300;
}

CThread::CThread() {
  m_hStopEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  m_hPauseEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  m_hResumeEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
}

CThread::~CThread() {
  if (m_hThread) {
    Stop(true);
    // Stop waits 300 ms at most, so this second wait is what keeps the handles open until the
    // thread has ended.
    WaitForThreadEnd();
  }
  for (HANDLE h : {m_hStopEvent, m_hPauseEvent, m_hResumeEvent, m_hThread}) {
    if (h) CloseHandle(h);
  }
}

DWORD CThread::Start(ULONG_PTR parameter) {
  m_runParameter = parameter;
  m_hThread = CreateThread(nullptr, 0, &CThread::ThreadProc, this, 0, &m_dwThreadId);
  if (!m_hThread) return GetLastError();
  m_dwExitCode = 0xFFFFFFFFu;
  return 0;
}

DWORD CThread::Stop(bool wait) {
  InterlockedExchange(&m_bStopRequested, 1);
  if (m_hStopEvent) SetEvent(m_hStopEvent);
  if (m_hThread) {
    GetExitCodeThread(m_hThread, &m_dwExitCode);
    // A worker that deletes itself at its end (OnExit) does not wait for its own thread.
    if (m_dwExitCode == STILL_ACTIVE && wait && GetCurrentThreadId() != m_dwThreadId) {
      WaitForSingleObject(m_hThread, kStopJoinMs);
    }
  }
  return m_dwExitCode;
}

void CThread::WaitForThreadEnd() {
  // A thread waiting for its own end would never return.
  if (!m_hThread || GetCurrentThreadId() == m_dwThreadId) return;
  WaitForSingleObject(m_hThread, INFINITE);
}

DWORD CThread::Run(ULONG_PTR) { return m_dwExitCode; }

DWORD CThread::ThreadProc(LPVOID object) {
  auto* self = static_cast<CThread*>(object);
  self->OnStart();
  self->Run(self->m_runParameter);
  self->OnExit();  // may delete the object: touch nothing after it
  // An ended thread therefore still reads as STILL_ACTIVE in Stop, whose wait then returns at
  // once.
  return STILL_ACTIVE;
}
