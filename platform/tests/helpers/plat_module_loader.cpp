// Loads libraries and exits without freeing them, for the tests of what a process exit does to
// the libraries still loaded.
//   plat_module_loader LIBRARY...
// Prints "loaded NAME" for each library loaded; a library that exports SetDetachReport is handed a
// function that prints "detached WHO at exit" (or "detached WHO" when the process is not ending).
// Exit code 0, 1 when a library did not load, 100 without arguments.
#include <cstdio>

#include "plat/modules.h"

using namespace plat;

namespace {

void ReportDetach(const char* who, int processEnding) {
  std::printf("detached %s%s\n", who, processEnding ? " at exit" : "");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 100;
  for (int i = 1; i < argc; ++i) {
    HMODULE module = LoadLibraryA(argv[i]);
    if (module == nullptr) {
      std::printf("failed %s: %lu\n", argv[i], static_cast<unsigned long>(GetLastError()));
      return 1;
    }
    using SetReportFn = void (*)(void (*)(const char*, int));
    if (auto setReport = reinterpret_cast<SetReportFn>(GetProcAddress(module, "SetDetachReport"))) {
      setReport(&ReportDetach);
    }
    std::printf("loaded %s\n", argv[i]);
    std::fflush(stdout);
  }
  return 0;
}
