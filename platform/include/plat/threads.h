// Threads: creation (the Windows call and the C runtime's), exit codes, waiting on a thread handle.
#pragma once

#include "plat/compiler.h"
#include "plat/types.h"

namespace plat {

using LPTHREAD_START_ROUTINE = DWORD (*)(LPVOID lpThreadParameter);

inline constexpr DWORD CREATE_SUSPENDED = 0x00000004;
inline constexpr DWORD STACK_SIZE_PARAM_IS_A_RESERVATION = 0x00010000;
inline constexpr DWORD STILL_ACTIVE = 259;

// What a thread reports as its exit code when an exception escaped its entry routine (the code
// Windows gives an unhandled C++ exception). The exception's text goes to stderr.
inline constexpr DWORD THREAD_EXIT_UNHANDLED_EXCEPTION = 0xE06D7363;

// Starts a thread on lpStartAddress(lpParameter). dwCreationFlags: 0 runs it at once,
// CREATE_SUSPENDED holds it until ResumeThread. The handle is signalled when the thread ends; the
// thread runs on when the handle is closed. Null (with the last error) on failure.
PLAT_API HANDLE CreateThread(LPSECURITY_ATTRIBUTES lpThreadAttributes, SIZE_T dwStackSize,
                             LPTHREAD_START_ROUTINE lpStartAddress, LPVOID lpParameter, DWORD dwCreationFlags,
                             LPDWORD lpThreadId);

// Lowers the suspend count; the thread runs when it reaches 0. Returns the previous count, or
// (DWORD)-1 for a handle that is not a thread.
PLAT_API DWORD ResumeThread(HANDLE hThread);

// STILL_ACTIVE while the thread runs, then the value it returned or passed to ExitThread.
PLAT_API BOOL GetExitCodeThread(HANDLE hThread, LPDWORD lpExitCode);

// Ends the calling thread with the given exit code (stack objects are destroyed on the way out).
[[noreturn]] PLAT_API void ExitThread(DWORD dwExitCode);

PLAT_API DWORD GetThreadId(HANDLE Thread);

// Gives the processor to another ready thread; TRUE when one ran (always reported).
PLAT_API BOOL SwitchToThread();

// The C runtime's thread start: same as CreateThread, with the runtime's types. Returns the
// handle as an integer, 0 on failure.
PLAT_API std::uintptr_t _beginthreadex(void* security, unsigned stack_size, unsigned (*start_address)(void*),
                                       void* arglist, unsigned initflag, unsigned* thrdaddr);
[[noreturn]] PLAT_API void _endthreadex(unsigned retval);

}  // namespace plat
