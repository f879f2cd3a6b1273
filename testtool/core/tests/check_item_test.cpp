// TEST_CHECK on a K414 module over its COM port and over MBIM (the AT tunnel): every sub-item
// passing on the module's own answers and failing on a faulty one, with the CSV line, the XML
// element, the console line and the scenario-log line it reports; the parameter words, the
// limits and the sub-items that do nothing.
#include <cstring>
#include <deque>

#include "file_environment.h"
#include "check_laptop.h"

namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// Runs TEST_CHECK with one parameter at a time and compares what it writes with strings worked out
// beforehand. Case turns a row of kCases into its CSV, display and scenario lines, the suite
// crosses the rows with both links, and one test body does the comparing. The CheckItemCom tests
// go over COM alone and look at the record, the limits and the commands sent. The record stTest
// and the files in LOG are shared: Open prepares and removes them before a test, and a test that
// runs several items prepares the record again itself.
const auto* const g_checkItemEnvironment = testsupport::AddFileEnvironment(new CheckLaptop("wendrick-k414", "K414"));

// One row of the table, holding plain pointers only, so the strings behind them must live as long
// as the table does. The result is both the expected return value and the expected m_iTestFailed:
// 0 for a pass, 1 for a failure.
struct CheckCase {
  const char* name;
  const char* param;
  const char* rule;       // a fault rule for the run, or empty
  int result;
  const char* csv;        // item, status, CSV value, code (the "N/A" columns in between)
  const char* console;    // the display line
  const char* scenario;
};
// Makes a failure message show the row's name instead of a dump of the struct's pointers.
void PrintTo(const CheckCase& c, std::ostream* os) { *os << c.name; }

// The three lines of a case from its item name, result, values, code and scenario line.
CheckCase Case(const char* name, const char* param, const char* rule, int result, const char* item,
               const char* csvValue, const char* value, const char* code, const char* scenario) {
  // A deque leaves its elements where they are when it grows at the end. A vector would move them
  // on growth, and a short string keeps its characters inside the object, so pointers taken
  // earlier would dangle. It is static because kCases holds the pointers until the program ends.
  static std::deque<std::string> keep;  // each c_str() stays valid
  const char* status = result == 0 ? "0" : "1";
  // The CSV line takes csvValue and the display line takes value, as the two can differ: an IMEI
  // stands in the CSV as '359178063234588 and on the console without the apostrophe.
  keep.push_back(Line(item, status, csvValue, code));
  const char* csv = keep.back().c_str();
  // The display line has the CSV line's layout with a word for the status digit:
  // "CHECK_HW","0","V1.0" becomes "CHECK_HW","PASS","V1.0", with the same columns after it.
  keep.push_back(Line(item, result == 0 ? "PASS" : "FAIL", value, code));
  const char* console = keep.back().c_str();
  keep.push_back(scenario);
  return {name, param, rule, result, csv, console, keep.back().c_str()};
}

// The parameter is a pair from Combine: element 0 is the link to open and element 1 the row to run
// over it.
class CheckItem : public CheckTest, public ::testing::WithParamInterface<std::tuple<Link, CheckCase>> {
 protected:
  void SetUp() override {
    CheckTest::SetUp();
    // The port number counts for Link::Com only; for Link::Mbim, Open just clears the two COM
    // flags. Open also removes the last test's result files and starts a new XML file, which is
    // why the body can compare whole files.
    Open(std::get<0>(GetParam()), 6, "K414");
  }
};

// Checks one run from all sides: return value, CSV, console, run log, scenario log, XML and
// record. Run itself already compares the return value and stTest.iTestStatus with the expected
// result.
TEST_P(CheckItem, ReportsItsVerdictInEveryWriter) {
  const CheckCase& c = std::get<1>(GetParam());
  // An empty rule leaves the module to its own answers. A fault must be in place before Run, which
  // sends the command.
  if (*c.rule != '\0') AddFault(c.rule);
  const std::string console = Run(c.param, c.result);
  // The whole file is compared, so a second line or a missing one fails too. Csv strips the time
  // stamps that would differ from run to run.
  EXPECT_EQ(Csv(), std::string(c.csv) + "\r\n");
  // Only a part of the console output is asked for, as other lines may stand around it. The same
  // display line ends in a bare line feed here and in CR LF in the run log.
  EXPECT_THAT(console, HasSubstr(std::string(c.console) + "\n"));
  EXPECT_THAT(RunLog(), HasSubstr(std::string(c.console) + "\r\n"));
  EXPECT_EQ(ScenarioLog(), std::string(c.scenario) + "\r\n");
  // This ends the XML file before reading it, so it has to come after the run. The value is taken
  // from the record, not from the row: the check is that file and record agree. The status in the
  // XML is turned round, with "1" for a result of 0.
  ExpectXmlElement(c.result, stTest.szTestValue);
  EXPECT_STREQ(stTest.szTestResult, c.result == 0 ? "PASS" : "FAIL");
  EXPECT_EQ(m_iTestFailed, c.result);
  // The end marker shows that the item ran through to its end, on a failure as well as on a pass.
  EXPECT_THAT(RunLog(), HasSubstr("###END TEST_CHECK###"));
}

// The value as the display line shows it; the CSV column of the same row has these digits behind
// an apostrophe.
constexpr char kAtr[] = "3B9F96801FC78031E073FE211B63F100AD830F9000C1";

// Result and code are separate things. Code 1 goes with "No Response" and code 2 with an error or
// a missing card, but a value that was read and is not the wanted one fails with code 0, as SIM
// PUK does. A rule reads link | command | action, and "any" makes it hold over both links, which
// these rows need because each runs over COM and MBIM.
const CheckCase kCases[] = {
    Case("FirmwarePasses", "FIRMWARE", "", 0, "CHECK_FIRMWARE", "33790.1100.00.02.07", "33790.1100.00.02.07", "0",
         "CHECK FIRMWARE 33790.1100.00.02.07"),
    Case("FirmwareErrorFails", "FIRMWARE", "any | ATI8 | error", 1, "CHECK_FIRMWARE", "ERROR", "ERROR", "2",
         "CHECK FIRMWARE ERROR"),
    // No value between two quotes, no version: a reply without them, with one only or with
    // nothing between them fails as the module's error does.
    Case("FirmwareWithoutQuotesFails", "FIRMWARE",
         "any | ATI8 | answer \\r\\nFirmware: 33790.1100.00.02.07\\r\\n\\r\\nOK\\r\\n", 1, "CHECK_FIRMWARE", "ERROR",
         "ERROR", "2", "CHECK FIRMWARE ERROR"),
    Case("HwWithOneQuoteFails", "HW", "any | ATI9 | answer \\r\\nHardware: \"V1.0\\r\\n\\r\\nOK\\r\\n", 1, "CHECK_HW",
         "ERROR", "ERROR", "2", "CHECK HW ERROR"),
    Case("ModelWithNothingBetweenTheQuotesFails", "MODEL", "any | ATI7 | answer \\r\\nModel: \"\"\\r\\n\\r\\nOK\\r\\n", 1,
         "CHECK_MODEL", "ERROR", "ERROR", "2", "CHECK MODEL ERROR"),
    Case("HwPasses", "HW", "", 0, "CHECK_HW", "V1.0", "V1.0", "0", "CHECK HW V1.0"),
    Case("HwErrorFails", "HW", "any | ATI9 | error", 1, "CHECK_HW", "ERROR", "ERROR", "2", "CHECK HW ERROR"),
    Case("ModelPasses", "MODEL", "", 0, "CHECK_MODEL", "K414 LTE Module", "K414 LTE Module", "0",
         "CHECK MODEL K414 LTE Module"),
    Case("ModelErrorFails", "MODEL", "any | ATI7 | error", 1, "CHECK_MODEL", "ERROR", "ERROR", "2",
         "CHECK MODEL ERROR"),
    Case("ImeiPassesWithTheApostrophe", "IMEI", "", 0, "CHECK_IMEI", "'359178063234588", "359178063234588", "0",
         "CHECK IMEI 359178063234588"),
    Case("ImeiWithoutTagFails", "IMEI", "any | AT+CGSN? | answer \\r\\n359178063234588\\r\\n\\r\\nOK\\r\\n", 1,
         "CHECK_IMEI", "ERROR", "ERROR", "2", "CHECK IMEI ERROR"),
    Case("ImeiWithoutQuotesFails", "IMEI", "any | AT+CGSN? | answer \\r\\n+CGSN: 359178063234588\\r\\n\\r\\nOK\\r\\n",
         1, "CHECK_IMEI", "ERROR", "ERROR", "2", "CHECK IMEI ERROR"),
    Case("ImeiWithoutClosingQuoteFails", "IMEI",
         "any | AT+CGSN? | answer \\r\\n+CGSN: \"359178063234588\\r\\n\\r\\nOK\\r\\n", 1, "CHECK_IMEI", "ERROR",
         "ERROR", "2", "CHECK IMEI ERROR"),
    Case("SnPasses", "SN", "", 0, "CHECK_SN", "TS63234588", "TS63234588", "0", "CHECK SN TS63234588"),
    Case("SnOfElevenCharactersFails", "SN", "any | AT+CFSN? | answer \\r\\n+CFSN: \"TS632345889\"\\r\\n\\r\\nOK\\r\\n", 1,
         "CHECK_SN", "ERROR", "ERROR", "2", "CHECK SN ERROR"),
    Case("SimCardReadyPasses", "SIM_CARD", "", 0, "CHECK_SIM_CARD", "READY", "READY", "0", "CHECK SIM_CARD READY"),
    Case("SimCardPinPasses", "SIM_CARD", "any | AT+CPIN? | answer \\r\\n+CPIN: SIM PIN\\r\\n\\r\\nOK\\r\\n", 0,
         "CHECK_SIM_CARD", "CPIN:SIM PIN", "CPIN:SIM PIN", "0", "CHECK SIM_CARD CPIN:SIM PIN"),
    Case("SimCardPukFailsKeepingTheCode", "SIM_CARD", "any | AT+CPIN? | answer \\r\\n+CPIN: SIM PUK\\r\\n\\r\\nOK\\r\\n", 1,
         "CHECK_SIM_CARD", "SIM PUK", "SIM PUK", "0", "CHECK SIM_CARD SIM PUK"),
    Case("SimCardWithoutCardFails", "SIM_CARD", "any | AT+CPIN? | answer \\r\\n+CME ERROR: 10\\r\\n", 1,
         "CHECK_SIM_CARD", "ERROR", "ERROR", "2", "CHECK SIM_CARD ERROR"),
    // A silent module (the COM port's echo, the tunnel's own text) and a state no rule names say
    // nothing of the card.
    Case("SimCardSilentFails", "SIM_CARD", "any | AT+CPIN? | silent", 1, "CHECK_SIM_CARD", "No Response",
         "No Response", "1", "CHECK SIM_CARD No Response"),
    Case("SimCardUnlistedStateFails", "SIM_CARD", "any | AT+CPIN? | answer \\r\\n+CPIN: PH-NET PIN\\r\\n\\r\\nOK\\r\\n",
         1, "CHECK_SIM_CARD", "ERROR", "ERROR", "2", "CHECK SIM_CARD ERROR"),
    Case("AtrPassesWithTheApostrophe", "ATR", "", 0, "CHECK_ATR", "'3B9F96801FC78031E073FE211B63F100AD830F9000C1",
         kAtr, "0", "CHECK ATR 3B9F96801FC78031E073FE211B63F100AD830F9000C1"),
    Case("AtrErrorFails", "ATR", "any | AT+XGATR | error", 1, "CHECK_ATR", "ERROR", "ERROR", "2", "CHECK ATR ERROR"),
    Case("IccidPasses", "ICCID", "", 0, "CHECK_ICCID", "'89860118802136245678", "89860118802136245678", "0",
         "CHECK ICCID 89860118802136245678"),
    Case("IccidErrorFails", "ICCID", "any | AT+CCID | error", 1, "CHECK_ICCID", "ERROR", "ERROR", "2",
         "CHECK ICCID ERROR"),
    Case("IccidTaggedErrorGivesTheBareApostrophe", "ICCID", "any | AT+CCID | answer \\r\\n+CCID: ERROR\\r\\n", 1,
         "CHECK_ICCID", "'", "ERROR", "2", "CHECK ICCID ERROR"),
    Case("ImsiPasses", "IMSI", "", 0, "CHECK_IMSI", "'460011234567890", "460011234567890", "0",
         "CHECK IMSI 460011234567890"),
    Case("ImsiWithoutTagFails", "IMSI", "any | AT+CIMI? | answer \\r\\n460011234567890\\r\\n\\r\\nOK\\r\\n", 1,
         "CHECK_IMSI", "ERROR", "ERROR", "2", "CHECK IMSI ERROR"),
    Case("DualSimStatusWithOneCardFails", "DUAL_SIM_STATUS", "", 1, "CHECK_DUAL_SIM_STATUS",
         "SIM SLOT 2 CARD may not be present or failed", "SIM SLOT 2 CARD may not be present or failed", "0",
         "CHECK DUAL_SIM_STATUS SIM SLOT 2 CARD may not be present or failed"),
    Case("SimTypeUsimPasses", "SIM_TYPE,USIM", "", 0, "CHECK_SIM_TYPE_USIM", "USIM", "USIM", "0",
         "CHECK SIM_TYPE USIM"),
    Case("SimTypeEsimOnAUsimFails", "SIM_TYPE,ESIM", "", 1, "CHECK_SIM_TYPE_ESIM", "USIM", "USIM", "0",
         "CHECK SIM_TYPE USIM"),
    // A plain SIM is what a station asking for "SIM" wants, and neither a USIM nor an eSIM.
    Case("SimTypePlainSimPassesAsSim", "SIM_TYPE,SIM",
         "any | AT+XGATR | answer \\r\\n+XGATR: \"3B9F96801FC780310000FE21\"\\r\\n\\r\\nOK\\r\\n", 0,
         "CHECK_SIM_TYPE_SIM", "SIM", "SIM", "0", "CHECK SIM_TYPE SIM"),
    Case("SimTypePlainSimFailsAsUsim", "SIM_TYPE,USIM",
         "any | AT+XGATR | answer \\r\\n+XGATR: \"3B9F96801FC780310000FE21\"\\r\\n\\r\\nOK\\r\\n", 1,
         "CHECK_SIM_TYPE_USIM", "SIM", "SIM", "0", "CHECK SIM_TYPE SIM"),
    Case("SimTypeWithoutCardFails", "SIM_TYPE,USIM", "any | AT+XGATR | answer \\r\\n+CME ERROR: 10\\r\\n", 1,
         "CHECK_SIM_TYPE_USIM", "No SIM Card", "No SIM Card", "2", "CHECK SIM_TYPE No SIM Card"),
    Case("SimTypeWithoutAtrFails", "SIM_TYPE,SIM", "any | AT+XGATR | answer \\r\\nOK\\r\\n", 1, "CHECK_SIM_TYPE_SIM",
         "ERROR", "ERROR", "2", "CHECK SIM_TYPE ERROR"),
    Case("SimTypeSilentFails", "SIM_TYPE,SIM", "any | AT+XGATR | silent", 1, "CHECK_SIM_TYPE_SIM", "No Response",
         "No Response", "1", "CHECK SIM_TYPE No Response"),
    Case("DefaultSlot1Passes", "DEFAULTSIMSLOTSTATUS,SLOT1", "", 0, "CHECK_DEFAULTSIMSLOTSTATUS_SLOT1", "SLOT1",
         "SLOT1", "0", "CHECK DEFAULTSIMSLOTSTATUS SLOT1"),
    Case("DefaultSlot2Fails", "DEFAULTSIMSLOTSTATUS,SLOT2", "", 1, "CHECK_DEFAULTSIMSLOTSTATUS_SLOT2", "ERROR",
         "ERROR", "2", "CHECK DEFAULTSIMSLOTSTATUS ERROR"),
    Case("DefaultSlotWithoutExpectedSlotFails", "DEFAULTSIMSLOTSTATUS", "", 1, "CHECK_DEFAULTSIMSLOTSTATUS",
         "ERROR", "ERROR", "2", "CHECK DEFAULTSIMSLOTSTATUS ERROR"),
    Case("VzmBipEnablePassesEmpty", "VZM_BIP_ENABLE", "", 0, "CHECK_VZM_BIP_ENABLE", "", "", "0",
         "CHECK VZM BIP ENABLE "),
    Case("VzmBipDisableReadingOneFails", "VZM_BIP_DISABLE",
         "any | at@nvm:dyn_mbip.nvm_enable[0]? | answer \\r\\n1\\r\\n\\r\\nOK\\r\\n", 1, "CHECK_VZM_BIP_DISABLE",
         "ERROR", "ERROR", "2", "CHECK VZM BIP ENABLE ERROR"),
    Case("EsimEidOnAUsimFails", "ESIM_EID", "", 1, "CHECK_ESIM_EID", "ERROR", "ERROR", "2",
         "CHECK ESIM_EID ERROR"),
};

// Every row runs twice, once for each link, under names such as Com_HwPasses and Mbim_HwPasses.
// The names of the rows must therefore be unique and made of letters and digits.
INSTANTIATE_TEST_SUITE_P(
    SubItems, CheckItem, ::testing::Combine(::testing::Values(Link::Com, Link::Mbim), ::testing::ValuesIn(kCases)),
    [](const auto& info) { return LinkName(std::get<0>(info.param)) + "_" + std::get<1>(info.param).name; });

// Fixed to COM6 for parameters and station settings that the table's rows do not cover.
class CheckItemCom : public CheckTest {
 protected:
  void SetUp() override {
    CheckTest::SetUp();
    Open(Link::Com, 6, "K414");
  }
};

// Calls TEST_CHECK directly, since an empty parameter is turned away with its own return value and
// there is no console line to look at.
TEST_F(CheckItemCom, AnEmptyParameterReturns1101AndLeavesTheRecord) {
  EXPECT_EQ(TEST_CHECK("", stTest), 1101);
  EXPECT_STREQ(stTest.szTestItem, "CHECK");
  EXPECT_EQ(stTest.iTestStatus, 1);
  // The exact text shows that the call returns early: the start marker and the input are logged,
  // the end marker is not, and neither the CSV nor the XML file gets an entry.
  EXPECT_EQ(RunLog(), "###START TEST_CHECK###\r\nInput data:[]\r\n");
  EXPECT_EQ(Csv(), "");
  ExpectNoXmlElement();
}

// The words are counted from one: in FIRMWARE,x,3.0,4.0 the second is passed over, the third is
// the lower limit and the fourth the upper.
TEST_F(CheckItemCom, LimitsComeFromTheThirdAndFourthWordsAndReachOnlyTheXmlElement) {
  Run("FIRMWARE,x,3.0,4.0", 0);
  EXPECT_STREQ(stTest.szTestItem, "CHECK_FIRMWARE");
  // The limit columns still say N/A, although the record holds 3.0 and 4.0.
  EXPECT_EQ(Csv(), "\"CHECK_FIRMWARE\",\"0\",\"33790.1100.00.02.07\",\"N/A\",\"N/A\",\"0\"\r\n");
  EXPECT_STREQ(stTest.szLowLimit, "3.0");
  EXPECT_STREQ(stTest.szUpLimit, "4.0");
  ExpectXmlElement(0, "33790.1100.00.02.07");
  EXPECT_THAT(RunLog(), HasSubstr("stTest.szLowLimit:3.0\r\nstTest.szUpLimit:4.0\r\n"));

  // A new record, so that the limits of the call before cannot be taken for those of the next.
  PrepareTestRecord(&stTest, "CHECK");
  // Blanks and a tab around the words, and only two words: both limits are missing and read
  // "(null)".
  Run(" FIRMWARE ,\tx", 0);
  EXPECT_STREQ(stTest.szLowLimit, "(null)");
  EXPECT_STREQ(stTest.szUpLimit, "(null)");

  PrepareTestRecord(&stTest, "CHECK");
  // SIM_TYPE uses up one word more for the expected type, so the limits move to the fourth and
  // fifth words, 1 and 2. The expected type also becomes part of the item name.
  Run("SIM_TYPE,USIM,y,1,2", 0);
  EXPECT_STREQ(stTest.szTestItem, "CHECK_SIM_TYPE_USIM");
  EXPECT_STREQ(stTest.szLowLimit, "1") << "the words counted after the expected type";
  EXPECT_STREQ(stTest.szUpLimit, "2");
}

// Names are matched with regard to case, so "firmware" is unknown. A parameter of separators alone
// passes with 0, unlike the empty one, which returns 1101.
TEST_F(CheckItemCom, WordsOfNoSubItemDoNothingAndPass) {
  for (const char* param : {"firmware", "DEVICE_ID", "MANUFACTURER,x,1,2", ",,  ,"}) {
    PrepareTestRecord(&stTest, "CHECK");
    // A marker in the value field: if the item wrote anything there, the text would be gone.
    CopyText(stTest.szTestValue, "as left");
    // Without this the trace could still hold commands from an earlier round.
    std::filesystem::remove(Trace());
    Run(param, 0);
    EXPECT_STREQ(stTest.szTestValue, "as left") << param;
    EXPECT_TRUE(Commands().empty()) << param;
  }
  // One look after the loop covers all the words, as the files are not cleared between the rounds.
  EXPECT_EQ(Csv(), "");
  EXPECT_EQ(ScenarioLog(), "");
  ExpectNoXmlElement();
  EXPECT_EQ(m_iTestFailed, 0);
}

// Each field takes 63 characters and its terminator. The item name begins with the 15 characters
// of CHECK_SIM_TYPE_, which leaves room for 48 of the 200 letters.
TEST_F(CheckItemCom, LongWordsAreCutToTheirFields) {
  const std::string longWord(200, 'W');
  Run("SIM_TYPE," + longWord + ",x," + longWord + "," + longWord, 1);
  EXPECT_EQ(std::strlen(stTest.szTestItem), 63u);
  EXPECT_EQ(std::strlen(stTest.szLowLimit), 63u);
  EXPECT_EQ(std::strlen(stTest.szUpLimit), 63u);
  // The card is still read and its type recorded; the item fails only because the cut word does
  // not match it.
  EXPECT_STREQ(stTest.szTestValue, "USIM") << "an expected type of 19 characters is no USIM";
}

// Preparing the card is a step before the read, and its failure decides the result and the code
// even when the read that follows gives a good value.
TEST_F(CheckItemCom, AFailedPreparationStaysFailedThoughTheCardReadsWell) {
  m_strOperationSystem = "WINPE";
  // The category only has to contain "qorv"; letters around it do not matter.
  CopyText(m_szCategory, "xqorvx");
  // The modem starts at 0, so the query finds a setting to change and the set command, which the
  // rule below makes fail, is really sent.
  LinkLaptop::laptop->Testbed("modem at AT+GTSIMINIT=0");
  AddFault("com | AT+GTSIMINIT=1 | error");
  Run("ICCID", 1);
  EXPECT_STREQ(stTest.szTestValue, "89860118802136245678");
  EXPECT_STREQ(stTest.szErrorCode, "2");
  const auto commands = Commands();
  // Stops the test here if there are too few commands: size() - 3 is unsigned and would wrap to a
  // huge index.
  ASSERT_GE(commands.size(), 3u);
  // The order is query, set, read. Only the last three commands are compared, so others may come
  // before them.
  EXPECT_EQ(commands[commands.size() - 3], "AT+GTSIMINIT?");
  EXPECT_EQ(commands[commands.size() - 2], "AT+GTSIMINIT=1");
  EXPECT_EQ(commands.back(), "AT+CCID");
}

TEST_F(CheckItemCom, OnlyAWinPeStationOfTheQorvCategoryPreparesTheCard) {
  // The setting is one that a preparation would change, so a preparation run by mistake would show
  // up in the commands.
  LinkLaptop::laptop->Testbed("modem at AT+GTSIMINIT=0");
  struct {
    const char* os;
    // Each station misses the condition that the test above meets with "WINPE" and a category
    // containing "qorv", by its system, its category or the case of its letters.
    const char* category;
  } const stations[] = {{"WINPE", "Velmar"}, {"WinPE", "Qorv"}, {"NA", "Qorv"}};
  for (const auto& s : stations) {
    m_strOperationSystem = s.os;
    CopyText(m_szCategory, s.category);
    std::filesystem::remove(Trace());
    PrepareTestRecord(&stTest, "CHECK");
    Run("SIM_CARD", 0);
    // Exactly one command is allowed, so even a lone AT+GTSIMINIT? query would fail the test.
    EXPECT_THAT(Commands(), ::testing::ElementsAre("AT+CPIN?")) << s.os << " " << s.category;
  }
}

}  // namespace
