// A throw-away laptop whose drive C: holds the test tool's folder C:\Tool, the working
// directory while the fixture lives, on a fast clock; the environment and the working directory
// are restored after.
// The tool's globals are put back to their start values before each test.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

#include "core/globals.h"
#include "core/text_helpers.h"
#include "core/xml_result.h"

class ToolFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const char* old = getenv("TESTBED_ROOT")) savedRoot_ = old;
    if (const char* old = getenv("TESTBED_TIME_SCALE")) savedScale_ = old;
    setenv("TESTBED_TIME_SCALE", "0.01", 1);
    savedCwd_ = std::filesystem::current_path();
    char pattern[] = "/tmp/ttcore-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root_ = pattern;
    tool_ = root_ / "drive_c" / "Tool";
    std::filesystem::create_directories(tool_);
    std::filesystem::create_directories(root_ / "trace");
    setenv("TESTBED_ROOT", root_.c_str(), 1);
    std::filesystem::current_path(tool_);
    ResetRunState();
    PresetSystemSettings();
    m_bCreateLogFolder = true;
    m_bCheckInfoOpen = false;
    m_szModuleModel[0] = '\0';
    m_szModel[0] = '\0';
    CopyText(m_szCurrentDir, "C:\\Tool");
  }
  void TearDown() override {
    std::filesystem::current_path(savedCwd_);
    if (savedRoot_) {
      setenv("TESTBED_ROOT", savedRoot_->c_str(), 1);
    } else {
      unsetenv("TESTBED_ROOT");
    }
    if (savedScale_) {
      setenv("TESTBED_TIME_SCALE", savedScale_->c_str(), 1);
    } else {
      unsetenv("TESTBED_TIME_SCALE");
    }
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
  }

  // Writes a file in the tool's folder (relative path, '/' separated).
  std::filesystem::path Put(const std::string& relative, const std::string& bytes) {
    const auto path = tool_ / relative;
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }
  static std::string Bytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  std::filesystem::path root_;
  std::filesystem::path tool_;

 private:
  std::optional<std::string> savedRoot_;
  std::optional<std::string> savedScale_;
  std::filesystem::path savedCwd_;
};
