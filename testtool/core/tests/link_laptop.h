// A testbed laptop with its daemon for the link tests of one test program: the tool's folder
// C:\Tool (Skeleton.ini naming the model) is the working directory, the run log goes to
// C:\Tool\LOG\run.txt, fault rules are loaded into the running modem. The daemon runs with the
// time scale 0.01; a test's own waits run at 0.1 (so an answer has room under load) unless it
// waits out a time-out. Over the COM link they run at 0.5: an exchange there reads only for its
// fixed pause and its time-out (often 1000 ms each), and at 0.1 a module's answer that a loaded
// machine holds back for 200 ms lands in the next command's read.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <string>

#include "core/globals.h"
#include "core/text_helpers.h"
#include "files.h"
#include "laptop.h"

class LinkLaptop : public ::testing::Environment {
 public:
  LinkLaptop(std::string laptop, std::string model) : laptop_(std::move(laptop)), model_(std::move(model)) {}

  void SetUp() override {
    savedCwd_ = std::filesystem::current_path();
    laptop = new testsupport::Laptop(laptop_, "0.01");
    ASSERT_TRUE(laptop->Ok());
    ASSERT_EQ(laptop->Testbed("up --no-autostart"), 0);
    tool = laptop->DriveC("Tool");
    std::filesystem::create_directories(tool / "LOG");
    std::ofstream(tool / "Skeleton.ini") << "[DEVICE_INFO]\r\nMODEL=" << model_ << "\r\n";
    std::filesystem::current_path(tool);
  }
  void TearDown() override {
    std::filesystem::current_path(savedCwd_);
    delete laptop;
    laptop = nullptr;
  }

  static inline testsupport::Laptop* laptop = nullptr;
  static inline std::filesystem::path tool;

 private:
  std::string laptop_;
  std::string model_;
  std::filesystem::path savedCwd_;
};

// What every link test starts from: no fault rules, an empty trace and run log, the tool's
// globals at their start values with the run log on.
class LinkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(LinkLaptop::laptop, nullptr);
    UseScale(0.1);
    ASSERT_EQ(LinkLaptop::laptop->Testbed("faults clear"), 0);
    std::error_code ec;
    std::filesystem::remove(Trace(), ec);
    std::filesystem::remove(RunLogPath(), ec);
    ResetRunState();
    PresetSystemSettings();
    m_bCreateLogFolder = true;
    CopyText(m_szLogFile, "C:\\Tool\\LOG\\run.txt");
    PrepareTestRecord(&stTest, "ITEM");
  }

  static void UseScale(double scale) { LinkLaptop::laptop->SetTimeScale(std::to_string(scale)); }
  static void UseComScale() { UseScale(0.5); }
  static void AddFault(const std::string& rule) { ASSERT_EQ(LinkLaptop::laptop->Testbed("faults add '" + rule + "'"), 0); }
  static std::filesystem::path Trace() { return LinkLaptop::laptop->Root() / "trace" / "modem.log"; }
  static std::filesystem::path RunLogPath() { return LinkLaptop::tool / "LOG" / "run.txt"; }
  // The run log with its time stamps left out.
  static std::string RunLog() {
    return std::regex_replace(testsupport::ReadFile(RunLogPath()), std::regex(R"(\d\d:\d\d:\d\d\.\d\d\d: )"), "");
  }
  static std::string ModemTrace() { return testsupport::ReadFile(Trace()); }
};
