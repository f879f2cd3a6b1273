/*
 * Formats the library's trace and sends it to standard output and, while one is open, to a log
 * file. LogMessage picks its outputs by the fixed level and puts a local-time prefix before the
 * message, while DirectPrint goes straight to standard output. Opening a log first thins out the
 * folder, then creates a file named after the current second. The file functions share g_logFile,
 * and while it is null nothing is written to a file.
 */
#include "dll_log.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <ctime>

#include "plat/crt.h"
#include "plat/files.h"

#include "plat/clock.h"
#include "plat/modules.h"
#include "plat/text.h"

using namespace plat;

namespace sarmbim {
namespace {

// The log file, none until OpenDllLog opens one.
std::FILE* g_logFile = nullptr;
std::time_t g_logOpened = 0;

void VPrint(const char* format, va_list args) {
  std::vfprintf(stdout, format, args);
  std::fflush(stdout);
}

// Does not flush by itself; the print that follows does.
void PrintPrefix() {
  SYSTEMTIME now{};
  GetLocalTime(&now);
  std::fputs(LogPrefix(now).c_str(), stdout);
}

}  // namespace

// The date parts are not padded but the time parts are: 7 March 2024, 09:05:02 and 7 ms gives
// "2024-3-7", a tab, "09:05:02.007" and a tab.
std::string LogPrefix(const SYSTEMTIME& time) {
  char prefix[64];
  std::snprintf(prefix, sizeof(prefix), "%d-%d-%d\t%02d:%02d:%02d.%03d\t", time.wYear, time.wMonth, time.wDay,
                time.wHour, time.wMinute, time.wSecond, time.wMilliseconds);
  return prefix;
}

// Level 1 selects standard output, 3 the file, 2 both, and 0 drops the message.
void LogMessage(const char* format, ...) {
  switch (kDllLogLevel) {
    case 0:
      return;
    case 1:
    case 2:
    case 3: {
      if (kDllLogLevel != 3) {
        PrintPrefix();
        va_list args;
        va_start(args, format);
        VPrint(format, args);
        va_end(args);
      }
      if (kDllLogLevel != 1 && g_logFile) {
        SYSTEMTIME now{};
        GetLocalTime(&now);
        WriteLogFile("%s", LogPrefix(now).c_str());
        // Printing uses up an argument list, so the file branch starts its own rather than reusing
        // the one above.
        va_list args;
        va_start(args, format);
        std::vfprintf(g_logFile, format, args);
        va_end(args);
        std::fflush(g_logFile);
      }
      break;
    }
    default:
      PrintPrefix();
      std::fputs("Wrong WDS debug level\n", stdout);
      std::fflush(stdout);
      break;
  }
}

void DirectPrint(const char* format, ...) {
  va_list args;
  va_start(args, format);
  VPrint(format, args);
  va_end(args);
}

int WriteLogFile(const char* format, ...) {
  if (!g_logFile) return -1;
  va_list args;
  va_start(args, format);
  std::vfprintf(g_logFile, format, args);
  va_end(args);
  if (std::fflush(g_logFile) != 0) return errno;
  if (std::fflush(g_logFile) != 0) {
    LogMessage("NOTICE: Error in fdatasync log file\n");
    return -1;
  }
  return 0;
}

void ControlDllLogNumber(const std::string& folder, int keep) {
  // File names carry whole seconds and "w+" empties an existing file, so two opens within one
  // second would share a file; the pause moves the next name on.
  Sleep(1000);
  const std::string pattern = folder + "*";
  WIN32_FIND_DATAA entry{};
  HANDLE find = FindFirstFileA(pattern.c_str(), &entry);
  if (find == INVALID_HANDLE_VALUE) {
    LogMessage("%s --, not found files\n", "ControlDllLogNumber");
    return;
  }
  // The folder's own first entry is not counted; the file about to be opened is.
  int count = 1;
  // With keep at 3 and three dated files present, the count reaches 4 and one is deleted, leaving
  // room for the new file. With two present it stays at 3 and nothing goes.
  while (FindNextFileA(find, &entry)) {
    if (entry.cFileName[0] == '2') ++count;
  }
  FindClose(find);
  if (count <= keep) return;
  find = FindFirstFileA(pattern.c_str(), &entry);
  if (find == INVALID_HANDLE_VALUE) return;
  do {
    // Taking the first match as the oldest relies on the folder being listed in name order, as
    // NTFS does; the zero-padded names then sort by time.
    if (entry.cFileName[0] == '2') {
      const std::string victim = folder + entry.cFileName;
      const std::u16string wide = ToWide(victim);
      LogMessage("remove: %s\n", Narrow(wide).c_str());
      DeleteFileA(victim.c_str());
      break;
    }
  } while (FindNextFileA(find, &entry));
  FindClose(find);
}

int OpenDllLogIn(const std::string& folder) {
  if (g_logFile) return 0;
  if (folder.size() >= 256) return -1;  // the path buffer holds 256 characters
  // Mode 6 asks for read and write access. The result of _mkdir is not checked, so a missing
  // folder shows up as a failed fopen below.
  if (plat::_access(folder.c_str(), 6) != 0) {
    LogMessage("Log path:%s\n", folder.c_str());
    plat::_mkdir(folder.c_str());
  }
  ControlDllLogNumber(folder, 3);
  g_logOpened = std::time(nullptr);
  SYSTEMTIME now{};
  GetLocalTime(&now);
  char name[64];
  std::snprintf(name, sizeof(name), "%04u-%02u-%02u_%02u_%02u_%02u.txt", unsigned{now.wYear}, unsigned{now.wMonth},
                unsigned{now.wDay}, unsigned{now.wHour}, unsigned{now.wMinute}, unsigned{now.wSecond});
  const std::string path = folder + name;
  g_logFile = plat::fopen(path.c_str(), "w+");
  if (!g_logFile) {
    LogMessage("ERROR: Error opening log file %s\n", path.c_str());
    return -1;
  }
  return 0;
}

int OpenDllLog() { return OpenDllLogIn(Narrow(HostFolder()) + "Dll_log\\"); }

void CloseDllLog() {
  if (!g_logFile) return;
  std::fclose(g_logFile);
  // A null pointer lets a later open create a new file instead of returning early.
  g_logFile = nullptr;
}

std::string Narrow(const WCHAR* text) {
  if (text == nullptr) return "(null)";
  return ToAnsi(std::u16string_view(text, plat::wcslen(text)));
}

std::string Narrow(std::u16string_view text) { return ToAnsi(text); }

std::string HexBytes(const BYTE* bytes, std::size_t count) {
  static const char kDigits[] = "0123456789ABCDEF";
  // Every byte takes three characters, the last a space, so the bytes 10 and 255 give "0A FF "
  // with a trailing space.
  std::string out;
  out.reserve(count * 3);
  for (std::size_t i = 0; i < count; ++i) {
    out += kDigits[bytes[i] >> 4];
    out += kDigits[bytes[i] & 0xF];
    out += ' ';
  }
  return out;
}

std::u16string HostFolder() {
  WCHAR path[MAX_PATH + 1] = {};
  const DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::u16string full(path, n > MAX_PATH ? MAX_PATH : n);
  const auto cut = full.find_last_of(u'\\');
  return cut == std::u16string::npos ? full : full.substr(0, cut + 1);
}

}  // namespace sarmbim
