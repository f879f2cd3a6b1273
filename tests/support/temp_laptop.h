// A throw-away laptop folder for tests: TESTBED_ROOT points at it while the object lives.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "plat/registry.h"

// TESTBED_ROOT belongs to the whole process, so only one object should live at a time: a second
// would redirect the first, and the end of either unsets the variable.
class TempLaptop {
 public:
  TempLaptop() {
    std::string pattern = (std::filesystem::temp_directory_path() / "svc-laptop-XXXXXX").string();
    // mkdtemp writes the unique name over the X's in the buffer, so the pattern cannot be const.
    root_ = mkdtemp(pattern.data());
    std::filesystem::create_directories(root_ / "drive_c" / "ProgramData");
    std::filesystem::create_directories(root_ / "drive_c" / "Windows" / "System32");
    std::filesystem::create_directories(root_ / "registry");
    std::filesystem::create_directories(root_ / "trace");
    setenv("TESTBED_ROOT", root_.c_str(), 1);
  }
  ~TempLaptop() {
    unsetenv("TESTBED_ROOT");
    // With an error code, remove_all reports a file system failure there instead of throwing out
    // of the destructor.
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
  }
  const std::filesystem::path& Root() const { return root_; }
  std::filesystem::path DriveC() const { return root_ / "drive_c"; }

  // Writes a value under HKLM, creating the key.
  static void SetDword(const char* key, const char* name, plat::DWORD value) {
    plat::HKEY h = nullptr;
    plat::RegCreateKeyExA(plat::HKEY_LOCAL_MACHINE, key, 0, nullptr, 0, plat::KEY_ALL_ACCESS, nullptr, &h, nullptr);
    plat::RegSetValueExA(h, name, 0, plat::REG_DWORD, reinterpret_cast<const plat::BYTE*>(&value), sizeof(value));
    plat::RegCloseKey(h);
  }
  // Stores the bytes exactly as given, so a caller writing text must include the terminating NUL
  // itself.
  static void SetBytes(const char* key, const char* name, plat::DWORD type, const std::string& bytes) {
    plat::HKEY h = nullptr;
    plat::RegCreateKeyExA(plat::HKEY_LOCAL_MACHINE, key, 0, nullptr, 0, plat::KEY_ALL_ACCESS, nullptr, &h, nullptr);
    plat::RegSetValueExA(h, name, 0, type, reinterpret_cast<const plat::BYTE*>(bytes.data()),
                         static_cast<plat::DWORD>(bytes.size()));
    plat::RegCloseKey(h);
  }

  // Binary mode keeps the bytes unchanged. A file that cannot be opened gives an empty string, the
  // same as an empty file.
  static std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  }

 private:
  std::filesystem::path root_;
};
