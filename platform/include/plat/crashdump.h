// The unhandled-exception filter and the crash dump writer.
//
// Fatal signals (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT) are this layer's unhandled exceptions:
// once a filter is installed, such a signal calls it on the failing thread with an
// EXCEPTION_RECORD (EXCEPTION_ACCESS_VIOLATION with the read/write flag and the address as its two
// parameters for SIGSEGV and SIGBUS, EXCEPTION_INT_DIVIDE_BY_ZERO and the other arithmetic codes
// for SIGFPE, EXCEPTION_ILLEGAL_INSTRUCTION for SIGILL, STATUS_STACK_BUFFER_OVERRUN for SIGABRT).
// Whatever the filter answers, the process then ends as a crashed process: by the same signal,
// so a parent of this layer reads the exception code as its exit code (GetExitCodeProcess gives
// 0xC0000005 for an access violation; a Unix shell sees 128 + the signal number).
// EXCEPTION_EXECUTE_HANDLER ends it at once; EXCEPTION_CONTINUE_SEARCH (and
// EXCEPTION_CONTINUE_EXECUTION, which would only fault again) first hands the signal to the handler
// that was installed before (a sanitizer's report, for instance). The filter runs on the thread's
// alternate signal stack when that thread installed the filter, so a stack overflow there still
// reaches it.
#pragma once

#include "plat/compiler.h"
#include "plat/errors.h"
#include "plat/types.h"

namespace plat {

inline constexpr DWORD EXCEPTION_ACCESS_VIOLATION = 0xC0000005;
inline constexpr DWORD EXCEPTION_IN_PAGE_ERROR = 0xC0000006;
inline constexpr DWORD EXCEPTION_ILLEGAL_INSTRUCTION = 0xC000001D;
inline constexpr DWORD EXCEPTION_FLT_DIVIDE_BY_ZERO = 0xC000008E;
inline constexpr DWORD EXCEPTION_FLT_INVALID_OPERATION = 0xC0000090;
inline constexpr DWORD EXCEPTION_INT_DIVIDE_BY_ZERO = 0xC0000094;
inline constexpr DWORD EXCEPTION_INT_OVERFLOW = 0xC0000095;
inline constexpr DWORD EXCEPTION_STACK_OVERFLOW = 0xC00000FD;
inline constexpr DWORD STATUS_STACK_BUFFER_OVERRUN = 0xC0000409;
inline constexpr DWORD EXCEPTION_NONCONTINUABLE = 0x1;
inline constexpr DWORD EXCEPTION_MAXIMUM_PARAMETERS = 15;

inline constexpr LONG EXCEPTION_EXECUTE_HANDLER = 1;
inline constexpr LONG EXCEPTION_CONTINUE_SEARCH = 0;
inline constexpr LONG EXCEPTION_CONTINUE_EXECUTION = -1;

struct EXCEPTION_RECORD {
  DWORD ExceptionCode;
  DWORD ExceptionFlags;
  EXCEPTION_RECORD* ExceptionRecord;
  PVOID ExceptionAddress;  // the failing instruction
  DWORD NumberParameters;
  ULONG_PTR ExceptionInformation[EXCEPTION_MAXIMUM_PARAMETERS];
};
using PEXCEPTION_RECORD = EXCEPTION_RECORD*;

// The failing thread's machine state; opaque to programs (only passed on to MiniDumpWriteDump).
struct CONTEXT;
using PCONTEXT = CONTEXT*;

struct EXCEPTION_POINTERS {
  PEXCEPTION_RECORD ExceptionRecord;
  PCONTEXT ContextRecord;
};
using PEXCEPTION_POINTERS = EXCEPTION_POINTERS*;
using LPEXCEPTION_POINTERS = EXCEPTION_POINTERS*;

using LPTOP_LEVEL_EXCEPTION_FILTER = LONG (*)(EXCEPTION_POINTERS* ExceptionInfo);
using PTOP_LEVEL_EXCEPTION_FILTER = LPTOP_LEVEL_EXCEPTION_FILTER;

// Installs the process-wide filter (null: none) and returns the one it replaces.
PLAT_API LPTOP_LEVEL_EXCEPTION_FILTER SetUnhandledExceptionFilter(LPTOP_LEVEL_EXCEPTION_FILTER lpTopLevelExceptionFilter);

enum MINIDUMP_TYPE : DWORD {
  MiniDumpNormal = 0x00000000,
  MiniDumpWithDataSegs = 0x00000001,
  MiniDumpWithFullMemory = 0x00000002,
  MiniDumpWithHandleData = 0x00000004,
  MiniDumpFilterMemory = 0x00000008,
  MiniDumpScanMemory = 0x00000010,
  MiniDumpWithIndirectlyReferencedMemory = 0x00000040,
  MiniDumpWithThreadInfo = 0x00001000,
};

struct MINIDUMP_EXCEPTION_INFORMATION {
  DWORD ThreadId;
  PEXCEPTION_POINTERS ExceptionPointers;
  BOOL ClientPointers;
};
using PMINIDUMP_EXCEPTION_INFORMATION = MINIDUMP_EXCEPTION_INFORMATION*;

// Accepted and ignored: no user streams, no callbacks.
struct MINIDUMP_USER_STREAM_INFORMATION;
struct MINIDUMP_CALLBACK_INFORMATION;
using PMINIDUMP_USER_STREAM_INFORMATION = MINIDUMP_USER_STREAM_INFORMATION*;
using PMINIDUMP_CALLBACK_INFORMATION = MINIDUMP_CALLBACK_INFORMATION*;

// Writes a dump of the current process (hProcess GetCurrentProcess(), ProcessId its id; another
// process: FALSE with ERROR_NOT_SUPPORTED) to a file opened for writing. The dump is formed
// without allocating memory, so it can be written from the filter. Our own format, all numbers
// little-endian:
//   "PLATDMP1"                                  magic, 8 bytes
//   u32 process id, u32 thread id, u32 dump type, u64 time (seconds since 1970)
//   u32 exception code, u32 flags, u64 address, u32 parameter count, 15 x u64 parameters
//                                               (all 0 without exception information)
//   u32 n, n bytes                              the failing thread's registers (0 when unknown)
//   u32 n, n bytes                              the process's memory map (/proc/self/maps, cut at 64 KiB)
//   "PLATEND1"                                  trailer
// FALSE with the file's write error when it cannot be written, ERROR_INVALID_HANDLE for a handle
// that is no open file.
PLAT_API BOOL MiniDumpWriteDump(HANDLE hProcess, DWORD ProcessId, HANDLE hFile, MINIDUMP_TYPE DumpType,
                                PMINIDUMP_EXCEPTION_INFORMATION ExceptionParam,
                                PMINIDUMP_USER_STREAM_INFORMATION UserStreamParam,
                                PMINIDUMP_CALLBACK_INFORMATION CallbackParam);

}  // namespace plat
