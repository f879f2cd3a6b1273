/*
 * Bridges the option dispatch and the scenario commands to the TX power and antenna table items,
 * with stTest as the one record they share. An option whose item takes a tail cuts it out of
 * m_szCmdLineBuffer before touching stTest, so a refused tail leaves the record as it was.
 * DISPATCH_ITEM_RAN says that the item ran, not that it passed; the scenario commands hand back
 * the item's own return value and do no preset.
 */
#include "tx_antenna_options.h"

#include <cstring>

#include "command_line.h"
#include "core/globals.h"
#include "core/test_record.h"
#include "core/text_helpers.h"
#include "rftables/ant_data_lut_item.h"
#include "rftables/gpo_item.h"
#include "rftables/k412_ant_control_item.h"
#include "rftables/mipi_tuner_item.h"
#include "rftables/tx_power_items.h"

namespace {

// The preset of these rows: name, limits, empty value and error code "0"; the status stays.
void Preset(const char* szName) {
  // PrepareTestRecord is given the whole record, so the status is held aside and put back after
  // it.
  const int iStatus = stTest.iTestStatus;
  PrepareTestRecord(&stTest, szName);
  stTest.iTestStatus = iStatus;
}

// The K412 row runs without a comma in the line: the trimmed line decides, as the tail reads it.
bool LineHasComma() {
  char szWork[kCmdLineSize] = {};
  CopyText(szWork, m_szCmdLineBuffer);
  Trim(szWork);
  return std::strchr(szWork, ',') != nullptr;
}

}  // namespace

DispatchEnd RunK414TxPowerTuneOption() {
  Preset("TX_POWER_TUNE");
  TEST_K414_TX_POWER_TUNE("", &stTest);
  return DISPATCH_ITEM_RAN;
}

DispatchEnd RunK416TxPowerTuneOption() {
  Preset("TX_POWER_TUNE");
  TEST_K416_TX_POWER_TUNE("", &stTest);
  return DISPATCH_ITEM_RAN;
}

DispatchEnd RunK414AntConfigTableOption() {
  char szParam[kParamSize] = {};
  if (!TakeTail(szParam)) return DISPATCH_PARAM_ERROR;
  Preset("ANT_CONFIG_TABLE");
  if (ContainsWordNoCase(m_szCmdLineBuffer, "MIPI")) {
    TEST_K414_ANT_CONFIG_TABLE_MIPI(szParam, &stTest);
  } else {
    TEST_K414_ANT_CONFIG_TABLE(szParam, &stTest);
  }
  return DISPATCH_ITEM_RAN;
}

DispatchEnd RunK416AntConfigTableOption() {
  char szParam[kParamSize] = {};
  if (!TakeTail(szParam)) return DISPATCH_PARAM_ERROR;
  Preset("ANT_CONFIG_TABLE");
  TEST_K416_ANT_CONFIG_TABLE(szParam, &stTest);
  return DISPATCH_ITEM_RAN;
}

DispatchEnd RunK412AntConfigTableOption() {
  char szParam[kParamSize] = "Reserve";
  // Without a comma TakeTail is not called and "Reserve" stays. A comma anywhere counts, so
  // "-f:ANT_CONFIG_TABLE," goes to TakeTail and is refused for its empty tail.
  if (LineHasComma() && !TakeTail(szParam)) return DISPATCH_PARAM_ERROR;
  Preset("ANT_CONFIG_TABLE");
  TEST_K412_ANT_CONFIG_TABLE(szParam, &stTest);
  return DISPATCH_ITEM_RAN;
}

int RunTxPowerTuneCommand(const char* /*szParam*/) { return TEST_K414_TX_POWER_TUNE("", &stTest); }

int RunAntConfigTableCommand(const char* szParam) { return TEST_K414_ANT_CONFIG_TABLE(szParam, &stTest); }
