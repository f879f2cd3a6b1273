// The test tool's steps that wait on something outside it, on testbed laptops with the tool and
// the stand-in tools installed: the wait after the telephony tool switched the ACM port on, as
// long as System.ini's DELAY_TIME says, and a GNSS DEBUG run killed while the firmware download
// tool runs.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "gnss_acm_laptop.h"
#include "wait.h"

namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// A run of the tool that is not waited for: the test watches it and may end it.
class ToolProcess {
 public:
  ToolProcess(const char* folder, const std::string& commandLine, const std::filesystem::path& consoleFile) {
    std::string line = commandLine;
    plat::STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    plat::PROCESS_INFORMATION process{};
    std::fflush(stdout);
    const int saved = dup(1);
    const int fd = open(consoleFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(fd, 1);
    close(fd);
    const std::string program = std::string(folder) + "\\TESSARI_MT_V1.0.7.1.exe";
    if (plat::CreateProcessA(program.c_str(), line.data(), nullptr, nullptr, plat::FALSE, 0, nullptr, folder, &startup,
                             &process)) {
      hProcess_ = process.hProcess;
      plat::CloseHandle(process.hThread);
    }
    std::fflush(stdout);
    dup2(saved, 1);
    close(saved);
  }
  ~ToolProcess() {
    if (hProcess_ != nullptr) {
      if (!Ended()) plat::TerminateProcess(hProcess_, 1);
      plat::CloseHandle(hProcess_);
    }
  }
  bool Started() const { return hProcess_ != nullptr; }
  bool Ended() const { return plat::WaitForSingleObject(hProcess_, 0) == plat::WAIT_OBJECT_0; }
  // Waits (real time) for the run to end; false when it did not.
  bool WaitForEnd(std::chrono::milliseconds timeout) {
    return testsupport::WaitUntil([this] { return Ended(); }, timeout);
  }
  int ExitCode() const {
    plat::DWORD code = 0;
    plat::GetExitCodeProcess(hProcess_, &code);
    return static_cast<int>(code);
  }
  void Kill() {
    plat::TerminateProcess(hProcess_, 1);
    plat::WaitForSingleObject(hProcess_, plat::INFINITE);
  }

 private:
  plat::HANDLE hProcess_ = nullptr;
};

// --- DELAY_TIME ---

struct DelayCase {
  const char* name;
  const char* value;
  bool refused;  // the console names the key and the default is used
};
void PrintTo(const DelayCase& c, std::ostream* os) { *os << c.name; }

class DelayTimeTest : public GnssAcmLaptopTest, public ::testing::WithParamInterface<DelayCase> {
 protected:
  DelayTimeTest() : GnssAcmLaptopTest("wendrick-k414", kComSearchScale) {}
};

TEST_P(DelayTimeTest, AWaitOutsideItsRangeGetsTheDefaultAndTheRunEnds) {
  const DelayCase& c = GetParam();
  Write("System.ini",
        std::string("[CREATE_LOG_FOLDER_PARAM]\r\nVALUE=1\r\n[ACM_Port_PARAM]\r\nOPEN_FLAG=1\r\n"
                    "[Delay_Time_After_Open_Com_Port_For_K414_K416]\r\nDELAY_TIME=") +
            c.value + "\r\n");
  ToolProcess run(kFolder, "-f:KestrelCMD.exe debug on,OK", laptop.Dir() / "tool-console.txt");
  ASSERT_TRUE(run.Started());
  // The longest wait in range, 60 s scaled by 0.05, and the run's own steps fit many times over;
  // a wait taken as "forever" or as hours does not.
  ASSERT_TRUE(run.WaitForEnd(std::chrono::seconds(120))) << "the run hangs in its wait";
  EXPECT_EQ(run.ExitCode(), 0);
  const std::string console = testsupport::ReadFile(laptop.Dir() / "tool-console.txt");
  const std::string refusal = std::string("System.ini [Delay_Time_After_Open_Com_Port_For_K414_K416] DELAY_TIME=") +
                              c.value + " is not 0 to 60000 ms; 3000 ms used\n";
  if (c.refused) {
    EXPECT_THAT(console, HasSubstr(refusal));
  } else {
    EXPECT_THAT(console, Not(HasSubstr("DELAY_TIME")));
  }
  EXPECT_THAT(ToolRuns(), HasSubstr("debug on"));
  EXPECT_THAT(Csv(), HasSubstr("\"ACM\",\"0\",\"OK\""));
}

INSTANTIATE_TEST_SUITE_P(Values, DelayTimeTest,
                         ::testing::Values(DelayCase{"MinusOne", "-1", true}, DelayCase{"AllBitsSet", "4294967295", true},
                                           DelayCase{"BeyondTheIntegers", "99999999999999999999", true},
                                           DelayCase{"OneAboveTheRange", "60001", true},
                                           DelayCase{"InRange", "2000", false}, DelayCase{"TheLongestWait", "60000", false}),
                         [](const auto& info) { return std::string(info.param.name); });

// --- a GNSS DEBUG run killed in its flash step ---

class KilledFlashStepTest : public GnssAcmLaptopTest {
 protected:
  KilledFlashStepTest() : GnssAcmLaptopTest("wendrick-k416", kComSearchScale) {}
  void SetUp() override {
    GnssAcmLaptopTest::SetUp();
    if (IsSkipped()) return;
    UseComPort();
    Write("Skeleton.ini",
          "[DEVICE_INFO]\r\nMODEL=K416\r\n[CUSTOMER_CATEGORY]\r\nCATEGORY=QV\r\n"
          "[MULTIPLE_IDS]\r\nVIDPID_0=VID_5A3D&PID_0D28\r\n[MULTIPLE_IDS_MBIM]\r\nVIDPID_0=VID_5A3D&PID_0D27\r\n");
  }
};

TEST_F(KilledFlashStepTest, TheNextRunPutsTheStationsDownloadToolBackFirst) {
  const auto installedTool = laptop.DriveC("Program Files (x86)/Orvik_QRMD5F6/flashset/cmdFlashLoader.exe");
  const std::string installedBytes = testsupport::ReadFile(installedTool);
  ASSERT_FALSE(installedBytes.empty());
  // The package's download tool is one that runs until it is ended (the GNSS tool's stand-in in
  // its place, its session long): the run is killed while it runs.
  const auto packageTool = folder / "EmptyAdaptSet" / "cmdFlashLoader.exe";
  std::filesystem::copy_file(folder / "OrvikGNSS" / "OrvikGNSS.exe", packageTool,
                             std::filesystem::copy_options::overwrite_existing);
  const std::string packageBytes = testsupport::ReadFile(packageTool);
  ASSERT_NE(packageBytes, installedBytes);
  Script("orvikgnss", "[run]\nrun_ms=3000000\n");
  {
    ToolProcess run(kFolder, "-f:GNSS,60,35,50,DEBUG", laptop.Dir() / "tool-console.txt");
    ASSERT_TRUE(run.Started());
    ASSERT_TRUE(testsupport::WaitUntil([this] { return ToolRuns().find("Orvik_QRMD5F6") != std::string::npos; },
                                       std::chrono::seconds(60)))
        << ToolRuns();
    run.Kill();
  }
  ASSERT_TRUE(testsupport::ReadFile(installedTool) == packageBytes) << "the killed run left the package's tool";

  // Any next run, here one that never flashes.
  const ToolRun next = Run("-f:FIRMWARE");
  EXPECT_EQ(next.exitCode, 0);
  EXPECT_TRUE(testsupport::ReadFile(installedTool) == installedBytes) << "the station's download tool is not back";
  EXPECT_FALSE(std::filesystem::exists(installedTool.string() + ".saved"));
  EXPECT_FALSE(std::filesystem::exists(
      laptop.DriveC("Windows/Firmware/Firmwareflash/Plain_adapt.001.001_sealed_full_empty.fls")));
  EXPECT_THAT(next.console, HasSubstr("left by an interrupted run were put back\n"));

  // The stand-in the killed run started is ended too.
  plat::HANDLE snapshot = plat::CreateToolhelp32Snapshot(plat::TH32CS_SNAPPROCESS, 0);
  plat::PROCESSENTRY32 entry{};
  entry.dwSize = sizeof entry;
  for (bool more = plat::Process32First(snapshot, &entry) != 0; more; more = plat::Process32Next(snapshot, &entry) != 0) {
    if (std::string(entry.szExeFile) != "cmdFlashLoader.exe") continue;
    plat::HANDLE process = plat::OpenProcess(plat::PROCESS_TERMINATE, plat::FALSE, entry.th32ProcessID);
    if (process != nullptr) {
      plat::TerminateProcess(process, 1);
      plat::CloseHandle(process);
    }
  }
  plat::CloseHandle(snapshot);
}

}  // namespace
