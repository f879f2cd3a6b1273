// A throw-away laptop (no daemon) whose drive C: holds the tool's folder C:\Tool with its LOG
// folder, the working directory while the fixture lives, on a fast clock (0.01 unless the fixture
// asks for another). The tool's globals are put back to their start values with the run log
// C:\Tool\LOG\run.txt on.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <string>

#include "core/globals.h"
#include "core/test_record.h"
#include "core/text_helpers.h"
#include "files.h"
#include "laptop_test.h"
#include "rfmeasure/gnss_summary.h"

class GnssToolFolder : public testsupport::LaptopTest {
 protected:
  explicit GnssToolFolder(const char* timeScale = "0.01")
      : LaptopTest({"", timeScale, {"drive_c/Tool/LOG", "trace"}}) {}
  void SetUp() override {
    LaptopTest::SetUp();
    tool_ = root_ / "drive_c" / "Tool";
    std::filesystem::current_path(tool_);
    ResetRunState();
    PresetSystemSettings();
    m_bCreateLogFolder = true;
    CopyText(m_szCurrentDir, "C:\\Tool");
    CopyText(m_szLogFile, "C:\\Tool\\LOG\\run.txt");
    m_iGnssCn = 0;
    m_strGnssTtff = "";
    m_strGnssRequestId = "";
    m_bGnssNoTtff = false;
    PrepareTestRecord(&stTest, "GNSS");
  }

  // The GNSS log file C:\Tool\LOG\tmp.log with these bytes.
  void PutGnssLog(const std::string& bytes) { std::ofstream(tool_ / "LOG" / "tmp.log", std::ios::binary) << bytes; }
  // The run log with its time stamps left out.
  std::string RunLog() const {
    return std::regex_replace(testsupport::ReadFile(tool_ / "LOG" / "run.txt"), std::regex(R"(\d\d:\d\d:\d\d\.\d\d\d: )"),
                              "");
  }
  std::string MessageBoxes() const { return testsupport::ReadFile(root_ / "trace" / "messagebox.log"); }

  std::filesystem::path tool_;
};
