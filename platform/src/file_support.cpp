// Helpers shared by the file areas: host errors as Win32 codes, path arguments, Windows forms of
// host paths and atomic replacement of a file's content.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>

#include "internal/host_files.h"
#include "internal/laptop.h"
#include "plat/errors.h"

namespace plat::detail {

namespace fs = std::filesystem;

// The path matters only for ENOENT, where Windows separates a missing file from a missing folder.
// For "/a/b/c", an existing folder "/a/b" gives ERROR_FILE_NOT_FOUND and a missing one
// ERROR_PATH_NOT_FOUND. A bare name counts as a missing file.
DWORD Win32ErrorFromErrno(int err, const fs::path& path) {
  switch (err) {
    case 0:
      return ERROR_SUCCESS;
    case ENOENT: {
      struct stat st {};
      const fs::path parent = path.parent_path();
      if (parent.empty() || (::stat(parent.c_str(), &st) == 0 && S_ISDIR(st.st_mode))) return ERROR_FILE_NOT_FOUND;
      return ERROR_PATH_NOT_FOUND;
    }
    case ENOTDIR:
      return ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EISDIR:
    case EROFS:
      return ERROR_ACCESS_DENIED;
    case EEXIST:
      return ERROR_FILE_EXISTS;
    case ENOTEMPTY:
      return ERROR_DIR_NOT_EMPTY;
    case ENAMETOOLONG:
      return ERROR_FILENAME_EXCED_RANGE;
    case EMFILE:
    case ENFILE:
      return ERROR_TOO_MANY_OPEN_FILES;
    case EBUSY:
    case ETXTBSY:
      return ERROR_SHARING_VIOLATION;
    case EBADF:
      return ERROR_INVALID_HANDLE;
    case EINVAL:
      return ERROR_INVALID_PARAMETER;
    case ENOMEM:
      return ERROR_NOT_ENOUGH_MEMORY;
    case ELOOP:
      return ERROR_CANTOPEN;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
    case EIO:
      return ERROR_WRITE_FAULT;
    default:
      return ERROR_GEN_FAILURE;
  }
}

// Returns a descriptor the caller must close, or -1 with errno set, ready for Win32ErrorFromErrno.
// The type is checked on the open descriptor, so the path cannot be switched between check and
// use.
int OpenRegularFile(const fs::path& path, int flags, unsigned mode, struct stat* info) {
  // O_NONBLOCK keeps the open of a pipe without a writer from waiting for one. What is opened is
  // a regular file, on which the flag has no effect, so it stays.
  const int fd = ::open(path.c_str(), flags | O_NONBLOCK | O_CLOEXEC, static_cast<mode_t>(mode));
  if (fd < 0) return -1;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    const bool folder = S_ISDIR(st.st_mode);
    ::close(fd);
    // Set after close, which may itself change errno. If fstat failed, st is still zeroed, so the
    // result is EACCES.
    errno = folder ? EISDIR : EACCES;
    return -1;
  }
  if (info != nullptr) *info = st;
  return fd;
}

std::optional<fs::path> ResolveArgument(const char* windowsPath) {
  if (windowsPath == nullptr) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return std::nullopt;
  }
  DWORD error = ERROR_SUCCESS;
  auto host = ResolveWindowsPath(windowsPath, error);
  // The last error is left untouched on success.
  if (!host) SetLastError(error);
  return host;
}

std::string WindowsFormOf(const fs::path& hostPath) {
  std::string windows = ToWindowsPath(hostPath);
  if (!windows.empty()) return windows;
  // Used when ToWindowsPath has no form for the path: "/srv/a/" becomes "\srv\a", without a drive
  // letter.
  windows = fs::absolute(hostPath).lexically_normal().string();
  while (windows.size() > 1 && windows.back() == '/') windows.pop_back();
  for (char& c : windows) {
    if (c == '/') c = '\\';
  }
  return windows;
}

DWORD CopyPathOut(const std::string& text, char* buffer, DWORD size) {
  // The return value has two meanings. For a text of 5 characters, size 5 copies nothing and
  // returns 6, the room needed with the NUL; size 6 copies and returns 5, the length without it.
  if (buffer == nullptr || size <= text.size()) return static_cast<DWORD>(text.size() + 1);
  std::memcpy(buffer, text.c_str(), text.size() + 1);
  return static_cast<DWORD>(text.size());
}

// Writes a temporary file and renames it over the target, so a reader sees the old content or the
// new, and a failure before the rename leaves the target as it was.
DWORD ReplaceFileContent(const fs::path& target, std::string_view content, std::optional<unsigned> permissions) {
  static thread_local std::mt19937_64 random{std::random_device{}()};
  // The temporary file shares the target's folder because rename cannot cross file systems.
  const fs::path dir = target.parent_path().empty() ? fs::path(".") : target.parent_path();
  mode_t mode = 0;
  struct stat st {};
  const bool existed = ::stat(target.c_str(), &st) == 0;
  if (existed) {
    if (S_ISDIR(st.st_mode)) return ERROR_ACCESS_DENIED;
    mode = st.st_mode & 07777;
  }
  fs::path temp;
  int fd = -1;
  // Only a name collision is retried, with a new random name; O_EXCL keeps an existing file from
  // being overwritten.
  for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
    char name[64];
    std::snprintf(name, sizeof name, ".new.%016llx.tmp", static_cast<unsigned long long>(random()));
    temp = dir / name;
    // A new file gets the usual bits under the process's umask; a replaced one keeps its bits.
    fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, existed ? 0600 : 0666);
    if (fd < 0 && errno != EEXIST) return Win32ErrorFromErrno(errno, target);
  }
  if (fd < 0) return ERROR_CANTWRITE;
  const char* data = content.data();
  size_t left = content.size();
  while (left > 0) {
    const ssize_t n = ::write(fd, data, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // Saved first, because close and unlink may overwrite errno.
      const int err = errno;
      ::close(fd);
      ::unlink(temp.c_str());
      return Win32ErrorFromErrno(err, target);
    }
    data += n;
    left -= static_cast<size_t>(n);
  }
  // Explicit permissions win over the old file's bits. fchmod is not subject to the umask, and it
  // runs before the rename so that the file appears with its final mode.
  if (permissions) {
    ::fchmod(fd, static_cast<mode_t>(*permissions & 07777));
  } else if (existed) {
    ::fchmod(fd, mode);
  }
  // Some file systems report a delayed write error only at close, so it is checked before the
  // target is replaced.
  if (::close(fd) != 0) {
    const int err = errno;
    ::unlink(temp.c_str());
    return Win32ErrorFromErrno(err, target);
  }
  if (::rename(temp.c_str(), target.c_str()) != 0) {
    const int err = errno;
    ::unlink(temp.c_str());
    return Win32ErrorFromErrno(err, target);
  }
  return ERROR_SUCCESS;
}

}  // namespace plat::detail
