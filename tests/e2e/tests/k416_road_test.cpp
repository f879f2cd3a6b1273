// The power-reduction road on K416 laptops: the service, the DPR API library and the SAR MBIM
// library installed together, the testbed modem at the other end.
#include <gtest/gtest.h>

#include "service_laptop.h"

namespace {

const char kImeiKey[] = "SYSTEM\\CurrentControlSet\\Services\\VELMAR.DARUVI\\Parameters\\WWAN";

class K416RoadTest : public ServiceLaptopTest, public ::testing::WithParamInterface<const char*> {
 protected:
  K416RoadTest() : ServiceLaptopTest(GetParam()) {}

  // Installs and starts the service and waits until its watchers run (start-up is over).
  void StartService() {
    ASSERT_EQ(RunProgram(kService, "-install"), 0);
    ASSERT_EQ(RunStartCommand(), 0) << ScmTrace();
    ASSERT_TRUE(WaitUntil([&] { return Log().find("CWatcherPSensor running") != std::string::npos; }, 20s)) << Log();
  }
  size_t Count(const std::string& text) {
    std::string log = Log();
    size_t n = 0;
    for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++n;
    return n;
  }
  bool WaitForCount(const std::string& text, size_t count) {
    return WaitUntil([&] { return Count(text) >= count; });
  }
  std::string ModemTrace() { return ReadFile(laptop.Root() / "trace" / "modem.log"); }
};

TEST_P(K416RoadTest, StartRecordsImeiLoadsTheTableAndFollowsTheSensor) {
  StartService();
  // The IMEI record: 15 digits, stored without a terminating NUL; the failure actions were set
  // because none was stored yet.
  std::string imei;
  DWORD type = 0;
  ASSERT_TRUE(ReadValue(kImeiKey, "IMEI", imei, type));
  EXPECT_EQ(type, REG_SZ);
  auto description = ReadFile(laptop.Root() / "laptop.ini");
  std::smatch match;
  ASSERT_TRUE(std::regex_search(description, match, std::regex(R"(imei\s*=\s*(\d{15}))")));
  EXPECT_EQ(imei, match[1].str());
  EXPECT_NE(ScmTrace().find("FailureActions VELMAR.DARUVI reset 86400 actions 3"), std::string::npos);
  // The factory table did not match the model: it was loaded row by row, then verified.
  std::string log = Log();
  EXPECT_NE(log.find("DEBUG\tSAR Table is not correct. Initializing values."), std::string::npos);
  EXPECT_NE(log.find("DEBUG\t120s sleep to allow modem initialization"), std::string::npos);
  EXPECT_NE(log.find("DEBUG\tSet Sar table success."), std::string::npos);
  const bool wendrick = std::string(GetParam()).find("wendrick") == 0;
  EXPECT_NE(log.find(wendrick ? "1,180,\"0x1\",120,\"0x2\",120,\"0x8\",135,\"0x10\",205,\"0x80\""
                              : "1,205,\"0x1\",170,\"0x2\",170,\"0x8\",215,\"0x10\",235,\"0x80\""),
            std::string::npos);
  std::string modem = laptop.Output("modem");
  EXPECT_NE(modem.find(wendrick ? "2,130,\"0x20000000000000000\"" : "2,160,\"0x20000000000000000\""), std::string::npos)
      << modem;

  // Coolvane not stable, display on: proximity switches DPR on and off; a repeated state sends
  // nothing; display off and a stable Coolvane force it off.
  ASSERT_EQ(laptop.Testbed("coolvane unstable"), 0);
  // Past the Coolvane start-up wait (90 s scaled) the watcher watches its value.
  ASSERT_TRUE(WaitForText(LogFile(), "Entry Do loop")) << Log();
  size_t on = Count("response: DPR On OK");
  size_t off = Count("response: DPR Off OK");
  ASSERT_EQ(laptop.Testbed("psensor near"), 0);
  ASSERT_TRUE(WaitForCount("response: DPR On OK", on + 1)) << Log();
  EXPECT_NE(ModemTrace().rfind("sar\tset 1,1,1"), std::string::npos);
  size_t noChange = Count("No Change: DPR is On");
  ASSERT_EQ(laptop.Testbed("display on"), 0);
  ASSERT_TRUE(WaitForCount("No Change: DPR is On", noChange + 1));
  ASSERT_EQ(laptop.Testbed("display off"), 0);
  ASSERT_TRUE(WaitForCount("response: DPR Off OK", off + 1)) << Log();
  ASSERT_EQ(laptop.Testbed("display on"), 0);
  ASSERT_TRUE(WaitForCount("response: DPR On OK", on + 2)) << Log();
  ASSERT_EQ(laptop.Testbed("coolvane stable"), 0);
  ASSERT_TRUE(WaitForCount("response: DPR Off OK", off + 2)) << Log();
  ASSERT_EQ(laptop.Testbed("coolvane unstable"), 0);
  ASSERT_TRUE(WaitForCount("response: DPR On OK", on + 3)) << Log();
  ASSERT_EQ(laptop.Testbed("psensor gone"), 0);
  ASSERT_TRUE(WaitForCount("response: DPR Off OK", off + 3)) << Log();

  // A second start finds the IMEI stored and the table in place: neither is written again.
  ASSERT_EQ(RunProgram(kService, "-stop"), 0);
  ASSERT_TRUE(WaitUntil([&] { return State() == "STOPPED"; })) << State();
  // The program reported itself stopped; it is started again once its process has ended.
  ASSERT_TRUE(WaitUntil([&] { return ScmTrace().find("Exit VELMAR.DARUVI") != std::string::npos; })) << ScmTrace();
  size_t loads = Count("SAR Table is not correct.");
  size_t imeiWrites = Count("IMEI write registry success");
  ASSERT_EQ(RunStartCommand(), 0);
  ASSERT_TRUE(WaitForCount("CWatcherPSensor running", 2));
  EXPECT_EQ(Count("SAR Table is not correct."), loads);
  EXPECT_EQ(Count("IMEI write registry success"), imeiWrites);
  EXPECT_EQ(Count("Service Failure Action settings configured"), 1u);
  ASSERT_EQ(RunProgram(kService, "-stop"), 0);
}

INSTANTIATE_TEST_SUITE_P(Laptops, K416RoadTest, ::testing::Values("wendrick-k416", "bellhorn-k416"), LaptopName);

class K416FaultTest : public ServiceLaptopTest {
 protected:
  static size_t Count(const std::string& text, const std::string& log) {
    size_t n = 0;
    for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++n;
    return n;
  }
  K416FaultTest() : ServiceLaptopTest("wendrick-k416") {}
  std::filesystem::path Installed(const char* file) { return laptop.DriveC("Program Files/Velmar/DPR") / file; }
  void StartAndWaitFor(const std::string& text) {
    ASSERT_EQ(RunProgram(kService, "-install"), 0);
    RunStartCommand();
    ASSERT_TRUE(WaitUntil([&] { return Log().find(text) != std::string::npos; }, 20s)) << Log();
  }
};

TEST_F(K416FaultTest, MissingLibraryIsLoggedAndTheServiceKeepsRunning) {
  std::filesystem::remove(Installed("troxDPRApi.dll"));
  // The table cannot be verified: after its bounded attempts start-up goes on to the watchers.
  StartAndWaitFor("CWatcherPSensor running");
  std::string log = Log();
  EXPECT_NE(log.find("DEBUG\tTroxDPRApi.dll NOT FOUND"), std::string::npos);
  EXPECT_NE(log.find("DEBUG\tTROX error"), std::string::npos);
  EXPECT_EQ(State(), "RUNNING");
  ASSERT_EQ(RunProgram(kService, "-stop"), 0);
}

TEST_F(K416FaultTest, LibraryWithoutMostExportsCountsTheirCallsAsFailed) {
  std::filesystem::copy_file(testsupport::BinDir() / "partial_troxDPRApi.dll", Installed("troxDPRApi.dll"),
                             std::filesystem::copy_options::overwrite_existing);
  StartAndWaitFor("SAR Table is not correct.");
  std::string log = Log();
  for (const char* line : {"setBodySarEn address not loaded", "getbodysaren address not loaded",
                           "setbodysarmode address not loaded", "getbodysarmode address not loaded",
                           "setbodysarprof address not loaded", "getbodysarprof address not loaded",
                           "setbodysarvalue address not loaded", "getbodysarval address not loaded",
                           "setbodySarOn address not loaded", "getbodysaron address not loaded",
                           "setbodysarclear address not loaded", "getimeiinfo address not loaded", "Init fail"}) {
    EXPECT_NE(log.find(std::string("DEBUG\t") + line), std::string::npos) << line;
  }
  EXPECT_EQ(log.find("IsMBIMReady address not loaded"), std::string::npos);
  EXPECT_NE(log.find("DEBUG\tTROX error"), std::string::npos);
  // The table can never be verified: start-up keeps trying until the service stops, and stops.
  ASSERT_EQ(RunProgram(kService, "-stop"), 0);
  ASSERT_TRUE(WaitUntil([&] { return State() == "STOPPED"; })) << State();
}

TEST_F(K416FaultTest, RefusedRowIsSentAgainUntilAccepted) {
  // The profile-1 image of the NVM item refuses the first two writes: row 1 is sent three times.
  ASSERT_EQ(laptop.Testbed("faults add 'nvm | write 0x103d0000 1450* | fail | 2'"), 0);
  StartAndWaitFor("Set Sar table success.");
  std::string log = Log();
  EXPECT_NE(log.find("Error at SarTab: 1,180,\"0x1\",120,\"0x2\",120,\"0x8\",135,\"0x10\",205,\"0x80\"Retrying..."),
            std::string::npos)
      << log;
  EXPECT_GE(Count("Retrying...", log), 1u);
  ASSERT_EQ(RunProgram(kService, "-stop"), 0);
}

TEST_F(K416FaultTest, NoAdapterMeansNoBackEnd) {
  ASSERT_EQ(laptop.Testbed("adapter remove"), 0);
  StartAndWaitFor("ERROR\tWWANDevice not found.");
  ASSERT_TRUE(WaitUntil([&] { return State() == "STOPPED"; })) << State();
}

}  // namespace
