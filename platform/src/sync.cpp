// Events, mutexes within the process, and waits on any waitable object.
//
// Every in-process object changes its signal state under WaitLock() and wakes the threads that
// wait on it; each sleeps on a condition of its own until its objects satisfy the wait or the
// deadline passes. Named mutexes live in memory shared with other processes: a wait on one alone
// blocks in its own timed lock; a wait that mixes one with other objects tries it at a short
// interval.
#include "plat/sync.h"

#include <array>
#include <map>
#include <string>
#include <vector>

#include "internal/clock.h"
#include "internal/kobject.h"
#include "internal/named_mutex.h"
#include "plat/handles.h"
#include "plat/text.h"
#include "protocol/text.h"

namespace plat {
namespace detail {
namespace {

// How often a wait that mixes a named mutex with other objects tries the mutex again.
constexpr auto kSharedRetryInterval = std::chrono::milliseconds(5);
// Recursion limit of a mutex, as on Windows.
constexpr DWORD kMutexRecursionLimit = 0x7FFFFFFF;

// All state here is read and changed under WaitLock(). The object can produce a shared_ptr to
// itself because AcquireLocked enters it in the taking thread's list, so it must be created
// through make_shared.
class MutexObject : public KernelObject, public std::enable_shared_from_this<MutexObject> {
 public:
  bool IsWaitable() const override { return true; }
  bool IsSignaledLocked(DWORD threadId) const override {
    // The answer depends on who asks: a held mutex is signalled for its owner, which lets a
    // recursive wait succeed at once, and unsignalled for other threads. At the recursion limit
    // even the owner finds it unsignalled, which keeps count_ from going past the limit.
    return owner_ == 0 || (owner_ == threadId && count_ < kMutexRecursionLimit);
  }
  void AcquireLocked(DWORD threadId) override;
  bool WasAbandonedLocked() const override { return lastTakeAbandoned_; }

  // False when `threadId` does not own the mutex.
  bool ReleaseLocked(DWORD threadId) {
    if (owner_ != threadId || count_ == 0) return false;
    // Each take needs its own release: a mutex taken three times stays owned through two releases
    // and becomes free at the third.
    if (--count_ == 0) owner_ = 0;
    return true;
  }
  bool OwnedByLocked(DWORD threadId) const { return owner_ == threadId && count_ > 0; }
  // Drops all levels of recursion at once. The mutex is free afterwards, and abandoned_ stays set
  // until the next thread takes it.
  void AbandonLocked() {
    owner_ = 0;
    count_ = 0;
    abandoned_ = true;
  }

 private:
  DWORD owner_ = 0;
  DWORD count_ = 0;
  bool abandoned_ = false;
  // Describes the latest take, while abandoned_ describes the state left for the next one. A wait
  // reads it right after AcquireLocked under the same hold of WaitLock(), before another take can
  // overwrite it.
  bool lastTakeAbandoned_ = false;
};

// The in-process mutexes the calling thread took, so that they are abandoned when it ends. The
// list is reached through a plain pointer (valid until the thread's storage is destroyed) and a
// guard object whose destructor abandons them for threads that end without OnThreadEnding.
struct OwnedMutexes {
  // Weak references, so the list does not keep a mutex alive after its other users have let go. An
  // entry may also outlive the ownership it was made for, since a release does not remove it;
  // readers must check OwnedByLocked.
  std::vector<std::weak_ptr<MutexObject>> items;
};
thread_local OwnedMutexes* t_owned = nullptr;

void AbandonOwnedMutexes() {
  OwnedMutexes* owned = t_owned;
  if (owned == nullptr) return;
  const DWORD self = CurrentThreadId();
  {
    std::lock_guard<std::mutex> guard(WaitLock());
    for (auto& weak : owned->items) {
      // Skips mutexes that are gone, were released earlier or now belong to another thread. If a
      // mutex is listed twice, the first entry frees it and the second no longer finds it owned.
      if (auto mutex = weak.lock(); mutex && mutex->OwnedByLocked(self)) mutex->AbandonLocked();
    }
    owned->items.clear();
  }
  // Several mutexes may have become free, so no single one is named. The call comes after the
  // block above has let go of WaitLock(), the same order as in ReleaseMutex.
  WakeWaiters(nullptr);
}

struct OwnedMutexesGuard {
  ~OwnedMutexesGuard() {
    // Must come before the delete, because it walks the list. If OnThreadEnding ran earlier, the
    // list is already empty and nothing is abandoned twice.
    AbandonOwnedMutexes();
    delete t_owned;
    t_owned = nullptr;
  }
};
thread_local OwnedMutexesGuard t_ownedGuard;

// With WaitLock held.
void TrackOwned(const std::shared_ptr<MutexObject>& mutex, DWORD self) {
  if (t_owned == nullptr) {
    static_cast<void>(&t_ownedGuard);  // makes the guard live on this thread
    t_owned = new OwnedMutexes;
  }
  auto& items = t_owned->items;
  if (items.size() >= 16) {
    std::erase_if(items, [self](const std::weak_ptr<MutexObject>& weak) {
      auto held = weak.lock();
      return !held || !held->OwnedByLocked(self);
    });
  }
  items.push_back(mutex);
}

void MutexObject::AcquireLocked(DWORD threadId) {
  // Callers make sure the mutex is signalled for this thread first, as no check is made here. A
  // recursive take only raises the count: the thread's list already has the mutex, and an
  // abandonment reported by the first take is not reported again.
  if (owner_ == threadId && count_ > 0) {
    ++count_;
    lastTakeAbandoned_ = false;
    return;
  }
  owner_ = threadId;
  count_ = 1;
  // The mark moves from the mutex to this one take. If a thread ends while owning the mutex, the
  // next owner sees it as abandoned, and the owner after that gets an ordinary take.
  lastTakeAbandoned_ = abandoned_;
  abandoned_ = false;
  TrackOwned(shared_from_this(), threadId);
}

// ---- names ----

// Kernel object names: "Global\" and "Local\" prefixes name the same object as the bare name here,
// since a laptop has one session. Names are case-sensitive, as Windows object names are.
bool NormaliseName(std::string& name) {
  // The length is counted in bytes of the narrow string and before a prefix is removed, so the
  // prefix uses up part of the limit.
  if (name.size() > MAX_PATH) {
    SetLastError(ERROR_FILENAME_EXCED_RANGE);
    return false;
  }
  for (const char* prefix : {"Global\\", "Local\\"}) {
    const std::string_view p(prefix);
    // The prefix is matched without regard to case, though the rest of the name is not:
    // "global\Foo" and "Foo" are one object, "foo" is another. At most one prefix is removed, so
    // "Global\Local\x" becomes "Local\x".
    if (name.size() >= p.size() && testbed::EqualsNoCase(std::string_view(name).substr(0, p.size()), p)) {
      name.erase(0, p.size());
      break;
    }
  }
  return true;
}

// UTF-16 to UTF-8; an unpaired surrogate becomes U+FFFD.
std::string Narrow(LPCWSTR text) { return WideToUtf8(text); }

struct EventNames {
  std::mutex lock;
  // Weak references let a named event end with its last user; the name alone does not hold it. An
  // expired entry counts as absent, and the next creation of a named event clears it away.
  std::map<std::string, std::weak_ptr<EventObject>> events;
};

EventNames& Events() {
  // Never deleted, so threads still running while the process exits can go on using the table.
  static EventNames* names = new EventNames;
  return *names;
}

HANDLE CreateEventNamed(LPCSTR rawName, bool manualReset, bool initialState) {
  if (rawName == nullptr || rawName[0] == '\0') {
    SetLastError(ERROR_SUCCESS);
    return InsertHandle(std::make_shared<EventObject>(manualReset, initialState));
  }
  std::string name(rawName);
  if (!NormaliseName(name)) return nullptr;
  EventNames& names = Events();
  // Held from the lookup to the insertion, so two threads that create the same name at once end up
  // with one event.
  std::lock_guard<std::mutex> guard(names.lock);
  std::erase_if(names.events, [](const auto& entry) { return entry.second.expired(); });
  // An existing event keeps its own reset mode and state; the arguments of this call are ignored.
  // For a new name the index operator makes an empty entry, whose lock() gives null, and the code
  // below fills it.
  if (auto existing = names.events[name].lock()) {
    HANDLE handle = InsertHandle(existing);
    SetLastError(ERROR_ALREADY_EXISTS);
    return handle;
  }
  auto event = std::make_shared<EventObject>(manualReset, initialState);
  names.events[name] = event;
  SetLastError(ERROR_SUCCESS);
  return InsertHandle(event);
}

HANDLE OpenEventNamed(LPCSTR rawName) {
  if (rawName == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  std::string name(rawName);
  if (!NormaliseName(name)) return nullptr;
  EventNames& names = Events();
  std::lock_guard<std::mutex> guard(names.lock);
  auto it = names.events.find(name);
  std::shared_ptr<EventObject> existing = it == names.events.end() ? nullptr : it->second.lock();
  if (!existing) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return nullptr;
  }
  return InsertHandle(existing);
}

HANDLE CreateMutexNamed(LPCSTR rawName, bool initialOwner) {
  if (rawName == nullptr || rawName[0] == '\0') {
    auto mutex = std::make_shared<MutexObject>();
    if (initialOwner) {
      // No other thread can know the mutex yet, but AcquireLocked expects WaitLock() to be held.
      // Going through it also enters the mutex in this thread's list, so that it is abandoned if
      // the thread ends as owner.
      std::lock_guard<std::mutex> guard(WaitLock());
      mutex->AcquireLocked(CurrentThreadId());
    }
    SetLastError(ERROR_SUCCESS);
    return InsertHandle(mutex);
  }
  std::string name(rawName);
  if (!NormaliseName(name)) return nullptr;
  bool existed = false;
  DWORD error = ERROR_SUCCESS;
  auto mutex = NamedMutexObject::Open(name, /*create=*/true, initialOwner, existed, error);
  if (!mutex) {
    SetLastError(error);
    return nullptr;
  }
  HANDLE handle = InsertHandle(mutex);
  SetLastError(existed ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
  return handle;
}

HANDLE OpenMutexNamed(LPCSTR rawName) {
  if (rawName == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  std::string name(rawName);
  if (!NormaliseName(name)) return nullptr;
  // Reached with an empty name, or with one that was just a prefix such as "Global\". Both are
  // reported as not found without asking for a shared mutex.
  if (name.empty()) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return nullptr;
  }
  bool existed = false;
  DWORD error = ERROR_SUCCESS;
  auto mutex = NamedMutexObject::Open(name, /*create=*/false, /*initialOwner=*/false, existed, error);
  if (!mutex) {
    SetLastError(error);
    return nullptr;
  }
  return InsertHandle(mutex);
}

// ---- waits ----

const HANDLE kCurrentThreadPseudo = reinterpret_cast<HANDLE>(static_cast<LONG_PTR>(-2));

DWORD Failed(DWORD error) {
  SetLastError(error);
  return WAIT_FAILED;
}

// One attempt with WaitLock held: true with `result` set when the wait is satisfied (or failed).
bool TryOnce(DWORD count, const std::array<ObjectPtr, MAXIMUM_WAIT_OBJECTS>& objects,
             const std::array<NamedMutexObject*, MAXIMUM_WAIT_OBJECTS>& shared, bool waitAll, DWORD self,
             DWORD& result) {
  using Take = NamedMutexObject::Take;
  // The lowest index that can be taken wins and the rest stay untouched: if objects 1 and 3 are
  // signalled, object 1 is taken, the result is WAIT_OBJECT_0 + 1, and object 3 keeps its signal
  // for a later wait.
  if (!waitAll) {
    for (DWORD i = 0; i < count; ++i) {
      if (shared[i] != nullptr) {
        const Take take = shared[i]->TryTake();
        if (take == Take::Busy) continue;
        result = take == Take::Taken ? WAIT_OBJECT_0 + i
                 : take == Take::Abandoned ? WAIT_ABANDONED_0 + i
                                           : Failed(ERROR_INVALID_HANDLE);
        return true;
      }
      if (objects[i]->IsSignaledLocked(self)) {
        objects[i]->AcquireLocked(self);
        // The abandoned state must be read after AcquireLocked, since it belongs to the take just
        // made. An abandoned mutex at index 2 gives WAIT_ABANDONED_0 + 2, and the caller owns it
        // all the same.
        result = (objects[i]->WasAbandonedLocked() ? WAIT_ABANDONED_0 : WAIT_OBJECT_0) + i;
        return true;
      }
    }
    return false;
  }

  // This pass only looks, so a wait for all that cannot succeed changes no in-process object. What
  // it finds stays true until the last loop, because WaitLock() is held throughout. Named mutexes
  // can change hands in other processes at any moment, so they have to be really taken in the next
  // pass.
  for (DWORD i = 0; i < count; ++i) {
    if (shared[i] == nullptr && !objects[i]->IsSignaledLocked(self)) return false;
  }
  std::array<Take, MAXIMUM_WAIT_OBJECTS> takes{};
  for (DWORD i = 0; i < count; ++i) {
    if (shared[i] == nullptr) continue;
    takes[i] = shared[i]->TryTake();
    if (takes[i] == Take::Taken || takes[i] == Take::Abandoned) continue;
    // All or nothing: the named mutexes taken so far are given back, each with the result of its
    // take. With named mutexes at 0 and 2 and an event at 1, a busy mutex 2 returns mutex 0 and
    // leaves the event as it was.
    for (DWORD j = 0; j < i; ++j) {
      if (shared[j] != nullptr) shared[j]->Untake(takes[j]);
    }
    if (takes[i] == Take::Failed) {
      result = Failed(ERROR_INVALID_HANDLE);
      return true;
    }
    return false;
  }
  // One past the highest valid index, so it stands for "none abandoned". If indexes 1 and 3 were
  // both abandoned, the lower one is reported, as WAIT_ABANDONED_0 + 1.
  DWORD firstAbandoned = MAXIMUM_WAIT_OBJECTS;
  for (DWORD i = 0; i < count; ++i) {
    bool abandoned;
    if (shared[i] != nullptr) {
      abandoned = takes[i] == Take::Abandoned;
    } else {
      objects[i]->AcquireLocked(self);
      abandoned = objects[i]->WasAbandonedLocked();
    }
    if (abandoned && firstAbandoned == MAXIMUM_WAIT_OBJECTS) firstAbandoned = i;
  }
  result = firstAbandoned == MAXIMUM_WAIT_OBJECTS ? WAIT_OBJECT_0 : WAIT_ABANDONED_0 + firstAbandoned;
  return true;
}

// Waits that found their objects unsignalled and sleep (guarded by WaitLock()).
std::size_t g_blockedWaits = 0;

// The calling thread's entry in the list of sleeping waits, made on its first wait that sleeps.
std::shared_ptr<Waiter>& ThisThreadsWaiter() {
  // One entry for each thread is enough, since a thread sleeps in one wait at a time; later waits
  // reuse it.
  thread_local std::shared_ptr<Waiter> waiter;
  if (!waiter) waiter = std::make_shared<Waiter>();
  return waiter;
}

// A wait that sleeps: counted and entered in the list of sleeping waits until it returns.
struct BlockedWait {
  Waiter* waiter = nullptr;
  // With WaitLock held; the objects outlive the wait.
  Waiter& Begin(const ObjectPtr* objects, DWORD count, std::array<const KernelObject*, MAXIMUM_WAIT_OBJECTS>& raw) {
    // Wait calls this on every round before it sleeps, but only the first call counts and
    // registers the wait. The entry points into `raw`, which therefore has to outlive this object;
    // Wait declares it earlier for that reason.
    if (waiter == nullptr) {
      ++g_blockedWaits;
      for (DWORD i = 0; i < count; ++i) raw[i] = objects[i].get();
      const std::shared_ptr<Waiter>& mine = ThisThreadsWaiter();
      mine->objects = raw.data();
      mine->count = count;
      AddWaiterLocked(mine);
      waiter = mine.get();
    }
    return *waiter;
  }
  ~BlockedWait() {
    // A wait satisfied or timed out at its first attempt never registered, so there is nothing to
    // undo. Otherwise this changes state guarded by WaitLock(), which the caller must still hold.
    if (waiter == nullptr) return;
    --g_blockedWaits;
    RemoveWaiterLocked(waiter);
  }
};

DWORD Wait(DWORD count, const HANDLE* handles, bool waitAll, DWORD milliseconds) {
  if (count == 0 || count > MAXIMUM_WAIT_OBJECTS || handles == nullptr) return Failed(ERROR_INVALID_PARAMETER);
  std::array<ObjectPtr, MAXIMUM_WAIT_OBJECTS> objects;
  std::array<NamedMutexObject*, MAXIMUM_WAIT_OBJECTS> shared{};
  bool anyShared = false;
  for (DWORD i = 0; i < count; ++i) {
    // The references taken here keep the objects alive for the whole wait, even if another thread
    // closes the handles. The pseudo handle is resolved to the calling thread's own object without
    // a lookup.
    objects[i] = handles[i] == kCurrentThreadPseudo ? CurrentThreadObject() : ReferenceHandle(handles[i]);
    if (!objects[i] || !objects[i]->IsWaitable()) return Failed(ERROR_INVALID_HANDLE);
    shared[i] = dynamic_cast<NamedMutexObject*>(objects[i].get());
    anyShared = anyShared || shared[i] != nullptr;
  }
  if (waitAll) {
    for (DWORD i = 0; i < count; ++i) {
      for (DWORD j = i + 1; j < count; ++j) {
        // Objects are compared, not handles, so two handles to one event are refused as well.
        // Otherwise a single signal would satisfy the check for both entries.
        if (objects[i] == objects[j]) return Failed(ERROR_INVALID_PARAMETER);
      }
    }
  }
  // Fixed once before the loop, so wake-ups and retries do not lengthen the wait.
  const Deadline deadline = Deadline::After(milliseconds);

  // Handled before WaitLock() is taken, so blocking in the mutex's own timed lock does not hold up
  // the other waits of this process. Busy here means that the deadline passed.
  if (count == 1 && shared[0] != nullptr) {
    switch (shared[0]->TakeBefore(deadline)) {
      case NamedMutexObject::Take::Taken:
        return WAIT_OBJECT_0;
      case NamedMutexObject::Take::Abandoned:
        return WAIT_ABANDONED_0;
      case NamedMutexObject::Take::Busy:
        return WAIT_TIMEOUT;
      case NamedMutexObject::Take::Failed:
        break;
    }
    return Failed(ERROR_INVALID_HANDLE);
  }

  const DWORD self = CurrentThreadId();
  std::array<const KernelObject*, MAXIMUM_WAIT_OBJECTS> raw{};
  std::unique_lock<std::mutex> lock(WaitLock());
  BlockedWait blocked;  // ends before the lock is released
  for (;;) {
    DWORD result = WAIT_FAILED;
    // The attempt comes before the deadline check, so a timeout of 0 still takes an object that is
    // ready. WaitLock() stays held from a failed attempt until the condition starts to wait, so a
    // signal cannot slip in between unnoticed.
    if (TryOnce(count, objects, shared, waitAll, self, result)) return result;
    if (deadline.HasPassed()) return WAIT_TIMEOUT;
    std::condition_variable& wake = blocked.Begin(objects.data(), count, raw).wake;
    if (anyShared) {
      auto until = Deadline::Clock::now() + kSharedRetryInterval;
      // Whichever comes first ends the sleep. With 12 ms to wait, the attempts fall at about 0, 5,
      // 10 and 12 ms, and after the last one the wait times out.
      if (!deadline.IsInfinite() && deadline.When() < until) until = deadline.When();
      wake.wait_until(lock, until);
    } else if (deadline.IsInfinite()) {
      // A wake-up is only a hint: another thread may have taken the object first, so the loop
      // tries again.
      wake.wait(lock);
    } else {
      wake.wait_until(lock, deadline.When());
    }
  }
}

}  // namespace

void OnThreadEnding() {
  AbandonOwnedMutexes();
  AbandonNamedMutexesOfThisThread();
}

std::size_t BlockedWaits() {
  std::lock_guard<std::mutex> guard(WaitLock());
  // Includes waits that are awake for a moment to try again: a wait counts from its first sleep
  // until it returns.
  return g_blockedWaits;
}

}  // namespace detail

HANDLE CreateEventA(LPSECURITY_ATTRIBUTES, BOOL bManualReset, BOOL bInitialState, LPCSTR lpName) {
  return detail::CreateEventNamed(lpName, bManualReset != FALSE, bInitialState != FALSE);
}

HANDLE CreateEventW(LPSECURITY_ATTRIBUTES, BOOL bManualReset, BOOL bInitialState, LPCWSTR lpName) {
  // Null is passed on as null, because it asks for an unnamed event and cannot be converted. Other
  // names become UTF-8 and share one table with those given to CreateEventA.
  if (lpName == nullptr) return detail::CreateEventNamed(nullptr, bManualReset != FALSE, bInitialState != FALSE);
  const std::string name = detail::Narrow(lpName);
  return detail::CreateEventNamed(name.c_str(), bManualReset != FALSE, bInitialState != FALSE);
}

HANDLE CreateEventExA(LPSECURITY_ATTRIBUTES, LPCSTR lpName, DWORD dwFlags, DWORD) {
  return detail::CreateEventNamed(lpName, (dwFlags & CREATE_EVENT_MANUAL_RESET) != 0,
                                  (dwFlags & CREATE_EVENT_INITIAL_SET) != 0);
}

HANDLE OpenEventA(DWORD, BOOL, LPCSTR lpName) { return detail::OpenEventNamed(lpName); }

HANDLE OpenEventW(DWORD, BOOL, LPCWSTR lpName) {
  // Null stays null here too, which fails with ERROR_INVALID_PARAMETER instead of
  // ERROR_FILE_NOT_FOUND.
  if (lpName == nullptr) return detail::OpenEventNamed(nullptr);
  const std::string name = detail::Narrow(lpName);
  return detail::OpenEventNamed(name.c_str());
}

BOOL SetEvent(HANDLE hEvent) {
  auto event = detail::ReferenceEvent(hEvent);
  if (!event) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  event->Set();
  return TRUE;
}

BOOL ResetEvent(HANDLE hEvent) {
  auto event = detail::ReferenceEvent(hEvent);
  if (!event) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  event->Reset();
  return TRUE;
}

HANDLE CreateMutexA(LPSECURITY_ATTRIBUTES, BOOL bInitialOwner, LPCSTR lpName) {
  return detail::CreateMutexNamed(lpName, bInitialOwner != FALSE);
}

HANDLE CreateMutexW(LPSECURITY_ATTRIBUTES, BOOL bInitialOwner, LPCWSTR lpName) {
  if (lpName == nullptr) return detail::CreateMutexNamed(nullptr, bInitialOwner != FALSE);
  const std::string name = detail::Narrow(lpName);
  return detail::CreateMutexNamed(name.c_str(), bInitialOwner != FALSE);
}

HANDLE CreateMutexExA(LPSECURITY_ATTRIBUTES, LPCSTR lpName, DWORD dwFlags, DWORD) {
  return detail::CreateMutexNamed(lpName, (dwFlags & CREATE_MUTEX_INITIAL_OWNER) != 0);
}

HANDLE OpenMutexA(DWORD, BOOL, LPCSTR lpName) { return detail::OpenMutexNamed(lpName); }

HANDLE OpenMutexW(DWORD, BOOL, LPCWSTR lpName) {
  if (lpName == nullptr) return detail::OpenMutexNamed(nullptr);
  const std::string name = detail::Narrow(lpName);
  return detail::OpenMutexNamed(name.c_str());
}

BOOL ReleaseMutex(HANDLE hMutex) {
  detail::ObjectPtr object = detail::ReferenceHandle(hMutex);
  // The handle may refer to either kind of mutex, so both are tried. A null reference fails both
  // casts and ends at ERROR_INVALID_HANDLE, as does an object of another kind.
  if (auto mutex = std::dynamic_pointer_cast<detail::MutexObject>(object)) {
    {
      std::lock_guard<std::mutex> guard(detail::WaitLock());
      if (!mutex->ReleaseLocked(detail::CurrentThreadId())) {
        SetLastError(ERROR_NOT_OWNER);
        return FALSE;
      }
    }
    // Also called when a recursive owner still holds the mutex; woken threads then find it
    // unsignalled and sleep again.
    detail::WakeWaiters(mutex.get());
    return TRUE;
  }
  if (auto named = std::dynamic_pointer_cast<detail::NamedMutexObject>(object)) {
    if (!named->Release()) {
      SetLastError(ERROR_NOT_OWNER);
      return FALSE;
    }
    // No waiters are woken here: a wait on a named mutex sits in the mutex's own lock or tries it
    // again at the retry interval.
    return TRUE;
  }
  SetLastError(ERROR_INVALID_HANDLE);
  return FALSE;
}

DWORD WaitForSingleObject(HANDLE hHandle, DWORD dwMilliseconds) {
  return detail::Wait(1, &hHandle, false, dwMilliseconds);
}

DWORD WaitForMultipleObjects(DWORD nCount, const HANDLE* lpHandles, BOOL bWaitAll, DWORD dwMilliseconds) {
  return detail::Wait(nCount, lpHandles, bWaitAll != FALSE, dwMilliseconds);
}

// The last argument, which asks for an alertable wait, is ignored, so this behaves exactly as
// WaitForSingleObject.
DWORD WaitForSingleObjectEx(HANDLE hHandle, DWORD dwMilliseconds, BOOL) {
  return detail::Wait(1, &hHandle, false, dwMilliseconds);
}

DWORD WaitForMultipleObjectsEx(DWORD nCount, const HANDLE* lpHandles, BOOL bWaitAll, DWORD dwMilliseconds, BOOL) {
  return detail::Wait(nCount, lpHandles, bWaitAll != FALSE, dwMilliseconds);
}

}  // namespace plat
