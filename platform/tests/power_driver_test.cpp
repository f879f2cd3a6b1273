// The power-management driver "\\.\ZQXPMDRV" as the service queries it: opened for each query,
// one control with 4 bytes in and out, answers taken from the laptop's driver state.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "laptop_test.h"
#include "plat/files.h"
#include "plat/handles.h"
#include "plat/ioctl.h"

namespace {

using namespace plat;
namespace fs = std::filesystem;

// Bits expected in the 4-byte answers. The sensor query combines the first two, so a present
// sensor with something near gives 0x1 | 0x2 = 0x3; the Coolvane query answers with 0x20000 or 0.
constexpr DWORD kSensorPresent = 0x1;
constexpr DWORD kNear = 0x2;
constexpr DWORD kCoolvane = 0x20000;

// Drives the emulated driver through a state file: SetState writes it, Query opens the device,
// sends one control and closes it again. Tests change the file between queries and compare the
// answers.
class PowerDriverTest : public testsupport::LaptopTest {
 protected:
  void SetUp() override {
    LaptopTest::SetUp();
    // The folder must exist before SetState, since an ofstream does not create missing directories
    // and would write nothing.
    fs::create_directories(root_ / "driver");
    SetState("");
  }
  // Writes the driver state: the given "key=value" lines, every other flag off.
  void SetState(const std::string& lines) {
    std::string text = "[driver]\n" + lines;
    for (const char* key : {"sensor_present", "near", "coolvane_present", "coolvane_unstable", "fail_open",
                            "fail_control"}) {
      // Adds "=0" for each key the caller did not give: "near=1\n" is kept and the other five are
      // appended as 0. The search is for plain text, so a new key must not be the ending of
      // another one.
      if (lines.find(std::string(key) + "=") == std::string::npos) text += std::string(key) + "=0\n";
    }
    // The temporary stream is closed at the end of this statement, so the complete file is on disk
    // before the next query. Opening it truncates the old state, and nothing carries over.
    std::ofstream(root_ / "driver" / "zqxpmdrv.ini") << text;
  }
  // Returns INVALID_HANDLE_VALUE on failure and leaves the reason in GetLastError; on success the
  // caller closes the handle.
  static HANDLE Open() {
    return CreateFileA("\\\\.\\ZQXPMDRV", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0,
                       nullptr);
  }
  struct Answer {
    BOOL ok;
    DWORD error;
    DWORD out;
    DWORD returned;
  };
  // One query on a fresh handle, as the service makes it.
  static Answer Query(DWORD code, DWORD in, DWORD inSize = 4, DWORD outSize = 4) {
    HANDLE h = Open();
    EXPECT_NE(h, INVALID_HANDLE_VALUE) << GetLastError();
    // A filler value that no expected answer has, so a refused control can be shown to have left
    // the output alone. The 77 below likewise shows that the returned size was really written.
    DWORD out[2] = {0xDEADBEEF, 0xDEADBEEF};
    DWORD returned = 77;
    SetLastError(0);
    BOOL ok = DeviceIoControl(h, code, &in, inSize, out, outSize, &returned, nullptr);
    // Read before CloseHandle, which may replace the last error.
    DWORD error = GetLastError();
    CloseHandle(h);
    return {ok, error, out[0], returned};
  }
};

TEST_F(PowerDriverTest, AnswersFollowTheDriverState) {
  struct Case {
    const char* state;
    DWORD code;
    DWORD in;
    DWORD out;
  };
  // For the Coolvane query the input matters: 3 reports the feature whenever it is present, 2 only
  // when it is also unstable. With coolvane_present=1 alone, input 3 gives 0x20000 and input 2
  // gives 0.
  const std::vector<Case> cases = {
      {"", IOCTL_ZQXPM_SENSOR_QUERY, 0, 0},
      {"sensor_present=1\n", IOCTL_ZQXPM_SENSOR_QUERY, 0, kSensorPresent},
      {"sensor_present=1\nnear=1\n", IOCTL_ZQXPM_SENSOR_QUERY, 0, kSensorPresent | kNear},
      {"near=1\n", IOCTL_ZQXPM_SENSOR_QUERY, 0, 0},  // no sensor, nothing near
      {"", IOCTL_ZQXPM_COOLVANE_QUERY, 3, 0},
      {"coolvane_present=1\n", IOCTL_ZQXPM_COOLVANE_QUERY, 3, kCoolvane},
      {"coolvane_present=1\n", IOCTL_ZQXPM_COOLVANE_QUERY, 2, 0},
      {"coolvane_present=1\ncoolvane_unstable=1\n", IOCTL_ZQXPM_COOLVANE_QUERY, 2, kCoolvane},
      {"coolvane_present=1\ncoolvane_unstable=1\n", IOCTL_ZQXPM_COOLVANE_QUERY, 3, kCoolvane},
  };
  for (const auto& c : cases) {
    SetState(c.state);
    Answer a = Query(c.code, c.in);
    EXPECT_TRUE(a.ok) << c.state << " error " << a.error;
    EXPECT_EQ(a.out, c.out) << c.state << " code " << std::hex << c.code << " in " << c.in;
    EXPECT_EQ(a.returned, 4u) << c.state;
  }
}

TEST_F(PowerDriverTest, StateIsReadAtEachControlOfAnOpenHandle) {
  SetState("sensor_present=1\n");
  HANDLE h = Open();
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  DWORD in = 0, out = 0, returned = 0;
  ASSERT_TRUE(DeviceIoControl(h, IOCTL_ZQXPM_SENSOR_QUERY, &in, 4, &out, 4, &returned, nullptr));
  EXPECT_EQ(out, kSensorPresent);
  // The file changes while the handle stays open; a driver that cached its state at open would
  // still answer 0x1 instead of 0x3.
  SetState("sensor_present=1\nnear=1\n");
  ASSERT_TRUE(DeviceIoControl(h, IOCTL_ZQXPM_SENSOR_QUERY, &in, 4, &out, 4, &returned, nullptr));
  EXPECT_EQ(out, kSensorPresent | kNear);
  SetState("sensor_present=1\nfail_control=1\n");
  EXPECT_FALSE(DeviceIoControl(h, IOCTL_ZQXPM_SENSOR_QUERY, &in, 4, &out, 4, &returned, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_GEN_FAILURE);
  // Losing the state file under an open handle is reported as a disconnected device, unlike
  // opening without the file, which gives ERROR_FILE_NOT_FOUND.
  fs::remove(root_ / "driver" / "zqxpmdrv.ini");
  EXPECT_FALSE(DeviceIoControl(h, IOCTL_ZQXPM_SENSOR_QUERY, &in, 4, &out, 4, &returned, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_DEVICE_NOT_CONNECTED);
  CloseHandle(h);
}

TEST_F(PowerDriverTest, RefusedControls) {
  // Every feature is switched on, so a refusal in the table comes from the request itself and not
  // from missing state.
  SetState("sensor_present=1\nnear=1\ncoolvane_present=1\n");
  struct Case {
    const char* what;
    DWORD code;
    DWORD in;
    DWORD inSize;
    DWORD outSize;
    DWORD error;
  };
  // The size cases keep an input value that the query accepts, and the value cases keep both sizes
  // at 4, so each row has one reason to fail.
  const std::vector<Case> cases = {
      {"input of 2 bytes", IOCTL_ZQXPM_SENSOR_QUERY, 0, 2, 4, ERROR_INVALID_PARAMETER},
      {"input of 8 bytes", IOCTL_ZQXPM_SENSOR_QUERY, 0, 8, 4, ERROR_INVALID_PARAMETER},
      {"output of 3 bytes", IOCTL_ZQXPM_COOLVANE_QUERY, 3, 4, 3, ERROR_INVALID_PARAMETER},
      {"no output", IOCTL_ZQXPM_COOLVANE_QUERY, 2, 4, 0, ERROR_INVALID_PARAMETER},
      {"sensor query with input 1", IOCTL_ZQXPM_SENSOR_QUERY, 1, 4, 4, ERROR_INVALID_PARAMETER},
      {"Coolvane query with input 0", IOCTL_ZQXPM_COOLVANE_QUERY, 0, 4, 4, ERROR_INVALID_PARAMETER},
      {"unknown code", 0x222694, 0, 4, 4, ERROR_INVALID_FUNCTION},
  };
  for (const auto& c : cases) {
    Answer a = Query(c.code, c.in, c.inSize, c.outSize);
    EXPECT_FALSE(a.ok) << c.what;
    EXPECT_EQ(a.error, c.error) << c.what;
    EXPECT_EQ(a.out, 0xDEADBEEFu) << c.what << ": output untouched";
  }
  // Without the feature the driver has no Coolvane state to report.
  SetState("sensor_present=1\n");
  // Input 2 fails when the feature is absent, whereas input 3 in the same state succeeds with
  // answer 0, as AnswersFollowTheDriverState checks.
  Answer a = Query(IOCTL_ZQXPM_COOLVANE_QUERY, 2);
  EXPECT_FALSE(a.ok);
  EXPECT_EQ(a.error, ERROR_NOT_SUPPORTED);
}

TEST_F(PowerDriverTest, OpenFailures) {
  struct Case {
    const char* what;
    bool stateFile;
    const char* state;
    DWORD error;
  };
  const std::vector<Case> cases = {
      {"open switched to fail", true, "sensor_present=1\nfail_open=1\n", ERROR_ACCESS_DENIED},
      {"laptop without the driver", false, "", ERROR_FILE_NOT_FOUND},
  };
  for (const auto& c : cases) {
    // SetUp has already written a state file, so it must be removed for the case that stands for a
    // laptop without the driver.
    fs::remove(root_ / "driver" / "zqxpmdrv.ini");
    if (c.stateFile) SetState(c.state);
    SetLastError(0);
    EXPECT_EQ(Open(), INVALID_HANDLE_VALUE) << c.what;
    EXPECT_EQ(GetLastError(), c.error) << c.what;
  }
  SetState("fail_control=1\n");  // opens, then fails each control
  HANDLE h = Open();
  EXPECT_NE(h, INVALID_HANDLE_VALUE);
  CloseHandle(h);
  // With no laptop root set there is no driver to find, and the open fails just as it does when
  // the state file is missing.
  laptop().SetRootVariable(std::nullopt);
  EXPECT_EQ(Open(), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
}

}  // namespace
