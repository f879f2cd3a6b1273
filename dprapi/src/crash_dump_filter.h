// The library's unhandled-exception filter: one crash dump of the host process.
#pragma once

#include "plat/crashdump.h"

inline constexpr const char* kCrashDumpPath = "C:\\Windows\\Minidump\\troxDPRApi.dump";

// Writes "C:\Windows\Minidump\troxDPRApi.dump" when it does not exist yet: 1 when written (the
// process ends), 0 otherwise. A dump that cannot be written leaves no file behind.
plat::LONG WriteMiniDumpFilter(plat::EXCEPTION_POINTERS* exception);
