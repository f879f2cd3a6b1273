// The devcon stand-in on a K414 laptop: which devices an id pattern takes out of the device list
// (or puts back), what it prints and its exit code, as testbed/README.md gives them.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "files.h"
#include "laptop_test.h"
#include "plat/devices.h"

namespace {

namespace fs = std::filesystem;

// The part up to the second backslash is the hardware id that plain patterns are compared with. A
// pattern that starts with @ is compared with the whole instance id.
constexpr char kMbim[] = "USB\\VID_5A3D&PID_0D27&MI_00\\6&2A1B3C4D&0&0000";
constexpr char kAtPort[] = "USB\\VID_5A3D&PID_0D28&MI_02\\6&2A1B3C4D&0&0002";

// One devcon command line with its results. The output is standard output alone and is compared
// exactly, CR LF included.
struct DevconCase {
  const char* name;
  std::vector<std::string> args;
  int exitCode;
  std::string output;
  std::set<std::string> absentAfter;  // the modem's functions that are no longer listed
};

void PrintTo(const DevconCase& c, std::ostream* os) { *os << c.name; }

class DevconStandIn : public testsupport::LaptopTest {
 protected:
  DevconStandIn() : LaptopTest({"wendrick-k414", "0.01"}) {}

  // Runs the stand-in on the laptop with the arguments; returns its exit code and standard output.
  int Devcon(const std::vector<std::string>& args, std::string& output) {
    std::string command = testsupport::ShellQuote((testsupport::BinDir() / "tb_devcon").string());
    // The patterns hold &, * and backslashes, which the shell would act on if they were not
    // quoted.
    for (const std::string& arg : args) command += " " + testsupport::ShellQuote(arg);
    const fs::path out = laptop().Dir() / "devcon-output.txt";
    // Standard error is dropped, so a refused verb shows as an empty output and exit code 3.
    const int code = laptop().Shell(command + " >" + testsupport::ShellQuote(out.string()) + " 2>/dev/null");
    output = testsupport::ReadFile(out);
    return code;
  }
  static std::set<std::string> AbsentModemFunctions() {
    std::set<std::string> absent = {kMbim, kAtPort};
    plat::HDEVINFO set = plat::SetupDiGetClassDevsA(nullptr, nullptr, nullptr, plat::DIGCF_ALLCLASSES | plat::DIGCF_PRESENT);
    plat::SP_DEVINFO_DATA data{};
    // SetupAPI requires the size to be filled in before the structure is passed to it.
    data.cbSize = sizeof data;
    // The enumeration returns false once the index is past the last device, which ends the loop.
    for (plat::DWORD i = 0; plat::SetupDiEnumDeviceInfo(set, i, &data); ++i) {
      char id[512] = {};
      if (plat::SetupDiGetDeviceInstanceIdA(set, &data, id, sizeof id, nullptr)) absent.erase(id);
    }
    plat::SetupDiDestroyDeviceInfoList(set);
    return absent;
  }
};

class DevconIds : public DevconStandIn, public ::testing::WithParamInterface<DevconCase> {};

// Checks the device list as well as the output, so a command that only prints the right words
// fails.
TEST_P(DevconIds, ChangesTheMatchingDevicesOnly) {
  const DevconCase& c = GetParam();
  std::string output;
  EXPECT_EQ(Devcon(c.args, output), c.exitCode);
  EXPECT_EQ(output, c.output);
  EXPECT_EQ(AbsentModemFunctions(), c.absentAfter);
}

INSTANTIATE_TEST_SUITE_P(
    Ids, DevconIds,
    ::testing::Values(
        DevconCase{"AHardwareIdPatternInAnyCase", {"disable", "usb\\vid_5a3d&pid_0d27*"}, 0,
                   std::string(kMbim) + ": Disabled\r\n1 device(s) disabled.\r\n", {kMbim}},
        DevconCase{"AWholeHardwareId", {"DISABLE", "USB\\VID_5A3D&PID_0D28&MI_02"}, 0,
                   std::string(kAtPort) + ": Disabled\r\n1 device(s) disabled.\r\n", {kAtPort}},
        DevconCase{"PartOfAnIdMatchesNothing", {"disable", "VID_5A3D&PID_0D27"}, 2, "No matching devices found.\r\n", {}},
        DevconCase{"AnInstanceIdPattern", {"disable", "@USB\\VID_5A3D*"}, 0,
                   std::string(kMbim) + ": Disabled\r\n" + kAtPort + ": Disabled\r\n2 device(s) disabled.\r\n",
                   {kMbim, kAtPort}},
        DevconCase{"AnAbsentDeviceIsNotEnabled", {"enable", "USB\\VID_0B3A&PID_1201"}, 2,
                   "No matching devices found.\r\n", {}},
        DevconCase{"APresentDeviceCountsAsEnabled", {"enable", "*PID_0D28*"}, 0,
                   std::string(kAtPort) + ": Enabled\r\n1 device(s) are enabled.\r\n", {}},
        DevconCase{"AnotherVerbIsRefused", {"remove", "*"}, 3, "", {}}),
    [](const ::testing::TestParamInfo<DevconCase>& info) { return std::string(info.param.name); });

// Disables both functions with one pattern, then enables them with two patterns in one command,
// whose matches are added up in a single count.
TEST_F(DevconStandIn, EnableBringsBackWhatDisableTookAway) {
  std::string output;
  ASSERT_EQ(Devcon({"disable", "*VID_5A3D*"}, output), 0);
  // The test stops here if the devices are still listed, since enabling them would then prove
  // nothing.
  ASSERT_EQ(AbsentModemFunctions(), (std::set<std::string>{kMbim, kAtPort}));
  output.clear();
  EXPECT_EQ(Devcon({"enable", "*VID_5A3D&PID_0D27*", "*VID_5A3D&PID_0D28*"}, output), 0);
  EXPECT_EQ(output, std::string(kMbim) + ": Enabled\r\n" + kAtPort + ": Enabled\r\n2 device(s) are enabled.\r\n");
  EXPECT_EQ(AbsentModemFunctions(), std::set<std::string>{});
}

}  // namespace
