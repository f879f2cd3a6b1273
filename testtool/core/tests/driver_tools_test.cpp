// The driver restart through devcon and the firmware download tool's package, on a testbed laptop
// with the laptop image installed: the stand-ins of devcon (it takes devices out of the laptop's
// device list and puts them back) and of the download tool (it records each run in
// trace/flashloader.log). The tool's folder is the working directory.
#include "core/driver_tools.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <regex>
#include <set>
#include <string>

#include "core/globals.h"
#include "core/result_writers.h"
#include "core/text_helpers.h"
#include "laptop_test.h"
#include "plat/devices.h"

namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;

constexpr char kModemAdapter[] = "USB\\VID_5A3D&PID_0D27&MI_00\\6&2A1B3C4D&0&0000";

class DriverTools : public testsupport::LaptopTest {
 protected:
  DriverTools() : LaptopTest({"wendrick-k414", "0.01"}) {}
  void SetUp() override {
    LaptopTest::SetUp();
    ASSERT_EQ(laptop().Install(), 0);
    tool_ = drive_ / "Windows/SysWOW64/DPR/tessari";
    fs::create_directories(tool_ / "LOG");
    fs::current_path(tool_);
    ResetRunState();
    PresetSystemSettings();
    m_bCreateLogFolder = true;
    CopyText(m_szLogFile, "C:\\Windows\\SysWOW64\\DPR\\tessari\\LOG\\run.txt");
  }

  // The instance ids of the devices the laptop lists as present.
  static std::set<std::string> PresentDevices() {
    std::set<std::string> ids;
    plat::HDEVINFO set = plat::SetupDiGetClassDevsA(nullptr, nullptr, nullptr, plat::DIGCF_ALLCLASSES | plat::DIGCF_PRESENT);
    if (set == plat::INVALID_HANDLE_VALUE) return ids;
    plat::SP_DEVINFO_DATA data{};
    data.cbSize = sizeof data;
    for (plat::DWORD i = 0; plat::SetupDiEnumDeviceInfo(set, i, &data); ++i) {
      char id[512] = {};
      if (plat::SetupDiGetDeviceInstanceIdA(set, &data, id, sizeof id, nullptr)) ids.insert(id);
    }
    plat::SetupDiDestroyDeviceInfoList(set);
    return ids;
  }
  static bool ModemAdapterPresent() { return PresentDevices().count(kModemAdapter) == 1; }
  std::string RunLog() {
    return std::regex_replace(testsupport::ReadFile(tool_ / "LOG/run.txt"), std::regex(R"(\d\d:\d\d:\d\d\.\d\d\d: )"), "");
  }
  std::string FlashLoaderRuns() { return testsupport::ReadFile(root_ / "trace/flashloader.log"); }
  fs::path ToolTarget() const { return drive_ / "Program Files (x86)/Orvik_QRMD5F6/flashset/cmdFlashLoader.exe"; }
  fs::path ImageTarget() const {
    return drive_ / "Windows/Firmware/Firmwareflash/Plain_adapt.001.001_sealed_full_empty.fls";
  }
  // The records of the copy left beside the targets.
  std::size_t RecordsLeft() const {
    std::size_t n = 0;
    for (const fs::path& target : {ToolTarget(), ImageTarget()}) {
      for (const char* suffix : {".saved", ".placed"}) n += fs::exists(target.string() + suffix) ? 1 : 0;
    }
    return n;
  }

  fs::path tool_;
};

// --- driver restart ---

struct DriverCase {
  const char* name;
  const char* deviceId;
  bool disabledBefore;  // the modem's adapter was disabled by an earlier devcon run
  bool enable;          // EnableDriver, else DisableDriver
  bool result;
  bool adapterPresentAfter;
  const char* logText;  // in the run log
};

void PrintTo(const DriverCase& c, std::ostream* os) { *os << c.name; }

class DriverStep : public DriverTools, public ::testing::WithParamInterface<DriverCase> {
 protected:
  // A variable the command interpreter would put into a quoted "%TT_DEVICE_TAIL%".
  void SetUp() override {
    DriverTools::SetUp();
    setenv("TT_DEVICE_TAIL", "\" & devcon disable \"*", 1);
  }
  void TearDown() override {
    unsetenv("TT_DEVICE_TAIL");
    DriverTools::TearDown();
  }
};

TEST_P(DriverStep, ReportsWhatDevconDidWithTheDeviceList) {
  const DriverCase& c = GetParam();
  if (c.disabledBefore) {
    m_strRestartDriverVidPid = "@USB\\VID_5A3D&PID_0D27*";
    ASSERT_TRUE(DisableDriver());
    ASSERT_FALSE(ModemAdapterPresent());
    fs::remove(tool_ / "LOG/run.txt");
  }
  const std::set<std::string> before = PresentDevices();
  m_strRestartDriverVidPid = c.deviceId;
  EXPECT_EQ(c.enable ? EnableDriver() : DisableDriver(), c.result);
  EXPECT_EQ(ModemAdapterPresent(), c.adapterPresentAfter);
  const std::string log = RunLog();
  EXPECT_THAT(log, HasSubstr(c.logText));
  const char* failMessage = c.enable ? "Check Enable Driver Fail !" : "Check Disable Driver Fail !";
  if (c.result) {
    EXPECT_THAT(log, Not(HasSubstr(failMessage)));
  } else {
    EXPECT_THAT(log, HasSubstr(failMessage));
    EXPECT_EQ(PresentDevices(), before) << "no device changed";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DriverStep,
    ::testing::Values(
        DriverCase{"DisableTakesTheModemOutOfTheList", "USB\\VID_5A3D&PID_0D27*", false, false, true, false,
                   "USB\\VID_5A3D&PID_0D27&MI_00\\6&2A1B3C4D&0&0000: Disabled\r\n1 device(s) disabled.\r\n"},
        DriverCase{"EnablePutsItBack", "USB\\VID_5A3D&PID_0D27*", true, true, true, true,
                   "USB\\VID_5A3D&PID_0D27&MI_00\\6&2A1B3C4D&0&0000: Enabled\r\n1 device(s) are enabled.\r\n"},
        DriverCase{"TheDefaultIdFindsNoDevice", "Error", false, false, false, true,
                   "Check Disable Driver Fail !\r\nNo matching devices found.\r\n"},
        DriverCase{"EnableWithAnIdOfNoDeviceFails", "USB\\VID_0000*", true, true, false, false,
                   "Check Enable Driver Fail !\r\nNo matching devices found.\r\n"},
        DriverCase{"AnIdWithAQuoteReachesNoCommand", "X\" & devcon disable \"*", false, false, false, true,
                   "Device id [X\" & devcon disable \"*] can't be passed to devcon"},
        DriverCase{"AnIdWithAVariableReachesNoCommand", "X%TT_DEVICE_TAIL%", false, false, false, true,
                   "Device id [X%TT_DEVICE_TAIL%] can't be passed to devcon"}),
    [](const ::testing::TestParamInfo<DriverCase>& info) { return std::string(info.param.name); });

TEST_F(DriverTools, ADriverLogOfAnEarlierRunIsReplacedBeforeItIsRead) {
  for (const char* deviceId : {"Error", "a\"b"}) {
    testsupport::WriteFile(tool_ / "LOG/driver.log", "USB\\X: Disabled\r\n1 device(s) disabled.\r\n");
    m_strRestartDriverVidPid = deviceId;
    EXPECT_FALSE(DisableDriver()) << deviceId;
    EXPECT_THAT(testsupport::ReadFile(tool_ / "LOG/driver.log"), Not(HasSubstr("disabled"))) << deviceId;
  }
}

TEST_F(DriverTools, WithoutItsLogFolderTheStepFails) {
  fs::remove_all(tool_ / "LOG");
  m_strRestartDriverVidPid = "USB\\VID_5A3D&PID_0D27*";
  EXPECT_FALSE(DisableDriver());
  EXPECT_FALSE(fs::exists(tool_ / "LOG/driver.log"));
}

// --- firmware package ---

TEST_F(DriverTools, ThePackageIsPutInPlaceRunAndTheInstalledToolPutBack) {
  // A file at the tool's target that may not run is replaced by a runnable copy, and comes back
  // as it was when the package is removed: the station keeps its installed download tool.
  testsupport::WriteFile(ToolTarget(), "old tool\r\n");
  fs::permissions(ToolTarget(), fs::perms(0644));

  ASSERT_TRUE(CopyBlankPackage());
  EXPECT_EQ(testsupport::ReadFile(ImageTarget()), testsupport::ReadFile(tool_ / "EmptyAdaptSet" / kBlankImageFile));

  ::testing::internal::CaptureStdout();
  EXPECT_TRUE(RunFlashLoader());
  const std::string console = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(FlashLoaderRuns(), "C:\\Program Files (x86)\\Orvik_QRMD5F6\\flashset|cmdFlashLoader.exe|image present\n");
  EXPECT_THAT(console, HasSubstr(" Directory of C:\\Program Files (x86)\\Orvik_QRMD5F6\\flashset\r\n"));
  EXPECT_THAT(console, HasSubstr("Plain_adapt.001.001_sealed_full_empty.fls flashed"));

  EXPECT_TRUE(DeleteBlankPackage());
  EXPECT_EQ(testsupport::ReadFile(ToolTarget()), "old tool\r\n");
  EXPECT_EQ(fs::status(ToolTarget()).permissions() & fs::perms::all, fs::perms(0644));
  EXPECT_FALSE(fs::exists(ImageTarget()));
  EXPECT_EQ(RecordsLeft(), 0u);
}

TEST_F(DriverTools, APackageCopiedWhereNothingStoodIsRemoved) {
  fs::remove(ToolTarget());
  ASSERT_TRUE(CopyBlankPackage());
  EXPECT_TRUE(DeleteBlankPackage());
  EXPECT_FALSE(fs::exists(ToolTarget()));
  EXPECT_FALSE(fs::exists(ImageTarget()));
  EXPECT_EQ(RecordsLeft(), 0u);
  // With the tool gone the run still counts as done.
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  EXPECT_TRUE(RunFlashLoader());
  ::testing::internal::GetCapturedStdout();
  EXPECT_THAT(::testing::internal::GetCapturedStderr(), HasSubstr("'cmdFlashLoader.exe' is not recognized"));
  EXPECT_EQ(FlashLoaderRuns(), "");
}

TEST_F(DriverTools, AnImageThatStoodThereIsPutBackToo) {
  testsupport::WriteFile(ImageTarget(), "station image\r\n");
  ASSERT_TRUE(CopyBlankPackage());
  EXPECT_NE(testsupport::ReadFile(ImageTarget()), "station image\r\n");
  EXPECT_TRUE(DeleteBlankPackage());
  EXPECT_EQ(testsupport::ReadFile(ImageTarget()), "station image\r\n");
}

// A run killed between the copy and the removal left the installed tool kept and the package's
// copy in its place: the next run keeps the kept one (not the copy) and puts it back.
TEST_F(DriverTools, AToolKeptByAKilledRunIsPutBackNotReplaced) {
  testsupport::WriteFile(ToolTarget(), "installed tool\r\n");
  ASSERT_TRUE(CopyBlankPackage());  // the run that is killed next
  ASSERT_TRUE(CopyBlankPackage());
  EXPECT_TRUE(DeleteBlankPackage());
  EXPECT_EQ(testsupport::ReadFile(ToolTarget()), "installed tool\r\n");
  EXPECT_FALSE(fs::exists(ImageTarget()));
  EXPECT_EQ(RecordsLeft(), 0u);
}

TEST_F(DriverTools, ACopyThatFailsIsReportedAndStopsTheImage) {
  const fs::path imageTarget = ImageTarget();
  fs::remove(tool_ / "EmptyAdaptSet" / kFlashLoaderFile);
  EXPECT_FALSE(CopyBlankPackage());
  EXPECT_FALSE(fs::exists(imageTarget)) << "the image waits for the tool";

  // The tool is there again, the image's folder is not.
  fs::copy_file(drive_ / "Program Files (x86)/Orvik_QRMD5F6/flashset/cmdFlashLoader.exe",
                tool_ / "EmptyAdaptSet" / kFlashLoaderFile);
  fs::remove_all(drive_ / "Windows/Firmware");
  EXPECT_FALSE(CopyBlankPackage());
  EXPECT_TRUE(DeleteBlankPackage());
  EXPECT_TRUE(fs::exists(ToolTarget())) << "the station's tool stays";
  EXPECT_EQ(RecordsLeft(), 0u);
}

// A run killed in its flash step leaves the package's tool over the station's and the records
// beside them: the next run of any option puts the station's files back before anything else.
TEST_F(DriverTools, WhatAKilledRunLeftIsPutBackByTheNextRun) {
  ::testing::internal::CaptureStdout();
  EXPECT_FALSE(PutBackLeftBlankPackage()) << "nothing left, nothing done";
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");

  const std::string package = testsupport::ReadFile(tool_ / "EmptyAdaptSet" / kFlashLoaderFile);
  testsupport::WriteFile(ToolTarget().string() + ".saved", "installed tool\r\n");
  testsupport::WriteFile(ToolTarget(), package);
  testsupport::WriteFile(ImageTarget().string() + ".placed", "");
  testsupport::WriteFile(ImageTarget(), "blank image\r\n");
  ::testing::internal::CaptureStdout();
  EXPECT_TRUE(PutBackLeftBlankPackage());
  EXPECT_THAT(::testing::internal::GetCapturedStdout(), HasSubstr("were put back"));
  EXPECT_EQ(testsupport::ReadFile(ToolTarget()), "installed tool\r\n");
  EXPECT_FALSE(fs::exists(ImageTarget()));
  EXPECT_EQ(RecordsLeft(), 0u);
}

}  // namespace
