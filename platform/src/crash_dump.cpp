// The unhandled-exception filter over fatal signals, and the dump writer. Everything that runs in
// the signal handler, and the dump writer itself, avoids allocation and locks of its own.
#include "plat/crashdump.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/syscall.h>
#include <ucontext.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <mutex>

#include "internal/io_object.h"
#include "internal/kobject.h"
#include "plat/handles.h"
#include "plat/process.h"

namespace plat {

namespace {

constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
constexpr int kSignalCount = sizeof(kSignals) / sizeof(kSignals[0]);

std::atomic<LPTOP_LEVEL_EXCEPTION_FILTER> g_filter{nullptr};
struct sigaction g_previous[kSignalCount];
std::atomic<const void*> g_signalContext{nullptr};  // the context the handler passed to the filter
std::atomic<bool> g_inHandler{false};

// Dump assembly: one static buffer, taken by one writer at a time.
constexpr size_t kMapsLimit = 64 * 1024;
constexpr size_t kDumpCapacity = kMapsLimit + 4096;
unsigned char g_dump[kDumpCapacity];
std::atomic_flag g_dumpBusy = ATOMIC_FLAG_INIT;

int IndexOf(int sig) {
  for (int i = 0; i < kSignalCount; ++i) {
    if (kSignals[i] == sig) return i;
  }
  return -1;
}

DWORD ExceptionCodeFor(int sig, const siginfo_t* info) {
  switch (sig) {
    case SIGSEGV:
    case SIGBUS:
      return EXCEPTION_ACCESS_VIOLATION;
    case SIGILL:
      return EXCEPTION_ILLEGAL_INSTRUCTION;
    case SIGFPE:
      switch (info != nullptr ? info->si_code : 0) {
        case FPE_INTDIV:
          return EXCEPTION_INT_DIVIDE_BY_ZERO;
        case FPE_INTOVF:
          return EXCEPTION_INT_OVERFLOW;
        case FPE_FLTDIV:
          return EXCEPTION_FLT_DIVIDE_BY_ZERO;
        default:
          return EXCEPTION_FLT_INVALID_OPERATION;
      }
    default:
      return STATUS_STACK_BUFFER_OVERRUN;
  }
}

void* InstructionOf(const void* context) {
  if (context == nullptr) return nullptr;
  const auto* uc = static_cast<const ucontext_t*>(context);
#if defined(__x86_64__)
  return reinterpret_cast<void*>(uc->uc_mcontext.gregs[REG_RIP]);
#elif defined(__aarch64__)
  return reinterpret_cast<void*>(uc->uc_mcontext.pc);
#else
  (void)uc;
  return nullptr;
#endif
}

bool IsWriteFault(const void* context) {
#if defined(__x86_64__)
  return context != nullptr && (static_cast<const ucontext_t*>(context)->uc_mcontext.gregs[REG_ERR] & 2) != 0;
#else
  (void)context;
  return false;
#endif
}

// Ends the process by `sig`: with the handler that was there before (continue search), or with
// the default action (the exception was handled: the process ends).
[[noreturn]] void EndBySignal(int sig, bool previousHandler) {
  const int index = IndexOf(sig);
  if (previousHandler && index >= 0) {
    ::sigaction(sig, &g_previous[index], nullptr);
  } else {
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    ::sigaction(sig, &dfl, nullptr);
  }
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, sig);
  ::pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
  ::raise(sig);
  // A previous handler that returned: end with the default action after all.
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  ::sigaction(sig, &dfl, nullptr);
  ::raise(sig);
  ::_exit(128 + sig);
}

void OnFatalSignal(int sig, siginfo_t* info, void* context) {
  // A fault inside the filter, or a second thread failing meanwhile, ends the process plainly.
  if (g_inHandler.exchange(true)) EndBySignal(sig, false);
  const LPTOP_LEVEL_EXCEPTION_FILTER filter = g_filter.load();
  if (filter == nullptr) EndBySignal(sig, true);

  EXCEPTION_RECORD record;
  std::memset(&record, 0, sizeof record);
  record.ExceptionCode = ExceptionCodeFor(sig, info);
  record.ExceptionFlags = EXCEPTION_NONCONTINUABLE;
  record.ExceptionAddress = InstructionOf(context);
  if (record.ExceptionCode == EXCEPTION_ACCESS_VIOLATION) {
    record.NumberParameters = 2;
    record.ExceptionInformation[0] = IsWriteFault(context) ? 1 : 0;
    record.ExceptionInformation[1] = reinterpret_cast<ULONG_PTR>(info != nullptr ? info->si_addr : nullptr);
  }
  EXCEPTION_POINTERS pointers{&record, static_cast<PCONTEXT>(context)};
  g_signalContext.store(context);
  const LONG verdict = filter(&pointers);
  EndBySignal(sig, verdict != EXCEPTION_EXECUTE_HANDLER);
}

void InstallHandlers() {
  // An alternate stack for the installing thread, so that a stack overflow there reaches the
  // filter too. Never freed: the handler may use it until the process ends.
  stack_t current{};
  if (::sigaltstack(nullptr, &current) == 0 && (current.ss_flags & SS_DISABLE) != 0) {
    static unsigned char altStack[64 * 1024];
    stack_t stack{};
    stack.ss_sp = altStack;
    stack.ss_size = sizeof altStack;
    ::sigaltstack(&stack, nullptr);
  }
  for (int i = 0; i < kSignalCount; ++i) {
    struct sigaction action {};
    action.sa_sigaction = OnFatalSignal;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    ::sigaction(kSignals[i], &action, &g_previous[i]);
  }
}

// Little-endian appends into the static dump buffer.
struct DumpBuilder {
  size_t size = 0;
  bool Put(const void* data, size_t n) {
    if (n > kDumpCapacity - size) return false;
    std::memcpy(g_dump + size, data, n);
    size += n;
    return true;
  }
  bool U32(std::uint32_t v) {
    unsigned char b[4];
    for (int i = 0; i < 4; ++i) b[i] = static_cast<unsigned char>(v >> (8 * i));
    return Put(b, 4);
  }
  bool U64(std::uint64_t v) {
    unsigned char b[8];
    for (int i = 0; i < 8; ++i) b[i] = static_cast<unsigned char>(v >> (8 * i));
    return Put(b, 8);
  }
};

// Appends a length and the content of /proc/self/maps, cut at the limit.
bool PutMemoryMap(DumpBuilder& out) {
  const size_t lengthAt = out.size;
  if (!out.U32(0)) return false;
  const int fd = ::open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
  size_t total = 0;
  if (fd >= 0) {
    while (total < kMapsLimit) {
      const size_t room = std::min(kMapsLimit - total, kDumpCapacity - out.size - 16);
      if (room == 0) break;
      const ssize_t n = ::read(fd, g_dump + out.size, room);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      out.size += static_cast<size_t>(n);
      total += static_cast<size_t>(n);
    }
    ::close(fd);
  }
  for (int i = 0; i < 4; ++i) g_dump[lengthAt + i] = static_cast<unsigned char>(total >> (8 * i));
  return true;
}

}  // namespace

LPTOP_LEVEL_EXCEPTION_FILTER SetUnhandledExceptionFilter(LPTOP_LEVEL_EXCEPTION_FILTER lpTopLevelExceptionFilter) {
  static std::once_flag installed;
  if (lpTopLevelExceptionFilter != nullptr) std::call_once(installed, InstallHandlers);
  return g_filter.exchange(lpTopLevelExceptionFilter);
}

BOOL MiniDumpWriteDump(HANDLE hProcess, DWORD ProcessId, HANDLE hFile, MINIDUMP_TYPE DumpType,
                       PMINIDUMP_EXCEPTION_INFORMATION ExceptionParam, PMINIDUMP_USER_STREAM_INFORMATION,
                       PMINIDUMP_CALLBACK_INFORMATION) {
  if (ProcessId != static_cast<DWORD>(::getpid()) ||
      (hProcess != GetCurrentProcess() && GetProcessId(hProcess) != ProcessId)) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return FALSE;
  }
  auto file = detail::ReferenceHandleAs<detail::IoObject>(hFile);
  if (!file) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (g_dumpBusy.test_and_set()) {
    SetLastError(ERROR_GEN_FAILURE);  // another dump is being written
    return FALSE;
  }
  DumpBuilder out;
  const EXCEPTION_POINTERS* pointers = ExceptionParam != nullptr ? ExceptionParam->ExceptionPointers : nullptr;
  const EXCEPTION_RECORD* record = pointers != nullptr ? pointers->ExceptionRecord : nullptr;
  out.Put("PLATDMP1", 8);
  out.U32(ProcessId);
  out.U32(ExceptionParam != nullptr ? ExceptionParam->ThreadId : static_cast<DWORD>(::syscall(SYS_gettid)));
  out.U32(static_cast<std::uint32_t>(DumpType));
  out.U64(static_cast<std::uint64_t>(::time(nullptr)));
  out.U32(record != nullptr ? record->ExceptionCode : 0);
  out.U32(record != nullptr ? record->ExceptionFlags : 0);
  out.U64(record != nullptr ? reinterpret_cast<std::uint64_t>(record->ExceptionAddress) : 0);
  const DWORD count = record != nullptr ? std::min(record->NumberParameters, EXCEPTION_MAXIMUM_PARAMETERS) : 0;
  out.U32(count);
  for (DWORD i = 0; i < EXCEPTION_MAXIMUM_PARAMETERS; ++i) out.U64(i < count ? record->ExceptionInformation[i] : 0);
  // Registers only from a context this layer made: any other pointer may not be a machine state.
  const void* context = pointers != nullptr ? pointers->ContextRecord : nullptr;
  if (context != nullptr && context == g_signalContext.load()) {
    const auto* uc = static_cast<const ucontext_t*>(context);
    out.U32(static_cast<std::uint32_t>(sizeof uc->uc_mcontext));
    out.Put(&uc->uc_mcontext, sizeof uc->uc_mcontext);
  } else {
    out.U32(0);
  }
  PutMemoryMap(out);
  out.Put("PLATEND1", 8);

  BOOL ok = TRUE;
  size_t done = 0;
  while (done < out.size) {
    DWORD written = 0;
    const DWORD chunk = static_cast<DWORD>(out.size - done);
    if (!file->Write(g_dump + done, chunk, &written, nullptr) || written == 0) {
      ok = FALSE;
      break;
    }
    done += written;
  }
  g_dumpBusy.clear();
  return ok;
}

}  // namespace plat
