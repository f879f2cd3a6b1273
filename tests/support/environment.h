// The laptop folder (TESTBED_ROOT) and clock scale (TESTBED_TIME_SCALE) a test runs on.
//
// A test never changes its process's environment for them: the platform's threads of earlier
// tests may still be running and reading it. It tells the platform layer instead, which hands the
// values on to the processes it starts; the testbed command and other programs the test runs
// through the shell get them from ShellPrefix().
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace testsupport {

struct TestbedValues {
  std::optional<std::string> root;       // nothing: unset
  std::optional<std::string> timeScale;  // nothing: unset
};

// The values in force now (at first use, those of the environment the program started with).
TestbedValues CurrentTestbed();

// "export TESTBED_ROOT='...'; export TESTBED_TIME_SCALE='...'; " (or "unset"s) to put before a
// shell command line.
std::string ShellPrefix();

// This process's environment with the values in force, for a process a test starts itself
// (posix_spawn, execve).
class ChildEnvironment {
 public:
  ChildEnvironment();
  // Adds (or replaces) a "NAME=value" entry.
  void Set(const std::string& entry);
  char** Get() { return pointers_.data(); }

 private:
  std::vector<std::string> entries_;
  std::vector<char*> pointers_;
};

// Puts the values in force for its life and restores the earlier ones after.
class TestbedScope {
 public:
  explicit TestbedScope(TestbedValues values);
  ~TestbedScope();
  TestbedScope(const TestbedScope&) = delete;
  TestbedScope& operator=(const TestbedScope&) = delete;

  // Changes the values while the scope lives (restored all the same at its end).
  void SetRoot(std::optional<std::string> root);
  void SetTimeScale(std::optional<std::string> timeScale);

 private:
  TestbedValues saved_;
};

}  // namespace testsupport
