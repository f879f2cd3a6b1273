// The test tool's "-at:" option on a K414 testbed laptop, over the Mobile Broadband AT tunnel and
// over the COM port: what the modem receives, the CSV line, the run-log line and the XML element
// for a reply that holds the check text, one that does not (three tries) and an empty check text;
// a text or command line too long for its buffer is refused whole, never sent cut.
#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "tool_laptop.h"

namespace {

// The COM port is found and opened by asking "at" and waiting a second (two in the search) for the
// answer; at 0.01 that was 10 to 20 ms, which a loaded machine holding the modem's port back missed,
// and the tool then found no port. At a tenth a second is 100 ms.
class ToolAtOptionTest : public ToolLaptopTest {
 protected:
  ToolAtOptionTest() : ToolLaptopTest("wendrick-k414", "0.1") {}
};

std::string CsvFile(const std::string& line) {
  return "\"TEST\",\"STATUS\",\"VALUE\",\"L_LIMIT\",\"U_LIMIT\",\"ERROR_CODE\"\r\n" + line + "\r\n";
}

TEST_F(ToolAtOptionTest, AMatchingReplyOverTheTunnelPassesOnTheFirstTry) {
  const ToolRun run = Run("-at:[at+bodysaron=1#OK#5000]");
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(Received("tunnel", "at+bodysaron=1\\r\\n"), 1) << ModemTrace();
  EXPECT_EQ(LogFile(".csv"), CsvFile("\"SEND_CHECK_AT\",\"0\",\"OK\",\"N/A\",\"N/A\",\"0\""));
  const std::string log = RunLog();
  EXPECT_NE(log.find("Get Command Line[-at:[at+bodysaron=1#OK#5000]] PASS\r\n"), std::string::npos) << log;
  // The answer goes to the run log as the module sent it, its line ends included.
  EXPECT_TRUE(std::regex_search(log, std::regex("=====TEST_SEND_CHECK_AT START=====\r\nSendAT: at\\+bodysaron=1\r\n\r\n"
                                                "Recv:\r*\nOK\r*\n\r\n\"SEND_CHECK_AT\",\"0\",\"OK\",\"N/A\",\"N/A\",\"0\"\r\n"
                                                "=====TEST_SEND_CHECK_AT END======\r\n")))
      << log;
  EXPECT_NE(Xml().find("<Data name=\"SEND_CHECK_AT\" value=\"OK\"/>"), std::string::npos) << Xml();
  EXPECT_NE(run.console.find("\"SEND_CHECK_AT\",\"PASS\",\"OK\",\"N/A\",\"N/A\",\"0\"\n"), std::string::npos)
      << run.console;
}

TEST_F(ToolAtOptionTest, AReplyWithoutTheCheckTextIsSentThreeTimesAndFails) {
  const ToolRun run = Run("-at:[at+bodysaren=1#ok#5000]");
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(Received("tunnel", "at+bodysaren=1\\r\\n"), 3) << ModemTrace();
  EXPECT_EQ(LogFile(".csv"), CsvFile("\"SEND_CHECK_AT\",\"1\",\"FAIL\",\"N/A\",\"N/A\",\"2\""));
  const std::string log = RunLog();
  EXPECT_NE(log.find("\"SEND_CHECK_AT\",\"1\",\"FAIL\",\"N/A\",\"N/A\",\"2\"\r\n"), std::string::npos) << log;
  EXPECT_NE(Xml().find("<Data name=\"SEND_CHECK_AT\" value=\"FAIL\"/>"), std::string::npos) << Xml();
  EXPECT_NE(run.console.find("\"SEND_CHECK_AT\",\"FAIL\",\"FAIL\",\"N/A\",\"N/A\",\"2\"\n"), std::string::npos)
      << run.console;
}

TEST_F(ToolAtOptionTest, AnEmptyCheckTextIsFoundInTheFirstReply) {
  const ToolRun run = Run("-at:[AT+CGMR#  #3000]");
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(Received("tunnel", "AT+CGMR\\r\\n"), 1) << ModemTrace();
  EXPECT_EQ(LogFile(".csv"), CsvFile("\"SEND_CHECK_AT\",\"0\",\"OK\",\"N/A\",\"N/A\",\"0\""));
  EXPECT_NE(RunLog().find("\"SEND_CHECK_AT\",\"0\",\"OK\",\"N/A\",\"N/A\",\"0\"\r\n"), std::string::npos);
  EXPECT_NE(Xml().find("<Data name=\"SEND_CHECK_AT\" value=\"OK\"/>"), std::string::npos) << Xml();
}

TEST_F(ToolAtOptionTest, ThreeErrorRepliesOverTheComPortFailWithTheErrorValue) {
  UseComPort();
  AddFault("com | AT+CGMR | error");
  const ToolRun run = Run("-at:[AT+CGMR#OK#1000]");
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(Received("com", "AT+CGMR"), 3) << ModemTrace();
  EXPECT_EQ(LogFile(".csv"), CsvFile("\"SEND_CHECK_AT\",\"1\",\"ERROR\",\"N/A\",\"N/A\",\"2\""));
  EXPECT_NE(RunLog().find("Open COM Port SUCCESS!\r\n"), std::string::npos) << RunLog();
}

TEST_F(ToolAtOptionTest, AMatchingReplyOverTheComPortPasses) {
  UseComPort();
  const ToolRun run = Run("-at:[at+bodysaron=0#OK#5000]");
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(Received("com", "at+bodysaron=0"), 1) << ModemTrace();
  EXPECT_EQ(LogFile(".csv"), CsvFile("\"SEND_CHECK_AT\",\"0\",\"OK\",\"N/A\",\"N/A\",\"0\""));
  EXPECT_NE(Xml().find("<Data name=\"SEND_CHECK_AT\" value=\"OK\"/>"), std::string::npos) << Xml();
}

// The integer settings are read as the Windows integer call reads them: the leading digits count.
TEST_F(ToolAtOptionTest, ANoteAfterTheComPortFlagStillChoosesTheComPort) {
  Write("System.ini", "[CREATE_LOG_FOLDER_PARAM]\r\nVALUE=1 ; keep the results\r\n[ACM_Port_PARAM]\r\nOPEN_FLAG=1 ; COM link\r\n");
  const ToolRun run = Run("-at:[at+bodysaron=0#OK#5000]");
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(Received("com", "at+bodysaron=0"), 1) << ModemTrace();
  EXPECT_NE(RunLog().find("Open COM Port SUCCESS!\r\n"), std::string::npos) << RunLog();
}

struct TooLongCase {
  const char* name;
  std::string commandLine;
  std::string message;
};

class ToolAtOptionTooLongTest : public ToolLaptopTest, public ::testing::WithParamInterface<TooLongCase> {};

// Cut to its buffer, the "-at:" text's time-out of 30000 became 3 (three tries with 3 ms waits).
TEST_P(ToolAtOptionTooLongTest, EndsWithTheCommandLineErrorAndSendsNothing) {
  const ToolRun run = Run(GetParam().commandLine);
  EXPECT_EQ(run.exitCode, 255);
  EXPECT_NE(run.console.find(GetParam().message), std::string::npos) << run.console;
  EXPECT_EQ(ModemTrace().find("AT+CGMR"), std::string::npos) << ModemTrace();
  EXPECT_EQ(LogFile(".csv").find("SEND_CHECK_AT"), std::string::npos);
}

const std::string kLongAt = "AT+CGMR" + std::string(496, ' ') + "#OK#30000";  // 512 characters

INSTANTIATE_TEST_SUITE_P(
    Texts, ToolAtOptionTooLongTest,
    ::testing::Values(TooLongCase{"AtText", "-at:[" + kLongAt + "]", "-at: text too long: 512 characters, at most 511.\n"},
                      TooLongCase{"CommandLine", "-at:[AT+CGMR#OK#3000] " + std::string(1010, 'x'),
                                  "Command line too long: 1032 characters, at most 1023.\n"}),
    [](const ::testing::TestParamInfo<TooLongCase>& info) { return std::string(info.param.name); });

}  // namespace
