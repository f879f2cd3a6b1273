// The test tool's "-f:TAS" on testbed laptops with the tool installed, run from its folder: the
// K414 with either TAS command set (its firmware chooses) and the K416, the lines the module
// received in order, the module's table afterwards, the CSV, XML and console verdicts, the
// failures that let the WCDMA step go on or end it, the ranges per model, and the scenario's
// RTSAR line.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "installed_tool.h"

namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// One section per model; the parameters written with a leading zero go out without it.
constexpr char kTasLines[] =
    "WCDMA_B1=200\r\nWCDMA_B2=32767\r\nWCDMA_B5=0150\r\nWCDMA_B8=NA\r\nLTE_B3=180\r\nLTE_B66=120\r\n"
    "DPR_OFF_OFFSET=005\r\nDPR_ON_OFFSET=10\r\nTAS_CHECK_PERIOD=200\r\nTAS_ROLL_PERIOD=300\r\n";

std::string SarIni(const std::string& lines) { return "[K414_TAS_PARAM]\r\n" + lines + "[K416_TAS_PARAM]\r\n" + lines; }

struct TasLaptop {
  const char* name;
  const char* laptop;
  const char* family;  // the command family the module knows: "GTTAS" or "GTRTSAR"
  bool probe;          // the driver asks "AT+GTTASEN?" first (K414)
  const char* band2;   // band 2's 32767 as sent: written as 230 on a K414
};

class TasOptionTest : public InstalledToolTest, public ::testing::WithParamInterface<TasLaptop> {
 protected:
  TasOptionTest() : InstalledToolTest(GetParam().laptop) {}

  // The TAS and body-SAR lines the module received over the tunnel, in order.
  std::vector<std::string> TasCommands() {
    std::vector<std::string> lines;
    for (const std::string& command : Commands("tunnel")) {
      if (command.rfind("AT+GT", 0) == 0 || command.rfind("AT+BODYSAR", 0) == 0) lines.push_back(command);
    }
    return lines;
  }
  std::string At(const char* tail) const { return std::string("AT+") + GetParam().family + tail; }
};

TEST_P(TasOptionTest, WritesBothTablesWithTheFirmwaresCommandsAndComparesThem) {
  const TasLaptop& p = GetParam();
  testsupport::WriteFile(folder / "SAR.ini", SarIni(kTasLines));
  const InstalledToolRun run = Run("-f:TAS");
  EXPECT_EQ(run.exitCode, 0);
  std::vector<std::string> expected;
  if (p.probe) expected.push_back("AT+GTTASEN?");
  for (const std::string& line :
       {At("EN=1"), At("CLEAR"), At("?"), At("EN=1"), At("EN?"), At("CFG=5,10,200,300"), At("CFG?"),
        At(("=1,200,\"0x1\"," + std::string(p.band2) + ",\"0x2\",0150,\"0x10\"").c_str()),
        At("=2,180,\"0x4\",120,\"0x20000000000000000\""), At("?")}) {
    expected.push_back(line);
  }
  EXPECT_EQ(TasCommands(), expected) << ModemTrace();
  EXPECT_EQ(Csv(), std::string(kCsvHeader) +
                       "\"TAS_SET_WCDMA\",0,\"OK\",\"N/A\",\"N/A\",\"0\"\r\n"
                       "\"TAS_SET_LTE\",0,\"OK\",\"N/A\",\"N/A\",\"0\"\r\n"
                       "\"TAS_CHECK_VALUE\",0,\"OK\",\"N/A\",\"N/A\",\"0\"\r\n");
  EXPECT_THAT(Xml(), HasSubstr("<Data name=\"TAS_CHECK_VALUE\" value=\"OK\"/>"));
  EXPECT_THAT(run.console, HasSubstr(QuotedLine("TAS_CHECK_VALUE", "PASS", "OK") + "\n"));
  EXPECT_THAT(run.console, HasSubstr("Note:Please Reset Your Device!!!"));
  EXPECT_THAT(RunLog(), HasSubstr("Clear Settings To Restore Defaults Successfully !"));
  EXPECT_THAT(RunLog(), HasSubstr("\r\nCompare Module TAS Value With SAR.ini Successfully!"));
  // Only the compare gets its item file.
  EXPECT_TRUE(std::filesystem::exists(folder / "LOG" / "TAS_CHECK_VALUE.txt"));
  EXPECT_FALSE(std::filesystem::exists(folder / "LOG" / "TAS_SET_WCDMA.txt"));
  // The module holds the tables, the parameters and the switch.
  const std::string table = laptop().Output("modem at '" + At("?") + "'");
  for (const std::string& line : {std::string("1,200,\"0x1\""), "1," + std::string(p.band2) + ",\"0x2\"",
                                  std::string("1,150,\"0x10\""), std::string("2,120,\"0x20000000000000000\"")}) {
    EXPECT_THAT(table, HasSubstr(line));
  }
  EXPECT_THAT(laptop().Output("modem at '" + At("CFG?") + "'"), HasSubstr("CFG: 5,10,200,300"));
  EXPECT_THAT(laptop().Output("modem at '" + At("EN?") + "'"), HasSubstr("EN: 1"));
}

TEST_P(TasOptionTest, EnableAndDisableSwitchOnlyWhenNeeded) {
  EXPECT_EQ(Run("-f:TAS,ENABLE").exitCode, 0);
  EXPECT_THAT(Csv(), HasSubstr("\"TAS_ENABLE\",0,\"OK\",\"N/A\",\"N/A\",\"0\"\r\n"));
  ClearLogFolder();
  EXPECT_EQ(Run("-f:tas,enable").exitCode, 0) << "the lower-case alias";
  EXPECT_EQ(Csv(), std::string(kCsvHeader) + "\"TAS_ENABLE\",0,\"OK\",\"N/A\",\"N/A\",\"0\"\r\n");
  const std::vector<std::string> lines = TasCommands();
  EXPECT_EQ(std::count(lines.begin(), lines.end(), At("EN=1")), 1) << ModemTrace();
  ClearLogFolder();
  EXPECT_EQ(Run("-f:TAS,DISABLE").exitCode, 0);
  EXPECT_EQ(Csv(), std::string(kCsvHeader) + "\"TAS_DISABLE\",0,\"OK\",\"N/A\",\"N/A\",\"0\"\r\n");
  EXPECT_THAT(laptop().Output("modem at '" + At("EN?") + "'"), HasSubstr("EN: 0"));
}

const TasLaptop kTasLaptops[] = {
    {"K414", "wendrick-k414", "GTTAS", true, "230"},
    {"K414OlderFirmware", "wendrick-k414-oldfw", "GTRTSAR", true, "230"},
    {"K416", "wendrick-k416", "GTTAS", false, "32767"},
};

INSTANTIATE_TEST_SUITE_P(Laptops, TasOptionTest, ::testing::ValuesIn(kTasLaptops),
                         [](const ::testing::TestParamInfo<TasLaptop>& info) { return std::string(info.param.name); });

// --- what a failure does to the WCDMA step, per member ---

struct TasFailureCase {
  const char* name;
  const char* laptop;
  const char* fault;
  bool tableWritten;
  const char* wcdmaLine;  // the CSV line of TAS_SET_WCDMA
};

class TasFailureTest : public InstalledToolTest, public ::testing::WithParamInterface<TasFailureCase> {
 protected:
  TasFailureTest() : InstalledToolTest(GetParam().laptop) {}
};

TEST_P(TasFailureTest, RecordsTheFailureAndWritesTheTableOnlyWhereTheStepGoesOn) {
  const TasFailureCase& c = GetParam();
  testsupport::WriteFile(folder / "SAR.ini", SarIni(kTasLines));
  AddFault(c.fault);
  EXPECT_EQ(Run("-f:TAS").exitCode, 0);
  const std::vector<std::string> tunnel = Commands("tunnel");
  EXPECT_EQ(std::count(tunnel.begin(), tunnel.end(), "AT+GTTAS=1,200,\"0x1\",230,\"0x2\",0150,\"0x10\"") +
                std::count(tunnel.begin(), tunnel.end(), "AT+GTTAS=1,200,\"0x1\",32767,\"0x2\",0150,\"0x10\""),
            c.tableWritten ? 1 : 0)
      << ModemTrace();
  EXPECT_THAT(Csv(), HasSubstr(std::string(c.wcdmaLine) + "\r\n\"TAS_SET_LTE\",0,\"OK\""));
}

const TasFailureCase kTasFailureCases[] = {
    // The clear refused: the rest goes on, the table is written, the value reads OK.
    {"ClearRefusedK414", "wendrick-k414", "tunnel | AT+GTTASCLEAR | error", true,
     "\"TAS_SET_WCDMA\",1,\"OK\",\"N/A\",\"N/A\",\"2\""},
    // Lines that still carry a back-off after the clear.
    {"TableNotClearedK414", "wendrick-k414",
     "tunnel | AT+GTTAS? | answer \\r\\n+GTTAS:\\r\\n1,200,\"0x1\"\\r\\n\\r\\nOK\\r\\n", true,
     "\"TAS_SET_WCDMA\",1,\"OK\",\"N/A\",\"N/A\",\"2\""},
    // The parameters read back otherwise: the K414 ends the step unwritten, the K416 writes it.
    {"ParametersDifferK414", "wendrick-k414", "tunnel | AT+GTTASCFG? | answer \\r\\n+GTTASCFG: 0,0,100,100\\r\\n\\r\\nOK\\r\\n",
     false, "\"TAS_SET_WCDMA\",1,\"ERROR\",\"N/A\",\"N/A\",\"2\""},
    {"ParametersDifferK416", "wendrick-k416", "tunnel | AT+GTTASCFG? | answer \\r\\n+GTTASCFG: 0,0,100,100\\r\\n\\r\\nOK\\r\\n",
     true, "\"TAS_SET_WCDMA\",1,\"OK\",\"N/A\",\"N/A\",\"2\""},
    {"ParameterSetUnansweredK414", "wendrick-k414", "tunnel | AT+GTTASCFG=5,10,200,300 | nocompletion", false,
     "\"TAS_SET_WCDMA\",1,\"No Response\",\"N/A\",\"N/A\",\"1\""},
};

INSTANTIATE_TEST_SUITE_P(Cases, TasFailureTest, ::testing::ValuesIn(kTasFailureCases),
                         [](const ::testing::TestParamInfo<TasFailureCase>& info) { return std::string(info.param.name); });

// --- ranges, read-backs and the scenario ---

class K414TasTest : public InstalledToolTest {
 protected:
  K414TasTest() : InstalledToolTest("wendrick-k414") {}
};

TEST_F(K414TasTest, EachModelHasItsRangeAndAValueOutsideShowsTheMessage) {
  testsupport::WriteFile(folder / "SAR.ini", SarIni("WCDMA_B1=235\r\nLTE_B1=99\r\n"));
  EXPECT_EQ(Run("-f:TAS").exitCode, 0);
  EXPECT_THAT(MessageBoxes(), HasSubstr("text=The WCDMA B1 Value Should Be 100~230 From SAR.ini!"));
  EXPECT_THAT(Csv(), HasSubstr("\"TAS_SET_WCDMA\",1,\"The WCDMA B1 Value Should Be 100~230 From SAR.ini!\",\"N/A\","
                               "\"N/A\",\"2\"\r\n\"TAS_SET_LTE\",1,\"The LTE B1 Value Should Be 100~230 From "
                               "SAR.ini!\",\"N/A\",\"N/A\",\"2\"\r\n"));
  for (const std::string& command : Commands("tunnel")) EXPECT_EQ(command.rfind("AT+GTTAS=", 0), std::string::npos);
}

TEST_F(K414TasTest, AValueBeyondThirtyTwoBitsIsOutOfRange) {
  testsupport::WriteFile(folder / "SAR.ini", SarIni("WCDMA_B1=4294967496\r\nLTE_B1=100\r\n"));
  EXPECT_EQ(Run("-f:TAS").exitCode, 0);
  EXPECT_THAT(Csv(), HasSubstr("\"TAS_SET_WCDMA\",1,\"The WCDMA B1 Value Should Be 100~230 From SAR.ini!\""));
}

TEST_F(K414TasTest, ATableTheCommandCannotHoldFailsWithCodeTwoAndSendsNothing) {
  // 36 LTE bands of 230 fit the loader's text, not the command with "AT+GTTAS=" before it.
  std::string lines = "WCDMA_B1=200\r\n";
  for (int band = 1; band <= 36; ++band) lines += "LTE_B" + std::to_string(band) + "=230\r\n";
  testsupport::WriteFile(folder / "SAR.ini", SarIni(lines));
  EXPECT_EQ(Run("-f:TAS").exitCode, 0);
  EXPECT_THAT(Csv(), HasSubstr("\"TAS_SET_LTE\",1,\"The LTE Table From SAR.ini Is Too Long!\",\"N/A\",\"N/A\",\"2\"\r\n"));
  for (const std::string& command : Commands("tunnel")) EXPECT_EQ(command.rfind("AT+GTTAS=2", 0), std::string::npos);
}

TEST_F(K414TasTest, AReadBackThatDiffersFailsNamingTheBand) {
  testsupport::WriteFile(folder / "SAR.ini", SarIni(kTasLines));
  // The table query answers the factory table after the clear, then a table without band 66.
  AddFault("tunnel | AT+GTTAS? | answer \\r\\n+GTTAS:\\r\\n1,32767,\"0x1\"\\r\\n\\r\\nOK\\r\\n | 1");
  AddFault("tunnel | AT+GTTAS? | answer \\r\\n+GTTAS:\\r\\n1,200,\"0x1\"\\r\\n1,230,\"0x2\"\\r\\n1,150,\"0x10\"\\r\\n"
           "2,180,\"0x4\"\\r\\n\\r\\nOK\\r\\n");
  EXPECT_EQ(Run("-f:TAS").exitCode, 0);
  EXPECT_THAT(Csv(), HasSubstr("\"TAS_CHECK_VALUE\",1,\"Check LTE_B66 fail\",\"N/A\",\"N/A\",\"0\"\r\n"));
}

class OlderFirmwareTasTest : public InstalledToolTest {
 protected:
  OlderFirmwareTasTest() : InstalledToolTest("wendrick-k414-oldfw") {}
};

TEST_F(OlderFirmwareTasTest, ScenarioRtsarLinesUseTheOlderCommandsWithTheTasRange) {
  testsupport::WriteFile(folder / "SAR.ini", SarIni("LTE_B7=32767\r\nLTE_B3=100\r\nLTE_B1=99\r\n"));
  WriteScenario("RTSAR ENABLE\r\nRTSAR SWITCH_ON\r\nRTSAR SET_LTE\r\nEND_TEST");
  EXPECT_EQ(Run("-s:Skeleton.ini").exitCode, 0);
  const std::string csv = Csv();
  EXPECT_THAT(csv, HasSubstr("\"RTSAR_ENABLE\",0,\"OK\""));
  EXPECT_THAT(csv, HasSubstr("\"RTSAR_SWITCH_ON\",0,\"OK\""));
  // The scenario checks against the K414's TAS range: band 3's 100 is in it, band 1's 99 is not.
  EXPECT_THAT(csv, HasSubstr("\"RTSAR_SET_LTE\",1,\"The LTE B1 Value Should Be 100~230 From SAR.ini!\""));
  const std::vector<std::string> tunnel = Commands("tunnel");
  EXPECT_NE(std::find(tunnel.begin(), tunnel.end(), "AT+GTRTSAREN=1"), tunnel.end()) << ModemTrace();
  EXPECT_NE(std::find(tunnel.begin(), tunnel.end(), "AT+BODYSARON=1"), tunnel.end());
}

TEST_F(OlderFirmwareTasTest, DoubleTablesRunNothingOnFirmwareWithoutTheTasCommands) {
  testsupport::WriteFile(folder / "SAR.ini", "[K414_TAS_DOUBLE_TABLE_PARAM]\r\nT0_WCDMA_B1=200\r\n");
  EXPECT_EQ(Run("-f:TAS,HW_CONTROL,DOUBLETABLE").exitCode, 0);
  EXPECT_EQ(Csv(), kCsvHeader);
  const std::vector<std::string> tunnel = Commands("tunnel");
  EXPECT_EQ(std::count(tunnel.begin(), tunnel.end(), "AT+GTTASEN?"), 1);
  for (const std::string& command : tunnel) {
    EXPECT_THAT(command, Not(HasSubstr("AT+GTRTSAR")));
    EXPECT_THAT(command, Not(HasSubstr("BODYSARMODE")));
  }
}

}  // namespace
