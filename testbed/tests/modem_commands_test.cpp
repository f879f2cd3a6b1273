// The modem's owner: `testbed modem` and `testbed faults` through a running daemon change what the
// daemon serves before they return, without a daemon they prepare the laptop's files, and never
// while another program owns the modem. Also the `testbed` command's usage errors and exit codes.
// Requests go to the modem over its COM port (dev/COM7), the way the programs reach it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include "files.h"
#include "laptop.h"
#include "testbed_command.h"

namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

using RunResult = testsupport::TestbedRun;
using testsupport::RunTestbed;

using testsupport::ReadFile;

// A Wendrick K416 laptop in a temporary folder (its daemon started by the test when it needs one).
class ModemOwner : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(laptop_.Ok()); }
  void TearDown() override {
    if (port_ >= 0) ::close(port_);
    RunTestbed(root_, "down");
  }

  void Up() {
    const RunResult up = RunTestbed(root_, "up --no-autostart");
    ASSERT_EQ(up.code, 0) << up.out;
    port_ = ::open((root_ / "dev" / "COM7").c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(port_, 0) << "the daemon serves COM7";
  }

  // Sends one command line over COM7 and collects what comes back until the answer holds
  // `until` (or a few seconds passed).
  std::string Exchange(const std::string& line, const std::string& until = "OK\r\n") {
    const std::string bytes = line + "\r";
    EXPECT_EQ(::write(port_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    std::string got;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (got.find(until) == std::string::npos && got.find("ERROR") == std::string::npos &&
           std::chrono::steady_clock::now() < end) {
      pollfd p{port_, POLLIN, 0};
      if (::poll(&p, 1, 50) <= 0) continue;
      char buf[512];
      const ssize_t n = ::read(port_, buf, sizeof buf);
      if (n > 0) got.append(buf, static_cast<size_t>(n));
    }
    return got;
  }

  testsupport::Laptop laptop_{"wendrick-k416"};
  fs::path root_ = laptop_.Root();
  int port_ = -1;
};

// How a test hands the daemon its rules; each is in force when the command returns.
struct RuleRoute {
  const char* name;
  std::string (*command)(const fs::path& root, const std::string& rule, std::string& input);
};

const RuleRoute kRuleRoutes[] = {
    {"Add", [](const fs::path&, const std::string& rule, std::string&) { return "faults add '" + rule + "'"; }},
    {"LoadFile",
     [](const fs::path& root, const std::string& rule, std::string&) {
       std::ofstream(root.parent_path() / "rules.txt", std::ios::trunc) << "# one rule\n" << rule << "\n";
       return "faults load '" + (root.parent_path() / "rules.txt").string() + "'";
     }},
    {"LoadHandEditedFile",
     [](const fs::path& root, const std::string& rule, std::string&) {
       std::ofstream(root / "faults.rules", std::ios::trunc) << rule << "\n";
       return std::string("faults load");
     }},
    {"LoadStandardInput",
     [](const fs::path&, const std::string& rule, std::string& input) {
       input = rule + "\n";
       return std::string("faults load -");
     }},
};

class RuleRoutes : public ModemOwner, public ::testing::WithParamInterface<RuleRoute> {};

TEST_P(RuleRoutes, ARuleIsInForceForTheVeryNextRequest) {
  ASSERT_NO_FATAL_FAILURE(Up());
  for (int round = 0; round < 8; ++round) {
    SCOPED_TRACE(round);
    const std::string mark = "MARK" + std::to_string(round);
    std::string input;
    const std::string command =
        GetParam().command(root_, "com | AT+CGMI | answer \\r\\n" + mark + "\\r\\n\\r\\nOK\\r\\n", input);
    const RunResult loaded = RunTestbed(root_, command, input);
    ASSERT_EQ(loaded.code, 0) << loaded.out;
    EXPECT_THAT(Exchange("AT+CGMI"), HasSubstr(mark));
    ASSERT_EQ(RunTestbed(root_, "faults clear").code, 0);
    EXPECT_THAT(Exchange("AT+CGMI"), HasSubstr("Tessari")) << "cleared rules are gone at once";
  }
  // The daemon keeps the rules in the laptop's file too, so they outlive it.
  ASSERT_EQ(RunTestbed(root_, "faults add 'com | ATI9 | error'").code, 0);
  EXPECT_THAT(ReadFile(root_ / "faults.rules"), HasSubstr("com | ATI9 | error"));
}

INSTANTIATE_TEST_SUITE_P(Routes, RuleRoutes, ::testing::ValuesIn(kRuleRoutes),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ModemOwner, CountedRulesAreCountedByTheDaemonAndListed) {
  ASSERT_NO_FATAL_FAILURE(Up());
  ASSERT_EQ(RunTestbed(root_, "faults add 'any | AT+CGMR | error | 2'").code, 0);
  EXPECT_THAT(Exchange("AT+CGMR"), HasSubstr("ERROR"));
  EXPECT_THAT(RunTestbed(root_, "modem at AT+CGMR").out, HasSubstr("ERROR")) << "the command meets the same rule";
  EXPECT_THAT(Exchange("AT+CGMR"), HasSubstr("OK"));
  const RunResult list = RunTestbed(root_, "faults list");
  EXPECT_EQ(list.code, 0);
  EXPECT_THAT(list.out, HasSubstr("1: any | AT+CGMR | error | 2  (applied 2 of 2)"));
}

// What the port carries, byte for byte: lines a rule sends of the module's own come before the
// port's echo, and the module's own echo comes where the port echoes no more (ATE0).
TEST_F(ModemOwner, UnsolicitedLinesComeBeforeTheEchoAndTheModulesEchoReplacesThePorts) {
  ASSERT_NO_FATAL_FAILURE(Up());
  ASSERT_EQ(RunTestbed(root_, "faults add 'com | AT+CGMI | unsolicited \\r\\n+CREG: 1\\r\\n'").code, 0);
  ASSERT_EQ(RunTestbed(root_, "faults add 'com | ATI9 | echo'").code, 0);
  const struct {
    const char* line;
    const char* port;  // all the port carries for it
  } cases[] = {
      {"AT+CGMI", "\r\n+CREG: 1\r\nAT+CGMI\r\r\nTessari\r\n\r\nOK\r\n"},
      {"ATI9", "ATI9\r\r\nHardware: \"V1.0\"\r\n\r\nOK\r\n"},
      {"ATE0", "ATE0\r\r\nOK\r\n"},
      {"AT+CGMI", "\r\n+CREG: 1\r\n\r\nTessari\r\n\r\nOK\r\n"},
      {"ATI9", "ATI9\r\r\nHardware: \"V1.0\"\r\n\r\nOK\r\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(Exchange(c.line), c.port) << c.line;
}

TEST_F(ModemOwner, ModemCommandsChangeTheStateTheDaemonServes) {
  ASSERT_NO_FATAL_FAILURE(Up());
  const RunResult at = RunTestbed(root_, "modem at 'AT+BODYSARON=1'");
  EXPECT_EQ(at.code, 0) << at.out;
  EXPECT_THAT(Exchange("AT+BODYSARON?"), HasSubstr("+BODYSARON: 1"));

  // What the port changed, the command shows.
  EXPECT_THAT(Exchange("AT+BODYSARPROFILE=1"), HasSubstr("OK"));
  EXPECT_THAT(RunTestbed(root_, "modem").out, HasSubstr("profile 1 (selected)"));

  const RunResult reset = RunTestbed(root_, "modem reset");
  EXPECT_EQ(reset.code, 0) << reset.out;
  EXPECT_THAT(Exchange("AT+BODYSARON?"), HasSubstr("+BODYSARON: 0"));
  EXPECT_THAT(Exchange("AT+BODYSARPROFILE?"), HasSubstr("+BODYSARPROFILE: 0"));

  // A hand edit of the stored state counts once the daemon is told to read it again.
  const fs::path state = root_ / "modem" / "state.ini";
  std::string text = ReadFile(state);
  const size_t on = text.find("on=0");
  ASSERT_NE(on, std::string::npos) << text;
  text.replace(on, 4, "on=1");
  std::ofstream(state, std::ios::trunc) << text;
  EXPECT_THAT(Exchange("AT+BODYSARON?"), HasSubstr("+BODYSARON: 0")) << "the daemon owns the state";
  const RunResult reload = RunTestbed(root_, "modem reload");
  EXPECT_EQ(reload.code, 0) << reload.out;
  EXPECT_THAT(Exchange("AT+BODYSARON?"), HasSubstr("+BODYSARON: 1"));
}

TEST_F(ModemOwner, WithoutADaemonTheCommandsPrepareTheLaptop) {
  ASSERT_EQ(RunTestbed(root_, "faults add 'com | AT+CGMI | answer \\r\\nPREPARED\\r\\n\\r\\nOK\\r\\n'").code, 0);
  const RunResult at = RunTestbed(root_, "modem at 'AT+BODYSARON=1'");
  EXPECT_EQ(at.code, 0) << at.out;
  EXPECT_THAT(at.out, HasSubstr("\\r\\nOK\\r\\n"));
  EXPECT_THAT(RunTestbed(root_, "faults list").out, HasSubstr("1: com | AT+CGMI | answer"));
  EXPECT_THAT(RunTestbed(root_, "modem reload").out, HasSubstr("no daemon runs"));

  ASSERT_NO_FATAL_FAILURE(Up());
  EXPECT_THAT(Exchange("AT+CGMI"), HasSubstr("PREPARED"));
  EXPECT_THAT(Exchange("AT+BODYSARON?"), HasSubstr("+BODYSARON: 1"));
}

// The daemon holds the owner lock while it runs; a command that finds it held but no daemon
// answering (one starting or ending) waits a bounded time and then fails, the files untouched.
TEST_F(ModemOwner, NoCommandTouchesTheFilesWhileAnotherOwnsTheModem) {
  ASSERT_EQ(RunTestbed(root_, "modem at 'AT+BODYSARON=1'").code, 0);
  const std::string before = ReadFile(root_ / "modem" / "state.ini");
  const int fd = ::open((root_ / "modem" / "owner.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
  for (const char* command : {"modem reset", "faults add 'com | AT | error'"}) {
    SCOPED_TRACE(command);
    const RunResult r = RunTestbed(root_, command);
    EXPECT_EQ(r.code, 1);
    EXPECT_THAT(r.out, HasSubstr("starting or stopping"));
  }
  ::close(fd);
  EXPECT_EQ(ReadFile(root_ / "modem" / "state.ini"), before);
  EXPECT_FALSE(fs::exists(root_ / "faults.rules"));
}

struct UsageCase {
  const char* name;
  const char* args;
  int code;
  const char* message;
};

const UsageCase kUsageCases[] = {
    {"FaultsWithoutArguments", "faults", 2, "usage: testbed faults add"},
    {"FaultsUnknownVerb", "faults frob", 2, "usage: testbed faults add"},
    {"FaultsAddTwoRules", "faults add 'com | AT | error' 'com | ATI | error'", 2, "usage: testbed faults add"},
    {"FailStatusNotANumber", "faults add 'sar | set* | fail 0xZZ'", 2, "fail status '0xZZ' is not a number"},
    {"FailStatusZero", "faults add 'sar | set* | fail 0'", 2, "fail status 0 means success"},
    {"LoadMissingFile", "faults load /nonexistent/rules", 1, "cannot read /nonexistent/rules"},
    {"ModemUnknownVerb", "modem frob", 2, "usage: testbed modem"},
    {"ModemTraceNotANumber", "modem trace x", 2, "'x' is not a number of lines"},
    {"ScStartUnknownService", "sc start NOPE", 1, "[SC] OpenService FAILED 1060:"},
    {"ScUnknownVerb", "sc frob NOPE", 2, "usage: testbed sc"},
    {"UnknownCommand", "frobnicate", 2, "unknown command 'frobnicate'"},
};

class UsageErrors : public ModemOwner, public ::testing::WithParamInterface<UsageCase> {};

TEST_P(UsageErrors, AreRefusedWithTheirExitCodeAndAMessage) {
  ASSERT_NO_FATAL_FAILURE(Up());
  const RunResult r = RunTestbed(root_, GetParam().args);
  EXPECT_EQ(r.code, GetParam().code) << r.out;
  EXPECT_THAT(r.out, HasSubstr(GetParam().message));
}

INSTANTIATE_TEST_SUITE_P(Commands, UsageErrors, ::testing::ValuesIn(kUsageCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ModemOwner, AFileOfRulesWithABrokenLineIsRefusedWhole) {
  ASSERT_NO_FATAL_FAILURE(Up());
  ASSERT_EQ(RunTestbed(root_, "faults add 'com | AT+CGMI | error'").code, 0);
  const RunResult r = RunTestbed(root_, "faults load -", "com | ATI | error\ncom | AT | explode\n");
  EXPECT_EQ(r.code, 2);
  EXPECT_THAT(r.out, HasSubstr("line 2: unknown action 'explode'"));
  EXPECT_THAT(Exchange("AT+CGMI"), HasSubstr("ERROR")) << "the rules in force stay";
  EXPECT_THAT(Exchange("ATI"), HasSubstr("OK"));
}

TEST_F(ModemOwner, ARuleTextTooLongForTheWireIsRefusedWithAMessage) {
  ASSERT_NO_FATAL_FAILURE(Up());
  const fs::path file = laptop_.Dir() / "long.rules";
  std::ofstream(file) << "com | AT+CGMI | error\n" << std::string(70 * 1024, '#') << "\n";
  const RunResult r = RunTestbed(root_, "faults load '" + file.string() + "'");
  EXPECT_EQ(r.code, 2);
  EXPECT_THAT(r.out, HasSubstr("the rule text is 71703 bytes; at most 65536 are taken"));
  EXPECT_THAT(Exchange("AT+CGMI"), HasSubstr("OK")) << "nothing was loaded";
  EXPECT_EQ(RunTestbed(root_, "faults list").code, 0) << "the daemon still serves";
}

TEST(TestbedHelp, ListsTheExitCodes) {
  const RunResult r = RunTestbed("/nonexistent", "--help");
  EXPECT_EQ(r.code, 0);
  EXPECT_THAT(r.out, HasSubstr("exit codes:"));
  EXPECT_THAT(r.out, HasSubstr("  2  the command line is wrong"));
}

}  // namespace
