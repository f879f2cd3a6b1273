// The library's own MBIM AT channel on the module maker's AT service: the lines each module state
// sends (with CR LF in states 2 and 3, bare in state 1), the "OK" test of the setters, the
// band-5 sequence after a table set in state 3, answers the fault rules bend, and the
// machine-wide mutex between processes.
#include <gtest/gtest.h>

#include <ostream>
#include <thread>

#include "dpr_laptop.h"
#include "wait.h"

namespace dprtest {
namespace {

// Drives the exports in host processes and compares their result lines, out values and the exact
// commands that reached the module maker's service. The calls under test follow "ready", which
// settles the state that decides what is served and what is refused. Fault rules set before Run
// bend single answers, and a number at the end of a rule limits how often it applies. The band-5
// tests share a fixture with a state-3 laptop and the expected lines, while the mutex tests run
// two processes from threads and compare the times they print.
struct StateCase {
  const char* laptop;
  const char* name;
  bool modeAndProfile;     // served only in state 3
  bool okTest;             // setters turn an answer without "OK" into 4
};

void PrintTo(const StateCase& c, std::ostream* out) { *out << c.name; }

class OwnChannelByState : public ::testing::TestWithParam<StateCase> {};

TEST_P(OwnChannelByState, LinesResultsAndOutValues) {
  const StateCase& state = GetParam();
  DprLaptop laptop(state.laptop, SarLibrary::StandIn);
  // The first rule refuses the switch-off, the second answers the query with 1 but without OK. One
  // run thus shows that setters look for OK where the state asks for it and that getters only need
  // the value.
  laptop.Faults("maker | AT+BODYSAREN = 0* | error\nmaker | AT+BODYSAREN? | answer \\r\\n+BODYSAREN:1\\r\\n\n");
  // The order matters: the first get_BodySarON must see the 1 just set, and the one after the
  // clear must see 0.
  const HostRun run = laptop.Run({"ready", "set_BodySarON=1", "get_BodySarON", "set_BodySarEnable=0",
                                  "get_BodySarEnable", "set_BodySarMode=1", "get_BodySarMode", "set_BodySarProfile=1",
                                  "get_BodySarProfile", "set_BodySarClear", "get_BodySarON"});
  ASSERT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.Line("get_IsMBIMReady"), "get_IsMBIMReady rc=0 ready=1");
  EXPECT_EQ(run.Line("set_BodySarON"), "set_BodySarON rc=0");
  EXPECT_EQ(run.Line("get_BodySarON"), "get_BodySarON rc=0 value=1");
  // In the state without the OK test even an ERROR answer gives 0, because the exchange itself was
  // completed.
  EXPECT_EQ(run.Line("set_BodySarEnable"), state.okTest ? "set_BodySarEnable rc=4" : "set_BodySarEnable rc=0");
  EXPECT_EQ(run.Line("get_BodySarEnable"), "get_BodySarEnable rc=0 value=1") << "getters make no OK test";
  if (state.modeAndProfile) {
    EXPECT_EQ(run.Line("set_BodySarMode"), "set_BodySarMode rc=0");
    EXPECT_EQ(run.Line("get_BodySarMode"), "get_BodySarMode rc=0 value=1");
    EXPECT_EQ(run.Line("set_BodySarProfile"), "set_BodySarProfile rc=0");
    EXPECT_EQ(run.Line("get_BodySarProfile"), "get_BodySarProfile rc=0 value=1");
  } else {
    EXPECT_EQ(run.Line("set_BodySarMode"), "set_BodySarMode rc=5");
    // The value -77 is what the out variable holds when the export leaves it alone, so a refused
    // getter must not write to it.
    EXPECT_EQ(run.Line("get_BodySarMode"), "get_BodySarMode rc=5 value=-77");
    EXPECT_EQ(run.Line("set_BodySarProfile"), "set_BodySarProfile rc=5");
    EXPECT_EQ(run.Line("get_BodySarProfile"), "get_BodySarProfile rc=5 value=-77");
  }
  EXPECT_EQ(run.Line("set_BodySarClear"), "set_BodySarClear rc=0");
  EXPECT_EQ(run.Line("get_BodySarON", 1), "get_BodySarON rc=0 value=0") << "the clear switched it off";

  std::vector<std::string> expected;
  if (std::string(state.laptop) == "wendrick-k416-oldfw") expected.push_back("AT");  // the readiness fallback
  // The module maker's service gets the bare command in every state: the CR LF that states 2 and 3
  // add to a line stays out of the request.
  for (const char* line : {"AT+BODYSARON = 1", "AT+BODYSARON?", "AT+BODYSAREN = 0", "AT+BODYSAREN?"}) {
    expected.push_back(line);
  }
  // In the other states the four mode and profile calls add no command: they are refused with 5
  // before anything is sent.
  if (state.modeAndProfile) {
    for (const char* line : {"AT+BODYSARMODE = 1", "AT+BODYSARMODE?", "AT+BODYSARPROFILE = 1", "AT+BODYSARPROFILE?"}) {
      expected.push_back(line);
    }
  }
  expected.push_back("AT+BODYSARCLEAR");
  expected.push_back("AT+BODYSARON?");
  EXPECT_EQ(laptop.MakerCommands(), expected);
  EXPECT_EQ(laptop.StandInLines().size(), 0u) << "the SAR MBIM library is never asked";
}

// The rows stand for states 3, 2 and 1 in this order. Only state 3 serves mode and profile, and
// only state 1 goes without the OK test.
INSTANTIATE_TEST_SUITE_P(
    States, OwnChannelByState,
    ::testing::Values(StateCase{"wendrick-k416-oldfw", "K416OldFirmware", true, true},
                      StateCase{"wendrick-k414", "K414", false, true},
                      StateCase{"k412", "K412", false, false}),
    [](const ::testing::TestParamInfo<StateCase>& info) { return std::string(info.param.name); });

TEST(OwnChannel, TableTextGoesAsTextAndComesBackFromThePlus) {
  DprLaptop laptop("wendrick-k414", SarLibrary::None);
  // The pattern covers sets that begin with 2, so the first set, which begins with 1, still
  // reaches the module's own table.
  laptop.Faults("maker | AT+BODYSAR = 2* | answer \\r\\nERROR\\r\\n\n");
  const HostRun run = laptop.Run({"ready", "set_BodySarValue=1,205,\"0x1\",170,\"0x2\"", "get_BodySarValue",
                                  "set_BodySarValue=2,100,\"0x1\""});
  EXPECT_EQ(run.Line("set_BodySarValue"), "set_BodySarValue rc=0");
  EXPECT_EQ(run.Line("set_BodySarValue", 1), "set_BodySarValue rc=4");
  const std::string text = run.Line("get_BodySarValue");
  // The answer starts with CR LF, but the text handed out starts at the plus. The one set line
  // with the pairs 205,"0x1" and 170,"0x2" comes back as two rows, each with the leading 1
  // repeated.
  EXPECT_EQ(text.rfind("get_BodySarValue rc=0 text=+BODYSAR:\\r\\n1,205,\"0x1\"\\r\\n1,170,\"0x2\"\\r\\n", 0), 0u) << text;
  EXPECT_NE(text.find("\\r\\n\\r\\nOK\\r\\n guard=ok"), std::string::npos) << text;
  EXPECT_EQ(laptop.MakerCommands(),
            (std::vector<std::string>{"AT+BODYSAR = 1,205,\"0x1\",170,\"0x2\"", "AT+BODYSAR?",
                                      "AT+BODYSAR = 2,100,\"0x1\""}))
      << "no band-5 sequence outside state 3";
}

// Three texts are refused: one whose CR LF would start a second command, one with the byte 0xFF,
// and one of 4090 digits, which with the 13 characters of "AT+BODYSAR = " would make a line of
// 4103.
TEST(OwnChannel, TableTextThatWouldBreakTheLineIsRefused) {
  DprLaptop laptop("wendrick-k414", SarLibrary::None);
  const HostRun run = laptop.Run({"ready", "set_BodySarValue=1,205,\"0x1\"\r\nAT+CFUN=0",
                                  "set_BodySarValue=1,205,\"0x1\"\xff", "set_BodySarValue=" + std::string(4090, '1')});
  EXPECT_EQ(run.Line("set_BodySarValue"), "set_BodySarValue rc=5");
  EXPECT_EQ(run.Line("set_BodySarValue", 1), "set_BodySarValue rc=5");
  EXPECT_EQ(run.Line("set_BodySarValue", 2), "set_BodySarValue rc=5");
  // The refusal comes before sending, so not even the harmless part in front of the CR LF goes
  // out.
  EXPECT_TRUE(laptop.MakerCommands().empty());
}

TEST(OwnChannel, AnswersTooLongOrWithoutAPlusWriteNothing) {
  DprLaptop laptop("wendrick-k414", SarLibrary::None);
  std::string longAnswer = "\\r\\n+BODYSAR:";
  // Each pass adds a line end and an eleven-character row, 13 bytes in the answer, so the 100 rows
  // alone make about 1300 bytes.
  for (int i = 0; i < 100; ++i) longAnswer += "\\r\\n1,235,\\\"0x1\\\"";
  // Both table rules have the same pattern and apply once each, so the first get meets the long
  // answer and the second the one without a plus.
  laptop.Faults("maker | AT+BODYSAR? | answer " + longAnswer + "\\r\\nOK\\r\\n | 1\n" +
                "maker | AT+BODYSAR? | answer \\r\\nOK\\r\\n | 1\n" +
                "maker | AT+BODYSARON? | answer \\r\\nOK\\r\\n\n");
  const HostRun run = laptop.Run({"ready", "get_BodySarValue", "get_BodySarValue", "get_BodySarON"});
  EXPECT_EQ(run.Line("get_BodySarValue"), "get_BodySarValue rc=5 text= guard=ok");
  EXPECT_EQ(run.Line("get_BodySarValue", 1), "get_BodySarValue rc=5 text= guard=ok");
  // The value is 0 and not -77: on this channel a getter that gets as far as the exchange has
  // already reset the out value.
  EXPECT_EQ(run.Line("get_BodySarON"), "get_BodySarON rc=5 value=0");
}

// Fault rules on the module maker's service give the channel's codes, never a hang.
struct ChannelFault {
  const char* name;
  // Written without the closing line end, which the test adds. The patterns end in a star so that
  // one rule hits both the set and the query.
  const char* rule;
  const char* set;  // result of set_BodySarON=1 in state 2
  const char* get;  // result of get_BodySarON
};

void PrintTo(const ChannelFault& c, std::ostream* out) { *out << c.name; }

class OwnChannelFault : public ::testing::TestWithParam<ChannelFault> {};

TEST_P(OwnChannelFault, GivesTheChannelCodes) {
  const ChannelFault& c = GetParam();
  DprLaptop laptop("wendrick-k414", SarLibrary::None);
  laptop.Faults(std::string(c.rule) + "\n");
  // The last call sends a command that no rule matches, so its result shows whether the channel is
  // usable again after two faulty exchanges.
  const HostRun run = laptop.Run({"ready", "set_BodySarON=1", "get_BodySarON", "get_BodySarEnable"});
  EXPECT_EQ(run.Line("set_BodySarON"), c.set) << c.rule;
  EXPECT_EQ(run.Line("get_BodySarON"), c.get) << c.rule;
  EXPECT_EQ(run.Line("get_BodySarEnable"), "get_BodySarEnable rc=0 value=0") << "a late answer spoils no later exchange";
}

// An exchange that never completes properly gives 4 to both calls. After a completed one they
// differ: ERROR has no OK, so the setter gives 4, and no plus, so the getter gives 5. The garbage
// answer does have a plus and a colon, so the getter succeeds, and with no digits behind them it
// reads 0. The two delays lie on either side of the time limit.
INSTANTIATE_TEST_SUITE_P(
    Rules, OwnChannelFault,
    ::testing::Values(
        ChannelFault{"Silent", "maker | AT+BODYSARON* | silent", "set_BodySarON rc=4", "get_BodySarON rc=4 value=0"},
        ChannelFault{"NoCompletion", "maker | AT+BODYSARON* | nocompletion", "set_BodySarON rc=4",
                     "get_BodySarON rc=4 value=0"},
        ChannelFault{"WrongRequestId", "maker | AT+BODYSARON* | wrongid", "set_BodySarON rc=4",
                     "get_BodySarON rc=4 value=0"},
        ChannelFault{"Fails", "maker | AT+BODYSARON* | fail", "set_BodySarON rc=4", "get_BodySarON rc=4 value=0"},
        ChannelFault{"Error", "maker | AT+BODYSARON* | error", "set_BodySarON rc=4", "get_BodySarON rc=5 value=0"},
        ChannelFault{"Garbage", "maker | AT+BODYSARON* | answer \\x01\\xff+:", "set_BodySarON rc=4",
                     "get_BodySarON rc=0 value=0"},
        ChannelFault{"TooLate", "maker | AT+BODYSARON* | delay 8000", "set_BodySarON rc=4",
                     "get_BodySarON rc=4 value=0"},
        ChannelFault{"LateButInTime", "maker | AT+BODYSARON* | delay 1000", "set_BodySarON rc=0",
                     "get_BodySarON rc=0 value=1"}),
    [](const ::testing::TestParamInfo<ChannelFault>& info) { return std::string(info.param.name); });

TEST(OwnChannel, NoModuleAtAllIsStateZero) {
  // A K412 laptop whose modem adapter is gone: no interface, and no module among the devices.
  DprLaptop laptop("k412", SarLibrary::None, 0.05, [](const fs::path& root) {
    const fs::path devices = root / "devices" / "devices.ini";
    std::string text = ReadFile(devices);
    // The adapter's entry is found first and the flag searched from there, so the present=1 of a
    // device listed earlier stays untouched.
    const size_t adapter = text.find("instance_id=USB\\VID_5A3D&PID_0D25");
    // A failed ASSERT returns from the lambda only, which is allowed because the lambda returns
    // nothing.
    ASSERT_NE(adapter, std::string::npos);
    const size_t present = text.find("present=1", adapter);
    ASSERT_NE(present, std::string::npos);
    // Nine is the length of "present=1"; the replacement is just as long, so the rest of the list
    // keeps its place.
    text.replace(present, 9, "present=0");
    // The stream is a temporary, so the file is written and closed at the end of this statement.
    std::ofstream(devices, std::ios::trunc) << text;
  });
  const HostRun run = laptop.Run({"ready", "set_BodySarON=1", "get_BodySarON", "get_BodySarValue", "imei"});
  EXPECT_EQ(run.Line("get_IsMBIMReady"), "get_IsMBIMReady rc=0 ready=0")
      << "the last device of the list is no module";
  EXPECT_EQ(run.Line("set_BodySarON"), "set_BodySarON rc=5");
  EXPECT_EQ(run.Line("get_BodySarON"), "get_BodySarON rc=5 value=-77");
  EXPECT_EQ(run.Line("get_BodySarValue"), "get_BodySarValue rc=5 text= guard=ok");
  EXPECT_EQ(run.Line("get_ImeiInfo"), "get_ImeiInfo rc=3 text= nul=1 guard=ok") << "no interface to ask";
  EXPECT_TRUE(laptop.MakerCommands().empty());
}

TEST(OwnChannel, AK416WithoutItsInterfaceIsFoundByItsDevice) {
  DprLaptop laptop("wendrick-k416-oldfw", SarLibrary::None);
  // Without this check a failed removal would leave the interface in place, and the results below
  // would say nothing about the device search.
  ASSERT_EQ(laptop.Testbed("adapter remove"), 0);
  const HostRun run = laptop.Run({"ready", "set_BodySarON=1"});
  // The PCI function names the module, but there is no interface to reach it.
  EXPECT_EQ(run.Line("get_IsMBIMReady"), "get_IsMBIMReady rc=0 ready=0");
  EXPECT_EQ(run.Line("set_BodySarON"), "set_BodySarON rc=5");
}

// The band-5 sequence after a table set in state 3 over the own channel.
class Band5Sequence : public ::testing::Test {
 protected:
  // The settings supply the access code. Without them the first of the once lines would not be
  // sent and the expected lists would not match.
  Band5Sequence() { laptop_.Settings(-1); }

  // Listed in the order they are sent. Tests pick lines by position, 0 for the code and 1 and 3
  // for the two override counts, so a new line in between shifts those checks.
  static std::vector<std::string> OnceLines() {
    return {"at@sec:code_verify(3,{0x35,0x38,0x32,0x37,0x38,0x35,0x37,0x32})",
            "at@nvm:cal_mtpm.mtpm_tx_power_table[0].max_tx_pwr_3g.numOverrideElts = 6",
            "at@nvm:cal_mtpm.mtpm_tx_power_table[0].max_tx_pwr_3g.overrideVals[5]={6,0,376,320,368,320}",
            "at@nvm:cal_mtpm.mtpm_tx_power_table[1].max_tx_pwr_3g.numOverrideElts = 6",
            "at@nvm:cal_mtpm.mtpm_tx_power_table[1].max_tx_pwr_3g.overrideVals[5]={6,0,376,320,368,320}"};
  }
  // These lines follow every successful table set: the table is read back, its band-5 value goes
  // to port A, and the result is stored. The port value is the table value times 1.6, so 215 gives
  // 344 and 200 gives 320.
  static std::vector<std::string> Tail(int portA) {
    return {"AT+BODYSAR?",
            "at@nvm:cal_mtpm.mtpm_tx_power_table[1].max_tx_pwr_3g.overrideVals[5].override_portA=" +
                std::to_string(portA),
            "at@nvm:store_nvm_sync(cal_mtpm)"};
  }

  DprLaptop laptop_{"wendrick-k416-oldfw", SarLibrary::None};
};

TEST_F(Band5Sequence, OnceLinesGoOnlyUntilTheyAllSucceeded) {
  const HostRun run = laptop_.Run({"ready", "set_BodySarValue=1,215,\"0x10\"", "set_BodySarValue=1,200,\"0x10\""});
  EXPECT_EQ(run.Line("set_BodySarValue"), "set_BodySarValue rc=0");
  EXPECT_EQ(run.Line("set_BodySarValue", 1), "set_BodySarValue rc=0");
  std::vector<std::string> expected = {"AT", "AT+BODYSAR = 1,215,\"0x10\"", "at+GTBAND5WA"};
  for (const auto& line : OnceLines()) expected.push_back(line);
  for (const auto& line : Tail(344)) expected.push_back(line);
  // Both sets run in one process, which remembers that the five once lines succeeded; the unlock
  // is sent again all the same.
  expected.push_back("AT+BODYSAR = 1,200,\"0x10\"");
  expected.push_back("at+GTBAND5WA");
  for (const auto& line : Tail(320)) expected.push_back(line);
  EXPECT_EQ(laptop_.MakerCommands(), expected);
}

TEST_F(Band5Sequence, AOnceLineWithoutOkKeepsTheResultButIsSentAgainNextTime) {
  // The limit of three equals the number of tries, so the first set uses the rule up. The second
  // set sends the whole group again and succeeds, and the third leaves it out.
  laptop_.Faults("maker | at@nvm:cal_mtpm.mtpm_tx_power_table[1].max_tx_pwr_3g.numOverrideElts* | error | 3\n");
  const HostRun run = laptop_.Run({"ready", "set_BodySarValue=1,215,\"0x10\"", "set_BodySarValue=1,215,\"0x10\"",
                                   "set_BodySarValue=1,215,\"0x10\""});
  EXPECT_EQ(run.Line("set_BodySarValue"), "set_BodySarValue rc=0") << "three answers without OK still give 0";
  const auto commands = laptop_.MakerCommands();
  const std::string verify = OnceLines()[0];
  EXPECT_EQ(std::count(commands.begin(), commands.end(), verify), 2) << "sent again by the second set only";
  EXPECT_EQ(std::count(commands.begin(), commands.end(), OnceLines()[3]), 4) << "three tries, then once more";
  EXPECT_EQ(std::count(commands.begin(), commands.end(), "at+GTBAND5WA"), 3);
}

TEST_F(Band5Sequence, TheCodeComesFromTheSettings) {
  laptop_.WriteSettings("[BASE_CONFIG]\nSEC_ACCESS_CODE=0x31,0x32,0x33,0x34,0x35,0x36,0x37,0x38\n");
  laptop_.Run({"ready", "set_BodySarValue=1,215,\"0x10\""});
  const auto commands = laptop_.MakerCommands();
  EXPECT_EQ(std::count(commands.begin(), commands.end(),
                       "at@sec:code_verify(3,{0x31,0x32,0x33,0x34,0x35,0x36,0x37,0x38})"),
            1);

  // Without the setting no code is sent, and the lines stay due.
  laptop_.Settings(std::nullopt);
  // The first run on this laptop left its commands in the trace, and they include a code line.
  laptop_.ClearTraces();
  const HostRun run = laptop_.Run({"ready", "set_BodySarValue=1,215,\"0x10\"", "set_BodySarValue=1,215,\"0x10\""});
  EXPECT_EQ(run.Line("set_BodySarValue"), "set_BodySarValue rc=0");
  const auto again = laptop_.MakerCommands();
  for (const auto& line : again) EXPECT_EQ(line.find("code_verify"), std::string::npos) << line;
  // One per set: a missing code does not hold back the other once lines, but the group never
  // counts as finished, so the second set sends them again.
  EXPECT_EQ(std::count(again.begin(), again.end(), OnceLines()[1]), 2);
}

struct SequenceFailure {
  const char* name;
  const char* rule;
  const char* result;
  const char* lastLine;  // the last command the modem got
};

void PrintTo(const SequenceFailure& c, std::ostream* out) { *out << c.name; }

// The fixture already derives from Test, so only the parameter interface is added; TestWithParam
// would bring in a second Test base.
class Band5SequenceFailure : public Band5Sequence, public ::testing::WithParamInterface<SequenceFailure> {};

TEST_P(Band5SequenceFailure, EndsTheSequenceWithItsCode) {
  const SequenceFailure& c = GetParam();
  laptop_.Faults(std::string(c.rule) + "\n");
  laptop_.ClearTraces();
  const HostRun run = laptop_.Run({"ready", "set_BodySarValue=1,215,\"0x10\""});
  EXPECT_EQ(run.Line("set_BodySarValue"), c.result) << c.rule;
  const auto commands = laptop_.MakerCommands();
  ASSERT_FALSE(commands.empty());
  // The last command shows where the sequence stopped, as a later step would have added its own
  // line behind it.
  EXPECT_EQ(commands.back(), c.lastLine) << c.rule;
}

// The band-5 value is the field after the seventh comma. Two rows hold only four commas, so there
// is none to read; the next two answers put 999 and "2;5" in that place. A bad table gives 5,
// while an exchange without an answer or a completion gives 4.
INSTANTIATE_TEST_SUITE_P(
    Failures, Band5SequenceFailure,
    ::testing::Values(
        SequenceFailure{"UnlockSilent", "maker | at+GTBAND5WA | silent", "set_BodySarValue rc=4", "at+GTBAND5WA"},
        SequenceFailure{"TableReadError", "maker | AT+BODYSAR? | error", "set_BodySarValue rc=5", "AT+BODYSAR?"},
        SequenceFailure{"TableOfTwoRows",
                        "maker | AT+BODYSAR? | answer "
                        "\\r\\n+BODYSAR:\\r\\n1,235,\"0x1\"\\r\\n1,235,\"0x2\"\\r\\n\\r\\nOK\\r\\n",
                        "set_BodySarValue rc=5", "AT+BODYSAR?"},
        SequenceFailure{"ValueOutOfRange", "maker | AT+BODYSAR? | answer \\r\\n+BODYSAR:\\r\\n1,1,1,1,1,1,1,999,1\\r\\nOK\\r\\n",
                        "set_BodySarValue rc=5", "AT+BODYSAR?"},
        SequenceFailure{"MalformedValue", "maker | AT+BODYSAR? | answer \\r\\n+BODYSAR:\\r\\n1,1,1,1,1,1,1,2;5,1\\r\\nOK\\r\\n",
                        "set_BodySarValue rc=5", "AT+BODYSAR?"},
        SequenceFailure{"StoreNoCompletion", "maker | at@nvm:store_nvm_sync* | nocompletion", "set_BodySarValue rc=4",
                        "at@nvm:store_nvm_sync(cal_mtpm)"}),
    [](const ::testing::TestParamInfo<SequenceFailure>& info) { return std::string(info.param.name); });

TEST_F(Band5Sequence, ACommaInTheLengthPrefixDoesNotShiftTheValue) {
  // An answer of 300 bytes: its length prefix starts with 0x2C, a comma.
  std::string text = "\\r\\n+BODYSAR:\\r\\n1,235,\"0x1\"\\r\\n1,235,\"0x2\"\\r\\n1,235,\"0x8\"\\r\\n1,215,\"0x10\"\\r\\n";
  // The length must stay exactly 300 = 0x12C: 13 bytes of heading, 39 and 14 for the four rows, 17
  // times 13 = 221 here, 7 for the short row and 6 for the OK part.
  for (int i = 0; i < 17; ++i) text += "2,230,\"0x1\"\\r\\n";
  text += "2,1,1\\r\\n\\r\\nOK\\r\\n";
  laptop_.Faults("maker | AT+BODYSAR? | answer " + text + "\n");
  const HostRun run = laptop_.Run({"ready", "set_BodySarValue=1,215,\"0x10\""});
  EXPECT_EQ(run.Line("set_BodySarValue"), "set_BodySarValue rc=0");
  const auto commands = laptop_.MakerCommands();
  ASSERT_GE(commands.size(), 2u);
  // The store line comes last, so the port value is the one before it. Counting the prefix's comma
  // would end one field too early and miss the 215 that gives 344.
  EXPECT_EQ(commands[commands.size() - 2],
            "at@nvm:cal_mtpm.mtpm_tx_power_table[1].max_tx_pwr_3g.overrideVals[5].override_portA=344");
}

// The machine-wide mutex: an exchange waits while another process owns it.
TEST(ChannelMutex, AnExchangeWaitsForTheProcessHoldingTheMutex) {
  DprLaptop laptop("wendrick-k414", SarLibrary::None);
  HostRun holder;
  // The holder writes to a file of its own so that its first line can be read while it is still
  // running.
  const fs::path holderOutput = laptop.Root() / "holder.out";
  std::thread hold([&] { holder = laptop.Run({"hold=6000"}, "", holderOutput); });  // 300 ms at this scale
  // The caller may start only once the mutex is really held; otherwise it could finish first and
  // prove nothing.
  ASSERT_TRUE(testsupport::WaitForText(holderOutput, "held t="));
  const HostRun caller = laptop.Run({"ready", "get_BodySarON"});
  hold.join();
  ASSERT_EQ(holder.lines.size(), 2u);
  const long long released = std::stoll(holder.lines[1].substr(holder.lines[1].find("t=") + 2));
  const std::string& call = caller.lines.at(1);
  const long long ended = std::stoll(call.substr(call.find("t1=") + 3));
  EXPECT_EQ(caller.Line("get_BodySarON"), "get_BodySarON rc=0 value=0");
  // Only the end is compared, because the call may well begin while the mutex is still held.
  EXPECT_GE(ended, released);
}

TEST(ChannelMutex, TwoProcessesCallingAtOnceTakeTurns) {
  DprLaptop laptop("wendrick-k414", SarLibrary::None, 0.1);
  laptop.Faults("maker | AT+BODYSARON? | delay 4000\n");  // each exchange lasts 400 ms
  HostRun a, b;
  std::thread first([&] { a = laptop.Run({"ready", "get_BodySarON"}); });
  std::thread second([&] { b = laptop.Run({"ready", "get_BodySarON"}); });
  first.join();
  second.join();
  EXPECT_EQ(a.Line("get_BodySarON"), "get_BodySarON rc=0 value=0");
  EXPECT_EQ(b.Line("get_BodySarON"), "get_BodySarON rc=0 value=0");
  // Takes start and end from the getter's line, leaving out the readiness call, which the delay
  // rule does not touch.
  auto times = [](const HostRun& run) {
    const std::string& line = run.lines.at(1);
    return std::make_pair(std::stoll(line.substr(line.find("t0=") + 3)), std::stoll(line.substr(line.find("t1=") + 3)));
  };
  const auto [a0, a1] = times(a);
  const auto [b0, b1] = times(b);
  // Measured from the earlier start to the later end, two exchanges of 400 ms in turn need at
  // least 800, while two at once would be done after about 400.
  EXPECT_GE(std::max(a1, b1) - std::min(a0, b0), 800) << "the two exchanges did not overlap";
}

}  // namespace
}  // namespace dprtest
