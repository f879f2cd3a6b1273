// A K416 module whose firmware carries the sign: the exports reach it through AtSendInterface of
// the SAR MBIM library beside the host executable (a stand-in here, recording each line), after
// the readiness check with its "at" probe; the module maker's AT service is never used.
#include <gtest/gtest.h>

#include "dpr_laptop.h"

namespace dprtest {
namespace {

// Follows the exports onto the road where a library beside the host carries each line, and checks
// results together with the order of lines that library received. StandInRules scripts its replies
// as line start, return value and answer text, and StandInLines gives back what it was sent,
// probes included. A request in state 3 first repeats the probe, then sends its own line or reads
// and writes the table, so the probe's outcome decides whether anything follows. The last tests
// take the library away, put one without the function in its place, or skip readiness.
class SarMbimRoad : public ::testing::Test {
 protected:
  DprLaptop laptop_{"wendrick-k416", SarLibrary::StandIn};
};

TEST_F(SarMbimRoad, EachExportSendsItsLineAfterTheProbe) {
  // The answers also try the number reading: " -7" with its leading blank gives -7, and "garbage"
  // gives 0 without turning the call into a failure.
  laptop_.StandInRules(
      "AT+BODYSARPROFILE?|0|2\nAT+BODYSARMODE?|0| -7\nAT+BODYSAREN?|0|1\nAT+BODYSARON?|0|garbage\n");
  // The table feeds both the call list and the expected lines, which keeps them in step. The
  // profile 4294967295 goes out as -1, because the line carries the number as a signed 32-bit
  // value.
  const struct {
    const char* call;
    const char* result;
    const char* line;  // what AtSendInterface got after the probe
  } cases[] = {
      {"set_BodySarEnable=1", "set_BodySarEnable rc=0", "AT+BODYSAREN = 1\\r\\n"},
      {"get_BodySarEnable", "get_BodySarEnable rc=0 value=1", "AT+BODYSAREN?\\r\\n"},
      {"set_BodySarON=0", "set_BodySarON rc=0", "AT+BODYSARON = 0\\r\\n"},
      {"get_BodySarON", "get_BodySarON rc=0 value=0", "AT+BODYSARON?\\r\\n"},
      {"set_BodySarMode=1", "set_BodySarMode rc=0", "AT+BODYSARMODE = 1\\r\\n"},
      {"get_BodySarMode", "get_BodySarMode rc=0 value=-7", "AT+BODYSARMODE?\\r\\n"},
      {"set_BodySarProfile=4294967295", "set_BodySarProfile rc=0", "AT+BODYSARPROFILE = -1\\r\\n"},
      {"get_BodySarProfile", "get_BodySarProfile rc=0 value=2", "AT+BODYSARPROFILE?\\r\\n"},
  };
  std::vector<std::string> calls = {"ready"};
  for (const auto& c : cases) calls.push_back(c.call);
  const HostRun run = laptop_.Run(calls);
  ASSERT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.Line("get_IsMBIMReady"), "get_IsMBIMReady rc=0 ready=1");
  // This first probe belongs to "ready". With a probe and a line for each of the eight cases, 17
  // lines are expected.
  std::vector<std::string> expected = {"at\\r\\n"};
  for (const auto& c : cases) {
    // The expected text up to its first blank is the search key, for example "get_BodySarMode "
    // taken from "get_BodySarMode rc=0 value=-7".
    EXPECT_EQ(run.Line(std::string(c.result).substr(0, std::string(c.result).find(' ') + 1)), c.result);
    expected.push_back("at\\r\\n");  // every state-3 request repeats the readiness check
    expected.push_back(c.line);
  }
  EXPECT_EQ(laptop_.StandInLines(), expected);
  EXPECT_TRUE(laptop_.MakerCommands().empty());
}

TEST_F(SarMbimRoad, TableSetThenGetRoundTripsThroughTheModemTable) {
  const HostRun run = laptop_.Run({"ready", "get_BodySarValue", "set_BodySarValue=1,205,\"0x1\",250,\"0x10\"",
                                   "get_BodySarValue", "set_BodySarValue=2,201,\"0x20000000\"", "get_BodySarValue"});
  EXPECT_EQ(run.Line("set_BodySarValue rc="), "set_BodySarValue rc=0");
  EXPECT_EQ(run.Line("set_BodySarValue rc=", 1), "set_BodySarValue rc=0");
  const std::string factory = run.Line("get_BodySarValue", 0);
  EXPECT_NE(factory.find("text=+BODYSAR:\\r\\n1,235,\"0x1\"\\r\\n1,235,\"0x2\"\\r\\n1,235,\"0x8\"\\r\\n1,235,\"0x10\"\\r\\n"
                         "1,235,\"0x80\"\\r\\n2,230,\"0x1\"\\r\\n"),
            std::string::npos)
      << factory;
  EXPECT_NE(factory.find("2,230,\"0x20000000000000000\"\\r\\n\\r\\nOK\\r\\n guard=ok"), std::string::npos) << factory;
  const std::string after3G = run.Line("get_BodySarValue", 1);
  // 205 -> 328 -> 205; 250 is clamped to 235 (band 5, and band 6 beside it, which is never listed).
  EXPECT_NE(after3G.find("1,205,\"0x1\"\\r\\n1,235,\"0x2\"\\r\\n1,235,\"0x8\"\\r\\n1,235,\"0x10\"\\r\\n"), std::string::npos)
      << after3G;
  const std::string after4G = run.Line("get_BodySarValue", 2);
  EXPECT_NE(after4G.find("1,205,\"0x1\""), std::string::npos) << "the 3G group is written back as read";
  // Stored values are 1.6 times the table's and are cut to whole numbers both ways: 201 gives
  // 321.6, stored as 321, and 321 / 1.6 = 200.6 reads as 200.
  EXPECT_NE(after4G.find("2,200,\"0x20000000\""), std::string::npos) << "201 is stored as 321 and reads 200";
  // A set reads the modem's table first, then writes it.
  const auto lines = laptop_.StandInLines();
  const std::vector<std::string> setLines(lines.begin() + 3, lines.begin() + 6);
  EXPECT_EQ(setLines, (std::vector<std::string>{"at\\r\\n", "AT+BODYSAR?\\r\\n [table]", "at+bodysar=\\r\\n [table]"}));
  EXPECT_TRUE(laptop_.MakerCommands().empty()) << "no band-5 sequence on this road";
}

TEST_F(SarMbimRoad, ClearWritesTheDefaultTableToBothProfilesAndStopsAtTheFirstFailure) {
  // The table is changed first, so that finding 235 after the clear shows that the default was
  // really written.
  laptop_.Run({"ready", "set_BodySarValue=1,100,\"0x1\""});
  laptop_.ClearTraces();
  HostRun run = laptop_.Run({"ready", "set_BodySarClear", "get_BodySarValue"});
  EXPECT_EQ(run.Line("set_BodySarClear"), "set_BodySarClear rc=0");
  EXPECT_NE(run.Line("get_BodySarValue").find("1,235,\"0x1\""), std::string::npos);
  // The whole clear runs behind a single probe. The table is written twice, once after each
  // profile is selected, and the last two lines belong to the get.
  EXPECT_EQ(laptop_.StandInLines(),
            (std::vector<std::string>{"at\\r\\n", "at\\r\\n", "AT+BODYSAREN = 1\\r\\n", "AT+BODYSARMODE = 0\\r\\n",
                                      "AT+BODYSARPROFILE = 0\\r\\n", "at+bodysar=\\r\\n [table]",
                                      "AT+BODYSARPROFILE = 1\\r\\n", "at+bodysar=\\r\\n [table]", "at\\r\\n",
                                      "AT+BODYSAR?\\r\\n [table]"}));

  laptop_.ClearTraces();
  // The second step fails, so neither a profile nor a table line may follow and the clear gives
  // the step's code 3.
  laptop_.StandInRules("AT+BODYSARMODE|-2147467259|ERROR\n");
  run = laptop_.Run({"ready", "set_BodySarClear"});
  EXPECT_EQ(run.Line("set_BodySarClear"), "set_BodySarClear rc=3");
  EXPECT_EQ(laptop_.StandInLines(), (std::vector<std::string>{"at\\r\\n", "at\\r\\n", "AT+BODYSAREN = 1\\r\\n",
                                                              "AT+BODYSARMODE = 0\\r\\n"}));
}

TEST_F(SarMbimRoad, FailuresOfAtSendInterfaceGiveThree) {
  // The first rule covers both setting and querying the enable switch; the second covers only the
  // table query, so set_BodySarON still succeeds.
  laptop_.StandInRules("AT+BODYSAREN|-2147467259|ERROR\nAT+BODYSAR?|-2147467259|ERROR\n");
  const HostRun run = laptop_.Run({"ready", "set_BodySarEnable=1", "get_BodySarEnable", "get_BodySarValue",
                                   "set_BodySarValue=1,205,\"0x1\"", "set_BodySarON=1"});
  EXPECT_EQ(run.Line("set_BodySarEnable"), "set_BodySarEnable rc=3");
  EXPECT_EQ(run.Line("get_BodySarEnable"), "get_BodySarEnable rc=3 value=-77") << "the out value is left alone";
  EXPECT_EQ(run.Line("get_BodySarValue"), "get_BodySarValue rc=3 text= guard=ok");
  // A set starts by reading the table, so this failure arises before anything is written and gives
  // 5 where the plain get gives 3.
  EXPECT_EQ(run.Line("set_BodySarValue"), "set_BodySarValue rc=5") << "the modem's table cannot be read";
  EXPECT_EQ(run.Line("set_BodySarON"), "set_BodySarON rc=0");
}

TEST_F(SarMbimRoad, AFailingProbeGivesThreeToEveryExportWithoutSending) {
  // The rule includes the CR LF of the probe line, because "at" alone would also match the table
  // write "at+bodysar=".
  laptop_.StandInRules("at\r\n|-2147467259|ERROR\n");
  const HostRun run = laptop_.Run({"ready", "set_BodySarON=1", "get_BodySarMode", "get_BodySarValue"});
  // The check itself returns 0 and reports the failed probe only through its out value.
  EXPECT_EQ(run.Line("get_IsMBIMReady"), "get_IsMBIMReady rc=0 ready=0");
  EXPECT_EQ(run.Line("set_BodySarON"), "set_BodySarON rc=3");
  EXPECT_EQ(run.Line("get_BodySarMode"), "get_BodySarMode rc=3 value=-77");
  EXPECT_EQ(run.Line("get_BodySarValue"), "get_BodySarValue rc=3 text= guard=ok");
  for (const auto& line : laptop_.StandInLines()) EXPECT_EQ(line, "at\\r\\n");
  EXPECT_TRUE(laptop_.MakerCommands().empty());
}

TEST_F(SarMbimRoad, ProbeAnsweringNotAvailableWaitsThenTakesTheOwnChannel) {
  laptop_.StandInRules("at\r\n|50|\n");
  const HostRun run = laptop_.Run({"ready", "set_BodySarON=1"});
  EXPECT_EQ(run.Line("get_IsMBIMReady"), "get_IsMBIMReady rc=0 ready=1");
  // 10 s on the platform clock at a scale of 0.05.
  const std::string& line = run.lines.at(0);
  const long long t0 = std::stoll(line.substr(line.find("t0=") + 3));
  const long long t1 = std::stoll(line.substr(line.find("t1=") + 3));
  // Ten seconds at a scale of 0.05 are 500 ms; the bound of 480 leaves 20 ms for inexact timing.
  EXPECT_GE(t1 - t0, 480);
  EXPECT_EQ(run.Line("set_BodySarON"), "set_BodySarON rc=0");
  // The AT comes from the readiness fallback. The set then goes straight over the own channel,
  // without another probe.
  EXPECT_EQ(laptop_.MakerCommands(), (std::vector<std::string>{"AT", "AT+BODYSARON = 1"}));
}

TEST(SarMbimLibraryMissing, StateThreeRequestsGiveTwoAndLookAgainEachTime) {
  DprLaptop laptop("wendrick-k416", SarLibrary::None);
  // The searches for the library can be counted only in the log, so logging has to be on.
  laptop.Settings(2);
  const HostRun run = laptop.Run({"ready", "set_BodySarON=1", "get_BodySarON"});
  EXPECT_EQ(run.Line("get_IsMBIMReady"), "get_IsMBIMReady rc=0 ready=0");
  EXPECT_EQ(run.Line("set_BodySarON"), "set_BodySarON rc=2");
  EXPECT_EQ(run.Line("get_BodySarON"), "get_BodySarON rc=2 value=-77");
  const std::string log = ReadFile(laptop.Folder() / "UpdateDebugLog.log");
  size_t looks = 0;
  for (size_t at = log.find("NULL == dllHandle"); at != std::string::npos; at = log.find("NULL == dllHandle", at + 1)) {
    ++looks;
  }
  // One search by "ready" and one by each of the two requests: a failed search is not remembered,
  // so a library that appears later can still be found.
  EXPECT_EQ(looks, 3u);
  EXPECT_NE(log.find("dllpath=C:\\Program Files\\Velmar\\DPR\\OrvikSarDll.dll"), std::string::npos);
  EXPECT_TRUE(laptop.MakerCommands().empty());
}

TEST(SarMbimLibraryMissing, ALibraryWithoutTheFunctionGivesTwo) {
  DprLaptop laptop("wendrick-k416", SarLibrary::None);
  // This is a real shared library under the expected name, so loading works and only the search
  // for AtSendInterface fails; the code is the same 2 as for a missing file.
  fs::copy_file(BinDir() / "libplat.so", laptop.Folder() / "OrvikSarDll.dll");
  const HostRun run = laptop.Run({"ready", "set_BodySarON=1"});
  EXPECT_EQ(run.Line("get_IsMBIMReady"), "get_IsMBIMReady rc=0 ready=0");
  EXPECT_EQ(run.Line("set_BodySarON"), "set_BodySarON rc=2");
}

TEST(BeforeReadiness, EveryBodySarExportGivesFiveAndSendsNothing) {
  DprLaptop laptop("wendrick-k416", SarLibrary::StandIn);
  const HostRun run = laptop.Run({"set_BodySarEnable=1", "get_BodySarEnable", "set_BodySarON=1", "get_BodySarON",
                                  "set_BodySarMode=1", "get_BodySarMode", "set_BodySarProfile=1", "get_BodySarProfile",
                                  "set_BodySarValue=1,205,\"0x1\"", "get_BodySarValue", "set_BodySarClear", "imei"});
  for (const char* call : {"set_BodySarEnable", "set_BodySarON", "set_BodySarMode", "set_BodySarProfile",
                           "set_BodySarValue", "set_BodySarClear"}) {
    EXPECT_EQ(run.Line(std::string(call) + " "), std::string(call) + " rc=5");
  }
  for (const char* call : {"get_BodySarEnable", "get_BodySarON", "get_BodySarMode", "get_BodySarProfile"}) {
    EXPECT_EQ(run.Line(std::string(call) + " "), std::string(call) + " rc=5 value=-77");
  }
  EXPECT_EQ(run.Line("get_BodySarValue"), "get_BodySarValue rc=5 text= guard=ok");
  EXPECT_EQ(run.Line("get_ImeiInfo"), "get_ImeiInfo rc=0 text=864521041234568 nul=1 guard=ok");
  EXPECT_TRUE(laptop.StandInLines().empty());
  // get_ImeiInfo does not depend on readiness, and its one question is all that the run sends.
  EXPECT_EQ(laptop.MakerCommands(), (std::vector<std::string>{"AT+CGSN"}));
}

}  // namespace
}  // namespace dprtest
