// A throw-away laptop for the process, interpreter, module and misc tests: a fresh folder with
// drive_c named by TESTBED_ROOT, a small time scale, the current directory on the laptop's drive,
// and the test's helper programs installed on the drive under the names the system uses.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <string>

namespace fs = std::filesystem;

class ProcessLaptop : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : {"TESTBED_ROOT", "TESTBED_TIME_SCALE"}) {
      if (const char* old = getenv(name)) saved_[name] = old;
    }
    savedCwd_ = fs::current_path();
    char pattern[] = "/tmp/plat-procs-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root_ = pattern;
    drive_ = root_ / "drive_c";
    fs::create_directories(drive_ / "Windows" / "System32");
    fs::create_directories(drive_ / "Work");
    setenv("TESTBED_ROOT", root_.c_str(), 1);
    setenv("TESTBED_TIME_SCALE", "0.01", 1);
    fs::current_path(drive_ / "Work");
  }

  void TearDown() override {
    fs::current_path(savedCwd_);
    for (const char* name : {"TESTBED_ROOT", "TESTBED_TIME_SCALE"}) {
      if (auto it = saved_.find(name); it != saved_.end()) {
        setenv(name, it->second.c_str(), 1);
      } else {
        unsetenv(name);
      }
    }
    std::error_code ec;
    fs::remove_all(root_, ec);
  }

  // The folder of the test executable, where the helper programs are built.
  static fs::path BinDir() { return fs::read_symlink("/proc/self/exe").parent_path(); }

  // Installs helper `helper` on drive C: at `relative` ('/' separated), as a link to the build.
  fs::path Install(const std::string& helper, const std::string& relative) {
    const fs::path target = drive_ / relative;
    fs::create_directories(target.parent_path());
    fs::create_symlink(BinDir() / helper, target);
    return target;
  }

  fs::path Put(const std::string& relative, const std::string& bytes) {
    const fs::path path = drive_ / relative;
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }

  static std::string Bytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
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

  fs::path root_;
  fs::path drive_;

 private:
  std::map<std::string, std::string> saved_;
  fs::path savedCwd_;
};
