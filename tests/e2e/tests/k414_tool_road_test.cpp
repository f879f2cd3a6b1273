// The service's K414 road with the real test tool installed: each decision reaches the modem as the
// tool's "-at:" command, so the module's body-SAR state follows the proximity sensor and the display.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <string>

#include "service_laptop.h"

namespace {

class K414ToolTest : public ServiceLaptopTest {
 protected:
  K414ToolTest() : ServiceLaptopTest("wendrick-k414") {}

  // The module's body-SAR on state as `testbed modem` shows it; -1 when it cannot be read.
  int BodySarOn() {
    const std::string modem = laptop.Output("modem");
    std::smatch m;
    return std::regex_search(modem, m, std::regex(R"(body-SAR.*\bon (\d))")) ? std::stoi(m[1].str()) : -1;
  }
  std::string ModemTrace() { return testsupport::ReadFile(laptop.Root() / "trace" / "modem.log"); }
  // How often the module received the command over any channel (the trace writes the line end the
  // tunnel carries as the text "\r\n").
  int Received(const std::string& command) {
    const std::string trace = ModemTrace();
    const std::string line = "\t" + command + "\\r\\n\t";
    int n = 0;
    for (auto at = trace.find(line); at != std::string::npos; at = trace.find(line, at + 1)) {
      ++n;
    }
    return n;
  }
};

TEST_F(K414ToolTest, TheModemsBodySarFollowsEachDecision) {
  const auto tool = laptop.DriveC("Windows/SysWOW64/DPR/tessari");
  ASSERT_TRUE(std::filesystem::is_regular_file(tool / "TESSARI_MT_V1.0.7.1.exe")) << "installed with the image";
  std::ofstream(tool / "SAR.ini", std::ios::binary) << "dummy\r\n";
  std::ofstream(tool / "WSAR.ini", std::ios::binary) << "[WCDMA]\r\nBAND1=180\r\n";
  ASSERT_EQ(RunProgram(kService, "-install"), 0);
  ASSERT_EQ(RunStartCommand(), 0);

  // Start-up: body SAR enabled (the check text "ok" is never in the module's "OK": three sends),
  // then the first evaluation switches DPR off, nothing being near.
  ASSERT_TRUE(WaitUntil([&] { return Received("at+bodysaron=0") >= 1; }, 60s)) << ModemTrace();
  EXPECT_EQ(Received("at+bodysaren=1"), 3) << ModemTrace();
  EXPECT_EQ(BodySarOn(), 0);

  ASSERT_EQ(laptop.Testbed("coolvane unstable"), 0);
  ASSERT_EQ(laptop.Testbed("psensor near"), 0);
  ASSERT_TRUE(WaitUntil([&] { return Received("at+bodysaron=1") >= 1; }, 60s)) << ModemTrace();
  ASSERT_TRUE(WaitUntil([&] { return BodySarOn() == 1; }, 30s)) << laptop.Output("modem");

  const int offsBefore = Received("at+bodysaron=0");
  ASSERT_EQ(laptop.Testbed("display off"), 0);
  ASSERT_TRUE(WaitUntil([&] { return Received("at+bodysaron=0") > offsBefore; }, 60s)) << ModemTrace();
  ASSERT_TRUE(WaitUntil([&] { return BodySarOn() == 0; }, 30s)) << laptop.Output("modem");

  // The tool's own record of its last run: the item passed on the module's "OK".
  const std::string csv = [&] {
    std::string last;
    for (const auto& entry : std::filesystem::directory_iterator(tool / "LOG")) {
      if (entry.path().extension() == ".csv" && entry.path().string() > last) last = entry.path().string();
    }
    return last.empty() ? std::string() : testsupport::ReadFile(last);
  }();
  EXPECT_NE(csv.find("\"SEND_CHECK_AT\",\"0\",\"OK\""), std::string::npos) << csv;

  EXPECT_EQ(RunProgram(kService, "-stop"), 0);
  ASSERT_TRUE(WaitUntil([&] { return State() == "STOPPED"; })) << State();
  EXPECT_EQ(RunProgram(kService, "-remove"), 0);
}

}  // namespace
