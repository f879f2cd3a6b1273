// The RF measurement items on a testbed laptop whose modem answers each command from scripted
// rules (fault rules with a fixed answer, ERROR or silence), over the module's COM port or its
// MBIM link. The tool's folder C:\Tool is the working directory; the run's files lie in
// C:\Tool\LOG: run log, CSV file, RSSI_output.xml, QV_XML_INFO.ini and the scenario log. The
// daemon runs at the time scale 0.01, the item's own waits at 0.1 (so that an answer has room
// under load).
#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <regex>
#include <string>
#include <vector>

#include "core/globals.h"
#include "core/mbim_port.h"
#include "core/rs232.h"
#include "core/test_record.h"
#include "core/text_helpers.h"
#include "core/xml_result.h"
#include "../../core/tests/link_laptop.h"
#include "../../core/tests/port_settings.h"
#include "files.h"
#include "laptop.h"

// The link tests' laptop, with the tool's Mobile Broadband port made as the tool makes it.
class RxLaptop : public LinkLaptop {
 public:
  using LinkLaptop::LinkLaptop;

  void SetUp() override {
    LinkLaptop::SetUp();
    if (::testing::Test::HasFatalFailure()) return;
    m_pMbimPort = new CMbimPort;  // never deleted, as the tool's
    m_pMbimPort->Init();
  }
};

enum class Link { Com, Mbim };

// The answer text of a command that only succeeds.
inline constexpr const char* kOk = "\\r\\nOK\\r\\n";

// Scripted answers, on every channel: the command (a "*" stands for any text) answered with the
// text (escapes \r, \n), for the first `count` times only when count > 0; answered with ERROR;
// not answered at all.
inline std::string Answer(const std::string& command, const std::string& text, int count = 0) {
  return "any | " + command + " | answer " + text + (count > 0 ? " | " + std::to_string(count) : "");
}
inline std::string Error(const std::string& command) { return "any | " + command + " | error"; }
inline std::string Silent(const std::string& command) { return "any | " + command + " | silent"; }

class RxLinkTest : public LinkTest {
 protected:
  void SetUp() override {
    LinkTest::SetUp();
    if (HasFatalFailure()) return;
    std::error_code ec;
    for (const char* name : {"run.csv", "RSSI_output.xml", "QV_XML_INFO.ini", "log.txt"}) {
      std::filesystem::remove(LogFolder() / name, ec);
    }
    m_iScenarioMode = 1;
    m_bCheckInfoOpen = false;
    CopyText(m_szCategory, "Velmar");
    CopyText(m_szCsvFile, "C:\\Tool\\LOG\\run.csv");
    CopyText(m_szXmlFile, "C:\\Tool\\LOG\\RSSI_output.xml");
    CopyText(m_szXmlFileName, "RSSI_output.xml");
    CopyText(m_szXmlInfoIni, "C:\\Tool\\LOG\\QV_XML_INFO.ini");
    CopyText(m_szScenarioLogFile, "C:\\Tool\\LOG\\log.txt");
    PrepareTestRecord(&stTest, "ITEM");  // again, with the category
  }
  void TearDown() override {
    CloseCom();
    RxLaptop::laptop->Testbed("modem at ATE1");
  }

  // The module's model word and the link the items use.
  void Open(Link link, int comPort, const char* model) {
    CopyText(m_szModel, model);
    CopyText(m_szModuleModel, model);
    CloseCom();
    if (link == Link::Com) {
      m_pComPort = new RS232::CRS232;
      ASSERT_EQ(m_pComPort->Open(PortSettings(comPort)), 0);
      m_bComPortOpen = true;
      m_bUseComPort = true;
    }
  }
  static void CloseCom() {
    delete m_pComPort;
    m_pComPort = nullptr;
    m_bComPortOpen = false;
    m_bUseComPort = false;
  }

  // The start of a further run of the tool in the same folder: its run state, the record as the
  // dispatch presets it, the info file deleted when the run's line names a first antenna.
  static void NextRun(const char* szItem, bool bFirstAntennaLine) {
    ResetRunState();
    m_iScenarioMode = 1;
    m_bComPortOpen = m_pComPort != nullptr;
    PrepareTestRecord(&stTest, szItem);
    std::error_code ec;
    if (bFirstAntennaLine) std::filesystem::remove(LogFolder() / "QV_XML_INFO.ini", ec);
  }

  // Loads the scripted answers (the rules below) in place of those before.
  static void Rules(const std::vector<std::string>& rules) {
    std::string text;
    for (const std::string& rule : rules) text += rule + "\n";
    const auto file = RxLaptop::laptop->Dir() / "rules.txt";
    testsupport::WriteFile(file, text);
    ASSERT_EQ(RxLaptop::laptop->Testbed("faults load " + testsupport::ShellQuote(file.string())), 0);
  }
  // Without the echo a silenced command leaves the COM reply empty.
  static void EchoOff() {
    RxLaptop::laptop->Testbed("modem at ATE0");
    std::error_code ec;
    std::filesystem::remove(Trace(), ec);
  }

  // Runs the item between the XML file's start and end; keeps what it printed.
  int Run(const std::function<int()>& item) {
    WriteXmlResult(XML_START, "start", 0, "start", "start", "start");
    ::testing::internal::CaptureStdout();
    const int result = item();
    console = ::testing::internal::GetCapturedStdout();
    WriteXmlResult(XML_END, "end", 0, "end", "end", "end");
    return result;
  }

  static std::filesystem::path LogFolder() { return RxLaptop::tool / "LOG"; }
  static std::string WithoutStamps(const std::string& text) {
    return std::regex_replace(text, std::regex(R"(\d\d:\d\d:\d\d\.\d\d\d: )"), "");
  }
  static std::string ScenarioLog() { return WithoutStamps(testsupport::ReadFile(LogFolder() / "log.txt")); }
  static std::string Csv() { return testsupport::ReadFile(LogFolder() / "run.csv"); }
  static std::string Xml() { return testsupport::ReadFile(LogFolder() / "RSSI_output.xml"); }
  static std::string InfoFile() { return testsupport::ReadFile(LogFolder() / "QV_XML_INFO.ini"); }

  // The commands the modem received, in order (as the trace writes them, line ends left out),
  // each with its channel when bChannel: "tunnel at@xns:init()".
  static std::vector<std::string> Commands(bool bChannel = false) {
    std::vector<std::string> commands;
    for (const std::string& line : testsupport::Lines(ModemTrace())) {
      const std::size_t first = line.find('\t');
      const std::size_t second = line.find('\t', first + 1);
      const std::size_t third = line.find('\t', second + 1);
      if (third == std::string::npos) continue;
      std::string command = line.substr(second + 1, third - second - 1);
      while (command.size() >= 2 && (command.compare(command.size() - 2, 2, "\\r") == 0 ||
                                     command.compare(command.size() - 2, 2, "\\n") == 0)) {
        command.resize(command.size() - 2);
      }
      if (bChannel) command = line.substr(first + 1, second - first - 1) + " " + command;
      commands.push_back(command);
    }
    return commands;
  }

  std::string console;
};
