// CThreadQueue: one worker thread that runs queued jobs in order.
#pragma once

#include <deque>

#include "global_tools.h"
#include "plat/sync.h"

class CThreadQueue final : public IGlobalTools::IThreadQueue {
 public:
  CThreadQueue();
  ~CThreadQueue() override;

  // 1 when the worker was started.
  int Start() override;
  // Ends the worker and releases the jobs still queued without running them.
  void Stop() override;
  void Push(IGlobalTools::IJob* job) override;
  void Release() override;

 private:
  static plat::DWORD WorkerThread(plat::LPVOID self);
  void Work();

  plat::CRITICAL_SECTION m_cs;
  std::deque<IGlobalTools::IJob*> m_jobs;
  plat::HANDLE m_hStop = nullptr;
  plat::HANDLE m_hJobs = nullptr;  // set while jobs wait
  plat::HANDLE m_hThread = nullptr;
};
