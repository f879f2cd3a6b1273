// Runs the `testbed` command on a laptop folder and keeps what it printed, for tests of the command
// itself (exit codes and messages). Only the tests' own fixed paths and arguments go into it.
#pragma once

#include <filesystem>
#include <string>

namespace testsupport {

struct TestbedRun {
  int code = -1;
  std::string out;  // standard output and error together
};

// `input`, when given, is the command's standard input.
TestbedRun RunTestbed(const std::filesystem::path& root, const std::string& args, const std::string& input = "");

}  // namespace testsupport
