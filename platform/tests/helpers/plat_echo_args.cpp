// Test helper: reports how it was started. Writes "key=value" lines to the file named by
// PLAT_TEST_REPORT (appending; "-" or unset: standard output): the raw command line, argc, each
// argv, the current folder (Windows form), its own file name (GetModuleFileNameA), the laptop variables, and whether the raw-line carrier
// leaked into its environment. Then sleeps PLAT_TEST_SLEEP_MS scaled milliseconds and exits with
// PLAT_TEST_EXIT (default 0).
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "plat/clock.h"
#include "plat/files.h"
#include "plat/modules.h"
#include "plat/process.h"

int main(int argc, char** argv) {
  std::ostringstream out;
  out << "cmdline=" << plat::GetCommandLineA() << "\n";
  out << "argc=" << argc << "\n";
  for (int i = 0; i < argc; ++i) out << "argv" << i << "=" << argv[i] << "\n";
  char cwd[1024] = {};
  plat::GetCurrentDirectoryA(sizeof cwd, cwd);
  out << "cwd=" << cwd << "\n";
  char module[1024] = {};
  plat::GetModuleFileNameA(nullptr, module, sizeof module);
  out << "module=" << module << "\n";
  const char* root = std::getenv("TESTBED_ROOT");
  const char* scale = std::getenv("TESTBED_TIME_SCALE");
  out << "root=" << (root ? root : "") << "\n";
  out << "scale=" << (scale ? scale : "") << "\n";
  out << "leak=" << (std::getenv("PLAT_RAW_COMMAND_LINE") ? "yes" : "no") << "\n";
  out << "done=1\n";
  const char* report = std::getenv("PLAT_TEST_REPORT");
  if (report == nullptr || std::string(report) == "-") {
    std::cout << out.str() << std::flush;
  } else {
    std::ofstream(report, std::ios::app) << out.str();
  }
  if (const char* sleep = std::getenv("PLAT_TEST_SLEEP_MS")) plat::Sleep(static_cast<plat::DWORD>(std::atol(sleep)));
  const char* code = std::getenv("PLAT_TEST_EXIT");
  return code ? std::atoi(code) : 0;
}
