// The service program on testbed laptops: its commands, its registration and its life as a
// service (the K414 road through the test tool is k414_tool_road_test.cpp).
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


// Runs the service program's console commands on a testbed laptop and judges them by exit codes,
// registry values, the log and the service state. A start or a remove succeeds only after an
// install, so the tests build up their state in that order. The last fixture swaps in an
// unsupported laptop, where the service must end by itself.
class ServiceHostTest : public ServiceLaptopTest {};

TEST_F(ServiceHostTest, InstallRegistersTheServiceAsSpecified) {
  EXPECT_EQ(RunProgram(kService, "-INSTALL"), 0);
  // A service in its own process (0x10), started automatically (2), with normal error control (1).
  EXPECT_EQ(ReadDword(kServiceKey, "Type"), 0x10u);
  EXPECT_EQ(ReadDword(kServiceKey, "Start"), 2u);
  EXPECT_EQ(ReadDword(kServiceKey, "ErrorControl"), 1u);
  std::string data;
  DWORD type = 0;
  ASSERT_TRUE(ReadValue(kServiceKey, "ImagePath", data, type));
  // Going through c_str() cuts the data at its first NUL, so a stored terminator does not matter.
  // The quotes keep a path with spaces as one program name.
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
  // The explicit length compares raw bytes, zeros included, and fails on a value of any other
  // size.
  EXPECT_EQ(data, std::string(reinterpret_cast<const char*>(netInterface), 16));
  EXPECT_NE(laptop.Output("sc query VELMAR.DARUVI").find("STOPPED"), std::string::npos);

  // A second install fails; the remove after it succeeds once, then fails.
  EXPECT_EQ(RunProgram(kService, "-install"), 1);
  EXPECT_NE(Log().find("INFO\tCreateService FAILED"), std::string::npos);
  EXPECT_EQ(RunProgram(kService, "-Remove"), 0);
  EXPECT_EQ(RunProgram(kService, "-remove"), 1);
}

TEST_F(ServiceHostTest, ConsoleRunsWithoutOrWithUnknownOptionEndWithZero) {
  // Near misses of -install: nothing, no dash, a letter too many, a prefix. None may count as the
  // command.
  for (const char* arguments : {"", "install", "-installx", "-i"}) {
    EXPECT_EQ(RunProgram(kService, arguments), 0) << arguments;
  }
  std::string log = Log();
  EXPECT_NE(log.find("INFO\t************* VELMAR.DARUVI START ***********"), std::string::npos);
  // Windows gives 1063 when a program not started by the service manager tries to connect to it.
  EXPECT_NE(log.find("DEBUG\tStartServiceCtrlDispatcher fail error: 1063"), std::string::npos);
  EXPECT_NE(log.find("INFO\t************* VELMAR.DARUVI EXIT ***********"), std::string::npos);
  EXPECT_EQ(log.find("DEBUG\tinstall"), std::string::npos);  // no command ran
  EXPECT_EQ(RunProgram(kService, "-stop"), 1);                       // not installed
  EXPECT_EQ(RunStartCommand(), 1);
}

class UnsupportedLaptopTest : public ServiceLaptopTest {
 protected:
  UnsupportedLaptopTest() : ServiceLaptopTest("unsupported") {}
};

TEST_F(UnsupportedLaptopTest, ServiceSaysSoAndStopsItself) {
  ASSERT_EQ(RunProgram(kService, "-install"), 0);
  RunStartCommand();
  ASSERT_TRUE(WaitUntil([&] { return Log().find("ERROR\tUnsupported device.") != std::string::npos; })) << Log();
  // The log line is awaited first because an installed service is already STOPPED before it
  // starts, so this check alone could pass too early.
  ASSERT_TRUE(WaitUntil([&] { return State() == "STOPPED"; })) << State();
  EXPECT_NE(ScmTrace().find("Status VELMAR.DARUVI STOPPED accepts 0x4E5 checkpoint 0 exit 0"), std::string::npos);
}

}  // namespace
