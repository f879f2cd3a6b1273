// Time: sleeping, tick counts, the performance counter and the wall-clock time.
//
// Sleeps, tick counts and the performance counter run on the testbed's scaled clock: with
// TESTBED_TIME_SCALE=0.01 a Sleep(90000) takes 0.9 s and the tick count advances 100 times as fast
// as real time. Local and UTC wall-clock times are the real ones.
#pragma once

#include "plat/compiler.h"
#include "plat/types.h"

namespace plat {

union LARGE_INTEGER {
  struct {
    DWORD LowPart;
    LONG HighPart;
  } u;
  LONGLONG QuadPart;
};
using PLARGE_INTEGER = LARGE_INTEGER*;

union ULARGE_INTEGER {
  struct {
    DWORD LowPart;
    DWORD HighPart;
  } u;
  ULONGLONG QuadPart;
};
using PULARGE_INTEGER = ULARGE_INTEGER*;

using LPFILETIME = FILETIME*;
using PFILETIME = FILETIME*;

// Suspends the calling thread for the scaled duration; 0 gives up the rest of the time slice,
// INFINITE never returns.
PLAT_API void Sleep(DWORD dwMilliseconds);

// Milliseconds of the scaled clock since the system started. GetTickCount wraps after 2^32 ms.
PLAT_API DWORD GetTickCount();
PLAT_API ULONGLONG GetTickCount64();

// A 10 MHz counter on the scaled clock.
PLAT_API BOOL QueryPerformanceCounter(LARGE_INTEGER* lpPerformanceCount);
PLAT_API BOOL QueryPerformanceFrequency(LARGE_INTEGER* lpFrequency);

// The real wall-clock time, local and UTC.
PLAT_API void GetLocalTime(LPSYSTEMTIME lpSystemTime);
PLAT_API void GetSystemTime(LPSYSTEMTIME lpSystemTime);
// UTC in 100-nanosecond intervals since 1 January 1601.
PLAT_API void GetSystemTimeAsFileTime(LPFILETIME lpSystemTimeAsFileTime);

// Conversions between the two forms of a UTC time. SystemTimeToFileTime rejects out-of-range
// fields (ERROR_INVALID_PARAMETER); wDayOfWeek is ignored there and filled in by FileTimeToSystemTime.
PLAT_API BOOL FileTimeToSystemTime(const FILETIME* lpFileTime, LPSYSTEMTIME lpSystemTime);
PLAT_API BOOL SystemTimeToFileTime(const SYSTEMTIME* lpSystemTime, LPFILETIME lpFileTime);
// UTC file time to local file time, with the local offset in force now (as Windows does).
PLAT_API BOOL FileTimeToLocalFileTime(const FILETIME* lpFileTime, LPFILETIME lpLocalFileTime);

}  // namespace plat
