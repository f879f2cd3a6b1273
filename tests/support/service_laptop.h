// A testbed laptop with its daemon up and the built programs installed, the service's log switched
// on: the ground of the service's end-to-end tests.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <string>

#include "laptop_programs.h"
#include "testbed_laptop.h"

namespace {

inline constexpr char kService[] = "C:\\Program Files\\Velmar\\DPR\\VELMAR.DARUVI.exe";
inline constexpr char kServiceKey[] = "SYSTEM\\CurrentControlSet\\Services\\VELMAR.DARUVI";

class ServiceLaptopTest : public ::testing::Test {
 protected:
  explicit ServiceLaptopTest(const char* laptopName = "wendrick-k414") : laptop(laptopName) {}
  void SetUp() override {
    setenv("TESTBED_TIME_SCALE", "0.01", 1);
    ASSERT_TRUE(laptop.Ok());
    ASSERT_EQ(laptop.Testbed("up --no-autostart"), 0);
    ASSERT_EQ(laptop.Testbed("install"), 0);
    ASSERT_EQ(laptop.Testbed("reg add \"HKLM\\SYSTEM\\CurrentControlSet\\Services\\VELMAR.DARUVI\\Debug\" /v Log /t "
                             "REG_DWORD /d 1 /f"),
              0);
  }
  void TearDown() override { unsetenv("TESTBED_TIME_SCALE"); }

  std::string Log() { return TestbedLaptop::ReadFile(laptop.DriveC("ProgramData/Velmar/DPR/Debug/Log.txt")); }
  std::string ScmTrace() { return TestbedLaptop::ReadFile(laptop.Root() / "trace" / "scm.log"); }
  std::string State() {
    std::string out = laptop.Output("sc query VELMAR.DARUVI");
    std::smatch m;
    return std::regex_search(out, m, std::regex(R"(STATE\s+:\s+\d+\s+(\w+))")) ? m[1].str() : out;
  }
  // Puts the stand-in in the test tool's place; its runs are recorded in standin.log there.
  void InstallToolStandIn() {
    auto folder = laptop.DriveC("Windows/SysWOW64/DPR/tessari");
    std::filesystem::create_directories(folder);
    std::filesystem::copy_file(TestbedLaptop::BinDir() / "e2e_tool_standin", folder / "TESSARI_MT_V1.0.7.1.exe",
                               std::filesystem::copy_options::overwrite_existing);
    std::filesystem::copy_file(TestbedLaptop::BinDir() / "libplat.so", folder / "libplat.so",
                               std::filesystem::copy_options::overwrite_existing);
  }
  std::string ToolRuns() { return TestbedLaptop::ReadFile(laptop.DriveC("Windows/SysWOW64/DPR/tessari/standin.log")); }

  TestbedLaptop laptop;
};

}  // namespace
