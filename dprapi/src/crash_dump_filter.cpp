/*
 * Records an unhandled exception as one minidump of the current process at a fixed path, and keeps
 * the first one: CREATE_NEW fails while a dump from an earlier crash is still there.
 */
#include "crash_dump_filter.h"

#include "plat/files.h"
#include "plat/handles.h"

using namespace plat;

LONG WriteMiniDumpFilter(EXCEPTION_POINTERS* exception) {
  HANDLE file = CreateFileA(kCrashDumpPath, GENERIC_WRITE, FILE_SHARE_WRITE, nullptr, CREATE_NEW,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return 0;
  MINIDUMP_EXCEPTION_INFORMATION info{};
  info.ThreadId = GetCurrentThreadId();
  info.ExceptionPointers = exception;
  info.ClientPointers = FALSE;
  const BOOL written =
      MiniDumpWriteDump(GetCurrentProcess(), GetCurrentProcessId(), file, MiniDumpNormal, &info, nullptr, nullptr);
  // The handle was opened without delete sharing, so it has to be closed before DeleteFileA can
  // remove the file.
  CloseHandle(file);
  if (!written) {
    // A half-written dump would stop every later crash from being recorded.
    DeleteFileA(kCrashDumpPath);
    return 0;
  }
  return 1;
}
