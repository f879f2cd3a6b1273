// The C runtime's file calls on Windows paths, with its text mode: "\n" is written as CR LF,
// CR LF is read as "\n" and Ctrl-Z ends the input. Text streams are glibc cookie streams over a
// descriptor; binary streams are plain descriptor streams. Both buffer their output, as the
// Windows runtime does: it reaches the file at fflush, at fclose and when the buffer is full, so
// a line written and closed (or flushed) is one write, whole even when other processes append
// to the same file.
#include "plat/crt.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "internal/host_files.h"
#include "internal/laptop.h"
#include "plat/errors.h"
#include "plat/files.h"

namespace plat {

namespace {

constexpr char kCtrlZ = 0x1A;
constexpr size_t kStreamBufferSize = 4096;  // the Windows runtime's stream buffer
constexpr off64_t kNoPosition = -1;         // glibc's mark for "position not known"

int ErrnoFromWin32(DWORD error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_BAD_PATHNAME:
    case ERROR_INVALID_DRIVE:
      return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_ALREADY_EXISTS:
    case ERROR_FILE_EXISTS:
    case ERROR_DIR_NOT_EMPTY:
      return EACCES;
    case ERROR_FILENAME_EXCED_RANGE:
      return ENAMETOOLONG;
    case ERROR_TOO_MANY_OPEN_FILES:
      return EMFILE;
    case ERROR_NOT_ENOUGH_MEMORY:
      return ENOMEM;
    default:
      return EINVAL;
  }
}

// Resolves a path argument; on failure sets errno and returns nothing.
std::optional<std::filesystem::path> Resolve(const char* path) {
  if (path == nullptr) {
    errno = EINVAL;
    return std::nullopt;
  }
  auto host = detail::ResolveArgument(path);
  if (!host) errno = ErrnoFromWin32(GetLastError());
  return host;
}

// A text file that a program opens to append a line and closes again, line after line (a run
// log), would cost an open, a status and a close each time. Its descriptor is kept when the
// stream closes instead, for the next open of the same path to append: a few such files, for as
// long as the path names that same file. An open first looks at the path (one call): a file
// moved, deleted or put in its place, or one whose owner or permissions changed, is opened anew
// as before, so every line goes where a fresh open would put it. Every line still reaches the
// file at its close, as each close writes what the stream holds.
struct HeldFile {
  std::string root;  // the laptop's folder the path was mapped on
  std::string path;  // the Windows path as the program gave it
  std::string host;
  struct stat status {};  // of the file when it was opened
  int fd = -1;
};

constexpr size_t kHeldFiles = 4;
std::mutex g_heldMutex;
std::vector<HeldFile> g_held;  // the most recently closed last

// True when `host` is `windowsPath` as spelt: a path from a drive's root whose components stand
// unchanged at the end of the host path. Only such a path is sure to map to the same host file
// while that file is there (a name matched in another case might meet a new file of its exact
// spelling later).
bool SpeltAsHost(std::string_view windowsPath, const std::filesystem::path& host) {
  if (windowsPath.size() < 3 || windowsPath[1] != ':' || (windowsPath[2] != '\\' && windowsPath[2] != '/')) return false;
  std::vector<std::string_view> parts;
  size_t at = 3;
  while (at <= windowsPath.size()) {
    size_t end = windowsPath.find_first_of("\\/", at);
    if (end == std::string_view::npos) end = windowsPath.size();
    const std::string_view part = windowsPath.substr(at, end - at);
    if (part == "." || part == "..") return false;
    if (!part.empty()) parts.push_back(part);
    at = end + 1;
  }
  if (parts.empty()) return false;
  auto component = host.end();
  for (auto part = parts.rbegin(); part != parts.rend(); ++part) {
    if (component == host.begin()) return false;
    --component;
    if (component->native() != *part) return false;
  }
  return true;
}

// The laptop folder that drive paths map on, when it is an absolute one (a relative one depends
// on the current folder); empty otherwise.
std::string AbsoluteLaptopRoot() {
  const auto root = detail::LaptopRoot();
  return root && root->is_absolute() ? root->string() : std::string();
}

// The descriptor kept for `path` on the laptop at `root` when the path still names its file; -1
// otherwise.
int TakeHeld(const std::string& root, std::string_view path, HeldFile& taken) {
  {
    std::lock_guard<std::mutex> lock(g_heldMutex);
    const auto it = std::find_if(g_held.begin(), g_held.end(),
                                 [&](const HeldFile& h) { return h.path == path && h.root == root; });
    if (it == g_held.end()) return -1;
    taken = std::move(*it);
    g_held.erase(it);
  }
  struct stat now {};
  const struct stat& then = taken.status;
  if (::lstat(taken.host.c_str(), &now) == 0 && S_ISREG(now.st_mode) && now.st_dev == then.st_dev &&
      now.st_ino == then.st_ino && now.st_mode == then.st_mode && now.st_uid == then.st_uid &&
      now.st_gid == then.st_gid) {
    return taken.fd;
  }
  ::close(taken.fd);
  return -1;
}

// Keeps a closing stream's descriptor; the oldest kept one is closed when there are too many.
void Hold(HeldFile held) {
  int oldest = -1;
  {
    std::lock_guard<std::mutex> lock(g_heldMutex);
    g_held.push_back(std::move(held));
    if (g_held.size() > kHeldFiles) {
      oldest = g_held.front().fd;
      g_held.erase(g_held.begin());
    }
  }
  if (oldest >= 0) ::close(oldest);
}

struct TextStream {
  int fd;
  std::FILE* file = nullptr;  // the stream this cookie serves
  HeldFile* keep = nullptr;   // a file opened to append: its descriptor is kept at the close
  char raw[4096];
  size_t pos = 0;
  size_t len = 0;
  bool ended = false;  // a Ctrl-Z was read

  // Gives back bytes read ahead, so the descriptor stands where the reader stopped.
  void DropReadAhead() {
    if (pos < len) ::lseek(fd, -static_cast<off_t>(len - pos), SEEK_CUR);
    pos = len = 0;
  }

  // The stream computes positions from its own buffer as if its bytes were the file's. Output
  // it holds counts one byte short for each newline (two in the file), so a position asked for
  // meanwhile (ftell) gets those added here; and the position it keeps after a transfer would
  // count untranslated bytes, so it is dropped and asked for again when needed.
  off64_t PendingNewlines() const {
    if (file == nullptr || file->_IO_write_ptr <= file->_IO_write_base) return 0;
    return std::count(file->_IO_write_base, file->_IO_write_ptr, '\n');
  }
  void ForgetPosition() {
    if (file != nullptr) file->_offset = kNoPosition;
  }

  // Refills the raw buffer; false at the end of the input or on an error (`error` set).
  bool Fill(bool& error) {
    for (;;) {
      const ssize_t n = ::read(fd, raw, sizeof raw);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) error = true;
      if (n <= 0) return false;
      pos = 0;
      len = static_cast<size_t>(n);
      return true;
    }
  }
};

ssize_t TextRead(void* cookie, char* buffer, size_t size) {
  auto* s = static_cast<TextStream*>(cookie);
  s->ForgetPosition();
  // One character at a time: the stream's buffer then never holds read-ahead text, whose length
  // differs from the bytes it came from, so positions stay byte offsets in the file.
  size = std::min<size_t>(size, 1);
  size_t out = 0;
  bool error = false;
  while (out < size && !s->ended) {
    if (s->pos == s->len && !s->Fill(error)) break;
    const char c = s->raw[s->pos];
    if (c == kCtrlZ) {
      s->ended = true;
      break;
    }
    if (c == '\r') {
      ++s->pos;
      if (s->pos == s->len && !s->Fill(error)) {
        buffer[out++] = '\r';  // a CR at the very end stays
        break;
      }
      if (s->raw[s->pos] == '\n') {
        ++s->pos;
        buffer[out++] = '\n';
      } else {
        buffer[out++] = '\r';
      }
      continue;
    }
    buffer[out++] = c;
    ++s->pos;
  }
  if (error && out == 0) return -1;
  return static_cast<ssize_t>(out);
}

ssize_t TextWrite(void* cookie, const char* buffer, size_t size) {
  auto* s = static_cast<TextStream*>(cookie);
  s->ForgetPosition();
  s->DropReadAhead();
  std::string bytes;
  bytes.reserve(size + size / 8 + 1);
  for (size_t i = 0; i < size; ++i) {
    if (buffer[i] == '\n') bytes += '\r';
    bytes += buffer[i];
  }
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(s->fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return -1;
    done += static_cast<size_t>(n);
  }
  return static_cast<ssize_t>(size);
}

int TextSeek(void* cookie, off64_t* offset, int whence) {
  auto* s = static_cast<TextStream*>(cookie);
  // Asked where the stream stands while it still holds output: that output will be longer.
  const off64_t held = (*offset == 0 && whence != SEEK_SET) ? s->PendingNewlines() : 0;
  off64_t target = *offset;
  off64_t result = -1;
  if (whence == SEEK_CUR) {
    const off64_t here = ::lseek64(s->fd, 0, SEEK_CUR);
    if (here < 0) return -1;
    target += here - static_cast<off64_t>(s->len - s->pos);
    whence = SEEK_SET;
    if (target == here) result = here;  // asked where it stands: the descriptor is there already
  }
  if (result < 0) result = ::lseek64(s->fd, target, whence);
  if (result < 0) return -1;
  s->pos = s->len = 0;
  s->ended = false;
  *offset = result + held;
  return 0;
}

int TextClose(void* cookie) {
  auto* s = static_cast<TextStream*>(cookie);
  int result = 0;
  if (s->keep != nullptr) {
    s->keep->fd = s->fd;
    Hold(std::move(*s->keep));
    delete s->keep;
  } else {
    result = ::close(s->fd);
  }
  delete s;
  return result;
}

struct Mode {
  int flags = 0;
  bool text = true;
  const char* stdioMode = "r";
  bool appendPlus = false;
};

bool ParseMode(const char* mode, Mode& m) {
  if (mode == nullptr) return false;
  bool plus = false, binary = false, textFlag = false, exclusive = false;
  const char kind = mode[0];
  if (kind != 'r' && kind != 'w' && kind != 'a') return false;
  for (const char* p = mode + 1; *p != '\0'; ++p) {
    switch (*p) {
      case '+':
        if (plus) return false;
        plus = true;
        break;
      case 'b':
        if (binary || textFlag) return false;
        binary = true;
        break;
      case 't':
        if (binary || textFlag) return false;
        textFlag = true;
        break;
      case 'x':
        if (kind != 'w' || exclusive) return false;
        exclusive = true;
        break;
      case 'c': case 'n': case 'N': case 'S': case 'R': case 'T': case 'D':
        break;
      default:
        return false;  // includes ",ccs=": encoded text is not offered
    }
  }
  m.text = !binary;
  m.flags = O_CLOEXEC;
  switch (kind) {
    case 'r':
      m.flags |= plus ? O_RDWR : O_RDONLY;
      m.stdioMode = plus ? "r+" : "r";
      break;
    case 'w':
      m.flags |= (plus ? O_RDWR : O_WRONLY) | O_CREAT | O_TRUNC | (exclusive ? O_EXCL : 0);
      m.stdioMode = plus ? "w+" : "w";
      break;
    default:
      m.flags |= (plus ? O_RDWR : O_WRONLY) | O_CREAT | O_APPEND;
      m.stdioMode = plus ? "a+" : "a";
      m.appendPlus = plus;
      break;
  }
  return true;
}

}  // namespace

std::FILE* fopen(const char* path, const char* mode) {
  Mode m;
  if (!ParseMode(mode, m)) {
    errno = EINVAL;
    return nullptr;
  }
  const std::string root = m.text && std::string_view(m.stdioMode) == "a" ? AbsoluteLaptopRoot() : std::string();
  const bool appendOnly = !root.empty();  // a text file opened to append on a laptop's drive
  HeldFile held;
  int fd = appendOnly && path != nullptr ? TakeHeld(root, path, held) : -1;
  struct stat st {};
  if (fd < 0) {
    auto host = Resolve(path);
    if (!host) return nullptr;
    fd = detail::OpenRegularFile(*host, m.flags, 0666, &st);
    if (fd < 0) {
      if (errno == EISDIR) errno = EACCES;
      return nullptr;
    }
    held = HeldFile{};
    if (appendOnly && SpeltAsHost(path, *host)) held = HeldFile{root, path, host->string(), st, -1};
  }
  if (!m.text) {
    std::FILE* f = ::fdopen(fd, m.stdioMode);
    if (f == nullptr) {
      const int err = errno;
      ::close(fd);
      errno = err;
    }
    return f;
  }
  // Text "a+" drops a Ctrl-Z that ends the file, so appended text is not hidden behind it.
  if (m.appendPlus && st.st_size > 0) {
    char last = 0;
    if (::pread(fd, &last, 1, st.st_size - 1) == 1 && last == kCtrlZ) {
      if (::ftruncate(fd, st.st_size - 1) != 0) {
        // Leave the file as it is; reads still stop at the Ctrl-Z.
      }
    }
  }
  auto* stream = new (std::nothrow) TextStream;
  if (stream == nullptr) {
    ::close(fd);
    errno = ENOMEM;
    return nullptr;
  }
  stream->fd = fd;
  cookie_io_functions_t functions{TextRead, TextWrite, TextSeek, TextClose};
  std::FILE* f = ::fopencookie(stream, m.stdioMode, functions);
  if (f == nullptr) {
    const int err = errno;
    ::close(fd);
    delete stream;
    errno = err;
    return nullptr;
  }
  stream->file = f;
  if (!held.host.empty()) stream->keep = new (std::nothrow) HeldFile(std::move(held));
  ::setvbuf(f, nullptr, _IOFBF, kStreamBufferSize);
  return f;
}

errno_t fopen_s(std::FILE** stream, const char* path, const char* mode) {
  if (stream == nullptr) return EINVAL;
  *stream = nullptr;
  if (path == nullptr || mode == nullptr) return EINVAL;
  *stream = plat::fopen(path, mode);
  return *stream == nullptr ? errno : 0;
}

std::FILE* _wfopen(const WCHAR* path, const WCHAR* mode) {
  if (path == nullptr || mode == nullptr) {
    errno = EINVAL;
    return nullptr;
  }
  return plat::fopen(ToAnsi(path).c_str(), ToAnsi(mode).c_str());
}

int _access(const char* path, int mode) {
  if (mode != 0 && mode != 2 && mode != 4 && mode != 6) {
    errno = EINVAL;
    return -1;
  }
  auto host = Resolve(path);
  if (!host) return -1;
  const int how = ((mode & 2) != 0 ? W_OK : 0) | ((mode & 4) != 0 ? R_OK : 0);
  return ::access(host->c_str(), how == 0 ? F_OK : how);
}

int _mkdir(const char* path) {
  auto host = Resolve(path);
  if (!host) return -1;
  return ::mkdir(host->c_str(), 0777);
}

int _rmdir(const char* path) {
  if (path == nullptr) {
    errno = EINVAL;
    return -1;
  }
  if (RemoveDirectoryA(path)) return 0;
  const DWORD error = GetLastError();
  errno = error == ERROR_DIR_NOT_EMPTY ? ENOTEMPTY : (error == ERROR_DIRECTORY ? ENOENT : ErrnoFromWin32(error));
  return -1;
}

int _chdir(const char* path) {
  if (path == nullptr) {
    errno = EINVAL;
    return -1;
  }
  if (SetCurrentDirectoryA(path)) return 0;
  errno = ErrnoFromWin32(GetLastError());
  return -1;
}

char* _getcwd(char* buffer, int size) {
  const DWORD needed = GetCurrentDirectoryA(0, nullptr);
  if (needed == 0) {
    errno = ENOENT;
    return nullptr;
  }
  if (buffer == nullptr) {
    const size_t bytes = std::max<size_t>(needed, size > 0 ? static_cast<size_t>(size) : 0);
    buffer = static_cast<char*>(std::malloc(bytes));
    if (buffer == nullptr) {
      errno = ENOMEM;
      return nullptr;
    }
    GetCurrentDirectoryA(static_cast<DWORD>(bytes), buffer);
    return buffer;
  }
  if (size <= 0) {
    errno = EINVAL;
    return nullptr;
  }
  const DWORD written = GetCurrentDirectoryA(static_cast<DWORD>(size), buffer);
  if (written == 0 || written >= static_cast<DWORD>(size)) {
    errno = ERANGE;
    return nullptr;
  }
  return buffer;
}

int remove(const char* path) {
  if (path == nullptr) {
    errno = EINVAL;
    return -1;
  }
  if (DeleteFileA(path)) return 0;
  errno = ErrnoFromWin32(GetLastError());
  return -1;
}

int _unlink(const char* path) { return plat::remove(path); }

int rename(const char* oldName, const char* newName) {
  if (oldName == nullptr || newName == nullptr) {
    errno = EINVAL;
    return -1;
  }
  if (MoveFileA(oldName, newName)) return 0;
  errno = ErrnoFromWin32(GetLastError());
  return -1;
}

}  // namespace plat
