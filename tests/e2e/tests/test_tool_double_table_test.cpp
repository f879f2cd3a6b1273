// The test tool's double-table runs ("-f:DPR,..." and "-f:TAS,..." holding CONTROL) on testbed
// laptops with the tool installed, run from its folder: the lines the module received in order
// under hardware and software control, the one verdict per run in the CSV, XML and console, the
// chain stopping at the first step without "PASS", the module's mode, profile and tables
// afterwards, the K416's table-1 run and its band-5 override in NVM.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>
#include <string>
#include <vector>

#include "installed_tool.h"

namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// Table 0 skips WCDMA band 2; table 1 has its own bands.
constexpr char kDprTables[] =
    "T0_WCDMA_B1=200\r\nT0_WCDMA_B2=NA\r\nT0_LTE_B3=180\r\nT0_LTE_B66=120\r\n"
    "T1_WCDMA_B1=150\r\nT1_WCDMA_B5=100\r\nT1_LTE_B3=170\r\nT1_LTE_B41=0160\r\n";

// Helpers shared by the body-SAR and TAS suites below. A test writes SAR.ini, adds its fault
// rules, runs the tool, then checks TableCommands for what was sent and ExpectOneVerdict for what
// was reported. The inherited constructor takes the laptop's name, which decides the module under
// test.
class DoubleTableTest : public InstalledToolTest {
 protected:
  using InstalledToolTest::InstalledToolTest;

  // The body-SAR, TAS and cal_ta_sar lines the module received on the channel, in order.
  std::vector<std::string> TableCommands(const std::string& channel = "tunnel") {
    std::vector<std::string> lines;
    for (const std::string& command : Commands(channel)) {
      // The prefixes also take in longer commands: AT+BODYSAR covers AT+BODYSARMODE and
      // AT+BODYSARPROFILE, and AT+GTTAS covers AT+GTTASEN, AT+GTTASCLEAR, AT+GTTASCFG and
      // AT+GTTASPROFILE. None is a prefix of another, so a command is added at most once; keep it
      // so when adding one, or commands would appear twice in the exact comparisons.
      for (const char* start : {"AT+BODYSAR", "AT+GTTAS", "at@nvm:cal_ta_sar", "at@nvm:store_nvm"}) {
        if (command.rfind(start, 0) == 0) lines.push_back(command);
      }
    }
    return lines;
  }
  // One line of the CSV file besides its header: the run's one verdict.
  void ExpectOneVerdict(const InstalledToolRun& run, const std::string& name, int status, const std::string& value,
                        const std::string& code) {
    // Equality over the whole file, not a substring: a row for a single step of the chain, such as
    // one table's write, would break it. The status is an unquoted number here, while the console
    // line below carries the word PASS or FAIL.
    EXPECT_EQ(Csv(), std::string(kCsvHeader) + "\"" + name + "\"," + std::to_string(status) + ",\"" + value +
                         "\",\"N/A\",\"N/A\",\"" + code + "\"\r\n");
    EXPECT_THAT(run.console, HasSubstr(QuotedLine(name, status == 0 ? "PASS" : "FAIL", value, "N/A", code) + "\n"));
    const std::string xml = Xml();
    EXPECT_THAT(xml, HasSubstr("<Data name=\"" + name + "\" value=\"" + XmlText(value) + "\"/>"));
    // The second search starts one character after the first hit, so it finds a repeated element.
    // With no hit at all, npos + 1 wraps to 0 and this check passes; the check above covers that
    // case.
    EXPECT_EQ(xml.find("<Data name=\"" + name + "\"", xml.find("<Data name=\"" + name + "\"") + 1), std::string::npos)
        << xml;
  }
};

// --- K414 body-SAR double tables ---

struct DoubleTableCase {
  const char* name;
  ToolLink link;
  const char* commandLine;
  // "0" goes with HW_CONTROL and "1" with SW_CONTROL.
  const char* mode;  // the BODYSARMODE value
  const char* verdict;
};

class K414DprDoubleTableTest : public DoubleTableTest, public ::testing::WithParamInterface<DoubleTableCase> {
 protected:
  K414DprDoubleTableTest() : DoubleTableTest("wendrick-k414") {}
  // The channel must follow the link in use, since TableCommands reads one channel's lines and
  // would otherwise miss the run's commands.
  std::string Channel() const { return GetParam().link == ToolLink::Com ? "com" : "tunnel"; }
};

TEST_P(K414DprDoubleTableTest, WritesAndChecksBothTablesAndRecordsOneVerdict) {
  const DoubleTableCase& c = GetParam();
  UseLink(c.link);
  testsupport::WriteFile(folder / "SAR.ini", std::string("[K414_DPR_DOUBLE_TABLE_PARAM]\r\n") + kDprTables);
  const InstalledToolRun run = Run(c.commandLine);
  EXPECT_EQ(run.exitCode, 0);
  const std::string mode = c.mode;
  // The mode is set and read back once, then each table goes through profile select, profile
  // read-back, WCDMA write, LTE write and table read-back. Each band is sent as a mask with bit
  // (band - 1) set: band 5 gives 0x10, band 41 gives 0x10000000000, and band 66 needs bit 65,
  // beyond a 64-bit integer. T0_WCDMA_B2=NA leaves no entry, and 0160 is sent with its leading
  // zero.
  EXPECT_EQ(TableCommands(Channel()),
            (std::vector<std::string>{"AT+BODYSARMODE=" + mode, "AT+BODYSARMODE?", "AT+BODYSARPROFILE=0",
                                      "AT+BODYSARPROFILE?", "AT+BODYSAR=1,200,\"0x1\"",
                                      "AT+BODYSAR=2,180,\"0x4\",120,\"0x20000000000000000\"", "AT+BODYSAR?",
                                      "AT+BODYSARPROFILE=1", "AT+BODYSARPROFILE?", "AT+BODYSAR=1,150,\"0x1\",100,\"0x10\"",
                                      "AT+BODYSAR=2,170,\"0x4\",0160,\"0x10000000000\"", "AT+BODYSAR?"}))
      << ModemTrace();
  ExpectOneVerdict(run, c.verdict, 0, "OK", "0");
  const std::string log = RunLog();
  EXPECT_THAT(log, HasSubstr("Get WCDMA DPR TABLE1 Value From SAR.ini:\r\n150,\"0x1\",100,\"0x10\""));
  EXPECT_THAT(log, HasSubstr("Write DPR TALBE0 WCDMA Value To Module Successfully!"));
  EXPECT_THAT(log, HasSubstr("Compare Module DPR TABLE0 Value With SAR.ini Successfully!"));
  EXPECT_THAT(log, HasSubstr("Check Setting Table1 Profile Successfully!"));
  // The run's text file takes its name from the verdict, not from the command line as typed.
  EXPECT_TRUE(std::filesystem::exists(folder / "LOG" / (std::string(c.verdict) + ".txt")));
  // The module keeps the mode and profile 1 selected, with table 1's rows.
  EXPECT_THAT(laptop().Output("modem"), HasSubstr("mode " + mode + ", profile 1"));
  // The module answers 160 for the 0160 it was sent, so the OK verdict above also shows that the
  // tool's compare accepts the two as the same value.
  EXPECT_THAT(laptop().Output("modem at 'AT+BODYSAR?'"), HasSubstr("2,160,\"0x10000000000\""));
}

// The two cases pair each control word with a different link. The lower-case command line still
// has to give the upper-case verdict name.
const DoubleTableCase kControlCases[] = {
    {"HardwareOverMbim", ToolLink::Mbim, "-f:DPR,HW_CONTROL,DOUBLETABLE", "0", "DPR_HW_CONTROL_DOUBLETABLE"},
    // The control word counts in any case, as the driver finds CONTROL.
    {"SoftwareLowerCaseOverCom", ToolLink::Com, "-f:dpr,sw_control,doubletable", "1", "DPR_SW_CONTROL_DOUBLETABLE"},
};

INSTANTIATE_TEST_SUITE_P(Control, K414DprDoubleTableTest, ::testing::ValuesIn(kControlCases),
                         [](const ::testing::TestParamInfo<DoubleTableCase>& info) { return std::string(info.param.name); });

// One fault and the point where it must end the run. A fault reads "channel | command | action",
// and a * at the end of the command stands for whatever follows.
struct ChainStopCase {
  const char* name;
  const char* fault;
  const char* lastCommand;  // the last table line the module received
  const char* value;
  // In these cases an unanswered command gives "No Response" with code 1, while a refusal, a wrong
  // mode and a differing table give code 2.
  const char* code;
};

// No link is chosen here, so the fixture's default applies, and both the fault rules and
// TableCommands use the tunnel channel.
class K414DprChainStopTest : public DoubleTableTest, public ::testing::WithParamInterface<ChainStopCase> {
 protected:
  K414DprChainStopTest() : DoubleTableTest("wendrick-k414") {}
};

TEST_P(K414DprChainStopTest, TheFirstFailedStepIsTheVerdictAndNothingFollows) {
  const ChainStopCase& c = GetParam();
  testsupport::WriteFile(folder / "SAR.ini", std::string("[K414_DPR_DOUBLE_TABLE_PARAM]\r\n") + kDprTables);
  AddFault(c.fault);
  const InstalledToolRun run = Run("-f:DPR,HW_CONTROL,DOUBLETABLE");
  const std::vector<std::string> commands = TableCommands();
  // Fatal on purpose: back() on an empty vector is undefined, so the test must end here if no
  // table command arrived.
  ASSERT_FALSE(commands.empty());
  EXPECT_EQ(commands.back(), c.lastCommand) << ModemTrace();
  ExpectOneVerdict(run, "DPR_HW_CONTROL_DOUBLETABLE", 1, c.value, c.code);
}

// TableOneCompareDiffers gives table 0's rows to every AT+BODYSAR? query. Table 0's compare
// passes, then table 1 expects 150 for WCDMA band 1, reads 200 and fails. ModeNotTaken lets the
// module accept mode 0 but answers the query with 1, so the read-back is what stops the chain.
const ChainStopCase kChainStopCases[] = {
    {"TableZeroLteWriteRefused", "tunnel | AT+BODYSAR=2,180* | error",
     "AT+BODYSAR=2,180,\"0x4\",120,\"0x20000000000000000\"", "ERROR", "2"},
    {"ModeNotTaken", "tunnel | AT+BODYSARMODE? | answer \\r\\n+BODYSARMODE: 1\\r\\n\\r\\nOK\\r\\n", "AT+BODYSARMODE?",
     "ERROR", "2"},
    {"TableOneCompareDiffers",
     "tunnel | AT+BODYSAR? | answer \\r\\n+BODYSAR:\\r\\n1,200,\"0x1\"\\r\\n2,180,\"0x4\"\\r\\n2,120,"
     "\"0x20000000000000000\"\\r\\n\\r\\nOK\\r\\n",
     "AT+BODYSAR?", "Check WCDMA_B1 fail", "2"},
    // A read-back without a table fails instead of passing.
    {"CompareWithoutTable", "tunnel | AT+BODYSAR? | silent", "AT+BODYSAR?", "No Response", "1"},
    // Sets the module leaves unanswered (the tunnel's text for an empty completion) stop the chain,
    // also the mode the module already has, which the read-back alone would pass.
    {"ModeSetUnanswered", "tunnel | AT+BODYSARMODE=0 | silent", "AT+BODYSARMODE=0", "No Response", "1"},
    {"TableZeroWcdmaWriteUnanswered", "tunnel | AT+BODYSAR=1,200* | silent", "AT+BODYSAR=1,200,\"0x1\"", "No Response",
     "1"},
};

INSTANTIATE_TEST_SUITE_P(Cases, K414DprChainStopTest, ::testing::ValuesIn(kChainStopCases),
                         [](const ::testing::TestParamInfo<ChainStopCase>& info) { return std::string(info.param.name); });

// --- K416 body-SAR double tables ---

class K416DoubleTableTest : public DoubleTableTest {
 protected:
  K416DoubleTableTest() : DoubleTableTest("wendrick-k416") {}
};

// SAR.ini holds both tables, so the expected list also shows that table 0's rows are ignored. No
// AT+BODYSARMODE is sent although the command line names SW_CONTROL; that word shows up in the
// verdict's name alone.
TEST_F(K416DoubleTableTest, Table1AloneKeepsTheModulesModeAndNamesItsVerdict) {
  testsupport::WriteFile(folder / "SAR.ini", std::string("[K416_DPR_DOUBLE_TABLE_PARAM]\r\n") + kDprTables);
  const InstalledToolRun run = Run("-f:DPR,SW_CONTROL,TABLE1");
  EXPECT_EQ(TableCommands(),
            (std::vector<std::string>{"AT+BODYSARPROFILE=1", "AT+BODYSARPROFILE?", "AT+BODYSAR=1,150,\"0x1\",100,\"0x10\"",
                                      "AT+BODYSAR=2,170,\"0x4\",0160,\"0x10000000000\"", "AT+BODYSAR?"}))
      << ModemTrace();
  ExpectOneVerdict(run, "DPR_SW_CONTROL_TABLE1", 0, "OK", "0");
}

TEST_F(K416DoubleTableTest, ACompareThatDiffersKeepsTheDriversErrorCode) {
  testsupport::WriteFile(folder / "SAR.ini", std::string("[K416_DPR_DOUBLE_TABLE_PARAM]\r\n") + kDprTables);
  // Band 1 reads back as 201 against the 200 in SAR.ini. The LTE rows are absent from the answer
  // too, but the verdict names the first difference, WCDMA_B1.
  AddFault("tunnel | AT+BODYSAR? | answer \\r\\n+BODYSAR:\\r\\n1,201,\"0x1\"\\r\\n\\r\\nOK\\r\\n");
  const InstalledToolRun run = Run("-f:DPR,HW_CONTROL,DOUBLETABLE");
  // The failure is carried by status 1; the code stays 0 here, where the K414 gives 2 for the same
  // kind of mismatch.
  ExpectOneVerdict(run, "DPR_HW_CONTROL_DOUBLETABLE", 1, "Check WCDMA_B1 fail", "0");
  // The table-0 compare failed: table 1 is neither selected nor written.
  const std::vector<std::string> commands = TableCommands();
  EXPECT_EQ(commands.back(), "AT+BODYSAR?");
  // Both tables end with the same AT+BODYSAR? query, so the last command alone can't tell which
  // compare stopped the run. The missing profile 1 selection settles it.
  EXPECT_EQ(std::count(commands.begin(), commands.end(), "AT+BODYSARPROFILE=1"), 0) << ModemTrace();
}

// --- TAS double tables ---

constexpr char kTasTables[] =
    "T0_WCDMA_B1=200\r\nT0_WCDMA_B2=32767\r\nT0_WCDMA_B5=0150\r\nT0_LTE_B3=180\r\n"
    "T1_WCDMA_B2=210\r\nT1_WCDMA_B5=32767\r\nT1_LTE_B66=120\r\n"
    "DPR_OFF_OFFSET=5\r\nDPR_ON_OFFSET=10\r\nTAS_CHECK_PERIOD=200\r\nTAS_ROLL_PERIOD=300\r\n";

struct TasDoubleCase {
  const char* name;
  const char* laptop;
  const char* commandLine;
  const char* mode;
  const char* band2;  // table 0's band 2 (32767) as written
  // Selects the SAR.ini section and the differences in the expected commands: the K414 starts with
  // a probe and gets 32767 as 230, the K416 gets 32767 unchanged and has the band-5 override
  // steps.
  bool k416;
  const char* verdict;
};

class TasDoubleTableTest : public DoubleTableTest, public ::testing::WithParamInterface<TasDoubleCase> {
 protected:
  // GoogleTest sets the parameter before it constructs the fixture, so GetParam() can already pick
  // the laptop here.
  TasDoubleTableTest() : DoubleTableTest(GetParam().laptop) {}
};

TEST_P(TasDoubleTableTest, WritesBothTasTablesUnderTheModeAndRecordsOneVerdict) {
  const TasDoubleCase& c = GetParam();
  testsupport::WriteFile(folder / "SAR.ini", std::string(c.k416 ? "[K416_TAS_DOUBLE_TABLE_PARAM]\r\n"
                                                                  : "[K414_TAS_DOUBLE_TABLE_PARAM]\r\n") +
                                                 kTasTables);
  const InstalledToolRun run = Run(c.commandLine);
  EXPECT_EQ(run.exitCode, 0);
  const std::string mode = c.mode;
  // The expected list is built in sending order, because the comparison below covers the whole
  // sequence. AT+GTTASCFG=5,10,200,300 takes its values from DPR_OFF_OFFSET, DPR_ON_OFFSET,
  // TAS_CHECK_PERIOD and TAS_ROLL_PERIOD, in that order.
  std::vector<std::string> full;
  if (!c.k416) full.push_back("AT+GTTASEN?");  // the driver's probe
  const auto add = [&full](std::initializer_list<std::string> lines) { full.insert(full.end(), lines); };
  // Table 0: TAS on, cleared and checked, on again, the mode, the parameters, profile 0, the table.
  add({"AT+GTTASEN=1", "AT+GTTASCLEAR", "AT+GTTAS?", "AT+GTTASEN=1", "AT+GTTASEN?", "AT+BODYSARMODE=" + mode,
       "AT+BODYSARMODE?", "AT+GTTASCFG=5,10,200,300", "AT+GTTASCFG?", "AT+GTTASPROFILE=0", "AT+GTTASPROFILE?",
       "AT+GTTAS=1,200,\"0x1\"," + std::string(c.band2) + ",\"0x2\",0150,\"0x10\""});
  // The override belongs between a table's WCDMA write and its LTE write. It repeats that table's
  // band-5 value four times, here 0150 without its leading zero, is stored, and then both fields
  // are queried again.
  if (c.k416) {
    add({"at@nvm:cal_ta_sar.dpr_table[0].dpr_3g.numOverrideElts=6",
         "at@nvm:cal_ta_sar.dpr_table[0].dpr_3g.overrideVals[5]={6,0,150,150,150,150}", "at@nvm:store_nvm(cal_ta_sar)",
         "at@nvm:cal_ta_sar.dpr_table[0].dpr_3g.numOverrideElts?",
         "at@nvm:cal_ta_sar.dpr_table[0].dpr_3g.overrideVals[5]?"});
  }
  // Table 1 holds 32767 for band 5 rather than band 2, so the K414's change to 230 is checked on a
  // different band in each table.
  add({"AT+GTTAS=2,180,\"0x4\"", "AT+GTTAS?", "AT+GTTASPROFILE=1", "AT+GTTASPROFILE?",
       c.k416 ? "AT+GTTAS=1,210,\"0x2\",32767,\"0x10\"" : "AT+GTTAS=1,210,\"0x2\",230,\"0x10\""});
  // Same steps for table 1, with index 1 in the field names. Band 5's 32767 goes into the override
  // unchanged, as it does in the WCDMA write.
  if (c.k416) {
    add({"at@nvm:cal_ta_sar.dpr_table[1].dpr_3g.numOverrideElts=6",
         "at@nvm:cal_ta_sar.dpr_table[1].dpr_3g.overrideVals[5]={6,0,32767,32767,32767,32767}",
         "at@nvm:store_nvm(cal_ta_sar)", "at@nvm:cal_ta_sar.dpr_table[1].dpr_3g.numOverrideElts?",
         "at@nvm:cal_ta_sar.dpr_table[1].dpr_3g.overrideVals[5]?"});
  }
  add({"AT+GTTAS=2,120,\"0x20000000000000000\"", "AT+GTTAS?"});
  const std::vector<std::string> got = TableCommands();
  EXPECT_EQ(got, full) << ModemTrace();
  ExpectOneVerdict(run, c.verdict, 0, "OK", "0");
  EXPECT_NE(run.console.find("Note:Please Reset Your Device!!!"), std::string::npos) << run.console;
  // The first and last occurrence are at the same place, so the note is printed once for the whole
  // run and not once per table. The check above rules out both being npos.
  EXPECT_EQ(run.console.find("Note:Please Reset Your Device!!!"), run.console.rfind("Note:Please Reset Your Device!!!"));
  // Profile 1 stays selected with table 1's rows; table 0's clamped band 2 is not expected in
  // table 1, which gives it its own value.
  EXPECT_THAT(laptop().Output("modem at AT+GTTASPROFILE?"), HasSubstr("+GTTASPROFILE: 1"));
  EXPECT_THAT(laptop().Output("modem at AT+GTTAS?"), HasSubstr("1,210,\"0x2\""));
  EXPECT_THAT(laptop().Output("modem at AT+BODYSARMODE?"), HasSubstr("+BODYSARMODE: " + mode));
  // Asks the module itself, after the run, whether both overrides are still held: writing table 1
  // must leave table 0's values in place.
  if (c.k416) {
    EXPECT_THAT(laptop().Output("modem at 'at@nvm:cal_ta_sar.dpr_table[0].dpr_3g.overrideVals[5]?'"),
                HasSubstr("{6,0,150,150,150,150}"));
    EXPECT_THAT(laptop().Output("modem at 'at@nvm:cal_ta_sar.dpr_table[1].dpr_3g.numOverrideElts?'"), HasSubstr("6"));
  }
}

// The K416 appears under hardware control here; its software-control run is used below with a
// table that has no band 5.
const TasDoubleCase kTasDoubleCases[] = {
    {"K414Hardware", "wendrick-k414", "-f:TAS,HW_CONTROL,DOUBLETABLE", "0", "230", false, "TAS_HW_CONTROL_DOUBLETABLE"},
    {"K414Software", "wendrick-k414", "-f:TAS,SW_CONTROL,DOUBLETABLE", "1", "230", false, "TAS_SW_CONTROL_DOUBLETABLE"},
    {"K416Hardware", "wendrick-k416", "-f:TAS,HW_CONTROL,DOUBLETABLE", "0", "32767", true, "TAS_HW_CONTROL_DOUBLETABLE"},
};

INSTANTIATE_TEST_SUITE_P(Laptops, TasDoubleTableTest, ::testing::ValuesIn(kTasDoubleCases),
                         [](const ::testing::TestParamInfo<TasDoubleCase>& info) { return std::string(info.param.name); });

// T0_WCDMA_B5=NA leaves band 1 alone in the WCDMA write, and the override then has no value to
// use. Since that write is the last table command, neither an override nor the LTE write followed
// it.
TEST_F(K416DoubleTableTest, ATableWithoutBandFiveFailsAfterItsWriteAndSendsNoOverride) {
  testsupport::WriteFile(folder / "SAR.ini", "[K416_TAS_DOUBLE_TABLE_PARAM]\r\nT0_WCDMA_B1=200\r\nT0_WCDMA_B5=NA\r\n"
                                             "T0_LTE_B3=180\r\n");
  const InstalledToolRun run = Run("-f:TAS,SW_CONTROL,DOUBLETABLE");
  const std::vector<std::string> commands = TableCommands();
  ASSERT_FALSE(commands.empty());
  EXPECT_EQ(commands.back(), "AT+GTTAS=1,200,\"0x1\"") << ModemTrace();
  ExpectOneVerdict(run, "TAS_SW_CONTROL_DOUBLETABLE", 1, "ERROR", "2");
  // The reset note belongs to a run that passed; a chain that stopped early must not print it.
  EXPECT_THAT(run.console, Not(HasSubstr("Note:Please Reset Your Device!!!")));
}

TEST_F(K416DoubleTableTest, AnOverrideThatDoesNotReadBackStopsTheChain) {
  testsupport::WriteFile(folder / "SAR.ini", std::string("[K416_TAS_DOUBLE_TABLE_PARAM]\r\n") + kTasTables);
  // The module takes the write and the store as usual, and its answer for numOverrideElts is left
  // alone. Just the values differ, 1 where 150 was written, so the read-back is the one step that
  // can notice.
  AddFault("tunnel | at@nvm:cal_ta_sar.dpr_table[0].dpr_3g.overrideVals[5]? | answer \\r\\n{6,0,1,1,1,1}\\r\\n\\r\\nOK\\r\\n");
  const InstalledToolRun run = Run("-f:TAS,HW_CONTROL,DOUBLETABLE");
  // The index [0] in the command places the stop in table 0, before its LTE write and before
  // profile 1 is selected.
  EXPECT_EQ(TableCommands().back(), "at@nvm:cal_ta_sar.dpr_table[0].dpr_3g.overrideVals[5]?") << ModemTrace();
  ExpectOneVerdict(run, "TAS_HW_CONTROL_DOUBLETABLE", 1, "ERROR", "2");
}

}  // namespace
