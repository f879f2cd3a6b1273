// A test fixture on a fresh laptop (see Laptop): made in SetUp, removed in TearDown, with the
// process's current directory restored.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "files.h"
#include "laptop.h"

namespace testsupport {

class LaptopTest : public ::testing::Test {
 protected:
  explicit LaptopTest(Laptop::Options options = {}) : options_(std::move(options)) {}

  void SetUp() override {
    savedCwd_ = std::filesystem::current_path();
    laptop_ = std::make_unique<Laptop>(options_);
    ASSERT_TRUE(laptop_->Ok());
    root_ = laptop_->Root();
    drive_ = laptop_->Root() / "drive_c";
  }
  void TearDown() override {
    std::error_code ec;
    std::filesystem::current_path(savedCwd_, ec);
    laptop_.reset();
  }

  Laptop& laptop() { return *laptop_; }

  // Writes a file under drive C: (path relative to the drive, '/' separated), making folders.
  std::filesystem::path Put(const std::string& relative, const std::string& bytes) {
    const auto path = drive_ / relative;
    WriteFile(path, bytes);
    return path;
  }
  static std::string FileBytes(const std::filesystem::path& path) { return ReadFile(path); }

  std::filesystem::path root_;
  std::filesystem::path drive_;

 private:
  Laptop::Options options_;
  std::unique_ptr<Laptop> laptop_;
  std::filesystem::path savedCwd_;
};

}  // namespace testsupport
