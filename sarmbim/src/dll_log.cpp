#include "dll_log.h"

#include <cstdarg>
#include <cstdio>

#include "plat/clock.h"
#include "plat/modules.h"
#include "plat/text.h"

using namespace plat;

namespace sarmbim {
namespace {

void VPrint(const char* format, va_list args) {
  std::vfprintf(stdout, format, args);
  std::fflush(stdout);
}

void PrintPrefix() {
  SYSTEMTIME now{};
  GetLocalTime(&now);
  std::fputs(LogPrefix(now).c_str(), stdout);
}

}  // namespace

std::string LogPrefix(const SYSTEMTIME& time) {
  char prefix[64];
  std::snprintf(prefix, sizeof(prefix), "%d-%d-%d\t%02d:%02d:%02d.%03d\t", time.wYear, time.wMonth, time.wDay,
                time.wHour, time.wMinute, time.wSecond, time.wMilliseconds);
  return prefix;
}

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
      // Level 2 also writes to the log file, which is never opened: WriteLogFile writes nothing.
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

int WriteLogFile(const char* /*format*/, ...) { return -1; }

std::string Narrow(const WCHAR* text) {
  if (text == nullptr) return "(null)";
  return ToAnsi(std::u16string_view(text, plat::wcslen(text)));
}

std::string Narrow(std::u16string_view text) { return ToAnsi(text); }

std::string HexBytes(const BYTE* bytes, std::size_t count) {
  static const char kDigits[] = "0123456789ABCDEF";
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
