// The test tool's identity and SIM options on testbed laptops with the tool installed, run from
// its folder: for each option a passing and a failing run with the CSV line, the XML element and
// the console's verdict line, over the COM port and over Mobile Broadband (the AT tunnel of a K416
// with an eSIM and a second card; the module maker's AT service of a K412), and what the option
// dispatch does with the words around an option.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "installed_tool.h"

namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

// The module's answers the cases read: the identity of the wendrick-k416-esim laptop and the
// testbed's sample SIM data.
constexpr char kEid[] = "89049032004008882600012345678901";

struct InfoCase {
  const char* name;
  const char* option;
  const char* rules;     // fault rules in force for the run, one a line, or ""
  const char* item;      // the item name the files carry
  int status;            // 0 pass, 1 fail
  const char* csvValue;  // the value as the CSV line writes it
  const char* value;     // the value of the console line and the XML element
  const char* code;      // error code
};
void PrintTo(const InfoCase& c, std::ostream* os) { *os << c.name; }

std::string Quoted(const std::string& item, const std::string& status, const std::string& value,
                   const std::string& code) {
  return QuotedLine(item, status, value, "N/A", code);
}

std::string CheckInfoXml(const std::string& module, int status, const std::string& item, const std::string& value) {
  return OneResultXml("CHECK_INFO", module, status, item, value);
}

class InfoItemTest : public InstalledToolTest, public ::testing::WithParamInterface<std::tuple<ToolLink, InfoCase>> {
 protected:
  InfoItemTest() : InstalledToolTest("wendrick-k416-esim") {}

  void ExpectReported(const InfoCase& c, const std::string& module) {
    const InstalledToolRun run = Run(c.option);
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(Csv(), kCsvHeader + Quoted(c.item, std::to_string(c.status), c.csvValue, c.code) + "\r\n");
    const std::string display = Quoted(c.item, c.status == 0 ? "PASS" : "FAIL", c.value, c.code);
    EXPECT_THAT(run.console, HasSubstr(display + "\n"));
    EXPECT_THAT(RunLog(), HasSubstr(display + "\r\n"));
    EXPECT_EQ(Xml(), CheckInfoXml(module, c.status, c.item, c.value));
  }
};

TEST_P(InfoItemTest, ReportsTheVerdictInTheCsvLineTheXmlElementAndOnTheConsole) {
  const ToolLink link = std::get<0>(GetParam());
  const InfoCase& c = std::get<1>(GetParam());
  UseLink(link);
  AddFaults(c.rules);
  ExpectReported(c, "K416");
  // Every command of the item went over the link the station chose.
  const auto commands = Commands(link == ToolLink::Com ? "tunnel" : "com");
  EXPECT_TRUE(commands.empty()) << ModemTrace();
}

const InfoCase kK416Cases[] = {
    {"FirmwarePasses", "-f:FIRMWARE", "", "CHECK_FIRMWARE", 0, "52930.2100.00.01.15", "52930.2100.00.01.15", "0"},
    {"FirmwareErrorFails", "-f:FIRMWARE", "any | ATI8 | error", "CHECK_FIRMWARE", 1, "ERROR", "ERROR", "2"},
    {"HwPasses", "-f:HW", "", "CHECK_HW", 0, "V1.0", "V1.0", "0"},
    {"HwErrorFails", "-f:HW", "any | ATI9 | answer \\r\\n+CME ERROR: 3\\r\\n", "CHECK_HW", 1, "ERROR", "ERROR", "2"},
    {"ModelPasses", "-f:MODEL", "", "CHECK_MODEL", 0, "K416 LTE Module", "K416 LTE Module", "0"},
    // The tool's own model question at start-up is answered; the item's is not.
    {"ModelErrorFails", "-f:MODEL",
     "any | ati7 | answer \\r\\nModel: \"K416 LTE Module\"\\r\\n\\r\\nOK\\r\\n | 1\nany | ATI7 | error", "CHECK_MODEL",
     1, "ERROR", "ERROR", "2"},
    {"ImeiPassesWithTheApostrophe", "-f:IMEI", "", "CHECK_IMEI", 0, "'864521041234568", "864521041234568", "0"},
    {"ImeiWithoutItsTagFails", "-f:IMEI", "any | AT+CGSN? | answer \\r\\n864521041234568\\r\\n\\r\\nOK\\r\\n",
     "CHECK_IMEI", 1, "ERROR", "ERROR", "2"},
    {"ImeiWithoutItsClosingQuoteFails", "-f:IMEI",
     "any | AT+CGSN? | answer \\r\\n+CGSN: \"864521041234568\\r\\n\\r\\nOK\\r\\n", "CHECK_IMEI", 1, "ERROR", "ERROR", "2"},
    {"SnPasses", "-f:SN", "", "CHECK_SN", 0, "TS41234568", "TS41234568", "0"},
    {"SnOfNineCharactersFails", "-f:SN", "any | AT+CFSN? | answer \\r\\n+CFSN: \"TS4123456\"\\r\\n\\r\\nOK\\r\\n",
     "CHECK_SN", 1, "ERROR", "ERROR", "2"},
    {"AtrPassesWithTheApostrophe", "-f:ATR", "", "CHECK_ATR", 0, "'3B9F96801FC78031E073FE211B63F100AD830F9000C1",
     "3B9F96801FC78031E073FE211B63F100AD830F9000C1", "0"},
    {"AtrErrorFails", "-f:ATR", "any | AT+XGATR | error", "CHECK_ATR", 1, "ERROR", "ERROR", "2"},
    {"SimCardPasses", "-f:SIM_CARD", "", "CHECK_SIM_CARD", 0, "READY", "READY", "0"},
    {"SimCardPukFailsWithTheCallersCode", "-f:SIM_CARD",
     "any | AT+CPIN? | answer \\r\\n+CPIN: SIM PUK\\r\\n\\r\\nOK\\r\\n", "CHECK_SIM_CARD", 1, "SIM PUK", "SIM PUK",
     "0"},
    // A module that stays silent (the port's echo, the tunnel's text for an empty completion) or
    // names a state the item does not know says nothing of the card.
    {"SimCardSilentFails", "-f:SIM_CARD", "any | AT+CPIN? | silent", "CHECK_SIM_CARD", 1, "No Response", "No Response",
     "1"},
    {"SimCardUnknownStateFails", "-f:SIM_CARD", "any | AT+CPIN? | answer \\r\\n+CPIN: PH-NET PIN\\r\\n\\r\\nOK\\r\\n",
     "CHECK_SIM_CARD", 1, "ERROR", "ERROR", "2"},
    {"IccidPassesWithTheApostrophe", "-f:ICCID", "", "CHECK_ICCID", 0, "'89860118802136245678",
     "89860118802136245678", "0"},
    {"IccidErrorFails", "-f:ICCID", "any | AT+CCID | error", "CHECK_ICCID", 1, "ERROR", "ERROR", "2"},
    {"ImsiPassesWithTheApostrophe", "-f:IMSI", "", "CHECK_IMSI", 0, "'460011234567890", "460011234567890", "0"},
    {"ImsiWithoutACardFails", "-f:IMSI", "any | AT+CIMI? | answer \\r\\n+CME ERROR: 10\\r\\n", "CHECK_IMSI", 1,
     "ERROR", "ERROR", "2"},
    {"EsimEidPassesWithTheApostrophe", "-f:ESIM_EID", "", "CHECK_ESIM_EID", 0,
     "'89049032004008882600012345678901", kEid, "0"},
    // A read whose answer carries only the status word has no identifier in it.
    {"EsimEidAnswerWithoutItsDataFailsEmpty", "-f:ESIM_EID",
     "any | AT+CGLA=*24* | answer \\r\\n+CGLA: 4,\"9000\"\\r\\n\\r\\nOK\\r\\n", "CHECK_ESIM_EID", 1, "'", "", "2"},
    {"DualSimStatusPasses", "-f:DUAL_SIM_STATUS", "", "CHECK_DUAL_SIM_STATUS", 0, "SIM SLOT 1 & 2 CARD PRESENT",
     "SIM SLOT 1 & 2 CARD PRESENT", "0"},
    {"DualSimStatusSecondSlotEmptyFails", "-f:DUAL_SIM_STATUS",
     "any | at@uicc:get_card_state() | answer \\r\\nSLOT 1 CARD PRESENT\\r\\nSLOT 2 CARD ABSENT\\r\\n\\r\\nOK\\r\\n",
     "CHECK_DUAL_SIM_STATUS", 1, "SIM SLOT 2 CARD ABSENT", "SIM SLOT 2 CARD ABSENT", "0"},
    {"SimTypeEsimPasses", "-f:SIM_TYPE,ESIM", "", "CHECK_SIM_TYPE_ESIM", 0, "ESIM", "ESIM", "0"},
    {"SimTypeUsimExpectedOnAnEsimFails", "-f:SIM_TYPE,USIM", "", "CHECK_SIM_TYPE_USIM", 1, "ESIM", "ESIM", "0"},
    // No answer to reset in the reply: no kind of card to tell.
    {"SimTypeWithoutAnAtrFails", "-f:SIM_TYPE,SIM", "any | AT+XGATR | answer \\r\\nOK\\r\\n", "CHECK_SIM_TYPE_SIM", 1,
     "ERROR", "ERROR", "2"},
    {"DefaultSlot1Passes", "-f:DEFAULTSIMSLOTSTATUS,SLOT1", "", "CHECK_DEFAULTSIMSLOTSTATUS_SLOT1", 0, "SLOT1", "SLOT1",
     "0"},
    {"DefaultSlot2WhileSlot1Fails", "-f:DEFAULTSIMSLOTSTATUS,SLOT2", "", "CHECK_DEFAULTSIMSLOTSTATUS_SLOT2", 1, "ERROR",
     "ERROR", "2"},
    {"VzmBipEnablePasses", "-f:VZM_BIP_ENABLE", "", "CHECK_VZM_BIP_ENABLE", 0, "", "", "0"},
    {"VzmBipEnableNotStoredFails", "-f:VZM_BIP_ENABLE", "any | at@nvm:store_nvm(dyn_mbip) | error",
     "CHECK_VZM_BIP_ENABLE", 1, "ERROR", "ERROR", "2"},
    {"VzmBipDisablePasses", "-f:VZM_BIP_DISABLE", "", "CHECK_VZM_BIP_DISABLE", 0, "", "", "0"},
    {"VzmBipDisableStillOnFails", "-f:VZM_BIP_DISABLE",
     "any | at@nvm:dyn_mbip.nvm_enable[0]? | answer \\r\\n1\\r\\n\\r\\nOK\\r\\n", "CHECK_VZM_BIP_DISABLE", 1, "ERROR",
     "ERROR", "2"},
};

INSTANTIATE_TEST_SUITE_P(K416, InfoItemTest,
                         ::testing::Combine(::testing::Values(ToolLink::Com, ToolLink::Mbim),
                                            ::testing::ValuesIn(kK416Cases)),
                         [](const auto& info) {
                           return ToolLinkName(std::get<0>(info.param)) + "_" + std::get<1>(info.param).name;
                         });

// The K412 reaches the module over the module maker's AT service, whose answers come whole with
// their length.
class K412InfoItemTest : public InstalledToolTest, public ::testing::WithParamInterface<InfoCase> {
 protected:
  K412InfoItemTest() : InstalledToolTest("k412") {}
};

TEST_P(K412InfoItemTest, ReadsOverTheMakersService) {
  const InfoCase& c = GetParam();
  AddFaults(c.rules);
  const InstalledToolRun run = Run(c.option);
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(Csv(), kCsvHeader + Quoted(c.item, std::to_string(c.status), c.csvValue, c.code) + "\r\n");
  EXPECT_THAT(run.console, HasSubstr(Quoted(c.item, c.status == 0 ? "PASS" : "FAIL", c.value, c.code) + "\n"));
  EXPECT_EQ(Xml(), CheckInfoXml("K412", c.status, c.item, c.value));
  EXPECT_TRUE(Commands("tunnel").empty()) << ModemTrace();
  EXPECT_FALSE(Commands("maker").empty()) << ModemTrace();
}

INSTANTIATE_TEST_SUITE_P(
    K412, K412InfoItemTest,
    ::testing::Values(
        InfoCase{"FirmwarePasses", "-f:FIRMWARE", "", "CHECK_FIRMWARE", 0, "L0.0.00.00.03", "L0.0.00.00.03", "0"},
        InfoCase{"ImeiPasses", "-f:IMEI", "", "CHECK_IMEI", 0, "'354019076234519", "354019076234519", "0"},
        InfoCase{"IccidIsTheRestOfTheAnswer", "-f:ICCID", "", "CHECK_ICCID", 0, "'89860118802136245678",
                 "89860118802136245678", "0"},
        InfoCase{"ImsiIsTheRestOfTheAnswer", "-f:IMSI", "", "CHECK_IMSI", 0, "'460011234567890", "460011234567890",
                 "0"},
        InfoCase{"SimTypeUsimPasses", "-f:SIM_TYPE,USIM", "", "CHECK_SIM_TYPE_USIM", 0, "USIM", "USIM", "0"},
        InfoCase{"EsimEidWithoutAnEsimFails", "-f:ESIM_EID", "", "CHECK_ESIM_EID", 1, "ERROR", "ERROR", "2"},
        InfoCase{"SnUnansweredFails", "-f:SN", "maker | AT+CFSN? | nocompletion", "CHECK_SN", 1, "No Response",
                 "No Response", "1"}),
    [](const auto& info) { return std::string(info.param.name); });

// A module that does not answer: no text at all over the COM port (its echo switched off, as a
// hung module sends none), no completion of the device service's request over Mobile Broadband.
class NoResponseTest : public InstalledToolTest, public ::testing::WithParamInterface<std::tuple<ToolLink, InfoCase>> {
 protected:
  NoResponseTest() : InstalledToolTest("wendrick-k416-esim") {}
};

TEST_P(NoResponseTest, FailsWithNoResponseAndCode1) {
  const ToolLink link = std::get<0>(GetParam());
  const InfoCase& c = std::get<1>(GetParam());
  UseLink(link);
  if (link == ToolLink::Com) {
    ASSERT_EQ(laptop().Testbed("modem at ATE0"), 0);
    AddFault(std::string("com | ") + c.rules + " | silent");
  } else {
    AddFault(std::string("tunnel | ") + c.rules + " | nocompletion");
  }
  const InstalledToolRun run = Run(c.option);
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(Csv(), kCsvHeader + Quoted(c.item, "1", c.csvValue, c.code) + "\r\n");
  EXPECT_THAT(run.console, HasSubstr(Quoted(c.item, "FAIL", c.value, c.code) + "\n"));
  EXPECT_EQ(Xml(), CheckInfoXml("K416", 1, c.item, c.value));
}

// The rules' field here is the command the module leaves unanswered.
const InfoCase kUnansweredCases[] = {
    {"Hw", "-f:HW", "ATI9", "CHECK_HW", 1, "No Response", "No Response", "1"},
    {"SimCard", "-f:SIM_CARD", "AT+CPIN?", "CHECK_SIM_CARD", 1, "No Response", "No Response", "1"},
    {"Iccid", "-f:ICCID", "AT+CCID", "CHECK_ICCID", 1, "No Response", "No Response", "1"},
};

INSTANTIATE_TEST_SUITE_P(K416, NoResponseTest,
                         ::testing::Combine(::testing::Values(ToolLink::Com, ToolLink::Mbim),
                                            ::testing::ValuesIn(kUnansweredCases)),
                         [](const auto& info) {
                           return ToolLinkName(std::get<0>(info.param)) + "_" + std::get<1>(info.param).name;
                         });

// How the dispatch reads the words around an option.
class InfoDispatchTest : public InstalledToolTest {
 protected:
  InfoDispatchTest() : InstalledToolTest("wendrick-k416-esim") {}
};

TEST_F(InfoDispatchTest, TheExpectedTypeAndSlotComeFromTheWordsOfTheLineInAnyCase) {
  EXPECT_EQ(Run("-f:sim_type,esim").exitCode, 0);
  EXPECT_EQ(Csv(), kCsvHeader + Quoted("CHECK_SIM_TYPE_ESIM", "0", "ESIM", "0") + "\r\n");
  ClearLogFolder();
  // ",SIM" is the plain card; the eSIM's ATR carries the USIM capability, so the kind is read
  // through the logical channel and differs from it.
  EXPECT_EQ(Run("-f:SIM_TYPE,SIM").exitCode, 0);
  EXPECT_EQ(Csv(), kCsvHeader + Quoted("CHECK_SIM_TYPE_SIM", "1", "ESIM", "0") + "\r\n");
  ClearLogFolder();
  EXPECT_EQ(Run("-f:DEFAULTSIMSLOTSTATUS,slot1").exitCode, 0);
  EXPECT_EQ(Csv(), kCsvHeader + Quoted("CHECK_DEFAULTSIMSLOTSTATUS_SLOT1", "0", "SLOT1", "0") + "\r\n");
}

TEST_F(InfoDispatchTest, WithoutTheExpectedWordNoItemRunsAndTheRunStillEnds) {
  for (const char* line : {"-f:SIM_TYPE", "-f:SIM_TYPE,UICC", "-f:DEFAULTSIMSLOTSTATUS", "-f:DEFAULTSIMSLOTSTATUS,3"}) {
    ClearLogFolder();
    const InstalledToolRun run = Run(line);
    EXPECT_EQ(run.exitCode, 0) << line;
    EXPECT_EQ(Csv(), kCsvHeader) << line;
    EXPECT_THAT(run.console, Not(HasSubstr("CHECK"))) << line;
    // The end of the run closed the XML file: no item in it.
    EXPECT_EQ(Xml(), kEmptyXml) << line;
  }
  EXPECT_THAT(Commands("tunnel"), ElementsAre("ati7", "ati7", "ati7", "ati7")) << "only the model question";
}

TEST_F(InfoDispatchTest, TheEarlierOptionOfTheLineWins) {
  // The model comes before the IMEI, the firmware before the hardware version.
  EXPECT_EQ(Run("-f:IMEI -f:MODEL").exitCode, 0);
  EXPECT_EQ(Csv(), kCsvHeader + Quoted("CHECK_MODEL", "0", "K416 LTE Module", "0") + "\r\n");
  ClearLogFolder();
  EXPECT_EQ(Run("-f:HW -f:FIRMWARE").exitCode, 0);
  EXPECT_EQ(Csv(), kCsvHeader + Quoted("CHECK_FIRMWARE", "0", "52930.2100.00.01.15", "0") + "\r\n");
  ClearLogFolder();
  // "DISABLE" does not hold "ENABLE".
  EXPECT_EQ(Run("-f:vzm_bip_disable").exitCode, 0);
  EXPECT_EQ(Csv(), kCsvHeader + Quoted("CHECK_VZM_BIP_DISABLE", "0", "", "0") + "\r\n");
}

TEST_F(InfoDispatchTest, TheDeviceListNamesTheModulesIdsUpToTheAnsweringPort) {
  const InstalledToolRun run = Run("-f:DEVICEINFO");
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(testsupport::ReadFile(folder / "LOG" / "Device.txt"),
            "\r\nUSB\\VID_5A3D&PID_0D27&REV_0318&MI_00\r\nUSB\\VID_5A3D&PID_0D28&REV_0318&MI_02");
  EXPECT_EQ(Csv(), "") << "no run files";
  // Only the exact spelling lists devices; another reaches the dispatch, which serves nothing.
  ClearLogFolder();
  const InstalledToolRun other = Run("-f:deviceinfo");
  EXPECT_EQ(other.exitCode, 0);
  EXPECT_THAT(other.console, HasSubstr("set command line error,please key\" - h:help\" to help.\n"));
  EXPECT_FALSE(std::filesystem::exists(folder / "LOG" / "Device.txt"));
}

}  // namespace
