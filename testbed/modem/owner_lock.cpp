/*
 * Lets one holder at a time work on a root's modem files: TryTake opens the lock file and takes a
 * non-blocking flock, and the OwnerLock it hands out owns the descriptor, so destroying that
 * object releases the lock.
 */
#include "modem/owner_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

#include "protocol/layout.h"

namespace testbed::modem {

std::filesystem::path OwnerLockFile(const std::filesystem::path& root) {
  return layout::ModemOwnerLock(root);
}

OwnerLock::Result OwnerLock::TryTake(const std::filesystem::path& root, std::unique_ptr<OwnerLock>& lock,
                                     std::string& error) {
  std::error_code ec;
  // The result is not checked here: without the directory the open below fails and reports the
  // reason.
  std::filesystem::create_directories(layout::ModemStateDir(root), ec);
  const std::filesystem::path file = OwnerLockFile(root);
  // Close-on-exec: programs the daemon starts must not keep the lock alive after it.
  const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) {
    error = "cannot open " + file.string() + ": " + std::strerror(errno);
    return Result::Failed;
  }
  int rc;
  do {
    rc = ::flock(fd, LOCK_EX | LOCK_NB);
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) {
    // Saved first, because close may overwrite errno.
    const int e = errno;
    ::close(fd);
    if (e == EWOULDBLOCK) return Result::Busy;
    error = "cannot lock " + file.string() + ": " + std::strerror(e);
    return Result::Failed;
  }
  lock.reset(new OwnerLock(fd));
  return Result::Taken;
}

OwnerLock::~OwnerLock() { ::close(fd_); }

}  // namespace testbed::modem
