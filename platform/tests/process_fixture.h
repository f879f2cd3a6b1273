// A throw-away laptop for the process, interpreter, module and misc tests: a fresh laptop at a
// small time scale, the current directory on the laptop's drive, and the test's helper programs
// installed on the drive under the names the system uses.
#pragma once

#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "laptop_test.h"

namespace fs = std::filesystem;

class ProcessLaptop : public testsupport::LaptopTest {
 protected:
  void SetUp() override {
    LaptopTest::SetUp();
    fs::create_directories(drive_ / "Windows" / "System32");
    fs::create_directories(drive_ / "Work");
    fs::current_path(drive_ / "Work");
  }

  // The folder of the test executable, where the helper programs are built.
  static fs::path BinDir() { return testsupport::BinDir(); }

  // Installs helper `helper` on drive C: at `relative` ('/' separated), as a link to the build.
  fs::path Install(const std::string& helper, const std::string& relative) {
    const fs::path target = drive_ / relative;
    fs::create_directories(target.parent_path());
    fs::create_symlink(BinDir() / helper, target);
    return target;
  }

  // The report plat_echo_args writes: "key=value" lines.
  static std::map<std::string, std::string> Report(const fs::path& path) {
    std::map<std::string, std::string> values;
    std::ifstream in(path, std::ios::binary);
    std::string line;
    while (std::getline(in, line)) {
      const size_t eq = line.find('=');
      if (eq != std::string::npos) values[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return values;
  }
};
