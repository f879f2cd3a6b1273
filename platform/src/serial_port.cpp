// COM ports on the testbed: "\\.\COMn" opens the pseudo-terminal the daemon links as
// <root>/dev/COMn. Reads follow the port's time-outs on the scaled clock; an overlapped read or
// event wait that cannot finish at once runs on a worker thread of the port and completes its
// OVERLAPPED there. CancelIo, PurgeComm with an abort flag and closing the port end such
// operations with ERROR_OPERATION_ABORTED.
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <list>
#include <memory>
#include <mutex>
#include <thread>

#include "protocol/layout.h"
#include "internal/clock.h"
#include "internal/io_object.h"
#include "internal/laptop.h"
#include "internal/overlapped.h"
#include "plat/serial.h"

namespace plat::detail {

namespace {

// Emulates serial ports on pseudo-terminals. OpenSerialPort checks, locks and prepares the device
// and gives its descriptor to a SerialPort; the exported functions find that object from the
// handle and forward to it. Operations run as ReadLoop, WriteLoop or WaitLoop, which poll the port
// and a Cancel side by side, either in the calling thread or, through Start, on a worker. Each is
// registered in pending_ before it begins and removed before its Cancel dies, so CancelAll can
// reach it. mutex_ guards the settings, pending_ and workers_, and no loop waits with it held.
constexpr DWORD kMaxTransfer = 1u << 24;  // a single read or write moves at most 16 MiB

BOOL Fail(DWORD error) {
  SetLastError(error);
  return FALSE;
}

// Milliseconds to pass to poll() until the deadline: -1 for never, rounded up.
int PollMilliseconds(const Deadline& deadline) {
  if (deadline.IsInfinite()) return -1;
  const auto left = deadline.Remaining();
  // Rounding up matters: with 0.4 ms left, a 0 would make the caller's loop spin until the
  // deadline.
  const auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
  // One hour at most, so the value fits an int; WaitReadable checks the deadline and polls again.
  return static_cast<int>(std::min<long long>(ms, 1000 * 60 * 60));
}

DWORD ErrorFromErrno(int error) {
  switch (error) {
    case ENOENT: return ERROR_FILE_NOT_FOUND;
    case EACCES:
    case EPERM: return ERROR_ACCESS_DENIED;
    default: return ERROR_GEN_FAILURE;
  }
}

// A cancellation a pending operation waits on besides the port.
struct Cancel {
  Cancel() : fd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}
  ~Cancel() {
    if (fd >= 0) ::close(fd);
  }
  void Fire(DWORD why) {
    // Stored before the write, so whoever the write wakes finds the reason. Nothing reads the
    // eventfd back, so a fired Cancel stays fired for every later poll.
    reason.store(why);
    const uint64_t one = 1;
    if (fd >= 0) (void)!::write(fd, &one, sizeof one);
  }
  int fd;
  std::atomic<DWORD> reason{ERROR_OPERATION_ABORTED};
};

enum class Kind { Read, Write, Wait };

class SerialPort : public IoObject {
 public:
  // Takes over fd, which the destructor closes. The time-outs start at zero, so a read waits until
  // its buffer is full.
  SerialPort(int fd, bool overlapped) : fd_(fd), overlapped_(overlapped) {
    dcb_ = DCB{};
    dcb_.DCBlength = sizeof(DCB);
    dcb_.BaudRate = CBR_115200;
    dcb_.fBinary = 1;
    dcb_.fDtrControl = DTR_CONTROL_ENABLE;
    dcb_.fRtsControl = RTS_CONTROL_ENABLE;
    dcb_.fTXContinueOnXoff = 1;
    dcb_.XonLim = 2048;
    dcb_.XoffLim = 512;
    dcb_.ByteSize = 8;
    dcb_.Parity = NOPARITY;
    dcb_.StopBits = ONESTOPBIT;
    dcb_.XonChar = 0x11;
    dcb_.XoffChar = 0x13;
    timeouts_ = COMMTIMEOUTS{};
  }

  ~SerialPort() override {
    // Workers use this object through a bare pointer, so they must end before the members go.
    CancelAll(Kind::Read, true, ERROR_OPERATION_ABORTED);
    std::list<Worker> workers;
    {
      std::lock_guard lock(mutex_);
      // Moved out so the joins run without mutex_: a worker needs it in Unregister before it can
      // end.
      workers.swap(workers_);
    }
    for (auto& w : workers) {
      if (w.thread.joinable()) w.thread.join();
    }
    ::close(fd_);
  }

  BOOL Read(void* buffer, DWORD toRead, DWORD* read, OVERLAPPED* overlapped) override {
    if (toRead > kMaxTransfer) return Fail(ERROR_INVALID_PARAMETER);
    COMMTIMEOUTS t;
    {
      std::lock_guard lock(mutex_);
      t = timeouts_;
    }
    const bool immediate = t.ReadIntervalTimeout == MAXDWORD && t.ReadTotalTimeoutMultiplier == 0 &&
                           t.ReadTotalTimeoutConstant == 0;
    if (overlapped == nullptr || !overlapped_ || immediate || toRead == 0) {
      Cancel cancel;
      // Registered even in the calling thread, so that another thread's PurgeComm or CancelIo can
      // end the read.
      Register(Kind::Read, &cancel);
      DWORD got = 0;
      const DWORD status = ReadLoop(static_cast<uint8_t*>(buffer), toRead, t, cancel, got);
      Unregister(&cancel);
      if (read) *read = got;
      if (overlapped) CompleteOverlapped(overlapped, status, got);
      return status == ERROR_SUCCESS ? TRUE : Fail(status);
    }
    // The worker fills the caller's buffer and OVERLAPPED later, so both must live until
    // completion.
    Start(Kind::Read, overlapped, [this, buffer, toRead, t](Cancel& cancel, DWORD& bytes) {
      return ReadLoop(static_cast<uint8_t*>(buffer), toRead, t, cancel, bytes);
    });
    return Fail(ERROR_IO_PENDING);
  }

  BOOL Write(const void* buffer, DWORD toWrite, DWORD* written, OVERLAPPED* overlapped) override {
    if (toWrite > kMaxTransfer) return Fail(ERROR_INVALID_PARAMETER);
    COMMTIMEOUTS t;
    {
      std::lock_guard lock(mutex_);
      t = timeouts_;
    }
    // Writes go straight into the pseudo-terminal, so even an overlapped one finishes here.
    Cancel cancel;
    // Lets PURGE_TXABORT or CancelIo from another thread end a write that waits for room.
    Register(Kind::Write, &cancel);
    DWORD done = 0;
    const DWORD status = WriteLoop(static_cast<const uint8_t*>(buffer), toWrite, t, cancel, done);
    Unregister(&cancel);
    if (written) *written = done;
    if (overlapped) CompleteOverlapped(overlapped, status, done);
    return status == ERROR_SUCCESS ? TRUE : Fail(status);
  }

  // WriteLoop passes its bytes on before it returns, so nothing is held back here.
  BOOL Flush() override { return TRUE; }

  BOOL GetState(DCB* dcb) {
    if (!dcb) return Fail(ERROR_INVALID_PARAMETER);
    std::lock_guard lock(mutex_);
    *dcb = dcb_;
    return TRUE;
  }

  BOOL SetState(const DCB* dcb) {
    if (!dcb) return Fail(ERROR_INVALID_PARAMETER);
    if (dcb->ByteSize < 5 || dcb->ByteSize > 8 || dcb->Parity > SPACEPARITY || dcb->StopBits > TWOSTOPBITS ||
        dcb->BaudRate == 0 || ((dcb->fOutX || dcb->fInX) && dcb->XonChar == dcb->XoffChar)) {
      return Fail(ERROR_INVALID_PARAMETER);
    }
    std::lock_guard lock(mutex_);
    // Kept for GetCommState; the pseudo-terminal's own settings are not touched.
    dcb_ = *dcb;
    dcb_.DCBlength = sizeof(DCB);
    return TRUE;
  }

  BOOL GetTimeouts(COMMTIMEOUTS* t) {
    if (!t) return Fail(ERROR_INVALID_PARAMETER);
    std::lock_guard lock(mutex_);
    *t = timeouts_;
    return TRUE;
  }

  BOOL SetTimeouts(const COMMTIMEOUTS* t) {
    if (!t) return Fail(ERROR_INVALID_PARAMETER);
    // Interval and multiplier MAXDWORD with a constant of MAXDWORD is not a valid combination.
    if (t->ReadIntervalTimeout == MAXDWORD && t->ReadTotalTimeoutMultiplier == MAXDWORD &&
        t->ReadTotalTimeoutConstant == MAXDWORD) {
      return Fail(ERROR_INVALID_PARAMETER);
    }
    std::lock_guard lock(mutex_);
    timeouts_ = *t;
    return TRUE;
  }

  BOOL Purge(DWORD flags) {
    if (flags & ~(PURGE_TXABORT | PURGE_RXABORT | PURGE_TXCLEAR | PURGE_RXCLEAR)) return Fail(ERROR_INVALID_PARAMETER);
    if (flags & PURGE_RXABORT) CancelAll(Kind::Read, false, ERROR_OPERATION_ABORTED);
    if (flags & PURGE_TXABORT) CancelAll(Kind::Write, false, ERROR_OPERATION_ABORTED);
    if (flags & PURGE_RXCLEAR) ::tcflush(fd_, TCIFLUSH);
    if (flags & PURGE_TXCLEAR) ::tcflush(fd_, TCOFLUSH);
    return TRUE;
  }

  BOOL ClearError(DWORD* errors, COMSTAT* stat) {
    if (errors) *errors = 0;
    if (stat) {
      *stat = COMSTAT{};
      int in = 0, out = 0;
      if (::ioctl(fd_, FIONREAD, &in) == 0 && in > 0) stat->cbInQue = static_cast<DWORD>(in);
      if (::ioctl(fd_, TIOCOUTQ, &out) == 0 && out > 0) stat->cbOutQue = static_cast<DWORD>(out);
    }
    return TRUE;
  }

  BOOL Escape(DWORD function) {
    // Relies on the function codes from SETXOFF to CLRBREAK being consecutive. A valid code has no
    // effect on the pseudo-terminal.
    if (function < SETXOFF || function > CLRBREAK) return Fail(ERROR_INVALID_PARAMETER);
    return TRUE;
  }

  BOOL SetMask(DWORD mask) {
    {
      std::lock_guard lock(mutex_);
      // Stored before the waits are ended, so a thread that wakes and waits again sees the new
      // mask.
      mask_ = mask;
    }
    // A wait in progress ends with the event mask 0.
    CancelAll(Kind::Wait, false, ERROR_SUCCESS);
    return TRUE;
  }

  BOOL GetMask(DWORD* mask) {
    if (!mask) return Fail(ERROR_INVALID_PARAMETER);
    std::lock_guard lock(mutex_);
    *mask = mask_;
    return TRUE;
  }

  BOOL WaitEvent(DWORD* events, OVERLAPPED* overlapped) {
    if (!events) return Fail(ERROR_INVALID_PARAMETER);
    DWORD mask;
    {
      std::lock_guard lock(mutex_);
      mask = mask_;
    }
    if (mask == 0) return Fail(ERROR_INVALID_PARAMETER);
    *events = 0;
    if (overlapped && overlapped_) {
      // Must come before Start, since the worker may complete the OVERLAPPED at once.
      BeginOverlapped(overlapped);
      Start(Kind::Wait, overlapped, [this, events, mask](Cancel& cancel, DWORD&) { return WaitLoop(mask, cancel, *events); });
      return Fail(ERROR_IO_PENDING);
    }
    Cancel cancel;
    Register(Kind::Wait, &cancel);
    const DWORD status = WaitLoop(mask, cancel, *events);
    Unregister(&cancel);
    return status == ERROR_SUCCESS ? TRUE : Fail(status);
  }

  BOOL CancelPending() {
    // The kind is only a filler here, as true selects every kind.
    CancelAll(Kind::Read, true, ERROR_OPERATION_ABORTED);
    return TRUE;
  }

 private:
  struct Worker {
    std::thread thread;
    // Shared with the thread, which sets it as its last act; Start can then join the thread with
    // hardly a wait.
    std::shared_ptr<std::atomic<bool>> done;
  };
  struct Pending {
    Kind kind;
    // Not owned: it must be unregistered before it is destroyed.
    Cancel* cancel;
  };

  void Register(Kind kind, Cancel* cancel) {
    std::lock_guard lock(mutex_);
    pending_.push_back({kind, cancel});
  }
  void Unregister(Cancel* cancel) {
    std::lock_guard lock(mutex_);
    // Taking mutex_ also waits out a CancelAll in progress, so no Fire from there can touch the
    // Cancel after this returns.
    std::erase_if(pending_, [&](const Pending& p) { return p.cancel == cancel; });
  }
  void CancelAll(Kind kind, bool everyKind, DWORD reason) {
    std::lock_guard lock(mutex_);
    for (const Pending& p : pending_) {
      if (everyKind || p.kind == kind) p.cancel->Fire(reason);
    }
  }

  template <class Operation>
  void Start(Kind kind, OVERLAPPED* overlapped, Operation operation) {
    auto cancel = std::make_shared<Cancel>();
    // Registered before the thread exists, so a CancelIo right after the call finds it. Register
    // takes mutex_ itself, hence it comes before the lock below.
    Register(kind, cancel.get());
    auto done = std::make_shared<std::atomic<bool>>(false);
    std::lock_guard lock(mutex_);
    // Threads of earlier operations that have finished are collected here.
    for (auto it = workers_.begin(); it != workers_.end();) {
      if (it->done->load()) {
        // done is set after the worker's last use of mutex_, so this join cannot deadlock though
        // the mutex is held.
        it->thread.join();
        it = workers_.erase(it);
      } else {
        ++it;
      }
    }
    // Started under mutex_: the worker needs it in Unregister, so it cannot finish before its
    // entry is in the list.
    workers_.push_back(Worker{std::thread([this, overlapped, operation, cancel, done]() mutable {
                                DWORD bytes = 0;
                                const DWORD status = operation(*cancel, bytes);
                                // The order counts. Once the OVERLAPPED is completed the caller
                                // may use it again, so CancelAll must no longer find this
                                // operation by then, and done comes last because it allows the
                                // join.
                                Unregister(cancel.get());
                                CompleteOverlapped(overlapped, status, bytes);
                                done->store(true);
                              }),
                              done});
  }

  // Waits until the port can be read (true), or the cancellation fired or the deadline passed
  // (false; `cancelled` tells which).
  bool WaitReadable(const Deadline& deadline, Cancel& cancel, bool& cancelled) {
    cancelled = false;
    while (true) {
      pollfd fds[2] = {{fd_, POLLIN, 0}, {cancel.fd, POLLIN, 0}};
      const int timeout = PollMilliseconds(deadline);
      const int rc = ::poll(fds, 2, timeout);
      if (rc < 0 && errno == EINTR) continue;
      if (fds[1].revents) {
        cancelled = true;
        return false;
      }
      if (rc > 0 && fds[0].revents) return true;
      // A poll that times out proves nothing by itself, since its wait is capped at an hour; the
      // deadline decides.
      if (deadline.HasPassed() || rc < 0) return false;
    }
  }

  DWORD ReadLoop(uint8_t* buffer, DWORD toRead, const COMMTIMEOUTS& t, Cancel& cancel, DWORD& got) {
    got = 0;
    const bool immediate = t.ReadIntervalTimeout == MAXDWORD && t.ReadTotalTimeoutMultiplier == 0 &&
                           t.ReadTotalTimeoutConstant == 0;
    // This combination waits up to the constant for the first byte and returns as soon as any
    // come: with a constant of 500, a burst of 3 bytes after 200 ms ends the read with those 3.
    const bool anyByte = t.ReadIntervalTimeout == MAXDWORD && t.ReadTotalTimeoutMultiplier == MAXDWORD &&
                         t.ReadTotalTimeoutConstant > 0 && t.ReadTotalTimeoutConstant < MAXDWORD;
    Deadline total = Deadline::Never();
    if (anyByte) {
      total = Deadline::After(t.ReadTotalTimeoutConstant);
    } else if (!immediate && (t.ReadTotalTimeoutMultiplier != 0 || t.ReadTotalTimeoutConstant != 0)) {
      // 10 ms per byte for 20 bytes plus a constant of 100 gives 300 ms. The sum is taken in 64
      // bits and capped just below MAXDWORD, the value Windows uses for INFINITE.
      const uint64_t ms = static_cast<uint64_t>(t.ReadTotalTimeoutMultiplier) * toRead + t.ReadTotalTimeoutConstant;
      total = Deadline::After(static_cast<DWORD>(std::min<uint64_t>(ms, MAXDWORD - 1)));
    }
    const bool useInterval = !anyByte && t.ReadIntervalTimeout != 0 && t.ReadIntervalTimeout != MAXDWORD;
    Deadline interval = Deadline::Never();
    while (got < toRead) {
      const ssize_t n = ::read(fd_, buffer + got, toRead - got);
      if (n > 0) {
        got += static_cast<DWORD>(n);
        if (anyByte) break;
        // Restarted after each batch of bytes, so it measures the gap between them, not the whole
        // read.
        if (useInterval) interval = Deadline::After(t.ReadIntervalTimeout);
        continue;
      }
      // Bytes already read are still delivered as a success; the failure is reported only when
      // nothing came.
      if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
        // The other side of the pseudo-terminal is gone: the port no longer works.
        return got > 0 ? ERROR_SUCCESS : ERROR_GEN_FAILURE;
      }
      if (errno == EINTR) continue;
      if (immediate) break;
      // The interval applies only after the first byte, and the nearer deadline wins: with 300 ms
      // in total and an interval of 50, a byte at 270 leaves the end at 300, not 320. With no
      // total, the first byte is awaited without limit.
      const Deadline& next = (useInterval && got > 0 && (total.IsInfinite() || interval.When() < total.When()))
                                 ? interval
                                 : total;
      bool cancelled = false;
      if (!WaitReadable(next, cancel, cancelled)) {
        // got keeps its count, so the caller learns how many bytes came before the abort.
        if (cancelled) return cancel.reason.load();
        break;  // a time-out ends the read with what came
      }
    }
    return ERROR_SUCCESS;
  }

  DWORD WriteLoop(const uint8_t* buffer, DWORD toWrite, const COMMTIMEOUTS& t, Cancel& cancel, DWORD& done) {
    done = 0;
    Deadline deadline = Deadline::Never();
    if (t.WriteTotalTimeoutMultiplier != 0 || t.WriteTotalTimeoutConstant != 0) {
      const uint64_t ms = static_cast<uint64_t>(t.WriteTotalTimeoutMultiplier) * toWrite + t.WriteTotalTimeoutConstant;
      deadline = Deadline::After(static_cast<DWORD>(std::min<uint64_t>(ms, MAXDWORD - 1)));
    }
    while (done < toWrite) {
      const ssize_t n = ::write(fd_, buffer + done, toWrite - done);
      if (n > 0) {
        done += static_cast<DWORD>(n);
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && errno != EAGAIN) return ERROR_GEN_FAILURE;
      pollfd fds[2] = {{fd_, POLLOUT, 0}, {cancel.fd, POLLIN, 0}};
      const int rc = ::poll(fds, 2, PollMilliseconds(deadline));
      if (rc < 0 && errno == EINTR) continue;
      // done still tells how much went out before the abort; the same holds for a time-out.
      if (fds[1].revents) return cancel.reason.load();
      if (rc == 0 || deadline.HasPassed()) return ERROR_TIMEOUT;
      if (rc < 0 || (fds[0].revents & (POLLERR | POLLHUP))) return ERROR_GEN_FAILURE;
    }
    return ERROR_SUCCESS;
  }

  DWORD WaitLoop(DWORD mask, Cancel& cancel, DWORD& events) {
    events = 0;
    while (true) {
      // Looks at the queue before waiting, so bytes that came before the call count as an event.
      if (mask & EV_RXCHAR) {
        int waiting = 0;
        if (::ioctl(fd_, FIONREAD, &waiting) == 0 && waiting > 0) {
          events = EV_RXCHAR;
          return ERROR_SUCCESS;
        }
      }
      bool cancelled = false;
      if (!WaitReadable(Deadline::Never(), cancel, cancelled) && cancelled) return cancel.reason.load();
      // Looping instead would spin, because unread input keeps the port readable.
      if (!(mask & EV_RXCHAR)) {
        // Only received characters are events on a pseudo-terminal; wait for the cancellation.
        pollfd fd{cancel.fd, POLLIN, 0};
        while (::poll(&fd, 1, -1) < 0 && errno == EINTR) {
        }
        return cancel.reason.load();
      }
      int waiting = 0;
      if (::ioctl(fd_, FIONREAD, &waiting) != 0 || waiting == 0) {
        // Readable without data: the other side hung up.
        pollfd fd{cancel.fd, POLLIN, 0};
        // A cancellation that came meanwhile takes precedence over the failure.
        if (::poll(&fd, 1, 0) > 0) return cancel.reason.load();
        return ERROR_GEN_FAILURE;
      }
    }
  }

  const int fd_;
  const bool overlapped_;
  std::mutex mutex_;
  DCB dcb_;
  COMMTIMEOUTS timeouts_;
  DWORD mask_ = 0;
  std::list<Pending> pending_;
  std::list<Worker> workers_;
};

std::shared_ptr<SerialPort> PortOf(HANDLE handle) {
  // The returned pointer keeps the port alive for the whole call, even if another thread closes
  // the handle.
  auto port = ReferenceHandleAs<SerialPort>(handle);
  if (!port) SetLastError(ERROR_INVALID_HANDLE);
  return port;
}

}  // namespace

std::shared_ptr<IoObject> OpenSerialPort(int number, DWORD flagsAndAttributes, DWORD& error) {
  const auto root = LaptopRoot();
  if (!root || number < 1 || number > 255) {
    error = ERROR_FILE_NOT_FOUND;
    return nullptr;
  }
  const auto path = testbed::layout::PortLink(*root, number);
  // O_NONBLOCK makes the loops get EAGAIN and go to poll; O_NOCTTY keeps the port from becoming
  // the controlling terminal; O_CLOEXEC stops a started program from inheriting the descriptor and
  // with it the lock.
  const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    error = ErrorFromErrno(errno);
    return nullptr;
  }
  if (!::isatty(fd)) {
    ::close(fd);
    error = ERROR_FILE_NOT_FOUND;
    return nullptr;
  }
  // A COM port is opened without sharing: a second open fails as on Windows.
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    ::close(fd);
    error = ERROR_ACCESS_DENIED;
    return nullptr;
  }
  // Only now, with the lock held, are settings and input touched; a failed second open must not
  // disturb the port in use.
  termios tio{};
  if (::tcgetattr(fd, &tio) == 0) {
    ::cfmakeraw(&tio);
    // With VMIN 0 a read without data would return 0, which ReadLoop takes for a hang-up.
    tio.c_cc[VMIN] = 1;
    tio.c_cc[VTIME] = 0;
    ::tcsetattr(fd, TCSANOW, &tio);
  }
  // An opened port starts with nothing received: bytes from before belong to no one.
  ::tcflush(fd, TCIFLUSH);
  error = ERROR_SUCCESS;
  return std::make_shared<SerialPort>(fd, (flagsAndAttributes & FILE_FLAG_OVERLAPPED) != 0);
}

}  // namespace plat::detail

namespace plat {

using detail::PortOf;

// In these wrappers a null port returns FALSE with the error PortOf has set.
BOOL GetCommState(HANDLE hFile, LPDCB lpDCB) {
  auto port = PortOf(hFile);
  return port ? port->GetState(lpDCB) : FALSE;
}
BOOL SetCommState(HANDLE hFile, LPDCB lpDCB) {
  auto port = PortOf(hFile);
  return port ? port->SetState(lpDCB) : FALSE;
}
BOOL GetCommTimeouts(HANDLE hFile, LPCOMMTIMEOUTS lpCommTimeouts) {
  auto port = PortOf(hFile);
  return port ? port->GetTimeouts(lpCommTimeouts) : FALSE;
}
BOOL SetCommTimeouts(HANDLE hFile, LPCOMMTIMEOUTS lpCommTimeouts) {
  auto port = PortOf(hFile);
  return port ? port->SetTimeouts(lpCommTimeouts) : FALSE;
}
BOOL SetupComm(HANDLE hFile, DWORD dwInQueue, DWORD dwOutQueue) {
  auto port = PortOf(hFile);
  if (!port) return FALSE;
  // The sizes are checked but not used: no queue is allocated here.
  if (dwInQueue > detail::kMaxTransfer || dwOutQueue > detail::kMaxTransfer) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  return TRUE;
}
BOOL PurgeComm(HANDLE hFile, DWORD dwFlags) {
  auto port = PortOf(hFile);
  return port ? port->Purge(dwFlags) : FALSE;
}
BOOL ClearCommError(HANDLE hFile, LPDWORD lpErrors, LPCOMSTAT lpStat) {
  auto port = PortOf(hFile);
  return port ? port->ClearError(lpErrors, lpStat) : FALSE;
}
BOOL EscapeCommFunction(HANDLE hFile, DWORD dwFunc) {
  auto port = PortOf(hFile);
  return port ? port->Escape(dwFunc) : FALSE;
}
BOOL SetCommMask(HANDLE hFile, DWORD dwEvtMask) {
  auto port = PortOf(hFile);
  return port ? port->SetMask(dwEvtMask) : FALSE;
}
BOOL GetCommMask(HANDLE hFile, LPDWORD lpEvtMask) {
  auto port = PortOf(hFile);
  return port ? port->GetMask(lpEvtMask) : FALSE;
}
BOOL WaitCommEvent(HANDLE hFile, LPDWORD lpEvtMask, LPOVERLAPPED lpOverlapped) {
  auto port = PortOf(hFile);
  return port ? port->WaitEvent(lpEvtMask, lpOverlapped) : FALSE;
}
BOOL CancelIo(HANDLE hFile) {
  auto object = detail::ReferenceHandleAs<detail::IoObject>(hFile);
  if (!object) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  // Ends the operations of all threads on the port. Other I/O objects have nothing cancelled here
  // and report success.
  if (auto port = std::dynamic_pointer_cast<detail::SerialPort>(object)) return port->CancelPending();
  return TRUE;
}

}  // namespace plat
