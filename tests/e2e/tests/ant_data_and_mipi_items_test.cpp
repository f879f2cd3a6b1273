// "-f:ANT_CONFIG_TABLE" at a K414 station with the test tool installed: the antenna-data table
// merged, written into both copies and read back (whole over the COM port; over Mobile Broadband
// in ranges whose commands and answers the AT tunnel carries), stored and read back; the MIPI tuners set up and both tuner tables written,
// the set-up and table 1 read back. Refused words and values reach nothing of the module.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "table_station.h"

namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

// The part that reads and writes of the antenna table have in common, in both copies, up to the
// opening bracket of the range. What follows tells them apart: a read ends in "_data?", a write
// carries "={" and the words.
constexpr char kLutWrite[] = ".sr_ci_rfc_ant_data_lut[";

// Seeds the module's comp copy and the tool's input file with words of known length, then takes
// the traced commands apart to see which ranges were read and written. Seeding and expectation
// must be given the same word function: UseLongWords(f) goes with MergedLongWordTable(f), else the
// words outside the bands' positions differ.
class K414AntennaDataTest : public TableStationTest {
 protected:
  K414AntennaDataTest() : TableStationTest("wendrick-k414") {}

  // Ten-digit words, so that neither the merged table fits one tunnel command nor a whole copy's
  // answer the tunnel's 2047-character answer area: the module's comp copy holds 3000000000 + k at
  // position k, the file 4000000000 + the position for the Velmar category's bands.
  static unsigned LongWord(int k) { return 3000000000u + k; }
  // Words whose whole table still fits one answer before the write (9 digits, 8 at positions 1 to
  // 7: 2044 characters with the answer's frame) but no longer after it, once the file's ten-digit
  // words and the GPO word have taken their positions.
  static unsigned NearlyFullWord(int k) { return k >= 1 && k <= 7 ? 10000000u + k : 100000000u + k; }
  // Writes all 204 words into the comp copy directly, without the tool, then gives the tool a file
  // with one word for each entry of kBands. The ASSERT inside leaves only this helper when it
  // fails; the calling test runs on, with the failure recorded.
  void UseLongWords(unsigned (*moduleWord)(int) = LongWord) {
    std::string words;
    for (int k = 0; k < 204; ++k) words += (k == 0 ? "" : ",") + std::to_string(moduleWord(k));
    ASSERT_THAT(
        ModemAnswer("at@nvm:fix_rf_antdata_comp.sr_ci_rfc_ant_data_lut[0,203].sr_ci_rfc_ant_data={" + words + "}"),
        HasSubstr("OK"));
    // Marked after the seeding, because the seeding command has the same form as a whole-copy
    // write and would otherwise be taken for one of the tool's own.
    MarkTrace();
    std::string ini = "[K414_ANT_CONFIG_TABLE_PARAM]\r\n";
    // The sum has to stay unsigned: 4000000000 is beyond a 32-bit int, while the largest word
    // here, 4000000198 for B28A, is still below the limit of 4294967295.
    for (const auto& [key, position] : kBands) ini += key + "=" + std::to_string(4000000000u + position) + "\r\n";
    Write("AntConfigTable.ini", ini);
  }
  // The table the module must hold afterwards: the GPO word at 0, the file's words at the bands'
  // positions, the module's words elsewhere.
  static std::string MergedLongWordTable(unsigned (*moduleWord)(int) = LongWord) {
    // Only the positions matter here, so the band names are dropped and the lookup in the loop is
    // by position.
    std::set<int> positions;
    for (const auto& band : kBands) positions.insert(band.second);
    std::string list;
    for (int k = 0; k < 204; ++k) {
      // The order of the choice is the rule of the merge: position 0 is the GPO word whatever else
      // is there, then the file's word, then the module's. With LongWord, position 48 (B17) gives
      // 4000000048 and position 49, which no band uses, keeps 3000000049.
      const unsigned word = k == 0 ? 4294443008u : positions.count(k) ? 4000000000u + k : moduleWord(k);
      list += (k == 0 ? "" : ",") + std::to_string(word);
    }
    return list;
  }
  // The ranges of one copy's reads, in order.
  std::vector<std::string> ReadRanges(const std::vector<std::string>& commands, const std::string& copy) {
    // Keeps the text between the first pair of brackets, so a read of "lut[0,183]" gives "0,183".
    // Repeated reads stay in the list, which lets a caller tell one pass over the table from two.
    std::vector<std::string> ranges;
    for (const std::string& command : commands) {
      if (command.find(copy + kLutWrite) == std::string::npos || command.find("_data?") == std::string::npos) continue;
      const std::size_t open = command.find('[') + 1;
      ranges.push_back(command.substr(open, command.find(']') - open));
    }
    return ranges;
  }
  // The words one copy's writes carried, joined in order, and the writes' ranges.
  void CollectWrites(const std::vector<std::string>& commands, const std::string& copy, std::string& words,
                     std::vector<std::string>& ranges) {
    // Each command is taken by value because its line end is cut off below. Words and ranges are
    // appended to what the caller passes in, so both must start empty for each copy.
    for (std::string command : commands) {
      if (command.find(copy + kLutWrite) == std::string::npos || command.find('=') == std::string::npos) continue;
      // The trace shows CR LF as four visible characters, backslash r backslash n. They are
      // removed so that the length check counts the command alone and the closing brace is the
      // last character, which the cutting of the words relies on.
      if (command.size() >= 4 && command.compare(command.size() - 4, 4, "\\r\\n") == 0)
        command.resize(command.size() - 4);
      // With its real CR LF a command of 1021 characters takes 1023 bytes, which leaves at least
      // one zero byte in a request of 1024.
      EXPECT_LE(command.size(), 1021u) << command;
      const std::size_t open = command.find('[') + 1;
      ranges.push_back(command.substr(open, command.find(']') - open));
      const std::size_t brace = command.find('{') + 1;
      // The last character, the closing brace, is left out, and a comma is put between the words
      // of two commands. Ranges written one after the other thus join into the same text as a
      // single list of 204 words.
      words += (words.empty() ? "" : ",") + command.substr(brace, command.size() - brace - 1);
    }
  }

  // File key and table position of each band. The positions are distinct multiples of 6 from 48 to
  // 198, so no two bands share a word and none meets the GPO word at 0 or the shorter words at 1
  // to 7 of NearlyFullWord.
  static inline const std::vector<std::pair<std::string, int>> kBands = {
      {"B1", 162},  {"B2", 150},   {"B3", 144}, {"B4", 138},  {"B5", 102},  {"B7", 180}, {"B8", 114},
      {"B12", 60},  {"B13", 54},   {"B17", 48}, {"B18", 72},  {"B19", 78},  {"B20", 96}, {"B26", 84},
      {"B28B", 90}, {"B28A", 198}, {"B29", 66}, {"B30", 168}, {"B41", 186}, {"B66", 132}};
};

// Follows the merged table through the whole item: the words in the write commands, the ranges
// they cover, the module's contents afterwards, the reads, and the reports. The command list is
// copied before the test asks the module itself, so the test's own reads cannot be counted as the
// tool's.
TEST_F(K414AntennaDataTest, OverTheTunnelTheTableGoesInRangesThatFitAndBothCopiesReadBackMerged) {
  UseLongWords();
  const StationRun run = Run("-f:ANT_CONFIG_TABLE,GPO,MAIN");
  EXPECT_EQ(run.exitCode, 0);
  const std::vector<std::string> commands = Commands("tunnel");
  // Both copies must end up with the same table, though only comp was seeded: the words outside
  // the bands come from the comp copy for main as well.
  for (const char* copy : {"fix_rf_antdata_comp", "fix_rf_antdata_main"}) {
    std::string words;
    std::vector<std::string> ranges;
    CollectWrites(commands, copy, words, ranges);
    EXPECT_EQ(words, MergedLongWordTable()) << copy;
    // Ranges one after the other from 0 to 203, each command within the tunnel's request.
    ASSERT_GE(ranges.size(), 2u) << copy;
    EXPECT_EQ(ranges.front().substr(0, 2), "0,");
    EXPECT_EQ(ranges.back().substr(ranges.back().find(',')), ",203");
    // std::stoi stops at the comma, so it gives a range's start; the end is parsed from behind the
    // comma. "0,183" followed by "184,203" passes since 183 + 1 is 184, while a gap or an overlap
    // of a single word fails.
    for (std::size_t i = 1; i < ranges.size(); ++i) {
      EXPECT_EQ(std::stoi(ranges[i - 1].substr(ranges[i - 1].find(',') + 1)) + 1, std::stoi(ranges[i]))
          << ranges[i - 1] << " " << ranges[i];
    }
    EXPECT_THAT(ModemAnswer(std::string("at@nvm:") + copy + ".sr_ci_rfc_ant_data_lut[0,203].sr_ci_rfc_ant_data?"),
                HasSubstr("{" + MergedLongWordTable() + "}"));
  }
  // Each read asks for as many ten-digit words as the answer area holds; the comp copy is read
  // before the write and again after it.
  EXPECT_THAT(ReadRanges(commands, "fix_rf_antdata_comp"), ElementsAre("0,183", "184,203", "0,183", "184,203"));
  // One pass for main against two for comp: main is read back after the write but is not a source
  // of the merge.
  EXPECT_THAT(ReadRanges(commands, "fix_rf_antdata_main"), ElementsAre("0,183", "184,203"));
  EXPECT_THAT(CsvLines(), ElementsAre("\"ANT_CONFIG_TABLE_GPO_MAIN\",0,\"OK\",\"N/A\",\"N/A\",\"0\""));
  EXPECT_THAT(Xml(), HasSubstr("<Data name=\"ANT_CONFIG_TABLE_GPO_MAIN\" value=\"OK\"/>"));
  EXPECT_THAT(run.console,
              HasSubstr("Note:Please Reset Your Device!!!\n\n\"ANT_CONFIG_TABLE_GPO_MAIN\",\"PASS\",\"OK\""));
  // The log shows the table as one list although it came in two answers, with a comma after the
  // last word too.
  EXPECT_THAT(RunLog(), HasSubstr("Read Ant Config Table Value From Module:\r\n" + MergedLongWordTable() + ",\r\n"));
  // A section of unstored values in the module's state would mean that a copy was written but not
  // stored.
  EXPECT_THAT(laptop.Read("modem/state.ini"), Not(HasSubstr("[nvm_unstored]")));
}

// A correct write whose read-back no longer fits one answer of the tunnel passes: the copies are
// read back in ranges, not cut at the answer area and reported "Check Write Fail".
TEST_F(K414AntennaDataTest, ACorrectWriteWhoseTableOutgrowsOneTunnelAnswerPasses) {
  // Before the write the table's answer is 2032 characters of words and commas plus 12 of frame,
  // 2044 in all. The write gives the 20 bands' words and the word at 0 one digit more each, so the
  // same answer would take 2065, over the 2047 the tunnel holds.
  UseLongWords(NearlyFullWord);
  const StationRun run = Run("-f:ANT_CONFIG_TABLE,GPO,MAIN");
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_THAT(CsvLines(), ElementsAre("\"ANT_CONFIG_TABLE_GPO_MAIN\",0,\"OK\",\"N/A\",\"N/A\",\"0\"")) << RunLog();
  EXPECT_THAT(RunLog(),
              HasSubstr("Read Ant Config Table Value From Module:\r\n" + MergedLongWordTable(NearlyFullWord) + ",\r\n"));
  EXPECT_THAT(RunLog(), Not(HasSubstr("Check Write Fail")));
}

// The merged table is 204 words of ten digits and 203 commas, 2243 characters, which no single
// tunnel command could carry. Over the COM port it must go out undivided, exactly once for each
// copy.
TEST_F(K414AntennaDataTest, OverTheComPortEachCopyGoesWholeInOneCommand) {
  UseLongWords();
  UseComPort();
  const StationRun run = Run("-f:ANT_CONFIG_TABLE,GPO,MAIN");
  EXPECT_EQ(run.exitCode, 0);
  for (const char* copy : {"fix_rf_antdata_comp", "fix_rf_antdata_main"}) {
    const std::string table = std::string("at@nvm:") + copy + kLutWrite;
    std::vector<std::string> writes;
    for (const std::string& command : CommandsStartingWith("com", table)) {
      // The prefix also matches the reads of the copy; only a write has "={" after the range.
      if (command.find("={") != std::string::npos) writes.push_back(command);
    }
    EXPECT_THAT(writes, ElementsAre(table + "0,203].sr_ci_rfc_ant_data={" + MergedLongWordTable() + "}"))
        << ModemTrace();
  }
  EXPECT_THAT(CsvLines(), ElementsAre("\"ANT_CONFIG_TABLE_GPO_MAIN\",0,\"OK\",\"N/A\",\"N/A\",\"0\""));
}

// One choice of words and the number of commands to the antenna-data variables expected from it,
// beyond table reads, table writes and stores.
struct DefaultsCase {
  const char* name;
  const char* option;
  std::size_t defaults;
};

class K414AntennaDataDefaults : public K414AntennaDataTest, public ::testing::WithParamInterface<DefaultsCase> {};

// Counts by exclusion: a command to either copy that neither touches the table nor stores it is
// taken as a default. The item has to pass in each case, also where no default goes out.
TEST_P(K414AntennaDataDefaults, TheWordsDecideWhichDefaultsGoOut) {
  const StationRun run = Run(GetParam().option);
  EXPECT_EQ(run.exitCode, 0);
  std::size_t defaults = 0;
  for (const std::string& command : CommandsStartingWith("tunnel", "at@nvm:fix_rf_antdata_")) {
    if (command.find("_ant_data_lut[") == std::string::npos && command.find("store_nvm") == std::string::npos)
      ++defaults;
  }
  EXPECT_EQ(defaults, GetParam().defaults) << ModemTrace();
  // Asserted, not just expected, because the next line reads element 0.
  ASSERT_EQ(CsvLines().size(), 1u);
  EXPECT_THAT(CsvLines()[0], HasSubstr(",0,\"OK\",\"N/A\",\"N/A\",\"0\""));
}

// With GPO the second word changes the count, 22 for MAIN and 20 for DIV; with SW none is sent.
INSTANTIATE_TEST_SUITE_P(Words, K414AntennaDataDefaults,
                         ::testing::Values(DefaultsCase{"GpoMain", "-f:ANT_CONFIG_TABLE,GPO,MAIN", 22},
                                           DefaultsCase{"GpoOtherTable", "-f:ANT_CONFIG_TABLE,GPO,DIV", 20},
                                           DefaultsCase{"OtherMode", "-f:ANT_CONFIG_TABLE,SW,MAIN", 0}),
                         [](const auto& info) { return std::string(info.param.name); });

// The file's words are checked before the module is asked for anything: even the read of the comp
// copy, which would start with "at@nvm", must be missing from the trace. The hexadecimal form is
// refused although its value, 16, would be in range.
TEST_F(K414AntennaDataTest, AWordTheModuleCannotTakeIsShownAndNothingIsSent) {
  ReplaceLine("AntConfigTable.ini", "B7=131601", "B7=0x10");
  const StationRun run = Run("-f:ANT_CONFIG_TABLE,GPO,MAIN");
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_THAT(MessageBoxes(), HasSubstr("text=Please Check B7 Value From AntConfigTable.ini.\\nThe Value Should Be "
                                        "0~4294967295\t"));
  EXPECT_THAT(CsvLines(), ElementsAre("\"ANT_CONFIG_TABLE_GPO_MAIN\",1,\"ERROR\",\"N/A\",\"N/A\",\"2\""));
  EXPECT_THAT(run.console, HasSubstr("\"ANT_CONFIG_TABLE_GPO_MAIN\",\"FAIL\",\"ERROR\",\"N/A\",\"N/A\",\"2\""));
  EXPECT_THAT(CommandsStartingWith("tunnel", "at@nvm"), IsEmpty()) << ModemTrace();
  EXPECT_THAT(CommandsStartingWith("tunnel", "at+xact"), IsEmpty());
}

struct ShortTableCase {
  const char* name;
  const char* answer;  // the module's answer to the comp copy's read
  const char* logLine;
};

class K414AntennaDataShortTable : public K414AntennaDataTest, public ::testing::WithParamInterface<ShortTableCase> {};

TEST_P(K414AntennaDataShortTable, IsNeverWrittenBack) {
  // The end of the range is left open with a star, since how many words the tool asks for in its
  // first read depends on the tunnel's limits and is not what this test is about.
  AddFault(
      std::string("tunnel | at@nvm:fix_rf_antdata_comp.sr_ci_rfc_ant_data_lut[0,*].sr_ci_rfc_ant_data? | answer ") +
      GetParam().answer);
  const StationRun run = Run("-f:ANT_CONFIG_TABLE,GPO,MAIN");
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_THAT(CsvLines(), ElementsAre("\"ANT_CONFIG_TABLE_GPO_MAIN\",1,\"ERROR\",\"N/A\",\"N/A\",\"2\""));
  for (const std::string& command : CommandsStartingWith("tunnel", "at@nvm")) {
    EXPECT_THAT(command, Not(HasSubstr("_ant_data_lut[0,203].sr_ci_rfc_ant_data={")));
    EXPECT_THAT(command, Not(HasSubstr("store_nvm")));
  }
  EXPECT_THAT(RunLog(), HasSubstr(GetParam().logLine));
}

// The first answer is well formed and ends in OK but has 3 words where the table has 204. The
// second stops before its closing brace and its OK. They are told apart in the log only; the
// record is the same for both.
INSTANTIATE_TEST_SUITE_P(
    Answers, K414AntennaDataShortTable,
    ::testing::Values(ShortTableCase{"ThreeWords", R"(\r\n{0,1,2}\r\n\r\nOK\r\n)",
                                     "Ant Config Table Holds A Value The Module Does Not Take, Nothing Written"},
                      ShortTableCase{"CutBeforeItsEnd", R"(\r\n{0,1,2,3)",
                                     "The Module's Ant Config Table Answer Is Incomplete"}),
    [](const auto& info) { return std::string(info.param.name); });

// Unlike a refused value, a missing word leaves no record at all, and the exit code is still 0.
// The one command in the trace, ati7, shows that the run ended before the item sent anything.
TEST_F(K414AntennaDataTest, AMissingSecondWordEndsTheRunWithoutARecord) {
  const StationRun run = Run("-f:ANT_CONFIG_TABLE,GPO");
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_THAT(CsvLines(), IsEmpty());
  EXPECT_THAT(CommandsStartingWith("tunnel", "at"), ElementsAre("ati7\\r\\n"));
}

TEST_F(K414AntennaDataTest, TheScenarioCommandRunsTheItemWithItsText) {
  std::string skeleton = Read("Skeleton.ini");
  // Replaces everything before END_TEST with the one command and keeps the rest of the file. In a
  // scenario a space parts the item from its words, where the option has a comma; the record's
  // name comes out the same.
  Write("Skeleton.ini", "ANT_CONFIG_TABLE GPO,MAIN\r\n" + skeleton.substr(skeleton.find("END_TEST")));
  const StationRun run = Run("-s:Skeleton.ini");
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_THAT(CsvLines(), ElementsAre("\"ANT_CONFIG_TABLE_GPO_MAIN\",0,\"OK\",\"N/A\",\"N/A\",\"0\""));
}

// The shipped MIPI tables as the item writes them.
const std::string kMipiTuner0Table0 =
    "AT+GTANTMIPICFG=0,0,0,27,1,25,8,24,15,23,22,17,29,30,36,19,43,20,50,10,57,9,64,8,71,12,78,13,85,16,92,21,99,14,"
    "106,"
    "33,120,15,113,11,127,28,134,32,141,26,148,29,155,31,162,22,169";
// After the tuner, a 0 and the table number come pairs of index and value. The indexes stand in
// the same order as in tuner 0's table 0, and each value is 5 higher: index 27 has 6 here and 1
// there.
const std::string kMipiTuner1Table0 =
    "AT+GTANTMIPICFG=1,0,0,27,6,25,13,24,20,23,27,17,34,30,41,19,48,20,55,10,62,9,69,8,76,12,83,13,90,16,97,21,104,14,"
    "111,33,125,15,118,11,132,28,139,32,146,26,153,29,160,31,167,22,174";
// Table 1 of tuner 0: each value is 3 above the one in its table 0, so index 33 has 123 instead of
// 120.
const std::string kMipiTuner0Table1 =
    "AT+GTANTMIPICFG=0,0,1,27,4,25,11,24,18,23,25,17,32,30,39,19,46,20,53,10,60,9,67,8,74,12,81,13,88,16,95,21,102,14,"
    "109,33,123,15,116,11,130,28,137,32,144,26,151,29,158,31,165,22,172";
// Each value is 8 above tuner 0's table 0, the 5 of the second tuner and the 3 of the second table
// together: index 33 has 128.
const std::string kMipiTuner1Table1 =
    "AT+GTANTMIPICFG=1,0,1,27,9,25,16,24,23,23,30,17,37,30,44,19,51,20,58,10,65,9,72,8,79,12,86,13,93,16,100,21,107,14,"
    "114,33,128,15,121,11,135,28,142,32,149,26,156,29,163,31,170,22,177";

// The two lists are the complete traffic of a run on each channel, in order, so a command that is
// added, dropped or moved in the item has to be changed here too.
struct MipiCase {
  const char* name;
  const char* words;
  std::vector<std::string> tunnel;
  std::vector<std::string> maker;
};

class MipiItemTest : public TableStationTest, public ::testing::WithParamInterface<MipiCase> {
 protected:
  MipiItemTest() : TableStationTest("wendrick-k414") {}
};

// Tunnel commands are traced with their line end and maker commands without it, so the case lists
// hold bare commands and the end is added for the tunnel only.
std::vector<std::string> Lines(std::vector<std::string> commands, const char* end) {
  for (std::string& command : commands) command += end;
  return commands;
}

TEST_P(MipiItemTest, SetsUpTheTunersWritesBothTablesAndReadsBackTable1) {
  const MipiCase& c = GetParam();
  const StationRun run = Run(std::string("-f:ANT_CONFIG_TABLE,") + c.words);
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_THAT(Commands("tunnel"), ElementsAreArray(Lines(c.tunnel, "\\r\\n"))) << ModemTrace();
  EXPECT_THAT(Commands("maker"), ElementsAreArray(c.maker));
  std::string name = std::string("ANT_CONFIG_TABLE_") + c.words;
  // The record's name is the option's words with underscores for commas, as in
  // ANT_CONFIG_TABLE_MIPI_SW_CONTROL_2TUNER_DOUBLETABLE.
  for (char& ch : name) ch = ch == ',' ? '_' : ch;
  EXPECT_THAT(CsvLines(), ElementsAre("\"" + name + "\",0,\"OK\",\"N/A\",\"N/A\",\"0\""));
  EXPECT_THAT(Xml(), HasSubstr("<Data name=\"" + name + "\" value=\"OK\"/>"));
  EXPECT_THAT(run.console, HasSubstr("Note:Please Reset Your Device!!!\n\n\"" + name + "\",\"PASS\",\"OK\""));
  const std::string log = RunLog();
  EXPECT_THAT(
      log,
      HasSubstr("Check USID, PM TRIGGER, START UP TIME Value After Write Ant Config Value To Module Successfully!"));
  EXPECT_THAT(log, HasSubstr("Write Mipi Antenna Value To Module Successfully!"));
  // Both of tuner 0's tables are in the module: index 33 (band 28A) of table 0 and of table 1.
  const std::string tables = ModemAnswer("AT+GTANTMIPICFG=0,0");
  EXPECT_THAT(tables, HasSubstr("+GTANTMIPICFG: 0,0,0,"));
  // One match across the line break shows both that table 0 ends with index 33 and that table 1
  // follows it. The module lists 33 last, after 32, though the command sends it in the middle.
  EXPECT_THAT(tables, HasSubstr(",32,141,33,120\\r\\n+GTANTMIPICFG: 0,0,1,"));
  EXPECT_THAT(tables, HasSubstr(",32,144,33,123\\r\\n"));
}

// SW_CONTROL and HW_CONTROL differ in the control mode sent, 1 or 0. With 1TUNER each command that
// starts with tuner 1 is gone, from the set-up, the table writes and the maker reads alike.
INSTANTIATE_TEST_SUITE_P(
    Words, MipiItemTest,
    ::testing::Values(MipiCase{"TwoTunersSoftware",
                               "MIPI,SW_CONTROL,2TUNER,DOUBLETABLE",
                               {"ati7", "AT+GTANTTUNINGEN=1", "AT+GTANTTUNEMODE=1", "AT+GTANTCTRLMODE=1",
                                "AT+GTANTTUNERCFG=0,7,20,4,28,28,0,0,0,0,0,0,4,0,63,63,63",
                                "AT+GTANTTUNERCFG=1,6,20,4,28,28,0,0,0,0,0,0,4,0,63,63,63", "AT+GTANTTUNINGEN?",
                                "AT+GTANTTUNEMODE?", "AT+GTANTCTRLMODE?", kMipiTuner0Table0, kMipiTuner1Table0,
                                kMipiTuner0Table1, kMipiTuner1Table1},
                               {"AT+GTANTTUNERCFG?", "AT+GTANTMIPICFG=0,0", "AT+GTANTMIPICFG=1,0"}},
                      MipiCase{"OneTunerHardware",
                               "MIPI,HW_CONTROL,1TUNER,DOUBLETABLE",
                               {"ati7", "AT+GTANTTUNINGEN=1", "AT+GTANTTUNEMODE=1", "AT+GTANTCTRLMODE=0",
                                "AT+GTANTTUNERCFG=0,7,20,4,28,28,0,0,0,0,0,0,4,0,63,63,63", "AT+GTANTTUNINGEN?",
                                "AT+GTANTTUNEMODE?", "AT+GTANTCTRLMODE?", kMipiTuner0Table0, kMipiTuner0Table1},
                               {"AT+GTANTTUNERCFG?", "AT+GTANTMIPICFG=0,0"}}),
    [](const auto& info) { return std::string(info.param.name); });

class MipiItemFailure : public TableStationTest {
 protected:
  MipiItemFailure() : TableStationTest("wendrick-k414") {}
};

// The changed value has seven digits, 1010000, and must not be padded to eight. The message names
// band and tuner from the key: TA0_TU1_B40 becomes Band40 Tuner1.
TEST_F(MipiItemFailure, AValueThatIsNotEightBinaryDigitsIsShownAndNothingIsSent) {
  ReplaceLine("AntConfigTable.ini", "TA0_TU1_B40=10100000", "TA0_TU1_B40=1010000");
  const StationRun run = Run("-f:ANT_CONFIG_TABLE,MIPI,SW_CONTROL,2TUNER,DOUBLETABLE");
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_THAT(MessageBoxes(),
              HasSubstr("text=Please Check Band40 Tuner1 Value\\nThe Value Should Be 00000000~11111111\t"));
  EXPECT_THAT(CsvLines(),
              ElementsAre("\"ANT_CONFIG_TABLE_MIPI_SW_CONTROL_2TUNER_DOUBLETABLE\",1,\"ERROR\",\"N/A\",\"N/A\",\"2\""));
  EXPECT_THAT(CommandsStartingWith("tunnel", "AT+GTANT"), IsEmpty());
  EXPECT_THAT(Commands("maker"), IsEmpty());
}

// A refused word is reported under the plain item name, without the words, and the reason stands
// in the value column. The words are case-sensitive: "mipi" is refused where "MIPI" is taken.
TEST_F(MipiItemFailure, RefusedWordsFailWithTheirTextUnderTheDriversName) {
  struct Refused {
    const char* option;
    const char* value;
  };
  for (const Refused& r :
       {Refused{"-f:ANT_CONFIG_TABLE,MIPI,SW_CONTROL,2TUNER,TABLE0", "Input Table Parameter Error"},
        Refused{"-f:ANT_CONFIG_TABLE,mipi,SW_CONTROL,2TUNER,DOUBLETABLE", "Input Tuner Tune Mode Parameter Error"},
        Refused{"-f:ANT_CONFIG_TABLE,MIPI,SW_CONTROL,3TUNER,DOUBLETABLE", "Input Tuner Number Parameter Error"}}) {
    // Each run must start without the former one's records, because exactly one line is expected
    // in the table of results.
    std::filesystem::remove_all(folder / "LOG");
    const StationRun run = Run(r.option);
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_THAT(CsvLines(),
                ElementsAre("\"ANT_CONFIG_TABLE\",1,\"" + std::string(r.value) + "\",\"N/A\",\"N/A\",\"2\""))
        << r.option;
  }
  EXPECT_THAT(CommandsStartingWith("tunnel", "AT+GTANT"), IsEmpty());
}

// Needs 2TUNER, since the read of tuner 1's table is sent only then. A missing completion gives
// "No Response" with code 1, not the code 2 of refused input.
TEST_F(MipiItemFailure, ATableReadBackThatDoesNotComeFailsTheStep) {
  AddFault("maker | AT+GTANTMIPICFG=1,0 | nocompletion");
  const StationRun run = Run("-f:ANT_CONFIG_TABLE,MIPI,SW_CONTROL,2TUNER,DOUBLETABLE");
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_THAT(
      CsvLines(),
      ElementsAre("\"ANT_CONFIG_TABLE_MIPI_SW_CONTROL_2TUNER_DOUBLETABLE\",1,\"No Response\",\"N/A\",\"N/A\",\"1\""));
}

// The answer arrives and ends in OK but has no line for table 1 and no pairs. The record therefore
// fails with 1 while its value and code stay "OK" and "0"; which field was missing is said only in
// the log.
TEST_F(MipiItemFailure, AReadBackWithoutTheTablesLineFailsOnItsFirstField) {
  AddFault(R"(maker | AT+GTANTMIPICFG=0,0 | answer \r\n+GTANTMIPICFG: 0,0,0\r\n\r\nOK\r\n)");
  const StationRun run = Run("-f:ANT_CONFIG_TABLE,MIPI,SW_CONTROL,2TUNER,DOUBLETABLE");
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_THAT(CsvLines(),
              ElementsAre("\"ANT_CONFIG_TABLE_MIPI_SW_CONTROL_2TUNER_DOUBLETABLE\",1,\"OK\",\"N/A\",\"N/A\",\"0\""));
  EXPECT_THAT(RunLog(), HasSubstr("Check Table1 Tuner0 B17 Value After Write Ant Config Value To Module Fail!"));
}

// The missing file is reported twice, in a message box and as the value of a failed record, and
// the run still exits with 0. No tuner command may go out before the file has been found.
TEST_F(MipiItemFailure, AMissingTableFileFailsTheItemAfterTheMessage) {
  Remove("AntConfigTable.ini");
  const StationRun run = Run("-f:ANT_CONFIG_TABLE,MIPI,SW_CONTROL,2TUNER,DOUBLETABLE");
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_THAT(MessageBoxes(), HasSubstr("text=AntConfigTable.ini Path Error,Please Check.\t"));
  EXPECT_THAT(CsvLines(), ElementsAre("\"ANT_CONFIG_TABLE_MIPI_SW_CONTROL_2TUNER_DOUBLETABLE\",1,"
                                      "\"AntConfigTable.ini Not Found\",\"N/A\",\"N/A\",\"2\""));
  EXPECT_THAT(CommandsStartingWith("tunnel", "AT+GTANT"), IsEmpty());
}

}  // namespace
