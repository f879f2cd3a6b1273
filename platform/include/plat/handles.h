// Handles: closing and duplicating them, and the calling process's and thread's identity.
#pragma once

#include "plat/compiler.h"
#include "plat/types.h"

namespace plat {

inline constexpr DWORD DUPLICATE_CLOSE_SOURCE = 0x00000001;
inline constexpr DWORD DUPLICATE_SAME_ACCESS = 0x00000002;

// Closes an open handle. A handle that is not open fails with ERROR_INVALID_HANDLE; the pseudo
// handles of the current process and thread close successfully and stay usable.
PLAT_API BOOL CloseHandle(HANDLE hObject);

// Makes a second handle to the same object, within this process only (both process handles must
// be GetCurrentProcess()). The pseudo handle of the current thread gives a real handle to it.
PLAT_API BOOL DuplicateHandle(HANDLE hSourceProcessHandle, HANDLE hSourceHandle, HANDLE hTargetProcessHandle,
                              LPHANDLE lpTargetHandle, DWORD dwDesiredAccess, BOOL bInheritHandle, DWORD dwOptions);

// Pseudo handles: constants that stand for the calling process and thread; closing is not needed.
PLAT_API HANDLE GetCurrentProcess();
PLAT_API HANDLE GetCurrentThread();

PLAT_API DWORD GetCurrentProcessId();
PLAT_API DWORD GetCurrentThreadId();

}  // namespace plat
