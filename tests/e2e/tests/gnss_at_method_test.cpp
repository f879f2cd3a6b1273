// "-f:GNSS" on K414 and K416 laptops over the module's COM port: the commands the module gets, a
// fix captured from its NMEA output (sentences split across reads included), the verdicts by SNR
// limits and without a fix, the K416 set-up with its stop-and-retry, NOTTFF, and the location
// service "lfsvc" stopped and disabled around the test and restored after, also when it fails.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "gnss_acm_laptop.h"
#include "plat/registry.h"
#include "plat/service.h"

namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

// At a tenth: the tool finds and opens the COM port by asking "at" and waiting one or two seconds,
// and reads the NMEA epochs of each second in its window; at 0.01 those were 10 to 50 ms, which a
// loaded machine holding the tool or the modem's port back missed (no port found, or epochs left
// out of the window).
class GnssAtMethodTest : public GnssAcmLaptopTest {
 protected:
  explicit GnssAtMethodTest(const char* laptopName = "wendrick-k414") : GnssAcmLaptopTest(laptopName, "0.1") {}
  void SetUp() override {
    GnssAcmLaptopTest::SetUp();
    if (IsSkipped()) return;
    UseComPort();
  }
  // The second CSV line: the TTFF record.
  std::string TtffLine() {
    const auto lines = testsupport::Lines(Csv());
    return lines.size() > 2 ? lines[2] : std::string();
  }
};

TEST_F(GnssAtMethodTest, AFixSplitAcrossReadsIsCapturedAndPassesWithinTheSnrLimits) {
  Script("gnss", "[gnss]\nttff_ms=20000\nsplit_ms=300\n");
  const ToolRun run = Run("-f:GNSS,60,35,50");
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_THAT(Commands("com"),
              testing::IsSupersetOf({"at+gtlcsconfig?", "at+xlcsswitch=1", "at+xlgnvram=127,2"}));
  std::vector<std::string> gnss;
  for (const std::string& c : Commands("com")) {
    if (c.find("lcs") != std::string::npos || c.find("xl") != std::string::npos || c.find("XL") != std::string::npos) {
      gnss.push_back(c);
    }
  }
  EXPECT_THAT(gnss, ElementsAre("at+gtlcsconfig?", "at+xlcsswitch?", "at+xlcsswitch=1", "at+xlcsswitch?",
                                "at+xlgnvram=127,2", "at+xlcslsr=2,3,,,,,1,,,2", "at+xlsrstop=0,1"));
  const auto lines = testsupport::Lines(Csv());
  ASSERT_EQ(lines.size(), 3u) << Csv();
  EXPECT_EQ(lines[1], "\"GNSS_ATMETHOD\",\"0\",\"46\",\"35\",\"50\",\"0\"\r");
  std::smatch ttff;
  ASSERT_TRUE(std::regex_match(lines[2], ttff, std::regex(R"re("GNSS_ATMETHOD","0","(\d+\.\d{7})","N/A","60","0"\r)re")))
      << lines[2];
  const double seconds = std::stod(ttff[1].str());
  EXPECT_GT(seconds, 15.0);  // the fix came 20 s after the request, 1 s of which before the capture
  EXPECT_LT(seconds, 60.0);
  const std::string log = RunLog();
  EXPECT_THAT(log, HasSubstr("GNSS Fix Status: OK"));
  EXPECT_THAT(log, HasSubstr("Excute Stop Fix Command Successfully"));
  EXPECT_THAT(log, HasSubstr("GPGSV Satellite Sum: 04"));
  const std::string xml = GnssXml();
  EXPECT_THAT(xml, HasSubstr("<Data name=\"CN\" value=\"46\"/>\r\n<Data name=\"TTFF\" value=\"" + ttff[1].str() + "\"/>"));
  EXPECT_THAT(xml, HasSubstr("<Data name=\"TTFF-Max\" value=\"60\"/>"));
  EXPECT_THAT(testsupport::ReadFile(folder / "LOG" / "tmp.log"), HasSubstr("+XLCSLSR: request id 1"));
  EXPECT_THAT(run.console, HasSubstr("GNSS Fix Status: OK"));
}

struct Verdict {
  const char* name;
  const char* script;
  const char* option;
  const char* cnLine;
  const char* ttffLine;
  const char* fixStatus;
};

class GnssAtVerdictTest : public GnssAtMethodTest, public ::testing::WithParamInterface<Verdict> {};

TEST_P(GnssAtVerdictTest, TheTwoRecords) {
  const Verdict& v = GetParam();
  Script("gnss", v.script);
  EXPECT_EQ(Run(v.option).exitCode, 0);
  const auto lines = testsupport::Lines(Csv());
  ASSERT_EQ(lines.size(), 3u) << Csv();
  EXPECT_EQ(lines[1], std::string(v.cnLine) + "\r");
  EXPECT_TRUE(std::regex_match(lines[2], std::regex(v.ttffLine))) << lines[2];
  EXPECT_THAT(RunLog(), HasSubstr(v.fixStatus));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, GnssAtVerdictTest,
    ::testing::Values(
        // Without a fix the CN still passes on its own, but the item fails.
        Verdict{"NoFix", "[gnss]\nttff_ms=0\n", "-f:GNSS,10,35,50", "\"GNSS_ATMETHOD\",\"0\",\"46\",\"35\",\"50\",\"0\"",
                R"("GNSS_ATMETHOD","1","","N/A","10","0"\r)", "GNSS Fix Status: NG"},
        Verdict{"CnBelowTheLowerLimit", "[gnss]\nttff_ms=2000\n", "-f:GNSS,60,47,50",
                "\"GNSS_ATMETHOD\",\"1\",\"46\",\"47\",\"50\",\"0\"",
                R"("GNSS_ATMETHOD","0","\d+\.\d{7}","N/A","60","0"\r)", "GNSS Fix Status: OK"},
        Verdict{"CnAboveTheUpperLimit", "[gnss]\nttff_ms=2000\ngps_snr=52\nglonass_snr=\n", "-f:GNSS,60,35,50",
                "\"GNSS_ATMETHOD\",\"1\",\"52\",\"35\",\"50\",\"0\"",
                R"("GNSS_ATMETHOD","0","\d+\.\d{7}","N/A","60","0"\r)", "GNSS Fix Status: OK"},
        Verdict{"NotSupported", "[gnss]\nlcs_config=0,0,0\n", "-f:GNSS,60,35,50",
                "\"GNSS_ATMETHOD\",\"1\",\"\",\"35\",\"50\",\"0\"", R"("GNSS_ATMETHOD","1","","N/A","60","0"\r)",
                "The module does not support GNSS test."}),
    [](const ::testing::TestParamInfo<Verdict>& info) { return std::string(info.param.name); });

// 4294968 s times 1000 wrapped to a window of 704 ms, 2147484 s to a negative one: a fix time
// whose window does not fit is refused before the module is asked for a fix.
TEST_F(GnssAtMethodTest, AFixTimeWhoseWindowDoesNotFitIsRefused) {
  Script("gnss", "[gnss]\nttff_ms=200\n");
  for (const char* fixTime : {"4294968", "2147484", "99999999999"}) {
    const ToolRun run = Run(std::string("-f:GNSS,") + fixTime + ",35,50");
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_THAT(run.console, HasSubstr("is longer than a capture window holds (at most 2147483 s), nothing run"))
        << fixTime << run.console;
    EXPECT_THAT(RunLog(), HasSubstr("is longer than a capture window holds")) << fixTime;
    EXPECT_THAT(Commands("com"), Not(testing::Contains("at+xlcslsr=2,3,,,,,1,,,2"))) << fixTime;
  }
  Script("gnss", "[gnss]\nttff_ms=200\n");
  EXPECT_EQ(Run("-f:GNSS,2147483,35,50").exitCode, 0) << "the longest window that fits is taken";
  EXPECT_THAT(Commands("com"), testing::Contains("at+xlcslsr=2,3,,,,,1,,,2"));
}

TEST_F(GnssAtMethodTest, AnErrorInThePreparationFailsBothRecordsWithIt) {
  AddFault("com | at+xlgnvram=127,2 | error");
  EXPECT_EQ(Run("-f:GNSS,60,35,50").exitCode, 0);
  EXPECT_EQ(Csv(), CsvWith("\"GNSS_ATMETHOD\",\"1\",\"ERROR\",\"35\",\"50\",\"2\"\r\n"
                           "\"GNSS_ATMETHOD\",\"1\",\"ERROR\",\"N/A\",\"60\",\"2\"\r\n"));
  EXPECT_THAT(GnssXml(), HasSubstr("<Data name=\"CN\" value=\"ERROR\"/>"));
  EXPECT_THAT(Commands("com"), Not(testing::Contains("at+xlcslsr=2,3,,,,,1,,,2")));
}

class GnssAtMethodK416Test : public GnssAtMethodTest {
 protected:
  GnssAtMethodK416Test() : GnssAtMethodTest("wendrick-k416") {}
  void SetUp() override {
    GnssAtMethodTest::SetUp();
    if (IsSkipped()) return;
    Write("Skeleton.ini",
          "[DEVICE_INFO]\r\nMODEL=K416\r\n[CUSTOMER_CATEGORY]\r\nCATEGORY=Velmar\r\n"
          "[MULTIPLE_IDS]\r\nVIDPID_0=VID_5A3D&PID_0D28\r\n[MULTIPLE_IDS_MBIM]\r\nVIDPID_0=VID_5A3D&PID_0D27\r\n");
  }
};

TEST_F(GnssAtMethodK416Test, ARefusedNvmSettingStopsTheOldRequestAndTriesAgain) {
  AddFault("com | AT+XLGNVRAM=127,0 | error | 1");
  Script("gnss", "[gnss]\nttff_ms=3000\n");
  EXPECT_EQ(Run("-f:GNSS,60,35,50").exitCode, 0);
  std::vector<std::string> commands = Commands("com");
  const auto clock = std::find_if(commands.begin(), commands.end(), [](const std::string& c) { return c.rfind("AT+CCLK=", 0) == 0; });
  ASSERT_NE(clock, commands.end());
  EXPECT_TRUE(std::regex_match(*clock, std::regex(R"(AT\+CCLK="\d\d/\d\d/\d\d,\d\d:\d\d:\d\d")"))) << *clock;
  const std::vector<std::string> tail(clock + 1, commands.end());
  EXPECT_THAT(tail, ElementsAre("AT+XLGNVRAM=127,0", "AT+XLSRSTOP", "AT+XLGNVRAM=127,0",
                                "AT+XLCSLSR=2,3,,,,,1,,,1", "at+xlsrstop=0,1"));
  EXPECT_THAT(Csv(), HasSubstr("\"GNSS_ATMETHOD\",\"0\",\"46\",\"35\",\"50\",\"0\"\r\n"));
}

TEST_F(GnssAtMethodK416Test, NoTtffCapturesTheWholeWindowAndWritesNotApplicable) {
  Script("gnss", "[gnss]\nttff_ms=1000\n");
  EXPECT_EQ(Run("-f:GNSS,10,35,50,NOTTFF").exitCode, 0);
  EXPECT_EQ(Csv(), CsvWith("\"GNSS_ATMETHOD\",\"0\",\"46\",\"35\",\"50\",\"0\"\r\n"
                           "\"GNSS_ATMETHOD\",\"N/A\",\"N/A\",\"N/A\",\"10\",\"0\"\r\n"));
  EXPECT_THAT(RunLog(), Not(HasSubstr("GNSS Fix Status")));
  // The capture ran the whole window: the fix at 1 s and the epochs after it are in the file
  // (some ten of them; a capture that ended at the fix holds one).
  EXPECT_GE(testsupport::CountInFile(folder / "LOG" / "tmp.log", ",A,"), 3u);
}

// "DEBUG" on a K416 of the QV category: the blank customisation package is flashed and the ACM
// port opened, and nothing is asked of the module; the CN record judges what was left (0).
TEST_F(GnssAtMethodK416Test, TheDebugSetUpFlashesTheBlankPackageAndOpensTheAcmPortOnly) {
  Write("Skeleton.ini",
        "[DEVICE_INFO]\r\nMODEL=K416\r\n[CUSTOMER_CATEGORY]\r\nCATEGORY=QV\r\n"
        "[MULTIPLE_IDS]\r\nVIDPID_0=VID_5A3D&PID_0D28\r\n[MULTIPLE_IDS_MBIM]\r\nVIDPID_0=VID_5A3D&PID_0D27\r\n");
  const auto installedTool = laptop.DriveC("Program Files (x86)/Orvik_QRMD5F6/flashset/cmdFlashLoader.exe");
  const std::string installedBytes = testsupport::ReadFile(installedTool);
  ASSERT_FALSE(installedBytes.empty());
  EXPECT_EQ(Run("-f:GNSS,60,35,50,DEBUG").exitCode, 0);
  // The station keeps its installed download tool, byte for byte, and no record of the copy.
  EXPECT_TRUE(testsupport::ReadFile(installedTool) == installedBytes)
      << "the installed download tool changed or is gone";
  EXPECT_FALSE(std::filesystem::exists(installedTool.string() + ".saved"));
  EXPECT_THAT(testsupport::ReadFile(laptop.Trace("flashloader.log")), HasSubstr("image present"));
  EXPECT_FALSE(std::filesystem::exists(laptop.DriveC("Windows/Firmware/Firmwareflash/Plain_adapt.001.001_sealed_full_empty.fls")))
      << "the package is removed again";
  EXPECT_THAT(ToolRuns(), HasSubstr("KestrelCMD.exe debug on"));
  EXPECT_THAT(Commands("com"), Not(testing::Contains("at+gtlcsconfig?")));
  EXPECT_EQ(Csv(), CsvWith("\"GNSS_ATMETHOD\",\"1\",\"0\",\"35\",\"50\",\"0\"\r\n"
                           "\"GNSS_ATMETHOD\",\"0\",\"\",\"N/A\",\"60\",\"0\"\r\n"));
}

// With MBIMGNSS_ENV_FLAG 1 the Windows location service is kept off the receiver.
class GnssLocationServiceTest : public GnssAtMethodTest {
 protected:
  void SetUp() override {
    GnssAtMethodTest::SetUp();
    if (IsSkipped()) return;
    Write("System.ini",
          "[CREATE_LOG_FOLDER_PARAM]\r\nVALUE=1\r\n[ACM_Port_PARAM]\r\nOPEN_FLAG=1\r\n"
          "[MbimGnssDriver_Env_PARAM]\r\nMBIMGNSS_ENV_FLAG=1\r\n");
    ASSERT_EQ(RunProgram("C:\\Windows\\System32\\lfsvc.exe", "-install"), 0);
    ASSERT_EQ(laptop.Testbed("sc start lfsvc"), 0);
  }
  int RunProgram(const std::string& program, std::string line) {
    plat::STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    plat::PROCESS_INFORMATION process{};
    if (!plat::CreateProcessA(program.c_str(), line.data(), nullptr, nullptr, plat::FALSE, 0, nullptr, nullptr, &startup,
                              &process)) {
      return -1;
    }
    plat::WaitForSingleObject(process.hProcess, plat::INFINITE);
    plat::DWORD code = 1;
    plat::GetExitCodeProcess(process.hProcess, &code);
    plat::CloseHandle(process.hThread);
    plat::CloseHandle(process.hProcess);
    return static_cast<int>(code);
  }
  plat::DWORD StartType() {
    plat::HKEY key = nullptr;
    plat::DWORD start = 99, size = 4, type = 0;
    if (plat::RegOpenKeyExA(plat::HKEY_LOCAL_MACHINE, "SYSTEM\\CurrentControlSet\\Services\\lfsvc", 0, plat::KEY_READ,
                            &key) == plat::ERROR_SUCCESS) {
      plat::RegQueryValueExA(key, "Start", nullptr, &type, reinterpret_cast<plat::BYTE*>(&start), &size);
      plat::RegCloseKey(key);
    }
    return start;
  }
  bool Running() { return laptop.Output("sc query lfsvc").find("RUNNING") != std::string::npos; }
  // The manager's steps on the service during the run, in order.
  std::vector<std::string> ServiceSteps() {
    std::vector<std::string> steps;
    for (const std::string& line : testsupport::Lines(ScmTrace())) {
      for (const char* what : {"ChangeConfig lfsvc", "Control lfsvc 1", "StartService lfsvc", "Exit lfsvc"}) {
        if (line.find(what) != std::string::npos) steps.push_back(what);
      }
    }
    return steps;
  }
};

TEST_F(GnssLocationServiceTest, TheServiceIsStoppedAndDisabledForTheTestAndRestoredAfter) {
  Script("gnss", "[gnss]\nttff_ms=2000\n");
  EXPECT_EQ(Run("-f:GNSS,60,35,50").exitCode, 0);
  EXPECT_THAT(ServiceSteps(), testing::IsSupersetOf({"ChangeConfig lfsvc", "Control lfsvc 1", "StartService lfsvc"}));
  EXPECT_THAT(ScmTrace(), HasSubstr("ChangeConfig lfsvc type 0x20 start 4"));
  EXPECT_THAT(ScmTrace(), HasSubstr("ChangeConfig lfsvc type 0x20 start 2"));
  const std::string log = RunLog();
  EXPECT_THAT(log, HasSubstr("Disable & Stop"));
  EXPECT_THAT(log, HasSubstr("Automatic & Start"));
  EXPECT_LT(log.find("Disable & Stop"), log.find("+GTLCSCONFIG"));
  EXPECT_EQ(StartType(), plat::SERVICE_AUTO_START);
  EXPECT_TRUE(testsupport::WaitUntil([&] { return Running(); }));
  EXPECT_THAT(Csv(), HasSubstr("\"GNSS_ATMETHOD\",\"0\",\"46\""));
}

TEST_F(GnssLocationServiceTest, AFailingItemStillRestoresTheService) {
  AddFault("com | at+xlcsswitch=1 | error");
  EXPECT_EQ(Run("-f:GNSS,60,35,50").exitCode, 0);
  EXPECT_THAT(Csv(), HasSubstr("\"GNSS_ATMETHOD\",\"1\",\"ERROR\""));
  EXPECT_THAT(ScmTrace(), HasSubstr("ChangeConfig lfsvc type 0x20 start 4"));
  EXPECT_EQ(StartType(), plat::SERVICE_AUTO_START);
  EXPECT_TRUE(testsupport::WaitUntil([&] { return Running(); }));
}

TEST_F(GnssLocationServiceTest, AServiceThatNeverStopsIsGivenUpAfterABoundedWait) {
  Script("lfsvc", "[service]\nstop=hang\nstop_ms=500\n");
  const ToolRun run = Run("-f:GNSS,60,35,50");
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_THAT(RunLog(), HasSubstr("Stop Service Error With Disable & Stop"));
  EXPECT_THAT(Commands("com"), Not(testing::Contains("at+gtlcsconfig?"))) << "no test without the receiver";
  EXPECT_EQ(StartType(), plat::SERVICE_AUTO_START);
  EXPECT_THAT(Csv(), HasSubstr("\"GNSS_ATMETHOD\",\"1\",\"\",\"35\",\"50\",\"0\""));
}

}  // namespace

namespace {

// The id the module gave the last location request, from the request's answer in the trace.
std::string RequestIdInTrace(const std::string& trace) {
  const std::regex answer(R"(\t(?:at|AT)\+(?:xlcslsr|XLCSLSR)=[^\t]*\t[^\t]*request id (\d+))");
  std::string id;
  for (auto it = std::sregex_iterator(trace.begin(), trace.end(), answer); it != std::sregex_iterator(); ++it) {
    id = (*it)[1].str();
  }
  return id;
}

// A GNSS run and then a receive item on the same module, over each link: the stop names the
// request by the id of the request's own answer, so no location output is left running, and the
// receive item records the level the signal on the test line sets.
struct GnssThenRxCase {
  const char* name;
  bool com;
  const char* channel;
  const char* lineEnd;  // how the trace writes the channel's line end
};

class GnssThenRxTest : public GnssAcmLaptopTest, public ::testing::WithParamInterface<GnssThenRxCase> {
 protected:
  GnssThenRxTest() : GnssAcmLaptopTest("wendrick-k414", kComSearchScale) {}
};

TEST_P(GnssThenRxTest, TheStopNamesTheRequestAndTheReceiveItemReadsTheSignal) {
  const GnssThenRxCase& c = GetParam();
  if (c.com) Write("System.ini", "[CREATE_LOG_FOLDER_PARAM]\r\nVALUE=1\r\n[ACM_Port_PARAM]\r\nOPEN_FLAG=1\r\n");
  // An earlier request (of another program) took id 1: the run's own request gets another.
  ASSERT_EQ(laptop.Testbed("modem at at+xlcsswitch=1"), 0);
  ASSERT_EQ(laptop.Testbed("modem at AT+XLCSLSR=2,3,,,,,1,,,2"), 0);
  ASSERT_EQ(laptop.Testbed("modem at at+xlsrstop=0,1"), 0);
  Script("gnss", "[gnss]\nttff_ms=2000\n");
  EXPECT_EQ(Run("-f:GNSS,60,35,50").exitCode, 0);
  const std::string id = RequestIdInTrace(ModemTrace());
  ASSERT_EQ(id, "2") << ModemTrace();
  EXPECT_EQ(Received(c.channel, std::string("at+xlsrstop=0,") + id + c.lineEnd), 1) << ModemTrace();
  EXPECT_THAT(ModemTrace(), HasSubstr("\tat+xlsrstop=0," + id + c.lineEnd + "\t\\r\\n+XLSRSTOP: OK\\r\\n"));
  EXPECT_THAT(laptop.Output("signal"), Not(HasSubstr("location request"))) << "the request still streams";

  std::filesystem::remove_all(folder / "LOG");
  ASSERT_EQ(laptop.Testbed("signal set lte.7.main -83.5"), 0);
  EXPECT_EQ(Run("-f:LTE_RX,RSSI_MAIN,7,3100,-80,10").exitCode, 0);
  // The level the module measured, not the expected level of the command's echo (-80.00).
  EXPECT_THAT(Csv(), HasSubstr("\"LTE_RX_RSSI_MAIN_B7\",\"PASS\",\"-83.50\",\"-90\",\"-70\",\"0\"")) << Csv();
}

// The stop and its retries: only a stop that took, or an "ERROR" to a stop that named the
// request, counts as stopped.
TEST_F(GnssAtMethodTest, ARetryAnsweredWithTheStopsOkIsStopped) {
  Script("gnss", "[gnss]\nttff_ms=2000\n");
  AddFault("com | at+xlsrstop=0,* | silent | 1");
  EXPECT_EQ(Run("-f:GNSS,60,35,50").exitCode, 0);
  EXPECT_EQ(Received("com", "at+xlsrstop=0,1"), 2) << "the first stop and one retry";
  const std::string log = RunLog();
  EXPECT_THAT(log, HasSubstr("Excute Stop Fix Command Successfully For Retest"));
  EXPECT_THAT(log, Not(HasSubstr("Excute Stop Fix Command Failure For Retest")));
  EXPECT_THAT(Csv(), HasSubstr("\"GNSS_ATMETHOD\",\"0\",\"46\",\"35\",\"50\",\"0\"\r\n"));
}

TEST_F(GnssAtMethodTest, AnErrorToAStopThatNamedNoRequestIsNoStop) {
  // The module's answer to the request carries no id.
  AddFault(R"(com | at+xlcslsr=* | answer \r\n+XLCSLSR: OK\r\n\r\nOK\r\n)");
  EXPECT_EQ(Run("-f:GNSS,3,35,50").exitCode, 0);
  EXPECT_EQ(Received("com", "at+xlsrstop=0,"), 4) << "the stop and three retries, each answered ERROR";
  EXPECT_THAT(RunLog(), Not(HasSubstr("Excute Stop Fix Command Successfully")));
  EXPECT_EQ(Csv(), CsvWith("\"GNSS_ATMETHOD\",\"1\",\"No Response\",\"35\",\"50\",\"1\"\r\n"
                           "\"GNSS_ATMETHOD\",\"1\",\"No Response\",\"N/A\",\"3\",\"1\"\r\n"));
}

TEST_F(GnssAtMethodK416Test, WithoutAnIdTheRequestIsStoppedWithoutOne) {
  AddFault(R"(com | AT+XLCSLSR=* | answer \r\n+XLCSLSR: OK\r\n\r\nOK\r\n)");
  EXPECT_EQ(Run("-f:GNSS,3,35,50").exitCode, 0);
  std::vector<std::string> stops;
  for (const std::string& c : Commands("com")) {
    if (c.find("xlsrstop") != std::string::npos || c.find("XLSRSTOP") != std::string::npos) stops.push_back(c);
  }
  EXPECT_THAT(stops, ElementsAre("AT+XLSRSTOP"));
  EXPECT_THAT(RunLog(), HasSubstr("Excute Stop Fix Command Successfully"));
}

INSTANTIATE_TEST_SUITE_P(Links, GnssThenRxTest,
                         ::testing::Values(GnssThenRxCase{"Com", true, "com", ""},
                                           GnssThenRxCase{"MobileBroadband", false, "tunnel", "\\r\\n"}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
