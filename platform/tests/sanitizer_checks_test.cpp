// The sanitizer build stops undefined behaviour: a failed check ends the program, and the report
// (the check traps; AddressSanitizer reports the trap with its stack when ASAN_OPTIONS holds
// handle_sigill=1, as the asan test preset sets) names the file and line of the fault.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <string>

#include "files.h"

namespace {

using ::testing::HasSubstr;

TEST(SanitizerChecks, ASignedOverflowEndsTheProgramWithAReportNamingItsLine) {
#if !defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "only the sanitizer build checks for undefined behaviour";
#else
  const std::string command = (testsupport::BinDir() / "plat_overflow").string() + " 2>&1";
  FILE* pipe = ::popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string output;
  char buffer[4096];
  for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) output.append(buffer, n);
  const int status = ::pclose(pipe);
  EXPECT_FALSE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the overflow went unchecked\n" << output;
  EXPECT_THAT(output, HasSubstr("plat_overflow.cpp:7")) << "run under the asan test preset\n" << output;
#endif
}

}  // namespace
