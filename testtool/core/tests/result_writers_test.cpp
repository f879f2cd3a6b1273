// The run log, scenario log, CSV and info files, the per-item files and the banners, byte for
// byte as the Windows program writes them.
#include "core/result_writers.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "tool_folder.h"

namespace {

namespace fs = std::filesystem;

class Writers : public ToolFolder {
 protected:
  void SetUp() override {
    ToolFolder::SetUp();
    fs::create_directories(tool_ / "LOG");
    CopyText(m_szLogFile, "C:\\Tool\\LOG\\20261217071500.txt");
    CopyText(m_szCsvFile, "C:\\Tool\\LOG\\20261217071500.csv");
    CopyText(m_szScenarioLogFile, "C:\\Tool\\LOG\\log.txt");
    CopyText(m_szXmlInfoIni, "C:\\Tool\\LOG\\QV_XML_INFO.ini");
  }
  std::string Log(const char* name) { return Bytes(tool_ / "LOG" / name); }
  // The log's time stamps replaced by "T".
  static std::string Stamped(const std::string& bytes) {
    return std::regex_replace(bytes, std::regex(R"(\d\d:\d\d:\d\d\.\d\d\d: )"), "T: ");
  }
};

TEST_F(Writers, RunLogLinesCarryATimeStampAndEndInCrLf) {
  WriteLog("###START_TEST###");
  WriteLog("Get Command Line[%s] PASS", "-f:BODYSAR");
  WriteLog("%s", "two\nlines");
  WriteLog("%s", "ends in a break\n");
  const std::string bytes = Log("20261217071500.txt");
  EXPECT_TRUE(std::regex_search(bytes, std::regex(R"(^\d\d:\d\d:\d\d\.\d\d\d: ###START_TEST###\r\n)"))) << bytes;
  EXPECT_EQ(Stamped(bytes),
            "T: ###START_TEST###\r\nT: Get Command Line[-f:BODYSAR] PASS\r\nT: two\r\nlines\r\n"
            "T: ends in a break\r\n\r\n");
}

TEST_F(Writers, CsvFileHoldsTheHeaderAndQuotedLines) {
  WriteCsvLine("\"TEST\",\"STATUS\",\"VALUE\",\"L_LIMIT\",\"U_LIMIT\",\"ERROR_CODE\"");
  WriteCsvLine("\"%s\",\"%d\",\"%s\",\"N/A\",\"N/A\",\"%s\"", "CHECK_FIRMWARE", 0, "52930.2100.00.01.15", "0");
  WriteCsvLine("\"%s\",%d,\"%s\",\"%s\",\"%s\",\"%s\"", "WCDMA_RX_RSSI_DIV_B1", 1, "-61.5", "-70", "-50", "2");
  WriteCsvLine("%s", "100% \"as is\"");
  EXPECT_EQ(Log("20261217071500.csv"),
            "\"TEST\",\"STATUS\",\"VALUE\",\"L_LIMIT\",\"U_LIMIT\",\"ERROR_CODE\"\r\n"
            "\"CHECK_FIRMWARE\",\"0\",\"52930.2100.00.01.15\",\"N/A\",\"N/A\",\"0\"\r\n"
            "\"WCDMA_RX_RSSI_DIV_B1\",1,\"-61.5\",\"-70\",\"-50\",\"2\"\r\n"
            "100% \"as is\"\r\n");
}

TEST_F(Writers, LongTextsAreCutAtTheirWritersSize) {
  WriteCsvLine("%s", std::string(5000, 'c').c_str());
  WriteXmlInfoLine("%s", std::string(20000, 'i').c_str());
  WriteLog("%s", std::string(300000, 'l').c_str());
  EXPECT_EQ(Log("20261217071500.csv"), std::string(1023, 'c') + "\r\n");
  EXPECT_EQ(Log("QV_XML_INFO.ini"), std::string(10239, 'i') + "\r\n");
  EXPECT_EQ(Stamped(Log("20261217071500.txt")), "T: " + std::string(204799, 'l') + "\r\n");
}

TEST_F(Writers, InfoFileSectionsAreWrittenLineByLine) {
  WriteXmlInfoLine("[W_B_%s_MAIN]", "1");
  WriteXmlInfoLine("STATUS=%d", 0);
  WriteXmlInfoLine("RSSI=%s", "-60.5");
  WriteXmlInfoLine("LowLimit=%s", "-70");
  WriteXmlInfoLine("UpLimit=%s", "-50");
  EXPECT_EQ(Log("QV_XML_INFO.ini"), "[W_B_1_MAIN]\r\nSTATUS=0\r\nRSSI=-60.5\r\nLowLimit=-70\r\nUpLimit=-50\r\n");
}

TEST_F(Writers, ScenarioLogOnlyInAScenarioRun) {
  WriteScenarioLog("not a scenario");
  EXPECT_FALSE(fs::exists(tool_ / "LOG" / "log.txt"));
  m_iScenarioMode = 1;
  WriteScenarioLog("CHECK,%s", "FIRMWARE");
  EXPECT_EQ(Stamped(Log("log.txt")), "T: CHECK,FIRMWARE\r\n");
}

struct GateCase {
  const char* name;
  bool createLogFolder;
};

class WriterGate : public Writers, public ::testing::WithParamInterface<GateCase> {};

TEST_P(WriterGate, LogFolderSwitchKeepsOnlyTheScenarioLogAndTheItemResult) {
  m_bCreateLogFolder = GetParam().createLogFolder;
  m_iScenarioMode = 1;
  WriteLog("log");
  WriteCsvLine("csv");
  WriteXmlInfoLine("info");
  WriteScenarioLog("scenario");
  CopyLogToItemFile("CHECK_FIRMWARE");
  WriteItemResultFile("RESET", 0);
  const bool on = GetParam().createLogFolder;
  EXPECT_EQ(fs::exists(tool_ / "LOG" / "20261217071500.txt"), on);
  EXPECT_EQ(fs::exists(tool_ / "LOG" / "20261217071500.csv"), on);
  EXPECT_EQ(fs::exists(tool_ / "LOG" / "QV_XML_INFO.ini"), on);
  EXPECT_EQ(fs::exists(tool_ / "LOG" / "CHECK_FIRMWARE.txt"), on);
  EXPECT_TRUE(fs::exists(tool_ / "LOG" / "log.txt"));
  EXPECT_EQ(Log("RESET.txt"), "PASS");
}

INSTANTIATE_TEST_SUITE_P(Table, WriterGate, ::testing::Values(GateCase{"On", true}, GateCase{"Off", false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Writers, MissingLogFolderWritesNothing) {
  fs::remove_all(tool_ / "LOG");
  m_iScenarioMode = 1;
  EXPECT_EQ(WriteLog("x"), 0);
  EXPECT_EQ(WriteCsvLine("x"), 0);
  EXPECT_EQ(WriteScenarioLog("x"), 0);
  EXPECT_EQ(WriteXmlInfoLine("x"), 0);
  CopyLogToItemFile("X");
  WriteItemResultFile("X", 0);
  EXPECT_FALSE(fs::exists(tool_ / "LOG"));
}

TEST_F(Writers, ItemCopyReplacesTheOldCopy) {
  WriteLog("first");
  Put("LOG/CHECK_IMEI.txt", "old and longer than the log itself, to be replaced");
  CopyLogToItemFile("CHECK_IMEI");
  EXPECT_EQ(Log("CHECK_IMEI.txt"), Log("20261217071500.txt"));
}

struct ResultCase {
  const char* name;
  int result;
  const char* text;
};

class ItemResultFile : public Writers, public ::testing::WithParamInterface<ResultCase> {};

TEST_P(ItemResultFile, HoldsPassOnlyForZeroWithoutALineBreak) {
  Put("LOG/BODYSAR.txt", "previous content\r\n");
  WriteItemResultFile("BODYSAR", GetParam().result);
  EXPECT_EQ(Log("BODYSAR.txt"), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(Table, ItemResultFile,
                         ::testing::Values(ResultCase{"Pass", 0, "PASS"}, ResultCase{"Fail", 1, "FAIL"},
                                           ResultCase{"EmptyParameter", 1101, "FAIL"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Writers, ItemNamesThatLeadOutOfTheLogFolderAreRefused) {
  WriteLog("log");
  for (const char* name : {"..\\..\\Windows\\evil", "../escape", "C:evil", "..", ""}) {
    WriteItemResultFile(name, 0);
    CopyLogToItemFile(name);
  }
  EXPECT_FALSE(fs::exists(root_ / "drive_c" / "Windows"));
  EXPECT_FALSE(fs::exists(root_ / "drive_c" / "escape.txt"));
  EXPECT_FALSE(fs::exists(tool_ / "escape.txt"));
  size_t files = 0;
  for (const auto& entry : fs::directory_iterator(tool_ / "LOG")) files += entry.is_regular_file() ? 1 : 0;
  EXPECT_EQ(files, 1u);  // the run log only
}

TEST_F(Writers, ItemFileNameThatDoesNotFitIsNotWritten) {
  WriteItemResultFile(std::string(300, 'N').c_str(), 0);
  size_t files = 0;
  for (const auto& entry : fs::directory_iterator(tool_ / "LOG")) files += entry.is_regular_file() ? 1 : 0;
  EXPECT_EQ(files, 0u);
}

TEST_F(Writers, BannersOnlyWithTheirFlag) {
  testing::internal::CaptureStdout();
  PrintPassBanner();
  PrintFailBanner();
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");

  m_iShowPassFailFlag = 1;
  for (const auto& [print, indent, length] :
       {std::tuple{&PrintPassBanner, 20u, 58u}, std::tuple{&PrintFailBanner, 22u, 55u}}) {
    testing::internal::CaptureStdout();
    print();
    const std::string out = testing::internal::GetCapturedStdout();
    std::vector<std::string> lines;
    std::string line;
    for (char c : out) {
      if (c == '\n') {
        lines.push_back(line);
        line.clear();
      } else {
        line += c;
      }
    }
    ASSERT_EQ(lines.size(), 9u) << out;
    EXPECT_EQ(lines.front(), std::string(24, ' '));
    EXPECT_EQ(lines.back(), std::string(24, ' '));
    for (size_t i = 1; i <= 7; ++i) {
      EXPECT_EQ(lines[i].size(), length) << i;
      EXPECT_EQ(lines[i].substr(0, indent), std::string(indent, ' ')) << i;
      EXPECT_EQ(lines[i][indent], '#') << i;
      EXPECT_EQ(lines[i].find_first_not_of(" #"), std::string::npos) << i;
    }
  }
}

}  // namespace
