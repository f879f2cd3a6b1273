// The MBIM link through the module maker's AT service on a K412 testbed laptop: the bare request,
// the length-prefixed answer, and fault rules for an empty or ERROR answer, a failed, missing,
// late or foreign completion, each giving its result and never an earlier answer.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "file_environment.h"
#include "core/item_exchange.h"
#include "core/mbim_port.h"
#include "link_laptop.h"
#include "recording_services.h"

namespace {

using ::testing::HasSubstr;
using ::testing::Not;

constexpr char kK412Imei[] = "354019076234519";
constexpr char kK412Firmware[] = "L0.0.00.00.03";
constexpr char kMaker[] = "{ffffffff-abca-4b11-a4e2-f2fc87f94488}";

class K412Laptop : public LinkLaptop {
 public:
  K412Laptop() : LinkLaptop("k412", "K412") {}
  void SetUp() override {
    LinkLaptop::SetUp();
    RecordingManager::Install();
    m_pMbimPort = new CMbimPort;  // as the tool's: never deleted
    m_pMbimPort->Init();
  }
};
const auto* const g_mbimK412Environment = testsupport::AddFileEnvironment(new K412Laptop);

class K412 : public LinkTest {
 protected:
  void SetUp() override {
    LinkTest::SetUp();
    m_bComPortOpen = false;
    CopyText(m_szModel, "K412");
    SentCommands::Take();
  }
};

TEST_F(K412, AnItemExchangeSendsTheBareCommandAndReadsTheLengthPrefixedAnswer) {
  EXPECT_EQ(SendItemAt("AT+CGSN", 2000), ITEM_ANSWER);
  EXPECT_EQ(std::string(m_szAtResponse), std::string(kK412Imei) + "\r\n\r\nOK");
  const auto sent = SetCommandsOf(SentCommands::Take());
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].service, kMaker);
  EXPECT_EQ(std::string(sent[0].bytes.begin(), sent[0].bytes.end()), "AT+CGSN");
  EXPECT_STREQ(m_pMbimPort->ModelWord(), "K412") << "re-read from Skeleton.ini by the completion";
}

TEST_F(K412, AnAnswerLongerThanTheReplyBufferIsCut) {
  char szReply[12];
  std::memset(szReply, '#', sizeof szReply);
  m_pMbimPort->SendAtLocked("AT+CGSN", szReply, 8, false);
  EXPECT_EQ(std::string(szReply), "\r\n" + std::string(kK412Imei).substr(0, 5));
  EXPECT_EQ(szReply[8], '#');
}

TEST_F(K412, TheCloseFlagClosesOnlyASessionThatWasOpenBefore) {
  CloseCommandSessionOf(kMakerAtServiceId);
  char szReply[64];
  m_pMbimPort->SendAtLocked("AT+CFUN?", szReply, sizeof szReply, true);
  EXPECT_EQ(StepsOf(SentCommands::Take()), "open set") << "opened by this call: left open";
  m_pMbimPort->SendAtLocked("AT+CFUN?", szReply, sizeof szReply, false);
  EXPECT_EQ(StepsOf(SentCommands::Take()), "set");
  m_pMbimPort->SendAtLocked("AT+CFUN?", szReply, sizeof szReply, true);
  EXPECT_EQ(StepsOf(SentCommands::Take()), "set close");
  EXPECT_THAT(szReply, HasSubstr("+CFUN: 1"));
}

struct K412Fault {
  const char* name;
  const char* rule;
  double scale;
  ItemAnswerClass answerClass;
  const char* reply;  // the trimmed reply
  const char* value;
  const char* code;
};

void PrintTo(const K412Fault& f, std::ostream* os) { *os << f.name; }

class K412Faults : public K412, public ::testing::WithParamInterface<K412Fault> {};

// Each fault comes between two good exchanges: the one before fills the reply area, the one
// after must get its own answer.
TEST_P(K412Faults, GiveTheirResultAndNoEarlierAnswer) {
  const K412Fault& f = GetParam();
  // The good exchanges wait 10 s of the laptop's clock (1 s at 0.1), room on two busy cores under
  // the sanitizers; the fault's exchange keeps the item's 2 s.
  constexpr int kGoodExchangeWaitMs = 10000;
  ASSERT_EQ(SendItemAt("AT+CGSN", kGoodExchangeWaitMs), ITEM_ANSWER);
  AddFault(f.rule);
  UseScale(f.scale);
  EXPECT_EQ(SendItemAt("AT+CGMR", 2000), f.answerClass);
  EXPECT_STREQ(m_szAtResponse, f.reply);
  EXPECT_STREQ(stTest.szTestValue, f.value);
  EXPECT_STREQ(stTest.szErrorCode, f.code);
  UseScale(0.1);
  EXPECT_EQ(SendItemAt("AT+CGSN", kGoodExchangeWaitMs), ITEM_ANSWER);
  EXPECT_THAT(m_szAtResponse, HasSubstr(kK412Imei));
}

INSTANTIATE_TEST_SUITE_P(
    Rules, K412Faults,
    // A completion without text reaches the item as "+OK", which is no answer of the module's.
    ::testing::Values(K412Fault{"Silent", "maker | AT+CGMR | silent", 0.1, ITEM_NO_ANSWER, "+OK", "No Response", "1"},
                      K412Fault{"EmptyAnswer", "maker | AT+CGMR | answer ", 0.1, ITEM_NO_ANSWER, "+OK", "No Response",
                                "1"},
                      K412Fault{"Error", "maker | AT+CGMR | error", 0.1, ITEM_ERROR_ANSWER, "ERROR", "ERROR", "2"},
                      K412Fault{"FailedCompletion", "maker | AT+CGMR | fail 0x80070057", 0.1, ITEM_NO_ANSWER, "",
                                "No Response", "1"},
                      K412Fault{"NoCompletion", "maker | AT+CGMR | nocompletion", 0.01, ITEM_NO_ANSWER, "",
                                "No Response", "1"},
                      K412Fault{"ForeignRequestId", "maker | AT+CGMR | wrongid", 0.1, ITEM_NO_ANSWER, "",
                                "No Response", "1"}),
    [](const auto& info) { return std::string(info.param.name); });

// A completion that comes after its exchange gave up, while the next command waits for its own
// answer, is not taken for that answer.
TEST_F(K412, ALateCompletionIsNotTakenForTheNextAnswer) {
  // Real times at the tool's scale 1: an exchange gives up 1000 ms after its command (1200 ms
  // after it began, with the session's opening). The daemon (scale 0.01) completes the IMEI read
  // after 1600 ms and the firmware read after 700 ms, so the late IMEI comes while the firmware
  // read waits, before its own answer.
  AddFault("maker | AT+CGSN | delay 160000 | 1");
  AddFault("maker | AT+CGMR | delay 70000 | 1");
  UseScale(1);
  EXPECT_EQ(SendItemAt("AT+CGSN", 2000), ITEM_NO_ANSWER);
  PrepareTestRecord(&stTest, "ITEM");
  EXPECT_EQ(SendItemAt("AT+CGMR", 2000), ITEM_ANSWER);
  EXPECT_THAT(m_szAtResponse, HasSubstr(kK412Firmware));
  EXPECT_THAT(m_szAtResponse, Not(HasSubstr(kK412Imei)));
}

TEST_F(K412, TheAccessCodeNeverReachesTheRunLog) {
  SendItemAt("at@sec:code_verify(3,{0x35,0x38,0x32,0x37})", 2000);
  const std::string log = RunLog();
  EXPECT_THAT(log, HasSubstr("Recv:"));
  EXPECT_THAT(log, Not(HasSubstr("0x35")));
}

}  // namespace
