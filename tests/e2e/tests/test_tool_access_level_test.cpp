// The test tool's security access level options on testbed laptops with the tool installed, run
// from its folder over the COM port and over Mobile Broadband: the level opened from 0 and found
// open at 3 with the verdict words a K414 and a K416 station show, checked, closed again, and the
// access codes taken from the station's settings and never written to the tool's logs.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "installed_tool.h"

namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

constexpr char kFirstCode[] = "0x35,0x38,0x32,0x37,0x38,0x35,0x37,0x32";
constexpr char kSecondCode[] = "0x37,0x32,0x35,0x38,0x38,0x32,0x37,0x35,0x32,0x38,0x37,0x37,0x35,0x32,0x38";

struct Station {
  const char* name;
  const char* laptop;
  const char* model;
  const char* openedWord;  // the verdict word of an open from level 0
  bool secondCode;         // the module asks for the second code too
};
void PrintTo(const Station& s, std::ostream* os) { *os << s.name; }

class AccessLevelTest : public InstalledToolTest, public ::testing::WithParamInterface<std::tuple<ToolLink, Station>> {
 protected:
  AccessLevelTest() : InstalledToolTest(std::get<1>(GetParam()).laptop) {}

  ToolLink Link() const { return std::get<0>(GetParam()); }
  const Station& Case() const { return std::get<1>(GetParam()); }
  std::string Channel() const { return Link() == ToolLink::Com ? "com" : "tunnel"; }

  // Runs the option on a fresh LOG folder; its console, the commands the module got for it.
  InstalledToolRun RunOption(const std::string& option) {
    ClearLogFolder();
    sent_ = Commands(Channel()).size();
    const InstalledToolRun run = Run(option);
    EXPECT_EQ(run.exitCode, 0) << option;
    // The codes are the station's secret: neither the run log nor the console shows them.
    for (const char* code : {kFirstCode, kSecondCode}) {
      EXPECT_THAT(RunLog(), Not(HasSubstr(code))) << option;
      EXPECT_THAT(run.console, Not(HasSubstr(code))) << option;
    }
    return run;
  }
  // The security commands of the last run, each code shown by its first byte.
  std::vector<std::string> SecCommands() {
    const auto all = Commands(Channel());
    std::vector<std::string> sec;
    for (auto it = all.begin() + static_cast<long>(std::min(sent_, all.size())); it != all.end(); ++it) {
      if (it->rfind("at@sec:", 0) != 0) continue;
      sec.push_back(it->rfind("at@sec:code_verify(3,{", 0) == 0 ? it->substr(0, 26) : *it);
    }
    return sec;
  }

  std::size_t sent_ = 0;
};

TEST_P(AccessLevelTest, OpensFromLevelZeroFindsItOpenChecksAndClosesIt) {
  const Station& s = Case();
  UseLink(Link());

  // Level 0: both codes (where the module asks for the second) open it; a K414 must restart for
  // the level to hold, a K416 not.
  InstalledToolRun run = RunOption("-f:CHECK_ACCESS_LEVEL_ON");
  EXPECT_EQ(Csv(), kCsvHeader + QuotedLine("CHECK_ACCESS_LEVEL_ON", "0", "OK") + "\r\n");
  EXPECT_THAT(run.console, HasSubstr(QuotedLine("CHECK_ACCESS_LEVEL_ON", s.openedWord, "OK") + "\n"));
  EXPECT_EQ(Xml(), OneResultXml("CHECK_INFO", s.model, 0, "CHECK_ACCESS_LEVEL_ON", "OK"));
  if (s.secondCode) {
    EXPECT_THAT(SecCommands(), ElementsAre("at@sec:status_info()", "at@sec:code_verify(3,{0x35", "at@sec:code_verify(3,{0x37",
                                           "at@sec:status_info()", "at@sec:hw_details()"));
  } else {
    EXPECT_THAT(SecCommands(), ElementsAre("at@sec:status_info()", "at@sec:code_verify(3,{0x35", "at@sec:status_info()",
                                           "at@sec:hw_details()"));
  }
  EXPECT_THAT(RunLog(), HasSubstr("open security access\r\n"));

  // Level 3: nothing to open.
  run = RunOption("-f:CHECK_ACCESS_LEVEL_ON");
  EXPECT_THAT(run.console, HasSubstr(QuotedLine("CHECK_ACCESS_LEVEL_ON", "PASS", "OK") + "\n"));
  EXPECT_THAT(SecCommands(), ElementsAre("at@sec:status_info()"));
  EXPECT_THAT(RunLog(), HasSubstr("access level is already on\r\n"));

  run = RunOption("-f:CHECK_ACCESS_LEVEL");
  EXPECT_EQ(Csv(), kCsvHeader + QuotedLine("CHECK_ACCESS_LEVEL", "0", "OK") + "\r\n");
  EXPECT_THAT(run.console, HasSubstr(QuotedLine("CHECK_ACCESS_LEVEL", "PASS", "OK") + "\n"));
  EXPECT_EQ(Xml(), OneResultXml("CHECK_INFO", s.model, 0, "CHECK_ACCESS_LEVEL", "OK"));

  // Closing writes its short lines and no XML element.
  run = RunOption("-f:CHECK_ACCESS_LEVEL_OFF");
  EXPECT_EQ(Csv(), std::string(kCsvHeader) + "\"CHECK_ACCESS_LEVEL_OFF\",\"0\",\"N/A\",\"N/A\",\"N/A\"\r\n");
  EXPECT_THAT(run.console, HasSubstr("\"CHECK_ACCESS_LEVEL_OFF\",\"REBOOT\",\"N/A\",\"N/A\",\"N/A\"\n"));
  EXPECT_EQ(Xml(), kEmptyXml);
  EXPECT_THAT(SecCommands(), ElementsAre("at@sec:status_info()", "at@sec:code_clear(0)", "at@sec:status_info()",
                                         "at@sec:hw_details()"));
  run = RunOption("-f:CHECK_ACCESS_LEVEL_OFF");
  EXPECT_THAT(run.console, HasSubstr("\"CHECK_ACCESS_LEVEL_OFF\",\"PASS\",\"N/A\",\"N/A\",\"N/A\"\n"));

  // Level 0 again: the check fails without a value.
  run = RunOption("-f:CHECK_ACCESS_LEVEL");
  EXPECT_EQ(Csv(), kCsvHeader + QuotedLine("CHECK_ACCESS_LEVEL", "1", "") + "\r\n");
  EXPECT_THAT(run.console, HasSubstr(QuotedLine("CHECK_ACCESS_LEVEL", "FAIL", "") + "\n"));
  EXPECT_EQ(Xml(), OneResultXml("CHECK_INFO", s.model, 1, "CHECK_ACCESS_LEVEL", ""));
}

TEST_P(AccessLevelTest, TheCodesAreTheStationsSettings) {
  const Station& s = Case();
  UseLink(Link());
  // A station whose first code is not the module's: the module stays closed.
  SetSystemIni("SECURITY_ACCESS_PARAM", "FIRST_CODE", "0x31,0x32,0x33,0x34,0x35,0x36,0x37,0x38");
  InstalledToolRun run = RunOption("-f:CHECK_ACCESS_LEVEL_ON");
  EXPECT_EQ(Csv(), kCsvHeader + QuotedLine("CHECK_ACCESS_LEVEL_ON", "1", "ERROR", "N/A", "2") + "\r\n");
  EXPECT_THAT(run.console, HasSubstr(QuotedLine("CHECK_ACCESS_LEVEL_ON", "FAIL", "ERROR", "N/A", "2") + "\n"));
  EXPECT_EQ(Xml(), OneResultXml("CHECK_INFO", s.model, 1, "CHECK_ACCESS_LEVEL_ON", "ERROR"));
  EXPECT_THAT(ModemTrace(), HasSubstr("at@sec:code_verify(3,{0x31,0x32,0x33,0x34,0x35,0x36,0x37,0x38})"));
  EXPECT_THAT(RunLog(), Not(HasSubstr("0x31,0x32")));
  EXPECT_THAT(RunLog(), HasSubstr("open security access fail.\r\n"));

  // The right codes written as the station keeps them open it.
  SetSystemIni("SECURITY_ACCESS_PARAM", "FIRST_CODE", kFirstCode);
  SetSystemIni("SECURITY_ACCESS_PARAM", "SECOND_CODE", kSecondCode);
  run = RunOption("-f:CHECK_ACCESS_LEVEL_ON");
  EXPECT_THAT(run.console, HasSubstr(QuotedLine("CHECK_ACCESS_LEVEL_ON", s.openedWord, "OK") + "\n"));
}

INSTANTIATE_TEST_SUITE_P(
    Stations, AccessLevelTest,
    ::testing::Combine(::testing::Values(ToolLink::Com, ToolLink::Mbim),
                       ::testing::Values(Station{"K414", "wendrick-k414", "K414", "REBOOT", true},
                                         Station{"K416", "wendrick-k416", "K416", "PASS", false})),
    [](const auto& info) { return ToolLinkName(std::get<0>(info.param)) + "_" + std::get<1>(info.param).name; });

}  // namespace
