// One run of the tool per folder at a time: the tool takes the lock of its own folder and that of
// the folder its results go to (LOG_PATH may point several tool folders at one). The runs of a
// folder share its result files (the XML file that every run appends to and rewrites at its end,
// tmp.xml, the run log and CSV named by the second): a second start on the same folder waits for
// the first run to end, at most kRunLockWaitMs, and otherwise ends without touching them. A run
// that was killed leaves no lock behind.
#pragma once

#include "plat/types.h"

inline constexpr plat::DWORD kRunLockWaitMs = 5 * 60 * 1000;

class RunLock {
 public:
  RunLock() = default;
  RunLock(const RunLock&) = delete;
  RunLock& operator=(const RunLock&) = delete;
  ~RunLock();

  // Takes the folder's lock, waiting for a run that holds it (the console says so). False when
  // that run did not end in time or the lock could not be made; the console says why.
  bool Take(const char* szFolder);

 private:
  plat::HANDLE m_hMutex = nullptr;
  bool m_bOwned = false;
};
