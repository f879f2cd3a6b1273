// Verdicts that rest on what the module holds, on testbed laptops with the tool installed and run
// from its folder: a card state matched whole, a card number, an identity of its full form, a
// card of the asked kind, TX power values that all reach the module, a body-SAR table and both
// MIPI tables compared with their files, switches that the module did not take; and what the
// results say of them: the scenario's final line counts every failed item, and a CHECK_INFO
// element passes only when every datum in it passed.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gnss_acm_laptop.h"
#include "installed_tool.h"

namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// A value set in one of the tool's INI files before the run, as the station's operator edits it.
struct IniEdit {
  const char* file;
  const char* section;
  const char* key;
  const char* value;
};

struct CompareCase {
  const char* name;
  const char* laptop;
  ToolLink link;
  const char* testbed;  // `testbed` commands before the run, one a line
  std::vector<IniEdit> edits;
  const char* firstRun;  // a run before the fault rules, whose files are dropped, or ""
  std::string scenario;  // scenario lines before the shipped settings of Skeleton.ini, or ""
  const char* rules;     // fault rules, one a line
  const char* commandLine;
  std::vector<std::string> csvLines;  // lines (or the start of lines) the run's CSV file holds, in order
  const char* finalLine;              // the scenario log's verdict line, or "" for a single-item run
};
void PrintTo(const CompareCase& c, std::ostream* os) { *os << c.name; }

class ComparedVerdictTest : public InstalledToolTest, public ::testing::WithParamInterface<CompareCase> {
 protected:
  ComparedVerdictTest() : InstalledToolTest(GetParam().laptop) {}

  // The scenario log wherever the LOG folder holds it (the P270 family's: in a folder of the day).
  std::string RunScenarioLog() {
    std::error_code ec;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder / "LOG", ec)) {
      if (entry.path().filename() == "log.txt") return testsupport::ReadFile(entry.path());
    }
    return {};
  }
};

TEST_P(ComparedVerdictTest, FailsWhereTheModuleDoesNotHoldWhatWasAsked) {
  const CompareCase& c = GetParam();
  UseLink(c.link);
  for (const std::string& command : testsupport::Lines(c.testbed)) {
    if (!command.empty()) {
      ASSERT_EQ(laptop().Testbed(command), 0) << command;
    }
  }
  for (const IniEdit& edit : c.edits) {
    const std::string file = std::string(kFolder) + "\\" + edit.file;
    ASSERT_TRUE(plat::WritePrivateProfileStringA(edit.section, edit.key, edit.value, file.c_str())) << edit.file;
  }
  if (*c.firstRun != '\0') {
    ASSERT_EQ(Run(c.firstRun).exitCode, 0);
    ClearLogFolder();
  }
  if (!c.scenario.empty()) WriteScenario(c.scenario);
  AddFaults(c.rules);
  EXPECT_EQ(Run(c.commandLine).exitCode, 0);
  const std::string csv = RunCsv();
  std::size_t at = 0;
  for (const std::string& line : c.csvLines) {
    const std::size_t found = csv.find(line, at);
    ASSERT_NE(found, std::string::npos) << line << "\n" << csv << ModemTrace();
    at = found + line.size();
  }
  if (*c.finalLine != '\0') {
    EXPECT_THAT(RunScenarioLog(), HasSubstr(std::string(c.finalLine) + "\r\n"));
  }
}

// An answer of the module as a fault rule writes it: the information lines, then the final OK.
std::string Answer(const std::string& lines) { return "answer \\r\\n" + lines + "\\r\\n\\r\\nOK\\r\\n"; }

// The K414's band query with its bands in another form than one line.
const std::string kLteCodes =
    "101,102,103,104,105,107,108,111,112,113,117,118,119,120,121,126,128,129,130,138,139,140,141,166";
const std::string kNoBand = "any | at+xact? | " + Answer("+XACT: 6,2,1");
const std::string kBandsOverTwoLines = "any | at+xact? | " + Answer("+XACT: 6,2,1,1,2,4,5,8\\r\\n" + kLteCodes);
const std::string kLteBandsOnly = "any | at+xact? | " + Answer("+XACT: 6,2,1," + kLteCodes);
const std::string kCardOfAPlainSim =
    "any | AT+XGATR | " + Answer("+XGATR: \"3B9F96801FC780310000FE211B63F100AD830F9000C1\"");
// The eSIM read answered with the bytes of the request itself, too short for an identifier.
const std::string kEidOfTheRequest = "any | AT+CGLA=*24* | " + Answer("+CGLA: 24,\"80e2910006BF3E035C015A00\"");

constexpr char kMipi[] = "ANT_CONFIG_TABLE_MIPI_SW_CONTROL_2TUNER_DOUBLETABLE";
const IniEdit kQorv{"Skeleton.ini", "CUSTOMER_CATEGORY", "CATEGORY", "Qorv"};

const CompareCase kComparedCases[] = {
    // --- the card state matched as a whole word, a value where one is read ---
    {"SimCardNotReadyIsNotReady", "wendrick-k416-esim", ToolLink::Com, "", {}, "", "",
     "any | AT+CPIN? | answer \\r\\n+CPIN: NOT READY\\r\\n\\r\\nOK\\r\\n", "-f:SIM_CARD",
     {"\"CHECK_SIM_CARD\",\"1\",\"ERROR\",\"N/A\",\"N/A\",\"2\""}, ""},
    {"SimCardPin2IsNotThePinState", "wendrick-k416-esim", ToolLink::Mbim, "", {}, "", "",
     "any | AT+CPIN? | answer \\r\\n+CPIN: SIM PIN2\\r\\n\\r\\nOK\\r\\n", "-f:SIM_CARD",
     {"\"CHECK_SIM_CARD\",\"1\",\"ERROR\",\"N/A\",\"N/A\",\"2\""}, ""},
    {"IccidWithoutANumber", "wendrick-k416-esim", ToolLink::Com, "", {}, "", "",
     "any | AT+CCID | answer \\r\\n+CCID: \\r\\n\\r\\nOK\\r\\n", "-f:ICCID",
     {"\"CHECK_ICCID\",\"1\",\"ERROR\",\"N/A\",\"N/A\",\"2\""}, ""},
    {"ImsiWithoutANumber", "wendrick-k416-esim", ToolLink::Mbim, "", {}, "", "",
     "any | AT+CIMI? | answer \\r\\n+CIMI:\\r\\n\\r\\nOK\\r\\n", "-f:IMSI",
     {"\"CHECK_IMSI\",\"1\",\"ERROR\",\"N/A\",\"N/A\",\"2\""}, ""},
    {"UsimAskedOfAPlainSim", "wendrick-k416-esim", ToolLink::Mbim, "", {}, "", "", kCardOfAPlainSim.c_str(),
     "-f:SIM_TYPE,USIM", {"\"CHECK_SIM_TYPE_USIM\",\"1\",\"SIM\",\"N/A\",\"N/A\",\"0\""}, ""},
    {"EsimAskedOfAPlainSim", "wendrick-k416-esim", ToolLink::Com, "", {}, "", "", kCardOfAPlainSim.c_str(),
     "-f:SIM_TYPE,ESIM", {"\"CHECK_SIM_TYPE_ESIM\",\"1\",\"SIM\",\"N/A\",\"N/A\",\"0\""}, ""},
    {"EsimEidOfTheRequestsOwnBytes", "wendrick-k416-esim", ToolLink::Mbim, "", {}, "", "", kEidOfTheRequest.c_str(),
     "-f:ESIM_EID", {"\"CHECK_ESIM_EID\",\"1\",\"'\",\"N/A\",\"N/A\",\"2\""}, ""},

    // --- an IMEI is fifteen digits ---
    {"ImeiThatIsNoNumber", "wendrick-k416-esim", ToolLink::Com, "", {}, "", "",
     "any | AT+CGSN? | answer \\r\\n+CGSN: \"hello\"\\r\\n\\r\\nOK\\r\\n", "-f:IMEI",
     {"\"CHECK_IMEI\",\"1\",\"ERROR\",\"N/A\",\"N/A\",\"2\""}, ""},
    {"ImeiOfFourteenDigits", "wendrick-k416-esim", ToolLink::Mbim, "", {}, "", "",
     "any | AT+CGSN? | answer \\r\\n+CGSN: \"86452104123456\"\\r\\n\\r\\nOK\\r\\n", "-f:IMEI",
     {"\"CHECK_IMEI\",\"1\",\"ERROR\",\"N/A\",\"N/A\",\"2\""}, ""},

    // --- every TX power value of the file written, or the item fails with nothing written ---
    {"K414TxPowerBandQueryListingNoBand", "wendrick-k414", ToolLink::Mbim, "", {kQorv}, "", "", kNoBand.c_str(),
     "-f:TX_POWER_TUNE", {"\"TX_POWER_TUNE\",1,\"WCDMA_B1 Not Reported By Module\",\"N/A\",\"N/A\",\"2\""}, ""},
    {"K414TxPowerBandsOverTwoLines", "wendrick-k414", ToolLink::Mbim, "", {kQorv}, "", "",
     kBandsOverTwoLines.c_str(), "-f:TX_POWER_TUNE",
     {"\"TX_POWER_TUNE\",1,\"LTE_B1 Not Reported By Module\",\"N/A\",\"N/A\",\"2\""}, ""},
    // The Velmar category writes its LTE bands whatever the module lists; the WCDMA bands still
    // need the module's list.
    {"K414TxPowerVelmarWithoutWcdmaBands", "wendrick-k414", ToolLink::Com, "", {}, "", "", kLteBandsOnly.c_str(),
     "-f:TX_POWER_TUNE", {"\"TX_POWER_TUNE\",1,\"WCDMA_B1 Not Reported By Module\",\"N/A\",\"N/A\",\"2\""}, ""},

    // --- the P270 body-SAR table compared with bodysar.ini ---
    // The row's write is answered OK but not carried out: the module keeps its 33.
    {"P270BodySarRowTheModuleKept", "p270", ToolLink::Com, "", {{"bodysar.ini", "GPRS Max Pwr", "Slot1_00", "31"}}, "",
     "", "any | AT+BODYSAR=0,31,\"0x1\",1,* | answer \\r\\nOK\\r\\n", "-f:BODYSAR",
     {"\"BODYSAR_SET_GPRS_1TX-SLOT\",\"0\",\"OK\",\"N/A\",\"N/A\"",
      "\"BODYSAR_CHECK_VALUE\",\"1\",\"Check GPRS_1TX-SLOT fail\",\"N/A\",\"N/A\""},
     ""},
    {"P270BodySarWcdmaRowTheModuleKeptInAScenario", "p270", ToolLink::Com, "",
     {{"bodysar.ini", "WCDMA Max Pwr", "lineMaxPwr03", "23"}}, "",
     "BODYSAR SET_WCDMA\r\nBODYSAR CHECK_VALUE\r\nEND_TEST", "any | AT+BODYSAR=1,* | answer \\r\\nOK\\r\\n",
     "-s:Skeleton.ini",
     {"\"BODYSAR_SET_WCDMA\",\"0\",\"OK\",\"N/A\",\"N/A\"",
      "\"BODYSAR_CHECK_VALUE\",\"1\",\"Check WCDMA fail\",\"N/A\",\"N/A\""},
     "TEST FINISH RESULT: FAIL"},

    // --- both MIPI tables read back: table 0's write answered OK but not carried out ---
    {"MipiTableZeroTheModuleKept", "wendrick-k414", ToolLink::Mbim, "", {}, "", "",
     "any | AT+GTANTMIPICFG=0,0,0,* | answer \\r\\nOK\\r\\n", "-f:ANT_CONFIG_TABLE,MIPI,SW_CONTROL,2TUNER,DOUBLETABLE",
     {std::string("\"") + kMipi + "\",1,\"OK\",\"N/A\",\"N/A\",\"0\""}, ""},

    // --- switches answered without OK (the rule answers in the module's place: nothing switched) ---
    {"P270BodySarSwitchOnBusy", "p270", ToolLink::Com, "", {}, "", "BODYSAR SWITCH_ON\r\nEND_TEST",
     "any | AT+BODYSARON=1 | answer \\r\\n+BODYSARON: BUSY\\r\\n", "-s:Skeleton.ini",
     {"\"BODYSAR_SWITCH_ON\",\"1\",\"ERROR\",\"N/A\",\"N/A\""}, "TEST FINISH RESULT: FAIL"},
    {"P270BodySarSwitchOffBusy", "p270", ToolLink::Com, "modem at AT+BODYSARON=1", {}, "",
     "BODYSAR SWITCH_OFF\r\nEND_TEST", "any | AT+BODYSARON=0 | answer \\r\\n+BODYSARON: BUSY\\r\\n", "-s:Skeleton.ini",
     {"\"BODYSAR_SWITCH_OFF\",\"1\",\"ERROR\",\"N/A\",\"N/A\""}, "TEST FINISH RESULT: FAIL"},
    {"K416SimSlotSwitchAnsweredSimBusy", "wendrick-k416", ToolLink::Mbim, "modem at AT+XCMSCSC=1,0,1,1", {}, "", "",
     "any | at+xcmscsc=1,0,0,1 | answer \\r\\n+CME: SIM busy\\r\\n\n"
     "any | AT+CSUS=0 | answer \\r\\n+CME: SIM busy\\r\\n",
     "-f:SWITCH_SIM_CARD_SLOT,1", {"\"SWITCH_SIM_CARD_SLOT_1\",1,\"ERROR\",\"N/A\",\"N/A\",\"2\""}, ""},

    // --- the scenario's final line counts the items that record their verdicts in forms of their own ---
    {"P270ReceiveLevelOutOfRangeFailsTheScenario", "p270", ToolLink::Com, "signal set wcdma.1.main -30", {}, "",
     "WCDMA_RX RSSI_MAIN,1,10700,-70,20\r\nEND_TEST", "", "-s:Skeleton.ini", {"\"WCDMA_RX_RSSI_MAIN_B1\",1,\""},
     "TEST FINISH RESULT: FAIL"},
    {"K412ReceiveLevelOutOfRangeFailsTheScenario", "k412", ToolLink::Mbim, "signal set wcdma.1.main -30", {},
     "-f:RSSI_SET_TEST_MODE", "WCDMA_RX RSSI_MAIN,1,10700,-70,20\r\nEND_TEST", "", "-s:Skeleton.ini",
     {"\"WCDMA_RX_RSSI_MAIN_B1\",\"FAIL\",\""}, "TEST FINISH RESULT: FAIL"},
    {"P270BodySarRowRefusedFailsTheScenario", "p270", ToolLink::Com, "", {}, "",
     "BODYSAR SET_EDGE_2TX-SLOT\r\nEND_TEST", "any | AT+BODYSAR=0,* | error", "-s:Skeleton.ini",
     {"\"BODYSAR_SET_EDGE_2TX-SLOT\",\"1\",\""}, "TEST FINISH RESULT: FAIL"},
    {"K414LteTxRefusedFailsTheScenario", "wendrick-k414", ToolLink::Com, "", {}, "",
     "LTE_TX POWER_MAIN,3,1300,23,2,ON\r\nLTE_TX POWER_MAIN,3,1300,23,2,OFF\r\nEND_TEST",
     "any | at@xcal:nonsig_4g_tx_set_pwr* | error", "-s:Skeleton.ini", {}, "TEST FINISH RESULT: FAIL"},
    {"ALineTooLongToRunFailsTheScenario", "wendrick-k414", ToolLink::Mbim, "", {}, "",
     "CHECK FIRMWARE\r\nSEND_CHECK_AT at+cgmr#OK#3000 " + std::string(600, 'x') + "\r\nEND_TEST", "",
     "-s:Skeleton.ini", {"\"CHECK_FIRMWARE\",\"0\","}, "TEST FINISH RESULT: FAIL"},
};

INSTANTIATE_TEST_SUITE_P(Checks, ComparedVerdictTest, ::testing::ValuesIn(kComparedCases),
                         [](const ::testing::TestParamInfo<CompareCase>& info) { return std::string(info.param.name); });

class ScenarioResultTest : public InstalledToolTest {
 protected:
  ScenarioResultTest() : InstalledToolTest("wendrick-k414") {}
};

// An unknown command word is no item that failed: its box, the line skipped, the verdict stands.
TEST_F(ScenarioResultTest, AnUnknownCommandWordShowsItsBoxAndLeavesTheVerdict) {
  WriteScenario("CHECK FIRMWARE\r\nFLASH_ALL now\r\nEND_TEST");
  EXPECT_EQ(Run("-s:Skeleton.ini").exitCode, 0);
  EXPECT_THAT(MessageBoxes(), HasSubstr("caption=Command Not Found!!\ttext=FLASH_ALL"));
  EXPECT_THAT(ScenarioLog(), HasSubstr("TEST FINISH RESULT: PASS\r\n"));
}

// Over the COM port the CHECK items of a scenario share one CHECK_INFO element: it passes only
// when every one of them passed, whichever failed. A second run appends its own element to the
// file the first left, and only its own element takes its failure.
TEST_F(ScenarioResultTest, ACheckInfoElementHoldingAFailedItemFails) {
  UseLink(ToolLink::Com);
  WriteScenario("CHECK FIRMWARE\r\nCHECK IMEI\r\nCHECK HW\r\nEND_TEST");
  EXPECT_EQ(Run("-s:Skeleton.ini").exitCode, 0);
  EXPECT_THAT(Xml(), HasSubstr("<Result name = \"CHECK_INFO\" status = \"1\"")) << Xml();
  EXPECT_THAT(Xml(), Not(HasSubstr("\"CHECK_INFO\" status = \"0\""))) << Xml();
  EXPECT_THAT(ScenarioLog(), HasSubstr("TEST FINISH RESULT: PASS\r\n"));

  AddFault("any | AT+CGSN? | error");
  EXPECT_EQ(Run("-s:Skeleton.ini").exitCode, 0);
  const std::string xml = Xml();
  const std::string passed = "<Result name = \"CHECK_INFO\" status = \"1\" timestamp = \"\">\r\n";
  const std::string failed = "<Result name = \"CHECK_INFO\" status = \"0\" timestamp = \"\">\r\n";
  const std::string data = "<Data name=\"Vendor\" value=\"Tessari\"/>\r\n<Data name=\"module\" value=\"K414\"/>\r\n"
                           "<Data name=\"CHECK_FIRMWARE\" value=\"33790.1100.00.02.07\"/>\r\n";
  EXPECT_THAT(xml, HasSubstr(passed + data + "<Data name=\"CHECK_IMEI\" value=\"359178063234588\"/>\r\n")) << xml;
  EXPECT_THAT(xml, HasSubstr(failed + data + "<Data name=\"CHECK_IMEI\" value=\"ERROR\"/>\r\n")) << xml;
  EXPECT_LT(xml.find(passed), xml.find(failed)) << xml;
  EXPECT_THAT(ScenarioLog(), HasSubstr("TEST FINISH RESULT: FAIL\r\n"));
}

// The GNSS tool's CN record and the ACM switch record their verdicts in forms of their own; a
// failed one fails the scenario all the same.
class ToolItemScenarioTest : public GnssAcmLaptopTest {
 protected:
  ToolItemScenarioTest() : GnssAcmLaptopTest("wendrick-k414", kComSearchScale) {}
  void Scenario(const std::string& lines) { Write("Skeleton.ini", lines + "\r\nEND_TEST\r\n" + kSkeletonIni); }
  std::string FinalLine() { return testsupport::ReadFile(folder / "LOG" / "log.txt"); }
};

TEST_F(ToolItemScenarioTest, AGnssCnBelowItsLimitFailsTheScenario) {
  Script("orvikgnss", "[run]\nttff=12.00\nsnr=30,34\n");
  Scenario("GNSS OrvikGNSS.exe startmode=cold session=single:50:60,35,45");
  EXPECT_EQ(Run("-s:Skeleton.ini").exitCode, 0);
  EXPECT_THAT(Csv(), HasSubstr("\"GNSS\",\"1\",\"34\",\"35\",\"45\",\"0\"\r\n")) << Csv();
  EXPECT_THAT(FinalLine(), HasSubstr("TEST FINISH RESULT: FAIL\r\n"));
}

TEST_F(ToolItemScenarioTest, AnAcmSwitchThatFailedFailsTheScenario) {
  UseComPort();
  Script("kestrelcmd", "[run]\nresult=fail\nfail_text=Error: no device\n");
  Scenario("ACM KestrelCMD.exe debug off,OK");
  EXPECT_EQ(Run("-s:Skeleton.ini").exitCode, 0);
  EXPECT_THAT(Csv(), HasSubstr("\"ACM\",\"1\",\"\",\"N/A\",\"N/A\",\"0\"\r\n")) << Csv();
  EXPECT_THAT(FinalLine(), HasSubstr("TEST FINISH RESULT: FAIL\r\n"));
}

}  // namespace
