// A testbed laptop with its daemon up and the test tool in its folder
// C:\Windows\SysWOW64\DPR\tessari with its configuration files; the tool is run there as the
// service runs it (the option alone as its command line, the folder as its working directory),
// its console output captured.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>

#include "plat/handles.h"
#include "plat/process.h"
#include "plat/sync.h"
#include "files.h"
#include "tool_console_run.h"
#include "laptop.h"

using ToolRun = ToolConsoleRun;

class ToolLaptopTest : public ::testing::Test {
 protected:
  static constexpr char kFolder[] = "C:\\Windows\\SysWOW64\\DPR\\tessari";
  // The first line of the tool's CSV result file.
  static constexpr char kCsvHeader[] = "\"TEST\",\"STATUS\",\"VALUE\",\"L_LIMIT\",\"U_LIMIT\",\"ERROR_CODE\"\r\n";
  static constexpr char kSkeletonIni[] =
      "[DEVICE_INFO]\r\nMODEL=K414\r\n[CUSTOMER_CATEGORY]\r\nCATEGORY=Velmar\r\n"
      "[MULTIPLE_IDS]\r\nVIDPID_0=VID_5A3D&PID_0D28\r\n[MULTIPLE_IDS_MBIM]\r\nVIDPID_0=VID_5A3D&PID_0D27\r\n";

  // The time scale of cases whose runs search the COM port: the search waits 2 s of the laptop's
  // clock for the module's "OK", 100 ms here, room for two busy cores under the sanitizers (20 ms
  // at 0.01 was missed).
  static constexpr char kComSearchScale[] = "0.05";

  explicit ToolLaptopTest(const char* laptopName = "wendrick-k414", const char* timeScale = "0.01")
      : laptop(laptopName, timeScale) {}

  void SetUp() override {
    if (!std::filesystem::exists(testsupport::BinDir() / "TESSARI_MT_V1.0.7.1")) {
      GTEST_SKIP() << "the test tool is not part of this build";
    }
    ASSERT_TRUE(laptop.Ok());
    ASSERT_EQ(laptop.Up("--no-autostart"), 0);
    folder = laptop.DriveC("Windows/SysWOW64/DPR/tessari");
    std::filesystem::create_directories(folder);
    const auto options = std::filesystem::copy_options::overwrite_existing;
    std::filesystem::copy_file(testsupport::BinDir() / "TESSARI_MT_V1.0.7.1", folder / "TESSARI_MT_V1.0.7.1.exe",
                               options);
    std::filesystem::copy_file(testsupport::BinDir() / "libplat.so", folder / "libplat.so", options);
    Write("System.ini", "[CREATE_LOG_FOLDER_PARAM]\r\nVALUE=1\r\n");
    Write("Skeleton.ini", kSkeletonIni);
    Write("bodysar.ini", "[K412_ACM_Port_PARAM]\r\nOPEN_FLAG=0\r\n");
  }
  void Write(const std::string& name, const std::string& text) { std::ofstream(folder / name, std::ios::binary) << text; }
  void Remove(const std::string& name) { std::filesystem::remove(folder / name); }
  // The module is reached over its COM port (System.ini's ACM switch), not over MBIM.
  void UseComPort() { Write("System.ini", "[CREATE_LOG_FOLDER_PARAM]\r\nVALUE=1\r\n[ACM_Port_PARAM]\r\nOPEN_FLAG=1\r\n"); }
  void AddFault(const std::string& rule) { ASSERT_EQ(laptop.Testbed("faults add '" + rule + "'"), 0); }

  // Runs the tool with the command line as given; its standard output is captured.
  ToolRun Run(const std::string& commandLine) {
    return RunToolInFolder(kFolder, commandLine, laptop.Dir() / "tool-console.txt");
  }

  // The first file of the LOG folder with the extension (empty when there is none).
  std::string LogFile(const std::string& extension) {
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(folder / "LOG", ec)) {
      if (entry.path().extension() == extension) return testsupport::ReadFile(entry.path());
    }
    return {};
  }
  bool HasLogFolder() { return std::filesystem::exists(folder / "LOG"); }
  // The run log with its time stamps left out.
  std::string RunLog() { return std::regex_replace(LogFile(".txt"), std::regex(R"(\d\d:\d\d:\d\d\.\d\d\d: )"), ""); }
  std::string Xml() { return testsupport::ReadFile(folder / "LOG" / "COMMON_output.xml"); }
  std::string ModemTrace() { return testsupport::ReadFile(laptop.Trace("modem.log")); }
  std::string MessageBoxes() { return testsupport::ReadFile(laptop.Trace("messagebox.log")); }
  // How many commands the modem received on the channel with exactly this text.
  int Received(const std::string& channel, const std::string& command) {
    const std::string trace = ModemTrace();
    const std::string field = "\t" + channel + "\t" + command + "\t";
    int n = 0;
    for (std::size_t at = trace.find(field); at != std::string::npos; at = trace.find(field, at + 1)) ++n;
    return n;
  }

  testsupport::Laptop laptop;
  std::filesystem::path folder;
};
