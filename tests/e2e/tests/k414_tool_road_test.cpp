// The service's K414 road with the real test tool installed as the laptop image ships it: at
// start-up the service rebuilds the placeholder SAR.ini from the laptop model's table file and runs
// the tool twice (body SAR on, then the table), so the module holds the model's table; afterwards
// each decision reaches the module as the tool's "-at:" command.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "service_laptop.h"

namespace {

// The model's table as the module reports it, one entry a band.
std::vector<std::string> Entries(const std::string& rows) {
  std::vector<std::string> entries;
  const std::regex row(R"((\d),([^|]*))");
  const std::regex pair(R"((\d+),("0x[0-9a-f]+"))");
  for (auto it = std::sregex_iterator(rows.begin(), rows.end(), row); it != std::sregex_iterator(); ++it) {
    const std::string technology = (*it)[1];
    const std::string list = (*it)[2];
    for (auto p = std::sregex_iterator(list.begin(), list.end(), pair); p != std::sregex_iterator(); ++p) {
      entries.push_back(technology + "," + (*p)[1].str() + "," + (*p)[2].str());
    }
  }
  return entries;
}

// Each model's table, its rows separated by bars.
constexpr char kWendrickRows[] =
    R"(1,180,"0x1",120,"0x2",120,"0x8",135,"0x10",205,"0x80"|)"
    R"(2,180,"0x1",125,"0x2",180,"0x4",130,"0x8",140,"0x10",125,"0x40",205,"0x80",180,"0x800",180,"0x1000",180,"0x2000"|)"
    R"(2,180,"0x10000",230,"0x20000",230,"0x40000",200,"0x80000",120,"0x1000000",140,"0x2000000",230,"0x8000000",120,"0x20000000",155,"0x2000000000",195,"0x4000000000"|)"
    R"(2,195,"0x8000000000",145,"0x10000000000",170,"0x20000000000",130,"0x20000000000000000")";
constexpr char kBellhornRows[] =
    R"(1,205,"0x1",170,"0x2",170,"0x8",215,"0x10",235,"0x80"|)"
    R"(2,195,"0x1",170,"0x2",200,"0x4",160,"0x8",200,"0x10",155,"0x40",230,"0x80",215,"0x800",210,"0x1000",210,"0x2000"|)"
    R"(2,215,"0x10000",230,"0x20000",230,"0x40000",230,"0x80000",170,"0x1000000",200,"0x2000000",230,"0x8000000",155,"0x20000000",170,"0x2000000000",210,"0x4000000000"|)"
    R"(2,230,"0x8000000000",160,"0x10000000000",210,"0x20000000000",160,"0x20000000000000000")";

class K414ToolRoadTest : public ServiceLaptopTest, public ::testing::WithParamInterface<const char*> {
 protected:
  K414ToolRoadTest() : ServiceLaptopTest(GetParam()) {}

  std::filesystem::path Tool() const { return laptop.DriveC("Windows/SysWOW64/DPR/tessari"); }
  bool Wendrick() const { return std::string(GetParam()).find("wendrick") == 0; }
  // The module's body-SAR on state as `testbed modem` shows it; -1 when it cannot be read.
  int BodySarOn() {
    const std::string modem = laptop.Output("modem");
    std::smatch m;
    return std::regex_search(modem, m, std::regex(R"(body-SAR.*\bon (\d))")) ? std::stoi(m[1].str()) : -1;
  }
  std::string ModemTrace() { return testsupport::ReadFile(laptop.Root() / "trace" / "modem.log"); }
  // Where the module first received the command (any channel; the tunnel's line end written as
  // the text "\r\n"); npos when never.
  std::size_t First(const std::string& command) { return ModemTrace().find("\t" + command + "\\r\\n\t"); }
  int Received(const std::string& command) {
    const std::string trace = ModemTrace();
    const std::string line = "\t" + command + "\\r\\n\t";
    int n = 0;
    for (auto at = trace.find(line); at != std::string::npos; at = trace.find(line, at + 1)) ++n;
    return n;
  }
};

TEST_P(K414ToolRoadTest, StartUpLoadsTheModelsTableAndEachDecisionSwitchesTheModule) {
  ASSERT_TRUE(std::filesystem::is_regular_file(Tool() / "TESSARI_MT_V1.0.7.1.exe")) << "installed with the image";
  ASSERT_EQ(testsupport::ReadFile(Tool() / "SAR.ini"), "dummy\r\n") << "the image ships the placeholder";
  const std::string modelFile = testsupport::ReadFile(Tool() / (Wendrick() ? "WSAR.ini" : "BSAR.ini"));
  ASSERT_NE(modelFile.find("[K414_DPR_PARAM]"), std::string::npos);
  ASSERT_EQ(RunProgram(kService, "-install"), 0);
  ASSERT_EQ(RunStartCommand(), 0);
  EXPECT_EQ(State(), "RUNNING");

  ASSERT_TRUE(WaitUntil([&] { return Log().find("DEBUG\tSar table OK") != std::string::npos; }, 60s)) << Log();
  EXPECT_EQ(testsupport::ReadFile(Tool() / "SAR.ini"), modelFile);
  // Body SAR on first (the check text "ok" is never in the module's "OK": three sends), then the
  // table, then the first evaluation switches DPR off, nothing being near.
  ASSERT_TRUE(WaitUntil([&] { return First("at+bodysaron=0") != std::string::npos; }, 60s)) << ModemTrace();
  EXPECT_EQ(Received("at+bodysaren=1"), 3) << ModemTrace();
  EXPECT_LT(First("at+bodysaren=1"), First("AT+BODYSAR?"));
  EXPECT_LT(First("AT+BODYSAR?"), First("at+bodysaron=0"));
  const std::string table = laptop.Output("modem at 'AT+BODYSAR?'");
  const std::vector<std::string> entries = Entries(Wendrick() ? kWendrickRows : kBellhornRows);
  ASSERT_EQ(entries.size(), 29u);
  for (const std::string& entry : entries) {
    EXPECT_NE(table.find(entry + "\\r\\n"), std::string::npos) << entry << "\n" << table;
  }
  // The tool ran in its folder and its compare passed.
  EXPECT_NE(testsupport::ReadFile(Tool() / "LOG" / "BODYSAR_CHECK_VALUE.txt").find("Compare Module DPR Value With SAR.ini Successfully!"),
            std::string::npos);
  EXPECT_EQ(BodySarOn(), 0);

  // Coolvane not stable (the laptop starts stable), so that proximity alone decides.
  ASSERT_EQ(laptop.Testbed("coolvane unstable"), 0);
  ASSERT_EQ(laptop.Testbed("psensor near"), 0);
  ASSERT_TRUE(WaitUntil([&] { return BodySarOn() == 1; }, 60s)) << laptop.Output("modem");
  const int offsBefore = Received("at+bodysaron=0");
  ASSERT_EQ(laptop.Testbed("display off"), 0);
  ASSERT_TRUE(WaitUntil([&] { return Received("at+bodysaron=0") > offsBefore; }, 60s)) << ModemTrace();
  ASSERT_TRUE(WaitUntil([&] { return BodySarOn() == 0; }, 30s)) << laptop.Output("modem");
  EXPECT_NE(Log().find("DEBUG\tMonitor Off, send DPR Off"), std::string::npos);

  EXPECT_EQ(RunProgram(kService, "-stop"), 0);
  ASSERT_TRUE(WaitUntil([&] { return State() == "STOPPED"; })) << State();
  const std::string scm = ScmTrace();
  const std::regex sequence(
      "Status VELMAR.DARUVI START_PENDING accepts 0x0 checkpoint 1 exit 0\n(.*\n)*"
      ".*Status VELMAR.DARUVI START_PENDING accepts 0x0 checkpoint 2 exit 0\n(.*\n)*"
      ".*Status VELMAR.DARUVI RUNNING accepts 0x4E5 checkpoint 0 exit 0\n(.*\n)*"
      ".*Status VELMAR.DARUVI STOP_PENDING accepts 0x4E5 checkpoint 1 exit 0\n(.*\n)*"
      ".*Status VELMAR.DARUVI STOPPED accepts 0x4E5 checkpoint 0 exit 0\n");
  EXPECT_TRUE(std::regex_search(scm, sequence)) << scm;
  EXPECT_NE(scm.find("FailureActions VELMAR.DARUVI reset 86400 actions 3"), std::string::npos);
  EXPECT_EQ(RunProgram(kService, "-remove"), 0);
}

TEST_P(K414ToolRoadTest, ASarIniThatIsNoPlaceholderIsLeftAlone) {
  std::ofstream(Tool() / "SAR.ini", std::ios::binary) << "dummy \r\nrest\r\n";
  ASSERT_EQ(RunProgram(kService, "-install"), 0);
  ASSERT_EQ(RunStartCommand(), 0);
  ASSERT_TRUE(WaitUntil([&] { return Log().find("DEBUG\tSar table OK") != std::string::npos; }, 60s)) << Log();
  EXPECT_EQ(testsupport::ReadFile(Tool() / "SAR.ini"), "dummy \r\nrest\r\n");
  EXPECT_EQ(Received("at+bodysaren=1"), 3) << ModemTrace();
  EXPECT_EQ(RunProgram(kService, "-stop"), 0);
}

INSTANTIATE_TEST_SUITE_P(Laptops, K414ToolRoadTest, ::testing::Values("wendrick-k414", "bellhorn-k414"), LaptopName);

}  // namespace
