// The result file names by model and option, names that do not fit, and the log folder.
#include "core/result_files.h"

#include <gtest/gtest.h>

#include <string>

#include "core/result_writers.h"
#include "tool_folder.h"

namespace {

namespace fs = std::filesystem;

// The two times are one second apart, so an expected name shows which one was used: 070509 comes
// from the first, 070510 from the second. The third value of a SYSTEMTIME is the day of the week,
// so 17 is the day of the month.
const plat::SYSTEMTIME kFirst{2026, 12, 4, 17, 7, 5, 9, 120};
const plat::SYSTEMTIME kSecond{2026, 12, 4, 17, 7, 5, 10, 3};

struct NameCase {
  const char* name;
  const char* model;
  const char* cmdLine;
  const char* logDir;
  const char* logFile;
  const char* xmlFile;
  const char* xmlName;
  const char* infoIni;
};

class ResultNames : public ToolFolder, public ::testing::WithParamInterface<NameCase> {};

// The order of the calls matters: NameLogFolder turns the base folder in m_szLogDir into the log
// folder, and the later calls build on that result. For P270, C:\Tool becomes
// C:\Tool\LOG\20261217.
TEST_P(ResultNames, FollowTheModelAndTheOption) {
  const NameCase& c = GetParam();
  CopyText(m_szLogDir, "C:\\Tool");
  CopyText(m_szModel, c.model);
  CopyText(m_szCmdLineBuffer, c.cmdLine);
  ASSERT_TRUE(NameLogFolder(kFirst));
  EXPECT_STREQ(m_szLogDir, c.logDir);
  ASSERT_TRUE(NameRunLogFiles(kSecond));
  EXPECT_STREQ(m_szLogFile, c.logFile);
  ASSERT_TRUE(NameXmlFiles(kFirst));
  EXPECT_STREQ(m_szXmlFile, c.xmlFile);
  EXPECT_STREQ(m_szXmlFileName, c.xmlName);
  EXPECT_STREQ(m_szXmlInfoIni, c.infoIni);
  ASSERT_TRUE(NameCsvFile(kSecond));
  // The CSV name is the log name with its last three characters swapped, so both share one stem.
  EXPECT_EQ(std::string(m_szCsvFile), std::string(c.logFile).replace(std::string(c.logFile).size() - 3, 3, "csv"));

  // The writers find the files under these names.
  ASSERT_EQ(CreateLogFolder(), 1);
  WriteLog("###START_TEST###");
  WriteCsvLine("header");
  const fs::path folder = IsLteModel(c.model) ? tool_ / "LOG" : tool_ / "LOG" / "20261217";
  EXPECT_TRUE(fs::exists(folder / "20261217070510.txt"));
  EXPECT_TRUE(fs::exists(folder / "20261217070510.csv"));
}

// A log folder that ends in a backslash still gets another before the file name, hence the doubled
// separators. The K models have fixed XML names chosen by the option, so RSSI_MAIN gives
// RSSI_output.xml. P270 stamps them, and there m_szXmlFileName is not the last part of
// m_szXmlFile: it puts the month first, as 12172026.
INSTANTIATE_TEST_SUITE_P(
    Table, ResultNames,
    ::testing::Values(
        NameCase{"K414Common", "K414", "-f:BODYSAR", "C:\\Tool\\LOG\\", "C:\\Tool\\LOG\\\\20261217070510.txt",
                 "C:\\Tool\\LOG\\\\COMMON_output.xml", "COMMON_output.xml", "C:\\Tool\\LOG\\\\QV_XML_INFO.ini"},
        NameCase{"K416Rssi", "K416 LTE-A", "-f:lte_rx,RSSI_MAIN", "C:\\Tool\\LOG\\",
                 "C:\\Tool\\LOG\\\\20261217070510.txt", "C:\\Tool\\LOG\\\\RSSI_output.xml", "RSSI_output.xml",
                 "C:\\Tool\\LOG\\\\QV_XML_INFO.ini"},
        NameCase{"K412Gnss", "K412", "-f:OrvikGNSS.exe,COLD", "C:\\Tool\\LOG\\", "C:\\Tool\\LOG\\\\20261217070510.txt",
                 "C:\\Tool\\LOG\\\\GNSS_output.xml", "GNSS_output.xml", "C:\\Tool\\LOG\\\\QV_XML_INFO.ini"},
        NameCase{"P270PerDay", "P270", "-f:WCDMA_RX,RSSI_MAIN", "C:\\Tool\\LOG\\20261217",
                 "C:\\Tool\\LOG\\20261217\\20261217070510.txt", "C:\\Tool\\LOG\\20261217\\20261217070509.xml",
                 "RSSI_output_12172026_070509.xml", ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ToolFolder, NamesThatDoNotFitAreASetUpError) {
  CopyText(m_szModel, "K414");
  CopyText(m_szLogDir, ("C:\\" + std::string(252, 'd')).c_str());
  EXPECT_FALSE(NameLogFolder(kFirst));
  EXPECT_STREQ(m_szLogDir, "");

  // This folder has 248 characters; a backslash, 14 digits and .txt would bring the log path to
  // 267.
  CopyText(m_szLogDir, ("C:\\" + std::string(240, 'd') + "\\LOG\\").c_str());
  EXPECT_FALSE(NameRunLogFiles(kSecond));
  EXPECT_STREQ(m_szLogFile, "");
  EXPECT_FALSE(NameCsvFile(kSecond));
  EXPECT_STREQ(m_szCsvFile, "");
  EXPECT_FALSE(NameXmlFiles(kFirst));
  EXPECT_STREQ(m_szXmlFile, "");
}

TEST_F(ToolFolder, LogFolderIsCreatedWithTheFoldersAboveIt) {
  CopyText(m_szLogDir, "C:\\Tool\\results\\station 1\\LOG\\20261217");
  EXPECT_EQ(CreateLogFolder(), 1);
  EXPECT_TRUE(fs::is_directory(tool_ / "results" / "station 1" / "LOG" / "20261217"));
  EXPECT_EQ(CreateLogFolder(), 1);  // already there

  CopyText(m_szLogDir, "C:\\Tool\\LOG\\");
  EXPECT_EQ(CreateLogFolder(), 1);
  EXPECT_TRUE(fs::is_directory(tool_ / "LOG"));
}

TEST_F(ToolFolder, LogFolderThatCannotBeMadeGivesZero) {
  // Three ways to fail follow: a file stands where a parent folder is needed, twelve folders are
  // missing (a to k and LOG), and the path is empty.
  Put("blocker", "a file where a folder should be");
  CopyText(m_szLogDir, "C:\\Tool\\blocker\\LOG\\");
  EXPECT_EQ(CreateLogFolder(), 0);
  CopyText(m_szLogDir, "C:\\Tool\\a\\b\\c\\d\\e\\f\\g\\h\\i\\j\\k\\LOG");  // deeper than ten steps
  EXPECT_EQ(CreateLogFolder(), 0);
  m_szLogDir[0] = '\0';
  EXPECT_EQ(CreateLogFolder(), 0);
}

// Runs of one second: each later run's log and CSV take the next free number after the time
// stamp, and no earlier run's file is touched (a CSV or a log alone takes the name too).
TEST_F(ToolFolder, RunsOfOneSecondKeepEveryRunsFiles) {
  CopyText(m_szModel, "K414");
  CopyText(m_szLogDir, "C:\\Tool");
  ASSERT_TRUE(NameLogFolder(kFirst));
  ASSERT_EQ(CreateLogFolder(), 1);
  const char* const stems[] = {"20261217070510", "20261217070510_1", "20261217070510_2", "20261217070510_3"};
  for (int run = 0; run < 4; ++run) {
    // The free number depends on the files already there, so each run must write before the next
    // is named. Run 2 gets _2 because _1.csv exists, though _1.txt does not; run 3 gets _3 because
    // _2.txt exists.
    ASSERT_TRUE(NameRunLogFiles(kSecond));
    ASSERT_TRUE(NameCsvFile(kSecond));
    EXPECT_EQ(std::string(m_szLogFile), std::string("C:\\Tool\\LOG\\\\") + stems[run] + ".txt");
    EXPECT_EQ(std::string(m_szCsvFile), std::string("C:\\Tool\\LOG\\\\") + stems[run] + ".csv");
    if (run == 0) {
      WriteLog("run %d", run);
      WriteCsvLine("run %d", run);
    } else if (run == 1) {
      WriteCsvLine("run %d", run);  // a run that left its CSV file only
    } else {
      WriteLog("run %d", run);  // and its log only
    }
  }
  // A log line starts with a time stamp, so only its text is searched for; the CSV line has none
  // and is compared whole.
  EXPECT_NE(Bytes(tool_ / "LOG" / "20261217070510.txt").find("run 0"), std::string::npos);
  EXPECT_EQ(Bytes(tool_ / "LOG" / "20261217070510.csv"), "run 0\r\n");
  EXPECT_EQ(Bytes(tool_ / "LOG" / "20261217070510_1.csv"), "run 1\r\n");
  EXPECT_NE(Bytes(tool_ / "LOG" / "20261217070510_2.txt").find("run 2"), std::string::npos);
}

// Item files go to ".\LOG" of the tool's folder, or to the LOG folder under LOG_PATH.
TEST_F(ToolFolder, ItemFilesStandInTheLogFolderOfTheResults) {
  for (const char* model : {"K414", "P270"}) {
    CopyText(m_szModel, model);
    // NameLogFolder overwrites m_szLogDir, so the base folder is set again before each call. Item
    // files stay in LOG even for P270, whose logs go to a day folder.
    CopyText(m_szLogDir, "C:\\Tool");
    ASSERT_TRUE(NameLogFolder(kFirst));
    EXPECT_STREQ(m_szItemFileDir, ".\\LOG") << model;
    CopyText(m_szLogDir, "D:\\Station\\results");
    ASSERT_TRUE(NameLogFolder(kFirst));
    EXPECT_STREQ(m_szItemFileDir, "D:\\Station\\results\\LOG") << model;
  }
  // NameResultsFolder starts from the base folder and adds LOG itself, so the value left by the
  // loop would not do.
  CopyText(m_szLogDir, "D:\\Station\\results");
  char folder[kPathSize] = {};
  ASSERT_TRUE(NameResultsFolder(folder, sizeof folder));
  EXPECT_STREQ(folder, "D:\\Station\\results\\LOG");
}

}  // namespace
