// The `testbed` command built with AddressSanitizer leaves out the leak check at its exit (other
// tests start it thousands of times). The commands these tests run have it again: every process
// they start inherits detect_leaks=1, which comes after the command's own defaults.
#if defined(__SANITIZE_ADDRESS__)
#include <cstdlib>
#include <string>

namespace {

const bool g_commandLeakCheck = [] {
  const char* options = std::getenv("ASAN_OPTIONS");
  const std::string withLeaks = (options && *options ? std::string(options) + ":" : std::string()) + "detect_leaks=1";
  return ::setenv("ASAN_OPTIONS", withLeaks.c_str(), 1) == 0;
}();

}  // namespace
#endif
