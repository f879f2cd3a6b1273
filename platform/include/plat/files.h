// Files, folders and device handles on Windows paths. "C:\..." lies on the laptop's drive;
// relative paths resolve against the current directory; names are matched without regard to
// case. Share modes are accepted but not enforced: every open shares reading, writing and
// deleting with other opens.
//
// Overlapped I/O: ReadFile, WriteFile and DeviceIoControl with an OVERLAPPED first set Internal
// to ERROR_IO_PENDING (the marker of an operation in progress), InternalHigh to 0 and reset
// hEvent. The object doing the I/O then either completes at once, or returns FALSE with
// ERROR_IO_PENDING and completes later. Completing stores the byte count in InternalHigh, then
// the status (0 or a Win32 error) in Internal, then signals hEvent. GetOverlappedResult reads
// them back, waiting on hEvent when asked to.
#pragma once

#include <atomic>

#include "plat/compiler.h"
#include "plat/errors.h"
#include "plat/types.h"

namespace plat {

using PLONG = LONG*;

// Access rights.
inline constexpr DWORD GENERIC_READ = 0x80000000;
inline constexpr DWORD GENERIC_WRITE = 0x40000000;
inline constexpr DWORD GENERIC_EXECUTE = 0x20000000;
inline constexpr DWORD GENERIC_ALL = 0x10000000;
inline constexpr DWORD FILE_READ_DATA = 0x0001;
inline constexpr DWORD FILE_WRITE_DATA = 0x0002;
inline constexpr DWORD FILE_APPEND_DATA = 0x0004;
inline constexpr DWORD FILE_READ_ATTRIBUTES = 0x0080;

// Share modes.
inline constexpr DWORD FILE_SHARE_READ = 0x00000001;
inline constexpr DWORD FILE_SHARE_WRITE = 0x00000002;
inline constexpr DWORD FILE_SHARE_DELETE = 0x00000004;

// Creation dispositions.
inline constexpr DWORD CREATE_NEW = 1;
inline constexpr DWORD CREATE_ALWAYS = 2;
inline constexpr DWORD OPEN_EXISTING = 3;
inline constexpr DWORD OPEN_ALWAYS = 4;
inline constexpr DWORD TRUNCATE_EXISTING = 5;

// Attributes and flags.
inline constexpr DWORD FILE_ATTRIBUTE_READONLY = 0x00000001;
inline constexpr DWORD FILE_ATTRIBUTE_HIDDEN = 0x00000002;
inline constexpr DWORD FILE_ATTRIBUTE_SYSTEM = 0x00000004;
inline constexpr DWORD FILE_ATTRIBUTE_DIRECTORY = 0x00000010;
inline constexpr DWORD FILE_ATTRIBUTE_ARCHIVE = 0x00000020;
inline constexpr DWORD FILE_ATTRIBUTE_NORMAL = 0x00000080;
inline constexpr DWORD FILE_ATTRIBUTE_TEMPORARY = 0x00000100;
inline constexpr DWORD FILE_FLAG_WRITE_THROUGH = 0x80000000;
inline constexpr DWORD FILE_FLAG_OVERLAPPED = 0x40000000;
inline constexpr DWORD FILE_FLAG_NO_BUFFERING = 0x20000000;
inline constexpr DWORD FILE_FLAG_RANDOM_ACCESS = 0x10000000;
inline constexpr DWORD FILE_FLAG_SEQUENTIAL_SCAN = 0x08000000;
inline constexpr DWORD FILE_FLAG_BACKUP_SEMANTICS = 0x02000000;
inline constexpr DWORD INVALID_FILE_ATTRIBUTES = 0xFFFFFFFF;
inline constexpr DWORD INVALID_FILE_SIZE = 0xFFFFFFFF;
inline constexpr DWORD INVALID_SET_FILE_POINTER = 0xFFFFFFFF;

// SetFilePointer origins.
inline constexpr DWORD FILE_BEGIN = 0;
inline constexpr DWORD FILE_CURRENT = 1;
inline constexpr DWORD FILE_END = 2;

// MoveFileEx flags.
inline constexpr DWORD MOVEFILE_REPLACE_EXISTING = 0x00000001;
inline constexpr DWORD MOVEFILE_COPY_ALLOWED = 0x00000002;
inline constexpr DWORD MOVEFILE_WRITE_THROUGH = 0x00000008;

struct OVERLAPPED {
  ULONG_PTR Internal;      // status: ERROR_IO_PENDING while in progress, then 0 or a Win32 error
  ULONG_PTR InternalHigh;  // bytes transferred
  DWORD Offset;            // file position for disk files
  DWORD OffsetHigh;
  HANDLE hEvent;           // event signalled on completion (may be null)
};
using LPOVERLAPPED = OVERLAPPED*;

// Safe to call while another thread completes the operation.
inline bool HasOverlappedIoCompleted(const OVERLAPPED* o) {
  return std::atomic_ref<ULONG_PTR>(const_cast<ULONG_PTR&>(o->Internal)).load(std::memory_order_acquire) !=
         ERROR_IO_PENDING;
}

struct WIN32_FIND_DATAA {
  DWORD dwFileAttributes;
  FILETIME ftCreationTime;
  FILETIME ftLastAccessTime;
  FILETIME ftLastWriteTime;
  DWORD nFileSizeHigh;
  DWORD nFileSizeLow;
  DWORD dwReserved0;
  DWORD dwReserved1;
  CHAR cFileName[MAX_PATH];
  CHAR cAlternateFileName[14];
};
using LPWIN32_FIND_DATAA = WIN32_FIND_DATAA*;
using PWIN32_FIND_DATAA = WIN32_FIND_DATAA*;

// Opens a file, folder (with FILE_FLAG_BACKUP_SEMANTICS), "\\.\COMn" port or "\\.\ZQXPMDRV"
// driver. OPEN_ALWAYS and CREATE_ALWAYS on an existing file succeed with the last error
// ERROR_ALREADY_EXISTS, otherwise 0. Returns INVALID_HANDLE_VALUE on failure.
PLAT_API HANDLE CreateFileA(LPCSTR lpFileName, DWORD dwDesiredAccess, DWORD dwShareMode,
                            LPSECURITY_ATTRIBUTES lpSecurityAttributes, DWORD dwCreationDisposition,
                            DWORD dwFlagsAndAttributes, HANDLE hTemplateFile);
PLAT_API HANDLE CreateFileW(LPCWSTR lpFileName, DWORD dwDesiredAccess, DWORD dwShareMode,
                            LPSECURITY_ATTRIBUTES lpSecurityAttributes, DWORD dwCreationDisposition,
                            DWORD dwFlagsAndAttributes, HANDLE hTemplateFile);

PLAT_API BOOL ReadFile(HANDLE hFile, LPVOID lpBuffer, DWORD nNumberOfBytesToRead, LPDWORD lpNumberOfBytesRead,
                       LPOVERLAPPED lpOverlapped);
PLAT_API BOOL WriteFile(HANDLE hFile, LPCVOID lpBuffer, DWORD nNumberOfBytesToWrite, LPDWORD lpNumberOfBytesWritten,
                        LPOVERLAPPED lpOverlapped);
PLAT_API BOOL DeviceIoControl(HANDLE hDevice, DWORD dwIoControlCode, LPVOID lpInBuffer, DWORD nInBufferSize,
                              LPVOID lpOutBuffer, DWORD nOutBufferSize, LPDWORD lpBytesReturned, LPOVERLAPPED lpOverlapped);
PLAT_API BOOL FlushFileBuffers(HANDLE hFile);
// With bWait, waits on hEvent for a pending operation (an OVERLAPPED without hEvent cannot be
// waited for: ERROR_INVALID_PARAMETER). Without it a pending operation gives ERROR_IO_INCOMPLETE.
PLAT_API BOOL GetOverlappedResult(HANDLE hFile, LPOVERLAPPED lpOverlapped, LPDWORD lpNumberOfBytesTransferred, BOOL bWait);

PLAT_API DWORD SetFilePointer(HANDLE hFile, LONG lDistanceToMove, PLONG lpDistanceToMoveHigh, DWORD dwMoveMethod);
PLAT_API DWORD GetFileSize(HANDLE hFile, LPDWORD lpFileSizeHigh);
PLAT_API BOOL SetEndOfFile(HANDLE hFile);

// Files report FILE_ATTRIBUTE_ARCHIVE (plus READONLY when not writable), folders
// FILE_ATTRIBUTE_DIRECTORY.
PLAT_API DWORD GetFileAttributesA(LPCSTR lpFileName);
PLAT_API DWORD GetFileAttributesW(LPCWSTR lpFileName);
PLAT_API BOOL CreateDirectoryA(LPCSTR lpPathName, LPSECURITY_ATTRIBUTES lpSecurityAttributes);
PLAT_API BOOL CreateDirectoryW(LPCWSTR lpPathName, LPSECURITY_ATTRIBUTES lpSecurityAttributes);
PLAT_API BOOL RemoveDirectoryA(LPCSTR lpPathName);
PLAT_API BOOL DeleteFileA(LPCSTR lpFileName);
PLAT_API BOOL DeleteFileW(LPCWSTR lpFileName);
// Copies through a temporary file renamed into place, so the target never holds half a copy.
// Copying a file onto itself fails with ERROR_SHARING_VIOLATION and leaves it intact. The copy
// takes the source's permission bits, as a Windows copy takes its source's attributes, so a
// copied program stays runnable.
PLAT_API BOOL CopyFileA(LPCSTR lpExistingFileName, LPCSTR lpNewFileName, BOOL bFailIfExists);
// Fails with ERROR_ALREADY_EXISTS when the target exists; moves files across file systems.
PLAT_API BOOL MoveFileA(LPCSTR lpExistingFileName, LPCSTR lpNewFileName);
// MOVEFILE_REPLACE_EXISTING replaces the target in one atomic rename.
PLAT_API BOOL MoveFileExA(LPCSTR lpExistingFileName, LPCSTR lpNewFileName, DWORD dwFlags);

// Lists a folder's entries matching the last component of lpFileName (wildcards * and ?,
// without regard to case), sorted by name without regard to case. No match:
// ERROR_FILE_NOT_FOUND; no further match: ERROR_NO_MORE_FILES.
PLAT_API HANDLE FindFirstFileA(LPCSTR lpFileName, LPWIN32_FIND_DATAA lpFindFileData);
PLAT_API BOOL FindNextFileA(HANDLE hFindFile, LPWIN32_FIND_DATAA lpFindFileData);
PLAT_API BOOL FindClose(HANDLE hFindFile);

// The current directory as a Windows path ("C:\..." on the laptop's drive, otherwise the host
// path written with "\"). Returns the length without the NUL, or the size needed with it when
// the buffer is too small.
PLAT_API DWORD GetCurrentDirectoryA(DWORD nBufferLength, LPSTR lpBuffer);
PLAT_API BOOL SetCurrentDirectoryA(LPCSTR lpPathName);
// The full Windows path of lpFileName; *lpFilePart points at its last component (null when the
// path ends in a separator).
PLAT_API DWORD GetFullPathNameA(LPCSTR lpFileName, DWORD nBufferLength, LPSTR lpBuffer, LPSTR* lpFilePart);

}  // namespace plat
