// The library's trace on the host's standard output: log messages (a local-time prefix, then the
// message, according to the fixed log level) and direct prints (no prefix, whatever the level).
// Wide arguments are passed through Narrow() and printed with "%s".
#pragma once

#include <string>
#include <string_view>

#include "plat/compiler.h"
#include "plat/types.h"

namespace sarmbim {

// The level the library is built with: standard output and the log file (which is never opened).
inline constexpr int kDllLogLevel = 2;

void LogMessage(const char* format, ...) PLAT_PRINTF_FORMAT(1, 2);
void DirectPrint(const char* format, ...) PLAT_PRINTF_FORMAT(1, 2);
// Writes to the log file and flushes it; -1 when none is open (nothing in the library opens one).
int WriteLogFile(const char* format, ...) PLAT_PRINTF_FORMAT(1, 2);

// The log-file sink. OpenDllLog opens a new time-stamped file in the host folder's "Dll_log\"
// (OpenDllLogIn: in the given folder, a Windows path ending in a backslash), keeping at most three
// such files; 0, or -1 when the file cannot be opened. CloseDllLog closes it.
int OpenDllLog();
int OpenDllLogIn(const std::string& folder);
void CloseDllLog();
// Deletes the oldest time-stamped file of the folder when it holds more than `keep` of them (one
// file per call).
void ControlDllLogNumber(const std::string& folder, int keep);

// The prefix of a log line for a local time: "%d-%d-%d\t%02d:%02d:%02d.%03d\t".
std::string LogPrefix(const plat::SYSTEMTIME& time);

// Wide text for "%s": the ANSI form, a null pointer as "(null)".
std::string Narrow(const plat::WCHAR* text);
std::string Narrow(std::u16string_view text);

// "%02X " for each byte, as the byte dumps print them.
std::string HexBytes(const plat::BYTE* bytes, std::size_t count);

// The folder of the host executable with a trailing backslash (the whole path when it holds none).
std::u16string HostFolder();

}  // namespace sarmbim
