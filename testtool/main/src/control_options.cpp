/*
 * Runs one test item per option on the shared record stTest. A handler first cuts its parameter
 * where it needs one, and returns DISPATCH_PARAM_ERROR before the record is touched if that fails.
 * It then presets the record and calls the item, in that order, so that the preset cannot wipe
 * what the item writes.
 */
#include "control_options.h"

#include "command_line.h"
#include "core/access_level_item.h"
#include "core/control_items.h"
#include "core/globals.h"
#include "core/test_record.h"
#include "core/text_helpers.h"

namespace {

// The preset with iTestStatus left as it stands (the item sets it).
void PresetKeepingStatus(const char* szItem) {
  // The preset may overwrite the status, so it is carried around the call.
  const int iStatus = stTest.iTestStatus;
  PrepareTestRecord(&stTest, szItem);
  stTest.iTestStatus = iStatus;
}

// The preset with szErrorCode left as it stands (empty in a single-item run).
void PresetKeepingErrorCode(const char* szItem) {
  // Sized like the field itself, so the saved code is not cut.
  char szErrorCode[sizeof stTest.szErrorCode] = {};
  CopyText(szErrorCode, stTest.szErrorCode);
  PrepareTestRecord(&stTest, szItem);
  CopyText(stTest.szErrorCode, szErrorCode);
}

DispatchEnd RunAccessLevel(const char* szMode) {
  PrepareTestRecord(&stTest, "CHECK_ACCESS_LEVEL");
  // The returned status is stored last and replaces whatever the item put in iTestStatus itself.
  stTest.iTestStatus = TEST_CHECK_ACCESS_LEVEL(szMode, &stTest);
  return DISPATCH_ITEM_RAN;
}

}  // namespace

DispatchEnd RunAccessLevelOnOption() { return RunAccessLevel("ON"); }

DispatchEnd RunAccessLevelOffOption() { return RunAccessLevel("OFF"); }

DispatchEnd RunAccessLevelCheckOption() { return RunAccessLevel("CHECK"); }

DispatchEnd RunResetOption() {
  // Case is ignored, so "-f:RESET,no" also gives "NOCHECK".
  const char* szParam = ContainsWordNoCase(m_szCmdLineBuffer, "NO") ? "NOCHECK" : "CHECK";
  PresetKeepingStatus("RESET");
  TEST_RESET(szParam, &stTest);
  return DISPATCH_ITEM_RAN;
}

DispatchEnd RunSwitchSimCardSlotOption() {
  char szParam[kParamSize] = {};
  if (!TakeTail(szParam)) return DISPATCH_PARAM_ERROR;
  PresetKeepingStatus("SWITCH_SIM_CARD_SLOT");
  TEST_SWITCH_SIM_CARD_SLOT(szParam, &stTest);
  return DISPATCH_ITEM_RAN;
}

DispatchEnd RunPsensorOption() {
  char szParam[kParamSize] = {};
  if (!TakeTail(szParam)) return DISPATCH_PARAM_ERROR;
  PrepareTestRecord(&stTest, "PSENSOR");
  stTest.iTestStatus = TEST_PSENSOR(szParam, &stTest);
  return DISPATCH_ITEM_RAN;
}

DispatchEnd RunCycleAtOption() {
  char szParam[kParamSize] = {};
  if (!TakeTail(szParam)) return DISPATCH_PARAM_ERROR;
  PresetKeepingErrorCode("CYCLE_AT");
  stTest.iTestStatus = TEST_CYCLE_AT(szParam, &stTest);
  return DISPATCH_ITEM_RAN;
}
