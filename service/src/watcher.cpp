#include "watcher.h"

#include "plat/sync.h"

void CWatcher::SetResumeEvent() { plat::SetEvent(GetResumeEvent()); }
void CWatcher::SetPauseEvent() { plat::SetEvent(GetPauseEvent()); }

void CWatcher::ReleaseWhenEnded() {
  // A watcher whose thread never started has no end to wait for.
  if (!GetThreadHandle() || m_handoff.exchange(kMarked) == kEnded) delete this;
}

void CWatcher::OnExit() {
  if (m_handoff.exchange(kEnded) == kMarked) delete this;
}
