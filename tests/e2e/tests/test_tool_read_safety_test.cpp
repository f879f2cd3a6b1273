// What the test tool reads and writes on a K414 testbed laptop with the tool installed, when the
// bytes are hostile: a scenario file saved with a byte-order mark or holding a Ctrl-Z, one that
// never reaches END_TEST, a per-item copy whose module answer holds "PASS", a receive row with a
// quote in a field, and a module that echoes the access code in its own spellings.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "installed_tool.h"

namespace {

using ::testing::HasSubstr;
using ::testing::Not;

class ReadSafetyTest : public InstalledToolTest {
 protected:
  ReadSafetyTest() : InstalledToolTest("wendrick-k414") {}

  void SetUp() override {
    InstalledToolTest::SetUp();
    if (IsSkipped()) return;
    const std::string shipped = testsupport::ReadFile(folder / "Skeleton.ini");
    const std::size_t at = shipped.find("[DEVICE_INFO]");
    ASSERT_NE(at, std::string::npos) << shipped;
    settings_ = shipped.substr(at);
  }
  // Skeleton.ini as the bytes given, its settings after them.
  void WriteScenarioBytes(const std::string& bytes) {
    testsupport::WriteFile(folder / "Skeleton.ini", bytes + "\r\n" + settings_);
  }
  static int Count(const std::string& text, const std::string& what) {
    int n = 0;
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
  }
  // The XML result file is closed: every Result element ends, and the root too.
  void ExpectXmlClosed() {
    const std::string xml = Xml();
    EXPECT_EQ(Count(xml, "<Result "), Count(xml, "</Result>")) << xml;
    EXPECT_EQ(Count(xml, "<Results>"), 1) << xml;
    EXPECT_TRUE(xml.size() >= 12 && xml.compare(xml.size() - 12, 12, "</Results>\r\n") == 0) << xml;
  }

  std::string settings_;
};

// --- the scenario read as the settings are read ---

struct ScenarioBytesCase {
  const char* name;
  std::string bytes;  // the scenario's lines, settings follow
  int exitCode;
  const char* verdict;  // the scenario log's last line
  int resets;           // RESET lines run
};
void PrintTo(const ScenarioBytesCase& c, std::ostream* os) { *os << c.name; }

class ScenarioBytesTest : public ReadSafetyTest, public ::testing::WithParamInterface<ScenarioBytesCase> {};

TEST_P(ScenarioBytesTest, RunsEveryLineOrEndsAsFailedWithItsFilesClosed) {
  const ScenarioBytesCase& c = GetParam();
  UseLink(ToolLink::Com);
  WriteScenarioBytes(c.bytes);
  ClearLogFolder();
  const InstalledToolRun run = Run("-s:Skeleton.ini");
  EXPECT_EQ(run.exitCode, c.exitCode) << run.console;
  EXPECT_EQ(Count(RunLog(), "\tRESET ===> Time["), c.resets) << RunLog();
  const std::string scenarioLog = ScenarioLog();
  EXPECT_THAT(scenarioLog, HasSubstr(std::string("TEST FINISH RESULT: ") + c.verdict + "\r\n"));
  EXPECT_EQ(Count(scenarioLog, "TEST FINISH RESULT"), 1) << scenarioLog;
  EXPECT_THAT(MessageBoxes(), Not(HasSubstr("RESET"))) << "the first line is a command, mark or not";
  ExpectXmlClosed();
  if (c.exitCode != 0) {
    EXPECT_THAT(run.console, HasSubstr("The scenario ended without END_TEST\nTEST FINISH RESULT: FAIL\n"));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Files, ScenarioBytesTest,
    ::testing::Values(
        ScenarioBytesCase{"SavedWithAByteOrderMark", "\xEF\xBB\xBFRESET\r\nEND_TEST", 0, "PASS", 1},
        ScenarioBytesCase{"AByteOrderMarkAndLfLineEnds", "\xEF\xBB\xBFRESET\nRESET\nEND_TEST", 0, "PASS", 2},
        // A Ctrl-Z is a byte of its line: the lines after it run, END_TEST is reached.
        ScenarioBytesCase{"ACtrlZLineGoesOn", "RESET\r\n\x1A\r\nRESET\r\nEND_TEST", 0, "PASS", 2},
        ScenarioBytesCase{"AMarkAndACtrlZ", "\xEF\xBB\xBFRESET\r\n\x1A\r\nRESET\r\nEND_TEST", 0, "PASS", 2},
        ScenarioBytesCase{"ACtrlZBeforeEndTestEndsThere", "RESET\r\n\x1A" "END_TEST", 0, "PASS", 1},
        // END_TEST never reached: failed, the tool's error exit.
        ScenarioBytesCase{"ACtrlZInPlaceOfEndTest", "RESET\r\n\x1A", 255, "FAIL", 1},
        ScenarioBytesCase{"NoEndTestLine", "RESET\r\nRESET", 255, "FAIL", 2}),
    [](const auto& info) { return std::string(info.param.name); });

// --- the result check reads the item's own verdict ---

struct OwnVerdictCase {
  const char* name;
  const char* rule;  // fault rule for the firmware item's run ("" none)
  const char* itemWord;
  const char* checkWord;
};
void PrintTo(const OwnVerdictCase& c, std::ostream* os) { *os << c.name; }

class OwnVerdictTest : public ReadSafetyTest, public ::testing::WithParamInterface<OwnVerdictCase> {};

TEST_P(OwnVerdictTest, TheCheckCountsTheItemsVerdictNotTheTextPass) {
  const OwnVerdictCase& c = GetParam();
  UseLink(ToolLink::Com);
  ClearLogFolder();
  AddFaults(c.rule);
  InstalledToolRun run = Run("-f:FIRMWARE");
  EXPECT_THAT(run.console, HasSubstr(std::string("\"CHECK_FIRMWARE\",\"") + c.itemWord + "\""));
  ASSERT_EQ(laptop().Testbed("faults clear"), 0);

  const std::string skeleton = std::string(kFolder) + "\\Skeleton.ini";
  ASSERT_TRUE(plat::WritePrivateProfileStringA("CHECK_TEST_ITEMS_RESULTS", "ITEM_1", "CHECK_FIRMWARE.txt", skeleton.c_str()));
  run = Run("-f:CHECK_TEST_ITEMS_RESULTS,STATION,1,1");
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(testsupport::ReadFile(folder / "LOG" / "STATION.txt"), c.checkWord);
  EXPECT_THAT(run.console, HasSubstr(std::string("\"CHECK_TEST_ITEMS_RESULTS_1_1\",\"") + c.checkWord + "\""));
}

INSTANTIATE_TEST_SUITE_P(
    Answers, OwnVerdictTest,
    ::testing::Values(OwnVerdictCase{"APassedItemPasses", "", "PASS", "PASS"},
                      OwnVerdictCase{"AFailedItemWhoseAnswerHeldPassFails",
                                     "any | ATI8 | answer \\r\\n\"PASS\" +CME ERROR: 3\\r\\n", "FAIL", "FAIL"},
                      OwnVerdictCase{"AnAnswerOfTwoVerdictShapedLinesFails",
                                     "any | ATI8 | answer \\r\\n\"CHECK_FIRMWARE\",\"PASS\",\"1\"\\r\\nERROR\\r\\n",
                                     "FAIL", "FAIL"}),
    [](const auto& info) { return std::string(info.param.name); });

// --- receive rows: CSV quoting and one console line per verdict ---

// The fields of one CSV row with its quoting undone; empty when the row is malformed.
std::vector<std::string> CsvFields(const std::string& row) {
  std::vector<std::string> fields;
  std::size_t i = 0;
  while (true) {
    std::string field;
    if (i < row.size() && row[i] == '"') {
      ++i;
      while (true) {
        if (i >= row.size()) return {};
        if (row[i] == '"') {
          if (i + 1 < row.size() && row[i + 1] == '"') {
            field += '"';
            i += 2;
            continue;
          }
          ++i;
          break;
        }
        field += row[i++];
      }
    } else {
      while (i < row.size() && row[i] != ',') {
        if (row[i] == '"') return {};
        field += row[i++];
      }
    }
    fields.push_back(field);
    if (i == row.size()) return fields;
    if (row[i] != ',') return {};
    ++i;
  }
}

TEST_F(ReadSafetyTest, ReceiveRowsKeepTheirFieldsAndEachVerdictIsAConsoleLine) {
  UseLink(ToolLink::Com);
  ASSERT_EQ(laptop().Testbed("signal set lte.7.main -55"), 0);
  WriteScenarioBytes("LTE_RX RSSI_MAIN,7,3100,-60,10\r\nLTE_RX RSSI_MAIN,7\",3100,-60,10\r\nEND_TEST");
  ClearLogFolder();
  const InstalledToolRun run = Run("-s:Skeleton.ini");
  EXPECT_EQ(run.exitCode, 0);

  std::vector<std::string> names;
  for (std::string row : testsupport::Lines(Csv())) {
    if (!row.empty() && row.back() == '\r') row.pop_back();
    if (row.empty()) continue;
    const std::vector<std::string> fields = CsvFields(row);
    ASSERT_EQ(fields.size(), 6u) << row;
    names.push_back(fields[0]);
  }
  EXPECT_THAT(names, ::testing::ElementsAre("TEST", "LTE_RX_RSSI_MAIN_B7", "LTE_RX_RSSI_MAIN_B7\""));

  // Each verdict's display line of the run log is a whole line of the console.
  std::vector<std::string> consoleLines;
  for (std::string line : testsupport::Lines(run.console)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    consoleLines.push_back(line);
  }
  int verdicts = 0;
  for (std::string line : testsupport::Lines(RunLog())) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.rfind("\"LTE_RX_RSSI_", 0) != 0) continue;
    ++verdicts;
    EXPECT_THAT(consoleLines, ::testing::Contains(line)) << run.console;
  }
  EXPECT_EQ(verdicts, 2) << RunLog();
}

// --- access codes in the spellings a module echoes them in ---

// The text with blanks, commas, tabs, line ends, braces and "0x" left out, in lower case: a code's
// hex digits show however they were spelt.
std::string HexDigitsOnly(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '0' && i + 1 < text.size() && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
      ++i;
      continue;
    }
    if (std::strchr(" ,\t\r\n{}", c) != nullptr) continue;
    out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  return out;
}

class EchoedCodeTest : public ReadSafetyTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(EchoedCodeTest, NeverReachesTheLogsTheResultFilesOrTheConsole) {
  UseLink(ToolLink::Com);
  ClearLogFolder();
  AddFault(std::string("com | at@sec:code_verify* | answer \\r\\n+SEC: ") + GetParam() +
           "\\r\\nresult_cause = 5\\r\\n\\r\\nOK\\r\\n");
  const InstalledToolRun run = Run("-f:CHECK_ACCESS_LEVEL_ON");
  EXPECT_EQ(run.exitCode, 0);
  constexpr char kFirstCodeHex[] = "3538323738353732";  // the default first code's bytes
  EXPECT_THAT(HexDigitsOnly(run.console), Not(HasSubstr(kFirstCodeHex))) << run.console;
  std::error_code ec;
  int files = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder / "LOG", ec)) {
    if (!entry.is_regular_file()) continue;
    ++files;
    const std::string text = testsupport::ReadFile(entry.path());
    EXPECT_THAT(HexDigitsOnly(text), Not(HasSubstr(kFirstCodeHex))) << entry.path() << "\n" << text;
  }
  EXPECT_GT(files, 0);
  const std::string log = RunLog();
  EXPECT_TRUE(log.find("+SEC: ***") != std::string::npos || log.find("+SEC: {***}") != std::string::npos) << log;
}

INSTANTIATE_TEST_SUITE_P(Spellings, EchoedCodeTest,
                         ::testing::Values("0x35 0x38 0x32 0x37 0x38 0x35 0x37 0x32", "35,38,32,37,38,35,37,32",
                                           "{0x35,0x38,0x32,0x37,\\r\\n0x38,0x35,0x37,0x32}",
                                           "{35, 38, 32, 37,\\r\\n 38, 35, 37, 32}"),
                         [](const auto& info) { return "Spelling" + std::to_string(info.index); });

}  // namespace
