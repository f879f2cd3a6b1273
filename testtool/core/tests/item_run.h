// An item run on a testbed laptop, over the module's COM port: the run's result files in
// C:\Tool\LOG (CSV, XML, scenario log), the console captured, and the lines the run left.
#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "core/result_writers.h"
#include "core/rs232.h"
#include "core/xml_result.h"
#include "link_laptop.h"
#include "port_settings.h"

class ItemRun : public LinkTest {
 protected:
  explicit ItemRun(int port) : port_(port) {}
  void SetUp() override {
    LinkTest::SetUp();
    std::error_code ec;
    for (const char* name : {"run.csv", "out.xml", "scenario.txt"}) std::filesystem::remove(LinkLaptop::tool / "LOG" / name, ec);
    CopyText(m_szCsvFile, "C:\\Tool\\LOG\\run.csv");
    CopyText(m_szXmlFile, "C:\\Tool\\LOG\\out.xml");
    CopyText(m_szXmlFileName, "out.xml");
    CopyText(m_szXmlInfoIni, "C:\\Tool\\LOG\\info.ini");
    CopyText(m_szScenarioLogFile, "C:\\Tool\\LOG\\scenario.txt");
    m_iScenarioMode = 1;
    m_bCheckInfoOpen = false;
    m_pComPort = new RS232::CRS232;
    ASSERT_EQ(m_pComPort->Open(PortSettings(port_)), 0);
    m_bComPortOpen = true;
    UseComScale();
  }
  void TearDown() override {
    delete m_pComPort;
    m_pComPort = nullptr;
    m_bComPortOpen = false;
  }

  // Runs the item between the XML file's start and end, keeping what it printed.
  int Run(const std::function<int()>& item) {
    WriteXmlResult(XML_START, "start", 0, "start", "start", "start");
    ::testing::internal::CaptureStdout();
    const int result = item();
    console = ::testing::internal::GetCapturedStdout();
    WriteXmlResult(XML_END, "end", 0, "end", "end", "end");
    return result;
  }
  static std::string ToolFile(const char* name) { return testsupport::ReadFile(LinkLaptop::tool / "LOG" / name); }
  static std::string Csv() { return ToolFile("run.csv"); }
  static std::string Xml() { return ToolFile("out.xml"); }
  static int Count(const std::string& text, const std::string& part) {
    int n = 0;
    for (std::size_t pos = text.find(part); pos != std::string::npos; pos = text.find(part, pos + 1)) ++n;
    return n;
  }

  std::string console;

 private:
  int port_;
};
