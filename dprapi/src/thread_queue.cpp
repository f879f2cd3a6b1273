/*
 * Runs jobs one after another on a single thread, in the order they were pushed. Push adds to the
 * queue under the lock and signals the worker, which takes jobs from the front, runs them outside
 * the lock and releases them. Stop waits for the running job, then releases what is left in the
 * queue.
 */
#include "thread_queue.h"

#include "plat/handles.h"
#include "plat/threads.h"

using namespace plat;

CThreadQueue::CThreadQueue() { InitializeCriticalSection(&m_cs); }

CThreadQueue::~CThreadQueue() {
  Stop();
  DeleteCriticalSection(&m_cs);
}

int CThreadQueue::Start() {
  if (m_hThread != nullptr) return 1;
  m_hStop = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  m_hJobs = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  if (m_hStop == nullptr || m_hJobs == nullptr) return 0;
  m_hThread = CreateThread(nullptr, 0, &CThreadQueue::WorkerThread, this, 0, nullptr);
  return m_hThread != nullptr ? 1 : 0;
}

void CThreadQueue::Push(IGlobalTools::IJob* job) {
  // Work takes a null job to mean an empty queue, so null must never get in.
  if (job == nullptr) return;
  EnterCriticalSection(&m_cs);
  m_jobs.push_back(job);
  LeaveCriticalSection(&m_cs);
  if (m_hJobs != nullptr) SetEvent(m_hJobs);
}

DWORD CThreadQueue::WorkerThread(LPVOID self) {
  static_cast<CThreadQueue*>(self)->Work();
  return 0;
}

void CThreadQueue::Work() {
  const HANDLE handles[2] = {m_hStop, m_hJobs};
  for (;;) {
    if (WaitForMultipleObjects(2, handles, FALSE, INFINITE) != WAIT_OBJECT_0 + 1) return;
    // Several pushes can merge into one signal of the self-resetting event, so the queue is
    // emptied before the next wait.
    for (;;) {
      EnterCriticalSection(&m_cs);
      IGlobalTools::IJob* job = nullptr;
      if (!m_jobs.empty()) {
        job = m_jobs.front();
        m_jobs.pop_front();
      }
      LeaveCriticalSection(&m_cs);
      if (job == nullptr) break;
      job->Run();
      job->Release();
      // Checked between jobs so that Stop needn't wait for a long queue. This wait uses up the
      // signal, hence the direct return.
      if (WaitForSingleObject(m_hStop, 0) == WAIT_OBJECT_0) return;
    }
  }
}

void CThreadQueue::Stop() {
  if (m_hThread != nullptr) {
    SetEvent(m_hStop);
    // The lock is not held here, because the worker needs it to fetch jobs and could otherwise
    // never end.
    WaitForSingleObject(m_hThread, INFINITE);
    CloseHandle(m_hThread);
    m_hThread = nullptr;
  }
  EnterCriticalSection(&m_cs);
  for (IGlobalTools::IJob* job : m_jobs) job->Release();
  m_jobs.clear();
  LeaveCriticalSection(&m_cs);
  if (m_hStop != nullptr) CloseHandle(m_hStop);
  if (m_hJobs != nullptr) CloseHandle(m_hJobs);
  m_hStop = m_hJobs = nullptr;
}

void CThreadQueue::Release() { delete this; }
