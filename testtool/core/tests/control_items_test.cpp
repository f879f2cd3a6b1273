// The control items on a testbed laptop with a K416 module on COM7: the restart with and without
// the check, the SIM slot switch and the proximity watches, each with its CSV line, XML element
// and console verdict.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "file_environment.h"
#include "core/control_items.h"
#include "core/item_exchange.h"
#include "item_run.h"
#include "wait.h"

namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// Runs the restart, SIM slot and proximity items against an emulated module and checks what each
// leaves behind. A test names the record stTest, sets faults or module state, runs the item
// through Run, then compares the return value with the CSV, XML, captured console text and the
// modem trace. Faults and state have to be in place before the item starts, because the item sends
// its commands straight away. The category, the failure counter and the laptop are shared outside
// the fixture, so a test that changes the module puts it back.
const auto* const g_controlItemsEnvironment = testsupport::AddFileEnvironment(new LinkLaptop("wendrick-k416", "K416"));

class ControlItem : public ItemRun {
 protected:
  ControlItem() : ItemRun(7) {}
  void SetUp() override {
    ItemRun::SetUp();
    // The slot tests depend on this category. With Velmar or qv the item sends at+xcmsrs and
    // at+xcmscsc, with Other it sends AT+CSUS.
    CopyText(m_szCategory, "Velmar");
  }
  void TearDown() override {
    ItemRun::TearDown();
    // The laptop is reached through a static pointer and serves all the tests here, so an echo
    // switched off by EchoOff could otherwise carry over into the next test.
    LinkLaptop::laptop->Testbed("modem at ATE1");
  }
  // Without the echo a silenced command leaves the reply empty.
  static void EchoOff() { LinkLaptop::laptop->Testbed("modem at ATE0"); }
  static std::string BodySarAnswer(const char* state) {
    return std::string("answer \\r\\n+BODYSARST: ") + state + "\\r\\n\\r\\nOK\\r\\n";
  }
};

// --- restart ---

TEST_F(ControlItem, ResetWithoutCheckRestartsAndPassesWithoutAPoll) {
  UseScale(0.01);
  PrepareTestRecord(&stTest, "RESET");
  EXPECT_EQ(Run([] { return TEST_RESET("NOCHECK", &stTest); }), 0);
  EXPECT_EQ(Csv(), "\"RESET_NOCHECK\",0,\"OK\",\"N/A\",\"N/A\",\"0\"\r\n");
  EXPECT_THAT(Xml(), HasSubstr("<Data name=\"RESET_NOCHECK\" value=\"OK\"/>"));
  EXPECT_THAT(console, HasSubstr("\"RESET_NOCHECK\",\"PASS\",\"OK\",\"N/A\",\"N/A\",\"0\"\n"));
  const std::string trace = ModemTrace();
  EXPECT_THAT(trace, HasSubstr("\tcom\tAT+CFUN=15\t"));
  // The tabs on both sides match a whole command. Without the closing tab the restart command
  // AT+CFUN=15 would itself count as a poll.
  EXPECT_THAT(trace, Not(HasSubstr("\tcom\tAT\t"))) << "no poll";
  EXPECT_THAT(ToolFile("scenario.txt"), HasSubstr("RESET_NOCHECK OK"));
  // The step's own file takes its name from the item and its parameter, and holds the same text as
  // the run log.
  EXPECT_EQ(ToolFile("RESET_NOCHECK.txt"), testsupport::ReadFile(RunLogPath()));
}

TEST_F(ControlItem, ResetWithCheckWaitsUntilTheModuleAnswersAgain) {
  UseScale(0.01);
  PrepareTestRecord(&stTest, "RESET");
  EXPECT_EQ(Run([] { return TEST_RESET("CHECK", &stTest); }), 0);
  EXPECT_EQ(Csv(), "\"RESET_CHECK\",0,\"OK\",\"N/A\",\"N/A\",\"0\"\r\n");
  EXPECT_THAT(console, HasSubstr("\"RESET_CHECK\",\"PASS\",\"OK\",\"N/A\",\"N/A\",\"0\"\n"));
  EXPECT_THAT(RunLog(), HasSubstr("RetSource:"));
  EXPECT_THAT(ModemTrace(), HasSubstr("\tcom\tAT\t"));
}

// The closing 1 in the fault rule limits it to one use, so the first AT gets an error and the
// second is answered. Polling ends at that answer, which gives two polls, but the earlier error
// still decides the result: return value 1, text ERROR and 2 in the last field.
TEST_F(ControlItem, ResetFailsOnAnErrorPollEvenWhenTheNextAnswers) {
  UseScale(0.01);
  AddFault("com | AT | error | 1");
  PrepareTestRecord(&stTest, "RESET");
  EXPECT_EQ(Run([] { return TEST_RESET("CHECK", &stTest); }), 1);
  EXPECT_EQ(Csv(), "\"RESET_CHECK\",1,\"ERROR\",\"N/A\",\"N/A\",\"2\"\r\n");
  EXPECT_THAT(Xml(), HasSubstr("<Data name=\"RESET_CHECK\" value=\"ERROR\"/>"));
  EXPECT_THAT(console, HasSubstr("\"RESET_CHECK\",\"FAIL\",\"ERROR\",\"N/A\",\"N/A\",\"2\"\n"));
  EXPECT_EQ(m_iTestFailed, 1);
  EXPECT_EQ(Count(ModemTrace(), "\tcom\tAT\t"), 2) << "polling stops at the answer";
}

// This rule has no use limit, so every poll stays silent. The item gives up after the fifth one
// and reports No Response with 1 in the last field, where an error reply gives 2. The echo must be
// off, or the reply would hold the echoed command and not be empty.
TEST_F(ControlItem, ResetFailsWhenFivePollsGetNoAnswer) {
  UseScale(0.01);
  EchoOff();
  AddFault("com | AT | silent");
  PrepareTestRecord(&stTest, "RESET");
  EXPECT_EQ(Run([] { return TEST_RESET("CHECK", &stTest); }), 1);
  EXPECT_EQ(Csv(), "\"RESET_CHECK\",1,\"No Response\",\"N/A\",\"N/A\",\"1\"\r\n");
  EXPECT_EQ(Count(ModemTrace(), "\tcom\tAT\t"), 5);
}

// A truly empty text is told apart from one holding only separators: the first returns 1101, the
// second returns 0 because no word comes out of it. TEST_CYCLE_AT also returns 0 when it gets an
// interval but no total time. In each case no CSV line is written and no command reaches the
// module.
TEST_F(ControlItem, AnEmptyParameterWritesNothing) {
  PrepareTestRecord(&stTest, "RESET");
  EXPECT_EQ(TEST_RESET("", &stTest), 1101);
  EXPECT_EQ(TEST_RESET(" ,\t", &stTest), 0);
  EXPECT_EQ(TEST_SWITCH_SIM_CARD_SLOT("", &stTest), 1101);
  EXPECT_EQ(TEST_PSENSOR("", &stTest), 1101);
  EXPECT_EQ(TEST_CYCLE_AT("500", &stTest), 0) << "no total time";
  EXPECT_EQ(Csv(), "");
  EXPECT_THAT(ModemTrace(), Not(HasSubstr("\tcom\t")));
}

// --- SIM slot ---

TEST_F(ControlItem, SwitchingToSlotTwoSetsTheSwitchModeAndTheSlot) {
  // Moves the switch mode away from 2 so that the item has to set it. If the mode already stood at
  // 2, the item would skip at+xcmsrs=2 and the trace check below would fail.
  ASSERT_EQ(SendItemAt("at+xcmsrs=0", 1000), ITEM_ANSWER);
  PrepareTestRecord(&stTest, "SWITCH_SIM_CARD_SLOT");
  EXPECT_EQ(Run([] { return TEST_SWITCH_SIM_CARD_SLOT("2", &stTest); }), 0);
  EXPECT_EQ(Csv(), "\"SWITCH_SIM_CARD_SLOT_2\",0,\"OK\",\"N/A\",\"N/A\",\"0\"\r\n");
  EXPECT_THAT(Xml(), HasSubstr("<Data name=\"SWITCH_SIM_CARD_SLOT_2\" value=\"OK\"/>"));
  EXPECT_THAT(console, HasSubstr("\"SWITCH_SIM_CARD_SLOT_2\",\"PASS\",\"OK\",\"N/A\",\"N/A\",\"0\"\n"));
  const std::string trace = ModemTrace();
  EXPECT_THAT(trace, HasSubstr("\tcom\tat+xcmsrs=2\t"));
  EXPECT_THAT(trace, HasSubstr("\tcom\tat+xcmscsc=1,0,1,1\t"));
  // Asks the module itself, so the test rests on the state reached and not only on the command
  // sent. The third value follows the slot counted from zero: 1 for slot 2, 0 for slot 1.
  SendItemAt("at+xcmscsc?", 1000);
  EXPECT_THAT(m_szAtResponse, HasSubstr("+XCMSCSC: 1,0,1,1"));

  // Back to slot 1; the switch mode already stands at 2, so it is not set again.
  std::filesystem::remove(Trace());
  PrepareTestRecord(&stTest, "SWITCH_SIM_CARD_SLOT");
  CopyText(m_szCategory, "qv");
  EXPECT_EQ(Run([] { return TEST_SWITCH_SIM_CARD_SLOT("1", &stTest); }), 0);
  EXPECT_THAT(ModemTrace(), Not(HasSubstr("at+xcmsrs=2")));
  SendItemAt("at+xcmscsc?", 1000);
  EXPECT_THAT(m_szAtResponse, HasSubstr("+XCMSCSC: 1,0,0,1"));
}

TEST_F(ControlItem, AnotherCategoryUsesCsus) {
  CopyText(m_szCategory, "Other");
  PrepareTestRecord(&stTest, "SWITCH_SIM_CARD_SLOT");
  EXPECT_EQ(Run([] { return TEST_SWITCH_SIM_CARD_SLOT("2", &stTest); }), 0);
  EXPECT_THAT(ModemTrace(), HasSubstr("\tcom\tAT+CSUS=1\t"));
  SendItemAt("AT+CSUS?", 1000);
  EXPECT_THAT(m_szAtResponse, HasSubstr("+CSUS: 1"));
  // The slot is kept by the module, so it is put back to the first one for the tests that follow.
  SendItemAt("AT+CSUS=0", 1000);
}

TEST_F(ControlItem, ASlotSwitchTheModuleRefusesFails) {
  // The star covers any values after the equals sign, so only the slot command is refused;
  // at+xcmsrs still gets its normal answer.
  AddFault("com | at+xcmscsc=* | error");
  PrepareTestRecord(&stTest, "SWITCH_SIM_CARD_SLOT");
  EXPECT_EQ(Run([] { return TEST_SWITCH_SIM_CARD_SLOT("2", &stTest); }), 1);
  EXPECT_EQ(Csv(), "\"SWITCH_SIM_CARD_SLOT_2\",1,\"ERROR\",\"N/A\",\"N/A\",\"2\"\r\n");
  EXPECT_THAT(Xml(), HasSubstr("<Data name=\"SWITCH_SIM_CARD_SLOT_2\" value=\"ERROR\"/>"));
  EXPECT_THAT(console, HasSubstr("\"SWITCH_SIM_CARD_SLOT_2\",\"FAIL\",\"ERROR\",\"N/A\",\"N/A\",\"2\"\n"));
  EXPECT_EQ(m_iTestFailed, 1);
}

// The parameter is the slot word. An accepted word becomes part of the item name, and that name
// also names a log file, so a word with path characters has to be refused before anything is sent.
// The CSV line then carries the bare item name without the word.
class UnsafeStepWord : public ControlItem, public ::testing::WithParamInterface<const char*> {};

TEST_P(UnsafeStepWord, IsRefusedWithTheItemsFailureAndNoFileOutsideTheLogFolder) {
  PrepareTestRecord(&stTest, "SWITCH_SIM_CARD_SLOT");
  EXPECT_EQ(Run([] { return TEST_SWITCH_SIM_CARD_SLOT(GetParam(), &stTest); }), 1);
  EXPECT_EQ(Csv(), "\"SWITCH_SIM_CARD_SLOT\",1,\"ERROR\",\"N/A\",\"N/A\",\"2\"\r\n");
  EXPECT_THAT(ModemTrace(), Not(HasSubstr("\tcom\t"))) << "nothing sent";
  EXPECT_FALSE(std::filesystem::exists(LinkLaptop::tool / "x.txt"));
  EXPECT_FALSE(std::filesystem::exists(LinkLaptop::tool / "LOG" / "SWITCH_SIM_CARD_SLOT_..txt"));
}

// GoogleTest accepts only letters, digits and underscores in these names, so the words cannot name
// themselves. The table follows the order of the values in the instantiation below; a new word
// needs a name at the same position, or the index runs past the end.
std::string UnsafeWordName(const ::testing::TestParamInfo<const char*>& info) {
  static const char* const names[] = {"BackslashAndDots", "SlashAndDots", "Drive", "Dots"};
  return names[info.index];
}

INSTANTIATE_TEST_SUITE_P(Words, UnsafeStepWord, ::testing::Values("..\\x", "../x", "C:x", ".."),
                         UnsafeWordName);

// --- proximity watches ---

TEST_F(ControlItem, ThePsensorWatchCountsTheOperatorsHandMoves) {
  // The item polls in its own thread while this thread plays the operator. The state is gone
  // before the start, then near, then gone again, which makes the two changes asked for by the
  // third number of 200,60000,2. The first two numbers are the polling interval and the total
  // time. Run is not used because the hand has to move while the item is still working, so the XML
  // start and end and the console capture are done here.
  PrepareTestRecord(&stTest, "PSENSOR");
  LinkLaptop::laptop->Testbed("psensor gone");
  std::atomic<int> result{-1};
  WriteXmlResult(XML_START, "start", 0, "start", "start", "start");
  ::testing::internal::CaptureStdout();
  std::thread item([&] { result = TEST_PSENSOR("200,60000,2", &stTest); });
  // Waits on the polls in the trace and not on a fixed time, so each state is seen by the item
  // before the hand moves again.
  auto waitPolls = [&](int polls) {
    testsupport::WaitUntil([&] { return Count(ModemTrace(), "\tcom\tat+bodysarst?\t") >= polls; }, std::chrono::seconds(30));
  };
  waitPolls(2);
  LinkLaptop::laptop->Testbed("psensor near");
  // Counted after the move, so the next poll is sent in the new state, and the one after it shows
  // that the item has gone on from there. Moving back sooner could fall between two polls, and
  // both changes would be lost.
  const int seen = Count(ModemTrace(), "\tcom\tat+bodysarst?\t");
  waitPolls(seen + 2);
  LinkLaptop::laptop->Testbed("psensor gone");
  // The item ends by itself at the second change. Joining comes before the capture is read, so the
  // console text is complete and the result is set.
  item.join();
  console = ::testing::internal::GetCapturedStdout();
  WriteXmlResult(XML_END, "end", 0, "end", "end", "end");

  EXPECT_EQ(result, 0);
  // Unlike the restart and slot lines, a watch line puts the return value in quotes. The fourth
  // field shows the count that was asked for.
  EXPECT_EQ(Csv(), "\"PSENSOR\",\"0\",\"OK\",\"2\",\"N/A\",\"0\"\r\n");
  EXPECT_THAT(Xml(), HasSubstr("<Data name=\"PSENSOR\" value=\"OK\"/>"));
  EXPECT_THAT(console, HasSubstr("PSENSOR testing,please wait"));
  EXPECT_THAT(console, HasSubstr("Disable\r\n"));
  EXPECT_THAT(console, HasSubstr("Enable\r\n"));
  EXPECT_THAT(console, HasSubstr("\"PSENSOR\",\"PASS\",\"OK\",\"2\",\"N/A\",\"0\"\n"));
  EXPECT_THAT(console, HasSubstr("PSENSOR END"));
  EXPECT_THAT(RunLog(), HasSubstr("###END TEST_PSENSOR###"));
  EXPECT_THAT(ToolFile("scenario.txt"), HasSubstr("PSENSOR OK"));
}

// One silent poll ends the watch, although 100,10000 leaves time for many more. The last field is
// 0 here, while the restart item writes 1 for the same text.
TEST_F(ControlItem, APsensorWatchWithoutAnAnswerFails) {
  EchoOff();
  AddFault("com | at+bodysarst? | silent");
  PrepareTestRecord(&stTest, "PSENSOR");
  EXPECT_EQ(Run([] { return TEST_PSENSOR("100,10000", &stTest); }), 1);
  EXPECT_EQ(Csv(), "\"PSENSOR\",\"1\",\"No Response\",\"N/A\",\"N/A\",\"0\"\r\n");
  EXPECT_THAT(Xml(), HasSubstr("<Data name=\"PSENSOR\" value=\"No Response\"/>"));
  EXPECT_THAT(console, HasSubstr("\"PSENSOR\",\"FAIL\",\"No Response\",\"N/A\",\"N/A\",\"0\"\n"));
  EXPECT_EQ(m_iTestFailed, 1);
  EXPECT_EQ(Count(ModemTrace(), "\tcom\tat+bodysarst?\t"), 1);
}

// One watch run: the answers the module gives, the parameter as interval, total time and optional
// count, and the expected outcome. The cycle flag picks TEST_CYCLE_AT instead of TEST_PSENSOR.
struct WatchCase {
  const char* name;
  std::vector<std::string> rules;  // answers of at+bodysarst? in order; the last one holds
  const char* param;
  bool cycle;
  int result;
  const char* csv;
};
// GoogleTest calls this to print the parameter; without it a failure would show the raw bytes of
// the struct.
void PrintTo(const WatchCase& c, std::ostream* os) { *os << c.name; }

class Watch : public ControlItem, public ::testing::WithParamInterface<WatchCase> {};

TEST_P(Watch, CountsTheChangesOfTheStates) {
  const WatchCase& c = GetParam();
  for (std::size_t i = 0; i < c.rules.size(); ++i) {
    // Each rule but the last serves one poll and then gives way to the next. With S0, S1 the first
    // poll reads 0 and every later one reads 1.
    AddFault("com | at+bodysarst? | " + c.rules[i] + (i + 1 < c.rules.size() ? " | 1" : ""));
  }
  PrepareTestRecord(&stTest, c.cycle ? "CYCLE_AT" : "PSENSOR");
  EXPECT_EQ(Run([&] { return c.cycle ? TEST_CYCLE_AT(c.param, &stTest) : TEST_PSENSOR(c.param, &stTest); }), c.result);
  EXPECT_EQ(Csv(), c.csv);
}

// The doubled backslashes keep the line ends as visible escapes inside the one-line fault rule.
const std::string S0 = std::string("answer \\r\\n+BODYSARST: 0\\r\\n\\r\\nOK\\r\\n");
const std::string S1 = std::string("answer \\r\\n+BODYSARST: 1\\r\\n\\r\\nOK\\r\\n");

// Only a state that differs from the one before counts: 0, 1, 1, 0, 1 makes three changes and
// passes at the fifth poll. In 1000,1,1 the interval is longer than the total time, so only the
// first poll runs and the change to S1 is never seen. The fourth field repeats the asked count
// even when it was not reached, as NoChange shows with 1. Cycle lines say PASS or FAIL and have no
// last code field.
INSTANTIATE_TEST_SUITE_P(
    Cases, Watch,
    ::testing::Values(
        WatchCase{"ThreeChangesReached", {S0, S1, S1, S0, S1}, "100,10000,3", false, 0,
                  "\"PSENSOR\",\"0\",\"OK\",\"3\",\"N/A\",\"0\"\r\n"},
        WatchCase{"NoChange", {S0}, "100,3000,1", false, 1, "\"PSENSOR\",\"1\",\"\",\"1\",\"N/A\",\"0\"\r\n"},
        WatchCase{"NoCountEveryPollAnswered", {S1}, "100,3000", false, 0,
                  "\"PSENSOR\",\"0\",\"OK\",\"N/A\",\"N/A\",\"0\"\r\n"},
        WatchCase{"CountReachedBeforeAReplyWithoutState", {S0, S1, S0, "answer \\r\\nOK\\r\\n"}, "100,10000,2", false,
                  0, "\"PSENSOR\",\"0\",\"OK\",\"2\",\"N/A\",\"0\"\r\n"},
        WatchCase{"OneStateOnlyWithCount", {S0, S1}, "1000,1,1", false, 1,
                  "\"PSENSOR\",\"1\",\"\",\"1\",\"N/A\",\"0\"\r\n"},
        // Without a count only the polls count: one poll that got a state passes.
        WatchCase{"OneStateOnlyWithoutCount", {S1}, "1000,1", false, 0,
                  "\"PSENSOR\",\"0\",\"OK\",\"N/A\",\"N/A\",\"0\"\r\n"},
        WatchCase{"CycleOneStateOnlyWithoutCount", {S0}, "1000,1", true, 0, "\"CYCLE_AT\",\"0\",\"PASS\",\"N/A\",\"N/A\"\r\n"},
        WatchCase{"CycleReachesItsCount", {S1, S0, S1}, "100,10000,2", true, 0,
                  "\"CYCLE_AT\",\"0\",\"PASS\",\"2\",\"N/A\"\r\n"},
        WatchCase{"CycleWithOneStateOnly", {S0, S1}, "1000,1,1", true, 1,
                  "\"CYCLE_AT\",\"1\",\"FAIL\",\"1\",\"N/A\"\r\n"},
        WatchCase{"CycleErrorIsAReplyWithoutState", {"error"}, "100,3000,1", true, 1,
                  "\"CYCLE_AT\",\"1\",\"FAIL\",\"1\",\"N/A\"\r\n"}),
    [](const auto& info) { return std::string(info.param.name); });

struct BadState {
  const char* name;
  const char* rule;
  const char* param;
  const char* logLine;
};
void PrintTo(const BadState& c, std::ostream* os) { *os << c.name; }

class UnreadableWatch : public ControlItem, public ::testing::WithParamInterface<BadState> {};

// These runs return 1 like a failed watch but leave no CSV line; the reason stands only in the run
// log. A silent module, by contrast, does get a line.
TEST_P(UnreadableWatch, EndsWithOneAndWritesNoResult) {
  const BadState& c = GetParam();
  AddFault(std::string("com | at+bodysarst? | ") + c.rule);
  PrepareTestRecord(&stTest, "PSENSOR");
  EXPECT_EQ(Run([&] { return TEST_PSENSOR(c.param, &stTest); }), 1);
  EXPECT_EQ(Csv(), "");
  EXPECT_THAT(RunLog(), HasSubstr(c.logLine));
}

// With nothing behind the colon there is no word to read. With an empty rest of the line the
// search runs on over the line ends and takes OK as the state. A 7 is read but is neither 0 nor 1.
// The last case has a good state and fails on its count, which must be above zero.
INSTANTIATE_TEST_SUITE_P(
    Cases, UnreadableWatch,
    ::testing::Values(BadState{"NoState", "answer \\r\\n+BODYSARST:", "100,1000",
                               "TEST_PSENSOR token2== NULL"},
                      BadState{"NextLineIsTheState", "answer \\r\\n+BODYSARST:\\r\\n\\r\\nOK\\r\\n", "100,1000",
                               "TEST_PSENSOR status fail,token =OK"},
                      BadState{"StateSeven", "answer \\r\\n+BODYSARST: 7\\r\\n\\r\\nOK\\r\\n", "100,1000",
                               "TEST_PSENSOR status fail,token =7"},
                      BadState{"CountZero", "answer \\r\\n+BODYSARST: 1\\r\\n\\r\\nOK\\r\\n", "100,300,0",
                               "TEST_PSENSOR szChkBuffer error,please check,iEndTimes :0 <=0"}),
    [](const auto& info) { return std::string(info.param.name); });

// The time is checked after a poll, so even a total of -1 allows one, and a negative value does
// not turn into an endless wait.
TEST_F(ControlItem, ANegativeTimeEndsThePollingAfterOnePoll) {
  PrepareTestRecord(&stTest, "CYCLE_AT");
  EXPECT_EQ(Run([] { return TEST_CYCLE_AT("-5,-1", &stTest); }), 0) << "the one poll got a state, no count is asked";
  EXPECT_EQ(Count(ModemTrace(), "\tcom\tat+bodysarst?\t"), 1);
}

}  // namespace
