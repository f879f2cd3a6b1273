// A throw-away testbed laptop for the file tests: a fresh folder with drive_c, named by
// TESTBED_ROOT while the fixture lives; the current directory and TESTBED_ROOT are restored after.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

class TempLaptop : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const char* old = getenv("TESTBED_ROOT")) savedRoot_ = old;
    savedCwd_ = std::filesystem::current_path();
    char pattern[] = "/tmp/plat-files-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root_ = pattern;
    drive_ = root_ / "drive_c";
    std::filesystem::create_directories(drive_);
    setenv("TESTBED_ROOT", root_.c_str(), 1);
  }
  void TearDown() override {
    std::filesystem::current_path(savedCwd_);
    if (savedRoot_) {
      setenv("TESTBED_ROOT", savedRoot_->c_str(), 1);
    } else {
      unsetenv("TESTBED_ROOT");
    }
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
  }

  // Writes a file under drive C: (path relative to the drive, '/' separated), creating folders.
  std::filesystem::path Put(const std::string& relative, const std::string& bytes) {
    const auto path = drive_ / relative;
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }
  static std::string Bytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  std::filesystem::path root_;
  std::filesystem::path drive_;

 private:
  std::optional<std::string> savedRoot_;
  std::filesystem::path savedCwd_;
};
