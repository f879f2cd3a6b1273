// Closing and duplicating handles; process and thread identity.
#include "plat/handles.h"

#include <unistd.h>

#include "internal/kobject.h"
#include "plat/errors.h"

namespace plat {

namespace {

// Closes and duplicates handles through the process-wide handle table and reports process and
// thread identity. The current process and thread are the fixed values -1 and -2, which are
// recognised by comparison, so closing one succeeds without touching the table.
const HANDLE kCurrentProcess = reinterpret_cast<HANDLE>(static_cast<LONG_PTR>(-1));
const HANDLE kCurrentThread = reinterpret_cast<HANDLE>(static_cast<LONG_PTR>(-2));

bool IsPseudoHandle(HANDLE h) { return h == kCurrentProcess || h == kCurrentThread; }

}  // namespace

BOOL CloseHandle(HANDLE hObject) {
  if (IsPseudoHandle(hObject)) return TRUE;
  if (hObject == nullptr || !detail::RemoveHandle(hObject)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  return TRUE;
}

BOOL DuplicateHandle(HANDLE hSourceProcessHandle, HANDLE hSourceHandle, HANDLE hTargetProcessHandle,
                     LPHANDLE lpTargetHandle, DWORD dwDesiredAccess, BOOL bInheritHandle, DWORD dwOptions) {
  if (hSourceProcessHandle != kCurrentProcess || hTargetProcessHandle != kCurrentProcess) {
    // Handles live in one process's table; nothing here crosses into another process.
    SetLastError(ERROR_NOT_SUPPORTED);
    return FALSE;
  }
  detail::ObjectPtr object;
  // This value means whichever thread uses it, so it is swapped for the calling thread's object;
  // the duplicate then keeps naming that thread when another one uses it.
  if (hSourceHandle == kCurrentThread) {
    object = detail::CurrentThreadObject();
  } else if (!IsPseudoHandle(hSourceHandle)) {
    object = detail::ReferenceHandle(hSourceHandle);
  }
  if (!object) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  HANDLE duplicate = detail::InsertHandle(object);
  // The local reference and the new entry keep the object alive while the source entry goes.
  if ((dwOptions & DUPLICATE_CLOSE_SOURCE) != 0 && !IsPseudoHandle(hSourceHandle)) {
    detail::RemoveHandle(hSourceHandle);
  }
  if (lpTargetHandle != nullptr) {
    *lpTargetHandle = duplicate;
  } else {
    // Without a place to return it, the new handle would stay in the table with no one able to
    // close it.
    detail::RemoveHandle(duplicate);
  }
  return TRUE;
}

HANDLE GetCurrentProcess() { return kCurrentProcess; }
HANDLE GetCurrentThread() { return kCurrentThread; }

DWORD GetCurrentProcessId() { return static_cast<DWORD>(::getpid()); }
DWORD GetCurrentThreadId() { return detail::CurrentThreadId(); }

}  // namespace plat
