// AtSendInterface through the library's export against a K416 laptop: one table of AT lines, each
// with the answer, its length, the result, the two registry values afterwards and the exact
// requests the library sent on each device service.
#include "file_environment.h"
#include "sar_testbed.h"

namespace sartest {
namespace {

const auto* const g_atSendInterfaceLaptop = testsupport::AddFileEnvironment(new SarLaptop("wendrick-k416"));

constexpr LONG kAbort = static_cast<LONG>(0x80004004u);
constexpr LONG kPointer = static_cast<LONG>(0x80004003u);

// What the modem's body-SAR item holds before each line: enable 0, mode 1, then both tables.
std::vector<BYTE> StartingItem() {
  std::vector<BYTE> item(2898);
  for (std::size_t i = 0; i < item.size(); ++i) item[i] = static_cast<BYTE>((i * 7 + 3) % 251);
  item[0] = 0;
  item[1] = 1;
  return item;
}

// Expected requests, built from the payload layouts.
Sent Open(const char16_t* service) { return {service, "open", 0, {}}; }
Sent Close(const char16_t* service) { return {service, "close", 0, {}}; }
Sent SarSet(ULONG status, ULONG index) { return {kSarService, "set", 1, Le32s({1, status, 1, 20, 8, 0, index})}; }
Sent NvmWrite(ULONG offset, BYTE value) {
  std::vector<BYTE> bytes = Le32s({0x103d0000, offset, 1});
  bytes.push_back(value);
  return {kNvmService, "set", 1, bytes};
}
Sent NvmRead(ULONG offset) { return {kNvmService, "query", 1, Le32s({0x103d0000, offset, 1})}; }
Sent Tunnel(const std::string& line) { return {kTunnelService, "set", 1, TunnelBytes(line)}; }

std::vector<Sent> Readiness() { return {Open(kSarService), Close(kSarService), Open(kNvmService), Close(kNvmService)}; }
std::vector<Sent> SarOnly(ULONG status, ULONG index) {
  return {Open(kSarService), SarSet(status, index), Close(kSarService)};
}
std::vector<Sent> Enable(ULONG status, ULONG index) {
  return {Open(kSarService), SarSet(status, index), Open(kNvmService), NvmWrite(0, static_cast<BYTE>(status)),
          Close(kSarService), Close(kNvmService)};
}
std::vector<Sent> NvmOnly(Sent request) { return {Open(kNvmService), request, Close(kNvmService)}; }
std::vector<Sent> TunnelOnly(const std::string& line) {
  return {Open(kTunnelService), Tunnel(line), Close(kTunnelService)};
}

using Reg = std::optional<DWORD>;

struct LineCase {
  std::string name;
  std::u16string line;
  Reg onBefore;
  Reg profileBefore;
  LONG result;
  std::u16string answer;
  Reg onAfter;
  Reg profileAfter;
  std::vector<Sent> sent;
};

std::ostream& operator<<(std::ostream& out, const LineCase& c) { return out << c.name; }

std::string Describe(const std::vector<Sent>& list) {
  std::string out;
  for (const Sent& s : list) {
    out += Narrow(s.service) + " " + s.kind + " " + std::to_string(s.command) + " [";
    for (std::size_t i = 0; i < s.bytes.size() && i < 32; ++i) {
      char hex[4];
      std::snprintf(hex, sizeof(hex), "%02X ", s.bytes[i]);
      out += hex;
    }
    if (s.bytes.size() > 32) out += "... " + std::to_string(s.bytes.size()) + " bytes";
    out += "]\n";
  }
  return out;
}

bool SameRequests(const std::vector<Sent>& a, const std::vector<Sent>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (_wcsicmp(a[i].service.c_str(), b[i].service.c_str()) != 0 || a[i].kind != b[i].kind ||
        a[i].command != b[i].command || a[i].bytes != b[i].bytes) {
      return false;
    }
  }
  return true;
}

// The line the modem's trace shows for a request: "<channel>\t<command>".
std::optional<std::string> TraceOf(const Sent& s) {
  auto le32 = [&](std::size_t at) {
    return std::to_string(s.bytes[at] | (s.bytes[at + 1] << 8) | (s.bytes[at + 2] << 16) |
                          (static_cast<ULONG>(s.bytes[at + 3]) << 24));
  };
  if (s.kind != "set" && s.kind != "query") return std::nullopt;  // sessions are not traced
  if (s.service == kSarService) return "sar\tset " + le32(0) + "," + le32(4) + "," + le32(24);
  if (s.service == kNvmService) {
    return std::string("nvm\t") + (s.kind == "set" ? "write" : "read") + " 0x103d0000 " + le32(4) + " " + le32(8);
  }
  std::string text;
  for (BYTE b : s.bytes) {
    if (b == 0) break;
    text += b == '\r' ? "\\r" : b == '\n' ? "\\n" : std::string(1, static_cast<char>(b));
  }
  return "tunnel\t" + text;
}

class AtLineTest : public ::testing::TestWithParam<LineCase> {
 protected:
  ClientScale scale_{kRoomyScale};  // every line is answered: no wait runs out
  void SetUp() override {
    WriteFaults("");
    WriteNvm(StartingItem());
    Recorder::Get().Take();
  }
};

TEST_P(AtLineTest, AnswerResultRegistryAndRequests) {
  const LineCase& c = GetParam();
  SetRegValue("Body_Sar_ON", c.onBefore);
  SetRegValue("Body_Sar_Profile", c.profileBefore);

  const std::uintmax_t mark = TraceMark();
  const Answer a = Send(c.line);

  EXPECT_EQ(a.result, c.result) << std::hex << a.result;
  EXPECT_EQ(Narrow(a.text), Narrow(c.answer));
  EXPECT_EQ(a.length, c.answer.size());
  for (std::size_t i = sarmbim::kAnswerChars; i < a.buffer.size(); ++i) {
    ASSERT_EQ(a.buffer[i], 0x7777) << "written past the 4096-character answer at " << i;
  }
  EXPECT_EQ(RegValue("Body_Sar_ON"), c.onAfter);
  EXPECT_EQ(RegValue("Body_Sar_Profile"), c.profileAfter);
  const std::vector<Sent> sent = Recorder::Get().Take();
  EXPECT_TRUE(SameRequests(sent, c.sent)) << "sent:\n" << Describe(sent) << "expected:\n" << Describe(c.sent);
  // What the modem received, as its trace shows it.
  std::vector<std::string> expectedTrace;
  for (const Sent& s : c.sent) {
    if (auto t = TraceOf(s)) expectedTrace.push_back(*t);
  }
  EXPECT_EQ(TraceSince(mark), expectedTrace);
  // Every line ends disconnected: no sink advised, no device-service object held.
  EXPECT_EQ(AdvisedSinks(), 0u);
  EXPECT_EQ(Recorder::Get().liveObjects.load(), 0);
}

const Reg kAbsent = std::nullopt;

INSTANTIATE_TEST_SUITE_P(
    Lines, AtLineTest,
    ::testing::Values(
        // Readiness: both sessions open and close again.
        LineCase{"ReadyUpper", u"AT\r\n", 0, 0, 0, u"OK", 0, 0, Readiness()},
        LineCase{"ReadyMixedCase", u"aT\r\n", kAbsent, kAbsent, 0, u"OK", kAbsent, kAbsent, Readiness()},
        // Not AT lines: refused before anything is sent.
        LineCase{"Empty", u"", 1, 1, kAbort, u"ERROR", 1, 1, {}},
        LineCase{"ThreeCharacters", u"a\r\n", 1, 1, kAbort, u"ERROR", 1, 1, {}},
        LineCase{"NoCrLf", u"AT+BODYSARON=1", 0, 1, kAbort, u"ERROR", 0, 1, {}},
        LineCase{"OnlyLf", u"AT+BODYSARON=1\n", 0, 1, kAbort, u"ERROR", 0, 1, {}},
        LineCase{"LfCr", u"AT+BODYSARON=1\n\r", 0, 1, kAbort, u"ERROR", 0, 1, {}},
        LineCase{"NotStartingWithAt", u"xAT+BODYSARON=1\r\n", 0, 1, kAbort, u"ERROR", 0, 1, {}},
        LineCase{"BareCr", u"AT\r", 0, 1, kAbort, u"ERROR", 0, 1, {}},
        // On/off: the SAR configuration with back-off status 1 and the value as index; stored.
        LineCase{"OnSetOne", u"AT+BODYSARON = 1\r\n", 0, kAbsent, 0, u"OK", 1, kAbsent, SarOnly(1, 1)},
        LineCase{"OnSetZero", u"at+bodysaron=0\r\n", 1, kAbsent, 0, u"OK", 0, kAbsent, SarOnly(1, 0)},
        LineCase{"OnSetMixedCase", u"At+BodySarOn=1\r\n", 0, 0, 0, u"OK", 1, 0, SarOnly(1, 1)},
        LineCase{"OnTenCountsAsZero", u"AT+BODYSARON = 10\r\n", 1, kAbsent, 0, u"OK", 0, kAbsent, SarOnly(1, 0)},
        LineCase{"OnWithoutValue", u"at+bodysaron\r\n", 0, kAbsent, kFail, u"ERROR", 0, kAbsent, {}},
        // Profile: the registry only.
        LineCase{"ProfileSetZero", u"AT+BODYSARPROFILE = 0\r\n", 1, kAbsent, 0, u"OK", 1, 0, {}},
        LineCase{"ProfileSetOne", u"at+bodysarprofile=1\r\n", 1, 0, 0, u"OK", 1, 1, {}},
        LineCase{"ProfileQuery", u"AT+BODYSARPROFILE?\r\n", 1, 0, 0, u"0", 1, 0, {}},
        LineCase{"ProfileQueryAbsent", u"AT+BODYSARPROFILE?\r\n", 1, kAbsent, 0, u"1", 1, kAbsent, {}},
        LineCase{"ProfileQueryTwoReadsOne", u"AT+BODYSARPROFILE?\r\n", 1, 2, 0, u"1", 1, 2, {}},
        LineCase{"ProfileWithoutValue", u"AT+BODYSARPROFILE\r\n", 1, 0, kFail, u"ERROR", 1, 0, {}},
        // Enable: the SAR configuration (index from Body_Sar_ON) and NVM byte 0.
        LineCase{"EnableSetOne", u"AT+BODYSAREN = 1\r\n", 0, kAbsent, 0, u"OK", 0, kAbsent, Enable(1, 0)},
        LineCase{"EnableSetZeroOnAbsent", u"at+bodysaren=0\r\n", kAbsent, kAbsent, 0, u"OK", kAbsent, kAbsent,
                 Enable(0, 1)},
        LineCase{"EnableSetOnNineSendsOne", u"AT+BODYSAREN=1\r\n", 9, kAbsent, 0, u"OK", 9, kAbsent, Enable(1, 1)},
        LineCase{"EnableQuery", u"AT+BODYSAREN?\r\n", 1, kAbsent, 0, u"0", 1, kAbsent, NvmOnly(NvmRead(0))},
        LineCase{"EnableWithoutValue", u"AT+BODYSAREN\r\n", 1, kAbsent, kFail, u"ERROR", 1, kAbsent, {}},
        // Mode: NVM byte 1.
        LineCase{"ModeSetZero", u"AT+BODYSARMODE = 0\r\n", 1, 1, 0, u"OK", 1, 1, NvmOnly(NvmWrite(1, 0))},
        LineCase{"ModeSetOne", u"at+bodysarmode=1\r\n", 1, 1, 0, u"OK", 1, 1, NvmOnly(NvmWrite(1, 1))},
        LineCase{"ModeQueryIsNotTheTable", u"AT+BODYSARMODE?\r\n", 1, 1, 0, u"1", 1, 1, NvmOnly(NvmRead(1))},
        LineCase{"ModeWithoutValue", u"AT+BODYSARMODE\r\n", 1, 1, kFail, u"ERROR", 1, 1, {}},
        // The power table needs the caller's record.
        LineCase{"TableQueryWithoutRecord", u"AT+BODYSAR?\r\n", 1, 1, kPointer, u"ERROR", 1, 1, {}},
        LineCase{"TableSetWithoutRecord", u"at+bodysar=\r\n", 1, 1, kPointer, u"ERROR", 1, 1, {}},
        // Any other line: the AT tunnel, in the caller's case, with the module's answer.
        LineCase{"TunnelImei", u"AT+CGSN\r\n", 1, 1, 0, u"\r\n864521041234568\r\n\r\nOK\r\n", 1, 1,
                 TunnelOnly("AT+CGSN\r\n")},
        LineCase{"TunnelSensorLowerCase", u"at+bodysarst?\r\n", 1, 1, 0, u"\r\n+BODYSARST: 1\r\n\r\nOK\r\n", 1, 1,
                 TunnelOnly("at+bodysarst?\r\n")},
        LineCase{"TunnelUnknownCommand", u"AT+NOSUCH\r\n", 1, 1, 0, u"\r\nERROR\r\n", 1, 1,
                 TunnelOnly("AT+NOSUCH\r\n")}),
    [](const ::testing::TestParamInfo<LineCase>& info) { return info.param.name; });

// The on/off query answers the modem's own back-off index, whatever the recorded value says
// (absent, the other state, a value out of range): the record can be edited by anyone, and a set
// whose completion carried no data leaves it naming a state the modem never took.
struct OnQueryCase {
  const char* name;
  int modem;
  Reg recorded;
};

std::ostream& operator<<(std::ostream& out, const OnQueryCase& c) { return out << c.name; }

class OnQueryTest : public ::testing::TestWithParam<OnQueryCase> {
 protected:
  ClientScale scale_{kRoomyScale};  // every line is answered: no wait runs out
  void SetUp() override { WriteFaults(""); }
};

TEST_P(OnQueryTest, AnswersTheModemsOwnIndex) {
  const OnQueryCase& c = GetParam();
  ASSERT_NE(TheLaptop()->Output("modem at AT+BODYSARON=" + std::to_string(c.modem)).find("OK"), std::string::npos);
  SetRegValue("Body_Sar_ON", c.recorded);
  Recorder::Get().Take();
  const std::uintmax_t mark = TraceMark();
  const Answer a = Send(u"AT+BODYSARON?\r\n");
  EXPECT_EQ(a.result, 0) << std::hex << a.result;
  EXPECT_EQ(Narrow(a.text), std::to_string(c.modem));
  EXPECT_EQ(a.length, 1u);
  EXPECT_EQ(RegValue("Body_Sar_ON"), c.recorded) << "a query changes no record";
  const std::vector<Sent> sent = Recorder::Get().Take();
  const std::vector<Sent> expected = {Open(kSarService), Sent{kSarService, "query", 1, {}}, Close(kSarService)};
  EXPECT_TRUE(SameRequests(sent, expected)) << "sent:\n" << Describe(sent);
  EXPECT_EQ(TraceSince(mark), std::vector<std::string>{"sar\tquery"});
  EXPECT_EQ(AdvisedSinks(), 0u);
  EXPECT_EQ(Recorder::Get().liveObjects.load(), 0);
}

INSTANTIATE_TEST_SUITE_P(States, OnQueryTest,
                         ::testing::Values(OnQueryCase{"OffRecordedOff", 0, 0}, OnQueryCase{"OffRecordedOn", 0, 1},
                                           OnQueryCase{"OffRecordAbsent", 0, kAbsent},
                                           OnQueryCase{"OffRecordSeven", 0, 7}, OnQueryCase{"OnRecordedOff", 1, 0},
                                           OnQueryCase{"OnRecordedOn", 1, 1}),
                         [](const ::testing::TestParamInfo<OnQueryCase>& info) { return info.param.name; });

// The clear command goes through the tunnel and the module carries it out.
TEST(AtLineEffects, ClearGoesThroughTheTunnelToTheModule) {
  ClientScale scale(kRoomyScale);  // every line is answered: no wait runs out
  WriteFaults("");
  WriteNvm(StartingItem());
  Recorder::Get().Take();
  const Answer a = Send(u"AT+BODYSARCLEAR\r\n");
  EXPECT_EQ(a.result, 0);
  EXPECT_EQ(Narrow(a.text), "\r\nOK\r\n");
  std::vector<Sent> sent = Recorder::Get().Take();
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(sent[1].bytes, TunnelBytes("AT+BODYSARCLEAR\r\n")) << "17 bytes and 4079 zeros";
  EXPECT_EQ(ReadNvm().at(0), 1) << "the module's clear sets enable 1";
}

// Writes reach the module: what a set line stores, the query line reads back.
TEST(AtLineEffects, SetLinesReachTheModuleAndQueriesReadThemBack) {
  ClientScale scale(kRoomyScale);  // every line is answered: no wait runs out
  WriteFaults("");
  WriteNvm(StartingItem());
  struct Step {
    std::u16string line;
    std::string answer;
  };
  const std::vector<Step> steps = {
      {u"AT+BODYSAREN = 1\r\n", "OK"}, {u"AT+BODYSAREN?\r\n", "1"},   {u"AT+BODYSARMODE = 0\r\n", "OK"},
      {u"AT+BODYSARMODE?\r\n", "0"},   {u"AT+BODYSAREN = 0\r\n", "OK"}, {u"AT+BODYSAREN?\r\n", "0"},
  };
  for (const Step& s : steps) {
    const Answer a = Send(s.line);
    EXPECT_EQ(a.result, 0) << Narrow(s.line);
    EXPECT_EQ(Narrow(a.text), s.answer) << Narrow(s.line);
  }
  const std::vector<BYTE> item = ReadNvm();
  ASSERT_EQ(item.size(), 2898u);
  EXPECT_EQ(item[0], 0);
  EXPECT_EQ(item[1], 0);
  const std::vector<BYTE> start = StartingItem();
  EXPECT_TRUE(std::equal(item.begin() + 2, item.end(), start.begin() + 2)) << "the tables are left alone";
}

// A value written by hand in another type, or too short, reads as absent.
TEST(AtLineEffects, UnreadableRegistryValuesReadAsOne) {
  ClientScale scale(kRoomyScale);  // every line is answered: no wait runs out
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, kSarKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  const char text[] = "0";
  ASSERT_EQ(RegSetValueExA(key, "Body_Sar_ON", 0, REG_SZ, reinterpret_cast<const BYTE*>(text), sizeof(text)),
            ERROR_SUCCESS);
  const BYTE two[2] = {0, 0};
  ASSERT_EQ(RegSetValueExA(key, "Body_Sar_Profile", 0, REG_BINARY, two, sizeof(two)), ERROR_SUCCESS);
  RegCloseKey(key);
  // The enable line sends the recorded index: an unreadable one sends 1.
  ASSERT_NE(TheLaptop()->Output("modem at AT+BODYSARON=0").find("OK"), std::string::npos);
  EXPECT_EQ(Send(u"AT+BODYSAREN = 1\r\n").result, 0);
  EXPECT_NE(TheLaptop()->Output("modem at AT+BODYSARON?").find(": 1"), std::string::npos);
  EXPECT_EQ(Narrow(Send(u"AT+BODYSARPROFILE?\r\n").text), "1");
  // The key missing altogether: a set line creates it.
  ASSERT_EQ(RegDeleteTreeA(HKEY_LOCAL_MACHINE, kSarKey), ERROR_SUCCESS);
  ASSERT_EQ(RegDeleteKeyA(HKEY_LOCAL_MACHINE, kSarKey), ERROR_SUCCESS);
  EXPECT_EQ(Send(u"AT+BODYSARPROFILE=0\r\n").result, 0);
  EXPECT_EQ(RegValue("Body_Sar_Profile"), Reg(0));
}

// Lines that would not fit the tunnel's request are refused; nothing overflows, nothing hangs.
TEST(AtLineEffects, OverlongLinesAreRefusedWithoutSending) {
  ClientScale scale(kRoomyScale);  // the lines that go out are answered: no wait runs out
  Recorder::Get().Take();
  std::u16string longLine = u"AT+X" + std::u16string(5000, u'A') + u"\r\n";
  const Answer a = Send(longLine);
  EXPECT_EQ(Narrow(a.text), "ERROR");
  EXPECT_EQ(a.length, 5u);
  EXPECT_NE(a.result, 0);
  for (const Sent& s : Recorder::Get().Take()) EXPECT_NE(s.kind, "set") << "no tunnel request was sent";
  // Exactly 4096 bytes still fit (no zero padding left).
  std::u16string full = u"AT+" + std::u16string(4096 - 5, u'B') + u"\r\n";
  ASSERT_EQ(full.size(), 4096u);
  const Answer b = Send(full);
  EXPECT_EQ(b.result, 0);
  EXPECT_EQ(Narrow(b.text), "\r\nERROR\r\n") << "the module answers a line it cannot take";
  // Null arguments: an error, never a crash.
  EXPECT_EQ(Lib().AtSend(nullptr, nullptr, nullptr, nullptr), kAbort);
  DWORD length = 0;
  EXPECT_EQ(Lib().AtSend(u"AT+BODYSARON?\r\n", nullptr, &length, nullptr), 0);
  EXPECT_EQ(length, 1u);
}

}  // namespace
}  // namespace sartest
