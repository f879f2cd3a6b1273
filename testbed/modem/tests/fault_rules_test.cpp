/*
 * Checks fault rules in three stages: a rule line is parsed into its parts, loaded rules change
 * what a Modem answers, and a FaultRuleSet keeps the rule file and its usage counts on disk. The
 * fixture tests load rule text, send commands over AT channels or device services, and compare the
 * reply with the stored body-SAR state, because a rule decides both what comes back and whether
 * the command takes effect. Counts and module state carry over between the steps of a test, so
 * their order matters.
 */
#include "modem/fault_rules.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "device_service_ids.h"
#include "laptop_folder.h"
#include "modem/modem.h"

namespace testbed::modem {
namespace {

using testing::Bytes;
using testing::kMaker;
using testing::kNvm;
using testing::kSar;
using testing::kTunnel;
using testing::LaptopFolder;

std::vector<uint8_t> Text(const std::string& s) { return {s.begin(), s.end()}; }
// An AT tunnel request: the line in a 1024-byte buffer.
std::vector<uint8_t> Tunnel(const std::string& line) {
  std::vector<uint8_t> bytes = Text(line);
  bytes.resize(1024, 0);
  return bytes;
}

TEST(FaultRuleSyntax, RulesParseIntoTheirParts) {
  const struct {
    const char* line;
    FaultChannel channel;
    const char* pattern;
    FaultAction action;
    // A std::string rather than a C string, because an answer may hold a zero byte: \x01\x00\xff
    // is built with its length of 3, where a C string would end after the first byte.
    std::string answer;
    // Holds the number an action takes: 1500 for delay 1500, the status for fail. A fail without a
    // number gives 0x80004005, and actions without a number leave 0.
    uint32_t value;
    // Empty means no limit, which both a missing fourth field and the word always produce; a
    // trailing 2 gives a limit of 2.
    std::optional<uint32_t> limit;
  } cases[] = {
      {"com | AT+CGSN | answer \\r\\n123\\r\\n\\r\\nOK\\r\\n", FaultChannel::Com, "AT+CGSN", FaultAction::Answer,
       "\r\n123\r\n\r\nOK\r\n", 0, std::nullopt},
      {"any|at+bodysar*|error|2", FaultChannel::Any, "at+bodysar*", FaultAction::Error, "", 0, 2u},
      {"TUNNEL | AT | silent | always", FaultChannel::Tunnel, "AT", FaultAction::Silent, "", 0, std::nullopt},
      {"maker | * | delay 1500 | 1", FaultChannel::Maker, "*", FaultAction::Delay, "", 1500, 1u},
      {"sar | set* | fail", FaultChannel::Sar, "set*", FaultAction::Fail, "", 0x80004005u, std::nullopt},
      {"nvm | read* | fail 0x80070057", FaultChannel::Nvm, "read*", FaultAction::Fail, "", 0x80070057u, std::nullopt},
      {"sar | * | nocompletion | 3", FaultChannel::Sar, "*", FaultAction::NoCompletion, "", 0, 3u},
      {"tunnel | AT+BODYSARON = 1 | wrongid", FaultChannel::Tunnel, "AT+BODYSARON = 1", FaultAction::WrongRequestId, "",
       0, std::nullopt},
      {"nvm | * | answer \\x01\\x00\\xff", FaultChannel::Nvm, "*", FaultAction::Answer, std::string("\x01\x00\xff", 3),
       0, std::nullopt},
      {"com | AT+CFUN? | unsolicited \\r\\n+CREG: 1\\r\\n | 1", FaultChannel::Com, "AT+CFUN?", FaultAction::Unsolicited,
       "\r\n+CREG: 1\r\n", 0, 1u},
      {"any | * | echo", FaultChannel::Any, "*", FaultAction::Echo, "", 0, std::nullopt},
  };
  for (const auto& c : cases) {
    std::string error;
    const auto rule = ParseFaultRule(c.line, error);
    ASSERT_TRUE(rule) << c.line << ": " << error;
    EXPECT_EQ(rule->channel, c.channel) << c.line;
    EXPECT_EQ(rule->pattern, c.pattern) << c.line;
    EXPECT_EQ(rule->action, c.action) << c.line;
    EXPECT_EQ(rule->answer, c.answer) << c.line;
    EXPECT_EQ(rule->value, c.value) << c.line;
    EXPECT_EQ(rule->limit, c.limit) << c.line;
  }
}

TEST(FaultRuleSyntax, MalformedRulesAreRefusedWithAReason) {
  // The lines fail for different reasons: missing or empty fields, unknown channels and actions,
  // extra or absent arguments, numbers beyond 32 bits, a count of zero, broken escapes such as \x4
  // with one hex digit, and actions the channel does not take. Nocompletion is refused on com
  // though sar accepts it, and echo is refused on nvm though any accepts it.
  for (const char* line : {"", "com", "com | AT", "radio | AT | error", "com |  | error", "com | AT | explode",
                           "com | AT | error extra", "com | AT | delay", "com | AT | delay soon",
                           "com | AT | delay 99999999999", "com | AT | fail", "com | AT | nocompletion",
                           "sar | * | fail 0", "com | AT | error | 0", "com | AT | error | -1",
                           "com | AT | error | many", "com | AT | answer bad\\q", "com | AT | answer \\x4",
                           "com | AT | error | 1 | 2", "com | AT | unsolicited", "com | AT | unsolicited \\q",
                           "com | AT | echo twice", "sar | * | unsolicited x", "nvm | * | echo"}) {
    std::string error;
    EXPECT_FALSE(ParseFaultRule(line, error)) << line;
    EXPECT_FALSE(error.empty()) << line;
  }
}

// A malformed failure status is named for what is wrong with it.
TEST(FaultRuleSyntax, AMalformedFailStatusSaysWhatIsWrong) {
  const struct {
    const char* line;
    // 0x100000000 is one more than 32 bits can hold; cut to 32 bits it would become 0 and be
    // reported as success, so it has to be refused as a number first.
    const char* reason;
  } cases[] = {
      {"sar | * | fail 0xZZ", "fail status '0xZZ' is not a number"},
      {"sar | * | fail soon", "fail status 'soon' is not a number"},
      {"sar | * | fail 0x100000000", "fail status '0x100000000' is not a number"},
      {"sar | * | fail -5", "fail status '-5' is not a number"},
      {"sar | * | fail 0", "fail status 0 means success"},
      {"sar | * | fail 0x0", "fail status 0 means success"},
  };
  for (const auto& c : cases) {
    std::string error;
    EXPECT_FALSE(ParseFaultRule(c.line, error)) << c.line;
    EXPECT_THAT(error, ::testing::HasSubstr(c.reason)) << c.line;
  }
}

TEST(FaultRuleSyntax, WildcardsMatchWithoutRegardToCase) {
  // A pattern has to cover the whole text, so AT+CGSN does not match AT+CGSN? and the empty
  // pattern matches just the empty text. A star may stand for nothing. In a*b*c against aXbXbXc
  // the stars have to stretch until the final c meets the end; aXbXbX has no c there and fails.
  const struct {
    const char* pattern;
    const char* text;
    bool match;
  } cases[] = {{"AT+CGSN", "at+cgsn", true},     {"AT+CGSN", "AT+CGSN?", false}, {"AT+BODYSAR*", "AT+BODYSARON=1", true},
               {"*BODYSAR*", "at+bodysar?", true}, {"*", "", true},                 {"A*T*", "AxxTyy", true},
               {"a*b*c", "aXbXbXc", true},         {"a*b*c", "aXbXbX", false},      {"*?", "AT+X?", true},
               {"", "", true},                     {"", "x", false}};
  for (const auto& c : cases) EXPECT_EQ(WildcardMatch(c.pattern, c.text), c.match) << c.pattern << " / " << c.text;
  // Long input with many stars finishes quickly.
  EXPECT_FALSE(WildcardMatch(std::string(50, '*') + "b", std::string(100000, 'a')));
}

// Gives each test a fresh folder and modem. The folder is declared first because members are built
// in that order and the modem takes its root; it is also destroyed last, after the modem that uses
// it.
class FaultRules : public ::testing::Test {
 protected:
  LaptopFolder laptop{"model=K416\n"};
  Modem modem{laptop.root()};
};

TEST_F(FaultRules, AtActionsReplaceTheAnswer) {
  // The doubled backslashes reach the rule parser as the two characters of an escape, which it
  // decodes itself, while a plain \n ends a rule line. The line starting with # is skipped.
  modem.LoadFaultRules(
      "# error paths\n"
      "com | AT+CGSN | answer \\r\\nbogus\\r\\n\n"
      "com | AT+CGMR | error\n"
      "com | ATI8 | silent\n"
      "com | AT+BODYSARON=1 | delay 750\n");
  // The command ends in \r and the pattern does not, so the line end takes no part in matching.
  const AtReply answer = modem.ExecuteAt(Channel::Com, "AT+CGSN\r");
  EXPECT_EQ(answer.answer, "\r\nbogus\r\n");
  EXPECT_EQ(answer.fault, "answer");
  EXPECT_EQ(modem.ExecuteAt(Channel::Com, "at+cgmr").answer, "\r\nERROR\r\n");
  const AtReply silent = modem.ExecuteAt(Channel::Com, "ATI8");
  EXPECT_FALSE(silent.answer);
  EXPECT_EQ(silent.fault, "silent");
  const AtReply delayed = modem.ExecuteAt(Channel::Com, "AT+BODYSARON=1");
  EXPECT_EQ(delayed.delayMs, 750u);
  EXPECT_EQ(delayed.answer, "\r\nOK\r\n");
  EXPECT_EQ(modem.Snapshot().on, 1u) << "a delayed command is still carried out";
  EXPECT_EQ(modem.ExecuteAt(Channel::Tunnel, "AT+CGMR\r\n").answer->find("ERROR"), std::string::npos)
      << "a com rule leaves the tunnel alone";
}

// Lines of the module's own ahead of an answer, and the echo of a module whose echo is on: the
// command is carried out and answered as usual after them, on every AT channel.
TEST_F(FaultRules, UnsolicitedLinesAndTheEchoGoAheadOfTheNormalAnswer) {
  // These rules add to the reply rather than replace it. The ATI9 rule has a count of 1, so the
  // first ATI9 below carries the extra line and the second comes back plain; the two cases must
  // stay in that order.
  modem.LoadFaultRules(
      "any | AT+BODYSARON=1 | unsolicited \\r\\n+CREG: 1\\r\\n\n"
      "any | AT+CGMI | echo\n"
      "com | ATI9 | unsolicited \\r\\n+CIEV: 2\\r\\n | 1\n");
  const struct {
    Channel channel;
    const char* line;
    const char* first;  // over COM: sent before the port's echo
    const char* answer;
  } cases[] = {
      {Channel::Com, "AT+BODYSARON=1\r", "\r\n+CREG: 1\r\n", "\r\nOK\r\n"},
      {Channel::Tunnel, "AT+BODYSARON=1\r\n", "\r\n+CREG: 1\r\n", "\r\n+CREG: 1\r\n\r\nOK\r\n"},
      // The COM port echoes while the echo is on (the factory state): the rule adds no second one.
      {Channel::Com, "AT+CGMI\r", "", "\r\nTessari\r\n\r\nOK\r\n"},
      {Channel::Tunnel, "AT+CGMI\r\n", "AT+CGMI\r", "AT+CGMI\r\r\nTessari\r\n\r\nOK\r\n"},
      {Channel::Com, "ATI9\r", "\r\n+CIEV: 2\r\n", "\r\nHardware: \"V1.0\"\r\n\r\nOK\r\n"},
      {Channel::Com, "ATI9\r", "", "\r\nHardware: \"V1.0\"\r\n\r\nOK\r\n"},
  };
  for (const auto& c : cases) {
    // Tunnel cases run their command twice, here for the first part alone and below through the
    // service for the joined bytes. This works because the rules they meet have no count; with a
    // count of 1 the second run would lose the extra text.
    const AtReply reply = modem.ExecuteAt(c.channel, c.line);
    EXPECT_EQ(reply.first, c.first) << c.line;
    if (c.channel == Channel::Com) {
      EXPECT_EQ(reply.answer, c.answer) << c.line;
    } else {
      // The tunnel has one data block, so the text ahead and the answer arrive joined in it,
      // whereas COM keeps them apart in first and answer.
      const auto done = modem.Set(kTunnel, 1, Tunnel(c.line));
      EXPECT_EQ(std::string(done.data.begin(), done.data.end()), c.answer) << c.line;
    }
  }
  EXPECT_EQ(modem.Snapshot().on, 1u) << "the command is carried out";
  // With the port's echo off the module's own echo goes ahead of the answer.
  modem.ExecuteAt(Channel::Com, "ATE0");
  EXPECT_EQ(modem.ExecuteAt(Channel::Com, "AT+CGMI\r").first, "AT+CGMI\r");
  const auto maker = modem.Set(kMaker, 1, Text("AT+CGMI"));
  EXPECT_NE(std::string(maker.data.begin(), maker.data.end()).find("AT+CGMI\r\r\nTessari"), std::string::npos);
}

TEST_F(FaultRules, AReplacedCommandIsNotCarriedOut) {
  modem.LoadFaultRules("any | AT+BODYSARON=1 | error\n");
  modem.ExecuteAt(Channel::Com, "AT+BODYSARON=1");
  EXPECT_EQ(modem.Snapshot().on, 0u);
}

TEST_F(FaultRules, CountsLimitHowOftenARuleApplies) {
  modem.LoadFaultRules("com | AT | error | 2\n");
  EXPECT_EQ(modem.ExecuteAt(Channel::Com, "AT").answer, "\r\nERROR\r\n");
  EXPECT_EQ(modem.ExecuteAt(Channel::Com, "AT").answer, "\r\nERROR\r\n");
  EXPECT_EQ(modem.ExecuteAt(Channel::Com, "AT").answer, "\r\nOK\r\n");
  // Adding a rule keeps the count of the one that was there.
  modem.LoadFaultRules("com | AT | error | 2\ncom | ATI | error\n");
  // The count belongs to the rule's text: the unchanged line had used both of its 2 applications,
  // so it stays spent although the rules were loaded again.
  EXPECT_EQ(modem.ExecuteAt(Channel::Com, "AT").answer, "\r\nOK\r\n");
  EXPECT_EQ(modem.ExecuteAt(Channel::Com, "ATI").answer, "\r\nERROR\r\n");
  // Clearing the file ends every rule.
  modem.LoadFaultRules("");
  EXPECT_EQ(modem.ExecuteAt(Channel::Com, "ATI").answer->find("ERROR"), std::string::npos);
}

TEST_F(FaultRules, DeviceServiceActions) {
  // Binary requests are matched as text: a read of item 0x103d0000 at offset 0 for 1 byte becomes
  // read 0x103d0000 0 1, and SAR and NVM changes begin with set and write.
  modem.LoadFaultRules(
      "sar | set* | fail 0x80070057 | 1\n"
      "nvm | read 0x103d0000 0 1 | nocompletion\n"
      "tunnel | AT+BODYSARON? | wrongid\n"
      "maker | AT+CGSN | fail\n"
      "nvm | write* | answer \\x01\\x02\n"
      "tunnel | ATI | silent\n");
  const auto sar = modem.Set(kSar, 1, Bytes({1, 1, 1, 20, 8, 0, 1}));
  EXPECT_EQ(sar.status, 0x80070057u);
  EXPECT_EQ(sar.completion, Completion::Normal);
  EXPECT_EQ(modem.Snapshot().on, 0u) << "a failed set changes nothing";
  EXPECT_EQ(modem.Set(kSar, 1, Bytes({1, 1, 1, 20, 8, 0, 1})).status, kStatusOk) << "count of 1 used up";

  const auto nvm = modem.Query(kNvm, 1, Bytes({0x103d0000, 0, 1}));
  EXPECT_EQ(nvm.completion, Completion::None);
  EXPECT_EQ(modem.Query(kNvm, 1, Bytes({0x103d0000, 1, 1})).completion, Completion::Normal);

  std::vector<uint8_t> tunnel = Text("AT+BODYSARON?\r\n");
  tunnel.resize(1024, 0);
  const auto wrong = modem.Set(kTunnel, 1, tunnel);
  EXPECT_EQ(wrong.completion, Completion::WrongRequestId);
  EXPECT_EQ(std::string(wrong.data.begin(), wrong.data.end()), "\r\n+BODYSARON: 1\r\n\r\nOK\r\n")
      << "the module still answers, with the second SAR set's index";

  EXPECT_EQ(modem.Set(kMaker, 1, Text("AT+CGSN")).status, kStatusFailure);
  const auto answered = modem.Set(kNvm, 1, Bytes({0x103d0000, 0, 1, 1}));
  EXPECT_EQ(answered.data, (std::vector<uint8_t>{1, 2}));
  EXPECT_EQ(modem.Snapshot().Enable(), 0) << "an answered-by-rule write is not carried out";
  std::vector<uint8_t> ati = Text("ATI\r\n");
  ati.resize(1024, 0);
  const auto silent = modem.Set(kTunnel, 1, ati);
  // On a device service silence still completes with success but carries no bytes, unlike
  // nocompletion, where the request gets no completion.
  EXPECT_EQ(silent.status, kStatusOk);
  EXPECT_TRUE(silent.data.empty()) << "a silent module completes without data";
}

TEST_F(FaultRules, BrokenLinesAreReportedAndTheRestStillApply) {
  modem.LoadFaultRules("com | AT | nonsense\ncom | ATI | error\n");
  EXPECT_EQ(modem.ExecuteAt(Channel::Com, "ATI").answer, "\r\nERROR\r\n");
  // A separate set reads the file LoadFaultRules wrote, which shows that the broken line was kept
  // in the file next to the good one.
  FaultRuleSet set(layout::FaultRulesFile(laptop.root()));
  EXPECT_EQ(set.Rules().size(), 1u);
  ASSERT_EQ(set.Errors().size(), 1u);
  EXPECT_THAT(set.Errors()[0], ::testing::StartsWith("line 1:"));
}

}  // namespace
}  // namespace testbed::modem

namespace testbed::modem {
namespace {

// The set owns its rules: the file is read when the set is made and when its owner says so.
TEST(FaultRuleOwner, TheFileIsReadOnlyWhenTheOwnerSaysSo) {
  LaptopFolder laptop("model=K416\n");
  const auto file = layout::FaultRulesFile(laptop.root());
  const auto counts = layout::ModemStateDir(laptop.root()) / "faults.used";
  laptop.WriteRules("com | AT | error | 3\n");
  FaultRuleSet set(file, counts);
  // Match does more than look: a hit uses up one of the rule's 3 applications.
  ASSERT_TRUE(set.Match(FaultChannel::Com, "AT"));

  laptop.WriteRules("com | ATI | error\n");
  EXPECT_TRUE(set.Match(FaultChannel::Com, "AT")) << "a file changed behind the owner's back is not read";
  EXPECT_FALSE(set.Match(FaultChannel::Com, "ATI"));
  set.Reload();
  EXPECT_FALSE(set.Match(FaultChannel::Com, "AT"));
  EXPECT_TRUE(set.Match(FaultChannel::Com, "ATI"));

  // Replace keeps the count of a rule that stays, and writes the file and the counts.
  ASSERT_TRUE(set.Replace("com | AT | error | 3\n"));
  // This is the first use counted for the rule, although it matched twice before the reload: it
  // was missing from the reloaded file, so its count started again at 0. That is why Used(0) is 1
  // below and not 3.
  ASSERT_TRUE(set.Match(FaultChannel::Com, "AT"));
  ASSERT_TRUE(set.Replace("com | AT | error | 3\ncom | ATI | error\n"));
  EXPECT_EQ(set.Used(0), 1u);
  // A second set built from the same two paths sees the count, so it has reached the disk and does
  // not live just in memory.
  EXPECT_EQ(FaultRuleSet(file, counts).Used(0), 1u);

  std::string error;
  EXPECT_FALSE(set.Add("com | ATZ | explode", error));
  EXPECT_THAT(error, ::testing::HasSubstr("unknown action 'explode'"));
  EXPECT_EQ(set.Rules().size(), 2u) << "a malformed rule changes nothing";
  ASSERT_TRUE(set.Add("  com | ATZ | silent  ", error)) << error;
  ASSERT_EQ(set.Rules().size(), 3u);
  EXPECT_EQ(set.Used(0), 1u) << "adding a rule keeps the others' counts";
  EXPECT_EQ(FaultRuleSet(file, counts).Rules().size(), 3u);
  EXPECT_EQ(FaultRuleSet(file, counts).Rules()[2].text, "com | ATZ | silent");

  ASSERT_TRUE(set.Clear());
  EXPECT_TRUE(set.Rules().empty());
  EXPECT_FALSE(std::filesystem::exists(file));
  EXPECT_FALSE(std::filesystem::exists(counts));
  ASSERT_TRUE(set.Add("com | AT | error | 3", error));
  EXPECT_EQ(set.Used(0), 0u) << "clearing forgets the counts";
}

TEST(FaultRuleCounts, CountsHoldAcrossModemObjects) {
  LaptopFolder laptop("model=K416\n");
  // Two identical rules count separately. Each Modem below is a temporary that ends with its
  // statement, so a use must be stored for the next object to find: the first takes one copy, the
  // second the other, and the third finds both spent.
  laptop.WriteRules("com | AT+CGSN | error | 1\ncom | AT+CGSN | error | 1\n");
  EXPECT_EQ(Modem(laptop.root()).ExecuteAt(Channel::Com, "AT+CGSN").answer, "\r\nERROR\r\n");
  EXPECT_EQ(Modem(laptop.root()).ExecuteAt(Channel::Com, "AT+CGSN").answer, "\r\nERROR\r\n") << "the second copy";
  EXPECT_THAT(*Modem(laptop.root()).ExecuteAt(Channel::Com, "AT+CGSN").answer, ::testing::HasSubstr("OK"));
  // Removing the rules file forgets the counts: the same rule added again applies again.
  std::filesystem::remove(layout::FaultRulesFile(laptop.root()));
  // This command runs while the file is gone, so a modem object sees the removal before the same
  // rule text comes back.
  Modem(laptop.root()).ExecuteAt(Channel::Com, "AT");
  laptop.WriteRules("com | AT+CGSN | error | 1\n");
  EXPECT_EQ(Modem(laptop.root()).ExecuteAt(Channel::Com, "AT+CGSN").answer, "\r\nERROR\r\n");
}

}  // namespace
}  // namespace testbed::modem
