// Verdicts that need the module's own word, on testbed laptops with the tool installed and run from
// its folder: a table check with no value to check or after a refused write of its table, an
// identity without its quoted value, a switch of body-SAR or TAS answered without OK, and receive
// steps whose level query or stop gets nothing of the module's own (over the COM port only the
// port's echo, over Mobile Broadband only the service's text for an empty completion). None of
// them may pass.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "installed_tool.h"

namespace {

using ::testing::HasSubstr;

struct VerdictCase {
  const char* name;
  const char* laptop;
  ToolLink link;
  const char* testbed;    // `testbed` commands before the run, one a line (signal levels, module state)
  const char* sarIni;     // SAR.ini written over the installed placeholder, or "" to keep it
  const char* firstRun;   // a run of the tool before the fault rules, whose files are dropped, or ""
  const char* scenario;   // scenario lines put before the shipped settings of Skeleton.ini, or ""
  const char* rules;      // fault rules, one a line
  const char* commandLine;
  std::vector<std::string> csvLines;  // lines the run's CSV file holds, in their order
};
void PrintTo(const VerdictCase& c, std::ostream* os) { *os << c.name; }

class HonestVerdictTest : public InstalledToolTest, public ::testing::WithParamInterface<VerdictCase> {
 protected:
  HonestVerdictTest() : InstalledToolTest(GetParam().laptop) {}
};

TEST_P(HonestVerdictTest, FailsWhereTheModuleDidNotSayWhatWasAsked) {
  const VerdictCase& c = GetParam();
  UseLink(c.link);
  for (const std::string& command : testsupport::Lines(c.testbed)) {
    if (!command.empty()) {
      ASSERT_EQ(laptop().Testbed(command), 0) << command;
    }
  }
  if (*c.sarIni != '\0') testsupport::WriteFile(folder / "SAR.ini", c.sarIni);
  if (*c.firstRun != '\0') {
    ASSERT_EQ(Run(c.firstRun).exitCode, 0);
    ClearLogFolder();
  }
  if (*c.scenario != '\0') WriteScenario(c.scenario);
  AddFaults(c.rules);
  EXPECT_EQ(Run(c.commandLine).exitCode, 0);
  std::string expected;
  for (const std::string& line : c.csvLines) expected += line + "\r\n";
  EXPECT_THAT(RunCsv(), HasSubstr(expected)) << ModemTrace();
}

// The K414 tables of the laptop's SAR.ini: the Velmar category writes BODYSAR_DPR and checks
// K414_DPR; the TAS items write and check K414_TAS.
constexpr char kTables[] =
    "[BODYSAR_DPR_PARAM]\r\nWCDMA_B1=180\r\nLTE_B3=180\r\n[K414_DPR_PARAM]\r\nWCDMA_B1=180\r\nLTE_B3=180\r\n"
    "[K414_TAS_PARAM]\r\nWCDMA_B1=200\r\nLTE_B3=180\r\n";
constexpr char kScenarioBodySar[] = "BODYSAR SET_WCDMA\r\nBODYSAR SET_LTE\r\nBODYSAR CHECK_VALUE\r\nEND_TEST";

const VerdictCase kVerdictCases[] = {
    // --- a check with no value to check, or after a refused write of its table ---
    // The placeholder SAR.ini the tool ships holds no table: both sets fail, and the check has
    // nothing to compare (it said "OK" before).
    {"K414BodySarWithTheShippedPlaceholder", "wendrick-k414", ToolLink::Mbim, "", "", "", "", "", "-f:BODYSAR",
     {"\"BODYSAR_SET_WCDMA\",1,\"\",\"N/A\",\"N/A\",\"2\"", "\"BODYSAR_SET_LTE\",1,\"\",\"N/A\",\"N/A\",\"2\"",
      "\"BODYSAR_CHECK_VALUE\",1,\"No Value To Check In SAR.ini\",\"N/A\",\"N/A\",\"0\""}},
    {"K414ScenarioBodySarWithTheShippedPlaceholder", "wendrick-k414", ToolLink::Com, "", "", "", kScenarioBodySar, "",
     "-s:Skeleton.ini",
     {"\"BODYSAR_SET_LTE\",1,\"\",\"N/A\",\"N/A\",\"2\"",
      "\"BODYSAR_CHECK_VALUE\",1,\"No Value To Check In SAR.ini\",\"N/A\",\"N/A\",\"0\""}},
    {"K414TasWithTheShippedPlaceholder", "wendrick-k414", ToolLink::Mbim, "", "", "", "", "", "-f:TAS",
     {"\"TAS_CHECK_VALUE\",1,\"No Value To Check In SAR.ini\",\"N/A\",\"N/A\",\"0\""}},
    // The module holds the table from the run before; this run's WCDMA write is refused, and the
    // check of the table fails with it though every line reads back.
    {"K414BodySarWhoseWcdmaWriteIsRefused", "wendrick-k414", ToolLink::Mbim, "", kTables, "-f:BODYSAR", "",
     "tunnel | AT+BODYSAR=1,* | error", "-f:BODYSAR",
     {"\"BODYSAR_SET_WCDMA\",1,\"ERROR\",\"N/A\",\"N/A\",\"2\"", "\"BODYSAR_SET_LTE\",0,\"OK\",\"N/A\",\"N/A\",\"0\"",
      "\"BODYSAR_CHECK_VALUE\",1,\"Set WCDMA fail\",\"N/A\",\"N/A\",\"0\""}},
    {"K414ScenarioBodySarWhoseLteWriteGoesUnanswered", "wendrick-k414", ToolLink::Com, "", kTables, "-f:BODYSAR",
     kScenarioBodySar, "com | AT+BODYSAR=2,* | silent", "-s:Skeleton.ini",
     {"\"BODYSAR_SET_WCDMA\",0,\"OK\",\"N/A\",\"N/A\",\"0\"",
      "\"BODYSAR_SET_LTE\",1,\"No Response\",\"N/A\",\"N/A\",\"1\"",
      "\"BODYSAR_CHECK_VALUE\",1,\"Set LTE fail\",\"N/A\",\"N/A\",\"0\""}},
    // The clear refused: the table is written over what the module held, and the WCDMA set fails
    // with its value "OK"; what the module held besides the file's bands may remain.
    {"K414TasWhoseClearIsRefused", "wendrick-k414", ToolLink::Mbim, "", kTables, "", "",
     "tunnel | AT+GTTASCLEAR | error", "-f:TAS",
     {"\"TAS_SET_WCDMA\",1,\"OK\",\"N/A\",\"N/A\",\"2\"", "\"TAS_SET_LTE\",0,\"OK\",\"N/A\",\"N/A\",\"0\"",
      "\"TAS_CHECK_VALUE\",1,\"Set WCDMA fail\",\"N/A\",\"N/A\",\"0\""}},

    // --- an identity without its value between two quotes ---
    {"FirmwareWithoutQuotesFails", "wendrick-k414", ToolLink::Mbim, "", "", "", "",
     "any | ATI8 | answer \\r\\nFirmware: 33790.1100.00.02.07\\r\\n\\r\\nOK\\r\\n", "-f:FIRMWARE",
     {"\"CHECK_FIRMWARE\",\"1\",\"ERROR\",\"N/A\",\"N/A\",\"2\""}},
    {"HwWithoutItsClosingQuoteFails", "wendrick-k414", ToolLink::Com, "", "", "", "",
     "any | ATI9 | answer \\r\\nHardware: \"V1.0\\r\\n\\r\\nOK\\r\\n", "-f:HW",
     {"\"CHECK_HW\",\"1\",\"ERROR\",\"N/A\",\"N/A\",\"2\""}},
    // The tool's own model question at start-up still finds the model in the answer.
    {"ModelWithoutQuotesFails", "wendrick-k414", ToolLink::Mbim, "", "", "", "",
     "any | ATI7 | answer \\r\\nModel: K414 LTE Module\\r\\n\\r\\nOK\\r\\n", "-f:MODEL",
     {"\"CHECK_MODEL\",\"1\",\"ERROR\",\"N/A\",\"N/A\",\"2\""}},

    // --- a switch answered without OK (the rule answers in the module's place: nothing switched) ---
    {"K414DprEnableAnsweredWithoutOk", "wendrick-k414", ToolLink::Com, "", "", "", "",
     "com | AT+BODYSAREN=1 | answer \\r\\n+BODYSAREN: BUSY\\r\\n", "-f:DPR,ENABLE",
     {"\"DPR_ENABLE\",1,\"ERROR\",\"N/A\",\"N/A\",\"0\""}},
    {"K414DprDisableAnsweredWithoutOk", "wendrick-k414", ToolLink::Mbim, "modem at AT+BODYSAREN=1", "", "", "",
     "tunnel | AT+BODYSAREN=0 | answer \\r\\n+BODYSAREN: BUSY\\r\\n", "-f:DPR,DISABLE",
     {"\"DPR_DISABLE\",1,\"ERROR\",\"N/A\",\"N/A\",\"2\""}},
    {"K414TasEnableAnsweredWithoutOk", "wendrick-k414", ToolLink::Mbim, "", "", "", "",
     "tunnel | AT+GTTASEN=1 | answer \\r\\n+GTTASEN: BUSY\\r\\n", "-f:TAS,ENABLE",
     {"\"TAS_ENABLE\",1,\"ERROR\",\"N/A\",\"N/A\",\"0\""}},
    {"K414TasDisableAnsweredWithoutOk", "wendrick-k414", ToolLink::Com, "modem at AT+GTTASEN=1", "", "", "",
     "com | AT+GTTASEN=0 | answer \\r\\n+GTTASEN: BUSY\\r\\n", "-f:TAS,DISABLE",
     {"\"TAS_DISABLE\",1,\"ERROR\",\"N/A\",\"N/A\",\"2\""}},

    // --- receive steps that get nothing of the module's own ---
    // Before, the K412 read no level from the service's text and the port's echo, and ended
    // without a result, as passed; the P270 likewise, its receiver left running.
    {"K412LevelQueryWithoutTextOverTheMakersService", "k412", ToolLink::Mbim, "signal set wcdma.1.main -62", "",
     "-f:RSSI_SET_TEST_MODE", "", "maker | at@ucal:ucal_get_rx_ant_rssi() | silent",
     "-f:WCDMA_RX,RSSI_MAIN,1,10700,-70,20",
     {"\"WCDMA_RX_RSSI_MAIN_B1\",\"FAIL\",\"No Response\",\"-90\",\"-50\",\"1\""}},
    {"K412LevelQueryOnlyEchoedOverCom", "k412", ToolLink::Com, "signal set lte.3.main -62", "",
     "-f:RSSI_SET_TEST_MODE", "", "com | at@ecal:ecal_rx_rssi() | silent", "-f:LTE_RX,RSSI_MAIN,3,1300,-50,20",
     {"\"LTE_RX_RSSI_MAIN_B3\",\"FAIL\",\"No Response\",\"-70\",\"-30\",\"1\""}},
    // A good level, then the stop only echoed: the receiver may still run, which passed before.
    {"K414StopOnlyEchoedAfterAGoodLevel", "wendrick-k414", ToolLink::Com, "signal set wcdma.1.main -62", "", "", "",
     "com | at@xns:nonsig_rx_stop() | silent", "-f:WCDMA_RX,RSSI_MAIN,1,10700,-70,20",
     {"\"WCDMA_RX_RSSI_MAIN_B1\",\"FAIL\",\"No Response\",\"-90\",\"-50\",\"1\""}},
    {"P270WcdmaLevelQueryOnlyEchoed", "p270", ToolLink::Com, "signal set wcdma.1.main -62", "", "", "",
     "com | at@ucal:ucal_get_rx_ant_rssi() | silent", "-f:WCDMA_RX,RSSI_MAIN,1,10700,-70,20",
     {"\"WCDMA_RX_RSSI_MAIN_B1\",1,\"ERROR\",\"-90\",\"-50\""}},
    {"P270GsmLevelQueryOnlyEchoed", "p270", ToolLink::Com, "signal set gsm.900 -70", "", "", "",
     "com | at@gcal:get_rxlev() | silent", "-f:GSM_RX,RSSI,EGSM-900,62,-70,20",
     {"\"GSM_RX_RSSI_EGSM-900\",1,\"FAIL\",\"-90\",\"-50\""}},
};

INSTANTIATE_TEST_SUITE_P(Steps, HonestVerdictTest, ::testing::ValuesIn(kVerdictCases),
                         [](const ::testing::TestParamInfo<VerdictCase>& info) { return std::string(info.param.name); });

}  // namespace
