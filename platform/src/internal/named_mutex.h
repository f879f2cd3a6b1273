// A mutex shared by the processes of one laptop under a name: a robust, recursive, process-shared
// POSIX mutex in a small file mapped by every process that opens the name. Internal to the
// platform layer.
#pragma once

#include <memory>
#include <string>

#include "internal/clock.h"
#include "internal/kobject.h"

namespace plat::detail {

class NamedMutexObject : public KernelObject {
 public:
  enum class Take { Taken, Abandoned, Busy, Failed };

  // Opens the mutex called `name` (namespace prefix already removed), making it when `create` is
  // set and no live process has it open; a mutex made here is taken by the calling thread at once
  // when `initialOwner` is set. `existed` tells whether it was open somewhere already. Null with
  // `error` set on failure.
  static std::shared_ptr<NamedMutexObject> Open(const std::string& name, bool create, bool initialOwner,
                                                bool& existed, DWORD& error);

  ~NamedMutexObject() override;

  bool IsWaitable() const override { return true; }

  // Takes the mutex for the calling thread when it is free or already the caller's; never blocks.
  Take TryTake();
  // Takes it, blocking until the deadline.
  Take TakeBefore(const Deadline& deadline);
  // Gives back one level of ownership; false when the calling thread does not own it.
  bool Release();
  // Gives back a take that a wait on several objects could not use; an abandonment it reported is
  // kept for the next owner.
  void Untake(Take taken);

  struct Mapping;

 private:
  explicit NamedMutexObject(std::shared_ptr<Mapping> mapping);
  Take Finish(int rc);

  std::shared_ptr<Mapping> mapping_;
};

// Called on a thread that is ending: the named mutexes it still owns are released as abandoned,
// so the next taker (in any process) learns of it before the thread counts as ended.
void AbandonNamedMutexesOfThisThread();

// The folder of named objects: <TESTBED_ROOT>/objects, or a per-user folder when no laptop is set.
std::string NamedObjectsFolder();

}  // namespace plat::detail
