// Critical sections: recursive in-process locks behind the CRITICAL_SECTION a program embeds.
#include <atomic>
#include <mutex>

#include "internal/kobject.h"
#include "plat/sync.h"

namespace plat {
namespace {

// The recursive mutex does the blocking; owner and depth shadow its state because a standard mutex
// cannot be asked who holds it, which LeaveCriticalSection must know before unlocking.
struct CriticalSectionImpl {
  std::recursive_mutex lock;
  std::atomic<DWORD> owner{0};
  LONG depth = 0;  // touched only by the owner
};

// The lock behind a critical section; made on first use when the section was only zero-filled.
CriticalSectionImpl* ImplOf(LPCRITICAL_SECTION section) {
  void* current = __atomic_load_n(&section->Impl, __ATOMIC_ACQUIRE);
  if (current != nullptr) return static_cast<CriticalSectionImpl*>(current);
  auto* made = new CriticalSectionImpl;
  void* expected = nullptr;
  // Threads racing on first use may each build a lock, but only one pointer is installed. A loser
  // deletes its own and returns `expected`, which the failed exchange filled with the winner's.
  if (__atomic_compare_exchange_n(&section->Impl, &expected, static_cast<void*>(made), false, __ATOMIC_ACQ_REL,
                                  __ATOMIC_ACQUIRE)) {
    return made;
  }
  delete made;
  return static_cast<CriticalSectionImpl*>(expected);
}

// Call only with the lock held, since depth is a plain LONG. Entering twice gives depth 2 and
// needs two leaves.
void Entered(CriticalSectionImpl* impl) {
  impl->owner.store(detail::CurrentThreadId(), std::memory_order_relaxed);
  ++impl->depth;
}

}  // namespace

void InitializeCriticalSection(LPCRITICAL_SECTION lpCriticalSection) {
  if (lpCriticalSection == nullptr) return;
  __atomic_store_n(&lpCriticalSection->Impl, static_cast<void*>(new CriticalSectionImpl), __ATOMIC_RELEASE);
}

BOOL InitializeCriticalSectionAndSpinCount(LPCRITICAL_SECTION lpCriticalSection, DWORD) {
  if (lpCriticalSection == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  InitializeCriticalSection(lpCriticalSection);
  return TRUE;
}

void EnterCriticalSection(LPCRITICAL_SECTION lpCriticalSection) {
  if (lpCriticalSection == nullptr) return;
  CriticalSectionImpl* impl = ImplOf(lpCriticalSection);
  impl->lock.lock();
  Entered(impl);
}

// Succeeds again for the thread already inside, and each success needs its own leave.
BOOL TryEnterCriticalSection(LPCRITICAL_SECTION lpCriticalSection) {
  if (lpCriticalSection == nullptr) return FALSE;
  CriticalSectionImpl* impl = ImplOf(lpCriticalSection);
  if (!impl->lock.try_lock()) return FALSE;
  Entered(impl);
  return TRUE;
}

void LeaveCriticalSection(LPCRITICAL_SECTION lpCriticalSection) {
  if (lpCriticalSection == nullptr) return;
  // Read directly rather than through ImplOf, so leaving a section never entered creates no lock.
  void* current = __atomic_load_n(&lpCriticalSection->Impl, __ATOMIC_ACQUIRE);
  if (current == nullptr) return;
  auto* impl = static_cast<CriticalSectionImpl*>(current);
  // Leaving a section the thread does not hold would corrupt the lock; it is ignored.
  if (impl->owner.load(std::memory_order_relaxed) != detail::CurrentThreadId() || impl->depth == 0) return;
  // Owner is cleared before the unlock; afterwards, a late zero could overwrite the next holder's
  // id and make its leave be ignored.
  if (--impl->depth == 0) impl->owner.store(0, std::memory_order_relaxed);
  impl->lock.unlock();
}

void DeleteCriticalSection(LPCRITICAL_SECTION lpCriticalSection) {
  if (lpCriticalSection == nullptr) return;
  // Swapping in null makes a repeated delete harmless, and a later enter builds a fresh lock. No
  // thread may still hold or await the old one.
  void* current = __atomic_exchange_n(&lpCriticalSection->Impl, static_cast<void*>(nullptr), __ATOMIC_ACQ_REL);
  delete static_cast<CriticalSectionImpl*>(current);
}

}  // namespace plat
