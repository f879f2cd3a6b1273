// What the double-table items share: a module of this kind holds two body-SAR tables and two TAS
// tables (profiles 0 and 1) and a body-SAR control mode, hardware or software. An item takes four
// arguments: the step text ("SET_WCDMA", "SET_LTE", "CHECK_VALUE"), the table word ("TABLE0" or
// "TABLE1"), the option's words after its first comma (the rest text; its first two words go into
// the item name, and "HW_CONTROL" or "SW_CONTROL" there chooses the mode) and the record stTest.
// It records at most one verdict per run, named after the control mode.
#pragma once

#include "core/item_exchange.h"
#include "core/test_record.h"
#include "rftables/sar_band_table.h"

enum class DoubleTableStep { SwitchOff, SwitchOn, Compare, Enable, Disable, SetWcdma, SetLte };
enum class ControlMode { Hardware, Software, None };

struct DoubleTableCall {
  DoubleTableStep step = DoubleTableStep::Compare;
  int iTable = 0;             // 0 for the table word "TABLE0", 1 for "TABLE1"
  bool bRestTable1 = false;   // the rest text's second word holds "TABLE1" (without regard to case)
  ControlMode mode = ControlMode::None;
};

// The entry: an empty step text, table word or rest text, a table word of neither table, or a name
// without a known step word give the value "FAIL" and 1101; a step text without a word or a rest
// text with fewer than two give 0. Nothing is recorded then and szTestResult keeps what it held.
// Otherwise "_" and the step word, "_" and the rest text's first word and "_" and its second word
// are appended to szTestItem, and the result is kStepGoesOn with the call filled in. The step is
// the first of SWITCH_OFF, SWITCH_ON, CHECK_VALUE, ENABLE and DISABLE (when bKnowsEnable), WCDMA,
// LTE found in the name (with regard to case); the mode is chosen by "HW_CONTROL" before
// "SW_CONTROL", without regard to case as the driver finds "CONTROL".
int EnterDoubleTableStep(const char* szStep, const char* szTable, const char* szRest, bool bKnowsEnable,
                         TEST_RECORD* pTest, DoubleTableCall* pCall);

// One command of a double-table step: plain MBIM path, answer logged as "Recv:", no answer ->
// "No Response"/"1", an error answer -> "ERROR"/"2". True for an answer.
bool SendDoubleTableAt(const char* szCommand, int iComTimeoutMs);

// The table's key prefix: "T0_WCDMA", "T1_LTE", ...
const char* DoubleTableKeyPrefix(int iTable, SarTechnology technology);

// "AT+BODYSARMODE=0" (hardware) or "=1" (software), a pause, "AT+BODYSARMODE?" expecting
// "+BODYSARMODE: 0" or "+BODYSARMODE: 1", with the mode's message in the run log. Without a mode
// nothing is sent and the step fails with "ERROR" and "2". False when the step must end.
bool SetControlMode(ControlMode mode, TEST_RECORD* pTest);

// "AT+<szCommand>=<table>", a pause, "AT+<szCommand>?" expecting "+<szCommand>: <table>", with
// the profile's message in the run log (szCommand "BODYSARPROFILE" or "GTTASPROFILE"). False when
// the step must end.
bool SelectProfile(const char* szCommand, int iTable, TEST_RECORD* pTest);

// The compare step: the query, then the active table's "T<n>_" keys of the section against the
// answer. A query without an answer or whose answer holds no table fails with "No Response" and
// "1"; "SAR.ini" missing or a band line missing fail with their value and, with bCodeOnMismatch,
// the error code "2". On a match the value is "OK" and szSuccessLog goes to the run log.
struct DoubleTableCompare {
  const char* szQuery;
  int iComTimeoutMs;
  ItemMbimPath mbimPath;
  const char* szSection;
  bool bClampedAs230;
  bool bCodeOnMismatch;
  const char* szSuccessLog;
};
int CompareDoubleTable(const DoubleTableCompare& compare, int iTable, TEST_RECORD* pTest);

// The verdict of a step: szTestResult "PASS", or "FAIL" with m_iTestFailed set. Recorded only for
// a failed step or a passed table-1 step that is no set step, under the verdict name
// "<family>_HW_CONTROL<szEnd>" or "<family>_SW_CONTROL<szEnd>" by the mode (a name without a mode
// stays as built). Returns the status.
int FinishDoubleTableStep(int iStatus, const DoubleTableCall& call, const char* szFamily, const char* szEnd,
                          TEST_RECORD* pTest);
