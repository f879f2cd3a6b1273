// The test tool's "-f:CHECK_TEST_ITEMS_RESULTS" on a K414 testbed laptop: runs of the tool leave
// their run-log copies in LOG, and a later run checks the copies Skeleton.ini names and writes the
// station's verdict into its fixed-name result file.
#include <gtest/gtest.h>

#include <string>

#include "tool_laptop.h"

namespace {

class ToolResultCheckTest : public ToolLaptopTest {
 protected:
  void SetUp() override {
    ToolLaptopTest::SetUp();
    if (IsSkipped()) return;
    Items("ITEM_1=CHECK_TEST_ITEMS_RESULTS_5_3.txt\r\nITEM_2=CHECK_TEST_ITEMS_RESULTS_1_1.txt\r\n"
          "ITEM_3=MISSING.txt\r\n");
  }
  void Items(const std::string& items) {
    Write("Skeleton.ini", std::string(kSkeletonIni) + "[CHECK_TEST_ITEMS_RESULTS]\r\n" + items);
  }
  // One run with its own CSV file: the CSV files of earlier runs are removed first.
  ToolRun Check(const std::string& param) {
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(folder / "LOG", ec)) {
      if (entry.path().extension() == ".csv") std::filesystem::remove(entry.path(), ec);
    }
    return Run("-f:CHECK_TEST_ITEMS_RESULTS," + param);
  }
  std::string Log(const std::string& name) { return testsupport::ReadFile(folder / "LOG" / name); }
};

TEST_F(ToolResultCheckTest, ALaterRunChecksTheCopiesOfEarlierRuns) {
  // An empty range passes and leaves a copy with one pass mark.
  ToolRun run = Check("FIRST,5,3");
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(Log("FIRST.txt"), "PASS");
  ASSERT_NE(Log("CHECK_TEST_ITEMS_RESULTS_5_3.txt").find("\"CHECK_TEST_ITEMS_RESULTS_5_3\",\"PASS\",\"OK\""),
            std::string::npos);

  run = Check("STATION,1,1");
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(LogFile(".csv"), std::string(kCsvHeader) + "\"CHECK_TEST_ITEMS_RESULTS_1_1\",0,\"OK\",\"N/A\",\"N/A\",\"0\"\r\n");
  EXPECT_NE(run.console.find("\"CHECK_TEST_ITEMS_RESULTS_1_1\",\"PASS\",\"OK\",\"N/A\",\"N/A\",\"0\"\n"),
            std::string::npos)
      << run.console;
  EXPECT_NE(Xml().find("<Data name=\"CHECK_TEST_ITEMS_RESULTS_1_1\" value=\"OK\"/>"), std::string::npos) << Xml();
  EXPECT_NE(Log("CHECK_TEST_ITEMS_RESULTS_1_1.txt").find("Check (.\\LOG\\CHECK_TEST_ITEMS_RESULTS_5_3.txt) File.\r\n"),
            std::string::npos);
  EXPECT_EQ(Log("STATION.txt"), "PASS");

  // Both copies pass; the third names a file no run left.
  run = Check("STATION,1,3");
  EXPECT_EQ(LogFile(".csv"), std::string(kCsvHeader) +
                                 "\"CHECK_TEST_ITEMS_RESULTS_1_3\",1,\"Can't Find (.\\LOG\\MISSING.txt) File.\","
                                 "\"N/A\",\"N/A\",\"2\"\r\n");
  EXPECT_NE(run.console.find("\"CHECK_TEST_ITEMS_RESULTS_1_3\",\"FAIL\",\"Can't Find (.\\LOG\\MISSING.txt) File.\","
                             "\"N/A\",\"N/A\",\"2\"\n"),
            std::string::npos)
      << run.console;
  EXPECT_NE(Xml().find("<Data name=\"CHECK_TEST_ITEMS_RESULTS_1_3\" value=\"Can&apos;t Find (.\\LOG\\MISSING.txt) File.\"/>"),
            std::string::npos)
      << Xml();
  EXPECT_EQ(Log("STATION.txt"), "FAIL");
}

TEST_F(ToolResultCheckTest, TheCopyOfAFailedRunHasNoPassMark) {
  Items("ITEM_1=MISSING.txt\r\nITEM_2=CHECK_TEST_ITEMS_RESULTS_1_1.txt\r\n");
  EXPECT_EQ(Check("STATION,1,1").exitCode, 0);
  EXPECT_EQ(Log("STATION.txt"), "FAIL");

  const ToolRun run = Check("STATION,2,2");
  EXPECT_EQ(LogFile(".csv"), std::string(kCsvHeader) +
                                 "\"CHECK_TEST_ITEMS_RESULTS_2_2\",1,\"Can't Find Expected String In "
                                 "(.\\LOG\\CHECK_TEST_ITEMS_RESULTS_1_1.txt) File.\",\"N/A\",\"N/A\",\"2\"\r\n");
  EXPECT_EQ(Log("STATION.txt"), "FAIL");
}

TEST_F(ToolResultCheckTest, AResultNameLeadingOutOfTheLogFolderIsRefused) {
  for (const std::string name : {"..\\STATION", "..\\..\\STATION", "C:\\STATION"}) {
    const ToolRun run = Check(name + ",5,3");
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(LogFile(".csv"), std::string(kCsvHeader) +
                                   "\"CHECK_TEST_ITEMS_RESULTS\",1,\"Input Result File Name Parameter Error\","
                                   "\"N/A\",\"N/A\",\"2\"\r\n")
        << name;
    EXPECT_NE(run.console.find("\"CHECK_TEST_ITEMS_RESULTS\",\"FAIL\",\"Input Result File Name Parameter Error\""),
              std::string::npos)
        << run.console;
  }
  for (const auto& entry : std::filesystem::recursive_directory_iterator(laptop.DriveC())) {
    EXPECT_EQ(entry.path().filename().string().find("STATION"), std::string::npos) << entry.path();
  }
}

TEST_F(ToolResultCheckTest, ParameterFaultsOfTheCommandLine) {
  // A missing index: nothing is written but the CSV header.
  ToolRun run = Check("STATION,1");
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(LogFile(".csv"), kCsvHeader);
  EXPECT_FALSE(std::filesystem::exists(folder / "LOG" / "STATION.txt"));

  // A first index that is no number fails and still writes the result file.
  run = Check("STATION,1a,5");
  EXPECT_EQ(LogFile(".csv"), std::string(kCsvHeader) +
                                 "\"CHECK_TEST_ITEMS_RESULTS\",1,\"Input Tuner Control Mode Parameter Error\","
                                 "\"N/A\",\"N/A\",\"2\"\r\n");
  EXPECT_EQ(Log("STATION.txt"), "FAIL");

  // No parameter at all: the dispatch ends the run before the item.
  run = Run("-f:CHECK_TEST_ITEMS_RESULTS");
  EXPECT_EQ(run.exitCode, 255);
  EXPECT_NE(run.console.find("m_szCmdLineBuffer:-f:CHECK_TEST_ITEMS_RESULTS fail\n"), std::string::npos) << run.console;
}

TEST_F(ToolResultCheckTest, AScenarioLineRunsNothing) {
  Write("Skeleton.ini", "CHECK_TEST_ITEMS_RESULTS STATION,5,3\r\nEND_TEST\r\n" + std::string(kSkeletonIni));
  const ToolRun run = Run("-s:Skeleton.ini");
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_NE(Log("log.txt").find("TEST FINISH RESULT: PASS"), std::string::npos) << Log("log.txt");
  EXPECT_FALSE(std::filesystem::exists(folder / "LOG" / "STATION.txt"));
  EXPECT_EQ(LogFile(".csv"), kCsvHeader);
}

}  // namespace
