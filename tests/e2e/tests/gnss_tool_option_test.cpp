// "-f:OrvikGNSS.exe" on a K414 laptop with the GNSS tool's stand-in installed in ".\OrvikGNSS": a
// cold start's CN and TTFF records in the CSV and XML files, a fix too late or none at all, a CN
// outside its limits, a parameter that would give the command interpreter more to do than run the
// tool, and the periodic mode that ends the tool it started and nothing else.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "gnss_acm_laptop.h"
#include "plat/process.h"
#include "plat/sync.h"

namespace {

using ::testing::HasSubstr;
using ::testing::Not;

class GnssToolOptionTest : public GnssAcmLaptopTest {};

constexpr char kColdStart[] = "-f:OrvikGNSS.exe startmode=cold session=single:50:60,35,45";

TEST_F(GnssToolOptionTest, AColdStartRecordsTheCnAndTheFixTime) {
  Script("orvikgnss", "[run]\nttff=32.51\nsnr=38,44\n");
  const ToolRun run = Run(kColdStart);
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(Csv(), CsvWith("\"GNSS\",\"0\",\"44\",\"35\",\"45\",\"0\"\r\n\"GNSS\",\"0\",\"32.51\",\"N/A\",\"60\",\"0\"\r\n"));
  EXPECT_THAT(ToolRuns(), HasSubstr("OrvikGNSS.exe|C:\\Windows\\SysWOW64\\DPR\\tessari|"));
  EXPECT_THAT(ToolRuns(), HasSubstr("startmode=cold session=single:50:60"));
  const std::string xml = GnssXml();
  EXPECT_THAT(xml, HasSubstr("<Data name=\"-CN-Min\" value=\"35\"/>\r\n<Data name=\"-CN-Max\" value=\"45\"/>\r\n"
                             "<Data name=\"-TTFF-Max\" value=\"60\"/>\r\n<Data name=\"-f\" value=\"GNSS_output.xml\"/>"));
  EXPECT_THAT(xml, HasSubstr("<Data name=\"CN\" value=\"44\"/>\r\n<Data name=\"TTFF\" value=\"32.51\"/>"));
  EXPECT_THAT(xml, HasSubstr("<Result name=\"GNSS\" timestamp="));
  const std::string log = RunLog();
  EXPECT_THAT(log, HasSubstr("=====TEST_GNSS START=====\r\nSendCommand: OrvikGNSS.exe startmode=cold session=single:50:60\r\n"
                             "\r\nRecv: OrvikGNSS command line tool 2.3.1\r\nOpen GNSS device Successfully\r\n"));
  EXPECT_THAT(log, HasSubstr("\"GNSS\",\"PASS\",\"44\",\"35\",\"45\",\"0\"\r\n\"GNSS\",\"PASS\",\"32.51\",\"N/A\",\"60\",\"0\"\r\n"
                             "=====TEST_GNSS END======"));
  EXPECT_THAT(run.console, HasSubstr("\"GNSS\",\"PASS\",\"44\",\"35\",\"45\",\"0\"\n"));
  EXPECT_TRUE(std::filesystem::exists(folder / "LOG" / "GNSS.txt")) << "the run log's copy for the item";
  EXPECT_EQ(MessageBoxes(), "");
}

struct NoFix {
  const char* name;
  const char* script;
};

class GnssToolNoFixTest : public GnssAcmLaptopTest, public ::testing::WithParamInterface<NoFix> {};

TEST_P(GnssToolNoFixTest, BothRecordsFailWithoutAValue) {
  Script("orvikgnss", GetParam().script);
  EXPECT_EQ(Run(kColdStart).exitCode, 0);
  EXPECT_EQ(Csv(), CsvWith("\"GNSS\",\"1\",\"\",\"35\",\"45\",\"0\"\r\n\"GNSS\",\"1\",\"\",\"N/A\",\"60\",\"0\"\r\n"));
  EXPECT_THAT(RunLog(), HasSubstr("Timeout"));
  EXPECT_THAT(GnssXml(), HasSubstr("<Data name=\"CN\" value=\"\"/>"));
  EXPECT_EQ(MessageBoxes(), "") << "a time-out shows no box";
}

INSTANTIATE_TEST_SUITE_P(Runs, GnssToolNoFixTest,
                         ::testing::Values(NoFix{"FixLaterThanTheLimit", "[run]\nttff=75.20\n"},
                                           NoFix{"TimeOut", "[run]\nresult=timeout\n"}),
                         [](const ::testing::TestParamInfo<NoFix>& info) { return std::string(info.param.name); });

TEST_F(GnssToolOptionTest, ACnBelowTheLowerLimitFailsWhileTheFixTimePasses) {
  Script("orvikgnss", "[run]\nttff=12.00\nsnr=30,34\n");
  EXPECT_EQ(Run(kColdStart).exitCode, 0);
  EXPECT_EQ(Csv(), CsvWith("\"GNSS\",\"1\",\"34\",\"35\",\"45\",\"0\"\r\n\"GNSS\",\"0\",\"12.00\",\"N/A\",\"60\",\"0\"\r\n"));
}

TEST_F(GnssToolOptionTest, AMissingReceiverShowsItsMessageBox) {
  Script("orvikgnss", "[run]\ndevice=0\n");
  EXPECT_EQ(Run(kColdStart).exitCode, 0);
  EXPECT_THAT(MessageBoxes(), HasSubstr("caption=ERROR\ttext=GNSS Device not connected or driver not installed"));
  EXPECT_EQ(Csv(), CsvWith("\"GNSS\",\"1\",\"\",\"35\",\"45\",\"0\"\r\n\"GNSS\",\"1\",\"\",\"N/A\",\"60\",\"0\"\r\n"));
}

TEST_F(GnssToolOptionTest, AParameterWithShellCharactersRunsNothing) {
  const ToolRun run = Run("-f:OrvikGNSS.exe startmode=cold&echo x>marker.txt session=single:50:60,35,45");
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(ToolRuns(), "") << "the tool did not run";
  EXPECT_FALSE(std::filesystem::exists(folder / "marker.txt"));
  EXPECT_THAT(RunLog(), HasSubstr("GNSS tool command refused, nothing run: OrvikGNSS.exe startmode=cold&echo x>marker.txt"));
  EXPECT_EQ(Csv(), CsvWith("\"GNSS\",\"1\",\"\",\"35\",\"45\",\"0\"\r\n\"GNSS\",\"1\",\"\",\"N/A\",\"60\",\"0\"\r\n"));
}

// A program of the same name that the item did not start: it must survive the item.
class Decoy {
 public:
  explicit Decoy(const std::string& program) {
    std::string line = "OrvikGNSS.exe startmode=hot session=periodic:1:10";
    plat::STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    ok_ = plat::CreateProcessA(program.c_str(), line.data(), nullptr, nullptr, plat::FALSE, 0, nullptr, nullptr,
                               &startup, &process_) != plat::FALSE;
  }
  ~Decoy() {
    if (!ok_) return;
    plat::TerminateProcess(process_.hProcess, 0);
    plat::WaitForSingleObject(process_.hProcess, plat::INFINITE);
    plat::CloseHandle(process_.hThread);
    plat::CloseHandle(process_.hProcess);
  }
  bool Running() const { return ok_ && plat::WaitForSingleObject(process_.hProcess, 0) == plat::WAIT_TIMEOUT; }

 private:
  bool ok_ = false;
  plat::PROCESS_INFORMATION process_{};
};

TEST_F(GnssToolOptionTest, APeriodicRunEndsOnlyTheToolItStartedAndSummarisesWhatItPrinted) {
  // The tool and what it starts on a clock at half of real time: the 20 s window (10 s here) holds
  // the start of the command interpreter and of the GNSS tool in it on a loaded machine under the
  // sanitizers, which a hundredth (0.2 s) and a tenth (2 s) did not.
  laptop.SetTimeScale("0.5");
  Script("orvikgnss", "[run]\nepoch_ms=200\n");
  Decoy decoy(std::string(kFolder) + "\\OrvikGNSS\\OrvikGNSS.exe");
  ASSERT_TRUE(testsupport::WaitUntil([&] { return ToolRuns().find("OrvikGNSS.exe|") != std::string::npos; }));
  ASSERT_TRUE(decoy.Running());
  const ToolRun run = Run("-f:OrvikGNSS.exe startmode=hot session=periodic:1:10,20,50");
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(Csv(), CsvWith("\"GNSS\",\"0\",\"46\",\"20\",\"50\",\"0\"\r\n"));
  EXPECT_THAT(RunLog(), HasSubstr("GPGSV Satellite Sum: 04\r\r\nPRN 01 SNR 46,PRN 02 SNR 41,PRN 12 SNR 39,PRN 14 SNR 45,"));
  EXPECT_TRUE(decoy.Running()) << "another OrvikGNSS.exe was ended";
  EXPECT_EQ(MessageBoxes(), "");
}

// The periodic run's wait, 4294968 s times 1000, wrapped to 704 ms: it is refused, the tool not run.
TEST_F(GnssToolOptionTest, APeriodicFixTimeWhoseWindowDoesNotFitRunsNoTool) {
  Script("orvikgnss", "[run]\nepoch_ms=200\n");
  const ToolRun run = Run("-f:OrvikGNSS.exe startmode=hot session=periodic:1:10,4294968,50");
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_THAT(run.console, HasSubstr("GNSS fix time 4294968 s is longer than a capture window holds")) << run.console;
  EXPECT_EQ(ToolRuns().find("OrvikGNSS.exe|"), std::string::npos) << ToolRuns();
  EXPECT_THAT(Csv(), HasSubstr("\"GNSS\",\"1\","));
}

TEST_F(GnssToolOptionTest, APeriodicToolThatEndedByItselfAsksForARestart) {
  Script("orvikgnss", "[run]\nepoch_ms=100\nperiodic_ms=300\n");
  EXPECT_EQ(Run("-f:OrvikGNSS.exe startmode=hot session=periodic:1:10,20,50").exitCode, 0);
  EXPECT_THAT(MessageBoxes(), HasSubstr("text=\xB5\xE3\xBB\xF7OK"));
  EXPECT_EQ(Csv(), CsvWith("\"GNSS\",\"1\",\"\",\"20\",\"50\",\"0\"\r\n"));
}

// The scenario commands GNSS, GNSS_ATMETHOD and ACM, on the MBIM link: the AT method makes no
// capture there, so its fix always fails; the ACM item has nothing to test with OPEN_FLAG 0.
TEST_F(GnssToolOptionTest, AScenarioRunsTheGnssAndAcmCommands) {
  Write("Skeleton.ini", std::string("GNSS OrvikGNSS.exe startmode=cold session=single:50:60,35,45\r\n"
                                    "GNSS_ATMETHOD GNSS,5,35,50\r\nACM KestrelCMD.exe debug off,OK\r\nEND_TEST\r\n") +
                            kSkeletonIni);
  const ToolRun run = Run("-s:Skeleton.ini");
  EXPECT_EQ(run.exitCode, 0);
  // The AT method's records hold its own values: it captured nothing, so no CN and no fix time,
  // never those the GNSS tool's item left.
  EXPECT_EQ(Csv(), CsvWith("\"GNSS\",\"0\",\"44\",\"35\",\"45\",\"0\"\r\n\"GNSS\",\"0\",\"32.51\",\"N/A\",\"60\",\"0\"\r\n"
                           "\"GNSS_ATMETHOD\",\"1\",\"\",\"35\",\"50\",\"0\"\r\n"
                           "\"GNSS_ATMETHOD\",\"1\",\"\",\"N/A\",\"5\",\"0\"\r\n"));
  EXPECT_EQ(Received("tunnel", "at+xlcslsr=2,3,,,,,1,,,2\\r\\n"), 1) << ModemTrace();
  EXPECT_THAT(run.console, HasSubstr("No Test"));
  EXPECT_THAT(testsupport::ReadFile(folder / "LOG" / "log.txt"), HasSubstr("GNSS FAIL"));
  EXPECT_THAT(testsupport::ReadFile(folder / "LOG" / "log.txt"), HasSubstr("TEST FINISH RESULT: FAIL"));
}

}  // namespace
