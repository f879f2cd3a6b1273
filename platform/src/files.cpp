// Files and device handles: CreateFile and the calls that work on what it opened, folders,
// copies and moves, the current directory.
#include "plat/files.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <string>
#include <string_view>

#include "internal/host_files.h"
#include "internal/io_object.h"
#include "internal/kobject.h"
#include "internal/laptop.h"
#include "internal/overlapped.h"
#include "protocol/layout.h"
#include "plat/errors.h"
#include "plat/sync.h"
#include "plat/text.h"
#include "protocol/text.h"

namespace plat {

namespace detail {

namespace fs = std::filesystem;

namespace {

// WaitForSingleObject's answer for a signalled object; GetOverlappedResult takes any other answer
// as a failed wait.
constexpr DWORD kWaitObject0 = 0;

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

// A disk file or folder opened by CreateFile. The descriptor closes with the object, when its
// last handle is closed and no call is still using it.
class DiskFile : public IoObject {
 public:
  // Takes over `fd`, which the destructor closes. The two rights and the overlapped mode are fixed
  // here, and Read and Write check them on every call.
  DiskFile(int fd, bool canRead, bool canWrite, bool overlapped)
      : fd_(fd), canRead_(canRead), canWrite_(canWrite), overlapped_(overlapped) {}
  ~DiskFile() override { ::close(fd_); }

  int Fd() const { return fd_; }

  // Loops until `toRead` bytes have arrived or the file ends, so a short count means the end was
  // reached. With an OVERLAPPED it uses pread, which leaves the descriptor's own position alone,
  // and the operation is already complete on return.
  BOOL Read(void* buffer, DWORD toRead, DWORD* read, OVERLAPPED* overlapped) override {
    if (!canRead_) return Fail(ERROR_ACCESS_DENIED, overlapped);
    if (overlapped_ && overlapped == nullptr) return Fail(ERROR_INVALID_PARAMETER, overlapped);
    auto* out = static_cast<char*>(buffer);
    DWORD done = 0;
    off_t offset = overlapped != nullptr ? OffsetOf(*overlapped) : 0;
    while (done < toRead) {
      const ssize_t n = overlapped != nullptr ? ::pread(fd_, out + done, toRead - done, offset + done)
                                              : ::read(fd_, out + done, toRead - done);
      // A signal broke into the call before it moved any data; trying again keeps the bytes
      // counted in `done`.
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return Fail(Win32ErrorFromErrno(errno, {}), overlapped);
      // End of the file. Without an OVERLAPPED this is still a success, and the caller sees a
      // count below `toRead`, possibly 0.
      if (n == 0) break;
      done += static_cast<DWORD>(n);
    }
    if (read != nullptr) *read = done;
    if (overlapped != nullptr) {
      // Reading at or past the end of the file through an OVERLAPPED reports the end.
      if (done == 0 && toRead > 0) {
        CompleteOverlapped(overlapped, ERROR_HANDLE_EOF, 0);
        SetLastError(ERROR_HANDLE_EOF);
        return FALSE;
      }
      CompleteOverlapped(overlapped, ERROR_SUCCESS, done);
    }
    return TRUE;
  }

  // Mirrors Read, except that success means the whole buffer was written: a partial write goes
  // round the loop again from `in + done`.
  BOOL Write(const void* buffer, DWORD toWrite, DWORD* written, OVERLAPPED* overlapped) override {
    if (!canWrite_) return Fail(ERROR_ACCESS_DENIED, overlapped);
    if (overlapped_ && overlapped == nullptr) return Fail(ERROR_INVALID_PARAMETER, overlapped);
    const auto* in = static_cast<const char*>(buffer);
    DWORD done = 0;
    // Offset 0xFFFFFFFF:0xFFFFFFFF asks for the end of the file.
    const bool atEnd = overlapped != nullptr && overlapped->Offset == 0xFFFFFFFF && overlapped->OffsetHigh == 0xFFFFFFFF;
    off_t offset = overlapped != nullptr && !atEnd ? OffsetOf(*overlapped) : 0;
    // pwrite takes a plain number, so the end is looked up once, before the loop; later chunks
    // follow at `offset + done`.
    if (atEnd) offset = ::lseek(fd_, 0, SEEK_END);
    while (done < toWrite) {
      const ssize_t n = overlapped != nullptr ? ::pwrite(fd_, in + done, toWrite - done, offset + done)
                                              : ::write(fd_, in + done, toWrite - done);
      if (n < 0 && errno == EINTR) continue;
      // A write that accepts nothing would keep this loop turning for ever, so 0 counts as a write
      // fault. errno means something only when `n` is negative.
      if (n <= 0) return Fail(n < 0 ? Win32ErrorFromErrno(errno, {}) : ERROR_WRITE_FAULT, overlapped);
      done += static_cast<DWORD>(n);
    }
    if (written != nullptr) *written = done;
    if (overlapped != nullptr) CompleteOverlapped(overlapped, ERROR_SUCCESS, done);
    return TRUE;
  }

  BOOL Flush() override {
    if (!canWrite_) return Fail(ERROR_ACCESS_DENIED, nullptr);
    // fsync gives EINVAL for a descriptor that cannot be synchronised at all; that counts as
    // flushed, while real I/O errors are reported.
    if (::fsync(fd_) != 0 && errno != EINVAL) return Fail(Win32ErrorFromErrno(errno, {}), nullptr);
    return TRUE;
  }

  bool CanWrite() const { return canWrite_; }

 private:
  // Joins the two halves into one offset: OffsetHigh 1 and Offset 0x10 give 0x100000010. Masking
  // the top bit keeps the result from turning negative as a signed off_t.
  static off_t OffsetOf(const OVERLAPPED& o) {
    return static_cast<off_t>((static_cast<std::uint64_t>(o.OffsetHigh & 0x7FFFFFFF) << 32) | o.Offset);
  }
  // Puts the same error into the OVERLAPPED and the last error. Completing the OVERLAPPED also
  // sets its event, so a thread waiting on it wakes up instead of hanging on a failed call.
  static BOOL Fail(DWORD error, OVERLAPPED* overlapped) {
    if (overlapped != nullptr) CompleteOverlapped(overlapped, error, 0);
    SetLastError(error);
    return FALSE;
  }

  const int fd_;
  const bool canRead_;
  const bool canWrite_;
  const bool overlapped_;
};

// "COMn" with n from 1 to 255, without regard to case; 0 when `name` is not one.
int ComPortNumber(std::string_view name) {
  // At most three digits can follow the prefix, so `number` cannot overflow. "COM12" goes through
  // 1 to 12; "COM256" fails the range and "COM01" the leading-zero test, so each port has a single
  // spelling apart from case.
  if (name.size() < 4 || name.size() > 6 || !testbed::EqualsNoCase(name.substr(0, 3), "com")) return 0;
  int number = 0;
  for (char c : name.substr(3)) {
    if (c < '0' || c > '9') return 0;
    number = number * 10 + (c - '0');
  }
  return (number >= 1 && number <= 255 && name[3] != '0') ? number : 0;
}

// Turns an opener's result into what CreateFileA returns. An empty `object` whose `error` still
// says success is reported as ERROR_FILE_NOT_FOUND, so a failure cannot look like a success to
// GetLastError.
HANDLE Enter(std::shared_ptr<IoObject> object, DWORD error) {
  if (!object) {
    SetLastError(error != ERROR_SUCCESS ? error : ERROR_FILE_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  HANDLE h = InsertHandle(std::move(object));
  SetLastError(ERROR_SUCCESS);
  return h;
}

// Expects the name without its "\\.\" prefix or trailing colon, which CreateFileA removes. A name
// that is neither the driver nor a port gives ERROR_FILE_NOT_FOUND.
HANDLE OpenDevice(std::string_view device, DWORD flags) {
  DWORD error = ERROR_FILE_NOT_FOUND;
  if (testbed::EqualsNoCase(device, "ZQXPMDRV")) {
    // Opening in a statement of its own settles `error` before Enter gets it; as arguments of one
    // call the two would be evaluated in no fixed order.
    auto object = OpenPowerDriver(error);
    return Enter(std::move(object), error);
  }
  if (const int port = ComPortNumber(device)) {
    auto object = OpenSerialPort(port, flags, error);
    return Enter(std::move(object), error);
  }
  SetLastError(ERROR_FILE_NOT_FOUND);
  return INVALID_HANDLE_VALUE;
}

// Compares the identity of the folders, not their spelling, so another path to the same folder is
// recognised too. RemoveDirectoryA and MoveFileExA use it to refuse to remove or move the drive
// itself.
bool IsDriveRoot(const fs::path& host) {
  auto root = LaptopRoot();
  if (!root) return false;
  std::error_code ec;
  // With `ec` passed, a path that cannot be examined gives false instead of an exception.
  return fs::equivalent(host, testbed::layout::DriveC(*root), ec);
}

BOOL FailWith(DWORD error) {
  SetLastError(error);
  return FALSE;
}

// Reads errno, so it must directly follow the failed call, with nothing between that could change
// errno.
BOOL FailErrno(const fs::path& host) { return FailWith(Win32ErrorFromErrno(errno, host)); }

// Copies the file at `from` to `to` through a temporary beside `to`. The copy gets the source's
// permission bits, as a Windows copy takes its source's attributes: a copied program stays
// runnable.
DWORD CopyContent(const fs::path& from, const fs::path& to, mode_t permissions) {
  const int fd = OpenRegularFile(from, O_RDONLY);
  if (fd < 0) return Win32ErrorFromErrno(errno, from);
  std::string content;
  char chunk[65536];
  for (;;) {
    const ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      // close may overwrite errno, so the read's error is saved first.
      const int err = errno;
      ::close(fd);
      return Win32ErrorFromErrno(err, from);
    }
    if (n == 0) break;
    content.append(chunk, static_cast<size_t>(n));
  }
  ::close(fd);
  // The target is touched only now, after the whole source has been read into memory, so a read
  // error leaves an existing target as it was. The mask drops the file type and the set-ID and
  // sticky bits: 0100755 becomes 0755.
  return ReplaceFileContent(to, content, static_cast<unsigned>(permissions & 0777));
}

}  // namespace

// Must run before the operation starts. It marks the OVERLAPPED as pending and resets its event;
// otherwise a signal left from an earlier operation would end the next wait too soon.
void BeginOverlapped(OVERLAPPED* overlapped) {
  if (overlapped == nullptr) return;
  overlapped->InternalHigh = 0;
  std::atomic_ref<ULONG_PTR>(overlapped->Internal).store(ERROR_IO_PENDING, std::memory_order_release);
  if (overlapped->hEvent != nullptr) {
    // The reference held in `event` keeps the event object alive during the call, even if its
    // handle is closed meanwhile.
    if (auto event = ReferenceEvent(overlapped->hEvent)) event->Reset();
  }
}

// The order matters: byte count, then status, then event. The release store of the status pairs
// with the acquire load in GetOverlappedResult, so whoever sees the final status also sees the
// count. Setting the event first could wake a waiter that still finds ERROR_IO_PENDING.
void CompleteOverlapped(OVERLAPPED* overlapped, DWORD status, DWORD bytes) {
  if (overlapped == nullptr) return;
  std::atomic_ref<ULONG_PTR>(overlapped->InternalHigh).store(bytes, std::memory_order_relaxed);
  std::atomic_ref<ULONG_PTR>(overlapped->Internal).store(status, std::memory_order_release);
  if (overlapped->hEvent != nullptr) {
    if (auto event = ReferenceEvent(overlapped->hEvent)) event->Set();
  }
}

}  // namespace detail

using namespace detail;
namespace fs = std::filesystem;

// Tries device names first, then resolves the path to a host path and opens a folder or a regular
// file. The last error is set on success as well, since callers learn from ERROR_ALREADY_EXISTS
// whether the file was there before.
HANDLE CreateFileA(LPCSTR lpFileName, DWORD dwDesiredAccess, DWORD dwShareMode,
                   LPSECURITY_ATTRIBUTES lpSecurityAttributes, DWORD dwCreationDisposition,
                   DWORD dwFlagsAndAttributes, HANDLE hTemplateFile) {
  if (lpFileName == nullptr) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  const std::string_view name(lpFileName);
  // Matches "\\.\" with either kind of slash. "\\.\COM12" leaves "COM12" for OpenDevice, and this
  // is the only form that reaches ports above 9.
  if (name.size() >= 4 && IsSeparator(name[0]) && IsSeparator(name[1]) && name[2] == '.' && IsSeparator(name[3])) {
    return OpenDevice(name.substr(4), dwFlagsAndAttributes);
  }
  // The DOS device names "COM1" to "COM9" (also with a colon) name the ports anywhere.
  {
    std::string_view bare = name;
    if (!bare.empty() && bare.back() == ':') bare.remove_suffix(1);
    // Exactly four characters, so "COM3" and "COM3:" are ports while a bare "COM10" goes on as an
    // ordinary file name.
    if (bare.size() == 4 && ComPortNumber(bare) != 0) return OpenDevice(bare, dwFlagsAndAttributes);
  }
  // Works as a range check because the five dispositions are consecutive, from CREATE_NEW (1) to
  // TRUNCATE_EXISTING (5).
  if (dwCreationDisposition < CREATE_NEW || dwCreationDisposition > TRUNCATE_EXISTING) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  auto host = ResolveArgument(lpFileName);
  if (!host) return INVALID_HANDLE_VALUE;

  const bool read = (dwDesiredAccess & (GENERIC_READ | GENERIC_ALL | FILE_READ_DATA)) != 0;
  const bool writeData = (dwDesiredAccess & (GENERIC_WRITE | GENERIC_ALL | FILE_WRITE_DATA)) != 0;
  const bool write = writeData || (dwDesiredAccess & FILE_APPEND_DATA) != 0;
  // FILE_APPEND_DATA without FILE_WRITE_DATA or a generic write right gives a handle that can only
  // add to the end; O_APPEND enforces that below.
  const bool appendOnly = write && !writeData;
  const bool truncate = dwCreationDisposition == CREATE_ALWAYS || dwCreationDisposition == TRUNCATE_EXISTING;
  if (dwCreationDisposition == TRUNCATE_EXISTING && !writeData) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }

  struct stat st {};
  // Taken before the open, which may create the file; afterwards it would be too late to tell a
  // new file from an old one for ERROR_ALREADY_EXISTS.
  const bool existed = ::stat(host->c_str(), &st) == 0;
  if (existed && S_ISDIR(st.st_mode)) {
    if (dwCreationDisposition == CREATE_NEW) {
      SetLastError(ERROR_FILE_EXISTS);
      return INVALID_HANDLE_VALUE;
    }
    // A folder opens only when the caller asks for backup semantics, wants no write access and
    // uses a disposition that neither creates nor empties.
    const bool opensFolder = (dwFlagsAndAttributes & FILE_FLAG_BACKUP_SEMANTICS) != 0 && !write &&
                             (dwCreationDisposition == OPEN_EXISTING || dwCreationDisposition == OPEN_ALWAYS);
    if (!opensFolder) {
      SetLastError(ERROR_ACCESS_DENIED);
      return INVALID_HANDLE_VALUE;
    }
    const int fd = ::open(host->c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
      SetLastError(Win32ErrorFromErrno(errno, *host));
      return INVALID_HANDLE_VALUE;
    }
    // Neither right is given, so ReadFile and WriteFile on a folder handle fail with
    // ERROR_ACCESS_DENIED whatever access was asked for.
    HANDLE h = InsertHandle(std::make_shared<DiskFile>(fd, false, false, false));
    SetLastError(dwCreationDisposition == OPEN_ALWAYS ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
    return h;
  }

  int flags = O_CLOEXEC;
  flags |= (read && write) ? O_RDWR : (write ? O_WRONLY : O_RDONLY);
  if (appendOnly) flags |= O_APPEND;
  switch (dwCreationDisposition) {
    // O_EXCL lets the system check and create in one step, so a file that appears after the stat
    // above still makes the open fail with EEXIST.
    case CREATE_NEW: flags |= O_CREAT | O_EXCL; break;
    case CREATE_ALWAYS: flags |= O_CREAT; break;
    case OPEN_ALWAYS: flags |= O_CREAT; break;
    default: break;
  }
  // 0444 lacks the owner's write bit, which is what GetFileAttributesA reports as
  // FILE_ATTRIBUTE_READONLY. The mode matters only when the open creates the file.
  const mode_t mode = (dwFlagsAndAttributes & FILE_ATTRIBUTE_READONLY) != 0 ? 0444 : 0666;
  if (truncate && !write) {
    // Windows empties the file even for a handle that may only read it.
    const int t = OpenRegularFile(*host, O_WRONLY | O_TRUNC | (flags & (O_CREAT | O_EXCL)), mode);
    if (t < 0) {
      SetLastError(errno == EEXIST ? ERROR_FILE_EXISTS : Win32ErrorFromErrno(errno, *host));
      return INVALID_HANDLE_VALUE;
    }
    ::close(t);
    // The first open has already created the file if it was missing, so the second must only open
    // it. CREATE_ALWAYS with GENERIC_READ thus empties through `t` and then opens with O_RDONLY.
    flags &= ~(O_CREAT | O_EXCL);
  } else if (truncate) {
    flags |= O_TRUNC;
  }
  const int fd = OpenRegularFile(*host, flags, mode);
  if (fd < 0) {
    SetLastError(errno == EEXIST ? ERROR_FILE_EXISTS : Win32ErrorFromErrno(errno, *host));
    return INVALID_HANDLE_VALUE;
  }
  HANDLE h = InsertHandle(std::make_shared<DiskFile>(fd, read, write, (dwFlagsAndAttributes & FILE_FLAG_OVERLAPPED) != 0));
  const bool reportsExisting = dwCreationDisposition == OPEN_ALWAYS || dwCreationDisposition == CREATE_ALWAYS;
  SetLastError(reportsExisting && existed ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
  return h;
}

HANDLE CreateFileW(LPCWSTR lpFileName, DWORD dwDesiredAccess, DWORD dwShareMode,
                   LPSECURITY_ATTRIBUTES lpSecurityAttributes, DWORD dwCreationDisposition,
                   DWORD dwFlagsAndAttributes, HANDLE hTemplateFile) {
  // The null is passed on so that CreateFileA alone decides how it is reported, and ToAnsi is not
  // given one.
  if (lpFileName == nullptr) return CreateFileA(nullptr, dwDesiredAccess, dwShareMode, lpSecurityAttributes,
                                                dwCreationDisposition, dwFlagsAndAttributes, hTemplateFile);
  const std::string name = ToAnsi(lpFileName);
  return CreateFileA(name.c_str(), dwDesiredAccess, dwShareMode, lpSecurityAttributes, dwCreationDisposition,
                     dwFlagsAndAttributes, hTemplateFile);
}

namespace {

// The caller must keep the returned pointer for the length of its call: it holds the object alive
// if another thread closes the handle.
std::shared_ptr<IoObject> IoObjectOf(HANDLE h) {
  auto object = ReferenceHandleAs<IoObject>(h);
  if (!object) SetLastError(ERROR_INVALID_HANDLE);
  return object;
}

// After an object's call with an OVERLAPPED: an immediate failure leaves no operation in
// progress, so a later GetOverlappedResult reports the failure instead of waiting for ever.
BOOL Settle(BOOL ok, OVERLAPPED* overlapped) {
  if (ok || overlapped == nullptr) return ok;
  const DWORD error = GetLastError();
  // ERROR_IO_PENDING means the operation really is under way, so its OVERLAPPED is left for
  // whoever completes it.
  if (error != ERROR_IO_PENDING) {
    std::atomic_ref<ULONG_PTR> internal(overlapped->Internal);
    ULONG_PTR expected = ERROR_IO_PENDING;
    // Replaces the status only while it is still pending, so a result the object stored itself, as
    // DiskFile does, stays. A failure that left no error becomes ERROR_GEN_FAILURE; storing
    // ERROR_SUCCESS would make it look complete.
    internal.compare_exchange_strong(expected, error == ERROR_SUCCESS ? ERROR_GEN_FAILURE : error);
    SetLastError(error);
  }
  return FALSE;
}

}  // namespace

// The count is cleared first, so a refused call reports 0 bytes. Handle and buffer are checked
// before BeginOverlapped, so a call refused by those checks leaves the OVERLAPPED and its event
// unchanged.
BOOL ReadFile(HANDLE hFile, LPVOID lpBuffer, DWORD nNumberOfBytesToRead, LPDWORD lpNumberOfBytesRead,
              LPOVERLAPPED lpOverlapped) {
  if (lpNumberOfBytesRead != nullptr) *lpNumberOfBytesRead = 0;
  auto object = IoObjectOf(hFile);
  if (!object) return FALSE;
  if (lpBuffer == nullptr && nNumberOfBytesToRead > 0) return FailWith(ERROR_NOACCESS);
  BeginOverlapped(lpOverlapped);
  return Settle(object->Read(lpBuffer, nNumberOfBytesToRead, lpNumberOfBytesRead, lpOverlapped), lpOverlapped);
}

BOOL WriteFile(HANDLE hFile, LPCVOID lpBuffer, DWORD nNumberOfBytesToWrite, LPDWORD lpNumberOfBytesWritten,
               LPOVERLAPPED lpOverlapped) {
  if (lpNumberOfBytesWritten != nullptr) *lpNumberOfBytesWritten = 0;
  auto object = IoObjectOf(hFile);
  if (!object) return FALSE;
  // A null buffer is accepted for a write of zero bytes, since nothing is read from it.
  if (lpBuffer == nullptr && nNumberOfBytesToWrite > 0) return FailWith(ERROR_NOACCESS);
  BeginOverlapped(lpOverlapped);
  return Settle(object->Write(lpBuffer, nNumberOfBytesToWrite, lpNumberOfBytesWritten, lpOverlapped), lpOverlapped);
}

BOOL DeviceIoControl(HANDLE hDevice, DWORD dwIoControlCode, LPVOID lpInBuffer, DWORD nInBufferSize,
                     LPVOID lpOutBuffer, DWORD nOutBufferSize, LPDWORD lpBytesReturned, LPOVERLAPPED lpOverlapped) {
  if (lpBytesReturned != nullptr) *lpBytesReturned = 0;
  auto object = IoObjectOf(hDevice);
  if (!object) return FALSE;
  // Each buffer may be null only if its size is 0; input and output are checked separately because
  // a control code may use just one of them.
  if ((lpInBuffer == nullptr && nInBufferSize > 0) || (lpOutBuffer == nullptr && nOutBufferSize > 0)) {
    return FailWith(ERROR_NOACCESS);
  }
  BeginOverlapped(lpOverlapped);
  return Settle(object->Control(dwIoControlCode, lpInBuffer, nInBufferSize, lpOutBuffer, nOutBufferSize,
                                lpBytesReturned, lpOverlapped),
                lpOverlapped);
}

BOOL FlushFileBuffers(HANDLE hFile) {
  auto object = IoObjectOf(hFile);
  if (!object) return FALSE;
  return object->Flush();
}

// Works from the status that BeginOverlapped and CompleteOverlapped keep in `Internal`. A finished
// operation is answered at once, without touching the event; only a pending one with `bWait` set
// waits.
BOOL GetOverlappedResult(HANDLE hFile, LPOVERLAPPED lpOverlapped, LPDWORD lpNumberOfBytesTransferred, BOOL bWait) {
  if (lpOverlapped == nullptr) return FailWith(ERROR_INVALID_PARAMETER);
  std::atomic_ref<ULONG_PTR> internal(lpOverlapped->Internal);
  ULONG_PTR status = internal.load(std::memory_order_acquire);
  if (status == ERROR_IO_PENDING) {
    if (!bWait) return FailWith(ERROR_IO_INCOMPLETE);
    // The wait is on the event alone, so without one there is nothing to wait for.
    if (lpOverlapped->hEvent == nullptr) return FailWith(ERROR_INVALID_PARAMETER);
    if (WaitForSingleObject(lpOverlapped->hEvent, INFINITE) != kWaitObject0) return FALSE;
    // The status is read again because the first load is stale after the wait. If the event was
    // set by something other than completion, it is still pending and the call says so.
    status = internal.load(std::memory_order_acquire);
    if (status == ERROR_IO_PENDING) return FailWith(ERROR_IO_INCOMPLETE);
  }
  // The count is stored before the status is judged, so a failed operation reports its bytes too;
  // for a failed DiskFile call that is 0.
  if (lpNumberOfBytesTransferred != nullptr) {
    *lpNumberOfBytesTransferred =
        static_cast<DWORD>(std::atomic_ref<ULONG_PTR>(lpOverlapped->InternalHigh).load(std::memory_order_relaxed));
  }
  if (status != ERROR_SUCCESS) return FailWith(static_cast<DWORD>(status));
  SetLastError(ERROR_SUCCESS);
  return TRUE;
}

namespace {

// Separates two failures: a handle that refers to nothing gives ERROR_INVALID_HANDLE, while a live
// handle to something else, such as a serial port, gives ERROR_INVALID_FUNCTION.
std::shared_ptr<DiskFile> DiskFileOf(HANDLE h) {
  auto object = ReferenceHandle(h);
  if (!object) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  auto file = std::dynamic_pointer_cast<DiskFile>(object);
  if (!file) SetLastError(ERROR_INVALID_FUNCTION);
  return file;
}

}  // namespace

// Works out the absolute target from a base and a signed distance, checks it, then seeks there.
// The position belongs to the descriptor, so it decides where the next ReadFile or WriteFile
// without an OVERLAPPED starts.
DWORD SetFilePointer(HANDLE hFile, LONG lDistanceToMove, PLONG lpDistanceToMoveHigh, DWORD dwMoveMethod) {
  auto file = DiskFileOf(hFile);
  if (!file) return INVALID_SET_FILE_POINTER;
  int whence;
  switch (dwMoveMethod) {
    case FILE_BEGIN: whence = SEEK_SET; break;
    case FILE_CURRENT: whence = SEEK_CUR; break;
    case FILE_END: whence = SEEK_END; break;
    default:
      SetLastError(ERROR_INVALID_PARAMETER);
      return INVALID_SET_FILE_POINTER;
  }
  std::int64_t distance = lDistanceToMove;
  if (lpDistanceToMoveHigh != nullptr) {
    // With a high half, the low half is an unsigned part of a 64-bit number: high 0 and low -1
    // mean 4294967295 forward, high -1 and low -1 mean one byte back. Without the 32-bit cast, a
    // negative low half would spread its sign over the high one.
    distance = static_cast<std::int64_t>((static_cast<std::uint64_t>(static_cast<std::uint32_t>(*lpDistanceToMoveHigh)) << 32) |
                                         static_cast<std::uint32_t>(lDistanceToMove));
  }
  const off_t current = ::lseek(file->Fd(), 0, whence == SEEK_SET ? SEEK_CUR : whence);
  if (current < 0) {
    SetLastError(Win32ErrorFromErrno(errno, {}));
    return INVALID_SET_FILE_POINTER;
  }
  // FILE_BEGIN counts from 0, so for it the seek above served only to show that the descriptor can
  // seek.
  const std::int64_t base = whence == SEEK_SET ? 0 : current;
  // Tested without computing a sum that could overflow: the second half compares against INT64_MAX
  // minus the distance. With base 100, a distance of -100 gives 0 and passes, while -101 is
  // refused.
  if ((distance < 0 && base + distance < 0) || (distance > 0 && base > INT64_MAX - distance)) {
    SetLastError(ERROR_INVALID_PARAMETER);  // before the start of the file
    return INVALID_SET_FILE_POINTER;
  }
  const off_t position = ::lseek(file->Fd(), static_cast<off_t>(base + distance), SEEK_SET);
  if (position < 0) {
    SetLastError(Win32ErrorFromErrno(errno, {}));
    return INVALID_SET_FILE_POINTER;
  }
  const auto p = static_cast<std::uint64_t>(position);
  if (lpDistanceToMoveHigh != nullptr) {
    *lpDistanceToMoveHigh = static_cast<LONG>(p >> 32);
  } else if ((p >> 32) != 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_SET_FILE_POINTER;
  }
  // A low half of 0xFFFFFFFF is a valid position but equals INVALID_SET_FILE_POINTER; the cleared
  // last error lets the caller tell the two apart.
  SetLastError(ERROR_SUCCESS);
  return static_cast<DWORD>(p & 0xFFFFFFFF);
}

DWORD GetFileSize(HANDLE hFile, LPDWORD lpFileSizeHigh) {
  auto file = DiskFileOf(hFile);
  if (!file) return INVALID_FILE_SIZE;
  struct stat st {};
  if (::fstat(file->Fd(), &st) != 0) {
    SetLastError(Win32ErrorFromErrno(errno, {}));
    return INVALID_FILE_SIZE;
  }
  const auto size = static_cast<std::uint64_t>(st.st_size);
  // A size of 5368709120 bytes, 0x140000000, is returned as high 1 and low 0x40000000.
  if (lpFileSizeHigh != nullptr) *lpFileSizeHigh = static_cast<DWORD>(size >> 32);
  // As in SetFilePointer, a low half equal to INVALID_FILE_SIZE is told from a failure by the last
  // error.
  SetLastError(ERROR_SUCCESS);
  return static_cast<DWORD>(size & 0xFFFFFFFF);
}

// Cuts or extends the file to the descriptor's current position, so SetFilePointer normally comes
// first. ftruncate fills an extension with zeros and does not move the position.
BOOL SetEndOfFile(HANDLE hFile) {
  auto file = DiskFileOf(hFile);
  if (!file) return FALSE;
  if (!file->CanWrite()) return FailWith(ERROR_ACCESS_DENIED);
  const off_t position = ::lseek(file->Fd(), 0, SEEK_CUR);
  if (position < 0 || ::ftruncate(file->Fd(), position) != 0) return FailWith(Win32ErrorFromErrno(errno, {}));
  return TRUE;
}

DWORD GetFileAttributesA(LPCSTR lpFileName) {
  auto host = ResolveArgument(lpFileName);
  if (!host) return INVALID_FILE_ATTRIBUTES;
  struct stat st {};
  if (::stat(host->c_str(), &st) != 0) {
    SetLastError(Win32ErrorFromErrno(errno, *host));
    return INVALID_FILE_ATTRIBUTES;
  }
  if (S_ISDIR(st.st_mode)) return FILE_ATTRIBUTE_DIRECTORY;
  // Read-only is derived from the owner's write bit alone: mode 0444 gives ARCHIVE and READONLY,
  // 0644 just ARCHIVE. Folders return earlier, so they are not reported as read-only.
  return FILE_ATTRIBUTE_ARCHIVE | ((st.st_mode & S_IWUSR) == 0 ? FILE_ATTRIBUTE_READONLY : 0);
}

DWORD GetFileAttributesW(LPCWSTR lpFileName) {
  if (lpFileName == nullptr) return GetFileAttributesA(nullptr);
  return GetFileAttributesA(ToAnsi(lpFileName).c_str());
}

BOOL CreateDirectoryA(LPCSTR lpPathName, LPSECURITY_ATTRIBUTES lpSecurityAttributes) {
  auto host = ResolveArgument(lpPathName);
  if (!host) return FALSE;
  if (::mkdir(host->c_str(), 0777) != 0) {
    if (errno == EEXIST) return FailWith(ERROR_ALREADY_EXISTS);
    // mkdir makes only the last folder, so these errors mean that something earlier in the path is
    // missing or is not a folder.
    if (errno == ENOENT || errno == ENOTDIR) return FailWith(ERROR_PATH_NOT_FOUND);
    return FailErrno(*host);
  }
  SetLastError(ERROR_SUCCESS);
  return TRUE;
}

BOOL CreateDirectoryW(LPCWSTR lpPathName, LPSECURITY_ATTRIBUTES lpSecurityAttributes) {
  if (lpPathName == nullptr) return CreateDirectoryA(nullptr, lpSecurityAttributes);
  return CreateDirectoryA(ToAnsi(lpPathName).c_str(), lpSecurityAttributes);
}

BOOL RemoveDirectoryA(LPCSTR lpPathName) {
  auto host = ResolveArgument(lpPathName);
  if (!host) return FALSE;
  if (IsDriveRoot(*host)) return FailWith(ERROR_ACCESS_DENIED);
  if (::rmdir(host->c_str()) != 0) {
    if (errno == ENOTDIR) {
      // ENOTDIR has two causes. If the path itself can be examined, it names something that is not
      // a folder; if not, an earlier part of the path is to blame.
      struct stat st {};
      if (::stat(host->c_str(), &st) == 0) return FailWith(ERROR_DIRECTORY);
      return FailWith(ERROR_PATH_NOT_FOUND);
    }
    if (errno == EEXIST || errno == ENOTEMPTY) return FailWith(ERROR_DIR_NOT_EMPTY);
    return FailErrno(*host);
  }
  return TRUE;
}

BOOL DeleteFileA(LPCSTR lpFileName) {
  auto host = ResolveArgument(lpFileName);
  if (!host) return FALSE;
  struct stat st {};
  // lstat does not follow a symbolic link, so a link to a folder is not taken for a folder, and
  // unlink removes the link and not what it points to.
  if (::lstat(host->c_str(), &st) != 0) return FailErrno(*host);
  if (S_ISDIR(st.st_mode)) return FailWith(ERROR_ACCESS_DENIED);
  if (::unlink(host->c_str()) != 0) return FailErrno(*host);
  return TRUE;
}

BOOL DeleteFileW(LPCWSTR lpFileName) {
  if (lpFileName == nullptr) return DeleteFileA(nullptr);
  return DeleteFileA(ToAnsi(lpFileName).c_str());
}

BOOL CopyFileA(LPCSTR lpExistingFileName, LPCSTR lpNewFileName, BOOL bFailIfExists) {
  auto from = ResolveArgument(lpExistingFileName);
  if (!from) return FALSE;
  auto to = ResolveArgument(lpNewFileName);
  if (!to) return FALSE;
  struct stat source {};
  if (::stat(from->c_str(), &source) != 0) return FailErrno(*from);
  if (S_ISDIR(source.st_mode)) return FailWith(ERROR_ACCESS_DENIED);
  struct stat target {};
  if (::stat(to->c_str(), &target) == 0) {
    // Equal device and inode mean both names lead to one file. This is tested before
    // `bFailIfExists`, so copying a file onto itself is a sharing violation either way.
    if (target.st_dev == source.st_dev && target.st_ino == source.st_ino) return FailWith(ERROR_SHARING_VIOLATION);
    if (bFailIfExists) return FailWith(ERROR_FILE_EXISTS);
    if (S_ISDIR(target.st_mode)) return FailWith(ERROR_ACCESS_DENIED);
  } else if (errno != ENOENT) {
    return FailErrno(*to);
  } else {
    struct stat parent {};
    // Checked before the copy so that a missing target folder is reported as ERROR_PATH_NOT_FOUND
    // without reading the source first.
    if (::stat(to->parent_path().c_str(), &parent) != 0 || !S_ISDIR(parent.st_mode)) return FailWith(ERROR_PATH_NOT_FOUND);
  }
  const DWORD error = CopyContent(*from, *to, source.st_mode);
  if (error != ERROR_SUCCESS) return FailWith(error);
  return TRUE;
}

BOOL MoveFileA(LPCSTR lpExistingFileName, LPCSTR lpNewFileName) {
  // Without MOVEFILE_REPLACE_EXISTING, an existing target makes the move fail with
  // ERROR_ALREADY_EXISTS.
  return MoveFileExA(lpExistingFileName, lpNewFileName, MOVEFILE_COPY_ALLOWED);
}

BOOL MoveFileExA(LPCSTR lpExistingFileName, LPCSTR lpNewFileName, DWORD dwFlags) {
  auto from = ResolveArgument(lpExistingFileName);
  if (!from) return FALSE;
  if (lpNewFileName == nullptr) return FailWith(ERROR_INVALID_PARAMETER);  // delayed deletes are not offered
  auto to = ResolveArgument(lpNewFileName);
  if (!to) return FALSE;
  struct stat source {};
  // lstat, because a move renames a symbolic link itself and not the file behind it.
  if (::lstat(from->c_str(), &source) != 0) return FailErrno(*from);
  if (IsDriveRoot(*from)) return FailWith(ERROR_ACCESS_DENIED);
  struct stat target {};
  bool targetExists = ::lstat(to->c_str(), &target) == 0;
  if (targetExists && target.st_dev == source.st_dev && target.st_ino == source.st_ino) {
    // The same file under another spelling: a change of case only. Take the new name as written.
    std::string_view written(lpNewFileName);
    const size_t cut = written.find_last_of("\\/");
    // Moving "a.txt" to "A.TXT" can resolve both arguments to the existing "a.txt", so the wanted
    // spelling has to come from the caller's text. A name ending in a separator leaves no leaf,
    // and there is nothing to change.
    const std::string leaf(cut == std::string_view::npos ? written : written.substr(cut + 1));
    if (leaf.empty()) return TRUE;
    *to = to->parent_path() / leaf;
    if (*to == *from) return TRUE;
    // The "target" was the source itself, so the replace checks must not refuse it; the rename
    // below treats the new spelling as a free name.
    targetExists = false;
  }
  if (targetExists) {
    if ((dwFlags & MOVEFILE_REPLACE_EXISTING) == 0) return FailWith(ERROR_ALREADY_EXISTS);
    if (S_ISDIR(target.st_mode) || S_ISDIR(source.st_mode)) return FailWith(ERROR_ACCESS_DENIED);
  }
  int result;
  if (targetExists) {
    result = ::rename(from->c_str(), to->c_str());
  } else {
    // The target was absent at the lstat but may have appeared since; RENAME_NOREPLACE makes the
    // system refuse with EEXIST instead of overwriting it.
    result = ::renameat2(AT_FDCWD, from->c_str(), AT_FDCWD, to->c_str(), RENAME_NOREPLACE);
    if (result != 0 && (errno == EINVAL || errno == ENOSYS)) {
      // A file system without no-replace renames: link and unlink keep the same guarantee.
      if (!S_ISDIR(source.st_mode) && ::link(from->c_str(), to->c_str()) == 0) {
        // link succeeds only if the new name was free, so dropping the old name completes the
        // move. If link fails with EEXIST, `result` and errno stay as they are and lead to
        // ERROR_ALREADY_EXISTS below.
        result = ::unlink(from->c_str());
      } else if (errno != EEXIST) {
        result = ::rename(from->c_str(), to->c_str());
      }
    }
  }
  if (result == 0) return TRUE;
  if (errno == EEXIST) return FailWith(ERROR_ALREADY_EXISTS);
  // rename cannot cross file systems, so a file is copied there if the caller allows it; folders
  // are refused.
  if (errno == EXDEV) {
    if ((dwFlags & MOVEFILE_COPY_ALLOWED) == 0 || S_ISDIR(source.st_mode)) return FailWith(ERROR_NOT_SUPPORTED);
    const DWORD error = CopyContent(*from, *to, source.st_mode);
    if (error != ERROR_SUCCESS) return FailWith(error);
    // The source goes only after the copy has succeeded, so a failed copy loses nothing.
    if (::unlink(from->c_str()) != 0) return FailErrno(*from);
    return TRUE;
  }
  // The source was found above, so ENOENT is taken to mean that the target's folder is missing.
  if (errno == ENOENT) return FailWith(ERROR_PATH_NOT_FOUND);
  return FailErrno(*to);
}

// The host process's own working directory is the only record of the current directory;
// SetCurrentDirectoryA changes it for all threads at once.
DWORD GetCurrentDirectoryA(DWORD nBufferLength, LPSTR lpBuffer) {
  std::error_code ec;
  // The form with `ec` does not throw when the current folder has been deleted.
  const fs::path cwd = fs::current_path(ec);
  if (ec) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return 0;
  }
  return CopyPathOut(WindowsFormOf(cwd), lpBuffer, nBufferLength);
}

BOOL SetCurrentDirectoryA(LPCSTR lpPathName) {
  auto host = ResolveArgument(lpPathName);
  if (!host) return FALSE;
  struct stat st {};
  // Examined before chdir so that a path to a file gives ERROR_DIRECTORY, apart from a missing
  // path.
  if (::stat(host->c_str(), &st) != 0) return FailErrno(*host);
  if (!S_ISDIR(st.st_mode)) return FailWith(ERROR_DIRECTORY);
  if (::chdir(host->c_str()) != 0) return FailErrno(*host);
  return TRUE;
}

DWORD GetFullPathNameA(LPCSTR lpFileName, DWORD nBufferLength, LPSTR lpBuffer, LPSTR* lpFilePart) {
  if (lpFilePart != nullptr) *lpFilePart = nullptr;
  // An empty name must stop here: `name.back()` below is undefined on an empty view.
  if (lpFileName == nullptr || *lpFileName == '\0') {
    SetLastError(ERROR_INVALID_NAME);
    return 0;
  }
  auto host = ResolveArgument(lpFileName);
  if (!host) return 0;
  std::string full = WindowsFormOf(*host);
  const std::string_view name(lpFileName);
  const bool endsInSeparator = IsSeparator(name.back());
  if (endsInSeparator && full.back() != '\\') full += '\\';
  const DWORD result = CopyPathOut(full, lpBuffer, nBufferLength);
  // The pointer goes into the caller's buffer, so it is set only when the path fitted. For
  // "C:\data\a.txt" the last backslash is at index 7 and the pointer is at 8, at "a.txt"; a path
  // ending in a backslash has no file part.
  if (result < nBufferLength && lpFilePart != nullptr && full.back() != '\\') {
    *lpFilePart = lpBuffer + full.find_last_of('\\') + 1;
  }
  return result;
}

}  // namespace plat
