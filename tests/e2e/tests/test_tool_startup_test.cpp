// The test tool's start-up on a testbed laptop, run from its folder with the option alone as the
// service runs it: each early exit with its exit code and message, the port search and the COM
// port's second chance.
#include <gtest/gtest.h>

#include <string>

#include "tool_laptop.h"

namespace {

// Drives the tool as a separate process and judges it from outside, by exit code, console text,
// message boxes, run log, CSV and the record of what the module received. Each test first arranges
// the laptop's files, port and faults, then calls Run, because the tool sees only what is in place
// when it starts. The checks go from the earliest exits, which leave no log folder, to those after
// the link has opened. The banner below is shared by exits at both stages, where it closes the
// console output.
constexpr char kBanner[] =
    "************************Clear Signal Every Distance*************************\n"
    "TESSARI_MT_V1.0.7.1\n"
    "****************************************************************************\n"
    "\n";

using ToolStartupTest = ToolLaptopTest;

// Each step puts back the file removed before it and removes the next, so each message can only
// come from the newly missing file. The doubled backslashes in the expected text are part of the
// record, which shows a path separator as two characters.
TEST_F(ToolStartupTest, MissingConfigurationFilesEndTheRunWith255) {
  Remove("System.ini");
  EXPECT_EQ(Run("-at:[AT#OK#3000]").exitCode, 255);
  EXPECT_NE(MessageBoxes().find("text=Can't Find (C:\\\\Windows\\\\SysWOW64\\\\DPR\\\\tessari\\\\System.ini) File."),
            std::string::npos)
      << MessageBoxes();

  // An empty file is enough here: the next run gets past System.ini and complains about
  // Skeleton.ini.
  Write("System.ini", "");
  Remove("Skeleton.ini");
  EXPECT_EQ(Run("-at:[AT#OK#3000]").exitCode, 255);
  EXPECT_NE(MessageBoxes().find("tessari\\\\Skeleton.ini) File."), std::string::npos) << MessageBoxes();

  Write("Skeleton.ini", kSkeletonIni);
  Remove("bodysar.ini");
  EXPECT_EQ(Run("-at:[AT#OK#3000]").exitCode, 255);
  EXPECT_NE(MessageBoxes().find("caption=Get bodysar.ini Error\ttext=Can't Find "
                                "(C:\\\\Windows\\\\SysWOW64\\\\DPR\\\\tessari\\\\bodysar.ini) File."),
            std::string::npos)
      << MessageBoxes();
  // Checked once, after all three runs, so a log folder or module command left by any of them
  // shows up here.
  EXPECT_FALSE(HasLogFolder());
  EXPECT_EQ(ModemTrace(), "");
}

// Command lines that end the run before the log folder is made or the module is reached.
struct EarlyExit {
  // Becomes the last part of the test's name, so it must be unique and hold only letters, digits
  // and underscores.
  const char* name;
  const char* category;
  const char* commandLine;
  const char* console;  // what the console shows first ("" for nothing at all)
};

class ToolEarlyExitTest : public ToolLaptopTest, public ::testing::WithParamInterface<EarlyExit> {};

TEST_P(ToolEarlyExitTest, EndsWith0BeforeAnythingIsWritten) {
  const EarlyExit& c = GetParam();
  // The category is written per case because BODYSAR ends silently here under Qorv, a category
  // other than Velmar.
  Write("Skeleton.ini", std::string("[DEVICE_INFO]\r\nMODEL=K414\r\n[CUSTOMER_CATEGORY]\r\nCATEGORY=") + c.category +
                            "\r\n[MULTIPLE_IDS_MBIM]\r\nVIDPID_0=VID_5A3D&PID_0D27\r\n");
  const ToolRun run = Run(c.commandLine);
  EXPECT_EQ(run.exitCode, 0);
  // Silence needs its own branch: a prefix check against "" would match any output, and no banner
  // is expected.
  if (c.console[0] == '\0') {
    EXPECT_EQ(run.console, "");
  } else {
    // Searching backwards from position 0 can match only at the start, so the result is 0 for a
    // matching prefix and npos otherwise. Text between this opening and the closing banner is not
    // compared.
    EXPECT_EQ(run.console.rfind(c.console, 0), 0u) << run.console;
    EXPECT_EQ(run.console.substr(run.console.size() - std::string(kBanner).size()), kBanner);
  }
  EXPECT_FALSE(HasLogFolder());
  EXPECT_EQ(ModemTrace(), "");
}

INSTANTIATE_TEST_SUITE_P(
    CommandLines, ToolEarlyExitTest,
    ::testing::Values(
        EarlyExit{"Help", "Velmar", "-h:HELP -at:[AT#OK#3000]",
                  "*********************************Help Show**********************************\n"},
        EarlyExit{"UnknownOption", "Velmar", "-f:NOTHING",
                  "set command line parameters error,please key\" -h:help\" to help.\n"
                  "*****************************Case-Insensitive*******************************\n"},
        EarlyExit{"BodySarOutsideTheVelmarCategory", "Qorv", "-f:BODYSAR", ""},
        EarlyExit{"RtsarGivenDirectly", "Velmar", "-f:rtsar", ""},
        EarlyExit{"AliasInMixedCase", "Velmar", "-f:Tas", ""}),
    [](const ::testing::TestParamInfo<EarlyExit>& info) { return std::string(info.param.name); });

// Unlike "-f:NOTHING", this option gets as far as the log, a CSV holding just its header row, and
// one "ati7" to the module. The message also differs, with "command line error" and a space in "-
// h:help", which tells the two exits apart.
TEST_F(ToolStartupTest, AnOptionThatNothingServesEndsWithTheCommandLineErrorAfterTheLinkOpened) {
  const ToolRun run = Run("-f:GPS");
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.console, std::string("set command line error,please key\" - h:help\" to help.\n") + kBanner);
  EXPECT_NE(RunLog().find("Current OS type = MSWIN8/WIN10,AUTO_DETECT_DEVICE_MBIM pass\r\n"), std::string::npos);
  EXPECT_NE(RunLog().find("Get Command Line[-f:GPS] PASS\r\n"), std::string::npos) << RunLog();
  EXPECT_EQ(LogFile(".csv"), "\"TEST\",\"STATUS\",\"VALUE\",\"L_LIMIT\",\"U_LIMIT\",\"ERROR_CODE\"\r\n");
  EXPECT_EQ(Received("tunnel", "ati7\\r\\n"), 1);
}

// A malformed "-at:" ends with 255, whereas an unknown "-f:" option ends with 0.
TEST_F(ToolStartupTest, AtOptionWithoutBracketsEndsWith255) {
  const ToolRun run = Run("-at:AT#OK#3000");
  EXPECT_EQ(run.exitCode, 255);
  EXPECT_NE(run.console.find("m_szCmdLineBuffer:-at:AT#OK#3000 error\n"), std::string::npos) << run.console;
}

TEST_F(ToolStartupTest, NoMbimFunctionOfTheListedIdsEndsWith255) {
  Write("Skeleton.ini", "[DEVICE_INFO]\r\nMODEL=K414\r\n[MULTIPLE_IDS_MBIM]\r\nVIDPID_0=VID_FFFF&PID_0001\r\n");
  const ToolRun run = Run("-at:[AT#OK#3000]");
  EXPECT_EQ(run.exitCode, 255);
  const char* message = "Current OS type = MSWIN8/WIN10,do not find MBIM port,please check device!";
  // Comparing the whole console also proves that no banner follows this failure.
  EXPECT_EQ(run.console, std::string(message) + "\n");
  EXPECT_NE(RunLog().find(std::string(message) + "\r\n"), std::string::npos) << RunLog();
  EXPECT_EQ(ModemTrace(), "");
}

TEST_F(ToolStartupTest, NoComPortOfTheListedIdsEndsWith255) {
  UseComPort();
  Write("Skeleton.ini", "[DEVICE_INFO]\r\nMODEL=K414\r\n[MULTIPLE_IDS]\r\nVIDPID_0=VID_FFFF&PID_0001\r\n");
  const ToolRun run = Run("-at:[AT#OK#3000]");
  EXPECT_EQ(run.exitCode, 255);
  const char* message = "Current OS type = MSWIN8/WIN10,do not find MBIM or COM port,please check device!";
  EXPECT_EQ(run.console, std::string(message) + "\n");
  const std::string log = RunLog();
  // The log must show the Mobile Broadband search failing before the COM search starts; the final
  // message alone would not prove that order.
  EXPECT_NE(log.find("Current OS type = MSWIN8/WIN10,AUTO_DETECT_DEVICE_MBIM fail,AUTO_DETECT_DEVICE start\r\n"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find(std::string(message) + "\r\n"), std::string::npos) << log;
}

// The COM port's answers to "at" come late, so the port search (which waits longer) still finds
// the port while the tool's own "at" misses the answer; the waits run at a scale that leaves
// room under load.
class ToolComRetryTest : public ToolLaptopTest {
 protected:
  ToolComRetryTest() : ToolLaptopTest("wendrick-k414", "0.2") {}
  void SetUp() override {
    ToolLaptopTest::SetUp();
    // A skip or fatal failure in the base SetUp returns only from that function, so it has to be
    // tested here before the laptop is used further.
    if (IsSkipped() || HasFatalFailure()) return;
    UseComPort();
  }
};

TEST_F(ToolComRetryTest, ASilentPortIsOpenedOnceMore) {
  // The count of 2 covers the search's "at" and the tool's first own "at"; the third, sent on
  // re-opening, is answered in time.
  AddFault("com | at | delay 2500 | 2");
  const ToolRun run = Run("-at:[ATI#OK#3000]");
  EXPECT_EQ(run.exitCode, 0);
  const std::string log = RunLog();
  EXPECT_NE(log.find("Current OS type = MSWIN8/WIN10,AUTO_DETECT_DEVICE com port pass\r\n"
                     "Open COM Port Fail,try again!\r\n"
                     "RE-Open COM Port SUCCESS!\r\n"),
            std::string::npos)
      << log;
  // The requested command goes out once, after the successful re-open, and is not repeated for the
  // failed first attempt.
  EXPECT_EQ(Received("com", "ATI"), 1);
}

TEST_F(ToolComRetryTest, APortSilentTwiceEndsTheRunWith255) {
  // With 3 late answers the re-open misses its answer too, so the run ends before ATI is sent.
  AddFault("com | at | delay 2500 | 3");
  const ToolRun run = Run("-at:[ATI#OK#3000]");
  EXPECT_EQ(run.exitCode, 255);
  const std::string log = RunLog();
  EXPECT_NE(log.find("Open COM Port Fail,try again!\r\nRE-Open COM Port Fail!\r\n"), std::string::npos) << log;
  EXPECT_EQ(Received("com", "ATI"), 0);
}

}  // namespace
