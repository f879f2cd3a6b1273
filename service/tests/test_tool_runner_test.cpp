// The verdict of a test tool run as the service reads it: the tool's exit code is 0 whatever the
// item's verdict, so the run's own row in the result file it wrote decides; a row left by an
// earlier run never passes for this one.
#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>

#include "files.h"
#include "laptop.h"
#include "test_tool_runner.h"

namespace {

namespace fs = std::filesystem;

struct VerdictCase {
  const char* name;
  const char* logPath;  // LOG_PATH of Skeleton.ini ("" none; relative ones are the tool folder's)
  std::string run;      // what the stand-in tool does (a shell script body; $LOG is its LOG folder)
  TestToolVerdict verdict;
  bool earlierPassThisSecond = false;  // a passing earlier run's file of this second is there before the run
};

void PrintTo(const VerdictCase& c, std::ostream* os) { *os << c.name; }

// The file a run begun now writes, and rows as the tool writes them.
constexpr char kNow[] = "\"$LOG/$(date +%Y%m%d%H%M%S).csv\"";
// The stamp of this second, for runs that write more than one file.
constexpr char kSecond[] = "S=$(date +%Y%m%d%H%M%S); mkdir -p \"$LOG\"; ";
constexpr char kHeader[] = "printf '\"TEST\",\"STATUS\",\"VALUE\",\"L_LIMIT\",\"U_LIMIT\",\"ERROR_CODE\"\\r\\n'";
constexpr char kPass[] = "printf '\"SEND_CHECK_AT\",\"0\",\"OK\",\"N/A\",\"N/A\",\"0\"\\r\\n'";
constexpr char kFail[] = "printf '\"SEND_CHECK_AT\",\"1\",\"ERROR\",\"N/A\",\"N/A\",\"2\"\\r\\n'";

std::string Run(const std::string& rows, const char* exitCode = "0") {
  return "mkdir -p \"$LOG\"; { " + rows + "; } > " + kNow + "; exit " + exitCode;
}

class ToolVerdict : public ::testing::TestWithParam<VerdictCase> {
 protected:
  fs::path Folder() const { return laptop.DriveC("Windows/SysWOW64/DPR/tessari"); }
  // The stand-in tool: a script that writes what the case says and ends with its exit code.
  void Install(const VerdictCase& c) {
    fs::create_directories(Folder());
    std::ofstream(Folder() / "Skeleton.ini") << "[DEVICE_INFO]\r\nLOG_PATH=" << c.logPath << "\r\nMODEL=K414\r\n";
    std::string log = "LOG";
    if (std::string(c.logPath) == "C:\\Results") {
      log = laptop.DriveC("Results/LOG").string();
    } else if (std::string(c.logPath) == "station") {
      log = "station/LOG";
    }
    const fs::path tool = Folder() / "TESSARI_MT_V1.0.7.1.exe";
    std::ofstream(tool) << "#!/bin/sh\nLOG='" << log << "'\n" << c.run << "\n";
    fs::permissions(tool, fs::perms::owner_all, fs::perm_options::add);
  }

  // An earlier run of this second, which passed: its file is there before the run begins.
  void WriteEarlierPass() {
    const auto now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    std::tm local{};
    localtime_r(&now, &local);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%d%H%M%S.csv", &local);
    fs::create_directories(Folder() / "LOG");
    std::ofstream(Folder() / "LOG" / stamp) << "\"TEST\",\"STATUS\",\"VALUE\",\"L_LIMIT\",\"U_LIMIT\",\"ERROR_CODE\"\r\n"
                                           << "\"SEND_CHECK_AT\",\"0\",\"OK\",\"N/A\",\"N/A\",\"0\"\r\n";
  }

  testsupport::Laptop laptop;
};

TEST_P(ToolVerdict, TheRunsOwnRowDecides) {
  ASSERT_TRUE(laptop.Ok());
  Install(GetParam());
  if (GetParam().earlierPassThisSecond) WriteEarlierPass();
  EXPECT_EQ(RunTestToolItem("-at:[at+bodysaron=1#OK#5000]"), GetParam().verdict);
}

// An earlier run's file: named for a second long gone, holding a pass.
const std::string kEarlierPass =
    std::string("mkdir -p \"$LOG\"; { ") + kHeader + "; " + kPass + "; } > \"$LOG/20200101000000.csv\"; ";
const std::string kHeaderAndPass = std::string(kHeader) + "; " + kPass;
const std::string kHeaderAndFail = std::string(kHeader) + "; " + kFail;
// Files of this second with run numbers: the run's own is the one with the highest number.
std::string NumberedRuns(const std::string& passing, const std::string& failing) {
  return std::string(kSecond) + "{ " + kHeaderAndPass + "; } > \"$LOG/${S}" + passing + ".csv\"; { " + kHeaderAndFail +
         "; } > \"$LOG/${S}" + failing + ".csv\"; exit 0";
}

INSTANTIATE_TEST_SUITE_P(
    Runs, ToolVerdict,
    ::testing::Values(VerdictCase{"Passed", "", Run(kHeaderAndPass), TestToolVerdict::kPassed},
                      VerdictCase{"Failed", "", Run(kHeaderAndFail), TestToolVerdict::kFailed},
                      // The run could not be set up (no module found): exit code 255.
                      VerdictCase{"NotSetUp", "", Run(kHeader, "255"), TestToolVerdict::kFailed},
                      VerdictCase{"PassedButNotSetUp", "", Run(kHeaderAndPass, "255"), TestToolVerdict::kFailed},
                      VerdictCase{"NoRowOfItsOwn", "", Run(kHeader), TestToolVerdict::kFailed},
                      VerdictCase{"OnlyAnEarlierRunsFile", "", kEarlierPass + "exit 0", TestToolVerdict::kFailed},
                      VerdictCase{"AnEarlierPassBesideAFailure", "", kEarlierPass + Run(kHeaderAndFail),
                                  TestToolVerdict::kFailed},
                      // Runs begun in one second: the later ones are numbered, and the highest
                      // number is the newest run.
                      VerdictCase{"ASecondRunInTheSameSecond", "", NumberedRuns("", "_1"), TestToolVerdict::kFailed},
                      VerdictCase{"TheTenthRunInTheSameSecond", "", NumberedRuns("_9", "_10"),
                                  TestToolVerdict::kFailed},
                      VerdictCase{"AnEarlierPassOfTheSameSecondAndNoFileOfItsOwn", "", "exit 0",
                                  TestToolVerdict::kFailed, true},
                      VerdictCase{"AFileOfItsOwnBesideAnEarlierPassOfTheSameSecond", "",
                                  std::string(kSecond) + "{ " + kHeaderAndFail + "; } > \"$LOG/${S}_1.csv\"; exit 0",
                                  TestToolVerdict::kFailed, true},
                      VerdictCase{"UnderAnAbsoluteLogPath", "C:\\Results", Run(kHeaderAndPass), TestToolVerdict::kPassed},
                      VerdictCase{"UnderARelativeLogPath", "station", Run(kHeaderAndPass), TestToolVerdict::kPassed}),
    [](const ::testing::TestParamInfo<VerdictCase>& info) { return std::string(info.param.name); });

TEST(ToolVerdict, WithoutAToolTheRunIsNotStarted) {
  testsupport::Laptop laptop;
  ASSERT_TRUE(laptop.Ok());
  EXPECT_EQ(RunTestToolItem("-at:[at+bodysaron=1#OK#5000]"), TestToolVerdict::kNotStarted);
}

}  // namespace
