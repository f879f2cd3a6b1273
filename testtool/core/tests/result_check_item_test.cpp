// The check of earlier results: the per-item copies of .\LOG named by Skeleton.ini, the verdict
// in the record, the result files and the fixed-name result file.
#include "core/result_check_item.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "core/result_writers.h"
#include "core/xml_result.h"
#include "tool_folder.h"

namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;

// A run log as an earlier run leaves it: the display line of each item carries its result.
std::string RunLogCopy(const std::vector<std::string>& displayLines) {
  // Builds the input for most cases below: a fixed head, then each display line with a time stamp.
  // The head holds an unquoted PASS, so a check that merely searched for the word would count one
  // mark too many. A line break inside an element gets no stamp of its own, which the case of the
  // line-broken answer relies on.
  std::string text = "07:15:00.000: ###START_TEST###\r\n07:15:00.100: Get Command Line[-f:X] PASS\r\n";
  for (const std::string& line : displayLines) text += "07:15:01.000: " + line + "\r\n";
  return text;
}
// The fields are item, verdict, value, two of "N/A" and the error code. The check looks for the
// verdict in the second field of a line whose first field is the item's name.
const std::string kFirmwarePass = "\"CHECK_FIRMWARE\",\"PASS\",\"33790.1100\",\"N/A\",\"N/A\",\"0\"";
const std::string kImeiFail = "\"CHECK_IMEI\",\"FAIL\",\"ERROR\",\"N/A\",\"N/A\",\"2\"";
const std::string kGnssPass = "\"GNSS_ATMETHOD\",\"PASS\",\"31.5\",\"N/A\",\"N/A\",\"0\"";

// Gives each test an empty LOG folder setup and fresh globals. A test writes Skeleton.ini and the
// earlier copies, calls Run() once or more, then reads the record, console_ and the files in LOG.
class ResultCheck : public ToolFolder {
 protected:
  void SetUp() override {
    // Has to come first, because the lines below use the folder this base class provides.
    ToolFolder::SetUp();
    fs::create_directories(tool_ / "LOG");
    // The tool gets Windows paths, while the tests read the same files through tool_:
    // C:\Tool\LOG\run.txt is tool_ / "LOG" / "run.txt". A change to one side needs the same change
    // on the other.
    CopyText(m_szLogFile, "C:\\Tool\\LOG\\run.txt");
    CopyText(m_szCsvFile, "C:\\Tool\\LOG\\run.csv");
    CopyText(m_szScenarioLogFile, "C:\\Tool\\LOG\\log.txt");
    CopyText(m_szXmlFile, "C:\\Tool\\LOG\\COMMON_output.xml");
    CopyText(m_szXmlFileName, "COMMON_output.xml");
    CopyText(m_szSkeletonIni, "C:\\Tool\\Skeleton.ini");
    m_iScenarioMode = 1;
    m_iShowPassFailFlag = 0;
    // The item leaves its parsed fields in these globals, so they are cleared; a value from an
    // earlier test could otherwise satisfy the checks on them.
    m_strGeneratingFixedFileName = "";
    m_strRetrievingStartIndex = "";
    m_strRetrievingEndIndex = "";
  }
  void Skeleton(const std::string& items) { Put("Skeleton.ini", "[CHECK_TEST_ITEMS_RESULTS]\r\n" + items); }
  void LogFile(const std::string& name, const std::string& bytes) { Put("LOG/" + name, bytes); }

  int Run(const std::string& param) {
    // A fresh record keeps the verdict of an earlier Run() out of this one. The XML start and end
    // calls frame the item's entry and stay outside the capture, so console_ holds just what the
    // item printed.
    PrepareTestRecord(&stTest, "CHECK_TEST_ITEMS_RESULTS");
    WriteXmlResult(XML_START, "start", 0, "start", "start", "start");
    ::testing::internal::CaptureStdout();
    const int result = TEST_CHECK_TEST_ITEMS_RESULTS(param.c_str(), &stTest);
    // Ends the capture. googletest allows one capture of stdout at a time, so the next Run()
    // depends on this call.
    console_ = ::testing::internal::GetCapturedStdout();
    WriteXmlResult(XML_END, "end", 0, "end", "end", "end");
    return result;
  }
  std::string Log(const std::string& name) { return Bytes(tool_ / "LOG" / name); }
  // Removes the time stamps, which differ from run to run, so tests can compare several
  // neighbouring lines as one string.
  std::string RunLog() { return std::regex_replace(Log("run.txt"), std::regex(R"(\d\d:\d\d:\d\d\.\d\d\d: )"), ""); }

  std::string console_;
};

// One row: the section's keys, the files to put in LOG, the parameter string, and what the record
// must hold afterwards. A file name may include a folder, as "CHECK_SN/x.txt" does to make
// CHECK_SN a folder.
struct ResultFileCase {
  const char* name;
  std::string skeleton;
  std::vector<std::pair<std::string, std::string>> files;  // in .\LOG
  std::string param;
  // Expected both as the return value and as the record's status: 0 for a pass, 1 for a failure.
  int result;
  // Accepted indexes are appended to the name as they were typed: "STATION,5,3" gives
  // CHECK_TEST_ITEMS_RESULTS_5_3. A refused index leaves the bare name.
  std::string item;
  std::string value;
  std::string errorCode;
};

void PrintTo(const ResultFileCase& c, std::ostream* os) { *os << c.name; }

class ResultCheckCase : public ResultCheck, public ::testing::WithParamInterface<ResultFileCase> {};

TEST_P(ResultCheckCase, GivesItsVerdictAndWritesItIntoTheResultFile) {
  const ResultFileCase& c = GetParam();
  Skeleton(c.skeleton);
  for (const auto& [name, bytes] : c.files) LogFile(name, bytes);
  EXPECT_EQ(Run(c.param), c.result);
  EXPECT_EQ(stTest.iTestStatus, c.result);
  EXPECT_STREQ(stTest.szTestItem, c.item.c_str());
  EXPECT_STREQ(stTest.szTestValue, c.value.c_str());
  EXPECT_STREQ(stTest.szErrorCode, c.errorCode.c_str());
  EXPECT_STREQ(stTest.szTestResult, c.result == 0 ? "PASS" : "FAIL");
  // The CSV line carries the status as a bare number where the display line has the word, as in
  // "CHECK_TEST_ITEMS_RESULTS_1_1",0,"OK","N/A","N/A","0". The whole file is compared, so a second
  // line would fail the test.
  EXPECT_EQ(Log("run.csv"), "\"" + c.item + "\"," + std::to_string(c.result) + ",\"" + c.value + "\",\"N/A\",\"N/A\",\"" +
                                c.errorCode + "\"\r\n");
  // The rows all name STATION as the result file. It must say FAIL even when an index was refused,
  // so the verdict is written there for parameter errors too.
  EXPECT_EQ(Log("STATION.txt"), c.result == 0 ? "PASS" : "FAIL");
}

// One ordinary item, which needs one pass mark, and one GNSS item, which needs two. Adding ITEM_4
// to these leaves a hole at 3.
const std::string kTwoItems = "ITEM_1=CHECK_FIRMWARE.txt\r\nITEM_2=GNSS_ATMETHOD.txt\r\n";

// An ordinary copy with two marks fails, and so does a GNSS copy with one. A run of commas, blanks
// and tabs is one separator, so " STATION \t1 , ,1" reads as STATION, 1, 1. The range 5 to 3 is
// empty and passes without reading a file. With keys 1, 2 and 4, the range 1 to 5 passes 1 and 2
// and fails at 3 with ERROR. 2147483647 is the largest 32-bit int, so that row also shows that the
// check ends at the top of the range.
INSTANTIATE_TEST_SUITE_P(
    Cases, ResultCheckCase,
    ::testing::Values(
        ResultFileCase{"EveryFileHoldsItsPassMarks", kTwoItems,
                  {{"CHECK_FIRMWARE.txt", RunLogCopy({kFirmwarePass})},
                   {"GNSS_ATMETHOD.txt", RunLogCopy({kGnssPass, kGnssPass})}},
                  "STATION,1,2", 0, "CHECK_TEST_ITEMS_RESULTS_1_2", "OK", "0"},
        ResultFileCase{"BlanksAndTabsSeparateTheFieldsToo", kTwoItems,
                  {{"CHECK_FIRMWARE.txt", RunLogCopy({kFirmwarePass})}},
                  " STATION \t1 , ,1", 0, "CHECK_TEST_ITEMS_RESULTS_1_1", "OK", "0"},
        ResultFileCase{"AFirstIndexAboveTheLastChecksNothing", "", {}, "STATION,5,3", 0, "CHECK_TEST_ITEMS_RESULTS_5_3", "OK",
                  "0"},
        ResultFileCase{"AFailedItemHasNoPassMark", "ITEM_1=CHECK_IMEI.txt\r\n", {{"CHECK_IMEI.txt", RunLogCopy({kImeiFail})}},
                  "STATION,1,1", 1, "CHECK_TEST_ITEMS_RESULTS_1_1",
                  "Can't Find Expected String In (.\\LOG\\CHECK_IMEI.txt) File.", "2"},
        ResultFileCase{"TwoPassMarksOutsideGnssAreTooMany", "ITEM_1=CHECK_FIRMWARE.txt\r\n",
                  {{"CHECK_FIRMWARE.txt", RunLogCopy({kFirmwarePass, kFirmwarePass})}}, "STATION,1,1", 1,
                  "CHECK_TEST_ITEMS_RESULTS_1_1", "Can't Find Expected String In (.\\LOG\\CHECK_FIRMWARE.txt) File.", "2"},
        ResultFileCase{"AGnssCopyNeedsTwoPassMarks", "ITEM_1=GNSS_ATMETHOD.txt\r\n",
                  {{"GNSS_ATMETHOD.txt", RunLogCopy({kGnssPass})}}, "STATION,1,1", 1, "CHECK_TEST_ITEMS_RESULTS_1_1",
                  "Can't Find Expected String In (.\\LOG\\GNSS_ATMETHOD.txt) File.", "2"},
        ResultFileCase{"PassWithoutQuotesIsNoPassMark", "ITEM_1=CHECK_FIRMWARE.txt\r\n",
                  {{"CHECK_FIRMWARE.txt", "CHECK_FIRMWARE,PASS,33790\r\nGet Command Line[-f:FIRMWARE] PASS\r\n"}},
                  "STATION,1,1", 1, "CHECK_TEST_ITEMS_RESULTS_1_1",
                  "Can't Find Expected String In (.\\LOG\\CHECK_FIRMWARE.txt) File.", "2"},
        // Only the item's own verdict counts: "PASS" in a module answer, in a value, in another
        // item's line or on a line that a line break in a logged answer began is no pass mark.
        ResultFileCase{"AModuleAnswerHoldingPassIsNoVerdict", "ITEM_1=CHECK_FIRMWARE.txt\r\n",
                  {{"CHECK_FIRMWARE.txt",
                    RunLogCopy({"Recv:\"PASS\"", "\"CHECK_FIRMWARE\",\"FAIL\",\"\"PASS\"\",\"N/A\",\"N/A\",\"2\""})}},
                  "STATION,1,1", 1, "CHECK_TEST_ITEMS_RESULTS_1_1",
                  "Can't Find Expected String In (.\\LOG\\CHECK_FIRMWARE.txt) File.", "2"},
        ResultFileCase{"AValueShapedLikeAVerdictIsNone", "ITEM_1=CHECK_FIRMWARE.txt\r\n",
                  {{"CHECK_FIRMWARE.txt",
                    RunLogCopy({"\"CHECK_FIRMWARE\",\"FAIL\",\"x\",\"PASS\",\"N/A\",\"N/A\",\"2\""})}},
                  "STATION,1,1", 1, "CHECK_TEST_ITEMS_RESULTS_1_1",
                  "Can't Find Expected String In (.\\LOG\\CHECK_FIRMWARE.txt) File.", "2"},
        ResultFileCase{"AnotherItemsPassIsNotThisItems", "ITEM_1=CHECK_FIRMWARE.txt\r\n",
                  {{"CHECK_FIRMWARE.txt", RunLogCopy({"\"CHECK_FIRMWARE_2\",\"PASS\",\"1\",\"N/A\",\"N/A\",\"0\"",
                                                      "\"CHECK_IMEI\",\"PASS\",\"1\",\"N/A\",\"N/A\",\"0\""})}},
                  "STATION,1,1", 1, "CHECK_TEST_ITEMS_RESULTS_1_1",
                  "Can't Find Expected String In (.\\LOG\\CHECK_FIRMWARE.txt) File.", "2"},
        ResultFileCase{"ALineBrokenAnswerStartsNoVerdictLine", "ITEM_1=CHECK_FIRMWARE.txt\r\n",
                  {{"CHECK_FIRMWARE.txt", RunLogCopy({"Recv:1.0\r\n" + kFirmwarePass,
                                                      "\"CHECK_FIRMWARE\",\"FAIL\",\"1.0\",\"N/A\",\"N/A\",\"2\""})}},
                  "STATION,1,1", 1, "CHECK_TEST_ITEMS_RESULTS_1_1",
                  "Can't Find Expected String In (.\\LOG\\CHECK_FIRMWARE.txt) File.", "2"},
        ResultFileCase{"TheItemsNameInAnotherCasePasses", "ITEM_1=check_firmware.TXT\r\n",
                  {{"check_firmware.TXT", RunLogCopy({kFirmwarePass})}}, "STATION,1,1", 0,
                  "CHECK_TEST_ITEMS_RESULTS_1_1", "OK", "0"},
        ResultFileCase{"AMissingFileFails", "ITEM_1=CHECK_SN.txt\r\n", {}, "STATION,1,1", 1, "CHECK_TEST_ITEMS_RESULTS_1_1",
                  "Can't Find (.\\LOG\\CHECK_SN.txt) File.", "2"},
        ResultFileCase{"AFolderOfThatNameHasNoPassMark", "ITEM_1=CHECK_SN\r\n", {{"CHECK_SN/x.txt", ""}}, "STATION,1,1", 1,
                  "CHECK_TEST_ITEMS_RESULTS_1_1", "Can't Find Expected String In (.\\LOG\\CHECK_SN) File.", "2"},
        ResultFileCase{"AValueHoldingErrorFails", "ITEM_1=error.txt\r\n", {{"error.txt", RunLogCopy({kFirmwarePass})}},
                  "STATION,1,1", 1, "CHECK_TEST_ITEMS_RESULTS_1_1", "ERROR", "2"},
        ResultFileCase{"AnUpperCaseErrorIsAName", "ITEM_1=ERROR_LOG.txt\r\n",
                  {{"ERROR_LOG.txt", RunLogCopy({"\"ERROR_LOG\",\"PASS\",\"OK\",\"N/A\",\"N/A\",\"0\""})}},
                  "STATION,1,1", 0, "CHECK_TEST_ITEMS_RESULTS_1_1", "OK", "0"},
        ResultFileCase{"AKeyMissingInsideTheRangeStopsTheCheck", kTwoItems + "ITEM_4=CHECK_SN.txt\r\n",
                  {{"CHECK_FIRMWARE.txt", RunLogCopy({kFirmwarePass})},
                   {"GNSS_ATMETHOD.txt", RunLogCopy({kGnssPass, kGnssPass})}},
                  "STATION,1,5", 1, "CHECK_TEST_ITEMS_RESULTS_1_5", "ERROR", "2"},
        ResultFileCase{"IndexesBeyondTheIntegerRangeEnd", "", {}, "STATION,2147483647,99999999999999999999", 1,
                  "CHECK_TEST_ITEMS_RESULTS_2147483647_99999999999999999999", "ERROR", "2"},
        ResultFileCase{"AFirstIndexOfOtherCharactersFails", kTwoItems, {}, "STATION,1a,5", 1, "CHECK_TEST_ITEMS_RESULTS",
                  "Input Tuner Control Mode Parameter Error", "2"},
        ResultFileCase{"AFirstIndexOfOtherCharactersFailsWithoutALastIndex", "", {}, "STATION,-1", 1,
                  "CHECK_TEST_ITEMS_RESULTS", "Input Tuner Control Mode Parameter Error", "2"},
        ResultFileCase{"AFirstIndexTooLongForItsFieldFails", "", {}, "STATION," + std::string(50, '1') + ",2", 1,
                  "CHECK_TEST_ITEMS_RESULTS", "Input Tuner Control Mode Parameter Error", "2"},
        ResultFileCase{"ALastIndexOfOtherCharactersFails", kTwoItems, {}, "STATION,1,5b", 1, "CHECK_TEST_ITEMS_RESULTS",
                  "Input Tuner Number Parameter Error", "2"}),
    [](const ::testing::TestParamInfo<ResultFileCase>& info) { return std::string(info.param.name); });

TEST_F(ResultCheck, APassIsReportedInEveryResultFile) {
  Skeleton("ITEM_1=CHECK_FIRMWARE.txt\r\n");
  LogFile("CHECK_FIRMWARE.txt", RunLogCopy({kFirmwarePass}));
  WriteLog("###START_TEST###");
  ASSERT_EQ(Run("STATION,1,1"), 0);
  // The console line ends in a bare "\n", while the same line in the run log ends in "\r\n".
  EXPECT_EQ(console_, "\"CHECK_TEST_ITEMS_RESULTS_1_1\",\"PASS\",\"OK\",\"N/A\",\"N/A\",\"0\"\n");
  const std::string log = RunLog();
  // Matching both lines as one string shows that the verdict follows the file check directly, with
  // nothing logged between them.
  EXPECT_THAT(log, HasSubstr("Check (.\\LOG\\CHECK_FIRMWARE.txt) File.\r\n"
                             "\"CHECK_TEST_ITEMS_RESULTS_1_1\",\"PASS\",\"OK\",\"N/A\",\"N/A\",\"0\"\r\n"));
  EXPECT_THAT(Log("COMMON_output.xml"), HasSubstr("<Data name=\"CHECK_TEST_ITEMS_RESULTS_1_1\" value=\"OK\"/>"));
  EXPECT_THAT(Log("log.txt"), HasSubstr(": CHECK_TEST_ITEMS_RESULTS_1_1 OK\r\n"));
  // The item's own copy of the run log carries its pass mark for a later check.
  EXPECT_THAT(Log("CHECK_TEST_ITEMS_RESULTS_1_1.txt"), HasSubstr("\"PASS\""));
  EXPECT_EQ(Log("STATION.txt"), "PASS");
  EXPECT_EQ(m_iTestFailed, 0);
  // The three fields stay in the globals as text, so the indexes are compared as "1" and not as
  // numbers.
  EXPECT_EQ(m_strGeneratingFixedFileName, "STATION");
  EXPECT_EQ(m_strRetrievingStartIndex, "1");
  EXPECT_EQ(m_strRetrievingEndIndex, "1");
}

TEST_F(ResultCheck, TheCheckStopsAtTheFirstFailingIndex) {
  // ITEM_3 is left out while the files for 1, 2 and 4 all pass, so the missing key is what fails
  // the range 1 to 5.
  Skeleton("ITEM_1=A.txt\r\nITEM_2=B.txt\r\nITEM_4=D.txt\r\n");
  for (const char* item : {"A", "B", "D"}) {
    // Each file's mark carries that file's own item name, since a PASS under another name does not
    // count.
    LogFile(std::string(item) + ".txt", RunLogCopy({"\"" + std::string(item) + "\",\"PASS\",\"1\",\"N/A\",\"N/A\",\"0\""}));
  }
  ASSERT_EQ(Run("STATION,1,5"), 1);
  const std::string log = RunLog();
  EXPECT_THAT(log, HasSubstr("Check (.\\LOG\\A.txt) File.\r\nCheck (.\\LOG\\B.txt) File.\r\n"
                             "CHECK_TEST_ITEMS_RESULTS Error\r\n"));
  // D.txt exists and would pass, so its absence from the log shows that the check stopped at 3 and
  // did not go on to 4.
  EXPECT_THAT(log, Not(HasSubstr("D.txt")));
  EXPECT_EQ(console_, "\"CHECK_TEST_ITEMS_RESULTS_1_5\",\"FAIL\",\"ERROR\",\"N/A\",\"N/A\",\"2\"\n");
  EXPECT_EQ(m_iTestFailed, 1);
  EXPECT_EQ(Log("STATION.txt"), "FAIL");
}

TEST_F(ResultCheck, AMissingFieldWritesNothing) {
  Skeleton("ITEM_1=A.txt\r\n");
  // These give fewer than three fields: "STATION,," has one, because the two commas are a single
  // separator, and " , \t" has none. The item then returns 0 without a verdict. A bad first index
  // is still refused without a last one: "STATION,-1" fails in the table above, while "STATION,1"
  // ends quietly here.
  for (const char* param : {"STATION", "STATION,1", " , \t", "STATION,,"}) {
    EXPECT_EQ(Run(param), 0) << param;
  }
  // A parameter string of length zero has its own return value, yet it leaves no file either.
  EXPECT_EQ(Run(""), 1101);
  EXPECT_FALSE(fs::exists(tool_ / "LOG" / "run.csv"));
  EXPECT_FALSE(fs::exists(tool_ / "LOG" / "STATION.txt"));
  // console_ is replaced by each Run(), so this covers the last call only; the two file checks
  // above cover all five.
  EXPECT_EQ(console_, "");
}

// A result file name from the command line that could lead out of the LOG folder is refused
// with the item's failure; no result file is written anywhere.
class UnsafeResultName : public ResultCheck, public ::testing::WithParamInterface<const char*> {};

// The indexes 1,1 are valid in each case, so the file name is the only parameter that can be
// refused. The checks on the value and on the log line tie the failure to that reason.
TEST_P(UnsafeResultName, FailsTheItemAndWritesNoResultFile) {
  Skeleton("ITEM_1=A.txt\r\n");
  LogFile("A.txt", RunLogCopy({kFirmwarePass}));
  // The folder has to exist for "sub\..\..\STATION" to lead somewhere: from LOG into sub, back to
  // LOG, then up to the tool folder. Without it a write could fail for lack of the folder, and the
  // test would prove nothing.
  fs::create_directories(tool_ / "LOG" / "sub");
  ASSERT_EQ(Run(std::string(GetParam()) + ",1,1"), 1);
  EXPECT_STREQ(stTest.szTestValue, "Input Result File Name Parameter Error");
  EXPECT_STREQ(stTest.szErrorCode, "2");
  // The item name has no "_1_1" here: a refused file name leaves the bare name, just as a refused
  // index does.
  EXPECT_EQ(Log("run.csv"),
            "\"CHECK_TEST_ITEMS_RESULTS\",1,\"Input Result File Name Parameter Error\",\"N/A\",\"N/A\",\"2\"\r\n");
  EXPECT_THAT(RunLog(), HasSubstr("Invalid result file name:["));
  EXPECT_EQ(m_iTestFailed, 1);
  // Nothing but the files the test made and the run's own files.
  std::vector<std::string> written;
  // The search starts at root_ and not at LOG, because a name that was let through could have put
  // its file above LOG.
  for (const auto& entry : fs::recursive_directory_iterator(root_)) {
    const std::string name = entry.path().filename().string();
    // Matching part of the name also finds a file with dots or an extension added. The path turns
    // into a std::string by itself only on platforms whose native path characters are char.
    if (entry.is_regular_file() && name.find("STATION") != std::string::npos) written.push_back(entry.path());
  }
  EXPECT_THAT(written, ::testing::IsEmpty());
}

std::string UnsafeNameCase(const ::testing::TestParamInfo<const char*>& info) {
  // The parameters hold dots, slashes and colons, which a test name may not, so each gets a name
  // by its position. A new value in the list below needs a name at the same place here, as nothing
  // checks the index.
  static const char* const names[] = {"UpOneLevel", "UpOneLevelWithSlash", "UpThroughAFolder", "Drive",
                                      "DriveRoot",  "Dots",                "TooLongForItsField"};
  return names[info.index];
}

// "C:STATION" has no slash but still means the current folder of drive C. "..STATION.." leads
// nowhere and is refused for its dots all the same. The last name has 8 + 50 = 58 characters, too
// many for its field, and must be refused rather than cut.
INSTANTIATE_TEST_SUITE_P(Names, UnsafeResultName,
                         ::testing::Values("..\\STATION", "../STATION", "sub\\..\\..\\STATION", "C:STATION",
                                           "C:\\STATION", "..STATION..",
                                           "STATION_01234567890123456789012345678901234567890123456789"),
                         UnsafeNameCase);

}  // namespace
