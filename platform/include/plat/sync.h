// Synchronisation: events, mutexes (named ones shared with the other processes of the laptop),
// critical sections, waits on one or several objects, and interlocked operations.
#pragma once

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
HANDLE CreateEventA(LPSECURITY_ATTRIBUTES lpEventAttributes, BOOL bManualReset, BOOL bInitialState, LPCSTR lpName);
HANDLE CreateEventW(LPSECURITY_ATTRIBUTES lpEventAttributes, BOOL bManualReset, BOOL bInitialState,
                    LPCWSTR lpName);
HANDLE CreateEventExA(LPSECURITY_ATTRIBUTES lpEventAttributes, LPCSTR lpName, DWORD dwFlags, DWORD dwDesiredAccess);
HANDLE OpenEventA(DWORD dwDesiredAccess, BOOL bInheritHandle, LPCSTR lpName);
HANDLE OpenEventW(DWORD dwDesiredAccess, BOOL bInheritHandle, LPCWSTR lpName);
BOOL SetEvent(HANDLE hEvent);
BOOL ResetEvent(HANDLE hEvent);

// Mutexes, recursive for their owner. A named mutex ("X", "Global\X" and "Local\X" are the same
// name) is shared with every process of the same laptop; it is abandoned when its owning thread
// or process ends, and the next wait reports WAIT_ABANDONED and owns it. Creating an existing name
// returns it with ERROR_ALREADY_EXISTS and ignores bInitialOwner.
HANDLE CreateMutexA(LPSECURITY_ATTRIBUTES lpMutexAttributes, BOOL bInitialOwner, LPCSTR lpName);
HANDLE CreateMutexW(LPSECURITY_ATTRIBUTES lpMutexAttributes, BOOL bInitialOwner, LPCWSTR lpName);
HANDLE CreateMutexExA(LPSECURITY_ATTRIBUTES lpMutexAttributes, LPCSTR lpName, DWORD dwFlags, DWORD dwDesiredAccess);
HANDLE OpenMutexA(DWORD dwDesiredAccess, BOOL bInheritHandle, LPCSTR lpName);
HANDLE OpenMutexW(DWORD dwDesiredAccess, BOOL bInheritHandle, LPCWSTR lpName);
// Fails with ERROR_NOT_OWNER when the calling thread does not own the mutex.
BOOL ReleaseMutex(HANDLE hMutex);

// Waits on the scaled clock. Results: WAIT_OBJECT_0 + the lowest index that satisfied the wait,
// WAIT_ABANDONED_0 + index for an abandoned mutex, WAIT_TIMEOUT, or WAIT_FAILED with the last
// error (ERROR_INVALID_HANDLE for a handle that is not an open waitable object,
// ERROR_INVALID_PARAMETER for a bad count or, with bWaitAll, an object named twice).
DWORD WaitForSingleObject(HANDLE hHandle, DWORD dwMilliseconds);
DWORD WaitForMultipleObjects(DWORD nCount, const HANDLE* lpHandles, BOOL bWaitAll, DWORD dwMilliseconds);
// Alertable forms: nothing here queues asynchronous procedure calls, so they wait as above.
DWORD WaitForSingleObjectEx(HANDLE hHandle, DWORD dwMilliseconds, BOOL bAlertable);
DWORD WaitForMultipleObjectsEx(DWORD nCount, const HANDLE* lpHandles, BOOL bWaitAll, DWORD dwMilliseconds,
                               BOOL bAlertable);

// Critical sections: recursive locks within the process that a program embeds in its own data.
// The layout is the layer's own; only the calls below may touch it.
// A zero-filled one may be entered without initialising it first.
struct CRITICAL_SECTION {
  void* Impl;  // the lock itself, made on initialisation or first use
};
using LPCRITICAL_SECTION = CRITICAL_SECTION*;
using PCRITICAL_SECTION = CRITICAL_SECTION*;

void InitializeCriticalSection(LPCRITICAL_SECTION lpCriticalSection);
BOOL InitializeCriticalSectionAndSpinCount(LPCRITICAL_SECTION lpCriticalSection, DWORD dwSpinCount);
void EnterCriticalSection(LPCRITICAL_SECTION lpCriticalSection);
BOOL TryEnterCriticalSection(LPCRITICAL_SECTION lpCriticalSection);
void LeaveCriticalSection(LPCRITICAL_SECTION lpCriticalSection);
void DeleteCriticalSection(LPCRITICAL_SECTION lpCriticalSection);

// Interlocked operations on a 32-bit value; each returns what Windows returns (the new value for
// Increment and Decrement, the previous value for the others).
LONG InterlockedIncrement(LONG volatile* Addend);
LONG InterlockedDecrement(LONG volatile* Addend);
LONG InterlockedExchange(LONG volatile* Target, LONG Value);
LONG InterlockedCompareExchange(LONG volatile* Destination, LONG Exchange, LONG Comperand);
LONG InterlockedExchangeAdd(LONG volatile* Addend, LONG Value);

}  // namespace plat
