// A testbed laptop with its daemon for the discovery tests: the tool's folder C:\Tool holds a
// Skeleton.ini with the module's ids ([MULTIPLE_IDS] VID_5A3D&PID_0D28 behind an id of another
// maker, [MULTIPLE_IDS_MBIM] VID_5A3D&PID_0D27), is the working directory and has its LOG folder;
// the lists are loaded from it. The daemon runs at the time scale 0.01, the tool's own waits at
// 0.1, so that an answer has room under load.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "core/config_files.h"
#include "core/globals.h"
#include "core/text_helpers.h"
#include "files.h"
#include "laptop.h"

class DiscoveryLaptop : public ::testing::Test {
 public:
  // One device of a device list written by a test.
  struct Device {
    std::string hardwareId;
    std::string friendlyName;
    std::string setupClass = "Ports";
  };

 protected:
  void StartLaptop(const std::string& name) {
    savedCwd_ = std::filesystem::current_path();
    laptop_ = std::make_unique<testsupport::Laptop>(name, "0.01");
    ASSERT_TRUE(laptop_->Ok());
    ASSERT_EQ(laptop_->Up("--no-autostart"), 0);
    laptop_->SetTimeScale("0.1");  // the test's own waits: room for an answer under load
    tool_ = laptop_->DriveC("Tool");
    std::filesystem::create_directories(tool_ / "LOG");
    std::ofstream(tool_ / "Skeleton.ini") << "[MULTIPLE_IDS]\r\nVIDPID_0=VID_0B3A&PID_9999\r\n"
                                             "VIDPID_1=VID_5A3D&PID_0D28\r\n"
                                             "[MULTIPLE_IDS_MBIM]\r\nVIDPID_0=VID_5A3D&PID_0D27\r\n";
    std::filesystem::current_path(tool_);
    ResetRunState();
    PresetSystemSettings();
    m_bCreateLogFolder = true;
    m_szModuleModel[0] = '\0';
    m_stComSettings = {};
    m_pComPort = nullptr;
    m_bComPortOpen = false;
    CopyText(m_szLogFile, "C:\\Tool\\LOG\\run.txt");
    CopyText(m_szSkeletonIni, "C:\\Tool\\Skeleton.ini");
    LoadVidPidList(m_szSkeletonIni, "MULTIPLE_IDS", m_szComVidPid);
    LoadVidPidList(m_szSkeletonIni, "MULTIPLE_IDS_MBIM", m_szMbimVidPid);
  }
  void TearDown() override {
    m_pComPort = nullptr;
    if (!savedCwd_.empty()) std::filesystem::current_path(savedCwd_);
    laptop_.reset();
  }

  // Replaces the laptop's device list (read afresh by every listing).
  void WriteDevices(const std::vector<Device>& devices) {
    std::ofstream out(laptop_->Root() / "devices" / "devices.ini", std::ios::trunc);
    out << "[devices]\n";
    int n = 0;
    for (const Device& d : devices) {
      ++n;
      out << "\n[device." << n << "]\ninstance_id=" << d.hardwareId << "\\7&" << n << "\nhardware_ids=" << d.hardwareId
          << "\nfriendly_name=" << d.friendlyName << "\nclass=" << d.setupClass << "\npresent=1\n";
    }
  }

  // "at" probes the modem received over its COM ports.
  int ProbesSent() const {
    const std::string trace = testsupport::ReadFile(laptop_->Root() / "trace" / "modem.log");
    int count = 0;
    for (std::size_t at = trace.find("\tcom\tat\t"); at != std::string::npos; at = trace.find("\tcom\tat\t", at + 1)) {
      ++count;
    }
    return count;
  }
  std::string RunLog() const { return testsupport::ReadFile(tool_ / "LOG" / "run.txt"); }

  std::unique_ptr<testsupport::Laptop> laptop_;
  std::filesystem::path tool_;

 private:
  std::filesystem::path savedCwd_;
};
