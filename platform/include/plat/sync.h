// Synchronisation: events, mutexes (named ones shared with the other processes of the laptop),
// critical sections, waits on one or several objects, and interlocked operations.
#pragma once

#include "plat/compiler.h"
#include "plat/errors.h"
#include "plat/types.h"

namespace plat {

// Wait results (WAIT_TIMEOUT, 258, is in plat/errors.h).
inline constexpr DWORD WAIT_OBJECT_0 = 0x00000000;
inline constexpr DWORD WAIT_ABANDONED = 0x00000080;
inline constexpr DWORD WAIT_ABANDONED_0 = 0x00000080;
inline constexpr DWORD WAIT_IO_COMPLETION = 0x000000C0;
inline constexpr DWORD WAIT_FAILED = 0xFFFFFFFF;
inline constexpr DWORD MAXIMUM_WAIT_OBJECTS = 64;

// Access rights of synchronisation objects (accepted and not enforced).
inline constexpr DWORD SYNCHRONIZE = 0x00100000;
inline constexpr DWORD STANDARD_RIGHTS_REQUIRED = 0x000F0000;
inline constexpr DWORD EVENT_MODIFY_STATE = 0x0002;
inline constexpr DWORD EVENT_ALL_ACCESS = 0x001F0003;
inline constexpr DWORD MUTEX_MODIFY_STATE = 0x0001;
inline constexpr DWORD MUTEX_ALL_ACCESS = 0x001F0001;

// Flags of CreateEventEx and CreateMutexEx.
inline constexpr DWORD CREATE_EVENT_MANUAL_RESET = 0x00000001;
inline constexpr DWORD CREATE_EVENT_INITIAL_SET = 0x00000002;
inline constexpr DWORD CREATE_MUTEX_INITIAL_OWNER = 0x00000001;

// Events. A named event is shared by the handles of this process that name it; creating an
// existing name returns it with ERROR_ALREADY_EXISTS (the new flags are then ignored).
PLAT_API HANDLE CreateEventA(LPSECURITY_ATTRIBUTES lpEventAttributes, BOOL bManualReset, BOOL bInitialState, LPCSTR lpName);
PLAT_API HANDLE CreateEventW(LPSECURITY_ATTRIBUTES lpEventAttributes, BOOL bManualReset, BOOL bInitialState,
                             LPCWSTR lpName);
PLAT_API HANDLE CreateEventExA(LPSECURITY_ATTRIBUTES lpEventAttributes, LPCSTR lpName, DWORD dwFlags, DWORD dwDesiredAccess);
PLAT_API HANDLE OpenEventA(DWORD dwDesiredAccess, BOOL bInheritHandle, LPCSTR lpName);
PLAT_API HANDLE OpenEventW(DWORD dwDesiredAccess, BOOL bInheritHandle, LPCWSTR lpName);
PLAT_API BOOL SetEvent(HANDLE hEvent);
PLAT_API BOOL ResetEvent(HANDLE hEvent);

// Mutexes, recursive for their owner. A named mutex ("X", "Global\X" and "Local\X" are the same
// name) is shared with every process of the same laptop; it is abandoned when its owning thread
// or process ends, and the next wait reports WAIT_ABANDONED and owns it. Creating an existing name
// returns it with ERROR_ALREADY_EXISTS and ignores bInitialOwner.
PLAT_API HANDLE CreateMutexA(LPSECURITY_ATTRIBUTES lpMutexAttributes, BOOL bInitialOwner, LPCSTR lpName);
PLAT_API HANDLE CreateMutexW(LPSECURITY_ATTRIBUTES lpMutexAttributes, BOOL bInitialOwner, LPCWSTR lpName);
PLAT_API HANDLE CreateMutexExA(LPSECURITY_ATTRIBUTES lpMutexAttributes, LPCSTR lpName, DWORD dwFlags, DWORD dwDesiredAccess);
PLAT_API HANDLE OpenMutexA(DWORD dwDesiredAccess, BOOL bInheritHandle, LPCSTR lpName);
PLAT_API HANDLE OpenMutexW(DWORD dwDesiredAccess, BOOL bInheritHandle, LPCWSTR lpName);
// Fails with ERROR_NOT_OWNER when the calling thread does not own the mutex.
PLAT_API BOOL ReleaseMutex(HANDLE hMutex);

// Waits on the scaled clock. Results: WAIT_OBJECT_0 + the lowest index that satisfied the wait,
// WAIT_ABANDONED_0 + index for an abandoned mutex, WAIT_TIMEOUT, or WAIT_FAILED with the last
// error (ERROR_INVALID_HANDLE for a handle that is not an open waitable object,
// ERROR_INVALID_PARAMETER for a bad count or, with bWaitAll, an object named twice).
PLAT_API DWORD WaitForSingleObject(HANDLE hHandle, DWORD dwMilliseconds);
PLAT_API DWORD WaitForMultipleObjects(DWORD nCount, const HANDLE* lpHandles, BOOL bWaitAll, DWORD dwMilliseconds);
// Alertable forms: nothing here queues asynchronous procedure calls, so they wait as above.
PLAT_API DWORD WaitForSingleObjectEx(HANDLE hHandle, DWORD dwMilliseconds, BOOL bAlertable);
PLAT_API DWORD WaitForMultipleObjectsEx(DWORD nCount, const HANDLE* lpHandles, BOOL bWaitAll, DWORD dwMilliseconds,
                                        BOOL bAlertable);

// Critical sections: recursive locks within the process that a program embeds in its own data.
// The layout is the layer's own; only the calls below may touch it.
// A zero-filled one may be entered without initialising it first.
struct CRITICAL_SECTION {
  void* Impl;  // the lock itself, made on initialisation or first use
};
using LPCRITICAL_SECTION = CRITICAL_SECTION*;
using PCRITICAL_SECTION = CRITICAL_SECTION*;

PLAT_API void InitializeCriticalSection(LPCRITICAL_SECTION lpCriticalSection);
PLAT_API BOOL InitializeCriticalSectionAndSpinCount(LPCRITICAL_SECTION lpCriticalSection, DWORD dwSpinCount);
PLAT_API void EnterCriticalSection(LPCRITICAL_SECTION lpCriticalSection);
PLAT_API BOOL TryEnterCriticalSection(LPCRITICAL_SECTION lpCriticalSection);
PLAT_API void LeaveCriticalSection(LPCRITICAL_SECTION lpCriticalSection);
PLAT_API void DeleteCriticalSection(LPCRITICAL_SECTION lpCriticalSection);

// Interlocked operations on a 32-bit value; each returns what Windows returns (the new value for
// Increment and Decrement, the previous value for the others).
PLAT_API LONG InterlockedIncrement(LONG volatile* Addend);
PLAT_API LONG InterlockedDecrement(LONG volatile* Addend);
PLAT_API LONG InterlockedExchange(LONG volatile* Target, LONG Value);
PLAT_API LONG InterlockedCompareExchange(LONG volatile* Destination, LONG Exchange, LONG Comperand);
PLAT_API LONG InterlockedExchangeAdd(LONG volatile* Addend, LONG Value);

}  // namespace plat
