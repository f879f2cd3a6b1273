// Threads on POSIX threads: thread objects that are signalled at exit and keep the exit code.
#include "plat/threads.h"

#include <pthread.h>
#include <sched.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <exception>
#include <limits>
#include <memory>
#include <mutex>

#include "internal/kobject.h"
#include "plat/errors.h"

namespace plat {
namespace detail {
namespace {

class ThreadObject : public KernelObject {
 public:
  ThreadObject(LPTHREAD_START_ROUTINE routine, LPVOID parameter, DWORD suspendCount)
      : routine_(routine), parameter_(parameter), suspendCount_(suspendCount) {}

  bool IsWaitable() const override { return true; }
  bool IsSignaledLocked(DWORD) const override { return ended_; }

  // Exit code under WaitLock: STILL_ACTIVE until the thread ended.
  DWORD ExitCode() const {
    std::lock_guard<std::mutex> guard(WaitLock());
    return ended_ ? exitCode_ : STILL_ACTIVE;
  }

  // Marks the end of the thread once: mutexes it owns are abandoned, then waiters are woken.
  void Finish(DWORD code) {
    {
      std::lock_guard<std::mutex> guard(WaitLock());
      if (ended_) return;
    }
    OnThreadEnding();
    {
      std::lock_guard<std::mutex> guard(WaitLock());
      exitCode_ = code;
      ended_ = true;
    }
    WakeWaiters(this);
  }

  // Called by the new thread: publishes its id, then waits until it is resumed.
  void PublishIdAndWaitForResume(DWORD id) {
    std::unique_lock<std::mutex> lock(startLock_);
    id_ = id;
    idKnown_ = true;
    startChanged_.notify_all();
    startChanged_.wait(lock, [this] { return suspendCount_ == 0; });
  }

  DWORD WaitForId() {
    std::unique_lock<std::mutex> lock(startLock_);
    startChanged_.wait(lock, [this] { return idKnown_; });
    return id_;
  }

  void SetIdOfForeignThread(DWORD id) {
    std::lock_guard<std::mutex> lock(startLock_);
    id_ = id;
    idKnown_ = true;
  }

  DWORD Id() {
    std::lock_guard<std::mutex> lock(startLock_);
    return id_;
  }

  DWORD Resume() {
    std::lock_guard<std::mutex> lock(startLock_);
    DWORD previous = suspendCount_;
    if (suspendCount_ > 0) --suspendCount_;
    if (suspendCount_ == 0) startChanged_.notify_all();
    return previous;
  }

  LPTHREAD_START_ROUTINE routine() const { return routine_; }
  LPVOID parameter() const { return parameter_; }

 private:
  const LPTHREAD_START_ROUTINE routine_;
  const LPVOID parameter_;

  std::mutex startLock_;
  std::condition_variable startChanged_;
  DWORD suspendCount_;
  DWORD id_ = 0;
  bool idKnown_ = false;

  // Under WaitLock.
  bool ended_ = false;
  DWORD exitCode_ = STILL_ACTIVE;
};

// The calling thread's object and the code ExitThread asked for. A thread that CreateThread did
// not start gets its object on first use; it is signalled when the thread's storage is destroyed.
struct ThreadSelf {
  std::shared_ptr<ThreadObject> object;
  DWORD pendingExitCode = 0;
  bool startedHere = false;  // runs inside ThreadMain, which catches ThreadExitRequest
  ~ThreadSelf() {
    if (object) object->Finish(pendingExitCode);
  }
};
thread_local ThreadSelf t_self;

// Thrown by ExitThread on a thread that CreateThread started: unwinds the stack (destroying what
// is on it) back to ThreadMain. Not a std::exception, so a handler for those lets it pass.
struct ThreadExitRequest {
  DWORD code;
};

void ReportUnhandled(const char* what) {
  std::fprintf(stderr, "thread %u ended by an unhandled exception: %s\n", static_cast<unsigned>(CurrentThreadId()),
               what);
  std::fflush(stderr);
}

void* ThreadMain(void* argument) {
  std::shared_ptr<ThreadObject> self;
  {
    auto* start = static_cast<std::shared_ptr<ThreadObject>*>(argument);
    self = std::move(*start);
    delete start;
  }
  t_self.object = self;
  t_self.startedHere = true;
  self->PublishIdAndWaitForResume(CurrentThreadId());

  try {
    t_self.pendingExitCode = self->routine()(self->parameter());
  } catch (const ThreadExitRequest& request) {
    t_self.pendingExitCode = request.code;
  } catch (const std::exception& e) {
    ReportUnhandled(e.what());
    t_self.pendingExitCode = THREAD_EXIT_UNHANDLED_EXCEPTION;
  } catch (...) {
    ReportUnhandled("not a standard exception");
    t_self.pendingExitCode = THREAD_EXIT_UNHANDLED_EXCEPTION;
  }
  self->Finish(t_self.pendingExitCode);
  return nullptr;
}

}  // namespace

ObjectPtr CurrentThreadObject() {
  if (!t_self.object) {
    t_self.object = std::make_shared<ThreadObject>(nullptr, nullptr, 0);
    t_self.object->SetIdOfForeignThread(CurrentThreadId());
  }
  return t_self.object;
}

}  // namespace detail

HANDLE CreateThread(LPSECURITY_ATTRIBUTES, SIZE_T dwStackSize, LPTHREAD_START_ROUTINE lpStartAddress,
                    LPVOID lpParameter, DWORD dwCreationFlags, LPDWORD lpThreadId) {
  if (lpStartAddress == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto object = std::make_shared<detail::ThreadObject>(lpStartAddress, lpParameter,
                                                       (dwCreationFlags & CREATE_SUSPENDED) != 0 ? 1 : 0);
  pthread_attr_t attributes;
  if (pthread_attr_init(&attributes) != 0) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
  if (dwStackSize != 0) {
    // Below the system's minimum or beyond reason, the default size is kept.
    const SIZE_T minimum = static_cast<SIZE_T>(PTHREAD_STACK_MIN);
    const SIZE_T maximum = SIZE_T{1} << 30;
    if (dwStackSize <= maximum) {
      SIZE_T size = dwStackSize < minimum ? minimum : dwStackSize;
      const SIZE_T page = static_cast<SIZE_T>(::sysconf(_SC_PAGESIZE));
      size = (size + page - 1) / page * page;
      pthread_attr_setstacksize(&attributes, size);
    }
  }
  auto* start = new std::shared_ptr<detail::ThreadObject>(object);
  pthread_t thread;
  const int rc = pthread_create(&thread, &attributes, detail::ThreadMain, start);
  pthread_attr_destroy(&attributes);
  if (rc != 0) {
    delete start;
    SetLastError(rc == EAGAIN ? ERROR_NOT_ENOUGH_MEMORY : ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  const DWORD id = object->WaitForId();
  if (lpThreadId != nullptr) *lpThreadId = id;
  return detail::InsertHandle(object);
}

DWORD ResumeThread(HANDLE hThread) {
  auto object = detail::ReferenceHandleAs<detail::ThreadObject>(hThread);
  if (!object) {
    SetLastError(ERROR_INVALID_HANDLE);
    return static_cast<DWORD>(-1);
  }
  return object->Resume();
}

BOOL GetExitCodeThread(HANDLE hThread, LPDWORD lpExitCode) {
  auto object = detail::ReferenceHandleAs<detail::ThreadObject>(hThread);
  if (!object) {
    if (hThread == reinterpret_cast<HANDLE>(static_cast<LONG_PTR>(-2))) {
      object = std::static_pointer_cast<detail::ThreadObject>(detail::CurrentThreadObject());
    } else {
      SetLastError(ERROR_INVALID_HANDLE);
      return FALSE;
    }
  }
  if (lpExitCode == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  *lpExitCode = object->ExitCode();
  return TRUE;
}

void ExitThread(DWORD dwExitCode) {
  detail::t_self.pendingExitCode = dwExitCode;
  if (detail::t_self.startedHere) throw detail::ThreadExitRequest{dwExitCode};
  // A thread started by other means: its thread object is signalled when its storage goes.
  pthread_exit(nullptr);
}

DWORD GetThreadId(HANDLE Thread) {
  if (Thread == reinterpret_cast<HANDLE>(static_cast<LONG_PTR>(-2))) return detail::CurrentThreadId();
  auto object = detail::ReferenceHandleAs<detail::ThreadObject>(Thread);
  if (!object) {
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
  }
  return object->Id();
}

BOOL SwitchToThread() {
  ::sched_yield();
  return TRUE;
}

std::uintptr_t _beginthreadex(void* security, unsigned stack_size, unsigned (*start_address)(void*), void* arglist,
                              unsigned initflag, unsigned* thrdaddr) {
  if (start_address == nullptr) {
    errno = EINVAL;
    return 0;
  }
  DWORD id = 0;
  HANDLE handle = CreateThread(static_cast<LPSECURITY_ATTRIBUTES>(security), stack_size, start_address, arglist,
                               initflag, &id);
  if (handle == nullptr) {
    errno = EAGAIN;
    return 0;
  }
  if (thrdaddr != nullptr) *thrdaddr = id;
  return reinterpret_cast<std::uintptr_t>(handle);
}

void _endthreadex(unsigned retval) { ExitThread(retval); }

}  // namespace plat
