// The SIM sub-items of TEST_CHECK on a K416 module with an eSIM and a second card, over its COM
// port and over MBIM: the eSIM identifier through a logical channel (with the retries of an
// MBIM link, an answer without its data, the K416 card command), the eSIM kind, both slots, the
// default slot and the K416 card preparation of a WinPE station.
#include <deque>

#include "file_environment.h"
#include "check_laptop.h"

namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Each test opens a link in a fixture, may plant a fault rule, runs one TEST_CHECK parameter and
// then compares what the run left behind. The table tests look at the verdict in the writers (CSV,
// console, run log, scenario log, XML) and run on both links; the single tests look at the
// commands that reached the module and at the shared record stTest. The link has to be open before
// a rule is planted or Run is called, because both act on that link. Settings such as
// m_bEsimEidOptional are globals, set between the opening and the run.
const auto* const g_simItemsEsimEnvironment =
    testsupport::AddFileEnvironment(new CheckLaptop("wendrick-k416-esim", "K416"));

constexpr char kEid[] = "89049032004008882600012345678901";

// The result is used three times: as what Run must return, as the status column of the CSV line
// and as the failure count. The value has two forms because an identifier stands in the CSV behind
// an apostrophe, as in '8904..., and without one elsewhere.
struct SimCase {
  const char* name;
  const char* param;
  const char* rule;  // a fault rule for the run, or empty
  int result;
  const char* item;
  const char* csvValue;
  const char* value;
  const char* code;
  const char* scenario;
};
void PrintTo(const SimCase& c, std::ostream* os) { *os << c.name; }

class EsimLink : public CheckTest {
 protected:
  void OpenLink(Link link) { Open(link, 7, "K416"); }
};

class SimItem : public EsimLink, public ::testing::WithParamInterface<std::tuple<Link, SimCase>> {
 protected:
  // The base SetUp has to come first, since OpenLink needs the laptop it prepares. The link comes
  // from the first half of the parameter, the case from the second.
  void SetUp() override {
    EsimLink::SetUp();
    OpenLink(std::get<0>(GetParam()));
  }
};

TEST_P(SimItem, ReportsItsVerdictInEveryWriter) {
  const SimCase& c = std::get<1>(GetParam());
  if (*c.rule != '\0') AddFault(c.rule);
  const std::string console = Run(c.param, c.result);
  // The CSV and the scenario log are compared whole, so a second line would fail the test. Console
  // and run log hold other text too and are searched for the line, with LF on the console and CR
  // LF in the log.
  EXPECT_EQ(Csv(), Line(c.item, std::to_string(c.result), c.csvValue, c.code) + "\r\n");
  const std::string display = Line(c.item, c.result == 0 ? "PASS" : "FAIL", c.value, c.code);
  EXPECT_THAT(console, HasSubstr(display + "\n"));
  EXPECT_THAT(RunLog(), HasSubstr(display + "\r\n"));
  EXPECT_EQ(ScenarioLog(), std::string(c.scenario) + "\r\n");
  ExpectXmlElement(c.result, c.value);
  EXPECT_EQ(m_iTestFailed, c.result);
}

// Verdict and error code are separate columns. An eSIM found where USIM was asked for gives result
// 1 with code 0, because the reading itself worked; a channel that cannot be closed gives result 1
// with code 2 and the value ERROR. A rule reads as link, command pattern and action, with "any"
// matching both links.
const SimCase kSimCases[] = {
    {"EsimEidPasses", "ESIM_EID", "", 0, "CHECK_ESIM_EID", "'89049032004008882600012345678901", kEid, "0",
     "CHECK ESIM_EID 89049032004008882600012345678901"},
    {"EsimEidAnswerWithoutDataFailsEmpty", "ESIM_EID", "any | AT+CGLA=*24* | answer \\r\\n+CGLA: 4,\"9000\"\\r\\n\\r\\nOK\\r\\n",
     1, "CHECK_ESIM_EID", "'", "", "2", "CHECK ESIM_EID "},
    // Data too short for the 32 characters of an identifier holds none.
    {"EsimEidShortDataIsNoIdentifier", "ESIM_EID",
     "any | AT+CGLA=*24* | answer \\r\\n+CGLA: 18,\"BF3E125A1089049032\"\\r\\n\\r\\nOK\\r\\n", 1, "CHECK_ESIM_EID",
     "'", "", "2", "CHECK ESIM_EID "},
    {"EsimEidChannelNotClosedFails", "ESIM_EID", "any | AT+CCHC=* | error", 1, "CHECK_ESIM_EID", "ERROR", "ERROR", "2",
     "CHECK ESIM_EID ERROR"},
    {"SimTypeEsimPasses", "SIM_TYPE,ESIM", "", 0, "CHECK_SIM_TYPE_ESIM", "ESIM", "ESIM", "0", "CHECK SIM_TYPE ESIM"},
    {"SimTypeUsimOnAnEsimFails", "SIM_TYPE,USIM", "", 1, "CHECK_SIM_TYPE_USIM", "ESIM", "ESIM", "0",
     "CHECK SIM_TYPE ESIM"},
    {"SimTypeChannelNotClosedFails", "SIM_TYPE,ESIM", "any | AT+CCHC=* | error", 1, "CHECK_SIM_TYPE_ESIM", "ERROR",
     "ERROR", "2", "CHECK SIM_TYPE ERROR"},
    {"DualSimStatusPasses", "DUAL_SIM_STATUS", "", 0, "CHECK_DUAL_SIM_STATUS", "SIM SLOT 1 & 2 CARD PRESENT",
     "SIM SLOT 1 & 2 CARD PRESENT", "0", "CHECK DUAL_SIM_STATUS SIM SLOT 1 & 2 CARD PRESENT"},
    {"DualSimStatusWithoutProfilesFails", "DUAL_SIM_STATUS",
     "any | at@uicc:get_cardprofile_* | answer \\r\\nCard may not be present or failed\\r\\n\\r\\nOK\\r\\n", 1,
     "CHECK_DUAL_SIM_STATUS", "SIM SLOT 1 & 2 CARD may not be present or failed",
     "SIM SLOT 1 & 2 CARD may not be present or failed", "0",
     "CHECK DUAL_SIM_STATUS SIM SLOT 1 & 2 CARD may not be present or failed"},
    {"DualSimStatusWithoutCardsFails", "DUAL_SIM_STATUS",
     "any | at@uicc:get_card_state() | answer \\r\\nSLOT 1 CARD ABSENT\\r\\nSLOT 2 CARD ABSENT\\r\\n\\r\\nOK\\r\\n", 1,
     "CHECK_DUAL_SIM_STATUS", "SIM SLOT 1 & 2 CARD ABSENT", "SIM SLOT 1 & 2 CARD ABSENT", "0",
     "CHECK DUAL_SIM_STATUS SIM SLOT 1 & 2 CARD ABSENT"},
    {"DefaultSlot2Passes", "DEFAULTSIMSLOTSTATUS,SLOT2", "any | AT+XCMSCSC? | answer \\r\\n+XCMSCSC: 1,0,1,1\\r\\n\\r\\nOK\\r\\n",
     0, "CHECK_DEFAULTSIMSLOTSTATUS_SLOT2", "SLOT2", "SLOT2", "0", "CHECK DEFAULTSIMSLOTSTATUS SLOT2"},
};

// Two links times eleven cases make 22 tests, each named after its link and its case, so a failure
// shows which link it belongs to.
INSTANTIATE_TEST_SUITE_P(
    SubItems, SimItem, ::testing::Combine(::testing::Values(Link::Com, Link::Mbim), ::testing::ValuesIn(kSimCases)),
    [](const auto& info) { return LinkName(std::get<0>(info.param)) + "_" + std::get<1>(info.param).name; });

// ElementsAre fixes number and order: open, read, close. The 24 in the read is the count of hex
// digits that follow, for a command of 12 bytes, and the read and the close name the same channel
// 1.
TEST_F(EsimLink, TheIdentifierIsReadThroughAChannelThatIsClosedAfter) {
  OpenLink(Link::Mbim);
  Run("ESIM_EID", 0);
  EXPECT_THAT(Commands(), ElementsAre("AT+CCHO=\"A0000005591010FFFFFFFF8900000100\"",
                                      "AT+CGLA=1,24, \"80e2910006BF3E035C015A00\"", "AT+CCHC=1"));
}

TEST_F(EsimLink, OverMbimEmptyRepliesToTheOpeningAreWaitedOut) {
  OpenLink(Link::Mbim);
  // The last field limits the rule to three uses, so the fourth opening succeeds. That gives 4 + 1
  // + 1 = 6 commands and a clean pass with code 0.
  AddFault("tunnel | AT+CCHO=* | fail | 3");
  Run("ESIM_EID", 0);
  EXPECT_STREQ(stTest.szTestValue, kEid);
  EXPECT_STREQ(stTest.szErrorCode, "0");
  EXPECT_EQ(Commands().size(), 6u) << "four openings, the read and the close";
}

TEST_F(EsimLink, OverComAnEmptyReplyToTheOpeningFailsTheItemThoughTheIdentifierIsRead) {
  OpenLink(Link::Com);
  // ATE0 turns the modem's command echo off, so replies over the port no longer start with the
  // command itself.
  LinkLaptop::laptop->Testbed("modem at ATE0");
  AddFault("com | AT+CCHO=* | silent | 3");
  Run("ESIM_EID", 1);
  // The value still holds the full identifier while the verdict is a failure with code 1. Value
  // and code therefore have to be checked separately, here and in the CSV line.
  EXPECT_STREQ(stTest.szTestValue, kEid);
  EXPECT_STREQ(stTest.szErrorCode, "1");
  EXPECT_EQ(Csv(), Line("CHECK_ESIM_EID", "1", "'89049032004008882600012345678901", "1") + "\r\n");
}

// A module that a loaded machine holds back (400 ms here) still answers within the exchange's
// own read, so the next command does not read that answer in its place.
TEST_F(EsimLink, OverComAHeldBackAnswerIsReadInItsOwnExchange) {
  OpenLink(Link::Com);
  AddFault("com | at@uicc:get_cardprofile_primary() | delay 40000");
  Run("DUAL_SIM_STATUS", 0);
  EXPECT_STREQ(stTest.szTestValue, "SIM SLOT 1 & 2 CARD PRESENT");
  // The value alone would not show that a read had ended without an answer on the way, so the log
  // is searched for that text as well.
  EXPECT_THAT(RunLog(), ::testing::Not(HasSubstr("No Response")));
}

TEST_F(EsimLink, TheK416CardCommandComesFirstWhenTheStationAsksForIt) {
  OpenLink(Link::Com);
  m_bEsimEidOptional = true;
  Run("ESIM_EID", 0);
  const auto commands = Commands();
  // An ASSERT, because the next line indexes the list. The four commands are the card command and
  // three more.
  ASSERT_EQ(commands.size(), 4u);
  EXPECT_EQ(commands[0], "AT+CGLA=1,20,\"80AA000005A903830107\"");
}

TEST_F(EsimLink, AWinPeStationOfTheQorvCategoryInitialisesBothSlotsOfAK416) {
  OpenLink(Link::Com);
  m_strOperationSystem = "WINPE";
  CopyText(m_szCategory, "Qorv");
  m_iSimSlotNumber = 2;
  LinkLaptop::laptop->Testbed("modem at AT+GTSIMINIT=0");
  // Commands() lists what the trace holds, so the trace is removed after the set-up command;
  // otherwise the list below would not start with the run's own question.
  std::filesystem::remove(Trace());
  // The refused command for the first slot does not stop the run: the second slot is still
  // initialised and the card still asked, which gives the value READY next to result 1 and code 2.
  AddFault("com | AT+GTSIMINIT=1 | error");
  Run("SIM_CARD", 1);
  EXPECT_STREQ(stTest.szTestValue, "READY") << "the card's own step writes its value";
  EXPECT_STREQ(stTest.szErrorCode, "2");
  EXPECT_THAT(Commands(), ElementsAre("AT+GTSIMINIT?", "AT+GTSIMINIT=1", "AT+GTSIMINIT=2", "AT+CPIN?"));

  // Initialised ("+GTSIMINIT: 1,1"): nothing more than the question.
  std::filesystem::remove(Trace());
  // stTest still holds READY and code 2 from the run before, so the second run gets a prepared
  // record.
  PrepareTestRecord(&stTest, "CHECK");
  Run("SIM_CARD", 0);
  EXPECT_THAT(Commands(), ElementsAre("AT+GTSIMINIT?", "AT+CPIN?"));
}

}  // namespace
