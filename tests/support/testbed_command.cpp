/*
 * Runs the testbed program from the test binary's own folder through a shell, reading its output
 * to the end before collecting the exit code.
 */
#include "testbed_command.h"

#include <sys/wait.h>

#include <cstdio>

#include "environment.h"

namespace testsupport {

TestbedRun RunTestbed(const std::filesystem::path& root, const std::string& args, const std::string& input) {
  const std::filesystem::path bin = std::filesystem::read_symlink("/proc/self/exe").parent_path();
  std::string command = (bin / "testbed").string() + " --root '" + root.string() + "' " + args + " 2>&1";
  if (!input.empty()) command = "printf '%s' '" + input + "' | " + command;
  TestbedRun r;
  FILE* p = popen((ShellPrefix() + command).c_str(), "r");
  if (p == nullptr) return r;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
  const int status = pclose(p);
  // A shell ended by a signal has no exit code and gives -1, like a failed popen.
  r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

}  // namespace testsupport
