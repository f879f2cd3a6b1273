// The service program on testbed laptops: its commands, its registration, its life as a service
// and the K414 road through the test tool (a stand-in program records each run).
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <regex>
#include <thread>

#include "plat/handles.h"
#include "plat/process.h"
#include "plat/registry.h"
#include "plat/sync.h"
#include "service_laptop.h"

using namespace plat;
using namespace std::chrono_literals;

namespace {


class ServiceHostTest : public ServiceLaptopTest {};

class K414RoadTest : public ServiceLaptopTest, public ::testing::WithParamInterface<const char*> {
 protected:
  K414RoadTest() : ServiceLaptopTest(GetParam()) {}
};

TEST_F(ServiceHostTest, InstallRegistersTheServiceAsSpecified) {
  EXPECT_EQ(RunProgram(kService, "-INSTALL"), 0);
  EXPECT_EQ(ReadDword(kServiceKey, "Type"), 0x10u);
  EXPECT_EQ(ReadDword(kServiceKey, "Start"), 2u);
  EXPECT_EQ(ReadDword(kServiceKey, "ErrorControl"), 1u);
  std::string data;
  DWORD type = 0;
  ASSERT_TRUE(ReadValue(kServiceKey, "ImagePath", data, type));
  EXPECT_EQ(std::string(data.c_str()), "\"C:\\Program Files\\Velmar\\DPR\\VELMAR.DARUVI.exe\"");
  ASSERT_TRUE(ReadValue(kServiceKey, "DisplayName", data, type));
  EXPECT_EQ(std::string(data.c_str()), "Velmar Zizuzad Odozo Devezorir Uvudezi");
  // One start trigger: a network-adapter device interface arrives, start the service.
  std::string trigger = std::string(kServiceKey) + "\\TriggerInfo\\0";
  EXPECT_EQ(ReadDword(trigger.c_str(), "Type"), 1u);
  EXPECT_EQ(ReadDword(trigger.c_str(), "Action"), 1u);
  ASSERT_TRUE(ReadValue(trigger.c_str(), "GUID", data, type));
  const unsigned char netInterface[16] = {0x84, 0x84, 0xC8, 0xCA, 0x15, 0x75, 0x03, 0x4C,
                                          0x82, 0xE6, 0x71, 0xA8, 0x7A, 0xBA, 0xC3, 0x61};
  EXPECT_EQ(data, std::string(reinterpret_cast<const char*>(netInterface), 16));
  EXPECT_NE(laptop.Output("sc query VELMAR.DARUVI").find("STOPPED"), std::string::npos);

  // A second install fails; the remove after it succeeds once, then fails.
  EXPECT_EQ(RunProgram(kService, "-install"), 1);
  EXPECT_NE(Log().find("INFO\tCreateService FAILED"), std::string::npos);
  EXPECT_EQ(RunProgram(kService, "-Remove"), 0);
  EXPECT_EQ(RunProgram(kService, "-remove"), 1);
}

TEST_F(ServiceHostTest, ConsoleRunsWithoutOrWithUnknownOptionEndWithZero) {
  for (const char* arguments : {"", "install", "-installx", "-i"}) {
    EXPECT_EQ(RunProgram(kService, arguments), 0) << arguments;
  }
  std::string log = Log();
  EXPECT_NE(log.find("INFO\t************* VELMAR.DARUVI START ***********"), std::string::npos);
  EXPECT_NE(log.find("DEBUG\tStartServiceCtrlDispatcher fail error: 1063"), std::string::npos);
  EXPECT_NE(log.find("INFO\t************* VELMAR.DARUVI EXIT ***********"), std::string::npos);
  EXPECT_EQ(log.find("DEBUG\tinstall"), std::string::npos);  // no command ran
  EXPECT_EQ(RunProgram(kService, "-stop"), 1);                       // not installed
  EXPECT_EQ(RunStartCommand(), 1);
}

TEST_P(K414RoadTest, RunsTheToolAtStartAndForEachDecision) {
  InstallToolStandIn();
  auto tool = laptop.DriveC("Windows/SysWOW64/DPR/tessari");
  std::ofstream(tool / "SAR.ini", std::ios::binary) << "dummy\r\n";
  // Both model files: the laptop's model decides which one replaces the placeholder.
  std::ofstream(tool / "WSAR.ini", std::ios::binary) << "[WCDMA]\r\nBAND1=180\r\n";
  std::ofstream(tool / "BSAR.ini", std::ios::binary) << "[WCDMA]\nBAND1=205";
  const bool wendrick = std::string(GetParam()).find("wendrick") == 0;
  ASSERT_EQ(RunProgram(kService, "-install"), 0);
  ASSERT_EQ(RunStartCommand(), 0);
  EXPECT_EQ(State(), "RUNNING");
  const std::string folder = "C:\\Windows\\SysWOW64\\DPR\\tessari";
  ASSERT_TRUE(WaitUntil([&] { return ToolRuns().find("-f:BODYSAR") != std::string::npos; })) << ToolRuns();
  // Each line written with a line end, the last one included.
  EXPECT_EQ(ReadFile(tool / "SAR.ini"),
            wendrick ? "[WCDMA]\r\nBAND1=180\r\n" : "[WCDMA]\r\nBAND1=205\r\n");
  // Start-up: body SAR on, then the table; then the first evaluation switches DPR off (nothing near).
  ASSERT_TRUE(WaitUntil([&] { return ToolRuns().find("bodysaron=0") != std::string::npos; })) << ToolRuns();
  std::string runs = ToolRuns();
  EXPECT_EQ(runs.find(folder + "|-at:[at+bodysaren=1#ok#5000]\r\n" + folder + "|-f:BODYSAR\r\n"), 0u) << runs;

  // Coolvane not stable (the laptop starts stable), so that proximity alone decides; whether the
  // watcher's start-up wait is over by now or not.
  ASSERT_EQ(laptop.Testbed("coolvane unstable"), 0);
  size_t before = ToolRuns().size();
  ASSERT_EQ(laptop.Testbed("psensor near"), 0);
  ASSERT_TRUE(WaitUntil([&] { return ToolRuns().find("bodysaron=1", before) != std::string::npos; })) << ToolRuns();
  before = ToolRuns().size();
  ASSERT_EQ(laptop.Testbed("display off"), 0);
  ASSERT_TRUE(WaitUntil([&] { return ToolRuns().find("bodysaron=0", before) != std::string::npos; })) << ToolRuns();
  EXPECT_NE(Log().find("DEBUG\tMonitor Off, send DPR Off"), std::string::npos);

  EXPECT_EQ(RunProgram(kService, "-stop"), 0);
  ASSERT_TRUE(WaitUntil([&] { return State() == "STOPPED"; })) << State();
  std::string scm = ScmTrace();
  std::regex sequence(
      "Status VELMAR.DARUVI START_PENDING accepts 0x0 checkpoint 1 exit 0\n(.*\n)*"
      ".*Status VELMAR.DARUVI START_PENDING accepts 0x0 checkpoint 2 exit 0\n(.*\n)*"
      ".*Status VELMAR.DARUVI RUNNING accepts 0x4E5 checkpoint 0 exit 0\n(.*\n)*"
      ".*Status VELMAR.DARUVI STOP_PENDING accepts 0x4E5 checkpoint 1 exit 0\n(.*\n)*"
      ".*Status VELMAR.DARUVI STOPPED accepts 0x4E5 checkpoint 0 exit 0\n");
  EXPECT_TRUE(std::regex_search(scm, sequence)) << scm;
  EXPECT_NE(scm.find("FailureActions VELMAR.DARUVI reset 86400 actions 3"), std::string::npos);
  EXPECT_EQ(RunProgram(kService, "-remove"), 0);
}

INSTANTIATE_TEST_SUITE_P(Laptops, K414RoadTest, ::testing::Values("wendrick-k414", "bellhorn-k414"), LaptopName);

TEST_F(ServiceHostTest, K414SarIniThatIsNoPlaceholderIsLeftAlone) {
  InstallToolStandIn();
  auto tool = laptop.DriveC("Windows/SysWOW64/DPR/tessari");
  std::ofstream(tool / "SAR.ini", std::ios::binary) << "dummy \r\nrest\r\n";
  std::ofstream(tool / "WSAR.ini", std::ios::binary) << "[WCDMA]\r\n";
  ASSERT_EQ(RunProgram(kService, "-install"), 0);
  ASSERT_EQ(RunStartCommand(), 0);
  ASSERT_TRUE(WaitUntil([&] { return ToolRuns().find("-f:BODYSAR") != std::string::npos; })) << ToolRuns();
  EXPECT_EQ(ReadFile(tool / "SAR.ini"), "dummy \r\nrest\r\n");
  EXPECT_EQ(RunProgram(kService, "-stop"), 0);
}

class UnsupportedLaptopTest : public ServiceLaptopTest {
 protected:
  UnsupportedLaptopTest() : ServiceLaptopTest("unsupported") {}
};

TEST_F(UnsupportedLaptopTest, ServiceSaysSoAndStopsItself) {
  ASSERT_EQ(RunProgram(kService, "-install"), 0);
  RunStartCommand();
  ASSERT_TRUE(WaitUntil([&] { return Log().find("ERROR\tUnsupported device.") != std::string::npos; })) << Log();
  ASSERT_TRUE(WaitUntil([&] { return State() == "STOPPED"; })) << State();
  EXPECT_NE(ScmTrace().find("Status VELMAR.DARUVI STOPPED accepts 0x4E5 checkpoint 0 exit 0"), std::string::npos);
}

}  // namespace
