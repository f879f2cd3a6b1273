/*
 * Drives a module model's SAR or TAS table item through its steps on the one shared record stTest.
 * Where a model has more than one way to run, words in m_szCmdLineBuffer choose it: a single
 * ENABLE or DISABLE step, the plain three steps, or a double-table chain that stops at the first
 * step without PASS. The value ranges are globals, so a path that sets them does so before its
 * first item call. The two scenario functions make one item call with the scenario line's own
 * parameter and leave the preset of the record to their caller.
 */
#include "rf_table_options.h"

#include <cstring>
#include <iterator>

#include "command_line.h"
#include "core/discovery.h"
#include "core/globals.h"
#include "core/test_record.h"
#include "core/text_helpers.h"
#include "rftables/bodysar_slot_item.h"
#include "rftables/double_table_dpr.h"
#include "rftables/double_table_tas.h"
#include "rftables/dpr_items.h"
#include "rftables/sar_band_table.h"
#include "rftables/tas_items.h"

namespace {

using TableItem = int (*)(const char* szParam, TEST_RECORD* pTest);
using DoubleTableItem = int (*)(const char* szStep, const char* szTable, const char* szRest, TEST_RECORD* pTest);

constexpr const char* kTableSteps[] = {"SET_WCDMA", "SET_LTE", "CHECK_VALUE"};
constexpr const char* kSlotTableSteps[] = {"SET_GPRS_1TX-SLOT", "SET_GPRS_2TX-SLOT", "SET_GPRS_3TX-SLOT",
                                           "SET_GPRS_4TX-SLOT", "SET_EDGE_1TX-SLOT", "SET_EDGE_2TX-SLOT",
                                           "SET_EDGE_3TX-SLOT", "SET_EDGE_4TX-SLOT", "SET_WCDMA",
                                           "CHECK_VALUE"};

bool LineHas(const char* szWord) { return ContainsWordNoCase(m_szCmdLineBuffer, szWord); }

// The value ranges the table loader checks against, as texts.
struct BandRanges {
  const char* szWcdmaMin;
  const char* szWcdmaMax;
  const char* szLteMin;
  const char* szLteMax;
};

constexpr BandRanges kBodySarRanges{"0", "235", "0", "230"};  // K414, K416
constexpr BandRanges kK412VelmarBodySarRanges{"150", "230", "150", "230"};
// Differs from the Velmar set in one bound only: the WCDMA maximum is 235 here and 230 there.
constexpr BandRanges kK412BodySarRanges{"150", "235", "150", "230"};
constexpr BandRanges kK414TasRanges{"100", "230", "100", "230"};
constexpr BandRanges kK416TasRanges{"100", "235", "100", "230"};

// The texts first, the numbers from them.
void SetBandRanges(const BandRanges& ranges) {
  m_strWcdmaMin = ranges.szWcdmaMin;
  m_strWcdmaMax = ranges.szWcdmaMax;
  m_strLteMin = ranges.szLteMin;
  m_strLteMax = ranges.szLteMax;
  // The numbers are parsed from the globals just written, so the text and the number of a bound
  // agree. The table texts are plain digits, which is why the parse results are not looked at.
  ParseInt32(m_strWcdmaMin.GetString(), &m_iWcdmaMin);
  ParseInt32(m_strWcdmaMax.GetString(), &m_iWcdmaMax);
  ParseInt32(m_strLteMin.GetString(), &m_iLteMin);
  ParseInt32(m_strLteMax.GetString(), &m_iLteMax);
}

const BandRanges& K412BodySarRanges() {
  return ContainsWordNoCase(m_szCategory, "Velmar") ? kK412VelmarBodySarRanges : kK412BodySarRanges;
}

// The record before a step: the name, both limits "N/A", an empty value and, unless told
// otherwise, the error code "0"; the status stays as the last step left it.
void PresetStep(const char* szItem, bool bErrorCode = true) {
  CopyText(stTest.szTestItem, szItem);
  CopyText(stTest.szUpLimit, "N/A");
  CopyText(stTest.szLowLimit, "N/A");
  std::memset(stTest.szTestValue, 0, sizeof stTest.szTestValue);
  if (bErrorCode) CopyText(stTest.szErrorCode, "0");
}

// Runs all three steps even when one fails, because the item's return value is dropped. Each
// preset overwrites the fields of the step before, so afterwards stTest describes CHECK_VALUE.
void RunSteps(TableItem pfnItem, const char* szItem) {
  for (const char* szStep : kTableSteps) {
    PresetStep(szItem);
    pfnItem(szStep, &stTest);
  }
}

// "ENABLE" or "DISABLE" in the line: that step alone. False when the line has neither.
bool RunEnableStep(TableItem pfnItem, const char* szItem) {
  // ENABLE is looked for first, so a line holding both words runs ENABLE alone.
  const char* szStep = LineHas("ENABLE") ? "ENABLE" : LineHas("DISABLE") ? "DISABLE" : nullptr;
  if (szStep == nullptr) return false;
  PresetStep(szItem);
  pfnItem(szStep, &stTest);
  return true;
}

// Works between steps because PresetStep leaves szTestResult alone; clearing it there would end a
// chain after its first step.
bool LastStepPassed() { return std::strstr(stTest.szTestResult, "PASS") != nullptr; }

// One table's three steps, each after the first only while the step before passed; the first
// also only then unless bFirstRuns.
void RunTableChain(DoubleTableItem pfnItem, const char* szItem, const char* szTable, const char* szRest,
                   bool bFirstRuns) {
  bool bFirst = true;
  for (const char* szStep : kTableSteps) {
    // If SET_LTE of TABLE0 fails, CHECK_VALUE is not run. The TABLE1 call, made with bFirstRuns
    // false, then finds the same failed result here and returns before its own SET_WCDMA. With
    // bFirstRuns true the first step ignores szTestResult, which may still hold the verdict of an
    // earlier item.
    if ((!bFirst || !bFirstRuns) && !LastStepPassed()) return;
    bFirst = false;
    PresetStep(szItem);
    pfnItem(szStep, szTable, szRest, &stTest);
  }
}

// The double-table chain: table 0's steps, then table 1's while every step before passed.
void RunDoubleTableChain(DoubleTableItem pfnItem, const char* szItem, const char* szRest) {
  RunTableChain(pfnItem, szItem, "TABLE0", szRest, true);
  RunTableChain(pfnItem, szItem, "TABLE1", szRest, false);
}

}  // namespace

DispatchEnd RunBodySarP270Option() {
  for (const char* szStep : kSlotTableSteps) {
    // False keeps szErrorCode from one slot step to the next, so a code set by an earlier step
    // stays until an item writes another.
    PresetStep("BODYSAR", false);
    TEST_BODYSAR(szStep, &stTest);
  }
  return DISPATCH_ITEM_RAN;
}

DispatchEnd RunBodySarK414Option() {
  SetBandRanges(kBodySarRanges);
  // Tested before CONTROL, so a line with both ENABLE and CONTROL runs the single step and leaves
  // the band lists as they are.
  if (RunEnableStep(TEST_K414_DPR, "DPR")) return DISPATCH_ITEM_RAN;
  if (LineHas("CONTROL")) {
    EmptySarBandLists();
    char szRest[kParamSize] = {};
    // A line whose tail can't be taken ends as a parameter error before any step has run, though
    // the ranges are set and the lists emptied by then.
    if (!TakeTail(szRest)) return DISPATCH_PARAM_ERROR;
    RunDoubleTableChain(TEST_K414_DPR_DOUBLE_TABLE, "DPR", szRest);
    return DISPATCH_ITEM_RAN;
  }
  EmptySarBandLists();
  RunSteps(TEST_K414_DPR, ContainsWordNoCase(m_szCategory, "Velmar") ? "BODYSAR" : "DPR");
  return DISPATCH_ITEM_RAN;
}

DispatchEnd RunBodySarK412Option() {
  SetBandRanges(K412BodySarRanges());
  RunSteps(TEST_K412_DPR, "DPR");
  return DISPATCH_ITEM_RAN;
}

DispatchEnd RunBodySarK416Option() {
  SetBandRanges(kBodySarRanges);
  EmptySarBandLists();
  if (!LineHas("CONTROL")) {
    RunSteps(TEST_K416_DPR, "DPR");
    return DISPATCH_ITEM_RAN;
  }
  char szRest[kParamSize] = {};
  if (!TakeTail(szRest)) return DISPATCH_PARAM_ERROR;
  // "TABLE1" in the line: table 1 alone, whatever the module's table 0 holds.
  const bool bTable1Only = LineHas("TABLE1");
  // Table 0 starts unconditionally, as nothing in this run has left a verdict yet.
  if (!bTable1Only) RunTableChain(TEST_K416_DPR_DOUBLE_TABLE, "DPR", "TABLE0", szRest, true);
  // With table 0 left out there is no PASS of this run to wait for, so bTable1Only also serves as
  // bFirstRuns. Otherwise table 1 starts only if table 0's last step passed.
  RunTableChain(TEST_K416_DPR_DOUBLE_TABLE, "DPR", "TABLE1", szRest, bTable1Only);
  return DISPATCH_ITEM_RAN;
}

DispatchEnd RunRtsarK414Option() {
  SetBandRanges(kK414TasRanges);
  if (LineHas("CONTROL")) {
    char szRest[kParamSize] = {};
    if (!TakeTail(szRest)) return DISPATCH_PARAM_ERROR;
    // Firmware without the TAS commands has no double tables: nothing runs.
    if (!QueryTasEnable()) return DISPATCH_ITEM_RAN;
    // Comes after the query, so neither ENABLE nor DISABLE is sent to a module that refused it.
    if (RunEnableStep(TEST_K414_TAS, "TAS")) return DISPATCH_ITEM_RAN;
    EmptySarBandLists();
    RunDoubleTableChain(TEST_K414_TAS_DOUBLE_TABLE, "TAS", szRest);
    return DISPATCH_ITEM_RAN;
  }
  // Firmware that refuses "AT+GTTASEN?" knows the older commands.
  const TableItem pfnItem = QueryTasEnable() ? TEST_K414_TAS : TEST_K414_RTSAR;
  if (RunEnableStep(pfnItem, "TAS")) return DISPATCH_ITEM_RAN;
  EmptySarBandLists();
  RunSteps(pfnItem, "TAS");
  return DISPATCH_ITEM_RAN;
}

DispatchEnd RunRtsarK416Option() {
  SetBandRanges(kK416TasRanges);
  // CONTROL is tested before ENABLE and DISABLE here, so a line with both runs the chain.
  if (LineHas("CONTROL")) {
    EmptySarBandLists();
    char szRest[kParamSize] = {};
    if (!TakeTail(szRest)) return DISPATCH_PARAM_ERROR;
    RunDoubleTableChain(TEST_K416_TAS_DOUBLE_TABLE, "TAS", szRest);
    return DISPATCH_ITEM_RAN;
  }
  if (RunEnableStep(TEST_K416_TAS, "TAS")) return DISPATCH_ITEM_RAN;
  EmptySarBandLists();
  RunSteps(TEST_K416_TAS, "TAS");
  return DISPATCH_ITEM_RAN;
}

int RunBodySarScenarioCommand(const char* szParam) {
  // Returns before SetBandRanges, so on this model the range globals keep their earlier values.
  if (ContainsWordNoCase(m_szModel, "P270")) return TEST_BODYSAR(szParam, &stTest);
  SetBandRanges(ContainsWordNoCase(m_szModel, "K412") ? K412BodySarRanges() : kBodySarRanges);
  return TEST_K414_DPR(szParam, &stTest);
}

int RunRtsarScenarioCommand(const char* szParam) {
  SetBandRanges(ContainsWordNoCase(m_szModel, "K416") ? kK416TasRanges : kK414TasRanges);
  return TEST_K414_RTSAR(szParam, &stTest);
}
