#include "gnss_acm_options.h"

#include <cstdio>
#include <cstring>

#include "command_line.h"
#include "core/globals.h"
#include "core/result_writers.h"
#include "core/test_record.h"
#include "core/xml_result.h"
#include "rfmeasure/acm_port.h"
#include "rfmeasure/gnss_at_item.h"
#include "rfmeasure/gnss_tool_item.h"

namespace {

// An option of this group: the record preset with the name, the item run with the command line
// from the tool word on, its result stored and the XML result element closed. A tail too long
// for its buffer ends the run with the command-line error.
DispatchEnd RunToolTailOption(const char* szWord, const char* szName, int (*pfnItem)(const char*, TEST_RECORD*)) {
  char szParam[kToolParamSize] = {};
  if (!TakeToolTail(szWord, szParam)) return DISPATCH_PARAM_ERROR;
  PrepareTestRecord(&stTest, szName);
  stTest.iTestStatus = pfnItem(szParam, &stTest);
  WriteXmlResult(XML_RESULT_END, "result end", 0, "result end", "result end", "result end");
  return DISPATCH_ITEM_RAN;
}

int AcmItemOfTheRun(const char* szParam, TEST_RECORD* pTest) {
  return m_iAcmToolMode == 1 ? TEST_ACM_ATMETHOD(szParam, pTest) : TEST_ACM(szParam, pTest);
}

}  // namespace

DispatchEnd RunOrvikGnssOption() { return RunToolTailOption("OrvikGNSS.exe", "GNSS", TEST_GNSS); }
DispatchEnd RunKestrelOption() { return RunToolTailOption("KestrelCMD.exe", "ACM", AcmItemOfTheRun); }
DispatchEnd RunGnssAtOption() { return RunToolTailOption("GNSS", "GNSS_ATMETHOD", TEST_GNSS_ATMETHOD); }

int RunGnssScenario(const char* szParam) { return TEST_GNSS(szParam, &stTest); }
int RunAcmScenario(const char* szParam) { return TEST_ACM(szParam, &stTest); }
int RunGnssAtScenario(const char* szParam) { return TEST_GNSS_ATMETHOD(szParam, &stTest); }

bool OpenAcmPortAtStartUp() {
  if (std::strstr(m_szModel, "K412") != nullptr || !ContainsWordNoCase(m_szCmdLineBuffer, "debug on")) return true;
  if (OpenAcmPortByTool() != 0) return true;
  WriteLog("Excute: KestrelCMD.exe debug on");
  std::printf("Excute: KestrelCMD.exe debug on\n");
  WriteLog("\"ACM\",\"FAIL\",\"\",\"N/A\",\"N/A\"");
  std::printf("\"ACM\",\"FAIL\",\"\",\"N/A\",\"N/A\"");
  PrintFailBanner();
  return false;
}
