/*
 * Runs jobs on worker threads that one dispatcher thread feeds. Push queues a job and wakes the
 * dispatcher, which gives it to the worker at the front of the free list; that worker runs the
 * job, releases it and puts itself back at the end. One lock covers the job queue and another the
 * worker lists, and the code here never holds both at once. Stop has to end the dispatcher before
 * the workers, because the dispatcher can still start new ones.
 */
#include "thread_pools.h"

#include <algorithm>
#include <cstdio>
#include <thread>

#include "plat/clock.h"
#include "plat/handles.h"
#include "plat/threads.h"

using namespace plat;

CThreadPools::CThreadPools() {
  InitializeCriticalSection(&m_csJobs);
  InitializeCriticalSection(&m_csWorkers);
}

CThreadPools::~CThreadPools() {
  // Stop comes first because the threads still use both critical sections until they have ended.
  Stop();
  DeleteCriticalSection(&m_csWorkers);
  DeleteCriticalSection(&m_csJobs);
}

CThreadPools::Worker* CThreadPools::StartWorker() {
  auto* worker = new Worker;
  worker->pool = this;
  worker->hStop = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  worker->hJob = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  if (worker->hStop != nullptr && worker->hJob != nullptr) {
    worker->hThread = CreateThread(nullptr, 0, &CThreadPools::WorkerThread, worker, 0, nullptr);
  }
  // Covers a failed event as well as a failed thread, since the thread is only created once both
  // events exist. EndWorker copes with such a half-built worker.
  if (worker->hThread == nullptr) {
    EndWorker(worker);
    return nullptr;
  }
  return worker;
}

void CThreadPools::EndWorker(Worker* worker) {
  if (worker->hThread != nullptr) {
    SetEvent(worker->hStop);
    WaitForSingleObject(worker->hThread, INFINITE);
    CloseHandle(worker->hThread);
  }
  if (worker->job != nullptr) worker->job->Release();  // handed over but never started
  if (worker->hStop != nullptr) CloseHandle(worker->hStop);
  if (worker->hJob != nullptr) CloseHandle(worker->hJob);
  delete worker;
}

int CThreadPools::Start() {
  if (m_hDispatcher != nullptr) return 1;
  m_bStopped = false;
  // hardware_concurrency may return 0, which counts as one processor here. With 8 processors the
  // loop below asks for 18 workers, with an unknown number for 4.
  const unsigned processors = std::max(1u, std::thread::hardware_concurrency());
  for (unsigned i = 0; i < 2 * processors + 2; ++i) {
    if (Worker* worker = StartWorker()) {
      EnterCriticalSection(&m_csWorkers);
      m_all.push_back(worker);
      m_free.push_back(worker);
      LeaveCriticalSection(&m_csWorkers);
    }
  }
  if (!m_free.empty()) {
    m_hStop = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    m_hJobs = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    m_hDispatcher = CreateThread(nullptr, 0, &CThreadPools::DispatchThread, this, 0, nullptr);
    // Without a dispatcher nothing would hand out jobs, so the workers are ended again and Push
    // refuses from then on.
    if (m_hDispatcher == nullptr) Stop();
  }
  return 1;
}

// On true the pool owns the job and releases it, whether it ran or not; on false the job stays
// with the caller. Null is refused because Dispatch reads a null job as an empty queue.
bool CThreadPools::Push(IGlobalTools::IJob* job) {
  if (job == nullptr) return false;
  EnterCriticalSection(&m_csJobs);
  const bool open = !m_bStopped && m_hDispatcher != nullptr;
  if (open) m_jobs.push_back(job);
  LeaveCriticalSection(&m_csJobs);
  if (open) SetEvent(m_hJobs);
  return open;
}

DWORD CThreadPools::WorkerThread(LPVOID param) {
  auto* worker = static_cast<Worker*>(param);
  const HANDLE handles[2] = {worker->hStop, worker->hJob};
  // When both events are set the lower index wins, so stop goes before a job just handed over.
  // EndWorker then releases that job.
  while (WaitForMultipleObjects(2, handles, FALSE, INFINITE) == WAIT_OBJECT_0 + 1) {
    IGlobalTools::IJob* job = worker->job;
    // Cleared before the run, so that EndWorker can't release the same job a second time.
    worker->job = nullptr;
    if (job != nullptr) {
      ++worker->done;
      job->Run();
      job->Release();
    }
    CThreadPools* pool = worker->pool;
    EnterCriticalSection(&pool->m_csWorkers);
    pool->m_free.push_back(worker);
    LeaveCriticalSection(&pool->m_csWorkers);
  }
  return 0;
}

DWORD CThreadPools::DispatchThread(LPVOID self) {
  static_cast<CThreadPools*>(self)->Dispatch();
  return 0;
}

// Returns false when no worker is free, and the job then still belongs to the caller. The job
// pointer is stored before the event is set, so the woken worker finds it.
bool CThreadPools::HandToFreeWorker(IGlobalTools::IJob* job) {
  EnterCriticalSection(&m_csWorkers);
  Worker* worker = nullptr;
  if (!m_free.empty()) {
    worker = m_free.front();
    m_free.erase(m_free.begin());
    worker->job = job;
    SetEvent(worker->hJob);
  }
  LeaveCriticalSection(&m_csWorkers);
  return worker != nullptr;
}

void CThreadPools::Dispatch() {
  const HANDLE handles[2] = {m_hStop, m_hJobs};
  for (;;) {
    if (WaitForMultipleObjects(2, handles, FALSE, INFINITE) != WAIT_OBJECT_0 + 1) return;
    // The event resets itself and several pushes may leave just one signal, so each wake-up
    // empties the whole queue. The stop event is not looked at until then.
    for (;;) {
      EnterCriticalSection(&m_csJobs);
      IGlobalTools::IJob* job = nullptr;
      if (!m_jobs.empty()) {
        job = m_jobs.front();
        m_jobs.pop_front();
      }
      LeaveCriticalSection(&m_csJobs);
      if (job == nullptr) break;
      if (HandToFreeWorker(job)) continue;
      std::printf("get free thread fail \r\n");
      // Gives a busy worker a moment to come free before another thread is started. Jobs behind
      // this one wait as well.
      Sleep(300);
      if (HandToFreeWorker(job)) continue;
      Worker* worker = StartWorker();
      if (worker == nullptr) {
        job->Release();
        continue;
      }
      worker->job = job;
      EnterCriticalSection(&m_csWorkers);
      // The new worker is busy at once, so it joins only the full list here. WorkerThread adds it
      // to the free list after this job, and it stays in the pool until Stop.
      m_all.push_back(worker);
      LeaveCriticalSection(&m_csWorkers);
      SetEvent(worker->hJob);
      std::printf("get free thread fail, new a thread to execute job \r\n");
    }
  }
}

void CThreadPools::Stop() {
  EnterCriticalSection(&m_csJobs);
  m_bStopped = true;
  LeaveCriticalSection(&m_csJobs);
  if (m_hDispatcher != nullptr) {
    SetEvent(m_hStop);
    WaitForSingleObject(m_hDispatcher, INFINITE);
    CloseHandle(m_hDispatcher);
    m_hDispatcher = nullptr;
  }
  // A worker busy with a job finishes it before it sees its stop event.
  EnterCriticalSection(&m_csWorkers);
  std::vector<Worker*> all;
  // The list is taken out under the lock but the workers are ended outside it: a finishing worker
  // needs this lock to put itself back, and waiting for it while holding the lock would hang.
  all.swap(m_all);
  m_free.clear();
  LeaveCriticalSection(&m_csWorkers);
  for (Worker* worker : all) EndWorker(worker);
  EnterCriticalSection(&m_csWorkers);
  m_free.clear();  // workers that put themselves back while ending
  LeaveCriticalSection(&m_csWorkers);
  EnterCriticalSection(&m_csJobs);
  for (IGlobalTools::IJob* job : m_jobs) job->Release();
  m_jobs.clear();
  LeaveCriticalSection(&m_csJobs);
  if (m_hStop != nullptr) CloseHandle(m_hStop);
  if (m_hJobs != nullptr) CloseHandle(m_hJobs);
  m_hStop = m_hJobs = nullptr;
}

void CThreadPools::Release() { delete this; }
