/*
 * Holds the steps that the double-table items share: reading the call's words, sending commands,
 * choosing mode and profile, comparing the module's table and closing the record.
 * EnterDoubleTableStep comes first, because it extends the item name and fills the DoubleTableCall
 * that the later calls depend on; FinishDoubleTableStep comes last and turns the status into PASS
 * or FAIL. In between, each query leaves its answer in m_szAtResponse, which has to be read before
 * the next command is sent.
 */
#include "rftables/double_table_frame.h"

#include <cstring>

#include "core/globals.h"
#include "core/result_writers.h"
#include "core/text_helpers.h"
#include "plat/clock.h"
#include "rftables/item_step.h"
#include "rftables/sar_table_compare.h"

namespace {

constexpr const char* kSeparators = ", \t\r\n";

// The first (and, with pSecond, the second) word of the text, each cut to kStepWordSize.
bool Words(const char* szText, char (&szFirst)[kStepWordSize], char (*pSecond)[kStepWordSize]) {
  // Works on a copy, since the words are cut out by writing terminators into the text. For "
  // HW_CONTROL, TABLE1" the leading space is skipped, n is 10, and the second search starts behind
  // the comma and skips the space before TABLE1.
  char szCopy[kItemParamCopySize] = {};
  CopyText(szCopy, szText);
  char* p = szCopy + std::strspn(szCopy, kSeparators);
  if (*p == '\0') return false;
  const std::size_t n = std::strcspn(p, kSeparators);
  // Must be read before the terminator is written below; afterwards the end of the text and a
  // separator look alike.
  const bool bMore = p[n] != '\0';
  p[n] = '\0';
  CopyText(szFirst, p);
  if (pSecond == nullptr) return true;
  // Without a separator behind the first word, p + n + 1 would lie past the end of the text. The
  // first word is already stored when this returns false, and EnterDoubleTableStep uses it.
  if (!bMore) return false;
  p += n + 1;
  p += std::strspn(p, kSeparators);
  if (*p == '\0') return false;
  p[std::strcspn(p, kSeparators)] = '\0';
  CopyText(*pSecond, p);
  return true;
}

void AppendToItem(TEST_RECORD* pTest, const char* szWord) {
  // The new name is built in a separate buffer because szTestItem is also an input of the format,
  // and source and target must not overlap.
  char szItem[sizeof pTest->szTestItem] = {};
  FormatText(szItem, sizeof szItem, "%s_%s", pTest->szTestItem, szWord);
  CopyText(pTest->szTestItem, szItem);
}

// Searches the item name rather than the raw parameters, so it must run after the step words were
// appended. The first match in array order wins: a name with both CHECK_VALUE and WCDMA is a
// compare, not a set.
bool PickStep(const TEST_RECORD* pTest, bool bKnowsEnable, DoubleTableStep* pStep) {
  struct Word {
    const char* szWord;
    DoubleTableStep step;
    bool bEnableWord;
  };
  static constexpr Word kWords[] = {
      {"SWITCH_OFF", DoubleTableStep::SwitchOff, false}, {"SWITCH_ON", DoubleTableStep::SwitchOn, false},
      {"CHECK_VALUE", DoubleTableStep::Compare, false},  {"ENABLE", DoubleTableStep::Enable, true},
      {"DISABLE", DoubleTableStep::Disable, true},       {"WCDMA", DoubleTableStep::SetWcdma, false},
      {"LTE", DoubleTableStep::SetLte, false},
  };
  for (const Word& word : kWords) {
    // For a member that does not know them, ENABLE and DISABLE are passed over and the search goes
    // on to WCDMA and LTE.
    if (word.bEnableWord && !bKnowsEnable) continue;
    if (ItemNameHas(pTest, word.szWord)) {
      *pStep = word.step;
      return true;
    }
  }
  return false;
}

void Fail(TEST_RECORD* pTest, const char* szValue, const char* szErrorCode) {
  CopyText(pTest->szTestValue, szValue);
  CopyText(pTest->szErrorCode, szErrorCode);
}

// Sets the value, pauses, reads it back and looks for the expected line; the run log gets the
// success or failure message.
bool SetAndReadBack(const char* szSet, const char* szQuery, const char* szExpected, const char* szSuccess,
                    const char* szFailure, TEST_RECORD* pTest) {
  // A command that gets no answer ends the step without touching value or code here; only a wrong
  // read-back sets "ERROR" and "2".
  if (!SendDoubleTableAt(szSet, 2000)) return false;
  plat::Sleep(1000);
  if (!SendDoubleTableAt(szQuery, 2000)) return false;
  if (std::strstr(m_szAtResponse, szExpected) == nullptr) {
    Fail(pTest, "ERROR", "2");
    WriteLog("%s", szFailure);
    return false;
  }
  WriteLog("%s", szSuccess);
  return true;
}

}  // namespace

int EnterDoubleTableStep(const char* szStep, const char* szTable, const char* szRest, bool bKnowsEnable,
                         TEST_RECORD* pTest, DoubleTableCall* pCall) {
  if (szStep == nullptr || *szStep == '\0' || szTable == nullptr || *szTable == '\0' || szRest == nullptr ||
      *szRest == '\0') {
    return UnknownItemStep(pTest);
  }
  char szStepWord[kStepWordSize] = {};
  const bool bStepWord = Words(szStep, szStepWord, nullptr);
  // The words found are added to the item name even when others are missing, so the record still
  // shows what was given.
  if (bStepWord) AppendToItem(pTest, szStepWord);
  char szFirst[kStepWordSize] = {};
  char szSecond[kStepWordSize] = {};
  const bool bRestWords = Words(szRest, szFirst, &szSecond);
  if (szFirst[0] != '\0') AppendToItem(pTest, szFirst);
  if (bRestWords) AppendToItem(pTest, szSecond);
  // Too few words end the step with 0 before pCall is filled, so callers may use the call only
  // after kStepGoesOn.
  if (!bStepWord || !bRestWords) return 0;

  // The table word is matched with exact case and TABLE0 is tried first, so a text holding both
  // names means table 0.
  if (std::strstr(szTable, "TABLE0") != nullptr) {
    pCall->iTable = 0;
  } else if (std::strstr(szTable, "TABLE1") != nullptr) {
    pCall->iTable = 1;
  } else {
    return UnknownItemStep(pTest);
  }
  if (!PickStep(pTest, bKnowsEnable, &pCall->step)) return UnknownItemStep(pTest);
  pCall->bRestTable1 = HoldsNoCase(szSecond, "TABLE1");
  // The mode comes from the whole extended item name, so it may stand in any of its words;
  // HW_CONTROL wins when both are present.
  if (HoldsNoCase(pTest->szTestItem, "HW_CONTROL")) {
    pCall->mode = ControlMode::Hardware;
  } else if (HoldsNoCase(pTest->szTestItem, "SW_CONTROL")) {
    pCall->mode = ControlMode::Software;
  } else {
    pCall->mode = ControlMode::None;
  }
  return kStepGoesOn;
}

bool SendDoubleTableAt(const char* szCommand, int iComTimeoutMs) {
  ItemAtOptions options;
  options.mbimPath = ITEM_MBIM_PLAIN;
  return SendItemAt(szCommand, iComTimeoutMs, options) == ITEM_ANSWER;
}

// Any table other than 0 counts as table 1, and any technology other than SAR_LTE as WCDMA.
const char* DoubleTableKeyPrefix(int iTable, SarTechnology technology) {
  if (technology == SAR_LTE) return iTable == 0 ? "T0_LTE" : "T1_LTE";
  return iTable == 0 ? "T0_WCDMA" : "T1_WCDMA";
}

bool SetControlMode(ControlMode mode, TEST_RECORD* pTest) {
  if (mode == ControlMode::None) {
    // No mode to set: nothing is sent that could leave the module in a mode nobody chose.
    Fail(pTest, "ERROR", "2");
    return false;
  }
  const bool bHardware = mode == ControlMode::Hardware;
  // Hardware control is mode 0 and software control mode 1; the expected text has to match the
  // module's answer down to the space after the colon.
  return SetAndReadBack(bHardware ? "AT+BODYSARMODE=0" : "AT+BODYSARMODE=1", "AT+BODYSARMODE?",
                        bHardware ? "+BODYSARMODE: 0" : "+BODYSARMODE: 1",
                        bHardware ? "Check Setting Hardware Mode Successfully!\n"
                                  : "Check Setting Software Mode Successfully!\n",
                        bHardware ? "Check Setting Hardware Mode Unsuccessfully!\n"
                                  : "Check Setting Software Mode Unsuccessfully!\n",
                        pTest);
}

bool SelectProfile(const char* szCommand, int iTable, TEST_RECORD* pTest) {
  char szSet[kItemCommandSize];
  char szQuery[kItemCommandSize];
  char szExpected[kItemCommandSize];
  // "GTTASPROFILE" with table 1 gives the set AT+GTTASPROFILE=1, the query AT+GTTASPROFILE? and
  // the expected text "+GTTASPROFILE: 1".
  FormatText(szSet, sizeof szSet, "AT+%s=%d", szCommand, iTable);
  FormatText(szQuery, sizeof szQuery, "AT+%s?", szCommand);
  FormatText(szExpected, sizeof szExpected, "+%s: %d", szCommand, iTable);
  return SetAndReadBack(szSet, szQuery, szExpected,
                        iTable == 0 ? "Check Setting Table0 Profile Successfully!\n"
                                    : "Check Setting Table1 Profile Successfully!\n",
                        iTable == 0 ? "Check Setting Table0 Profile Unsuccessfully!\n"
                                    : "Check Setting Table1 Profile Unsuccessfully!\n",
                        pTest);
}

int CompareDoubleTable(const DoubleTableCompare& compare, int iTable, TEST_RECORD* pTest) {
  ItemAtOptions options;
  options.mbimPath = compare.mbimPath;
  if (SendItemAt(compare.szQuery, compare.iComTimeoutMs, options) != ITEM_ANSWER) return 1;
  SarCompareForm form;
  // The key start limits the comparison to one table's keys of a section that serves both tables.
  form.szKeyStart = iTable == 0 ? "T0_" : "T1_";
  form.bClampedAs230 = compare.bClampedAs230;
  char szValue[kSarCompareValueSize] = {};
  if (CompareSarTable(compare.szSection, m_szAtResponse, form, szValue) != SAR_COMPARE_MATCH) {
    // On a mismatch the record's value is the text CompareSarTable left in szValue; the error code
    // changes only for members that ask for it.
    CopyText(pTest->szTestValue, szValue);
    if (compare.bCodeOnMismatch) CopyText(pTest->szErrorCode, "2");
    return 1;
  }
  CopyText(pTest->szTestValue, "OK");
  WriteLog("%s", compare.szSuccessLog);
  return 0;
}

int FinishDoubleTableStep(int iStatus, const DoubleTableCall& call, const char* szFamily, const char* szEnd,
                          TEST_RECORD* pTest) {
  if (iStatus == 0) {
    CopyText(pTest->szTestResult, "PASS");
  } else {
    CopyText(pTest->szTestResult, "FAIL");
    // Only ever set here, never cleared, so a later step that passes does not hide an earlier
    // failure.
    m_iTestFailed = 1;
  }
  const bool bSetStep = ItemNameHas(pTest, "WCDMA") || ItemNameHas(pTest, "LTE");
  // A pass is recorded as a verdict only for table 1 and only when the name has neither WCDMA nor
  // LTE, as with a table-1 compare. Other passes end here with just PASS in the record, while a
  // failure always goes on to the verdict.
  if (iStatus == 0 && (call.iTable != 1 || bSetStep)) return 0;
  if (call.mode != ControlMode::None) {
    // Replaces the extended item name, so it must follow the search for WCDMA and LTE above.
    // "DPR", hardware mode and "_DOUBLETABLE" give DPR_HW_CONTROL_DOUBLETABLE.
    FormatText(pTest->szTestItem, sizeof pTest->szTestItem, "%s_%s%s", szFamily,
               call.mode == ControlMode::Hardware ? "HW_CONTROL" : "SW_CONTROL", szEnd);
  }
  return RecordItemVerdict(iStatus, VERDICT_TABLE);
}
