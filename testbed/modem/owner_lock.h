// Who may change a laptop's modem files (modem/, faults.rules): the holder of an exclusive lock
// on <root>/modem/owner.lock. The daemon holds it while it runs; the `testbed` command takes it to
// work on the files itself when no daemon runs, so the two never change them at the same time.
// The lock ends with its holder's process: a daemon that dies leaves none behind.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

namespace testbed::modem {

std::filesystem::path OwnerLockFile(const std::filesystem::path& root);

class OwnerLock {
 public:
  enum class Result { Taken, Busy, Failed };

  // Takes the lock without waiting. Busy: another process holds it. Failed: the lock file cannot
  // be made (`error` says why).
  static Result TryTake(const std::filesystem::path& root, std::unique_ptr<OwnerLock>& lock, std::string& error);

  ~OwnerLock();
  OwnerLock(const OwnerLock&) = delete;
  OwnerLock& operator=(const OwnerLock&) = delete;

 private:
  explicit OwnerLock(int fd) : fd_(fd) {}
  int fd_;
};

}  // namespace testbed::modem
