/*
 * Runs one step of the DPR double table for two members, K414 and K416, which share one path and
 * differ only in a constant descriptor. The step's words become a DoubleTableCall, its step picks
 * a switch, compare, enable or set handler, and the handler's status (0 passed, 1 failed) goes to
 * FinishDoubleTableStep for result and verdict. A set step loads its table before it sends
 * anything, so a table that does not load leaves the module as it was. Module answers and the load
 * error text travel through globals.
 */
#include "rftables/double_table_dpr.h"

#include <cstring>

#include "core/globals.h"
#include "core/item_exchange.h"
#include "core/result_writers.h"
#include "core/text_helpers.h"
#include "rftables/double_table_frame.h"
#include "rftables/item_step.h"
#include "rftables/sar_band_table.h"

namespace {

constexpr const char* kSetCommand = "AT+BODYSAR=";
constexpr const char* kTableQuery = "AT+BODYSAR?";

// The set steps use szTableName and the compare step uses szSection, so a new member needs both or
// one half of its steps has no data to work on.
struct DprDoubleMember {
  const char* szTableName;
  const char* szSection;
  bool bK414;  // knows ENABLE and DISABLE; switch and compare answers coded; no table-1 names
};

constexpr DprDoubleMember kK414{"K414_DPR_DOUBLE_TABLE", "K414_DPR_DOUBLE_TABLE_PARAM", true};
constexpr DprDoubleMember kK416{"K416_DPR_DOUBLE_TABLE", "K416_DPR_DOUBLE_TABLE_PARAM", false};

// Loads the step's table into the set command; false (value and code set, nothing sent) when it
// cannot be loaded or the command would not hold it.
bool LoadTable(const DprDoubleMember& member, SarTechnology technology, int iTable, TEST_RECORD* pTest,
               char (&szCommand)[kSarCommandSize]) {
  char szTable[kSarTableTextSize] = {};
  // The chain stops at the first failure, so BuildSarCommand gets only a text that loaded and does
  // not hold "Error". Table 1 with SAR_LTE, for example, is loaded under the key prefix T1_LTE.
  if (LoadSarBandTable(member.szTableName, DoubleTableKeyPrefix(iTable, technology), szTable) != 0 ||
      std::strstr(szTable, "Error") != nullptr || !BuildSarCommand(kSetCommand, Trim(szTable), technology, szCommand)) {
    CopyText(pTest->szTestValue, m_strErrorMessage.GetString());
    CopyText(pTest->szErrorCode, "2");
    return false;
  }
  const bool bLte = technology == SAR_LTE;
  if (iTable == 0) {
    // The log shows the text from its third character on, while the command above was built from
    // the whole trimmed text.
    WriteLog(bLte ? "Get LTE DPR TABLE0 Value From SAR.ini:\n%s" : "Get WCDMA DPR TABLE0 Value From SAR.ini:\n%s",
             szTable + 2);
  } else {
    WriteLog(bLte ? "Get LTE DPR TABLE1 Value From SAR.ini:\n%s" : "Get WCDMA DPR TABLE1 Value From SAR.ini:\n%s",
             szTable + 2);
  }
  return true;
}

int WriteTable(SarTechnology technology, int iTable, const char* szCommand, TEST_RECORD* pTest) {
  if (!SendDoubleTableAt(szCommand, 5000)) return 1;
  CopyText(pTest->szTestValue, "OK");
  // Indexed by table, then by technology: table 1 with SAR_LTE takes kWritten[1][1]. iTable must
  // be 0 or 1, the two values EnterDoubleTableStep gives.
  static constexpr const char* kWritten[2][2] = {
      {"Write DPR TALBE0 WCDMA Value To Module Successfully!\n", "Write DPR TABLE0 LTE Value To Module Successfully!\n"},
      {"Write DPR TABLE1 WCDMA Value To Module Successfully!\n", "Write DPR TABLE1 LTE Value To Module Successfully!\n"}};
  WriteLog("%s", kWritten[iTable][technology == SAR_LTE ? 1 : 0]);
  return 0;
}

int RunSet(const DprDoubleMember& member, const DoubleTableCall& call, TEST_RECORD* pTest) {
  // SetLte gives SAR_LTE and any other step WCDMA, so this must be reached with one of the two set
  // steps only.
  const SarTechnology technology = call.step == DoubleTableStep::SetLte ? SAR_LTE : SAR_WCDMA;
  char szCommand[kSarCommandSize] = {};
  if (!LoadTable(member, technology, call.iTable, pTest, szCommand)) return 1;
  if (technology == SAR_WCDMA) {
    // Only table 0 sets the control mode, so a table-0 WCDMA step without a control word ends
    // here, before the profile or the table is sent. The LTE steps send neither mode nor profile,
    // just the table command.
    if (call.iTable == 0 && !SetControlMode(call.mode, pTest)) return 1;
    if (!SelectProfile("BODYSARPROFILE", call.iTable, pTest)) return 1;
  }
  return WriteTable(technology, call.iTable, szCommand, pTest);
}

int RunCompare(const DprDoubleMember& member, int iTable, TEST_RECORD* pTest) {
  DoubleTableCompare compare{};
  compare.szQuery = kTableQuery;
  compare.iComTimeoutMs = member.bK414 ? 5000 : 2000;
  compare.mbimPath = member.bK414 ? ITEM_MBIM_PLAIN : ITEM_MBIM_BY_MODEL;
  compare.szSection = member.szSection;
  compare.bClampedAs230 = false;
  compare.bCodeOnMismatch = member.bK414;
  compare.szSuccessLog = iTable == 0 ? "\nCompare Module DPR TABLE0 Value With SAR.ini Successfully!\n"
                                     : "\nCompare Module DPR TABLE1 Value With SAR.ini Successfully!\n";
  return CompareDoubleTable(compare, iTable, pTest);
}

// The members differ in timeout and in log and answer form: K414 waits up to 5000 ms on the common
// path, K416 1000 ms with its own options.
int RunSwitch(const DprDoubleMember& member, bool bOn) {
  const char* szCommand = bOn ? "AT+BODYSARON=1" : "AT+BODYSARON=0";
  WriteLog("Command:%s", szCommand);
  if (member.bK414) return SendDoubleTableAt(szCommand, 5000) ? 0 : 1;
  ItemAtOptions options;
  options.mbimPath = ITEM_MBIM_PLAIN;
  options.logForm = ITEM_LOG_RAW;
  options.answerForm = ITEM_ANSWER_AS_VALUE;
  return SendItemAt(szCommand, 1000, options) == ITEM_ANSWER ? 0 : 1;
}

// ENABLE and DISABLE (K414): the query first, the switch only when the module is not already so.
int RunEnable(bool bEnable, TEST_RECORD* pTest) { return SwitchTableUse("BODYSAREN", bEnable, false, pTest); }

int RunDprDoubleTable(const DprDoubleMember& member, const char* szStep, const char* szTable, const char* szRest,
                      TEST_RECORD* pTest) {
  DoubleTableCall call;
  const int iEntry = EnterDoubleTableStep(szStep, szTable, szRest, member.bK414, pTest, &call);
  if (iEntry != kStepGoesOn) return iEntry;
  // Starts as failed, so a step value without a case would be reported as a failure.
  int iStatus = 1;
  switch (call.step) {
    case DoubleTableStep::SwitchOff:
    case DoubleTableStep::SwitchOn:
      iStatus = RunSwitch(member, call.step == DoubleTableStep::SwitchOn);
      break;
    case DoubleTableStep::Compare:
      iStatus = RunCompare(member, call.iTable, pTest);
      break;
    case DoubleTableStep::Enable:
    case DoubleTableStep::Disable:
      iStatus = RunEnable(call.step == DoubleTableStep::Enable, pTest);
      break;
    case DoubleTableStep::SetWcdma:
    case DoubleTableStep::SetLte:
      iStatus = RunSet(member, call, pTest);
      break;
  }
  // The ending is used only when the verdict is recorded under a control-mode name: K416 with
  // TABLE1 in its second rest word gives for example DPR_HW_CONTROL_TABLE1, and K414 keeps
  // _DOUBLETABLE.
  const char* szEnd = !member.bK414 && call.bRestTable1 ? "_TABLE1" : "_DOUBLETABLE";
  return FinishDoubleTableStep(iStatus, call, "DPR", szEnd, pTest);
}

}  // namespace

int TEST_K414_DPR_DOUBLE_TABLE(const char* szStep, const char* szTable, const char* szRest, TEST_RECORD* pTest) {
  return RunDprDoubleTable(kK414, szStep, szTable, szRest, pTest);
}

int TEST_K416_DPR_DOUBLE_TABLE(const char* szStep, const char* szTable, const char* szRest, TEST_RECORD* pTest) {
  return RunDprDoubleTable(kK416, szStep, szTable, szRest, pTest);
}
