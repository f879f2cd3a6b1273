// The scenario runner: "-s:Skeleton.ini" runs the command lines of Skeleton.ini (one item command
// a line, up to END_TEST) one after the other, then writes the verdict line and ends the run.
#pragma once

#include "core/test_record.h"
#include "scenario_lines.h"

// The command types: the index into the runner's fixed command table.
enum ScenarioCommandType {
  SCENARIO_CHECK = 0,
  SCENARIO_GSM_RX = 1,
  SCENARIO_WCDMA_RX = 2,
  SCENARIO_LTE_RX = 3,
  SCENARIO_BODYSAR = 4,
  SCENARIO_PSENSOR = 5,
  SCENARIO_LTE_TX = 6,
  SCENARIO_CHECK_ACCESS_LEVEL = 7,
  SCENARIO_RTSAR = 8,
  SCENARIO_SEND_CHECK_AT = 9,
  SCENARIO_GNSS = 10,
  SCENARIO_ACM = 11,
  SCENARIO_GNSS_ATMETHOD = 12,
  SCENARIO_TX_POWER_TUNE = 13,
  SCENARIO_ANT_CONFIG_TABLE = 14,
  SCENARIO_SWITCH_SIM_CARD_SLOT = 15,
  SCENARIO_RESET = 16,
  SCENARIO_RSSI_SET_TEST_MODE = 17,
  SCENARIO_RSSI_SET_INITIALLIZATION = 18,
  SCENARIO_RSSI_SET_NORMAL_MODE = 19,
  SCENARIO_CHECK_TEST_ITEMS_RESULTS = 20,
  SCENARIO_COMMAND_COUNT = 21,
};

// ResultTestItem: the item after which the XML result element is closed.
inline constexpr int kResultTestItemSize = 128;

// Runs the scenario of m_szSkeletonIni. The run ends at END_TEST with the verdict line in the
// scenario log and FinishTest, and returns 0. A scenario that ends before END_TEST (the file
// cannot be opened, a CHECK line names no item, the file ends) ends as failed: the console and
// both logs say why, the scenario log gets "TEST FINISH RESULT: FAIL", FinishTest closes the
// files; it returns 1.
int MAIN_SKELETON();

// Runs one command of the table with the line's parameter text (null counts as empty): stTest
// preset with the command's name, the item's result in stTest.iTestStatus (1 when nothing ran),
// the seconds it took in m_fTestTime. A type outside the table runs nothing. Always returns 0.
int RunTestItem(int iType, const char* szParam);

// The command's name as the table spells it (null for a type outside the table).
const char* ScenarioCommandName(int iType);
// The type of a command word (whole word, without regard to case); -1 when the table has no
// such command or its item is not part of this build.
int FindScenarioCommand(const char* szWord);
