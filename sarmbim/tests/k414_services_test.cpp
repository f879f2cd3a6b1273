// A K414 laptop: its module offers the AT tunnel and the module maker's service but neither the
// SAR configuration nor the NVM service. The readiness line and the body-SAR lines report the
// missing service; tunnelled lines still work.
#include "file_environment.h"
#include "sar_testbed.h"

namespace sartest {
namespace {

const auto* const g_k414ServicesLaptop = testsupport::AddFileEnvironment(new SarLaptop("wendrick-k414"));

TEST(K414Services, MissingServicesGiveTheirResultsAndLeaveNothingBehind) {
  // A missing service fails its session at once; every request to a present one is answered and
  // gets room for it on a loaded machine.
  ClientScale scale(kRoomyScale);
  SetRegValue("Body_Sar_ON", 0);
  struct Case {
    std::u16string line;
    LONG result;
    std::string answer;
  };
  const std::vector<Case> cases = {
      {u"AT\r\n", 50, "ERROR"},
      {u"AT+BODYSARON = 1\r\n", kFail, "ERROR"},
      {u"AT+BODYSAREN?\r\n", 50, "ERROR"},
      {u"AT+BODYSARMODE = 1\r\n", 50, "OK"},
      {u"AT+CGSN\r\n", 0, "\r\n359178063234588\r\n\r\nOK\r\n"},
  };
  for (const Case& c : cases) {
    const Answer a = Send(c.line);
    EXPECT_EQ(a.result, c.result) << Narrow(c.line) << std::hex << a.result;
    EXPECT_EQ(Narrow(a.text), c.answer) << Narrow(c.line);
    EXPECT_EQ(AdvisedSinks(), 0u);
    EXPECT_EQ(Recorder::Get().liveObjects.load(), 0);
  }
  EXPECT_EQ(RegValue("Body_Sar_ON"), std::optional<DWORD>(0)) << "a failed configuration is not recorded";
  BodySarPowerTable table{};
  const Answer t = Send(u"at+bodysar=\r\n", &table);
  EXPECT_EQ(t.result, 50);
  EXPECT_EQ(Narrow(t.text), "ERROR");

  // Through the exports: the session cannot open (50 from the command calls).
  ASSERT_EQ(Lib().ConnectInterface(u"{1B2C3D4E-5F60-4172-93A4-B5C6D7E8F90A}"), 0);
  BYTE request[12] = {0x00, 0x00, 0x3d, 0x10, 0, 0, 0, 0, 1, 0, 0, 0};
  BYTE answer[16];
  ULONG length = sizeof(answer);
  EXPECT_EQ(Lib().QueryCommand(nullptr, kNvmService, 1, 12, request, &length, answer), 50);
  EXPECT_NE(Lib().OpenCommandSession(kSarService), 0);
  EXPECT_EQ(Lib().DisconnectInterface(), 0);
}

}  // namespace
}  // namespace sartest
