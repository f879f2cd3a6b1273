// Writes registry values from a process of its own, for the registry tests.
//   plat_reg_writer set KEY NAME DWORD   sets one REG_DWORD value under HKLM\KEY and prints the
//                                        steady-clock time (ns) right after the write
//   plat_reg_writer many KEY PREFIX N    sets N values PREFIX0 .. PREFIX<N-1>, one call each
// Exit code 0 on success, else the failing Win32 code (or 100 for bad arguments).
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "plat/registry.h"

using namespace plat;

namespace {

LONG SetDword(HKEY key, const std::string& name, DWORD value) {
  return RegSetValueExA(key, name.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) return 100;
  const std::string command = argv[1];
  HKEY key = nullptr;
  LONG r = RegCreateKeyExA(HKEY_LOCAL_MACHINE, argv[2], 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr,
                           &key, nullptr);
  if (r != ERROR_SUCCESS) return static_cast<int>(r);
  if (command == "set") {
    r = SetDword(key, argv[3], static_cast<DWORD>(std::strtoul(argv[4], nullptr, 0)));
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    std::printf("%lld\n", static_cast<long long>(std::chrono::duration_cast<std::chrono::nanoseconds>(now).count()));
  } else if (command == "many") {
    const long count = std::strtol(argv[4], nullptr, 10);
    for (long i = 0; i < count && r == ERROR_SUCCESS; ++i) {
      r = SetDword(key, argv[3] + std::to_string(i), static_cast<DWORD>(i));
    }
  } else {
    r = 100;
  }
  RegCloseKey(key);
  return static_cast<int>(r);
}
