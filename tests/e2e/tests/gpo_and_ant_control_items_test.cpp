// "-f:ANT_CONFIG_TABLE" at K416 and K412 stations with the test tool installed: the K416 GPO
// tables written exactly as the item builds them (trailing comma kept) and found in the module's
// read-back; the K412 antenna-control defaults and pattern table in NVM, read back entry by entry.
// Refused tables reach nothing of the module; a missing AntConfigTable.ini ends the tool.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "table_station.h"

namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

// The parameter texts of the shipped K416 tables.
const std::string kGpoTable0 =
    "0,0,0,1,3,2,1,3,4,4,2,5,5,6,3,7,6,8,4,9,7,10,5,11,8,12,6,13,9,14,7,15,10,16,8,17,11,18,9,19,12,20,10,21,13,22,11,"
    "23,14,24,12,25,15,26,13,27,0,28,14,29,1,30,15,31,2,32,0,33,3,34,1,35,4,36,2,37,5,38,3,39,6,40,4,41,7,42,5,43,8,44,"
    "6,45,9,46,7,47,10,48,8,49,11,50,9,51,12,";
// Like the table above, the first number is the table's own index and the rest are pairs of entry
// and value, entries 0 to 51. So "1,0,5,1,8," means table 1, entry 0 holds 5, entry 1 holds 8.
// Values stay within 0 to 15, and the last pair ends in a comma that the commands must carry too.
const std::string kGpoTable1 =
    "1,0,5,1,8,2,6,3,9,4,7,5,10,6,8,7,11,8,9,9,12,10,10,11,13,12,11,13,14,14,12,15,15,16,13,17,0,18,14,19,1,20,15,21,2,"
    "22,0,23,3,24,1,25,4,26,2,27,5,28,3,29,6,30,4,31,7,32,5,33,8,34,6,35,9,36,7,37,10,38,8,39,11,40,9,41,12,42,10,43,"
    "13,"
    "44,11,45,14,46,12,47,15,48,13,49,0,50,14,51,1,";

// `tableWord` goes into the option and also forms the end of the item name in the results; `name`
// only labels the case in the test's name.
struct GpoCase {
  const char* name;
  const char* tableWord;
  bool tuningOn;  // the module's tuning already on before the run
  // Table texts in the order the item must send them; each must also turn up in the module's
  // read-back.
  std::vector<std::string> writes;
};

class GpoItemTest : public TableStationTest, public ::testing::WithParamInterface<GpoCase> {
 protected:
  GpoItemTest() : TableStationTest("wendrick-k416") {}
};

// The whole command list is compared, so an extra, missing or reordered command on the tunnel
// fails the case, not just a wrong table text.
TEST_P(GpoItemTest, WritesTheNamedTablesAsBuiltAndFindsThemInTheReadBack) {
  const GpoCase& c = GetParam();
  if (c.tuningOn) {
    ASSERT_THAT(ModemAnswer("AT+GTANTTUNINGEN=1"), HasSubstr("OK"));
  }
  const StationRun run = Run(std::string("-f:ANT_CONFIG_TABLE,GPO,") + c.tableWord);
  EXPECT_EQ(run.exitCode, 0);
  // The line ends are spelled as backslash text because the trace writes them that way.
  // DOUBLETABLE from a module with tuning off expects 2 + 1 + 2 + 1 = 6 commands; TABLE1 with
  // tuning already on expects 2 + 0 + 1 + 1 = 4, since the item must ask for the state and not
  // switch it on again.
  std::vector<std::string> expected = {"ati7\\r\\n", "AT+GTANTTUNINGEN?\\r\\n"};
  if (!c.tuningOn) expected.push_back("AT+GTANTTUNINGEN=1\\r\\n");
  for (const std::string& table : c.writes) expected.push_back("AT+GTANTGPOCFG=" + table + "\\r\\n");
  expected.push_back("AT+GTANTGPOCFG?\\r\\n");
  EXPECT_EQ(Commands("tunnel"), expected) << ModemTrace();

  const std::string name = std::string("ANT_CONFIG_TABLE_GPO_") + c.tableWord;
  // ElementsAre allows exactly one result line, so two tables written in one run still give a
  // single verdict.
  EXPECT_THAT(CsvLines(), ElementsAre("\"" + name + "\",0,\"OK\",\"N/A\",\"N/A\",\"0\""));
  EXPECT_THAT(Xml(), HasSubstr("<Data name=\"" + name + "\" value=\"OK\"/>"));
  EXPECT_THAT(run.console, HasSubstr("Note:Please Reset Your Device!!!\n\n\"" + name + "\",\"PASS\",\"OK\""));
  const std::string log = RunLog();
  EXPECT_THAT(log, HasSubstr("Input data:[GPO," + std::string(c.tableWord) + "]\r\n"));
  EXPECT_THAT(log, HasSubstr("Get Ant Config Table Value From AntConfigTable.ini:\r\nT0_GD_B1,0,T0_GD_B2,1,"));
  EXPECT_THAT(log, HasSubstr("Compare Module Ant Config Table Value With AntConfigTable.ini Successfully!"));
  // The test asks the module itself here, so the tool's own claim of a successful compare is not
  // the only proof. The question comes after the command list was checked and cannot disturb it.
  const std::string tables = ModemAnswer("AT+GTANTGPOCFG?");
  for (const std::string& table : c.writes) EXPECT_THAT(tables, HasSubstr(table));
}

// The name function turns each case's `name` into the test's suffix, so names must be unique and
// hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(TableWords, GpoItemTest,
                         ::testing::Values(GpoCase{"DoubleTable", "DOUBLETABLE", false, {kGpoTable0, kGpoTable1}},
                                           GpoCase{"Table0", "TABLE0", false, {kGpoTable0}},
                                           GpoCase{"Table1WithTuningAlreadyOn", "TABLE1", true, {kGpoTable1}}),
                         [](const auto& info) { return std::string(info.param.name); });

class GpoItemFailure : public TableStationTest {
 protected:
  GpoItemFailure() : TableStationTest("wendrick-k416") {}
};

// The module takes the write as usual, but the fault replaces its read-back with table 0 less its
// last character. All 52 pairs still match, so only the missing comma can make the compare fail.
TEST_F(GpoItemFailure, AReadBackWithoutTheClosingCommaFailsTheCompare) {
  std::string table0 = kGpoTable0;
  table0.pop_back();
  // Raw strings keep \r\n as backslash text, the form in which the fault rule is written.
  AddFault(R"(tunnel | AT+GTANTGPOCFG? | answer \r\n+GTANTGPOCFG: )" + table0 + R"(\r\n\r\nOK\r\n)");
  const StationRun run = Run("-f:ANT_CONFIG_TABLE,GPO,TABLE0");
  // A failed item still exits with 0; the verdict has to be read from the CSV line or the console.
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_THAT(CsvLines(), ElementsAre("\"ANT_CONFIG_TABLE_GPO_TABLE0\",1,\"Check Write Fail\",\"N/A\",\"N/A\",\"2\""));
  EXPECT_THAT(run.console,
              HasSubstr("\"ANT_CONFIG_TABLE_GPO_TABLE0\",\"FAIL\",\"Check Write Fail\",\"N/A\",\"N/A\",\"2\""));
  EXPECT_THAT(RunLog(), HasSubstr("Compare Module Ant Config Table Value With AntConfigTable.ini Unsuccessfully!"));
}

// The result line still carries the unknown word in its item name. The prefix AT+GTANT covers the
// tuning query as well as the table commands, so neither may be sent.
TEST_F(GpoItemFailure, ATableWordTheItemDoesNotKnowSendsNothing) {
  const StationRun run = Run("-f:ANT_CONFIG_TABLE,GPO,TABLE2");
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_THAT(CsvLines(),
              ElementsAre("\"ANT_CONFIG_TABLE_GPO_TABLE2\",1,\"Input Table Parameter Error\",\"N/A\",\"N/A\",\"2\""));
  EXPECT_THAT(CommandsStartingWith("tunnel", "AT+GTANT"), IsEmpty());
}

struct BadGpoValue {
  const char* name;
  const char* value;
};

class GpoBadValue : public TableStationTest, public ::testing::WithParamInterface<BadGpoValue> {
 protected:
  GpoBadValue() : TableStationTest("wendrick-k416") {}
};

// The bad value sits in table 1 while the run asks for both tables. As no AT+GTANT command may
// appear, table 0 must not be written either: the values have to be checked before the first
// write, not table by table.
TEST_P(GpoBadValue, IsShownForItsBandAndNothingReachesTheModule) {
  ReplaceLine("AntConfigTable.ini", "T1_GE_B28A=9", std::string("T1_GE_B28A=") + GetParam().value);
  const StationRun run = Run("-f:ANT_CONFIG_TABLE,GPO,DOUBLETABLE");
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_THAT(MessageBoxes(),
              HasSubstr("text=Please Check Band28A Value From AntConfigTable.ini.\\nThe Value Should Be 0~15\t"));
  EXPECT_THAT(CsvLines(), ElementsAre("\"ANT_CONFIG_TABLE_GPO_DOUBLETABLE\",1,\"ERROR\",\"N/A\",\"N/A\",\"2\""));
  EXPECT_THAT(run.console, HasSubstr("\"ANT_CONFIG_TABLE_GPO_DOUBLETABLE\",\"FAIL\",\"ERROR\",\"N/A\",\"N/A\",\"2\""));
  EXPECT_THAT(CommandsStartingWith("tunnel", "AT+GTANT"), IsEmpty()) << ModemTrace();
}

// 16 and -1 lie just outside the range. "1,51,15" pasted into the comma-separated parameter would
// add a pair of its own, entry 51 with value 15. "7abc" and "05" would pass a lenient number
// conversion as 7 and 5, so the text itself must be checked.
INSTANTIATE_TEST_SUITE_P(Values, GpoBadValue,
                         ::testing::Values(BadGpoValue{"Sixteen", "16"}, BadGpoValue{"ExtraPairs", "1,51,15"},
                                           BadGpoValue{"TrailingText", "7abc"}, BadGpoValue{"Negative", "-1"},
                                           BadGpoValue{"LeadingZero", "05"}, BadGpoValue{"Empty", ""}),
                         [](const auto& info) { return std::string(info.param.name); });

class K412AntControlTest : public TableStationTest {
 protected:
  // Some seventy commands, each answer waited for 10 s of the laptop's clock: at 0.05 (500 ms) an
  // answer was missed on busy cores under the sanitizers, so the cases run at 0.1.
  K412AntControlTest() : TableStationTest("k412", "0.1") {}
  // Gives the bare path of one pattern entry; callers append "=4096" or the like for a write and
  // "?" for a read.
  static std::string Entry(int i) {
    return "at@nvm:fix_s45_lut.rfc.sr_rfc_antctrl_pattern_lut[" + std::to_string(i) + "].sr_rfc_antctrl_pat_hi";
  }
};

TEST_F(K412AntControlTest, WithoutACommaTheShippedPatternsGoIntoNvmAndReadBackEntryByEntry) {
  const StationRun run = Run("-f:ANT_CONFIG_TABLE");
  EXPECT_EQ(run.exitCode, 0);
  const std::vector<std::string> nvm = CommandsStartingWith("maker", "at@nvm:");
  // 15 commands for the defaults (index 0 to 14, the last a store), 33 for the patterns (31
  // entries at 15 to 45 and two stores at 46 and 47), and 31 reads at 48 to 78. The assertion also
  // guards the fixed indexes below against running past the end.
  ASSERT_EQ(nvm.size(), 15u + 33u + 31u) << ModemTrace();
  EXPECT_EQ(nvm[0], "at@nvm:fix_s45_lut.cust_ovw.sr_tx_reg_res_ovw_cust_lut[0].sr_data=25660");
  EXPECT_EQ(nvm[12], "at@nvm:fix_s45_lut.rfc.sr_rfc_antctrl_mode_lut[7].sr_rfc_antctrl_mode_idx=266");
  EXPECT_EQ(nvm[14], "at@nvm:store_nvm(fix_s45_lut)");
  // The groups in order: band 1 (4, 6, 7), band 3 (10..20), bands 5 and 20 (22..24), band 7 (0, 1),
  // band 8 (25..28), 28B (32, 33, 36, 37), 28A (30, 31, 34, 35); then both stores.
  EXPECT_EQ(nvm[15], Entry(4) + "=4096");
  // Each index checked is the start of a group: 15 plus the 3 entries of band 1 gives 18, plus the
  // 11 of band 3 gives 29, plus 3 gives 32. A group with an entry too many or too few shifts the
  // ones after it.
  EXPECT_EQ(nvm[18], Entry(10) + "=8192");
  EXPECT_EQ(nvm[29], Entry(22) + "=12288");
  EXPECT_EQ(nvm[32], Entry(0) + "=0");
  EXPECT_EQ(nvm[38], Entry(32) + "=8192");
  EXPECT_EQ(nvm[42], Entry(30) + "=12288");
  EXPECT_EQ(nvm[46], "at@nvm:store_nvm(cal_s45_lut)");
  EXPECT_EQ(nvm[47], "at@nvm:store_nvm(fix_s45_lut)");
  // The reads start only after both stores and follow the same order as the writes, from entry 4
  // to entry 35.
  EXPECT_EQ(nvm[48], Entry(4) + "?");
  EXPECT_EQ(nvm[78], Entry(35) + "?");
  EXPECT_THAT(CommandsStartingWith("maker", "at+xact?"), ElementsAre("at+xact?"));

  EXPECT_THAT(CsvLines(), ElementsAre("\"ANT_CONFIG_TABLE\",0,\"OK\",\"N/A\",\"N/A\",\"0\""));
  EXPECT_THAT(Xml(), HasSubstr("<Data name=\"ANT_CONFIG_TABLE\" value=\"OK\"/>"));
  EXPECT_THAT(run.console, HasSubstr("Note:Please Reset Your Device!!!\n\n\"ANT_CONFIG_TABLE\",\"PASS\",\"OK\""));
  const std::string log = RunLog();
  EXPECT_THAT(log, HasSubstr("Input data:[Reserve]\r\n"));
  EXPECT_THAT(log, HasSubstr("Read Ant Config Table Value From Module:\r\nB1,4096,B3,8192,B5&B20,12288,B7,0,B8,4096,"
                             "B28B,8192,B28A,12288,\r\n"));
  // The table in the module: the groups' entries hold the band values; entry 21 is not touched.
  EXPECT_THAT(ModemAnswer(Entry(24) + "?"), HasSubstr("\\r\\n12288\\r\\n"));
  // Entry 21 lies between the groups of band 3 (to 20) and bands 5 and 20 (from 22), so a group
  // reaching one entry too far would show here as 8192 or 12288.
  EXPECT_THAT(ModemAnswer(Entry(21) + "?"), HasSubstr("\\r\\n0\\r\\n"));
  const std::string state = laptop.Read("modem/state.ini");
  EXPECT_THAT(state, HasSubstr("fix_s45_lut.rfc.sr_rfc_antctrl_pattern_lut[37].sr_rfc_antctrl_pat_hi=8192"));
  EXPECT_THAT(state, HasSubstr("cal_s45_lut.rx.sr_rc_en_reg.sr_rc_ant_tune_en=1"));
  // An [nvm_unstored] section in the state file would mean a value was written without a store
  // after it.
  EXPECT_THAT(state, Not(HasSubstr("[nvm_unstored]")));
}

// Entry 34 belongs to band 28A, whose entries are written as 12288. The fault answers only the
// query, with 8192, so the write goes through and one differing entry out of 31 is enough to fail
// the item.
TEST_F(K412AntControlTest, AReadBackThatDiffersNamesTheBand) {
  AddFault(R"(maker | )" + Entry(34) + R"(? | answer \r\n8192\r\n\r\nOK\r\n)");
  const StationRun run = Run("-f:ANT_CONFIG_TABLE");
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_THAT(CsvLines(), ElementsAre("\"ANT_CONFIG_TABLE\",1,\"ERROR\",\"N/A\",\"N/A\",\"2\""));
  EXPECT_THAT(RunLog(),
              HasSubstr("Compare Module Band28A Ant Config Table Value With AntConfigTable.ini Unsuccessfully!"));
}

// 08192 equals 8192 as a number, so the refusal shows that the text must match one of the four
// patterns exactly. Unlike a bad GPO value, which gives a failed result line, this leaves no
// result line in the CSV or on the console.
TEST_F(K412AntControlTest, AValueOutsideTheFourPatternsEndsTheToolBeforeAnyCommand) {
  ReplaceLine("AntConfigTable.ini", "B3=8192", "B3=08192");
  const StationRun run = Run("-f:ANT_CONFIG_TABLE");
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_THAT(MessageBoxes(),
              HasSubstr("text=Please Check Band3 Value From AntConfigTable.ini.\\nThe Value Should Be One "
                        "Of The Following Values:\\n0\\n4096\\n8192\\n12288\t"));
  EXPECT_THAT(CsvLines(), IsEmpty());
  EXPECT_THAT(run.console, Not(HasSubstr("ANT_CONFIG_TABLE")));
  EXPECT_THAT(CommandsStartingWith("maker", "at@nvm"), IsEmpty());
  EXPECT_THAT(CommandsStartingWith("maker", "at+xact"), IsEmpty());
}

struct MissingTableCase {
  const char* name;
  const char* laptop;
  const char* option;
};

class MissingAntConfigTable : public TableStationTest, public ::testing::WithParamInterface<MissingTableCase> {
 protected:
  // GetParam() is static and the parameter is set before the fixture is constructed, so it can
  // already choose the laptop here, in the base class's initializer.
  MissingAntConfigTable() : TableStationTest(GetParam().laptop) {}
};

TEST_P(MissingAntConfigTable, EndsTheToolAfterTheMessageWithoutAVerdict) {
  Remove("AntConfigTable.ini");
  const StationRun run = Run(GetParam().option);
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_THAT(MessageBoxes(), HasSubstr("text=AntConfigTable.ini Path Error,Please Check.\t"));
  EXPECT_THAT(CsvLines(), IsEmpty());
  // The opening quote limits the search to a result line, which starts with the quoted item name.
  EXPECT_THAT(run.console, Not(HasSubstr("\"ANT_CONFIG_TABLE")));
  // One body serves all three modules, so both channels and both command families are checked,
  // whichever of them a module's item would use.
  EXPECT_THAT(CommandsStartingWith("tunnel", "at@nvm"), IsEmpty());
  EXPECT_THAT(CommandsStartingWith("maker", "at@nvm"), IsEmpty());
  EXPECT_THAT(CommandsStartingWith("tunnel", "AT+GTANT"), IsEmpty());
}

// The three options take different paths through the item, with a GPO word, another word or none,
// yet all must end with the same message.
INSTANTIATE_TEST_SUITE_P(
    Items, MissingAntConfigTable,
    ::testing::Values(MissingTableCase{"K416Gpo", "wendrick-k416", "-f:ANT_CONFIG_TABLE,GPO,DOUBLETABLE"},
                      MissingTableCase{"K414AntennaData", "wendrick-k414", "-f:ANT_CONFIG_TABLE,GPO,MAIN"},
                      MissingTableCase{"K412AntennaControl", "k412", "-f:ANT_CONFIG_TABLE"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
