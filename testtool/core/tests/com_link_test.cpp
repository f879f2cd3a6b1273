// The COM link on a testbed laptop (a K414 module on COM6): the port, the two AT senders and the
// item exchange over it, with fault rules for a module that is silent or answers ERROR.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "file_environment.h"
#include "core/com_transport.h"
#include "core/item_exchange.h"
#include "core/rs232.h"
#include "link_laptop.h"
#include "port_settings.h"

namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// Drives the serial path from the open port up to the item exchange. SendItemAt sends a command,
// sorts the reply into answer, error or no answer, and leaves it in m_szAtResponse, the run log
// and, depending on the options, the record stTest. ComSendAt and ComSendAtWaitOk are tested below
// that, by their return value and the reply text. The fixture opens a new port for each test,
// because the port pointer, its flag and the modem's echo setting are shared state.
const auto* const g_comLinkEnvironment = testsupport::AddFileEnvironment(new LinkLaptop("wendrick-k414", "K414"));

class ComLink : public LinkTest {
 protected:
  void SetUp() override {
    LinkTest::SetUp();
    m_pComPort = new RS232::CRS232;
    // A fatal failure in SetUp keeps the test body from running, so no test goes on with a port
    // that did not open.
    ASSERT_EQ(m_pComPort->Open(PortSettings(6)), 0);
    m_bComPortOpen = true;
    UseComScale();
  }
  void TearDown() override {
    delete m_pComPort;
    // The pointer is global and outlives the test; left as it was, it would point to a deleted
    // port.
    m_pComPort = nullptr;
    m_bComPortOpen = false;
    // The echo setting belongs to the modem and outlasts the port. Some ComFaults rows switch it
    // off, and the next test counts on having it.
    SetEcho(true);
  }
  static void SetEcho(bool on) { LinkLaptop::laptop->Testbed(on ? "modem at ATE1" : "modem at ATE0"); }
};

TEST_F(ComLink, AnItemExchangeKeepsTheEchoInTheReplyAndLeavesItOutOfTheLogLine) {
  EXPECT_EQ(SendItemAt("AT+CGSN", 2000), ITEM_ANSWER);
  const std::string reply = m_szAtResponse;
  // rfind with position 0 asks whether the reply starts with the command, which is the modem's
  // echo.
  EXPECT_EQ(reply.rfind("AT+CGSN", 0), 0u) << reply;
  EXPECT_EQ(reply.substr(reply.size() - 2), "OK") << "trimmed at its end";
  const std::string log = RunLog();
  EXPECT_THAT(log, HasSubstr("Recv:"));
  EXPECT_THAT(log, Not(HasSubstr("Recv:AT+CGSN")));
  EXPECT_THAT(log, ::testing::ContainsRegex("[0-9]{15}"));
  // A good answer changes neither code nor value: the exchange records failures, and the item
  // judges the answer.
  EXPECT_STREQ(stTest.szErrorCode, "0") << "an answer leaves the record to the item";
  EXPECT_STREQ(stTest.szTestValue, "");
  EXPECT_THAT(ModemTrace(), HasSubstr("\tcom\tAT+CGSN\t"));
}

// One faulty reply, with the class SendItemAt should return for it and the value and code it
// should leave in the record.
struct ComFault {
  const char* name;
  const char* rule;
  bool echo;
  ItemAnswerClass answerClass;
  const char* value;
  const char* code;
};
void PrintTo(const ComFault& f, std::ostream* os) { *os << f.name; }


// Takes the open port and the clean-up of the echo from ComLink.
class ComFaults : public ComLink, public ::testing::WithParamInterface<ComFault> {};

TEST_P(ComFaults, TheReplyIsClassifiedAndRecorded) {
  const ComFault& f = GetParam();
  AddFault(f.rule);
  SetEcho(f.echo);
  EXPECT_EQ(SendItemAt("AT+CGMR", 2000), f.answerClass);
  EXPECT_STREQ(stTest.szTestValue, f.value);
  EXPECT_STREQ(stTest.szErrorCode, f.code);
}

// With the echo off, line ends, blanks and a tab alone count as silence. In OkAndError the reply
// holds OK first and ERROR after it, and the error wins.
INSTANTIATE_TEST_SUITE_P(
    Classes, ComFaults,
    ::testing::Values(ComFault{"Silent", "com | AT+CGMR | silent", false, ITEM_NO_ANSWER, "No Response", "1"},
                      ComFault{"OnlyLineEnds", "com | AT+CGMR | answer \\r\\n \\t\\r\\n", false, ITEM_NO_ANSWER,
                               "No Response", "1"},
                      ComFault{"Error", "com | AT+CGMR | error", true, ITEM_ERROR_ANSWER, "ERROR", "2"},
                      ComFault{"OkAndError", "com | AT+CGMR | answer \\r\\nOK\\r\\nERROR\\r\\n", true,
                               ITEM_ERROR_ANSWER, "ERROR", "2"},
                      // The port's echo alone is no answer of the module's.
                      ComFault{"SilentWithEcho", "com | AT+CGMR | silent", true, ITEM_NO_ANSWER, "No Response", "1"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ComLink, AnswerFormsPutTheClassIntoTheRecordTheirOwnWay) {
  // The rule stays in force for the whole test, so every AT+CGMR below is answered with ERROR.
  AddFault("com | AT+CGMR | error");
  ItemAtOptions options;
  options.answerForm = ITEM_ANSWER_UNCODED;
  EXPECT_EQ(SendItemAt("AT+CGMR", 1000, options), ITEM_ERROR_ANSWER);
  EXPECT_STREQ(stTest.szTestValue, "ERROR");
  EXPECT_STREQ(stTest.szErrorCode, "0") << "uncoded leaves the code";

  options.answerForm = ITEM_ANSWER_AS_VALUE;
  EXPECT_EQ(SendItemAt("AT+CGMR", 1000, options), ITEM_ERROR_ANSWER);
  // The echo AT+CGMR and its CR come first, then the module's own CR LF and ERROR; only the line
  // end after ERROR is trimmed.
  EXPECT_EQ(std::string(stTest.szTestValue), std::string("AT+CGMR\r\r\nERROR")) << "the trimmed answer itself";
  // A good answer is recorded without its echo, so the value is plain OK.
  EXPECT_EQ(SendItemAt("AT", 1000, options), ITEM_ANSWER);
  EXPECT_STREQ(stTest.szTestValue, "OK");
  AddFault("com | AT+CGSN | silent");
  EXPECT_EQ(SendItemAt("AT+CGSN", 1000, options), ITEM_NO_ANSWER);
  EXPECT_STREQ(stTest.szTestValue, "") << "the echo alone is no answer and no value";

  options.answerForm = ITEM_ANSWER_UNRECORDED;
  // A marker that must survive, since this form returns the class and leaves the record alone.
  CopyText(stTest.szTestValue, "kept");
  EXPECT_EQ(SendItemAt("AT+CGMR", 1000, options), ITEM_ERROR_ANSWER);
  EXPECT_STREQ(stTest.szTestValue, "kept");
}

// The four forms are sent one after the other into one run log, so the order of the lines matters.
TEST_F(ComLink, LogFormsLabelAndTrimTheLineAsAsked) {
  ItemAtOptions options;
  options.logForm = ITEM_LOG_RAW;
  SendItemAt("AT", 1000, options);
  options.logForm = ITEM_LOG_RETSOURCE;
  SendItemAt("AT", 1000, options);
  options.logForm = ITEM_LOG_NONE;
  SendItemAt("AT", 1000, options);
  options.logForm = ITEM_LOG_RECV;
  options.szLogLabel = "Answer of AT:";
  SendItemAt("AT", 1000, options);
  // Three lines for four sends, because ITEM_LOG_NONE writes nothing. The log turns each LF into
  // CR LF: the reply AT CR CR LF OK appears as AT CR CR CR LF OK. Leaving out the echo drops the
  // letters AT but keeps the CR behind them.
  EXPECT_EQ(RunLog(),
            "RetSource:AT\r\r\r\nOK\r\n"        // raw: trimmed, echo kept
            "RetSource:\r\r\r\nOK\r\r\n\r\n"    // the echo left out, untrimmed
            "Answer of AT:\r\r\r\nOK\r\r\n\r\n");
  // The log form does not touch the reply buffer, which is trimmed and keeps its echo.
  EXPECT_STREQ(m_szAtResponse, "AT\r\r\nOK");
}

// The command is logged by its name with *** for its arguments. The test runs with the debug flag
// set, so the debug lines are searched as well.
TEST_F(ComLink, TheAccessCodeNeverReachesTheRunLog) {
  m_iDebugFlag = 1;
  SendItemAt("at@sec:code_verify(3,{0x35,0x38,0x32,0x37})", 1000);
  const std::string log = RunLog();
  EXPECT_THAT(log, HasSubstr("[at@sec:code_verify(***)]"));
  EXPECT_THAT(log, HasSubstr("Recv:"));
  EXPECT_THAT(log, Not(HasSubstr("0x35")));
  EXPECT_THAT(log, HasSubstr("----------------------------AT Command Start----------------------------\r\n"));
}

// A time-out of 0 counts as success, yet the old reply is still cleared and the modem's trace
// stays without the command.
TEST_F(ComLink, ATimeOutOfZeroSendsNothing) {
  char szReply[64];
  std::strcpy(szReply, "old");
  EXPECT_EQ(ComSendAt("AT+CGSN", "OK", szReply, sizeof szReply, 0), 0);
  EXPECT_STREQ(szReply, "");
  EXPECT_THAT(ModemTrace(), Not(HasSubstr("AT+CGSN")));
}

TEST_F(ComLink, TheCheckTextIsComparedWithRegardToCase) {
  // A check text that does not match is waited for until the time runs out; at this scale the 2000
  // ms shrink to 20 ms.
  UseScale(0.01);
  char szReply[64];
  EXPECT_EQ(ComSendAt("AT", "ok", szReply, sizeof szReply, 2000), 1);
  // The reply is handed over even when the call fails.
  EXPECT_THAT(szReply, HasSubstr("OK"));
  EXPECT_EQ(ComSendAt("AT", "OK", szReply, sizeof szReply, 2000), 0);
}

// The size passed is 32 out of 40 bytes, so a write past the limit would land in bytes filled with
// # that the test can look at. The reply keeps 31 characters and the terminator, and index 32 is
// the first byte that must stay untouched.
TEST_F(ComLink, AReplyThatOutgrowsTheBufferIsCutNotOverrun) {
  AddFault(std::string("com | AT+CGMR | answer ") + std::string(300, 'x') + "\\r\\nOK\\r\\n");
  char szReply[40];
  std::memset(szReply, '#', sizeof szReply);
  UseScale(0.01);
  EXPECT_EQ(ComSendAt("AT+CGMR", "OK", szReply, 32, 2000), 1) << "OK came after the buffer was full";
  EXPECT_EQ(std::strlen(szReply), 31u);
  EXPECT_EQ(szReply[32], '#');
}

// The reply to AT+COPS? has both the OK and a 0 in "+COPS: 0"; the reply to AT has only the OK, so
// that call waits in vain and returns 1.
TEST_F(ComLink, WaitOkNeedsOkAndAZero) {
  EXPECT_EQ(ComSendAtWaitOk("AT+COPS?"), 0);
  EXPECT_THAT(m_szAtResponse, HasSubstr("+COPS: 0"));
  UseScale(0.01);
  EXPECT_EQ(ComSendAtWaitOk("AT"), 1) << "OK without any 0";
}

TEST_F(ComLink, ACommandLongerThanTheLineIsNotSent) {
  // The three characters of AT+ and kComMaxCommand - 2 more make kComMaxCommand + 1.
  const std::string command = "AT+" + std::string(kComMaxCommand - 2, 'A');  // one character too many
  char szReply[64];
  EXPECT_EQ(ComSendAt(command.c_str(), "OK", szReply, sizeof szReply, 1000), 1);
  EXPECT_STREQ(szReply, "");
  EXPECT_THAT(ModemTrace(), Not(HasSubstr("AT+AAAA")));
}

// Needs no fixture, as nothing is sent. After a failed open, Read reports 4 while Close still
// returns 0, so closing is allowed without a successful open.
TEST(ComPort, APortThatDoesNotExistCannotBeOpened) {
  RS232::CRS232 port;
  EXPECT_EQ(port.Open(PortSettings(42)), 1);
  char szRead[kComReadBufferSize];
  EXPECT_EQ(port.Read(szRead), 4);
  EXPECT_EQ(port.Close(), 0);
}

}  // namespace
