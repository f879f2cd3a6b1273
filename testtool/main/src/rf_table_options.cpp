#include "rf_table_options.h"

#include <cstring>
#include <iterator>

#include "command_line.h"
#include "core/globals.h"
#include "core/test_record.h"
#include "core/text_helpers.h"
#include "rftables/bodysar_slot_item.h"
#include "rftables/dpr_items.h"
#include "rftables/sar_band_table.h"

namespace {

using TableItem = int (*)(const char* szParam, TEST_RECORD* pTest);

constexpr const char* kTableSteps[] = {"SET_WCDMA", "SET_LTE", "CHECK_VALUE"};
constexpr const char* kSlotTableSteps[] = {"SET_GPRS_1TX-SLOT", "SET_GPRS_2TX-SLOT", "SET_GPRS_3TX-SLOT",
                                           "SET_GPRS_4TX-SLOT", "SET_EDGE_1TX-SLOT", "SET_EDGE_2TX-SLOT",
                                           "SET_EDGE_3TX-SLOT", "SET_EDGE_4TX-SLOT", "SET_WCDMA",
                                           "CHECK_VALUE"};

bool LineHas(const char* szWord) { return ContainsWordNoCase(m_szCmdLineBuffer, szWord); }

// The value ranges the table loader checks against: the texts first, the numbers from them.
void SetBandRanges(const char* szWcdmaMin, const char* szWcdmaMax, const char* szLteMin, const char* szLteMax) {
  m_strWcdmaMin = szWcdmaMin;
  m_strWcdmaMax = szWcdmaMax;
  m_strLteMin = szLteMin;
  m_strLteMax = szLteMax;
  ParseInt32(m_strWcdmaMin.GetString(), &m_iWcdmaMin);
  ParseInt32(m_strWcdmaMax.GetString(), &m_iWcdmaMax);
  ParseInt32(m_strLteMin.GetString(), &m_iLteMin);
  ParseInt32(m_strLteMax.GetString(), &m_iLteMax);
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

void RunSteps(TableItem pfnItem, const char* szItem) {
  for (const char* szStep : kTableSteps) {
    PresetStep(szItem);
    pfnItem(szStep, &stTest);
  }
}

// "ENABLE" or "DISABLE" in the line: that step alone, under "DPR". False when the line has neither.
bool RunEnableStep(TableItem pfnItem) {
  const char* szStep = LineHas("ENABLE") ? "ENABLE" : LineHas("DISABLE") ? "DISABLE" : nullptr;
  if (szStep == nullptr) return false;
  PresetStep("DPR");
  pfnItem(szStep, &stTest);
  return true;
}

}  // namespace

DispatchEnd RunBodySarP270Option() {
  for (const char* szStep : kSlotTableSteps) {
    PresetStep("BODYSAR", false);
    TEST_BODYSAR(szStep, &stTest);
  }
  return DISPATCH_ITEM_RAN;
}

DispatchEnd RunBodySarK414Option() {
  SetBandRanges("0", "235", "0", "230");
  if (RunEnableStep(TEST_K414_DPR)) return DISPATCH_ITEM_RAN;
  // A CONTROL line asks for the double-table chain, whose items are not part of this build:
  // no single-table step may stand in for it.
  if (LineHas("CONTROL")) return DISPATCH_NO_ITEM;
  EmptySarBandLists();
  RunSteps(TEST_K414_DPR, ContainsWordNoCase(m_szCategory, "Velmar") ? "BODYSAR" : "DPR");
  return DISPATCH_ITEM_RAN;
}

DispatchEnd RunBodySarK412Option() {
  SetBandRanges("150", ContainsWordNoCase(m_szCategory, "Velmar") ? "230" : "235", "150", "230");
  RunSteps(TEST_K412_DPR, "DPR");
  return DISPATCH_ITEM_RAN;
}

DispatchEnd RunBodySarK416Option() {
  SetBandRanges("0", "235", "0", "230");
  if (LineHas("CONTROL")) return DISPATCH_NO_ITEM;  // the double-table chain, as for the K414
  EmptySarBandLists();
  RunSteps(TEST_K416_DPR, "DPR");
  return DISPATCH_ITEM_RAN;
}

int RunBodySarScenarioCommand(const char* szParam) {
  if (ContainsWordNoCase(m_szModel, "P270")) return TEST_BODYSAR(szParam, &stTest);
  return TEST_K414_DPR(szParam, &stTest);
}
