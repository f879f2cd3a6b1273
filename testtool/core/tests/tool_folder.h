// A throw-away laptop whose drive C: holds the test tool's folder C:\Tool, the working
// directory while the fixture lives, on a fast clock; the working directory is restored after.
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
#include "laptop_test.h"
#include "core/text_helpers.h"
#include "core/xml_result.h"

class ToolFolder : public testsupport::LaptopTest {
 protected:
  ToolFolder() : LaptopTest({"", "0.01", {"drive_c/Tool", "trace"}}) {}
  void SetUp() override {
    LaptopTest::SetUp();
    tool_ = root_ / "drive_c" / "Tool";
    std::filesystem::current_path(tool_);
    ResetRunState();
    PresetSystemSettings();
    m_bCreateLogFolder = true;
    m_bCheckInfoOpen = false;
    m_szModuleModel[0] = '\0';
    m_szModel[0] = '\0';
    CopyText(m_szCurrentDir, "C:\\Tool");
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

  std::filesystem::path tool_;
};
