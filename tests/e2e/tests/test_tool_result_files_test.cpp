// The result files of the installed tool on a dual-SIM K416 laptop, as a reader of them sees
// them: the XML file parsed by a strict XML reader (every datum inside a result element, also
// when CHECK items are separated by other items), the CSV file parsed by a CSV reader (every row
// with the fields of its form, whatever the module answered), module text without control
// characters, access codes nowhere in clear, one run per tool folder at a time, and the shared
// XML file well formed after runs killed at any moment.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <random>
#include <string>
#include <vector>

#include "installed_tool.h"
#include "result_readers.h"
#include "wait.h"

namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using namespace std::chrono_literals;

class ResultFilesTest : public InstalledToolTest {
 protected:
  explicit ResultFilesTest(const char* timeScale = "0.1") : InstalledToolTest("wendrick-k416-esim", timeScale) {}

  // The installed Skeleton.ini with its scenario lines replaced; its settings stay as installed.
  void Scenario(const std::string& lines) {
    const std::string shipped = testsupport::ReadFile(folder / "Skeleton.ini");
    const std::size_t settings = shipped.find("[DEVICE_INFO]");
    ASSERT_NE(settings, std::string::npos) << shipped;
    testsupport::WriteFile(folder / "Skeleton.ini", lines + "\r\n" + shipped.substr(settings));
  }
  std::string XmlBytes() { return testsupport::ReadFile(folder / "LOG" / "COMMON_output.xml"); }
  // The XML file parsed; a failure names the reader's complaint.
  std::unique_ptr<testsupport::XmlElement> ParsedXml() {
    std::string error;
    auto root = testsupport::ParseXml(XmlBytes(), &error);
    EXPECT_NE(root, nullptr) << error << "\n" << XmlBytes();
    return root;
  }
  static std::vector<const testsupport::XmlElement*> DataNamed(const testsupport::XmlElement& root,
                                                             const std::string& name) {
    std::vector<const testsupport::XmlElement*> found;
    for (const auto* data : testsupport::XmlElementsNamed(root, "Data")) {
      if (data->attributes.at("name") == name) found.push_back(data);
    }
    return found;
  }
  static void ExpectEveryDataInAResult(const testsupport::XmlElement& root) {
    EXPECT_EQ(root.name, "Results");
    for (const auto* data : testsupport::XmlElementsNamed(root, "Data")) {
      EXPECT_TRUE(testsupport::XmlHasAncestor(*data, "Result")) << data->attributes.at("name") << " outside a Result";
    }
  }
  // Every file of the LOG folder, with its bytes.
  std::string AllLogFiles() {
    std::string all;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(folder / "LOG", ec)) {
      if (entry.is_regular_file()) all += testsupport::ReadFile(entry.path());
    }
    return all;
  }
};

// CHECK items separated by another item, with the ACM flag set (COM link) and unset (Mobile
// Broadband): the later CHECK result stands in a CHECK_INFO element with its status, time stamp,
// vendor and module.
class XmlCheckAroundOthersTest : public ResultFilesTest, public ::testing::WithParamInterface<ToolLink> {};

TEST_P(XmlCheckAroundOthersTest, EveryDataStandsInAResultElement) {
  UseLink(GetParam());
  Scenario("CHECK FIRMWARE\r\nSWITCH_SIM_CARD_SLOT 2\r\nCHECK IMEI\r\nSWITCH_SIM_CARD_SLOT 1\r\nCHECK SN\r\nEND_TEST");
  ASSERT_EQ(Run("-s:Skeleton.ini").exitCode, 0);
  const auto root = ParsedXml();
  ASSERT_NE(root, nullptr);
  ExpectEveryDataInAResult(*root);
  for (const char* check : {"CHECK_FIRMWARE", "CHECK_IMEI", "CHECK_SN"}) {
    const auto data = DataNamed(*root, check);
    ASSERT_EQ(data.size(), 1u) << check << "\n" << XmlBytes();
    const auto* holder = data[0]->parent;
    EXPECT_EQ(holder->attributes.at("name"), "CHECK_INFO") << check;
    EXPECT_FALSE(holder->attributes.at("timestamp").empty());
    ASSERT_GE(holder->children.size(), 2u);
    EXPECT_EQ(holder->children[0]->attributes.at("name"), "Vendor") << check;
    EXPECT_EQ(holder->children[1]->attributes.at("name"), "module") << check;
  }
  EXPECT_EQ(DataNamed(*root, "SWITCH_SIM_CARD_SLOT_2").size(), 1u) << XmlBytes();
}

INSTANTIATE_TEST_SUITE_P(Links, XmlCheckAroundOthersTest, ::testing::Values(ToolLink::Com, ToolLink::Mbim),
                         [](const auto& info) { return ToolLinkName(info.param); });

// A firmware answer that holds quotes, commas, line breaks and a Ctrl-Z (over Mobile Broadband the
// value runs to the answer's end): the CSV file parses, each row with the six fields of its form;
// no file of the run holds the control character.
TEST_F(ResultFilesTest, CsvRowsKeepTheirFieldsWhateverTheModuleAnswers) {
  UseLink(ToolLink::Mbim);
  AddFault("tunnel | ATI8 | answer \\r\\n\"52930 \"beta\", build\\r\\n+CCID x\\x1A1\\r\\n\\r\\nOK\\r\\n");
  Scenario("CHECK FIRMWARE\r\nCHECK IMEI\r\nEND_TEST");
  ASSERT_EQ(Run("-s:Skeleton.ini").exitCode, 0);
  std::vector<std::vector<std::string>> rows;
  std::string error;
  ASSERT_TRUE(testsupport::ParseCsv(Csv(), &rows, &error)) << error << "\n" << Csv();
  ASSERT_EQ(rows.size(), 3u) << Csv();
  for (const auto& row : rows) EXPECT_EQ(row.size(), 6u) << Csv();
  EXPECT_EQ(rows[1][0], "CHECK_FIRMWARE");
  EXPECT_THAT(rows[1][2], HasSubstr("52930 \"beta\", build +CCID x1"));
  EXPECT_EQ(rows[2][0], "CHECK_IMEI");
  EXPECT_EQ(AllLogFiles().find('\x1A'), std::string::npos);
  EXPECT_THAT(RunLog(), HasSubstr("+CCID x1"));
}

// A code typed into an "-at:" line and a configured code that the module repeats in its answer:
// neither stands in clear in the run log, the CSV and XML files or on the console.
TEST_F(ResultFilesTest, AccessCodesStandNowhereInClear) {
  UseLink(ToolLink::Com);
  const InstalledToolRun typed = Run("-at:[at@sec:code_verify(3,{0x31)SECRET})#OK#1000]");
  EXPECT_EQ(typed.exitCode, 0);
  EXPECT_THAT(typed.console, HasSubstr("SendAT: at@sec:code_verify(***)"));
  EXPECT_THAT(RunLog(), HasSubstr("Get Command Line[-at:[at@sec:code_verify(***)#OK#1000]] PASS"));
  for (const std::string& text : {typed.console, AllLogFiles()}) {
    EXPECT_THAT(text, Not(HasSubstr("SECRET")));
    EXPECT_THAT(text, Not(HasSubstr("0x31)")));
  }

  // The shipped System.ini names the codes; the module answers with the first one spelt out.
  ClearLogFolder();
  EXPECT_THAT(testsupport::ReadFile(folder / "System.ini"),
              HasSubstr("[SECURITY_ACCESS_PARAM]\r\nFIRST_CODE=0x35,0x38,0x32,0x37,0x38,0x35,0x37,0x32\r\n"));
  AddFault("com | at@sec:code_verify* | answer \\r\\nresult_cause = 5 (code 58278572)\\r\\n\\r\\nOK\\r\\n | 1");
  Scenario("CHECK_ACCESS_LEVEL ON\r\nEND_TEST");
  const InstalledToolRun scenario = Run("-s:Skeleton.ini");
  EXPECT_EQ(scenario.exitCode, 0);
  EXPECT_THAT(RunLog(), HasSubstr("result_cause = 5 (code ***)"));
  for (const std::string& text : {scenario.console, AllLogFiles()}) {
    EXPECT_THAT(text, Not(HasSubstr("58278572")));
    EXPECT_THAT(text, Not(HasSubstr("0x35,0x38,0x32,0x37")));
  }
}

// A configured code of another form than "0xHH" bytes is never sent, and the console names the
// key without showing the value.
TEST_F(ResultFilesTest, AConfiguredCodeOfAnotherFormIsNotSent) {
  UseLink(ToolLink::Com);
  SetSystemIni("SECURITY_ACCESS_PARAM", "FIRST_CODE", "SECRET1)SECRET2");
  Scenario("CHECK_ACCESS_LEVEL ON\r\nEND_TEST");
  const InstalledToolRun run = Run("-s:Skeleton.ini");
  EXPECT_THAT(run.console, HasSubstr("System.ini [SECURITY_ACCESS_PARAM] FIRST_CODE is not 0xHH bytes"));
  EXPECT_THAT(ModemTrace(), Not(HasSubstr("SECRET")));
  EXPECT_THAT(run.console + AllLogFiles(), Not(HasSubstr("SECRET")));
  EXPECT_THAT(RunLog(), HasSubstr("security access code of System.ini is not 0xHH bytes separated by commas: not sent"));
}

// Runs started together in one folder: the second waits for the first, and both runs' files are
// whole.
TEST_F(ResultFilesTest, TwoRunsAtOnceInOneFolderLoseNothing) {
  UseLink(ToolLink::Com);
  AddFault("com | AT+CGSN? | delay 3000");  // each run holds the folder a while
  std::vector<plat::PROCESS_INFORMATION> runs(2);
  for (auto& process : runs) ASSERT_TRUE(StartInBackground("-at:[AT+CGSN?#OK#6000]", process));
  for (auto& process : runs) {
    EXPECT_EQ(plat::WaitForSingleObject(process.hProcess, 120000), plat::WAIT_OBJECT_0);
    plat::DWORD code = 1;
    plat::GetExitCodeProcess(process.hProcess, &code);
    EXPECT_EQ(code, 0u);
    plat::CloseHandle(process.hThread);
    plat::CloseHandle(process.hProcess);
  }
  std::vector<std::string> csvs;
  std::vector<std::string> logs;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(folder / "LOG", ec)) {
    const std::string stem = entry.path().stem().string();
    if (stem.find_first_not_of("0123456789") != std::string::npos) continue;
    (entry.path().extension() == ".csv" ? csvs : logs).push_back(testsupport::ReadFile(entry.path()));
  }
  ASSERT_EQ(csvs.size(), 2u) << "each run its own CSV file";
  ASSERT_EQ(logs.size(), 2u) << "each run its own run log";
  for (const std::string& csv : csvs) {
    EXPECT_EQ(csv, std::string(kCsvHeader) + "\"SEND_CHECK_AT\",\"0\",\"OK\",\"N/A\",\"N/A\",\"0\"\r\n");
  }
  for (const std::string& log : logs) {
    EXPECT_THAT(log, HasSubstr("###START_TEST###"));
    EXPECT_THAT(log, HasSubstr("=====TEST_SEND_CHECK_AT END======"));
  }
  const auto root = ParsedXml();
  ASSERT_NE(root, nullptr);
  ExpectEveryDataInAResult(*root);
  EXPECT_EQ(DataNamed(*root, "SEND_CHECK_AT").size(), 2u) << XmlBytes();
}

class ResultFilesFastTest : public ResultFilesTest {
 protected:
  // Each run searches the COM port, waiting 2 s of the laptop's clock for the module's "OK":
  // 100 ms at 0.05, room for two busy cores under the sanitizers.
  static constexpr double kTimeScale = 0.05;
  ResultFilesFastTest() : ResultFilesTest("0.05") {}
};

// A run that holds the folder past the wait's bound: the second start ends with a clear message
// and touches none of the folder's result files.
TEST_F(ResultFilesFastTest, ASecondStartEndsWhenTheFirstRunHoldsTheFolderTooLong) {
  UseLink(ToolLink::Com);
  ASSERT_EQ(Run("-at:[AT#OK#1000]").exitCode, 0);
  const std::string before = AllLogFiles();
  plat::HANDLE held = plat::CreateMutexA(nullptr, plat::TRUE, "Global\\TESSARI_MT_RUN_C:/WINDOWS/SYSWOW64/DPR/TESSARI");
  ASSERT_NE(held, nullptr);
  const InstalledToolRun second = Run("-at:[AT#OK#1000]");
  plat::ReleaseMutex(held);
  plat::CloseHandle(held);
  EXPECT_EQ(second.exitCode, 255);
  EXPECT_THAT(second.console, HasSubstr("Another run of the tool is using this folder; waiting for it to end"));
  EXPECT_THAT(second.console, HasSubstr("Another run of the tool is still using this folder; this run ends"));
  EXPECT_EQ(AllLogFiles(), before);
}

// Runs killed at random moments, a hundred in all, on a fresh folder and on one with results of
// complete runs; then complete runs. The XML file parses after each complete run and holds the
// result of every complete run (the killed runs run another item, so the complete runs' results
// are counted apart).
class KilledRunsTest : public ResultFilesFastTest, public ::testing::WithParamInterface<bool> {
 protected:
  // Starts a scenario run and ends it after `delayMs` of real time when it is still running.
  void RunKilledAfter(int delayMs) {
    const auto waitMs = static_cast<plat::DWORD>(delayMs / kTimeScale);  // the platform's waits are scaled
    plat::PROCESS_INFORMATION process{};
    ASSERT_TRUE(StartInBackground("-s:Skeleton.ini", process));
    if (plat::WaitForSingleObject(process.hProcess, waitMs) == plat::WAIT_TIMEOUT) {
      plat::TerminateProcess(process.hProcess, 1);
      plat::WaitForSingleObject(process.hProcess, plat::INFINITE);
    }
    plat::CloseHandle(process.hThread);
    plat::CloseHandle(process.hProcess);
  }
  void CompleteRun(int* completeRuns) {
    // A killed run may have left the module restarting (the scenario's restore commands).
    ASSERT_TRUE(testsupport::WaitUntil(
        [&] { return laptop().Output("modem").find("state: restarting") == std::string::npos; }, 30s));
    const InstalledToolRun run = Run("-at:[AT#OK#1000]");
    ASSERT_EQ(run.exitCode, 0) << run.console;
    ++*completeRuns;
    const auto root = ParsedXml();
    ASSERT_NE(root, nullptr);
    ExpectEveryDataInAResult(*root);
    EXPECT_EQ(DataNamed(*root, "SEND_CHECK_AT").size(), static_cast<std::size_t>(*completeRuns));
  }
};

TEST_P(KilledRunsTest, TheXmlFileStaysWellFormedAndKeepsEveryCompleteRun) {
  UseLink(ToolLink::Com);
  Scenario("CHECK FIRMWARE\r\nSWITCH_SIM_CARD_SLOT 2\r\nCHECK IMEI\r\nCHECK SN\r\nEND_TEST");
  int completeRuns = 0;
  if (GetParam()) {
    for (int i = 0; i < 2; ++i) CompleteRun(&completeRuns);
  }
  // How long a whole scenario run takes here: the kill moments spread over it.
  const auto start = std::chrono::steady_clock::now();
  RunKilledAfter(60000);
  const int wholeMs = static_cast<int>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count());
  std::mt19937 random(GetParam() ? 2812 : 28);
  std::uniform_int_distribution<int> moment(0, wholeMs + 20);
  // Twenty kills however slow the machine, and up to fifty while 20 s last.
  const auto bound = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  int killed = 0;
  for (; killed < 50 && (killed < 20 || std::chrono::steady_clock::now() < bound); ++killed) {
    SCOPED_TRACE("killed run " + std::to_string(killed));
    RunKilledAfter(moment(random));
    if (killed % 10 == 9) CompleteRun(&completeRuns);
  }
  EXPECT_GE(killed, 20) << "runs killed within the time bound";
  std::cerr << killed << " runs killed, a whole run takes " << wholeMs << " ms\n";
  CompleteRun(&completeRuns);
  CompleteRun(&completeRuns);
}

INSTANTIATE_TEST_SUITE_P(Folders, KilledRunsTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? std::string("WithResults") : std::string("Fresh"); });

}  // namespace
