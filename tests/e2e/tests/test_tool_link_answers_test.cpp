// Whose answer an exchange reads, on testbed laptops with the tool installed: an answer that comes
// late, lines the module sends of its own before the echo, an answer without the line its form
// names (or naming the other antenna), a level query answered only "OK". The verdict is the
// module's answer to this command or a FAIL, never a PASS read from something else.
// Then the location request of the GNSS test: a fix time that is no positive number is refused
// before anything is sent, the request's own answer is read whatever the fix time, a stop counts
// only when it took, and a request found running is not measured through; a receive item after a
// request left running still reads the signal.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include "gnss_acm_laptop.h"
#include "installed_tool.h"

namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// One answer shape against one exchange class.
struct ShapeCase {
  const char* name;
  const char* laptop;
  ToolLink link;
  const char* testbed;  // `testbed` commands before the run, one a line
  const char* rules;    // fault rules, one a line
  const char* commandLine;
  const char* csvLine;  // the line the run's CSV file holds
};
void PrintTo(const ShapeCase& c, std::ostream* os) { *os << c.name; }

class AnswerShapeTest : public InstalledToolTest, public ::testing::WithParamInterface<ShapeCase> {
 protected:
  AnswerShapeTest() : InstalledToolTest(GetParam().laptop) {}
};

TEST_P(AnswerShapeTest, TheVerdictIsThisCommandsAnswerOrAFail) {
  const ShapeCase& c = GetParam();
  UseLink(c.link);
  for (const std::string& command : testsupport::Lines(c.testbed)) {
    if (!command.empty()) {
      ASSERT_EQ(laptop().Testbed(command), 0) << command;
    }
  }
  AddFaults(c.rules);
  EXPECT_EQ(Run(c.commandLine).exitCode, 0);
  EXPECT_THAT(RunCsv(), HasSubstr(std::string(c.csvLine) + "\r\n")) << ModemTrace();
}

const ShapeCase kShapes[] = {
    // --- set: an answer that comes after its window is no answer to the next command ---
    // The restart's OK comes while the tool waits for the module; the polls that follow get only
    // the echo. The queued OK passed the check before.
    {"K414RestartAnsweredLateAndThePollsUnanswered", "wendrick-k414", ToolLink::Com, "",
     "com | AT | answer \\r\\nOK\\r\\n | 2\ncom | AT+CFUN=15 | delay 5000\ncom | AT | silent", "-f:RESET,CHECK",
     "\"RESET_CHECK\",1,\"No Response\",\"N/A\",\"N/A\",\"1\""},

    // --- level read: only the module's level line gives the level ---
    // A line of the module's own before the echo: the level was read from the echoed query
    // (its -1120 is the expected -70 in sixteenths), a PASS whatever the signal.
    {"K414LevelWithAnUnsolicitedLineFirst", "wendrick-k414", ToolLink::Com, "signal set wcdma.1.main -40",
     "com | at@xns:nonsig_rssi* | unsolicited \\r\\n+CREG: 1\\r\\n", "-f:WCDMA_RX,RSSI_MAIN,1,10700,-70,20",
     "\"WCDMA_RX_RSSI_MAIN_B1\",\"FAIL\",\"-40.00\",\"-90\",\"-50\",\"0\""},
    // No level line at all, a line of another sender holding a minus in its place.
    {"K414LevelAnswerWithoutItsLevelLine", "wendrick-k414", ToolLink::Mbim, "signal set wcdma.1.main -62",
     "tunnel | at@xns:nonsig_rssi* | answer \\r\\n+CIEV: 7,-1120\\r\\n\\r\\nOK\\r\\n",
     "-f:WCDMA_RX,RSSI_MAIN,1,10700,-70,20", "\"WCDMA_RX_RSSI_MAIN_B1\",\"FAIL\",\"ERROR\",\"-90\",\"-50\",\"2\""},
    // The diversity level asked for, the line naming the main antenna.
    {"P270DivLevelFromTheMainAntennasLine", "p270", ToolLink::Com, "signal set wcdma.1.div -62",
     "com | at@ucal:ucal_get_rx_ant_rssi() | answer \\r\\nrx_ant_rssi: 0, -70.00 [dBm]\\r\\n\\r\\nOK\\r\\n",
     "-f:WCDMA_RX,RSSI_DIV,1,10700,-70,20", "\"WCDMA_RX_RSSI_DIV_B1\",1,\"ERROR\",\"-90\",\"-50\""},
    // A GSM level query answered only "OK" recorded no row and no verdict.
    {"P270GsmLevelQueryAnsweredOnlyOk", "p270", ToolLink::Com, "signal set gsm.900 -70",
     "com | at@gcal:get_rxlev() | answer \\r\\nOK\\r\\n", "-f:GSM_RX,RSSI,EGSM-900,62,-70,20",
     "\"GSM_RX_RSSI_EGSM-900\",1,\"ERROR\",\"-90\",\"-50\""},
};

INSTANTIATE_TEST_SUITE_P(Shapes, AnswerShapeTest, ::testing::ValuesIn(kShapes),
                         [](const ::testing::TestParamInfo<ShapeCase>& info) { return std::string(info.param.name); });

// The GNSS test over the COM port, at a tenth (see gnss_at_method_test.cpp for why).
class LocationStreamTest : public GnssAcmLaptopTest {
 protected:
  explicit LocationStreamTest(const char* laptopName = "wendrick-k414") : GnssAcmLaptopTest(laptopName, "0.1") {}
  void SetUp() override {
    GnssAcmLaptopTest::SetUp();
    if (IsSkipped()) return;
    UseComPort();
  }
  int Requests() {
    const auto commands = Commands("com");
    return static_cast<int>(std::count_if(commands.begin(), commands.end(), [](const std::string& c) {
      return c.rfind("at+xlcslsr", 0) == 0 || c.rfind("AT+XLCSLSR", 0) == 0;
    }));
  }
  bool RequestRuns() { return laptop.Output("signal").find("location request") != std::string::npos; }
};

class FixTimeTest : public LocationStreamTest, public ::testing::WithParamInterface<const char*> {};

// -5 and 0 ran a request whose answer was never read (its stop went out without an id and the
// output went on); 0000000060 was cut to 000000006, a window of 6 s.
TEST_P(FixTimeTest, AFixTimeThatIsNoPositiveNumberThatFitsIsRefusedBeforeAnythingIsSent) {
  Script("gnss", "[gnss]\nttff_ms=0\n");
  const ToolRun run = Run(std::string("-f:GNSS,") + GetParam() + ",35,50");
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_THAT(run.console, HasSubstr(std::string("GNSS fix time '") + GetParam() + "' is ")) << run.console;
  EXPECT_THAT(run.console, HasSubstr(", nothing run"));
  EXPECT_EQ(Requests(), 0) << ModemTrace();
  EXPECT_FALSE(RequestRuns());
}

INSTANTIATE_TEST_SUITE_P(FixTimes, FixTimeTest, ::testing::Values("-5", "0", "0000000060", "6s"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                           std::string name;
                           for (const char* p = info.param; *p != '\0'; ++p) {
                             name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                           }
                           return "Given_" + name;
                         });

// The request's answer comes after the window of a short fix time: it is still read, and the
// stop names the request. Before, the stop went out without an id and the output went on.
TEST_F(LocationStreamTest, TheRequestsAnswerIsReadWhateverTheFixTime) {
  Script("gnss", "[gnss]\nttff_ms=0\n");
  AddFault("com | at+xlcslsr=* | delay 3000");
  EXPECT_EQ(Run("-f:GNSS,1,35,50").exitCode, 0);
  EXPECT_EQ(Received("com", "at+xlsrstop=0,1"), 1) << ModemTrace();
  EXPECT_EQ(Received("com", "at+xlsrstop=0,"), 0) << ModemTrace();
  EXPECT_FALSE(RequestRuns()) << "the request still streams";
  EXPECT_THAT(RunLog(), HasSubstr("Excute Stop Fix Command Successfully"));
}

// A named stop answered "ERROR" while the output goes on is no stop: the item fails, and the
// request it leaves running is not measured through by the next run, nor does it make a receive
// level pass.
TEST_F(LocationStreamTest, AStopThatDidNotTakeFailsAndTheRequestLeftRunningIsNotMeasuredThrough) {
  Script("gnss", "[gnss]\nttff_ms=2000\n");
  AddFault("com | at+xlsrstop=* | error");
  EXPECT_EQ(Run("-f:GNSS,60,35,50").exitCode, 0);
  EXPECT_TRUE(RequestRuns());
  EXPECT_THAT(RunLog(), Not(HasSubstr("Excute Stop Fix Command Successfully")));
  EXPECT_EQ(Csv(), CsvWith("\"GNSS_ATMETHOD\",\"1\",\"No Response\",\"35\",\"50\",\"1\"\r\n"
                           "\"GNSS_ATMETHOD\",\"1\",\"No Response\",\"N/A\",\"60\",\"1\"\r\n"));

  // The next run finds the output running: a K414 cannot be told which request to stop.
  ASSERT_EQ(laptop.Testbed("faults clear"), 0);
  std::filesystem::remove_all(folder / "LOG");
  const ToolRun second = Run("-f:GNSS,60,35,50");
  EXPECT_EQ(second.exitCode, 0);
  EXPECT_THAT(second.console, HasSubstr("A GNSS location request is already running on the module"));
  EXPECT_EQ(Requests(), 1) << "no request of its own was started";
  EXPECT_EQ(Csv(), CsvWith("\"GNSS_ATMETHOD\",\"1\",\"ERROR\",\"35\",\"50\",\"2\"\r\n"
                           "\"GNSS_ATMETHOD\",\"1\",\"ERROR\",\"N/A\",\"60\",\"2\"\r\n"));

  // A receive item meanwhile records the signal, not the expected level.
  std::filesystem::remove_all(folder / "LOG");
  ASSERT_EQ(laptop.Testbed("signal set wcdma.1.main -40"), 0);
  EXPECT_EQ(Run("-f:WCDMA_RX,RSSI_MAIN,1,10700,-70,20").exitCode, 0);
  EXPECT_THAT(Csv(), HasSubstr("\"WCDMA_RX_RSSI_MAIN_B1\",\"FAIL\",\"-40.00\",\"-90\",\"-50\",\"0\"")) << Csv();
}

class K416LocationStreamTest : public LocationStreamTest {
 protected:
  K416LocationStreamTest() : LocationStreamTest("wendrick-k416") {}
  void SetUp() override {
    LocationStreamTest::SetUp();
    if (IsSkipped()) return;
    Write("Skeleton.ini",
          "[DEVICE_INFO]\r\nMODEL=K416\r\n[CUSTOMER_CATEGORY]\r\nCATEGORY=Velmar\r\n"
          "[MULTIPLE_IDS]\r\nVIDPID_0=VID_5A3D&PID_0D28\r\n[MULTIPLE_IDS_MBIM]\r\nVIDPID_0=VID_5A3D&PID_0D27\r\n");
  }
};

// A K416 takes the stop without an id: the run stops the output it finds, then measures its own.
TEST_F(K416LocationStreamTest, ARequestFoundRunningIsStoppedFirst) {
  Script("gnss", "[gnss]\nttff_ms=2000\n");
  AddFault("com | at+xlsrstop=0,* | error");
  EXPECT_EQ(Run("-f:GNSS,60,35,50").exitCode, 0);
  ASSERT_TRUE(RequestRuns());
  ASSERT_EQ(laptop.Testbed("faults clear"), 0);
  std::filesystem::remove_all(folder / "LOG");
  const int before = static_cast<int>(Commands("com").size());

  EXPECT_EQ(Run("-f:GNSS,60,35,50").exitCode, 0);
  const auto commands = Commands("com");
  const std::vector<std::string> run(commands.begin() + before, commands.end());
  const auto stop = std::find(run.begin(), run.end(), "AT+XLSRSTOP");
  const auto prepare = std::find(run.begin(), run.end(), "at+gtlcsconfig?");
  ASSERT_NE(stop, run.end()) << ModemTrace();
  EXPECT_LT(stop - run.begin(), prepare - run.begin()) << "stopped before the run prepares its own";
  EXPECT_THAT(Csv(), HasSubstr("\"GNSS_ATMETHOD\",\"0\",\"46\",\"35\",\"50\",\"0\"\r\n"));
  EXPECT_FALSE(RequestRuns());
}

}  // namespace
