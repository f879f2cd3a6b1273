// The XML result file over scenario runs: each run opens it as main does, the runner closes it at
// END_TEST, and after two runs the file is still one well-formed <Results> element.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "../../core/tests/tool_folder.h"
#include "end_of_run.h"
#include "scenario_runner.h"

namespace {

// A small well-formedness check of the writer's XML: one root, every element closed in order,
// nothing but white space outside the root.
::testing::AssertionResult IsOneWellFormedRoot(const std::string& xml, const std::string& root) {
  std::vector<std::string> open;
  int roots = 0;
  size_t at = 0;
  while ((at = xml.find('<', at)) != std::string::npos) {
    const size_t end = xml.find('>', at);
    if (end == std::string::npos) return ::testing::AssertionFailure() << "a tag does not end: " << xml.substr(at);
    const std::string tag = xml.substr(at + 1, end - at - 1);
    at = end + 1;
    if (tag.empty() || tag[0] == '?' || tag[0] == '!') continue;
    if (tag[0] == '/') {
      if (open.empty() || open.back() != tag.substr(1)) {
        return ::testing::AssertionFailure() << "</" << tag.substr(1) << "> closes "
                                             << (open.empty() ? "nothing" : open.back());
      }
      open.pop_back();
      continue;
    }
    const std::string name = tag.substr(0, tag.find_first_of(" \t\r\n/"));
    if (open.empty() && ++roots > 1) return ::testing::AssertionFailure() << "a second root <" << name << ">";
    if (open.empty() && name != root) return ::testing::AssertionFailure() << "root <" << name << ">";
    if (tag.back() != '/') open.push_back(name);
  }
  if (!open.empty()) return ::testing::AssertionFailure() << "<" << open.back() << "> is never closed";
  if (roots != 1) return ::testing::AssertionFailure() << roots << " roots";
  return ::testing::AssertionSuccess();
}

class ScenarioXml : public ToolFolder {
 protected:
  void SetUp() override {
    ToolFolder::SetUp();
    std::filesystem::create_directories(tool_ / "LOG");
    CopyText(m_szSkeletonIni, "C:\\Tool\\Skeleton.ini");
    CopyText(m_szLogDir, "C:\\Tool\\LOG");
    CopyText(m_szLogFile, "C:\\Tool\\LOG\\run.txt");
    CopyText(m_szScenarioLogFile, "C:\\Tool\\LOG\\log.txt");
    CopyText(m_szXmlFileName, "COMMON_output.xml");
    CopyText(m_szXmlFile, "C:\\Tool\\LOG\\COMMON_output.xml");
    CopyText(m_szXmlInfoIni, "C:\\Tool\\LOG\\QV_XML_INFO.ini");
    CopyText(m_szModel, "K414");
    m_iScenarioMode = 1;
    m_bUseComPort = true;  // no port open: the end of the run only closes the XML file
  }
  // One run as main makes it: the XML file opened, then the scenario.
  void Run() {
    m_bXmlNewFile = false;
    m_bCheckInfoOpen = false;
    WriteXmlResult(XML_START, "start", 0, "start", "start", "start");
    MAIN_SKELETON();
  }
};

TEST_F(ScenarioXml, TwoRunsLeaveOneWellFormedResults) {
  Put("Skeleton.ini", "RESET\r\nRSSI_SET_TEST_MODE\r\nEND_TEST\r\n[DEVICE_INFO]\r\nMODEL=K414\r\n");
  Run();
  const std::string first = Bytes(tool_ / "LOG" / "COMMON_output.xml");
  EXPECT_TRUE(IsOneWellFormedRoot(first, "Results")) << first;
  Run();
  const std::string second = Bytes(tool_ / "LOG" / "COMMON_output.xml");
  EXPECT_TRUE(IsOneWellFormedRoot(second, "Results")) << second;
  EXPECT_THAT(second, ::testing::Not(::testing::HasSubstr("\r\n\r\n"))) << "no blank lines";
  EXPECT_THAT(Bytes(tool_ / "LOG" / "log.txt"), ::testing::EndsWith("TEST FINISH RESULT: PASS\r\n"));
}

}  // namespace
