// TEST_CHECK on a testbed laptop over either link: the module's AT port opened as the tool's COM
// link and the tool's MBIM port on the same module, the result files in C:\Tool\LOG (the XML
// file started), the scenario log on. A case runs the item and returns what it printed; the CSV
// line, the run log's display line, the scenario-log line and the XML element are read back from
// the files.
#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "core/check_item.h"
#include "core/mbim_port.h"
#include "core/rs232.h"
#include "core/xml_result.h"
#include "link_laptop.h"
#include "port_settings.h"

enum class Link { Com, Mbim };
inline std::string LinkName(Link link) { return link == Link::Com ? "Com" : "Mbim"; }
inline void PrintTo(Link link, std::ostream* os) { *os << LinkName(link); }

// A line of the CSV result file of an item with no limits.
inline std::string Line(const char* item, const std::string& status, const char* value, const char* code) {
  return std::string("\"") + item + "\",\"" + status + "\",\"" + value + "\",\"N/A\",\"N/A\",\"" + code + "\"";
}

// The tool's MBIM port, made once per process as the tool makes it.
class CheckLaptop : public LinkLaptop {
 public:
  CheckLaptop(std::string laptop, std::string model) : LinkLaptop(std::move(laptop), std::move(model)) {}
  void SetUp() override {
    LinkLaptop::SetUp();
    m_pMbimPort = new CMbimPort;  // never deleted, as the tool's
    m_pMbimPort->Init();
  }
};

class CheckTest : public LinkTest {
 protected:
  void Open(Link link, int comPort, const char* model) {
    CopyText(m_szModel, model);
    CopyText(m_szCsvFile, "C:\\Tool\\LOG\\run.csv");
    CopyText(m_szScenarioLogFile, "C:\\Tool\\LOG\\log.txt");
    m_iScenarioMode = 1;
    m_iShowPassFailFlag = 0;
    std::error_code ec;
    std::filesystem::remove(LinkLaptop::tool / "LOG" / "run.csv", ec);
    std::filesystem::remove(LinkLaptop::tool / "LOG" / "log.txt", ec);
    PrepareTestRecord(&stTest, "CHECK");
    std::filesystem::remove(LinkLaptop::tool / "LOG" / "COMMON_output.xml", ec);
    CopyText(m_szXmlFile, "C:\\Tool\\LOG\\COMMON_output.xml");
    CopyText(m_szXmlFileName, "COMMON_output.xml");
    CopyText(m_szModuleModel, model);
    m_bCheckInfoOpen = false;
    WriteXmlResult(XML_START, "start", 0, "start", "start", "start");
    if (link == Link::Com) {
      m_pComPort = new RS232::CRS232;
      ASSERT_EQ(m_pComPort->Open(PortSettings(comPort)), 0);
      m_bComPortOpen = true;
      m_bUseComPort = true;
    } else {
      m_bComPortOpen = false;
      m_bUseComPort = false;
    }
    // A check waits 1 s of the laptop's clock for most answers: 500 ms at 0.5 over either link,
    // room for two busy cores under the sanitizers.
    UseScale(0.5);
  }
  void TearDown() override {
    delete m_pComPort;
    m_pComPort = nullptr;
    m_bComPortOpen = false;
    LinkLaptop::laptop->Testbed("modem at ATE1");
  }

  // Runs the item; returns its console output.
  std::string Run(const std::string& param, int expected) {
    ::testing::internal::CaptureStdout();
    const int result = TEST_CHECK(param.c_str(), stTest);
    std::string console = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(result, expected) << param;
    EXPECT_EQ(stTest.iTestStatus, expected == 1101 ? 1 : expected);
    return console;
  }
  static std::string LogFile(const char* name) {
    return std::regex_replace(testsupport::ReadFile(LinkLaptop::tool / "LOG" / name),
                              std::regex(R"(\d\d:\d\d:\d\d\.\d\d\d: )"), "");
  }
  static std::string Csv() { return LogFile("run.csv"); }

  // The item's Data line in the run's CHECK_INFO element of the XML file (the run ended first).
  void ExpectXmlElement(int status, const std::string& value) {
    const std::string xml = EndXml();
    EXPECT_THAT(xml, ::testing::HasSubstr(std::string("<Result name = \"CHECK_INFO\" status = \"") +
                                          (status == 0 ? "1" : "0") + "\""));
    EXPECT_THAT(xml, ::testing::HasSubstr("<Data name=\"" + XmlText(stTest.szTestItem) + "\" value=\"" +
                                          XmlText(value) + "\"/>\r\n"));
    EXPECT_EQ(xml.find("<Data name=\"CHECK_"), xml.rfind("<Data name=\"CHECK_")) << "one element";
  }
  void ExpectNoXmlElement() { EXPECT_THAT(EndXml(), ::testing::Not(::testing::HasSubstr("CHECK_"))); }
  static std::string ScenarioLog() { return LogFile("log.txt"); }
  static std::string EndXml() {
    WriteXmlResult(XML_END, "end", 0, "end", "end", "end");
    return testsupport::ReadFile(LinkLaptop::tool / "LOG" / "COMMON_output.xml");
  }
  static std::string XmlText(const std::string& text) {
    std::string out;
    for (char c : text) {
      switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&apos;"; break;
        default: out += c;
      }
    }
    return out;
  }
  // The AT commands the modem received, in order.
  static std::vector<std::string> Commands() {
    std::vector<std::string> commands;
    const std::string trace = ModemTrace();
    std::size_t pos = 0;
    while (pos < trace.size()) {
      const std::size_t end = trace.find('\n', pos);
      const std::string line = trace.substr(pos, end - pos);
      const std::size_t first = line.find('\t');
      const std::size_t second = line.find('\t', first + 1);
      const std::size_t third = line.find('\t', second + 1);
      if (third != std::string::npos) {
        std::string command = line.substr(second + 1, third - second - 1);
        while (command.size() >= 2 && (command.compare(command.size() - 2, 2, "\\r") == 0 ||
                                       command.compare(command.size() - 2, 2, "\\n") == 0)) {
          command.resize(command.size() - 2);
        }
        if (command.rfind("AT", 0) == 0 || command.rfind("at", 0) == 0) commands.push_back(command);
      }
      if (end == std::string::npos) break;
      pos = end + 1;
    }
    return commands;
  }
};
