/*
 * Runs one step of the TAS double table for K414 and K416 on a shared path, with a constant
 * descriptor for their differences. The parsed call selects a switch, compare, enable or set
 * handler, whose status FinishDoubleTableStep turns into the result. The set step for WCDMA is the
 * long one: table 0 first clears the module's table and sets mode and parameters, then the profile
 * is chosen and the table written, and K416 adds a band-5 override in NVM. Each part starts only
 * if the one before it passed, and nothing already sent is rolled back.
 */
#include "rftables/double_table_tas.h"

#include <cstdio>
#include <cstring>

#include "core/globals.h"
#include "core/item_exchange.h"
#include "core/result_writers.h"
#include "core/text_helpers.h"
#include "plat/clock.h"
#include "rftables/double_table_frame.h"
#include "rftables/item_step.h"
#include "rftables/sar_band_table.h"
#include "rftables/tas_items.h"

namespace {

constexpr const char* kSetCommand = "AT+GTTAS=";
constexpr const char* kTableQuery = "AT+GTTAS?";
constexpr const char* kResetNote = "Note:Please Reset Your Device!!!\n\n";
// Used as the index into overrideVals, while kOverrideElements below is the count; row 5 is inside
// the list only if the count is at least 6.
constexpr int kOverrideRow = 5;       // the WCDMA band-5 row of the override list
constexpr int kOverrideElements = 6;  // the rows in use once the band-5 row is written

struct TasDoubleMember {
  const char* szTableName;
  const char* szSection;
  bool bK416;  // band-5 override in NVM; switch answers as value; a failed compare keeps the code
};

constexpr TasDoubleMember kK414{"K414_TAS_DOUBLE_TABLE", "K414_TAS_DOUBLE_TABLE_PARAM", false};
constexpr TasDoubleMember kK416{"K416_TAS_DOUBLE_TABLE", "K416_TAS_DOUBLE_TABLE_PARAM", true};

void Fail(TEST_RECORD* pTest, const char* szValue, const char* szErrorCode) {
  CopyText(pTest->szTestValue, szValue);
  CopyText(pTest->szErrorCode, szErrorCode);
}

bool LoadTable(const TasDoubleMember& member, SarTechnology technology, int iTable, TEST_RECORD* pTest,
               char (&szCommand)[kSarCommandSize]) {
  char szTable[kSarTableTextSize] = {};
  // Everything that can fail without the module is done here, before the first command: loading,
  // the search for "Error" and building the command. The record then gets the text of
  // m_strErrorMessage.
  if (LoadSarBandTable(member.szTableName, DoubleTableKeyPrefix(iTable, technology), szTable) != 0 ||
      std::strstr(szTable, "Error") != nullptr || !BuildSarCommand(kSetCommand, Trim(szTable), technology, szCommand)) {
    Fail(pTest, m_strErrorMessage.GetString(), "2");
    return false;
  }
  const bool bLte = technology == SAR_LTE;
  if (iTable == 0) {
    WriteLog(bLte ? "Get LTE TAS TABLE0 Value From SAR.ini:\n%s" : "Get WCDMA TAS TABLE0 Value From SAR.ini:\n%s",
             szTable + 2);
  } else {
    WriteLog(bLte ? "Get LTE TAS TABLE1 Value From SAR.ini:\n%s" : "Get WCDMA TAS TABLE1 Value From SAR.ini:\n%s",
             szTable + 2);
  }
  return true;
}

// TAS on, the table cleared and the clear checked, TAS on again and checked: the start of the
// table-0 WCDMA step. False when the step must end.
bool ClearAndEnable(TEST_RECORD* pTest) {
  // The clear follows only if this first enable was answered. A missing answer to any command ends
  // the step at once and leaves the module in the state reached so far.
  if (!SendDoubleTableAt("AT+GTTASEN=1", 2000)) return false;
  if (!SendDoubleTableAt("AT+GTTASCLEAR", 2000)) return false;
  plat::Sleep(1000);
  if (!SendDoubleTableAt(kTableQuery, 2000)) return false;
  // Judges the answer to the table query just sent, so no other command may come between the two.
  if (!IsTasTableCleared(m_szAtResponse)) {
    Fail(pTest, "ERROR", "2");
    WriteLog("%s", "Clear Settings To Restore Defaults Unsuccessfully !\n");
    return false;
  }
  WriteLog("%s", "Clear Settings To Restore Defaults Successfully !\n");
  // Enables TAS a second time, after the clear, and reads the state back, so the later parts start
  // from a confirmed "+GTTASEN: 1" and not from the setting made before the clear.
  if (!SendDoubleTableAt("AT+GTTASEN=1", 2000)) return false;
  if (!SendDoubleTableAt("AT+GTTASEN?", 2000)) return false;
  if (std::strstr(m_szAtResponse, "+GTTASEN: 1") == nullptr) {
    Fail(pTest, "ERROR", "2");
    return false;
  }
  return true;
}

// The four TAS parameters set and read back; true when they passed or were left out.
bool SetParameters(TEST_RECORD* pTest) {
  int aiValues[kTasParameterCount] = {};
  const TasParameterState state = GetTasParameters(aiValues);
  // Parameters that were left out count as passed and send nothing, so the module keeps the
  // configuration it has.
  if (state == TAS_PARAMETERS_ABSENT) return true;
  // Stops before the set command is formatted, so values that are too large never reach the
  // module.
  if (state == TAS_PARAMETERS_TOO_LARGE) {
    Fail(pTest, "ERROR", "2");
    return false;
  }
  char szSet[kItemCommandSize];
  // The values 1, 2, 3 and 4 are sent as AT+GTTASCFG=1,2,3,4 and must come back as "+GTTASCFG:
  // 1,2,3,4"; their order in aiValues is the order in the command.
  FormatText(szSet, sizeof szSet, "AT+GTTASCFG=%d,%d,%d,%d", aiValues[0], aiValues[1], aiValues[2], aiValues[3]);
  if (!SendDoubleTableAt(szSet, 2000)) return false;
  plat::Sleep(1000);
  if (!SendDoubleTableAt("AT+GTTASCFG?", 2000)) return false;
  char szExpected[kItemCommandSize];
  FormatText(szExpected, sizeof szExpected, "+GTTASCFG: %d,%d,%d,%d", aiValues[0], aiValues[1], aiValues[2],
             aiValues[3]);
  if (std::strstr(m_szAtResponse, szExpected) == nullptr) {
    Fail(pTest, "ERROR", "2");
    return false;
  }
  return true;
}

// K416: the table's band-5 value as the WCDMA override row 5 of the table's NVM DPR table, stored
// and read back. The table stays written whatever happens here.
int WriteBand5Override(int iTable, TEST_RECORD* pTest) {
  // Each table has its own global for the band-5 value. It has to be filled before this runs; a
  // value with a sign, a space or other non-digit fails before any NVM command is sent.
  const plat::CString& strValue = iTable == 0 ? m_strT0WcdmaB5 : m_strT1WcdmaB5;
  int iValue = 0;
  if (!IsAllDigits(strValue.GetString()) || !ParseInt32(strValue.GetString(), &iValue)) {
    Fail(pTest, "ERROR", "2");
    return 1;
  }
  char szRow[kItemCommandSize];
  // The same text is written and later searched for in the read-back, so its form must match the
  // module's output exactly. A value of 200 gives {6,0,200,200,200,200}.
  FormatText(szRow, sizeof szRow, "{%d,0,%d,%d,%d,%d}", kOverrideElements, iValue, iValue, iValue, iValue);
  char szCommand[kItemCommandSize];
  // The table number is also the index into dpr_table, so table 1 changes dpr_table[1] and leaves
  // the entry of table 0 alone.
  FormatText(szCommand, sizeof szCommand, "at@nvm:cal_ta_sar.dpr_table[%d].dpr_3g.numOverrideElts=%d", iTable,
             kOverrideElements);
  if (!SendDoubleTableAt(szCommand, 2000)) return 1;
  plat::Sleep(200);
  FormatText(szCommand, sizeof szCommand, "at@nvm:cal_ta_sar.dpr_table[%d].dpr_3g.overrideVals[%d]=%s", iTable,
             kOverrideRow, szRow);
  if (!SendDoubleTableAt(szCommand, 2000)) return 1;
  plat::Sleep(200);
  // The store comes after both count and row are written, so that one store covers the two
  // changes; a failure before it ends the step with nothing stored.
  if (!SendDoubleTableAt("at@nvm:store_nvm(cal_ta_sar)", 2000)) return 1;
  plat::Sleep(500);
  FormatText(szCommand, sizeof szCommand, "at@nvm:cal_ta_sar.dpr_table[%d].dpr_3g.numOverrideElts?", iTable);
  if (!SendDoubleTableAt(szCommand, 2000)) return 1;
  // Adding the count to '0' gives the character '6'. This works only while kOverrideElements is a
  // single digit; from 10 on it would search for the wrong character.
  if (std::strchr(m_szAtResponse, '0' + kOverrideElements) == nullptr) {
    Fail(pTest, "ERROR", "2");
    return 1;
  }
  plat::Sleep(200);
  FormatText(szCommand, sizeof szCommand, "at@nvm:cal_ta_sar.dpr_table[%d].dpr_3g.overrideVals[%d]?", iTable,
             kOverrideRow);
  if (!SendDoubleTableAt(szCommand, 2000)) return 1;
  // The row is looked for anywhere in the answer, so text around it does not matter, but different
  // spacing inside the braces fails the step.
  if (std::strstr(m_szAtResponse, szRow) == nullptr) {
    Fail(pTest, "ERROR", "2");
    return 1;
  }
  WriteLog("%s", iTable == 0 ? "Check Table0 WCDMA Band5 Setting Successfully!\n"
                             : "Check Table1 WCDMA Band5 Setting Successfully!\n");
  CopyText(pTest->szTestValue, "OK");
  return 0;
}

int WriteTable(SarTechnology technology, int iTable, const char* szCommand, TEST_RECORD* pTest) {
  if (!SendDoubleTableAt(szCommand, 1000)) return 1;
  CopyText(pTest->szTestValue, "OK");
  // The first index is the table and the second is 1 for LTE, so table 0 with SAR_LTE logs the LTE
  // TABLE0 line.
  static constexpr const char* kWritten[2][2] = {
      {"Write TAS WCDMA TABLE0 Value To Module Successfully!\n", "Write TAS LTE TABLE0 Value To Module Successfully!\n"},
      {"Write TAS WCDMA TABLE1 Value To Module Successfully!\n", "Write TAS LTE TABLE1 Value To Module Successfully!\n"}};
  WriteLog("%s", kWritten[iTable][technology == SAR_LTE ? 1 : 0]);
  return 0;
}

int RunSet(const TasDoubleMember& member, const DoubleTableCall& call, TEST_RECORD* pTest) {
  const SarTechnology technology = call.step == DoubleTableStep::SetLte ? SAR_LTE : SAR_WCDMA;
  char szCommand[kSarCommandSize] = {};
  if (!LoadTable(member, technology, call.iTable, pTest, szCommand)) return 1;
  // LTE needs only its table command; clear, mode, parameters and profile belong to the WCDMA
  // steps.
  if (technology == SAR_LTE) return WriteTable(technology, call.iTable, szCommand, pTest);
  if (call.iTable == 0) {
    // The order matters: the clear comes before the table is written, as it would otherwise remove
    // the new values. The chain stops at the first part that fails. Table 1 skips all three, so it
    // neither clears the table nor needs a control word.
    if (!ClearAndEnable(pTest) || !SetControlMode(call.mode, pTest) || !SetParameters(pTest)) return 1;
  }
  if (!SelectProfile("GTTASPROFILE", call.iTable, pTest)) return 1;
  if (WriteTable(technology, call.iTable, szCommand, pTest) != 0) return 1;
  // The override runs only after a successful table write. If it fails, the "OK" that WriteTable
  // left as the value no longer decides the outcome, because the returned 1 makes the step FAIL.
  return member.bK416 ? WriteBand5Override(call.iTable, pTest) : 0;
}

int RunCompare(const TasDoubleMember& member, int iTable, TEST_RECORD* pTest) {
  DoubleTableCompare compare{};
  compare.szQuery = kTableQuery;
  compare.iComTimeoutMs = 2000;
  compare.mbimPath = ITEM_MBIM_PLAIN;
  compare.szSection = member.szSection;
  // K414 compares with clamped values accepted as 230 and sets code "2" on a mismatch; K416 does
  // neither.
  compare.bClampedAs230 = !member.bK416;
  compare.bCodeOnMismatch = !member.bK416;
  compare.szSuccessLog = iTable == 0 ? "\nCompare Module TAS TABLE0 Value With SAR.ini Successfully!\n"
                                     : "\nCompare Module TAS TABLE1 Value With SAR.ini Successfully!\n";
  return CompareDoubleTable(compare, iTable, pTest);
}

// The switch uses the BODYSARON command in the TAS items as well. K414 takes the common path and
// K416 logs raw and takes the answer as the value, both with 1000 ms.
int RunSwitch(const TasDoubleMember& member, bool bOn) {
  const char* szCommand = bOn ? "AT+BODYSARON=1" : "AT+BODYSARON=0";
  WriteLog("Command:%s", szCommand);
  if (!member.bK416) return SendDoubleTableAt(szCommand, 1000) ? 0 : 1;
  ItemAtOptions options;
  options.mbimPath = ITEM_MBIM_PLAIN;
  options.logForm = ITEM_LOG_RAW;
  options.answerForm = ITEM_ANSWER_AS_VALUE;
  return SendItemAt(szCommand, 1000, options) == ITEM_ANSWER ? 0 : 1;
}

// ENABLE and DISABLE: the query first, the switch only when the module is not already so.
int RunEnable(bool bEnable, TEST_RECORD* pTest) { return SwitchTableUse("GTTASEN", bEnable, true, pTest); }

int RunTasDoubleTable(const TasDoubleMember& member, const char* szStep, const char* szTable, const char* szRest,
                      TEST_RECORD* pTest) {
  DoubleTableCall call;
  // Both members know ENABLE and DISABLE here, hence the fixed true.
  const int iEntry = EnterDoubleTableStep(szStep, szTable, szRest, true, pTest, &call);
  if (iEntry != kStepGoesOn) return iEntry;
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
  // The reset note follows only a passed table-1 compare, and goes to the console as well as the
  // run log. It is written before the verdict is recorded.
  if (iStatus == 0 && call.iTable == 1 && call.step == DoubleTableStep::Compare) {
    std::printf("%s", kResetNote);
    WriteLog("%s", kResetNote);
  }
  return FinishDoubleTableStep(iStatus, call, "TAS", "_DOUBLETABLE", pTest);
}

}  // namespace

int TEST_K414_TAS_DOUBLE_TABLE(const char* szStep, const char* szTable, const char* szRest, TEST_RECORD* pTest) {
  return RunTasDoubleTable(kK414, szStep, szTable, szRest, pTest);
}

int TEST_K416_TAS_DOUBLE_TABLE(const char* szStep, const char* szTable, const char* szRest, TEST_RECORD* pTest) {
  return RunTasDoubleTable(kK416, szStep, szTable, szRest, pTest);
}
