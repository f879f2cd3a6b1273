// The scenario runner.
#include "scenario_runner.h"

#include <cstdio>
#include <cstring>

#include "core/access_code_mask.h"
#include "core/access_level_item.h"
#include "core/check_item.h"
#include "core/control_items.h"
#include "core/globals.h"
#include "core/result_writers.h"
#include "core/text_helpers.h"
#include "core/xml_result.h"
#include "end_of_run.h"
#include "gnss_acm_options.h"
#include "plat/afx_file.h"
#include "plat/clock.h"
#include "plat/misc.h"
#include "plat/text.h"
#include "rf_measure_options.h"
#include "rf_table_options.h"
#include "send_check_at.h"
#include "tx_antenna_options.h"

using namespace plat;

namespace {

// An item as the runner calls it: the line's parameter text in, the item's result out.
using ScenarioItem = int (*)(const char* szParam);

struct ScenarioCommand {
  const char* szName;
  // The item the command runs; null when its item is not part of this build (the command is
  // then unknown to the runner).
  ScenarioItem pfnItem;
};

// The result of a command that runs nothing: the preset's 1 stays.
int RunNothing(const char*) { return stTest.iTestStatus; }

int RunSendCheckAt(const char* szParam) { return TEST_SEND_CHECK_AT(szParam, &stTest); }
int RunCheck(const char* szParam) { return TEST_CHECK(szParam, stTest); }
int RunPsensor(const char* szParam) { return TEST_PSENSOR(szParam, &stTest); }
int RunCheckAccessLevel(const char* szParam) { return TEST_CHECK_ACCESS_LEVEL(szParam, &stTest); }
int RunSwitchSimCardSlot(const char* szParam) { return TEST_SWITCH_SIM_CARD_SLOT(szParam, &stTest); }

// Index = command type.
constexpr ScenarioCommand kCommands[SCENARIO_COMMAND_COUNT] = {
    {"CHECK", RunCheck},
    {"GSM_RX", RunGsmRxCommand},
    {"WCDMA_RX", RunWcdmaRxCommand},
    {"LTE_RX", RunLteRxCommand},
    {"BODYSAR", RunBodySarScenarioCommand},
    {"PSENSOR", RunPsensor},
    {"LTE_TX", RunLteTxCommand},
    {"CHECK_ACCESS_LEVEL", RunCheckAccessLevel},
    {"RTSAR", RunRtsarScenarioCommand},
    {"SEND_CHECK_AT", RunSendCheckAt},
    {"GNSS", RunGnssScenario},
    {"ACM", RunAcmScenario},
    {"GNSS_ATMETHOD", RunGnssAtScenario},
    {"TX_POWER_TUNE", RunTxPowerTuneCommand},
    {"ANT_CONFIG_TABLE", RunAntConfigTableCommand},
    {"SWITCH_SIM_CARD_SLOT", RunSwitchSimCardSlot},
    {"RESET", RunNothing},
    {"RSSI_SET_TEST_MODE", RunNothing},
    {"RSSI_SET_INITIALLIZATION", RunNothing},
    {"RSSI_SET_NORMAL_MODE", RunNothing},
    {"CHECK_TEST_ITEMS_RESULTS", RunNothing},
};

// Whether the command runs an item on this model: types 1 to 3 only on the models that have
// them, the commands of RunNothing never.
bool RunsAnItem(int iType) {
  if (kCommands[iType].pfnItem == RunNothing) return false;
  const auto modelIs = [](const char* szModel) { return std::strcmp(m_szModel, szModel) == 0; };
  switch (iType) {
    case 1:
      return modelIs("P270");
    case 2:
      return modelIs("P270") || modelIs("K412") || modelIs("K414");
    case 3:
      return modelIs("K412") || modelIs("K414");
    default:
      return true;
  }
}

// A line too long for the line buffer is not run, whatever it holds (its tail could be read as a
// command of its own); the run goes on with the next line and the run fails with it. Comments
// stay comments. The line is named by its number and its start, access codes masked.
void RefuseLongLine(int iLineNumber, const char* szHead) {
  static constexpr const char* kFormat = "Scenario line %d is longer than %d characters, not run: %.48s...";
  m_iTestFailed = 1;
  const CString strHead = MaskAccessCode(szHead);
  WriteLog(kFormat, iLineNumber, kScenarioLineSize - 1, strHead.GetString());
  WriteScenarioLog(kFormat, iLineNumber, kScenarioLineSize - 1, strHead.GetString());
}

enum class FirstPass { Ready, NoCheckField };

// The first pass: the item after which the XML result element is closed, named by the last CHECK
// line before END_TEST.
FirstPass FindResultTestItem(CStdioFile& file, char (&szResultTestItem)[kResultTestItemSize]) {
  RewindScenario(file);
  char szText[kScenarioLineSize];
  for (ScenarioRead read; (read = ReadScenarioLine(file, szText)) != ScenarioRead::End;) {
    if (read == ScenarioRead::TooLong) continue;  // refused when the run reaches it
    ScenarioLine line;
    SplitScenarioLine(szText, &line);
    if (IsSkippedScenarioLine(line)) continue;
    if (IsEndTestLine(line)) break;
    if (_stricmp(line.szWord, "CHECK") != 0) continue;
    if (line.szParam[0] == '\0') {
      szResultTestItem[0] = '\0';  // names no item
      continue;
    }
    char szFields[kScenarioLineSize];
    CopyText(szFields, line.szParam);
    char* pField = szFields + std::strspn(szFields, ", \t\r\n");
    if (*pField == '\0') return FirstPass::NoCheckField;
    pField[std::strcspn(pField, ", \t\r\n")] = '\0';
    Trim(pField);
    // A name cut to the buffer names no item either: item names are far shorter.
    FormatText(szResultTestItem, sizeof szResultTestItem, "%s_%s", line.szWord, pField);
    WriteLog("find the last save ResultTestItem:%s", szResultTestItem);
  }
  return FirstPass::Ready;
}

// A scenario that ends before its END_TEST line has not run as written: it ends as failed, its
// files closed as at END_TEST, and MAIN_SKELETON returns 1 (the tool's error exit).
int EndUnfinished(const char* szWhy) {
  m_iTestFailed = 1;
  WriteLog("%s", szWhy);
  WriteScenarioLog("%s", szWhy);
  WriteScenarioLog("TEST FINISH RESULT: FAIL");
  std::printf("%s\nTEST FINISH RESULT: FAIL\n", szWhy);
  std::fflush(stdout);
  FinishTest();
  return 1;
}

}  // namespace

const char* ScenarioCommandName(int iType) {
  if (iType < 0 || iType >= SCENARIO_COMMAND_COUNT) return nullptr;
  return kCommands[iType].szName;
}

int FindScenarioCommand(const char* szWord) {
  if (szWord == nullptr) return -1;
  for (int i = 0; i < SCENARIO_COMMAND_COUNT; ++i) {
    if (kCommands[i].pfnItem != nullptr && _stricmp(szWord, kCommands[i].szName) == 0) return i;
  }
  return -1;
}

int RunTestItem(int iType, const char* szParam) {
  const char* szName = ScenarioCommandName(iType);
  CopyText(stTest.szUpLimit, "N/A");
  CopyText(stTest.szLowLimit, "N/A");
  CopyText(stTest.szTestItem, szName != nullptr ? szName : "");
  std::memset(stTest.szTestValue, 0, sizeof stTest.szTestValue);
  stTest.iTestStatus = 1;
  // Every item starts from error code "0", as a single-item run does: an item that sets none
  // must not report the code of a failed item before it.
  CopyText(stTest.szErrorCode, "0");
  const DWORD dwStart = GetTickCount();
  if (szName != nullptr && kCommands[iType].pfnItem != nullptr) {
    stTest.iTestStatus = kCommands[iType].pfnItem(szParam != nullptr ? szParam : "");
    // An item that failed counts for the final verdict, also one that records its verdict in a
    // form of its own or only shows it.
    if (stTest.iTestStatus == 1 && RunsAnItem(iType)) m_iTestFailed = 1;
  }
  m_fTestTime = static_cast<float>(GetTickCount() - dwStart) / 1000.0f;
  return 0;
}

int MAIN_SKELETON() {
  WriteLog("###MAIN_SKELETON()###");
  CStdioFile file;
  if (!OpenScenarioFile(file, m_szSkeletonIni)) {
    MessageBoxA(nullptr, "Open Scenario File Fail!", "Fatal Error", MB_ICONERROR);
    // Nothing can run: the run still ends properly, with its XML file closed and the link shut.
    return EndUnfinished("Open Scenario File Fail!");
  }

  char szResultTestItem[kResultTestItemSize] = {};
  if (FindResultTestItem(file, szResultTestItem) == FirstPass::NoCheckField) {
    file.Close();
    return EndUnfinished("A CHECK line of the scenario names no item: nothing was run");
  }

  RewindScenario(file);
  char szText[kScenarioLineSize];
  int iLineNumber = 0;
  for (ScenarioRead read; (read = ReadScenarioLine(file, szText)) != ScenarioRead::End;) {
    ++iLineNumber;
    ScenarioLine line;
    SplitScenarioLine(szText, &line);
    if (read == ScenarioRead::TooLong) {
      if (!IsScenarioComment(line)) RefuseLongLine(iLineNumber, szText);
      continue;
    }
    if (IsSkippedScenarioLine(line)) continue;
    if (IsEndTestLine(line)) {
      WriteScenarioLog(m_iTestFailed == 0 ? "TEST FINISH RESULT: PASS" : "TEST FINISH RESULT: FAIL");
      FinishTest();
      file.Close();
      return 0;
    }
    const int iType = FindScenarioCommand(line.szWord);
    if (iType < 0) {
      MessageBoxA(nullptr, line.szWord, "Command Not Found!!", MB_OK);
      continue;
    }
    RunTestItem(iType, line.szParam);
    if (_stricmp(szResultTestItem, stTest.szTestItem) == 0) {
      WriteXmlResult(XML_RESULT_END, "result end", 0, "result end", "result end", "result end");
      WriteLog("find the last save ResultTestItem");
    }
    WriteLog("\t%s ===> Time[%.3f]", ScenarioCommandName(iType), static_cast<double>(m_fTestTime));
  }
  file.Close();
  return EndUnfinished("The scenario ended without END_TEST");
}
