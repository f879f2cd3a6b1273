// Stands in for the test tool in end-to-end tests of the service: records the raw command line it
// was given and the folder it was started in, one line per run, in "standin.log" of that folder.
#include <cstdio>

#include "plat/crt.h"
#include "plat/files.h"
#include "plat/process.h"

int main() {
  char folder[plat::MAX_PATH + 1] = {};
  plat::GetCurrentDirectoryA(plat::MAX_PATH, folder);
  if (FILE* log = plat::fopen("standin.log", "a")) {
    std::fprintf(log, "%s|%s\n", folder, plat::GetCommandLineA());
    std::fclose(log);
  }
  return 0;
}
