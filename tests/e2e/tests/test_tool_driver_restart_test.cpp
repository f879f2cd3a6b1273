// The test tool's "-f:RESTART_DRIVER" on a K414 testbed laptop with the laptop image installed (the
// devcon stand-in in C:\Windows\System32): on a WinPE station of the Qorv category the tool takes
// the module's device out of the laptop's device list and puts it back before it opens any link,
// and reports the restart; elsewhere the option reaches no item.
#include <gtest/gtest.h>

#include <cstdlib>
#include <regex>
#include <string>

#include "tool_laptop.h"

namespace {

class ToolDriverRestartTest : public ToolLaptopTest {
 protected:
  void SetUp() override {
    ToolLaptopTest::SetUp();
    if (IsSkipped()) return;
    ASSERT_EQ(laptop.Install(), 0);
    Station("WINPE", "Qorv", "K414");
    Write("bodysar.ini", "[K412_ACM_Port_PARAM]\r\nOPEN_FLAG=0\r\n");
    Write("Driver.ini", "[RESTART_DRIVER_ID]\r\nVIDPID=USB\\VID_5A3D&PID_0D27*\r\n");
  }
  void Station(const std::string& os, const std::string& category, const std::string& model) {
    Write("System.ini", "[CREATE_LOG_FOLDER_PARAM]\r\nVALUE=1\r\n[Show_Pass_Fail_PARAM]\r\nSHOW_PASS_FAIL_FLAG=1\r\n"
                        "[OPERATION_SYSTEM]\r\nVALUE=" + os + "\r\n");
    Write("Skeleton.ini", "[DEVICE_INFO]\r\nMODEL=" + model + "\r\n[CUSTOMER_CATEGORY]\r\nCATEGORY=" + category +
                              "\r\n[MULTIPLE_IDS_MBIM]\r\nVIDPID_0=VID_5A3D&PID_0D27\r\n");
  }
  std::string Devices() { return testsupport::ReadFile(laptop.Root() / "devices" / "devices.ini"); }
  // The section of devices.ini of the module's MBIM function.
  std::string ModemDevice() {
    const std::string devices = Devices();
    const std::size_t at = devices.find("instance_id=USB\\VID_5A3D&PID_0D27&MI_00");
    if (at == std::string::npos) return {};
    return devices.substr(at, devices.find('[', at) - at);
  }
  std::string ItemCopy() {
    return std::regex_replace(testsupport::ReadFile(folder / "LOG" / "RESTART_DRIVER.txt"),
                              std::regex(R"(\d\d:\d\d:\d\d\.\d\d\d: )"), "");
  }
};

TEST_F(ToolDriverRestartTest, TheModulesDeviceLeavesTheListAndComesBack) {
  const ToolRun run = Run("-f:RESTART_DRIVER");
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.console.rfind("\"RESTART_DRIVER\",\"PASS\",\"OK\",\"N/A\",\"N/A\"" + std::string(24, ' ') + "\n", 0), 0u)
      << run.console;
  EXPECT_NE(run.console.find("####### "), std::string::npos) << "the pass banner: " << run.console;
  // devcon's two runs in the run log, in order, and the run log copied for the item.
  EXPECT_EQ(ItemCopy(),
            "###START_TEST###\r\nExcute: -f:RESTART_DRIVER\r\n"
            "USB\\VID_5A3D&PID_0D27&MI_00\\6&2A1B3C4D&0&0000: Disabled\r\n1 device(s) disabled.\r\n\r\n"
            "USB\\VID_5A3D&PID_0D27&MI_00\\6&2A1B3C4D&0&0000: Enabled\r\n1 device(s) are enabled.\r\n\r\n"
            "\"RESTART_DRIVER\",\"PASS\",\"OK\",\"N/A\",\"N/A\"\r\n");
  EXPECT_EQ(RunLog(), ItemCopy());
  // The device was disabled and is back in the list.
  EXPECT_NE(ModemDevice().find("present=1"), std::string::npos) << Devices();
  EXPECT_NE(ModemDevice().find("disabled=0"), std::string::npos) << Devices();
  EXPECT_NE(laptop.Output("status").find("USB\\VID_5A3D&PID_0D27&MI_00"), std::string::npos);
  // The run ended before the link: no CSV or XML file, nothing sent to the module.
  EXPECT_EQ(LogFile(".csv"), "");
  EXPECT_FALSE(std::filesystem::exists(folder / "LOG" / "COMMON_output.xml"));
  EXPECT_EQ(ModemTrace().find("\ttunnel\t"), std::string::npos) << ModemTrace();
}

TEST_F(ToolDriverRestartTest, TheDefaultDeviceIdFailsWithoutEnabling) {
  Write("Driver.ini", "[RESTART_DRIVER_ID]\r\n");
  const ToolRun run = Run("-f:RESTART_DRIVER");
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.console.rfind("\"RESTART_DRIVER\",\"FAIL\",\"\",\"N/A\",\"N/A\"" + std::string(24, ' ') + "\n", 0), 0u)
      << run.console;
  EXPECT_EQ(ItemCopy(),
            "###START_TEST###\r\nExcute: -f:RESTART_DRIVER\r\nCheck Disable Driver Fail !\r\n"
            "No matching devices found.\r\n\r\n\"RESTART_DRIVER\",\"FAIL\",\"\",\"N/A\",\"N/A\"\r\n");
  EXPECT_EQ(Devices().find("disabled="), std::string::npos) << Devices();
}

// The command interpreter replaces "%NAME%" inside the id's quotes: a variable's quotes and "&"
// would make devcon take every device out of the list, and the restart "pass".
TEST_F(ToolDriverRestartTest, AnIdHoldingAVariableIsNotPassedToDevcon) {
  setenv("TT_DEVICE_TAIL", "\" & devcon disable \"*", 1);
  Write("Driver.ini", "[RESTART_DRIVER_ID]\r\nVIDPID=USB\\VID_5A3D&PID_0D27%TT_DEVICE_TAIL%\r\n");
  const ToolRun run = Run("-f:RESTART_DRIVER");
  unsetenv("TT_DEVICE_TAIL");
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.console.rfind("\"RESTART_DRIVER\",\"FAIL\",\"\",\"N/A\",\"N/A\"", 0), 0u) << run.console;
  EXPECT_NE(ItemCopy().find("Device id [USB\\VID_5A3D&PID_0D27%TT_DEVICE_TAIL%] can't be passed to devcon"),
            std::string::npos)
      << ItemCopy();
  EXPECT_EQ(Devices().find("disabled=1"), std::string::npos) << Devices();
}

struct OtherStation {
  const char* name;
  const char* os;
  const char* category;
  const char* model;
};

class ToolDriverRestartElsewhereTest : public ToolDriverRestartTest, public ::testing::WithParamInterface<OtherStation> {};

TEST_P(ToolDriverRestartElsewhereTest, ReachesNoItem) {
  Station(GetParam().os, GetParam().category, GetParam().model);
  const ToolRun run = Run("-f:RESTART_DRIVER");
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_NE(run.console.find("set command line error,please key\" - h:help\" to help.\n"), std::string::npos)
      << run.console;
  EXPECT_EQ(run.console.find("RESTART_DRIVER"), std::string::npos) << run.console;
  EXPECT_EQ(Devices().find("disabled="), std::string::npos) << "devcon did not run";
  EXPECT_FALSE(std::filesystem::exists(folder / "LOG" / "RESTART_DRIVER.txt"));
}

INSTANTIATE_TEST_SUITE_P(Stations, ToolDriverRestartElsewhereTest,
                         ::testing::Values(OtherStation{"Windows", "", "Qorv", "K414"},
                                           OtherStation{"WinPeInLowerCase", "winpe", "Qorv", "K414"},
                                           OtherStation{"VelmarCategory", "WINPE", "Velmar", "K414"},
                                           OtherStation{"K416Module", "WINPE", "Qorv", "K416"}),
                         [](const ::testing::TestParamInfo<OtherStation>& info) { return std::string(info.param.name); });

}  // namespace
