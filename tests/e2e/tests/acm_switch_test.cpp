// "-f:KestrelCMD.exe": the module's ACM (COM) port switched off and on through the telephony
// tool's stand-in on a K414 laptop, and by AT commands on a K412 laptop in the telephony-tool
// mode; a port that still answers after "debug off" (found with the tool's own link closed);
// "debug on" at start-up, also with the tool failing or missing.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "gnss_acm_laptop.h"

namespace {

using ::testing::HasSubstr;
using ::testing::Not;

constexpr int kAtPort = 6;  // the K414 laptop's AT port

class AcmSwitchTest : public GnssAcmLaptopTest {
 protected:
  AcmSwitchTest() : GnssAcmLaptopTest("wendrick-k414", kComSearchScale) {}
  void SetUp() override {
    GnssAcmLaptopTest::SetUp();
    if (IsSkipped()) return;
    UseComPort();
  }
  std::string Devices() { return testsupport::ReadFile(laptop.Root() / "devices" / "devices.ini"); }
  // The present value of the AT port's device in the laptop's device list.
  bool AtPortListed() {
    const std::string devices = Devices();
    const std::size_t at = devices.find("AT Port (COM6)");
    const std::size_t present = devices.find("present=", at);
    return at != std::string::npos && present != std::string::npos && devices.compare(present, 9, "present=1") == 0;
  }
};

TEST_F(AcmSwitchTest, DebugOffLeavesNoPortAnsweringAndDebugOnAtStartUpBringsItBack) {
  ASSERT_TRUE(PortThere(kAtPort));
  ToolRun run = Run("-f:KestrelCMD.exe debug off,OK");
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_THAT(ToolRuns(), HasSubstr("KestrelCMD.exe|C:\\Windows\\SysWOW64\\DPR\\tessari|"));
  EXPECT_THAT(ToolRuns(), HasSubstr("debug off"));
  EXPECT_EQ(Csv(), CsvWith("\"ACM\",\"0\",\"OK\",\"N/A\",\"N/A\",\"0\"\r\n"));
  EXPECT_THAT(RunLog(), HasSubstr("Recv: KestrelCMD: switching the ACM port off\r\nSuccess\r\n"));
  EXPECT_THAT(RunLog(), HasSubstr("Check Close ACM(COM) Port PASS"));
  EXPECT_THAT(Xml(), HasSubstr("<Data name=\"ACM\" value=\"OK\"/>"));
  EXPECT_THAT(run.console, HasSubstr("\"ACM\",\"PASS\",\"OK\",\"N/A\",\"N/A\",\"0\"\n"));
  EXPECT_FALSE(PortThere(kAtPort));
  EXPECT_FALSE(AtPortListed());

  // The next run opens the port at start-up ("debug on" in its command line) and finds the module
  // on it; its item then has nothing left to do.
  std::filesystem::remove_all(folder / "LOG");
  run = Run("-f:KestrelCMD.exe debug on,OK");
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_TRUE(PortThere(kAtPort));
  EXPECT_TRUE(AtPortListed());
  const std::string log = RunLog();
  EXPECT_THAT(log, HasSubstr("AUTO_DETECT_DEVICE com port pass"));
  EXPECT_THAT(log, HasSubstr("Open COM Port SUCCESS!"));
  EXPECT_EQ(Csv(), CsvWith("\"ACM\",\"0\",\"OK\",\"N/A\",\"N/A\",\"0\"\r\n"));
  EXPECT_EQ(testsupport::CountInFile(laptop.Root() / "gnss_standins" / "runs.log", "debug on"), 1u);
}

TEST_F(AcmSwitchTest, APortStillAnsweringAfterDebugOffIsFoundWithTheLinkClosed) {
  // The tool says "Success" but switches nothing: the module's port still answers. The tool's
  // own link holds that port; the check must not be fooled by it.
  Script("kestrelcmd", "[run]\nswitch=0\n");
  const ToolRun run = Run("-f:KestrelCMD.exe debug off,OK");
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(Csv(), CsvWith("\"ACM\",\"1\",\"\",\"N/A\",\"N/A\",\"0\"\r\n"));
  EXPECT_THAT(RunLog(), HasSubstr("Check Close ACM(COM) Port FAIL"));
  EXPECT_THAT(run.console, HasSubstr("Check Close ACM(COM) Port FAIL\n"));
  EXPECT_TRUE(PortThere(kAtPort));
  // "at" came from the port search, the link's opening and the check's own probe.
  EXPECT_EQ(Received("com", "at"), 3) << ModemTrace();
}

TEST_F(AcmSwitchTest, ATelephonyToolFailureFailsTheItem) {
  Script("kestrelcmd", "[run]\nresult=fail\nfail_text=Error: no device\n");
  EXPECT_EQ(Run("-f:KestrelCMD.exe debug off,OK").exitCode, 0);
  EXPECT_EQ(Csv(), CsvWith("\"ACM\",\"1\",\"\",\"N/A\",\"N/A\",\"0\"\r\n"));
  EXPECT_THAT(RunLog(), HasSubstr("Recv: KestrelCMD: switching the ACM port off\r\nError: no device\r\n"));
  EXPECT_THAT(RunLog(), HasSubstr("Close ACM(COM) Port Fail"));
  EXPECT_TRUE(PortThere(kAtPort));
}

TEST_F(AcmSwitchTest, AToolCommandWithShellCharactersRunsNothing) {
  EXPECT_EQ(Run("-f:KestrelCMD.exe debug off&echo x>marker.txt,OK").exitCode, 0);
  EXPECT_EQ(ToolRuns(), "");
  EXPECT_FALSE(std::filesystem::exists(folder / "marker.txt"));
  EXPECT_EQ(Csv(), CsvWith("\"ACM\",\"1\",\"\",\"N/A\",\"N/A\",\"0\"\r\n"));
}

TEST_F(AcmSwitchTest, DebugOnAtStartUpThatFailsThreeTimesEndsTheRunWith255) {
  Script("kestrelcmd", "[run]\nresult=fail\n");
  const ToolRun run = Run("-f:KestrelCMD.exe debug on,OK");
  EXPECT_EQ(run.exitCode, 255);
  EXPECT_EQ(testsupport::CountInFile(laptop.Root() / "gnss_standins" / "runs.log", "debug on"), 3u);
  const std::string log = RunLog();
  EXPECT_THAT(log, HasSubstr("Open ACM(COM) Port Fail (S)"));
  EXPECT_THAT(log, HasSubstr("Excute: KestrelCMD.exe debug on\r\n\"ACM\",\"FAIL\",\"\",\"N/A\",\"N/A\"\r\n"));
  EXPECT_THAT(run.console, HasSubstr("Excute: KestrelCMD.exe debug on\n\"ACM\",\"FAIL\",\"\",\"N/A\",\"N/A\""));
  EXPECT_THAT(ModemTrace(), Not(HasSubstr("ati7"))) << "no port was looked for";
}

TEST_F(AcmSwitchTest, DebugOnAtStartUpWithoutTheToolEndsTheRunWith255) {
  std::filesystem::remove(folder / "KestrelBin" / "KestrelCMD.exe");
  EXPECT_EQ(Run("-f:KestrelCMD.exe debug on,OK").exitCode, 255);
  EXPECT_THAT(MessageBoxes(), HasSubstr("caption=Get KestrelCMD.exe Error\ttext=Can't Find KestrelCMD.exe File."));
  EXPECT_EQ(ModemTrace(), "");
}

// The K412 in the telephony-tool mode switches its port by AT commands over its MBIM link. The
// tool waits 10 s of the laptop's clock for each answer: at the other tool laptops' scale that is
// 100 ms, which two busy cores can miss for the restart command, so this clock runs ten times
// slower (a 1 s wait, and the tool's 20 s pause after the restart 2 s).
class AcmByAtTest : public GnssAcmLaptopTest {
 protected:
  AcmByAtTest() : GnssAcmLaptopTest("k412", "0.1") {}
  void SetUp() override {
    GnssAcmLaptopTest::SetUp();
    if (IsSkipped()) return;
    UseComPort();
    Write("Skeleton.ini",
          "[DEVICE_INFO]\r\nMODEL=K412\r\n[CUSTOMER_CATEGORY]\r\nCATEGORY=Velmar\r\n"
          "[MULTIPLE_IDS]\r\nVIDPID_0=VID_5A3D&PID_0D26\r\n[MULTIPLE_IDS_MBIM]\r\nVIDPID_0=VID_5A3D&PID_0D25\r\n");
    Write("bodysar.ini",
          "[K412_ACM_Port_PARAM]\r\nOPEN_FLAG=1\r\n[K412_MULTIPLE_IDS_MBIM]\r\nVIDPID_0=VID_5A3D&PID_0D25\r\n");
  }
};

TEST_F(AcmByAtTest, TheUsbModeIsSetStoredAndRestartedInto) {
  ASSERT_TRUE(PortThere(3));
  ToolRun run = Run("-f:KestrelCMD.exe debug off,OK");
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(ToolRuns(), "") << "no telephony tool in this mode";
  std::vector<std::string> maker = Commands("maker");
  const auto first = std::find(maker.begin(), maker.end(), "at+gtusbmode=1");
  ASSERT_NE(first, maker.end()) << ModemTrace();
  EXPECT_EQ(std::vector<std::string>(first, first + 3),
            (std::vector<std::string>{"at+gtusbmode=1", "at@nvm:store_nvm_sync(fix_usb)", "at+cfun=15"}));
  EXPECT_EQ(Csv(), CsvWith("\"ACM\",\"0\",\"OK\",\"N/A\",\"N/A\",\"0\"\r\n"));
  EXPECT_THAT(RunLog(), HasSubstr("Check Close ACM(COM) Port PASS"));
  EXPECT_FALSE(PortThere(3));

  std::filesystem::remove_all(folder / "LOG");
  run = Run("-f:KestrelCMD.exe debug on,OK");
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(Csv(), CsvWith("\"ACM\",\"0\",\"OK\",\"N/A\",\"N/A\",\"0\"\r\n"));
  EXPECT_THAT(RunLog(), HasSubstr("RetSource:"));
  EXPECT_TRUE(PortThere(3));
}

TEST_F(AcmByAtTest, AnUnansweredCommandFailsWithItsCode) {
  AddFault("maker | at@nvm:store_nvm_sync(fix_usb) | error");
  EXPECT_EQ(Run("-f:KestrelCMD.exe debug off,OK").exitCode, 0);
  EXPECT_EQ(Csv(), CsvWith("\"ACM\",\"1\",\"\",\"N/A\",\"N/A\",\"2\"\r\n"));
  EXPECT_THAT(Commands("maker"), Not(testing::Contains("at+cfun=15")));
  EXPECT_TRUE(PortThere(3));
}

}  // namespace
