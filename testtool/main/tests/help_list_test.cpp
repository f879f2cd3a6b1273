// The help list by model, category and operating system, and the two command-line messages.
#include "help_list.h"

#include <gtest/gtest.h>

#include <string>

#include "core/globals.h"
#include "core/text_helpers.h"

namespace {

// The block that closes the help list and both command-line messages; it holds the program's
// version text, so a new version must be entered here too.
constexpr char kBanner[] =
    "************************Clear Signal Every Distance*************************\n"
    "TESSARI_MT_V1.0.7.1\n"
    "****************************************************************************\n"
    "\n";

// PrintHelpList takes no arguments and reads the model, category and operating system from
// globals. All three are set on each call, so what an earlier test left in them does not matter.
std::string Help(const char* model, const char* category, const char* os) {
  CopyText(m_szModel, model);
  CopyText(m_szCategory, category);
  m_strOperationSystem = os;
  ::testing::internal::CaptureStdout();
  PrintHelpList();
  return ::testing::internal::GetCapturedStdout();
}

TEST(HelpListTest, K414VelmarListsItsOptionsInOrder) {
  // The whole output is compared, so a line added, moved or respelled for this configuration fails
  // here, the blank before ">" in "<Limit Value >" included. The empty std::string in front is
  // needed because two character arrays cannot be joined with +.
  const std::string expected = std::string() +
      "*********************************Help Show**********************************\n"
      "*****************************Case-Insensitive*******************************\n"
      "-h:HELP\n-f:CHECK_ACCESS_LEVEL_ON\n-f:MODEL\n-f:FIRMWARE\n-f:HW\n-f:SN\n-f:IMEI\n-f:SIM_CARD\n-f:ICCID\n"
      "-f:IMSI\n-f:ATR\n-f:ESIM_EID\n-f:CHECK_ACCESS_LEVEL\n"
      "-f:WCDMA_RX,RSSI_MAIN,<Band>,<Channel>,<Limit Value >,<Limit Offset Value> e.g "
      "-f:WCDMA_RX,RSSI_MAIN,1,10700,-70,20\n"
      "-f:WCDMA_RX,RSSI_DIV,<Band>,<Channel>,<Limit Value >,<Limit Offset Value> e.g "
      "-f:WCDMA_RX,RSSI_DIV,1,10700,-70,20\n"
      "-f:LTE_RX,RSSI_MAIN,<Band>,<Channel>,<Limit Value >,<Limit Offset Value> e.g -f:LTE_RX,RSSI_MAIN,1,300,-50,20\n"
      "-f:LTE_RX,RSSI_DIV,<Band>,<Channel>,<Limit Value >,<Limit Offset Value> e.g -f:LTE_RX,RSSI_DIV,1,300,-50,20\n"
      "-f:DPR\n-f:RESET,CHECK\n-f:RESET,NOCHECK\n-f:TX_POWER_TUNE\n-f:ANT_CONFIG_TABLE,GPO,MAIN\n"
      "-f:GNSS,<Preset Fix Time>,<Min CN>,<Max CN> e.g -f:GNSS,60,35,45\n"
      "-f:PSENSOR,<Interrogation Frequency(ms)>,<Total Interrogation Time(ms)>,<Check Buffer> e.g "
      "-f:PSENSOR,500,10000,2\n"
      "-f:KestrelCMD.exe debug on,OK\n-f:KestrelCMD.exe debug off,OK\n"
      "-at:[<AT CMD>#<AT Check String>#<Timeout(ms)>] e.g -at:[AT#OK#3000]\n" +
      kBanner;
  EXPECT_EQ(Help("K414", "Velmar", "NA"), expected);
}

// Lines that only some configurations get: a line, and whether the configuration lists it.
struct HelpCase {
  // The name becomes the suffix of the generated test's name, so it must be unique and made of
  // letters and digits.
  const char* name;
  const char* model;
  const char* category;
  const char* os;
  const char* line;
  bool listed;
};

class HelpLineTest : public ::testing::TestWithParam<HelpCase> {};

TEST_P(HelpLineTest, ListsTheLineOnlyForItsConfiguration) {
  const HelpCase& c = GetParam();
  const std::string help = Help(c.model, c.category, c.os);
  // The line is searched with a line end on both sides, so only a whole line counts:
  // "-f:ANT_CONFIG_TABLE,GPO,MAIN" does not pass for "-f:ANT_CONFIG_TABLE".
  EXPECT_EQ(help.find(std::string("\n") + c.line + "\n") != std::string::npos, c.listed) << help;
  // The last banner must start exactly its own length before the end, so nothing may be printed
  // after it in any configuration.
  EXPECT_EQ(help.rfind(kBanner), help.size() - std::string(kBanner).size());
}

// Many rows come in pairs that differ in one setting, to show which one decides: "-f:DPR,ENABLE"
// is listed for K414 with Qorv but not with Velmar. Category and model are matched without regard
// to case, and the model may stand inside a longer text such as "k416 rev2". The operating system
// is compared exactly, so "winpe" does not count as "WINPE".
INSTANTIATE_TEST_SUITE_P(
    Configurations, HelpLineTest,
    ::testing::Values(
        HelpCase{"ImsiForK414Qorv", "K414", "qorv", "NA", "-f:IMSI", true},
        HelpCase{"NoImsiForK414QV", "K414", "QV", "NA", "-f:IMSI", false},
        HelpCase{"NoImsiForK416", "K416", "Velmar", "NA", "-f:IMSI", false},
        HelpCase{"SimTypeForK416", "K416", "Velmar", "NA", "-f:SIM_TYPE,ESIM", true},
        HelpCase{"NoEsimEidForP270", "P270", "Velmar", "NA", "-f:ESIM_EID", false},
        HelpCase{"DprEnableForK414Qorv", "K414", "Qorv", "NA", "-f:DPR,ENABLE", true},
        HelpCase{"NoDprEnableForK414Velmar", "K414", "Velmar", "NA", "-f:DPR,ENABLE", false},
        HelpCase{"TasForK414QV", "K414", "QV", "NA", "-f:TAS,DISABLE", true},
        HelpCase{"AntConfigForK412", "K412", "Velmar", "NA", "-f:ANT_CONFIG_TABLE", true},
        HelpCase{"DoubleTableForK416", "K416", "Velmar", "NA", "-f:ANT_CONFIG_TABLE,GPO,DOUBLETABLE", true},
        HelpCase{"RssiSetModeForK412", "K412", "Velmar", "NA", "-f:RSSI_SET_NORMAL_MODE", true},
        HelpCase{"NoTtffForK414", "K414", "Velmar", "NA",
                 "-f:GNSS,<Preset Fix Time>,<Min CN>,<Max CN>,NOTTFF e.g -f:GNSS,60,35,45,NOTTFF", false},
        HelpCase{"DeviceInfoForQorvWinPe", "K416", "Qorv", "WINPE", "-f:DEVICEINFO", true},
        HelpCase{"NoDeviceInfoOutsideWinPe", "K416", "Qorv", "winpe", "-f:DEVICEINFO", false},
        HelpCase{"RestartDriverForK414QorvWinPe", "K414", "Qorv", "WINPE", "-f:RESTART_DRIVER", true},
        HelpCase{"NoRestartDriverForK416", "K416", "Qorv", "WINPE", "-f:RESTART_DRIVER", false},
        HelpCase{"ModelFoundWithoutRegardToCase", "k416 rev2", "Velmar", "NA", "-f:DUAL_SIM_STATUS", true}),
    [](const ::testing::TestParamInfo<HelpCase>& info) { return std::string(info.param.name); });

// The two messages are easily confused: the first answers an option that is not recognised and
// carries the "Case-Insensitive" line, the second goes straight from its text to the banner. Their
// hints also differ by one blank, "-h:help" against "- h:help", and the exact comparison holds
// both to that spelling.
TEST(CommandLineMessageTest, UnknownOptionAndUnservedOptionEndWithTheBanner) {
  ::testing::internal::CaptureStdout();
  PrintUnknownOptionMessage();
  EXPECT_EQ(::testing::internal::GetCapturedStdout(),
            std::string("set command line parameters error,please key\" -h:help\" to help.\n"
                        "*****************************Case-Insensitive*******************************\n") +
                kBanner);
  ::testing::internal::CaptureStdout();
  // The first capture has to be fetched before the second starts, as the test library allows one
  // capture of the output at a time.
  PrintCommandLineError();
  EXPECT_EQ(::testing::internal::GetCapturedStdout(),
            std::string("set command line error,please key\" - h:help\" to help.\n") + kBanner);
}

}  // namespace
