// "-f:TX_POWER_TUNE" at a station with the test tool installed: on a K416 laptop the two
// "AT+GTTXPWR=" lines built from the shipped TxPower.ini and the check of the module's rows; on a
// K414 laptop the merged lists written into both fields of fix_rf_comp and fix_rf_main, stored
// and read back. Failures: a row the module lacks, a value out of range, values too long for the
// command, a module list too short to merge, a missing TxPower.ini.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "table_station.h"

namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

// The first number names the table, 1 for WCDMA, and the rest are rows of three: band, a
// sub-number and the value. The row 5,0,240 comes back in the module's answer as 1,5,0,240.
// TableAnswer cuts this string by commas, so each row must keep exactly three fields.
const std::string kK416Wcdma = "AT+GTTXPWR=1,1,0,235,2,0,235,4,0,235,5,0,240,8,0,240";
// Table 2 is LTE, 45 rows in the same form. A band may have several rows, told apart by the middle
// number: LTE_B41_33=224 in TxPower.ini is the row 41,33,224.
const std::string kK416Lte =
    "AT+GTTXPWR=2,1,0,230,2,0,230,3,0,230,3,4,229,4,0,230,5,0,230,5,4,229,7,0,230,7,4,229,8,0,230,12,0,230,13,0,230,"
    "14,0,230,17,0,230,18,0,230,19,0,230,20,0,230,21,0,230,25,0,230,26,0,230,28,0,230,28,1,229,29,0,230,30,0,225,32,0,"
    "225,38,0,225,38,4,224,39,0,225,39,4,224,40,0,225,40,1,224,40,4,224,40,5,224,41,0,225,41,1,224,41,4,224,41,5,224,"
    "41,32,224,41,33,224,41,36,224,41,37,224,42,0,225,46,0,225,66,0,225,66,4,224";

class K416TxPowerTest : public TableStationTest {
 protected:
  K416TxPowerTest() : TableStationTest("wendrick-k416") {}
};

TEST_F(K416TxPowerTest, TheShippedTableGoesOutAsTwoLinesAndItsRowsAreFoundInTheModule) {
  const StationRun run = Run("-f:TX_POWER_TUNE");
  EXPECT_EQ(run.exitCode, 0);
  // ElementsAre fixes the number and the order of the commands as well as their text: both tables
  // go out before the one query that checks them. The trace shows CR LF as the four characters
  // \r\n, hence the doubled backslashes.
  EXPECT_THAT(Commands("tunnel"), ElementsAre("ati7\\r\\n", "at+xact?\\r\\n", kK416Wcdma + "\\r\\n",
                                              kK416Lte + "\\r\\n", "AT+GTTXPWR?\\r\\n"))
      << ModemTrace();
  // The second column is the status, 0 for what the console prints as PASS and 1 for FAIL; the
  // last is the error code.
  EXPECT_THAT(CsvLines(), ElementsAre("\"TX_POWER_TUNE\",0,\"OK\",\"N/A\",\"N/A\",\"0\""));
  EXPECT_THAT(Xml(), HasSubstr("<Data name=\"TX_POWER_TUNE\" value=\"OK\"/>"));
  EXPECT_THAT(run.console, HasSubstr("\"TX_POWER_TUNE\",\"PASS\",\"OK\",\"N/A\",\"N/A\",\"0\"\n"));
  // The reset note is for a model word in another case only.
  EXPECT_THAT(run.console, Not(HasSubstr("Note:Please Reset Your Device!!!")));
  const std::string log = RunLog();
  // "RetSource:" straight after the band 8 row pins the end of the list, so a sixth WCDMA row
  // would fail here.
  EXPECT_THAT(log,
              HasSubstr("Get WCDMA Tx Power Value From TxPower.ini:\r\n\r\n1,0,235\r\n2,0,235\r\n4,0,235\r\n5,0,240\r\n"
                        "8,0,240\r\nRetSource:"));
  EXPECT_THAT(
      log, HasSubstr("Get LTE Tx Power Value From TxPower.ini:\r\n\r\n1,0,230\r\n2,0,230\r\n3,0,230\r\n3,4,229\r\n"));
  EXPECT_THAT(log, HasSubstr("Compare Module LTE Tx Power Value With TxPower.ini Successfully!"));
  // The module keeps what was written.
  const std::string rows = ModemAnswer("AT+GTTXPWR?");
  // The escaped line ends on both sides make this match a whole row; without them 1,5,0,240 would
  // also be found in 1,5,0,2400.
  EXPECT_THAT(rows, HasSubstr("\\r\\n1,5,0,240\\r\\n"));
  EXPECT_THAT(rows, HasSubstr("\\r\\n2,41,37,224\\r\\n"));
  EXPECT_THAT(rows, HasSubstr("\\r\\n2,66,0,225\\r\\n"));
}

TEST_F(K416TxPowerTest, ARowTheModuleDoesNotListFailsTheCheckWithItsBand) {
  // Band 1 is as written, band 2 reads 234 instead of 235, and the other rows are left out. The
  // verdict below names band 2, the first row that does not match, and not the later ones.
  AddFault(R"(tunnel | AT+GTTXPWR? | answer \r\n+GTTXPWR:\r\n1,1,0,235\r\n1,2,0,234\r\n\r\nOK\r\n)");
  const StationRun run = Run("-f:TX_POWER_TUNE");
  // A failed check still ends the tool with 0, so the verdict has to be read from the CSV line,
  // the XML and the console.
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_THAT(CsvLines(), ElementsAre("\"TX_POWER_TUNE\",1,\"Check WCDMA_B2 Fail\",\"N/A\",\"N/A\",\"2\""));
  EXPECT_THAT(Xml(), HasSubstr("<Data name=\"TX_POWER_TUNE\" value=\"Check WCDMA_B2 Fail\"/>"));
  EXPECT_THAT(run.console, HasSubstr("\"TX_POWER_TUNE\",\"FAIL\",\"Check WCDMA_B2 Fail\",\"N/A\",\"N/A\",\"2\"\n"));
}

// The module's table answer as a fault rule writes it: every row of the two table commands, one a
// line, with one row's text replaced.
std::string TableAnswer(const std::string& row, const std::string& replacement) {
  // The backslashes stay as text, because the fault rule carries its line ends as escapes, like
  // the raw string in the test above.
  std::string answer = "\\r\\n+GTTXPWR:";
  for (const std::string& command : {kK416Wcdma, kK416Lte}) {
    // The one character after "AT+GTTXPWR=" is the table number, which the command gives once but
    // the answer repeats in front of each row.
    const std::string table = command.substr(std::string("AT+GTTXPWR=").size(), 1);
    std::size_t at = command.find(',') + 1;
    while (at < command.size()) {
      std::size_t end = at;
      // Three steps from comma to comma find the end of a row. In "1,0,235,2,0,235" the commas at
      // 1, 3 and 7 are passed, so the row is "1,0,235". The last row has no third comma and leaves
      // npos, which stands for the end of the command.
      for (int field = 0; field < 3 && end != std::string::npos; ++field) end = command.find(',', end + 1);
      const std::string line = table + "," + command.substr(at, end == std::string::npos ? end : end - at);
      // The row is compared with its table number in front, so a caller must pass "1,8,0,240" and
      // not "8,0,240". Text that equals no row changes nothing.
      answer += "\\r\\n" + (line == row ? replacement : line);
      // Steps over the comma between two rows; after the last row it moves to the end of the
      // command, which stops the loop.
      at = end == std::string::npos ? command.size() : end + 1;
    }
  }
  return answer + "\\r\\n\\r\\nOK\\r\\n";
}

TEST_F(K416TxPowerTest, ARowFoundOnlyAsThePartOfALongerOneFailsTheCheck) {
  // Every row as written, but band 8's 240 reads back as 2400.
  AddFault("tunnel | AT+GTTXPWR? | answer " + TableAnswer("1,8,0,240", "1,8,0,2400"));
  const StationRun run = Run("-f:TX_POWER_TUNE");
  EXPECT_EQ(run.exitCode, 0);
  // The expected row 1,8,0,240 is the beginning of 1,8,0,2400, so a plain search for its text
  // would pass. This verdict needs a comparison that stops at the end of the row.
  EXPECT_THAT(CsvLines(), ElementsAre("\"TX_POWER_TUNE\",1,\"Check WCDMA_B8 Fail\",\"N/A\",\"N/A\",\"2\""));
  EXPECT_THAT(run.console, HasSubstr("\"TX_POWER_TUNE\",\"FAIL\",\"Check WCDMA_B8 Fail\",\"N/A\",\"N/A\",\"2\"\n"));

  // The same answer with the row whole passes: the rows of the answer are what the check reads.
  laptop.Testbed("faults clear");
  // An empty row matches none, since each line starts with its table number, so all 50 rows go out
  // unchanged.
  AddFault("tunnel | AT+GTTXPWR? | answer " + TableAnswer("", ""));
  // Takes away the first run's results, so that the single CSV line expected below can come only
  // from the second run.
  std::filesystem::remove_all(folder / "LOG");
  EXPECT_EQ(Run("-f:TX_POWER_TUNE").exitCode, 0);
  EXPECT_THAT(CsvLines(), ElementsAre("\"TX_POWER_TUNE\",0,\"OK\",\"N/A\",\"N/A\",\"0\""));
}

TEST_F(K416TxPowerTest, AValueOutOfRangeIsShownAndNothingReachesTheModule) {
  // 385 is the first value above the range. The message names band 41 but not the sub-number 33.
  ReplaceLine("TxPower.ini", "LTE_B41_33=224", "LTE_B41_33=385");
  const StationRun run = Run("-f:TX_POWER_TUNE");
  EXPECT_EQ(run.exitCode, 0);
  // The tab after the text closes the field in the trace, so the message must end exactly there.
  EXPECT_THAT(MessageBoxes(), HasSubstr("text=The LTE B41 Value Should Be 0~384 From TxPower.ini!\t"));
  EXPECT_THAT(
      CsvLines(),
      ElementsAre("\"TX_POWER_TUNE\",1,\"The LTE B41 Value Should Be 0~384 From TxPower.ini!\",\"N/A\",\"N/A\",\"0\""));
  // Even the band query at+xact is missing, so the values are checked before the tool asks the
  // module for its bands. The error code of this failure is 0, while a failed check of the
  // module's rows gives 2.
  EXPECT_THAT(CommandsStartingWith("tunnel", "AT+GTTXPWR"), IsEmpty());
  EXPECT_THAT(CommandsStartingWith("tunnel", "at+xact"), IsEmpty());
}

TEST_F(K416TxPowerTest, ValuesTooLongForTheCommandFailWithoutSendingEitherTable) {
  // Leading zeros keep a value in range, but 45 rows of them do not fit a command.
  std::string text = Read("TxPower.ini");
  // Each match becomes "=0...22", which no longer contains "=22" at that place, so the search
  // moves on and the loop ends. It touches 26 of the 45 rows in kK416Lte, whose 411 characters
  // then grow past 511, while the WCDMA values 235 and 240 stay as they are.
  std::size_t at = 0;
  while ((at = text.find("=22", at)) != std::string::npos) text.replace(at, 1, "=000000000000");
  Write("TxPower.ini", text);
  const StationRun run = Run("-f:TX_POWER_TUNE");
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_THAT(CsvLines(), ElementsAre("\"TX_POWER_TUNE\",1,\"ERROR\",\"N/A\",\"N/A\",\"2\""));
  // The WCDMA line would still fit, yet it is not sent either: the length of both lines is settled
  // before the first goes out. The log names table 2 as the one that is too long.
  EXPECT_THAT(CommandsStartingWith("tunnel", "AT+GTTXPWR"), IsEmpty()) << ModemTrace();
  EXPECT_THAT(RunLog(), HasSubstr("Command Longer Than 511 Characters, Not Sent:AT+GTTXPWR=2,"));
}

// Nine values for the positions 1 to 9. Positions 1, 2, 4, 5 and 8 hold the same values as those
// bands in kK416Wcdma; the positions without a band there hold 250.
const std::string kMergedWcdma = "235,235,250,235,240,250,250,240,250";
// 41 values, one for each position of the 4G table; the order matters, as a value belongs to the
// position it stands at.
const std::string kMergedLte =
    "230,230,230,230,230,240,230,230,240,240,240,230,230,240,240,225,230,230,230,230,240,240,240,240,240,230,240,230,"
    "240,225,240,240,240,240,240,240,240,240,240,240,225";

class K414TxPowerTest : public TableStationTest {
 protected:
  K414TxPowerTest() : TableStationTest("wendrick-k414") {}
};

TEST_F(K414TxPowerTest, MergedListsAreWrittenIntoBothItemsStoredAndReadBackEqual) {
  const StationRun run = Run("-f:TX_POWER_TUNE");
  EXPECT_EQ(run.exitCode, 0);
  // The 22 commands run in stages: two reads give the lists to merge, the 3G list is written to
  // four fields and both items are stored, the 4G list likewise, then all eight fields are read
  // back. The text is compared to the letter, including the space in "[1, 9]" of the first write.
  EXPECT_THAT(
      CommandsStartingWith("tunnel", "at@nvm:"),
      ElementsAre(
          "at@nvm:fix_rf_comp.nrf_diversity_ant_max_pwr_table[1,9].nrf_3g_diversity_antenna_tx_max_pwr?\\r\\n",
          "at@nvm:fix_rf_comp.nrf_trx_4g_config_table[1,41].nrf_4g_tx_max_pwr?\\r\\n",
          "at@nvm:fix_rf_comp.nrf_diversity_ant_max_pwr_table[1, 9].nrf_3g_diversity_antenna_tx_max_pwr={" +
              kMergedWcdma + "}\\r\\n",
          "at@nvm:fix_rf_comp.nrf_trx_3g_config1_table[1,9].nrf_3g_tx_max_pwr={" + kMergedWcdma + "}\\r\\n",
          "at@nvm:fix_rf_main.nrf_diversity_ant_max_pwr_table[1,9].nrf_3g_diversity_antenna_tx_max_pwr={" +
              kMergedWcdma + "}\\r\\n",
          "at@nvm:fix_rf_main.nrf_trx_3g_config1_table[1,9].nrf_3g_tx_max_pwr={" + kMergedWcdma + "}\\r\\n",
          "at@nvm:store_nvm(fix_rf_comp)\\r\\n", "at@nvm:store_nvm(fix_rf_main)\\r\\n",
          "at@nvm:fix_rf_comp.nrf_trx_4g_config_table[1,41].nrf_4g_tx_max_pwr={" + kMergedLte + "}\\r\\n",
          "at@nvm:fix_rf_comp.nrf_trx_4g_config_table[1,41].nrf_4g_tx_max_pwr_subband={" + kMergedLte + "}\\r\\n",
          "at@nvm:fix_rf_main.nrf_trx_4g_config_table[1,41].nrf_4g_tx_max_pwr={" + kMergedLte + "}\\r\\n",
          "at@nvm:fix_rf_main.nrf_trx_4g_config_table[1,41].nrf_4g_tx_max_pwr_subband={" + kMergedLte + "}\\r\\n",
          "at@nvm:store_nvm(fix_rf_comp)\\r\\n", "at@nvm:store_nvm(fix_rf_main)\\r\\n",
          "at@nvm:fix_rf_comp.nrf_diversity_ant_max_pwr_table[1,9].nrf_3g_diversity_antenna_tx_max_pwr?\\r\\n",
          "at@nvm:fix_rf_comp.nrf_trx_3g_config1_table[1,9].nrf_3g_tx_max_pwr?\\r\\n",
          "at@nvm:fix_rf_main.nrf_diversity_ant_max_pwr_table[1,9].nrf_3g_diversity_antenna_tx_max_pwr?\\r\\n",
          "at@nvm:fix_rf_main.nrf_trx_3g_config1_table[1,9].nrf_3g_tx_max_pwr?\\r\\n",
          "at@nvm:fix_rf_comp.nrf_trx_4g_config_table[1,41].nrf_4g_tx_max_pwr?\\r\\n",
          "at@nvm:fix_rf_comp.nrf_trx_4g_config_table[1,41].nrf_4g_tx_max_pwr_subband?\\r\\n",
          "at@nvm:fix_rf_main.nrf_trx_4g_config_table[1,41].nrf_4g_tx_max_pwr?\\r\\n",
          "at@nvm:fix_rf_main.nrf_trx_4g_config_table[1,41].nrf_4g_tx_max_pwr_subband?\\r\\n"))
      << ModemTrace();
  EXPECT_THAT(CsvLines(), ElementsAre("\"TX_POWER_TUNE\",0,\"OK\",\"N/A\",\"N/A\",\"0\""));
  EXPECT_THAT(Xml(), HasSubstr("<Data name=\"TX_POWER_TUNE\" value=\"OK\"/>"));
  EXPECT_THAT(run.console, HasSubstr("Note:Please Reset Your Device!!!\n\n"));
  EXPECT_THAT(run.console, HasSubstr("\"TX_POWER_TUNE\",\"PASS\",\"OK\",\"N/A\",\"N/A\",\"0\"\n"));
  // The log ends its list with a comma, which the written command does not have.
  EXPECT_THAT(RunLog(), HasSubstr("Read LTE Tx Power Value From Module:\r\n" + kMergedLte + ",\r\n"));
  // Every field holds the merged list and the module stored both items: nothing is left unstored.
  EXPECT_THAT(ModemAnswer("at@nvm:fix_rf_main.nrf_trx_4g_config_table[1,41].nrf_4g_tx_max_pwr_subband?"),
              HasSubstr("{" + kMergedLte + "}"));
  const std::string state = laptop.Read("modem/state.ini");
  // The index counts from 1: the 16th value of kMergedLte is 225 between 240 and 230, so a list
  // shifted by one place would show here.
  EXPECT_THAT(state, HasSubstr("fix_rf_main.nrf_trx_4g_config_table[16].nrf_4g_tx_max_pwr_subband=225"));
  EXPECT_THAT(state,
              HasSubstr("fix_rf_comp.nrf_diversity_ant_max_pwr_table[1].nrf_3g_diversity_antenna_tx_max_pwr=235"));
  EXPECT_THAT(state, Not(HasSubstr("[nvm_unstored]")));
}

TEST_F(K414TxPowerTest, AModuleListWithMissingPositionsIsNeverWritten) {
  AddFault(
      R"(tunnel | at@nvm:fix_rf_comp.nrf_trx_4g_config_table[1,41].nrf_4g_tx_max_pwr? | answer \r\n{240,240,240}\r\n\r\nOK\r\n)");
  const StationRun run = Run("-f:TX_POWER_TUNE");
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_THAT(CsvLines(), ElementsAre("\"TX_POWER_TUNE\",1,\"ERROR\",\"N/A\",\"N/A\",\"2\""));
  // A write is known by its "=", but a store command has none and needs its own check. The 3G list
  // is not written either, so both merges must succeed before the first write.
  for (const std::string& command : CommandsStartingWith("tunnel", "at@nvm:")) {
    EXPECT_THAT(command, Not(HasSubstr("="))) << "written: " << command;
    EXPECT_THAT(command, Not(HasSubstr("store_nvm"))) << command;
  }
  // The module gave only three values, so position 6, which TxPower.ini does not fill, stays empty
  // between two commas. Positions 4, 5 and 7 are filled without the module's help.
  EXPECT_THAT(RunLog(), HasSubstr("LTE Tx Power List Has Empty Values, Nothing Written:\r\n230,230,230,230,230,,230,"));
}

TEST_F(K414TxPowerTest, ABandLineWithoutItsLineEndIsNeverTakenForTheModulesOwnLists) {
  // The answer is cut after the band line: no CR LF, no final OK.
  AddFault(R"(tunnel | at+xact? | answer \r\n+XACT: 4,2,1,1,2,4,5,8,101,102,103,104,105,107,108)");
  const StationRun run = Run("-f:TX_POWER_TUNE");
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_THAT(CsvLines(), ElementsAre("\"TX_POWER_TUNE\",1,\"ERROR\",\"N/A\",\"N/A\",\"2\""));
  EXPECT_THAT(run.console, HasSubstr("\"TX_POWER_TUNE\",\"FAIL\",\"ERROR\",\"N/A\",\"N/A\",\"2\"\n"));
  // What arrived still reads like a list that ends at 108, and only the missing line end tells
  // that more may have followed. The tool stops before it even reads the tables.
  EXPECT_THAT(CommandsStartingWith("tunnel", "at@nvm:"), IsEmpty()) << ModemTrace();
  EXPECT_THAT(RunLog(), HasSubstr("The Band Line From Module Is Not Complete:"));
}

TEST_F(K414TxPowerTest, TheScenarioCommandRunsTheK414Item) {
  std::string skeleton = Read("Skeleton.ini");
  const std::size_t end = skeleton.find("END_TEST");
  ASSERT_NE(end, std::string::npos);
  // Puts one item in place of everything before END_TEST and keeps the rest of the file. The
  // assertion above is needed because substr throws when given npos.
  Write("Skeleton.ini", "TX_POWER_TUNE\r\n" + skeleton.substr(end));
  const StationRun run = Run("-s:Skeleton.ini");
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_THAT(CsvLines(), ElementsAre("\"TX_POWER_TUNE\",0,\"OK\",\"N/A\",\"N/A\",\"0\""));
  // Two items, each stored once after the 3G lists and once after the 4G lists.
  EXPECT_EQ(CommandsStartingWith("tunnel", "at@nvm:store_nvm(").size(), 4u);
}

// The name becomes the end of the test's name, where GoogleTest takes only letters, digits and
// underscores; the laptop goes to the fixture's constructor.
struct MissingFileCase {
  const char* name;
  const char* laptop;
};

class MissingTxPowerIni : public TableStationTest, public ::testing::WithParamInterface<MissingFileCase> {
 protected:
  // GetParam() can be used this early because GoogleTest sets the parameter before it creates the
  // fixture.
  MissingTxPowerIni() : TableStationTest(GetParam().laptop) {}
};

TEST_P(MissingTxPowerIni, EndsTheToolAfterTheMessageWithoutAVerdict) {
  Remove("TxPower.ini");
  const StationRun run = Run("-f:TX_POWER_TUNE");
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_THAT(MessageBoxes(), HasSubstr("text=TxPower.ini Path Error,Please Check.\t"));
  // Unlike the other failures, this one leaves no result line at all, and the exit code is 0 as
  // well, so the message box is what shows it.
  EXPECT_THAT(CsvLines(), IsEmpty());
  EXPECT_THAT(run.console, Not(HasSubstr("TX_POWER_TUNE")));
  EXPECT_THAT(CommandsStartingWith("tunnel", "at+xact"), IsEmpty());
  EXPECT_THAT(CommandsStartingWith("tunnel", "at@nvm"), IsEmpty());
  EXPECT_THAT(CommandsStartingWith("tunnel", "AT+GTTXPWR"), IsEmpty());
}

INSTANTIATE_TEST_SUITE_P(Models, MissingTxPowerIni,
                         ::testing::Values(MissingFileCase{"K414", "wendrick-k414"},
                                           MissingFileCase{"K416", "wendrick-k416"}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
