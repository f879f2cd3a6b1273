// Appends numbered lines to a text file the way the system's loggers do: each line opens the file,
// writes the line in pieces and closes it.
//   plat_log_appender MODE PATH TAG COUNT
// MODE is the open mode ("a" or "a+"); with "a+" each line is also flushed before the close.
// Lines read "TAG n ....\n" for n = 0 .. COUNT-1. Exit code 0, 1 when a line could not be
// written, 100 for bad arguments.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "plat/crt.h"

int main(int argc, char** argv) {
  if (argc != 5) return 100;
  const std::string mode = argv[1];
  if (mode != "a" && mode != "a+") return 100;
  const long count = std::strtol(argv[4], nullptr, 10);
  const std::string filler(60, '.');
  for (long i = 0; i < count; ++i) {
    std::FILE* file = plat::fopen(argv[2], mode.c_str());
    if (file == nullptr) return 1;
    std::fprintf(file, "%s %ld ", argv[3], i);
    std::fputs(filler.c_str(), file);
    std::fputs("\n", file);
    if (mode == "a+") std::fflush(file);
    if (std::fclose(file) != 0) return 1;
  }
  return 0;
}
