// Kernel objects behind HANDLE values, and the one lock and wake-up under which every waitable
// object changes its signal state. Internal to the platform layer.
//
// Every HANDLE the layer hands out (events, mutexes, threads, processes, files, serial ports,
// snapshots, ...) is an entry of one process-wide handle table that holds a shared reference to
// a KernelObject. CloseHandle drops the entry; the object lives on while anyone else (a running
// thread, a pending notification) still holds a reference.
#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>

#include "plat/compiler.h"
#include "plat/types.h"

namespace plat::detail {

class PLAT_INTERNAL KernelObject {
 public:
  virtual ~KernelObject() = default;

  // Waitable objects answer both calls with WaitLock() held.
  virtual bool IsWaitable() const { return false; }
  // True when a wait by `threadId` on this object would be satisfied now.
  virtual bool IsSignaledLocked(DWORD threadId) const { return false; }
  // Takes what a satisfied wait takes: resets an auto-reset event, gives a mutex to `threadId`.
  virtual void AcquireLocked(DWORD threadId) {}
  // True when the acquisition above found the object abandoned (a mutex whose owner ended).
  virtual bool WasAbandonedLocked() const { return false; }
};

using ObjectPtr = std::shared_ptr<KernelObject>;

// Enters the object in the handle table and returns its new handle (never null or
// INVALID_HANDLE_VALUE).
PLAT_INTERNAL HANDLE InsertHandle(ObjectPtr object);
// The object behind a handle, or null when the handle is not open.
ObjectPtr ReferenceHandle(HANDLE handle);
template <class T>
std::shared_ptr<T> ReferenceHandleAs(HANDLE handle) {
  return std::dynamic_pointer_cast<T>(ReferenceHandle(handle));
}
// Removes the handle; false when it was not open.
bool RemoveHandle(HANDLE handle);

// The lock under which signal states change and are examined.
PLAT_INTERNAL std::mutex& WaitLock();

// A thread asleep in a wait, with the objects it waits on. It sleeps on its own condition with
// WaitLock() held, so a change wakes only the threads that wait on the object that changed.
struct Waiter {
  std::condition_variable wake;
  const KernelObject* const* objects = nullptr;
  DWORD count = 0;
};
// Enters or removes a sleeping wait (with WaitLock() held). The list keeps the waiter alive until
// it is removed and any wake-up already on its way has been delivered.
void AddWaiterLocked(const std::shared_ptr<Waiter>& waiter);
void RemoveWaiterLocked(const Waiter* waiter);
// Wakes the threads waiting on `changed` to examine their objects again; every sleeping wait when
// `changed` is null. Call after changing a signal state, without WaitLock() held.
void WakeWaiters(const KernelObject* changed);
// Waits that found their objects unsignalled and sleep now (for tests that must know a thread
// waits before they signal it).
PLAT_INTERNAL std::size_t BlockedWaits();

// An event object that other areas create and signal directly (registry change notification,
// overlapped I/O completion, process and thread exit).
class PLAT_INTERNAL EventObject : public KernelObject {
 public:
  EventObject(bool manualReset, bool initialState) : manualReset_(manualReset), signaled_(initialState) {}
  bool IsWaitable() const override { return true; }
  bool IsSignaledLocked(DWORD) const override { return signaled_; }
  void AcquireLocked(DWORD) override {
    if (!manualReset_) signaled_ = false;
  }
  void Set();
  void Reset();

 private:
  const bool manualReset_;
  bool signaled_;
};

// The event behind a handle, or null when the handle is not an open event.
std::shared_ptr<EventObject> ReferenceEvent(HANDLE handle);

// The calling thread's id as GetCurrentThreadId reports it.
DWORD CurrentThreadId();

// The thread object of the calling thread (made on first use for a thread that CreateThread did
// not start), as a handle to it refers to.
ObjectPtr CurrentThreadObject();

// Called on a thread that is ending, before its thread object is signalled: mutexes it still owns
// become abandoned.
void OnThreadEnding();

}  // namespace plat::detail
