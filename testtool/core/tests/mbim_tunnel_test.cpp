// The MBIM link through the chip maker's AT tunnel on a testbed laptop (a K414 module): the
// 1024-byte request, the item exchange over it, and fault rules for an ERROR answer, a failed,
// missing, late or foreign completion, each giving its result and never an earlier answer.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "file_environment.h"
#include "core/item_exchange.h"
#include "core/mbim_port.h"
#include "link_laptop.h"
#include "plat/clock.h"
#include "recording_services.h"

namespace {

using ::testing::HasSubstr;
using ::testing::Not;

constexpr char kK414Imei[] = "359178063234588";
constexpr char kK414Firmware[] = "33790.1100.00.02.07";
constexpr char kTunnel[] = "{DA138C64-6515-4893-92B2-A1E1CA7C81CA}";

class TunnelLaptop : public LinkLaptop {
 public:
  TunnelLaptop() : LinkLaptop("wendrick-k414", "K414") {}
  void SetUp() override {
    LinkLaptop::SetUp();
    RecordingManager::Install();
    m_pMbimPort = new CMbimPort;  // as the tool's: never deleted
    m_pMbimPort->Init();
  }
};
const auto* const g_mbimTunnelEnvironment = testsupport::AddFileEnvironment(new TunnelLaptop);

class Tunnel : public LinkTest {
 protected:
  void SetUp() override {
    LinkTest::SetUp();
    m_bComPortOpen = false;
    CopyText(m_szModel, "K414");
    SentCommands::Take();
  }
};

TEST_F(Tunnel, AnItemExchangeSendsA1024ByteRequestAndTakesTheAnswer) {
  EXPECT_EQ(SendItemAt("AT+CGSN", 2000), ITEM_ANSWER);
  EXPECT_THAT(m_szAtResponse, HasSubstr(kK414Imei));
  EXPECT_EQ(std::string(m_szAtResponse).substr(std::strlen(m_szAtResponse) - 2), "OK");
  EXPECT_THAT(RunLog(), HasSubstr("Recv:\r\r\n" + std::string(kK414Imei)));

  const auto sent = SetCommandsOf(SentCommands::Take());
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].service, kTunnel);
  ASSERT_EQ(sent[0].bytes.size(), 1024u);
  std::string expected = "AT+CGSN\r\n";
  expected.resize(1024, '\0');
  EXPECT_EQ(std::string(sent[0].bytes.begin(), sent[0].bytes.end()), expected);
}

TEST_F(Tunnel, ACommandFillsTheRequestUpTo1022Characters) {
  const std::string longest = "AT+" + std::string(1019, 'A');
  EXPECT_EQ(m_pMbimPort->SendAt(longest.c_str()), 1);
  char szReply[256];
  m_pMbimPort->WaitResponse(szReply, sizeof szReply, 5000);
  auto sent = SetCommandsOf(SentCommands::Take());
  ASSERT_EQ(sent.size(), 1u);
  ASSERT_EQ(sent[0].bytes.size(), 1024u);
  EXPECT_EQ(sent[0].bytes[1021], 'A');
  EXPECT_EQ(sent[0].bytes[1022], '\r');
  EXPECT_EQ(sent[0].bytes[1023], '\n');

  EXPECT_EQ(m_pMbimPort->SendAt((longest + "A").c_str()), 0) << "1023 characters do not fit";
  EXPECT_TRUE(SetCommandsOf(SentCommands::Take()).empty());
}

TEST_F(Tunnel, AnEmptyAnswerGivesTheTunnelsOwnText) {
  AddFault("tunnel | AT+CGMR | silent");
  ASSERT_EQ(m_pMbimPort->SendAt("AT+CGMR"), 1);
  char szReply[64];
  EXPECT_EQ(m_pMbimPort->WaitResponse(szReply, sizeof szReply, 5000), 0);
  EXPECT_STREQ(szReply, "Mbin respnse but no buffer\r\n");
}

TEST_F(Tunnel, AnAnswerLongerThanTheReplyBufferIsCut) {
  ASSERT_EQ(m_pMbimPort->SendAt("AT+CGSN"), 1);
  char szReply[12];
  std::memset(szReply, '#', sizeof szReply);
  EXPECT_EQ(m_pMbimPort->WaitResponse(szReply, 8, 5000), 1);
  EXPECT_EQ(std::strlen(szReply), 7u);
  EXPECT_EQ(szReply[8], '#');
}

TEST_F(Tunnel, RunsOfExchangesOpenTheSessionOnceAndCloseItEveryOtherTime) {
  CloseCommandSessionOf(kAtTunnelServiceId);
  char szReply[64];
  for (int i = 0; i < 3; ++i) {
    ASSERT_EQ(m_pMbimPort->SendAt("AT"), 1);
    EXPECT_EQ(m_pMbimPort->WaitResponse(szReply, sizeof szReply, 5000), 1);
  }
  EXPECT_EQ(StepsOf(SentCommands::Take()), "open set set close open set");
}

TEST_F(Tunnel, AWaitOfZeroOrLessMeansThreeSeconds) {
  AddFault("tunnel | AT+CGMR | nocompletion");
  // A tenth: the 3 s take 0.3 s, and the bound below leaves a busy machine more than 5 s of room.
  UseScale(0.1);
  for (int timeout : {0, -5}) {
    ASSERT_EQ(m_pMbimPort->SendAt("AT+CGMR"), 1);
    char szReply[64];
    const plat::ULONGLONG start = plat::GetTickCount64();
    EXPECT_EQ(m_pMbimPort->WaitResponse(szReply, sizeof szReply, timeout), 0);
    const plat::ULONGLONG waited = plat::GetTickCount64() - start;
    EXPECT_GE(waited, 3000u) << timeout;
    EXPECT_LT(waited, 60000u) << timeout;
    EXPECT_STREQ(szReply, "");
  }
}

struct TunnelFault {
  const char* name;
  const char* rule;
  double scale;  // the tool's time scale while the faulty command runs
  ItemAnswerClass answerClass;
  const char* value;
  const char* code;
};
void PrintTo(const TunnelFault& f, std::ostream* os) { *os << f.name; }


class TunnelFaults : public Tunnel, public ::testing::WithParamInterface<TunnelFault> {};

// Each fault comes between two good exchanges: the one before fills the reply areas, the one
// after must get its own answer.
TEST_P(TunnelFaults, GiveTheirResultAndNoEarlierAnswer) {
  const TunnelFault& f = GetParam();
  // The good exchanges wait 10 s of the laptop's clock (1 s at 0.1), room on two busy cores under
  // the sanitizers; the fault's exchange keeps the item's 2 s.
  constexpr int kGoodExchangeWaitMs = 10000;
  ASSERT_EQ(SendItemAt("AT+CGSN", kGoodExchangeWaitMs), ITEM_ANSWER);
  AddFault(f.rule);
  UseScale(f.scale);
  EXPECT_EQ(SendItemAt("AT+CGMR", 2000), f.answerClass);
  EXPECT_STREQ(stTest.szTestValue, f.value);
  EXPECT_STREQ(stTest.szErrorCode, f.code);
  EXPECT_THAT(m_szAtResponse, Not(HasSubstr(kK414Imei)));
  UseScale(0.1);
  EXPECT_EQ(SendItemAt("AT+CGSN", kGoodExchangeWaitMs), ITEM_ANSWER);
  EXPECT_THAT(m_szAtResponse, HasSubstr(kK414Imei));
}

INSTANTIATE_TEST_SUITE_P(
    Rules, TunnelFaults,
    // The tunnel's own text for a completion without data is no answer of the module's.
    ::testing::Values(TunnelFault{"Silent", "tunnel | AT+CGMR | silent", 0.1, ITEM_NO_ANSWER, "No Response", "1"},
                      TunnelFault{"Error", "tunnel | AT+CGMR | error", 0.1, ITEM_ERROR_ANSWER, "ERROR", "2"},
                      TunnelFault{"FailedCompletion", "tunnel | AT+CGMR | fail", 0.1, ITEM_NO_ANSWER, "No Response",
                                  "1"},
                      TunnelFault{"NoCompletion", "tunnel | AT+CGMR | nocompletion", 0.01, ITEM_NO_ANSWER,
                                  "No Response", "1"},
                      TunnelFault{"ForeignRequestId", "tunnel | AT+CGMR | wrongid", 0.1, ITEM_NO_ANSWER,
                                  "No Response", "1"}),
    [](const auto& info) { return std::string(info.param.name); });

// A completion that comes after its exchange gave up, while the next command waits for its own
// answer, is not taken for that answer.
TEST_F(Tunnel, ALateCompletionIsNotTakenForTheNextAnswer) {
  // Real times at the tool's scale 0.3: an exchange gives up 1860 ms after it began. The daemon
  // (scale 0.01) completes the IMEI read after 2400 ms and the firmware read after 1000 ms, so the
  // late IMEI comes while the firmware read waits, before its own answer.
  AddFault("tunnel | AT+CGSN | delay 240000 | 1");
  AddFault("tunnel | AT+CGMR | delay 100000 | 1");
  UseScale(0.3);
  EXPECT_EQ(SendItemAt("AT+CGSN", 2000), ITEM_NO_ANSWER);
  EXPECT_STREQ(stTest.szTestValue, "No Response");
  PrepareTestRecord(&stTest, "ITEM");
  EXPECT_EQ(SendItemAt("AT+CGMR", 2000), ITEM_ANSWER);
  EXPECT_THAT(m_szAtResponse, HasSubstr(kK414Firmware));
  EXPECT_THAT(m_szAtResponse, Not(HasSubstr(kK414Imei)));
}

TEST_F(Tunnel, TheModelWordDecidesBetweenTunnelAndTheMakersService) {
  ItemAtOptions options;
  options.mbimPath = ITEM_MBIM_LOCKED;
  EXPECT_EQ(SendItemAt("AT+CGSN", 2000, options), ITEM_ANSWER);
  EXPECT_THAT(m_szAtResponse, HasSubstr(kK414Imei));
  CopyText(m_szModel, "K412");
  EXPECT_EQ(SendItemAt("AT+CGSN", 2000), ITEM_ANSWER);
  options.mbimPath = ITEM_MBIM_PLAIN;
  EXPECT_EQ(SendItemAt("AT+CGSN", 2000, options), ITEM_ANSWER);
  EXPECT_THAT(m_szAtResponse, HasSubstr(kK414Imei)) << "the tunnel's answer read as text whatever the model word";
  const auto sent = SetCommandsOf(SentCommands::Take());
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(sent[0].service, "{ffffffff-abca-4b11-a4e2-f2fc87f94488}");
  EXPECT_EQ(sent[1].service, "{ffffffff-abca-4b11-a4e2-f2fc87f94488}");
  EXPECT_EQ(sent[2].service, kTunnel);
}

}  // namespace
