// Test helper: installs an unhandled-exception filter like the DPR API library's (a dump written
// only when the dump file does not exist yet) and then fails in the way argv[1] names:
//   segv | abort | ill          a fault with the filter installed
//   filter-crash                the filter itself faults after logging its call
//   no-filter                   the filter is installed and removed again before the fault
// argv[2] is the dump's Windows path, argv[3] a host file that gets one line per filter call.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "plat/crashdump.h"
#include "plat/files.h"
#include "plat/handles.h"

using namespace plat;

namespace {

std::string g_mode;
std::string g_dump;
std::string g_calls;

// The address comes through a volatile, so the compiler cannot see the fault coming.
volatile std::uintptr_t g_faultAddress = 16;
void Fault() { *reinterpret_cast<volatile int*>(g_faultAddress) = 1; }

LONG Filter(EXCEPTION_POINTERS* pointers) {
  {
    std::ofstream calls(g_calls, std::ios::app);
    char code[32];
    std::snprintf(code, sizeof code, "0x%X", static_cast<unsigned>(pointers->ExceptionRecord->ExceptionCode));
    calls << "code=" << code << "\n";
  }
  if (g_mode == "filter-crash") Fault();
  HANDLE file = CreateFileA(g_dump.c_str(), GENERIC_WRITE, FILE_SHARE_WRITE, nullptr, CREATE_NEW,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return EXCEPTION_CONTINUE_SEARCH;
  MINIDUMP_EXCEPTION_INFORMATION info{GetCurrentThreadId(), pointers, FALSE};
  const BOOL written =
      MiniDumpWriteDump(GetCurrentProcess(), GetCurrentProcessId(), file, MiniDumpNormal, &info, nullptr, nullptr);
  CloseHandle(file);
  return written ? EXCEPTION_EXECUTE_HANDLER : EXCEPTION_CONTINUE_SEARCH;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) return 2;
  g_mode = argv[1];
  g_dump = argv[2];
  g_calls = argv[3];
  if (SetUnhandledExceptionFilter(Filter) != nullptr) return 3;
  if (g_mode == "no-filter" && SetUnhandledExceptionFilter(nullptr) != Filter) return 4;
  if (g_mode == "abort") std::abort();
  if (g_mode == "ill") std::raise(SIGILL);
  Fault();
  return 5;
}
