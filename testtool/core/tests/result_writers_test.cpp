// The run log, scenario log, CSV and info files, the per-item files and the banners, byte for
// byte as the Windows program writes them.
#include "core/result_writers.h"

#include <gtest/gtest.h>

#include <cctype>
#include <regex>
#include <string>
#include <vector>

#include "result_readers.h"
#include "tool_folder.h"

namespace {

namespace fs = std::filesystem;

// The paths are set by hand, so these tests do not depend on the naming calls. LOG has to be made
// here because the writers do not create it.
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
    // The clock differs from run to run, so each stamp becomes T while all other bytes, line ends
    // included, stay comparable.
    return std::regex_replace(bytes, std::regex(R"(\d\d:\d\d:\d\d\.\d\d\d: )"), "T: ");
  }
};

TEST_F(Writers, RunLogLinesCarryATimeStampAndEndInCrLf) {
  WriteLog("###START_TEST###");
  WriteLog("Get Command Line[%s] PASS", "-f:BODYSAR");
  // An LF inside the text becomes CR LF, and the writer still adds its own line end, so a text
  // that ends in a break leaves a blank line. The second line of one call gets no stamp.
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
  // The texts are cut to 1023, 10239 and 204799 characters, one below 1024, 10240 and 204800. CR
  // LF comes after the cut, so a cut line is still closed.
  WriteCsvLine("%s", std::string(5000, 'c').c_str());
  WriteXmlInfoLine("%s", std::string(20000, 'i').c_str());
  WriteLog("%s", std::string(300000, 'l').c_str());
  EXPECT_EQ(Log("20261217071500.csv"), std::string(1023, 'c') + "\r\n");
  EXPECT_EQ(Log("QV_XML_INFO.ini"), std::string(10239, 'i') + "\r\n");
  EXPECT_EQ(Stamped(Log("20261217071500.txt")), "T: " + std::string(204799, 'l') + "\r\n");
}

// A line is formatted on the stack when it is short and again into a buffer of its length when it
// is not: around that border the line keeps every byte its arguments give it.
class LogLineLength : public Writers, public ::testing::WithParamInterface<int> {};

TEST_P(LogLineLength, KeepsEveryByteOfItsArguments) {
  const std::string text(static_cast<std::size_t>(GetParam()), 'a');
  // The rest of the format adds to the text: 1014 letters give 1014 + 1 + 4 + 4 = 1023 characters,
  // 1015 give 1024. The number and the end mark after the long text would come out wrong if the
  // second formatting did not start again from the first argument.
  WriteLog("%s|%d|%s", text.c_str(), GetParam(), "end");
  WriteLog("%s", "next");
  EXPECT_EQ(Stamped(Log("20261217071500.txt")),
            "T: " + text + "|" + std::to_string(GetParam()) + "|end\r\nT: next\r\n");
}

INSTANTIATE_TEST_SUITE_P(Table, LogLineLength, ::testing::Values(0, 1000, 1014, 1015, 1016, 1017, 5000),
                         [](const auto& info) { return "Length" + std::to_string(info.param); });

TEST_F(Writers, InfoFileSectionsAreWrittenLineByLine) {
  // Each call appends one line without a time stamp, so the caller has to write the section name
  // before its keys.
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
  // Scenario mode is on, so the folder switch is the only gate that differs between the two cases.
  // The RESET result needs no run log, whereas the CHECK_FIRMWARE file is a copy of it.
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
  // The writers return 0 and do not make the folder again. The two item calls give no result to
  // check, so the folder that stays absent is the evidence for them.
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
  // The old text is longer than the new log, so bytes left by an overwrite without truncation
  // would show.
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
  // The old content must go completely, and the file then holds four bare letters. Both 1 and 1101
  // give FAIL, so the error number itself is not kept here.
  Put("LOG/BODYSAR.txt", "previous content\r\n");
  WriteItemResultFile("BODYSAR", GetParam().result);
  EXPECT_EQ(Log("BODYSAR.txt"), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(Table, ItemResultFile,
                         ::testing::Values(ResultCase{"Pass", 0, "PASS"}, ResultCase{"Fail", 1, "FAIL"},
                                           ResultCase{"EmptyParameter", 1101, "FAIL"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Writers, ItemNamesThatLeadOutOfTheLogFolderAreRefused) {
  // The run log must exist first: without a source to copy, a missing item file would not show
  // that CopyLogToItemFile refused the name.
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

// Names Windows does not take as a plain file name of the LOG folder: no file is made for them.
class ItemFileNameRefused : public Writers, public ::testing::WithParamInterface<const char*> {};

TEST_P(ItemFileNameRefused, WritesNoFile) {
  WriteLog("log");
  WriteItemResultFile(GetParam(), 0);
  CopyLogToItemFile(GetParam());
  size_t files = 0;
  // The walk enters subfolders too, so a file that landed below LOG would also be counted.
  for (const auto& entry : fs::recursive_directory_iterator(tool_ / "LOG")) files += entry.is_regular_file() ? 1 : 0;
  EXPECT_EQ(files, 1u);  // the run log only
}

// Windows drops a dot or blank at the end of a file name and takes names such as CON as devices in
// upper or lower case, even with an extension as in LPT9.log. The literal with \x01 is split
// because B is a hex digit and would be read as part of the escape.
INSTANTIATE_TEST_SUITE_P(Table, ItemFileNameRefused,
                         ::testing::Values("A<B", "A>B", "A\"B", "A|B", "A?B", "A*B", "A\tB", "A\x01" "B", "AB.",
                                           "AB ", "CON", "nul", "Com1", "LPT9.log", "aux .txt"),
                         [](const auto& info) {
                           // Googletest takes only letters, digits and underscores in these names,
                           // so other characters are replaced by their code: A<B becomes A_60_B.
                           std::string name;
                           for (const char c : std::string(info.param)) {
                             name += std::isalnum(static_cast<unsigned char>(c)) ? std::string(1, c)
                                                                                  : "_" + std::to_string(int(c)) + "_";
                           }
                           return name;
                         });

TEST_F(Writers, ItemFileNamesWithOtherCharactersAreTaken) {
  WriteItemResultFile("SEND_CHECK_AT_AT+CFUN=1 (b)", 0);
  // CONSOLE only begins like the device name CON, so a check of the first letters alone would
  // refuse it wrongly.
  WriteItemResultFile("CONSOLE", 1);
  EXPECT_EQ(Log("SEND_CHECK_AT_AT+CFUN=1 (b).txt"), "PASS");
  EXPECT_EQ(Log("CONSOLE.txt"), "FAIL");
}

// Values that hold quotes, commas, line breaks and control characters: the CSV file still parses,
// every row with the six fields of its form and the value as it was (a line break as a blank).
TEST_F(Writers, CsvRowsKeepTheirFieldsWhateverTheValues) {
  WriteCsvLine("\"TEST\",\"STATUS\",\"VALUE\",\"L_LIMIT\",\"U_LIMIT\",\"ERROR_CODE\"");
  const std::vector<std::string> values = {"plain", "say \"hi\"", "a\",\"b", "row 1\r\nrow 2\nrow 3\rend",
                                           "\"", "x\x1A" "y\x07z", std::string(3000, '"')};
  // The finished row is passed as an argument of %s, so a percent sign in a value is not formatted
  // again. The last value would need 6000 characters with its quotes doubled, more than the 1023
  // WriteCsvLine keeps, so it has to be cut between quote pairs with room for the closing fields.
  for (const std::string& value : values) {
    char szRow[4096] = {};
    FormatCsvRow(szRow, sizeof szRow, "\"%s\",\"%d\",\"%s\",\"N/A\",\"N/A\",\"%s\"", "SEND_CHECK_AT", 1, value.c_str(),
                 "2");
    WriteCsvLine("%s", szRow);
  }
  std::vector<std::vector<std::string>> rows;
  std::string error;
  const std::string csv = Log("20261217071500.csv");
  ASSERT_TRUE(testsupport::ParseCsv(csv, &rows, &error)) << error << "\n" << csv;
  ASSERT_EQ(rows.size(), values.size() + 1) << csv;
  for (const auto& row : rows) EXPECT_EQ(row.size(), 6u) << csv;
  // Row 0 is the header, so the first value stands in row 1. CR LF together gives one blank, not
  // two, and the control characters 0x1A and 0x07 vanish.
  EXPECT_EQ(rows[1][2], "plain");
  EXPECT_EQ(rows[2][2], "say \"hi\"");
  EXPECT_EQ(rows[3][2], "a\",\"b");
  EXPECT_EQ(rows[4][2], "row 1 row 2 row 3 end");
  EXPECT_EQ(rows[5][2], "\"");
  EXPECT_EQ(rows[6][2], "xyz");
  EXPECT_EQ(rows[7][5], "2");  // cut within the value, the row whole
  EXPECT_EQ(rows[7][2].find_first_not_of('"'), std::string::npos);
}

TEST_F(Writers, CsvRowFormatsTheOtherConversionsAsPrintf) {
  char szRow[256] = {};
  // 2.25 lies exactly between 2.2 and 2.3 and rounds to the even digit, padded to five characters.
  // The %x at the end comes out right only if each conversion before it takes its own argument and
  // %% takes none.
  EXPECT_TRUE(FormatCsvRow(szRow, sizeof szRow, "\"%s\",%d,\"%5.1f\",\"%ld\",%%,\"%x\"", "R", -3, 2.25, 7L, 255u));
  EXPECT_STREQ(szRow, "\"R\",-3,\"  2.2\",\"7\",%,\"ff\"");
}

// Module text in the run log, the scenario log and the CSV file: control characters other than
// tab, CR and LF are left out, as in the XML file (a Ctrl-Z would end a text-mode read there).
TEST_F(Writers, ControlCharactersOfModuleTextAreLeftOut) {
  m_iScenarioMode = 1;
  // The std::string is built from a C string and ends at the zero byte, so the two zeros behind it
  // are not part of answer. Only 0x1A is left for the writers to drop.
  const std::string answer = "52930\x1A.21\x00" "00";
  // Just the escape byte is dropped: [0m stays as plain text, and the tab is kept.
  WriteLog("Firmware:%s\tok\x1B[0m", answer.c_str());
  WriteScenarioLog("Firmware:%s", answer.c_str());
  WriteCsvLine("\"CHECK_FIRMWARE\",\"0\",\"%s\"", answer.c_str());
  CopyLogToItemFile("CHECK_FIRMWARE");
  EXPECT_EQ(Stamped(Log("20261217071500.txt")), "T: Firmware:52930.21\tok[0m\r\n");
  EXPECT_EQ(Log("CHECK_FIRMWARE.txt"), Log("20261217071500.txt"));
  EXPECT_EQ(Stamped(Log("log.txt")), "T: Firmware:52930.21\r\n");
  EXPECT_EQ(Log("20261217071500.csv"), "\"CHECK_FIRMWARE\",\"0\",\"52930.21\"\r\n");
}

// Access codes never reach the run log, the scenario log, the CSV or the XML file in clear.
TEST_F(Writers, AccessCodesAreMaskedInEveryFile) {
  m_iScenarioMode = 1;
  // The code is stored as a list of hex bytes but has to be found in two forms: as that list and
  // as the plain digits the bytes stand for.
  CopyText(m_szAccessCode1, "0x31,0x32,0x33,0x34");
  // This text does not hold the stored code, so the command name alone brings on the mask, in
  // either letter case. The mask must run past the first closing bracket, which stands inside the
  // braces.
  WriteLog("Get Command Line[-at:at@sec:code_verify(3,{S1)S2})#OK#1000] PASS");
  WriteLog("SendAT: %s\n", "AT@SEC:CODE_VERIFY(3,{0x31,0x32,0x33,0x34})");
  WriteScenarioLog("answer: code 1234 accepted");
  char szRow[256] = {};
  // The list is masked inside the value and the quote after it is still doubled, so the row keeps
  // its three fields.
  FormatCsvRow(szRow, sizeof szRow, "\"%s\",\"%d\",\"%s\"", "SEND_CHECK_AT", 0, "echo 0x31,0x32,0x33,0x34)\",x");
  WriteCsvLine("%s", szRow);
  EXPECT_EQ(Stamped(Log("20261217071500.txt")),
            "T: Get Command Line[-at:at@sec:code_verify(***)#OK#1000] PASS\r\n"
            "T: SendAT: AT@SEC:CODE_VERIFY(***)\r\n\r\n");
  EXPECT_EQ(Stamped(Log("log.txt")), "T: answer: code *** accepted\r\n");
  EXPECT_EQ(Log("20261217071500.csv"), "\"SEND_CHECK_AT\",\"0\",\"echo ***)\"\",x\"\r\n");
}

TEST_F(Writers, ItemFileNameThatDoesNotFitIsNotWritten) {
  // With .txt the name would have 304 characters; no file is made, not even under a cut name.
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
  // The numbers are the left margin and the full row length, so the PASS drawing is 58 - 20 = 38
  // characters wide and the FAIL drawing 55 - 22 = 33.
  for (const auto& [print, indent, length] :
       {std::tuple{&PrintPassBanner, 20u, 58u}, std::tuple{&PrintFailBanner, 22u, 55u}}) {
    testing::internal::CaptureStdout();
    print();
    const std::string out = testing::internal::GetCapturedStdout();
    std::vector<std::string> lines;
    std::string line;
    for (char c : out) {
      // A line is stored only when its break is read, so nine entries also mean nine line breaks.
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
