// CThreadPools: a pool of 2 x processors + 2 workers fed by a dispatcher thread; when no worker
// is free for a job, one more is started for it.
#pragma once

#include <deque>
#include <vector>

#include "global_tools.h"
#include "plat/sync.h"

class CThreadPools final : public IGlobalTools::IThreadPools {
 public:
  CThreadPools();
  ~CThreadPools() override;

  // false after Stop.
  bool Push(IGlobalTools::IJob* job) override;
  int Start() override;
  // Ends the dispatcher, then each worker (a running job is finished first), and releases the
  // jobs still queued without running them.
  void Stop() override;
  void Release() override;

 private:
  struct Worker {
    CThreadPools* pool = nullptr;
    plat::HANDLE hStop = nullptr;
    plat::HANDLE hJob = nullptr;
    plat::HANDLE hThread = nullptr;
    IGlobalTools::IJob* job = nullptr;
    long done = 0;
  };

  Worker* StartWorker();
  static void EndWorker(Worker* worker);
  static plat::DWORD WorkerThread(plat::LPVOID worker);
  static plat::DWORD DispatchThread(plat::LPVOID self);
  void Dispatch();
  bool HandToFreeWorker(IGlobalTools::IJob* job);

  plat::CRITICAL_SECTION m_csJobs;
  plat::CRITICAL_SECTION m_csWorkers;
  std::deque<IGlobalTools::IJob*> m_jobs;
  std::vector<Worker*> m_all;
  std::vector<Worker*> m_free;
  plat::HANDLE m_hStop = nullptr;
  plat::HANDLE m_hJobs = nullptr;
  plat::HANDLE m_hDispatcher = nullptr;
  bool m_bStopped = false;
};
