// The process-wide handle table and the wait lock shared by every waitable object.
#include "internal/kobject.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <unordered_map>
#include <vector>

namespace plat::detail {

namespace {

// Handle values grow in steps of 4 from 4, as Windows handle values look, and are never reused:
// a 64-bit counter does not wrap in the life of a process.
constexpr std::uintptr_t kFirstHandle = 0x4;
constexpr std::uintptr_t kHandleStep = 0x4;

struct HandleTable {
  std::mutex lock;
  std::unordered_map<std::uintptr_t, ObjectPtr> entries;
  std::uintptr_t next = kFirstHandle;
};

// The table, the wait lock and its condition live for the whole process (threads may still run
// while static objects are destroyed at exit), so they are allocated once and never freed.
HandleTable& Table() {
  static HandleTable* table = new HandleTable;
  return *table;
}

struct WaitState {
  std::mutex lock;
  std::vector<std::shared_ptr<Waiter>> sleeping;
};

WaitState& Waits() {
  static WaitState* state = new WaitState;
  return *state;
}

}  // namespace

HANDLE InsertHandle(ObjectPtr object) {
  if (!object) return nullptr;
  HandleTable& table = Table();
  std::lock_guard<std::mutex> guard(table.lock);
  std::uintptr_t value = table.next;
  table.next += kHandleStep;
  // Skip the values that mean "no handle" or a pseudo handle should the counter ever get there.
  while (value == 0 || value >= static_cast<std::uintptr_t>(-8)) {
    value = table.next;
    table.next += kHandleStep;
  }
  table.entries.emplace(value, std::move(object));
  return reinterpret_cast<HANDLE>(value);
}

ObjectPtr ReferenceHandle(HANDLE handle) {
  HandleTable& table = Table();
  std::lock_guard<std::mutex> guard(table.lock);
  auto it = table.entries.find(reinterpret_cast<std::uintptr_t>(handle));
  if (it == table.entries.end()) return nullptr;
  return it->second;
}

bool RemoveHandle(HANDLE handle) {
  ObjectPtr released;  // destroyed after the table lock is dropped: a destructor may use handles
  HandleTable& table = Table();
  std::lock_guard<std::mutex> guard(table.lock);
  auto it = table.entries.find(reinterpret_cast<std::uintptr_t>(handle));
  if (it == table.entries.end()) return false;
  released = std::move(it->second);
  table.entries.erase(it);
  return true;
}

std::mutex& WaitLock() { return Waits().lock; }

void AddWaiterLocked(const std::shared_ptr<Waiter>& waiter) { Waits().sleeping.push_back(waiter); }

void RemoveWaiterLocked(const Waiter* waiter) {
  auto& sleeping = Waits().sleeping;
  std::erase_if(sleeping, [waiter](const std::shared_ptr<Waiter>& entry) { return entry.get() == waiter; });
}

void WakeWaiters(const KernelObject* changed) {
  // Notified after the lock is dropped, so that a woken thread does not block on it at once; the
  // references keep each waiter's condition alive until then.
  std::vector<std::shared_ptr<Waiter>> concerned;
  {
    std::lock_guard<std::mutex> guard(WaitLock());
    for (const auto& waiter : Waits().sleeping) {
      const KernelObject* const* end = waiter->objects + waiter->count;
      if (changed == nullptr || std::find(waiter->objects, end, changed) != end) concerned.push_back(waiter);
    }
  }
  for (const auto& waiter : concerned) waiter->wake.notify_one();
}

void EventObject::Set() {
  {
    std::lock_guard<std::mutex> guard(WaitLock());
    signaled_ = true;
  }
  WakeWaiters(this);
}

void EventObject::Reset() {
  std::lock_guard<std::mutex> guard(WaitLock());
  signaled_ = false;
}

std::shared_ptr<EventObject> ReferenceEvent(HANDLE handle) { return ReferenceHandleAs<EventObject>(handle); }

DWORD CurrentThreadId() {
  thread_local const DWORD id = static_cast<DWORD>(::syscall(SYS_gettid));
  return id;
}

}  // namespace plat::detail
