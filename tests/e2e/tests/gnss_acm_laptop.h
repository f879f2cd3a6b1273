// The test tool's laptop (tool_laptop.h) with the laptop image installed as well: the GNSS tool,
// the telephony tool and the location service stand in at their Windows paths, scripted through
// <laptop>/gnss_standins/, which also records each run of a tool.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <string>

#include "files.h"
#include "tool_laptop.h"
#include "wait.h"

class GnssAcmLaptopTest : public ToolLaptopTest {
 protected:
  explicit GnssAcmLaptopTest(const char* laptopName = "wendrick-k414", const char* timeScale = "0.01")
      : ToolLaptopTest(laptopName, timeScale) {}

  void SetUp() override {
    ToolLaptopTest::SetUp();
    if (IsSkipped()) return;
    ASSERT_EQ(laptop.Install(), 0);
    // The installed configuration files give way to the test's.
    Write("System.ini", "[CREATE_LOG_FOLDER_PARAM]\r\nVALUE=1\r\n");
    Write("Skeleton.ini", kSkeletonIni);
    Write("bodysar.ini", "[K412_ACM_Port_PARAM]\r\nOPEN_FLAG=0\r\n");
    ASSERT_TRUE(std::filesystem::exists(folder / "OrvikGNSS" / "OrvikGNSS.exe"));
    ASSERT_TRUE(std::filesystem::exists(folder / "KestrelBin" / "KestrelCMD.exe"));
  }

  // A stand-in's script (orvikgnss, kestrelcmd, lfsvc) or the modem's GNSS script (gnss).
  void Script(const std::string& tool, const std::string& text) {
    const auto file = tool == "gnss" ? laptop.Root() / "modem" / "gnss.ini" : laptop.Root() / "gnss_standins" / (tool + ".ini");
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file) << text;
  }
  // The runs of the stand-in tools: "<tool>|<folder>|<command line>" lines.
  std::string ToolRuns() { return testsupport::ReadFile(laptop.Root() / "gnss_standins" / "runs.log"); }
  std::string GnssXml() { return testsupport::ReadFile(folder / "LOG" / "GNSS_output.xml"); }
  std::string Csv() { return LogFile(".csv"); }
  static std::string CsvWith(const std::string& lines) {
    return "\"TEST\",\"STATUS\",\"VALUE\",\"L_LIMIT\",\"U_LIMIT\",\"ERROR_CODE\"\r\n" + lines;
  }
  // The commands the modem received on the channel, in order, each as the trace writes it.
  std::vector<std::string> Commands(const std::string& channel) {
    std::vector<std::string> commands;
    const std::regex field("^[^\\t]*\\t" + channel + "\\t([^\\t]*)\\t");
    for (const std::string& line : testsupport::Lines(ModemTrace())) {
      std::smatch m;
      if (std::regex_search(line, m, field)) commands.push_back(m[1].str());
    }
    return commands;
  }
  std::string ScmTrace() { return testsupport::ReadFile(laptop.Trace("scm.log")); }
  bool PortThere(int number) { return std::filesystem::exists(laptop.Root() / "dev" / ("COM" + std::to_string(number))); }
};
