// TEST_CHECK on a testbed laptop over either link: the module's AT port opened as the tool's COM
// link and the tool's MBIM port on the same module, the result files in C:\Tool\LOG, the scenario
// log on. A case runs the item and returns what it printed; the CSV line, the run log's display
// line and the scenario-log line are read back from the files.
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

// The XML elements the items hand to the XML writer, as "kind|name|status|value|low|up" (this
// stands in for the writer until it is linked).
inline std::vector<std::string> g_xmlElements;
__attribute__((weak)) int WriteXmlResult(int iKind, const char* szName, int iStatus, const char* szValue,
                                         const char* szLowLimit, const char* szUpLimit) {
  g_xmlElements.push_back(std::to_string(iKind) + "|" + szName + "|" + std::to_string(iStatus) + "|" + szValue + "|" +
                          szLowLimit + "|" + szUpLimit);
  return 0;
}

enum class Link { Com, Mbim };
inline std::string LinkName(Link link) { return link == Link::Com ? "Com" : "Mbim"; }
inline void PrintTo(Link link, std::ostream* os) { *os << LinkName(link); }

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
    g_xmlElements.clear();
    if (link == Link::Com) {
      m_pComPort = new RS232::CRS232;
      COM_SETTINGS settings{1, comPort, 115200, 0, 8, 1, 1, 1};
      ASSERT_EQ(m_pComPort->Open(settings), 0);
      m_bComPortOpen = true;
      m_bUseComPort = true;
    } else {
      m_bComPortOpen = false;
      m_bUseComPort = false;
    }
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
  static std::string ScenarioLog() { return LogFile("log.txt"); }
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
        commands.push_back(command);
      }
      if (end == std::string::npos) break;
      pos = end + 1;
    }
    return commands;
  }
};
