// Failures on a K416 laptop: completions that never come, fail, carry no data or another request
// id, come late, and an interface that is gone. Each gives its result and leaves no sink, object
// or thread behind. Also the device-service exports on their own, and a thousand connections.
#include "file_environment.h"
#include "sar_testbed.h"
#include "wait.h"

namespace sartest {
namespace {

const auto* const g_faultRulesLaptop = testsupport::AddFileEnvironment(new SarLaptop("wendrick-k416"));

const char16_t kInterfaceId[] = u"{6F1C2A3B-4D5E-4F60-8172-93A4B5C6D7E8}";
constexpr LONG kTimeout = static_cast<LONG>(0x80070102u);

class FaultTest : public ::testing::Test {
 protected:
  void SetUp() override {
    WriteFaults("");
    SetRegValue("Body_Sar_ON", 0);
    SetRegValue("Body_Sar_ON_Unknown", std::nullopt);
    Recorder::Get().Take();
  }
  void TearDown() override {
    WriteFaults("");
    EXPECT_EQ(AdvisedSinks(), 0u) << "a sink stayed advised";
    EXPECT_EQ(Recorder::Get().liveObjects.load(), 0) << "a device-service object stayed held";
  }
};

struct FaultCase {
  std::string name;
  std::string rule;
  std::u16string line;
  LONG result;
  std::string answer;
  DWORD onAfter;
};

std::ostream& operator<<(std::ostream& out, const FaultCase& c) { return out << c.name; }

class FaultLineTest : public FaultTest, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(FaultLineTest, GivesItsResultWithinTheScaledWait) {
  const FaultCase& c = GetParam();
  // Every request the rule leaves alone is answered, and gets room for it on a busy machine (the
  // session's opening too, where a rule leaves the line's own request without its completion:
  // that wait runs out, in 500 ms).
  ClientScale scale(kRoomyScale);
  WriteFaults(c.rule + "\n");
  const auto t0 = std::chrono::steady_clock::now();
  const Answer a = Send(c.line);
  const auto took = std::chrono::steady_clock::now() - t0;
  EXPECT_EQ(a.result, c.result) << std::hex << a.result;
  EXPECT_EQ(Narrow(a.text), c.answer);
  EXPECT_EQ(a.length, c.answer.size());
  EXPECT_EQ(RegValue("Body_Sar_ON"), std::optional<DWORD>(c.onAfter));
  // The 5000 ms waits run on the scaled clock (500 ms here): one on the real clock would take 5 s.
  // The rest of the line is the machine's own time, which a busy machine under the sanitizers
  // stretches to seconds; the bound leaves it the room below the 5 s.
  const auto tookMs = std::chrono::duration_cast<std::chrono::milliseconds>(took).count();
  EXPECT_LT(tookMs, 5000) << "ms for the line";
}

INSTANTIATE_TEST_SUITE_P(
    Rules, FaultLineTest,
    ::testing::Values(
        FaultCase{"TunnelNoCompletion", "tunnel | AT+CGSN | nocompletion", u"AT+CGSN\r\n", kTimeout, "ERROR", 0},
        FaultCase{"TunnelWrongRequestId", "tunnel | AT+CGSN | wrongid", u"AT+CGSN\r\n", kTimeout, "ERROR", 0},
        FaultCase{"TunnelFails", "tunnel | AT+CGSN | fail 0x80070005", u"AT+CGSN\r\n", kAccessDenied, "ERROR", 0},
        FaultCase{"TunnelNoData", "tunnel | AT+CGSN | silent", u"AT+CGSN\r\n", kFail, "ERROR", 0},
        FaultCase{"SarNoCompletion", "sar | set* | nocompletion", u"AT+BODYSARON = 1\r\n", kFail, "ERROR", 0},
        FaultCase{"SarWrongRequestId", "sar | set* | wrongid", u"AT+BODYSARON = 1\r\n", kFail, "ERROR", 0},
        FaultCase{"SarFails", "sar | set* | fail", u"AT+BODYSARON = 1\r\n", kFail, "ERROR", 0},
        // A completion without data does not tell whether the modem took the configuration.
        FaultCase{"SarEmptyAnswerIsUnknown", "sar | set* | silent", u"AT+BODYSARON = 1\r\n", kFail, "ERROR", 0},
        FaultCase{"OnQueryFails", "sar | query | fail", u"AT+BODYSARON?\r\n", kFail, "ERROR", 0},
        FaultCase{"OnQueryWithoutData", "sar | query | silent", u"AT+BODYSARON?\r\n", kFail, "ERROR", 0},
        FaultCase{"OnQueryNoCompletion", "sar | query | nocompletion", u"AT+BODYSARON?\r\n", kTimeout, "ERROR", 0},
        FaultCase{"OnQueryShortAnswer", "sar | query | answer \\x01\\x00\\x00\\x00\\x01\\x00\\x00\\x00",
                  u"AT+BODYSARON?\r\n", kFail, "ERROR", 0},
        FaultCase{"OnQueryElementOutside",
                  "sar | query | answer "
                  "\\x01\\x00\\x00\\x00\\x01\\x00\\x00\\x00\\x00\\x00\\x00\\x00\\x01\\x00\\x00\\x00"
                  "\\xf0\\xff\\xff\\xff\\x08\\x00\\x00\\x00\\x00\\x00\\x00\\x00\\x01\\x00\\x00\\x00",
                  u"AT+BODYSARON?\r\n", kFail, "ERROR", 0},
        FaultCase{"SarSessionNeverOpens", "sar | * | nocompletion", u"AT+BODYSARON = 1\r\n", kFail, "ERROR", 0},
        FaultCase{"EnableReadFails", "nvm | read* | fail", u"AT+BODYSAREN?\r\n", kFail, "ERROR", 0},
        FaultCase{"EnableReadWithoutData", "nvm | read* | silent", u"AT+BODYSAREN?\r\n", kFail, "ERROR", 0},
        FaultCase{"EnableReadNoCompletion", "nvm | read* | nocompletion", u"AT+BODYSAREN?\r\n", kTimeout, "ERROR",
                  0},
        FaultCase{"ModeReadWithoutData", "nvm | read* | silent", u"AT+BODYSARMODE?\r\n", kFail, "ERROR", 0},
        // A failed NVM write keeps the answer it had before the write.
        FaultCase{"ModeWriteFails", "nvm | write* | fail 0x80070005", u"AT+BODYSARMODE = 1\r\n", kAccessDenied,
                  "OK", 0},
        FaultCase{"EnableWriteFails", "nvm | write* | fail 0x80070005", u"AT+BODYSAREN = 1\r\n", kAccessDenied,
                  "OK", 0},
        FaultCase{"EnableSarFailsWriteGoesOn", "sar | set* | fail", u"AT+BODYSAREN = 1\r\n", 0, "ERROR", 0}),
    [](const ::testing::TestParamInfo<FaultCase>& info) { return info.param.name; });

// An on/off set whose outcome is unknown may still have been carried out (a late completion, one
// under another request id): the recorded state no longer answers the query, which fails until a
// SAR configuration succeeds again (an on/off set, or an enable line, which sends the recorded
// index).
struct UnknownOutcome {
  const char* name;
  const char* rule;
  bool carriedOut;
};

class UnknownOutcomeTest : public FaultTest, public ::testing::WithParamInterface<UnknownOutcome> {};

TEST_P(UnknownOutcomeTest, RecordedStateIsNotTakenForTheModemsUntilASetSucceeds) {
  // Room for the answers on a loaded machine (a 5000 ms wait takes 500 ms); the delay (1000 ms
  // on the daemon's clock) still outlasts it.
  ClientScale scale(kRoomyScale);
  WriteFaults(std::string(GetParam().rule) + " | 1\n");
  EXPECT_NE(Send(u"AT+BODYSARON = 1\r\n").result, 0);
  EXPECT_EQ(RegValue("Body_Sar_ON"), std::optional<DWORD>(0));
  EXPECT_EQ(RegValue("Body_Sar_ON_Unknown"), std::optional<DWORD>(1));
  EXPECT_NE(TheLaptop()->Output("modem at AT+BODYSARON?").find(GetParam().carriedOut ? ": 1" : ": 0"),
            std::string::npos);
  for (int i = 0; i < 2; ++i) {  // it stays so
    const Answer query = Send(u"AT+BODYSARON?\r\n");
    EXPECT_EQ(query.result, E_FAIL);
    EXPECT_EQ(Narrow(query.text), "ERROR");
  }
  // A set that succeeds is the modem's state again.
  ASSERT_EQ(Send(u"AT+BODYSARON = 0\r\n").result, 0);
  EXPECT_EQ(RegValue("Body_Sar_ON_Unknown"), std::optional<DWORD>(0));
  EXPECT_EQ(Narrow(Send(u"AT+BODYSARON?\r\n").text), "0");

  // So is an enable line whose SAR configuration (with the recorded index) succeeded.
  ASSERT_EQ(Testbed("faults clear"), 0);  // the rule's count begins anew
  WriteFaults(std::string(GetParam().rule) + " | 1\n");
  EXPECT_NE(Send(u"AT+BODYSARON = 1\r\n").result, 0);
  EXPECT_EQ(Send(u"AT+BODYSARON?\r\n").result, E_FAIL);
  ASSERT_EQ(Send(u"AT+BODYSAREN = 1\r\n").result, 0);
  EXPECT_NE(TheLaptop()->Output("modem at AT+BODYSARON?").find(": 0"), std::string::npos);
  EXPECT_EQ(Narrow(Send(u"AT+BODYSARON?\r\n").text), "0");
}

INSTANTIATE_TEST_SUITE_P(Rules, UnknownOutcomeTest,
                         ::testing::Values(UnknownOutcome{"Fails", "sar | set* | fail", false},
                                           UnknownOutcome{"NoCompletion", "sar | set* | nocompletion", false},
                                           UnknownOutcome{"WrongRequestId", "sar | set* | wrongid", true},
                                           UnknownOutcome{"CompletesLate", "sar | set* | delay 100000", true},
                                           UnknownOutcome{"CompletesWithoutData", "sar | set* | silent", false}),
                         [](const ::testing::TestParamInfo<UnknownOutcome>& info) { return info.param.name; });

// A completion that comes after its wait ended never reaches the caller's buffer, and never ends
// the wait of the next request.
TEST_F(FaultTest, LateCompletionIsDroppedAndTheNextRequestGetsItsOwnAnswer) {
  // Our waits at 0.1 (5000 ms: 500 ms real), the daemon's delays at 0.01: the first answer comes
  // 1000 ms real after its request, the second 40 ms.
  ClientScale scale(kRoomyScale);
  WriteFaults(
      "tunnel | AT+CGMI | delay 100000\n"
      "tunnel | AT+CGSN | delay 4000\n");
  ASSERT_EQ(Lib().ConnectInterface(kInterfaceId), 0);
  CompletionWatch watch;  // sees the late completion arrive
  ASSERT_TRUE(watch.Advised());
  Recorder::Get().Take();
  std::vector<BYTE> first = TunnelBytes("AT+CGMI\r\n");
  std::vector<BYTE> late(64, 0xEE);
  ULONG lateLength = static_cast<ULONG>(late.size());
  EXPECT_EQ(Lib().SetCommand(kInterfaceId, kTunnelService, 1, 4096, first.data(), &lateLength, late.data()),
            kTimeout);
  ULONG lateId = 0;
  for (const Sent& s : Recorder::Get().Take()) {
    if (s.kind == "set" && lateId == 0) lateId = s.requestId;
  }
  ASSERT_NE(lateId, 0u);

  std::vector<BYTE> second = TunnelBytes("AT+CGSN\r\n");
  std::vector<BYTE> answer(256, 0);
  ULONG length = 200;
  EXPECT_EQ(Lib().SetCommand(kInterfaceId, kTunnelService, 1, 4096, second.data(), &length, answer.data()), 0);
  EXPECT_EQ(std::string(answer.begin(), answer.begin() + length), "\r\n864521041234568\r\n\r\nOK\r\n");

  // The late answer comes (1000 ms after the first start) and is dropped. A completion reaches the
  // sinks in the order they were advised: when ours sees it, the library's sink (advised at the
  // connection) is done with it. A request after it still gets its own answer.
  ASSERT_TRUE(testsupport::WaitUntil([&] { return watch.SawSetCompletion(lateId); }));
  length = 200;
  EXPECT_EQ(Lib().SetCommand(kInterfaceId, kTunnelService, 1, 4096, second.data(), &length, answer.data()), 0);
  EXPECT_EQ(std::string(answer.begin(), answer.begin() + length), "\r\n864521041234568\r\n\r\nOK\r\n");
  EXPECT_EQ(late, std::vector<BYTE>(64, 0xEE));
  EXPECT_EQ(lateLength, 64u);
  EXPECT_EQ(Lib().DisconnectInterface(), 0);
}

// Completions that arrive just as the line disconnects: the sink they reach stays alive until
// the callback has returned (the sanitizer build catches a sink freed under a callback).
TEST_F(FaultTest, CompletionsRacingTheDisconnection) {
  // Our waits at 0.1 (5000 ms: 500 ms real), so that the session's opening is answered on a loaded
  // machine; each line's answer on the daemon's clock (0.01) comes 500.5 ms real after its
  // request, just as the wait ends and the line disconnects.
  ClientScale scale(kRoomyScale);
  WriteFaults("tunnel | AT+CGMI | delay 50050\n");
  for (int i = 0; i < 30; ++i) {
    const Answer a = Send(u"AT+CGMI\r\n");
    EXPECT_TRUE(a.result == kTimeout || a.result == 0) << std::hex << a.result;
    if (a.result == 0) {
      EXPECT_NE(Narrow(a.text).find("Tessari"), std::string::npos);
    }
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(150));
  WriteFaults("");
  EXPECT_EQ(Send(u"AT+CGMI\r\n").result, 0);
}

TEST_F(FaultTest, NoInterfaceGivesTheSpecifiedResults) {
  // Nothing here waits for a completion that is not to come: the lines without an interface fail
  // before any request, the one after its return is answered and gets room for it.
  ClientScale scale(kRoomyScale);
  ASSERT_EQ(Testbed("adapter remove"), 0);
  struct Case {
    std::u16string line;
    LONG result;
    std::string answer;
  };
  const std::vector<Case> cases = {
      {u"AT+CGSN\r\n", kFail, "ERROR"},       {u"AT+BODYSARON = 1\r\n", kFail, "ERROR"},
      {u"AT+BODYSAREN?\r\n", kFail, "ERROR"}, {u"AT+BODYSARMODE = 1\r\n", kFail, "ERROR"},
      {u"AT+BODYSARON?\r\n", kFail, "ERROR"},  // the modem's own state cannot be asked
      {u"AT+BODYSARPROFILE?\r\n", 0, "1"},
      {u"AT\r\n", kFail, "OK"},  // readiness: the connection's failure result, the answer stays OK
  };
  for (const Case& c : cases) {
    const Answer a = Send(c.line);
    EXPECT_EQ(a.result, c.result) << Narrow(c.line) << std::hex << a.result;
    EXPECT_EQ(Narrow(a.text), c.answer) << Narrow(c.line);
  }
  BodySarPowerTable table{};
  EXPECT_EQ(Send(u"AT+BODYSAR?\r\n", &table).result, kFail);
  LONG count = -1;
  _MBIMIDS ids[32] = {};
  EXPECT_EQ(Lib().EnumInterface(&count, ids), 0);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(Recorder::Get().Take().size(), 0u) << "nothing reached a device service";
  EXPECT_EQ(RegValue("Body_Sar_ON"), std::optional<DWORD>(0));

  ASSERT_EQ(Testbed("adapter arrive"), 0);
  const Answer back = Send(u"AT\r\n");
  EXPECT_EQ(back.result, 0);
  EXPECT_EQ(Narrow(back.text), "OK");
}

// The device-service exports used directly, as a caller of the library may.
TEST_F(FaultTest, DeviceServiceExportsOnTheirOwn) {
  // Every session opened and every request sent is answered: room for them on a loaded machine.
  ClientScale scale(kRoomyScale);
  // Nothing connected: no device service.
  EXPECT_EQ(Lib().OpenCommandSession(kTunnelService), 50);
  EXPECT_EQ(Lib().CloseCommandSession(kTunnelService), 0);
  ULONG length = 16;
  BYTE buffer[16] = {};
  BYTE request[12] = {0x00, 0x00, 0x3d, 0x10, 0, 0, 0, 0, 1, 0, 0, 0};
  EXPECT_EQ(Lib().QueryCommand(nullptr, kNvmService, 1, 12, request, &length, buffer), 50);
  EXPECT_EQ(Lib().DisconnectInterface(), 0);

  LONG count = 0;
  _MBIMIDS ids[32] = {};
  ASSERT_EQ(Lib().EnumInterface(&count, ids), 0);
  ASSERT_EQ(count, 1);
  EXPECT_EQ(std::u16string(ids[0].InterfaceID), kInterfaceId);
  EXPECT_EQ(Lib().EnumInterface(nullptr, ids), static_cast<LONG>(0x80004003u));

  ASSERT_EQ(Lib().ConnectInterface(kInterfaceId), 0);
  EXPECT_EQ(Lib().ConnectInterface(kInterfaceId), 0) << "connected already: nothing changes";
  EXPECT_EQ(AdvisedSinks(), 1u);

  // A read: the answer is item, count, data; the capacity cuts it, nothing is written past it.
  length = 9;
  std::memset(buffer, 0xCC, sizeof(buffer));
  EXPECT_EQ(Lib().QueryCommand(nullptr, kNvmService, 1, 12, request, &length, buffer), 0);
  EXPECT_EQ(length, 9u);
  EXPECT_EQ(buffer[9], 0xCC);
  // No length pointer: nothing is copied or reported.
  std::memset(buffer, 0xCC, sizeof(buffer));
  EXPECT_EQ(Lib().QueryCommand(nullptr, kNvmService, 1, 12, request, nullptr, buffer), 0);
  EXPECT_EQ(buffer[0], 0xCC);
  // A set answer longer than the capacity is cut to it.
  std::vector<BYTE> line = TunnelBytes("AT+CGSN\r\n");
  BYTE small[8];
  std::memset(small, 0xCC, sizeof(small));
  length = 4;
  EXPECT_EQ(Lib().SetCommand(nullptr, kTunnelService, 1, 4096, line.data(), &length, small), 0);
  EXPECT_EQ(length, 4u);
  EXPECT_EQ(std::string(small, small + 4), "\r\n86");
  EXPECT_EQ(small[4], 0xCC);
  // A length without bytes sends nothing.
  Recorder::Get().Take();
  EXPECT_NE(Lib().SetCommand(nullptr, kTunnelService, 1, 4096, nullptr, &length, small), 0);
  for (const Sent& s : Recorder::Get().Take()) EXPECT_NE(s.kind, "set");
  // An unknown service.
  EXPECT_NE(Lib().OpenCommandSession(u"{11111111-2222-3333-4444-555555555555}"), 0);
  EXPECT_EQ(Lib().CloseCommandSession(kTunnelService), 1);

  // The disconnection closes the sessions still open.
  Recorder::Get().Take();
  EXPECT_EQ(Lib().DisconnectInterface(), 0);
  std::vector<Sent> closed = Recorder::Get().Take();
  ASSERT_EQ(closed.size(), 1u) << "the NVM session; the tunnel's was closed already";
  EXPECT_EQ(closed[0].kind, "close");
  EXPECT_EQ(closed[0].service, kNvmService);
}

// A connection that fails half-way is undone: the next one advises the sink once.
TEST_F(FaultTest, FailedConnectionIsUndone) {
  EXPECT_NE(Lib().ConnectInterface(u"{00000000-0000-0000-0000-000000000001}"), 0);
  EXPECT_EQ(AdvisedSinks(), 0u);
  ASSERT_EQ(Lib().ConnectInterface(kInterfaceId), 0);
  EXPECT_EQ(AdvisedSinks(), 1u);
  EXPECT_EQ(Lib().DisconnectInterface(), 0);
  EXPECT_EQ(Lib().ConnectInterface(nullptr), static_cast<LONG>(0x80004003u));
  EXPECT_EQ(Lib().DisconnectInterface(), 0);
}

TEST_F(FaultTest, SurvivesAThousandConnections) {
  ClientScale scale(kRoomyScale);  // every line is answered: room for it on a loaded machine
  // Warm up whatever threads the platform keeps for its own use.
  ASSERT_EQ(Send(u"AT\r\n").result, 0);
  const std::size_t threads = ThreadCount();
  for (int i = 0; i < 1000; ++i) {
    ASSERT_EQ(Lib().ConnectInterface(kInterfaceId), 0) << "round " << i;
    ASSERT_EQ(AdvisedSinks(), 1u) << "round " << i;
    ASSERT_EQ(Lib().DisconnectInterface(), 0) << "round " << i;
  }
  for (int i = 0; i < 20; ++i) ASSERT_EQ(Send(u"AT+BODYSARON = 1\r\n").result, 0) << "line " << i;
  EXPECT_LE(ThreadCount(), threads + 2) << "threads left behind";
  EXPECT_EQ(AdvisedSinks(), 0u);
}

}  // namespace
}  // namespace sartest
