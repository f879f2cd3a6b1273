/*
 * Runs one step of a TAS or RTSAR table item per call: switching, setting the WCDMA or LTE table,
 * or comparing the module's table with SAR.ini. The item's name picks the step, and a TasMember
 * supplies the command family, the table and the failure rule, so the three entry functions share
 * one path through RunTasItem. A set step loads its table before it sends anything. The checks
 * read m_szAtResponse, so each has to follow directly on the query whose answer it judges.
 */
#include "rftables/tas_items.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "core/globals.h"
#include "core/item_exchange.h"
#include "core/result_writers.h"
#include "core/text_helpers.h"
#include "plat/clock.h"
#include "rftables/item_step.h"
#include "rftables/sar_band_table.h"
#include "rftables/sar_table_compare.h"

namespace {

// Bands the module switches antennas on: the lines of its table answer that the clear check reads.
constexpr int kWcdmaTasBands[] = {1, 2, 4, 5, 8};
constexpr int kLteTasBands[] = {1, 2, 3, 4, 5, 7, 8, 11, 12, 13, 17, 18, 19, 20, 21, 26, 28, 30, 38, 39, 40, 41, 66};

constexpr const char* kResetNote = "Note:Please Reset Your Device!!!\n\n";

// What differs between the entry functions; the steps take these values from here and hold no
// model checks of their own.
struct TasMember {
  const char* szBase;       // the command family: "GTTAS" (AT+GTTAS=, AT+GTTASEN?, ...) or "GTRTSAR"
  const char* szTableName;  // the SAR.ini table
  const char* szSection;    // its section, for the compare
  bool bStopOnParameterFailure;
  bool bClampedAs230;       // the compare expects the loader's clamped WCDMA bands as 230
};

constexpr TasMember kK414Tas{"GTTAS", "K414_TAS", "K414_TAS_PARAM", true, true};
constexpr TasMember kK414Rtsar{"GTRTSAR", "K414_TAS", "K414_TAS_PARAM", true, true};
constexpr TasMember kK416Tas{"GTTAS", "K416_TAS", "K416_TAS_PARAM", false, false};

enum class TasStep { SwitchOff, SwitchOn, Compare, SetWcdma, SetLte, Enable, Disable, Unknown };

// The first match wins, so the order matters: a name with both CHECK_VALUE and LTE compares the
// table and writes nothing, and one with both WCDMA and LTE sets WCDMA.
TasStep PickStep(const TEST_RECORD* pTest) {
  if (ItemNameHas(pTest, "SWITCH_OFF")) return TasStep::SwitchOff;
  if (ItemNameHas(pTest, "SWITCH_ON")) return TasStep::SwitchOn;
  if (ItemNameHas(pTest, "CHECK_VALUE")) return TasStep::Compare;
  if (ItemNameHas(pTest, "WCDMA")) return TasStep::SetWcdma;
  if (ItemNameHas(pTest, "LTE")) return TasStep::SetLte;
  if (ItemNameHas(pTest, "ENABLE")) return TasStep::Enable;
  if (ItemNameHas(pTest, "DISABLE")) return TasStep::Disable;
  return TasStep::Unknown;
}

// "AT+<base><tail>": AT+GTTASEN=1, AT+GTRTSAR?, ...
std::string Command(const TasMember& member, const char* szTail) { return std::string("AT+") + member.szBase + szTail; }

// Each command goes out on the plain MBIM path. The defaults suit the table commands; RunSwitch is
// the one caller that asks for another log and answer form.
ItemAnswerClass Send(const std::string& command, int iComTimeoutMs, ItemLogForm logForm = ITEM_LOG_RECV,
                     ItemAnswerForm answerForm = ITEM_ANSWER_CODED) {
  ItemAtOptions options;
  options.mbimPath = ITEM_MBIM_PLAIN;
  options.logForm = logForm;
  options.answerForm = answerForm;
  return SendItemAt(command.c_str(), iComTimeoutMs, options);
}

void Fail(TEST_RECORD* pTest, const char* szValue, const char* szErrorCode) {
  CopyText(pTest->szTestValue, szValue);
  CopyText(pTest->szErrorCode, szErrorCode);
}

// Loads the step's table into the set command; false (value and code set, nothing sent) when the
// table cannot be loaded or the command would not hold it.
bool LoadTable(const TasMember& member, SarTechnology technology, TEST_RECORD* pTest, char (&szCommand)[kSarCommandSize]) {
  const bool bLte = technology == SAR_LTE;
  char szTable[kSarTableTextSize] = {};
  // The order of the tests matters: the command is built only from a text that was loaded and does
  // not contain "Error", so an error text cannot end up in a command for the module.
  if (LoadSarBandTable(member.szTableName, bLte ? "LTE" : "WCDMA", szTable) != 0 ||
      std::strstr(szTable, "Error") != nullptr ||
      !BuildSarCommand(Command(member, "=").c_str(), Trim(szTable), technology, szCommand)) {
    Fail(pTest, m_strErrorMessage.GetString(), "2");
    return false;
  }
  // The log leaves out the first two characters of the table text, so it relies on a loaded text
  // being at least that long.
  WriteLog(bLte ? "Get LTE TAS Value From SAR.ini:\n%s" : "Get WCDMA TAS Value From SAR.ini:\n%s", szTable + 2);
  return true;
}

// The table query after the clear. A query that fails, or an answer that holds no table, never
// counts as cleared.
bool CheckCleared(const TasMember& member, TEST_RECORD* pTest) {
  const std::string query = Command(member, "?");
  bool bCleared = false;
  if (Send(query, 2000) == ITEM_ANSWER) {
    if (IsTasTableCleared(m_szAtResponse)) {
      bCleared = true;
    } else {
      // Value and code are set here only when the answer came but still shows a listed band in
      // use. After a failed query they stay as the exchange left them.
      Fail(pTest, "ERROR", "2");
    }
  }
  WriteLog("%s", bCleared ? "Clear Settings To Restore Defaults Successfully !\n"
                          : "Clear Settings To Restore Defaults Unsuccessfully !\n");
  return bCleared;
}

bool CheckEnabled(const TasMember& member, TEST_RECORD* pTest) {
  if (Send(Command(member, "EN?"), 2000) != ITEM_ANSWER) return false;
  // For the base "GTTAS" the text looked for is "+GTTASEN: 1", with one blank after the colon as
  // the module writes it.
  const std::string enabled = std::string("+") + member.szBase + "EN: 1";
  if (std::strstr(m_szAtResponse, enabled.c_str()) != nullptr) return true;
  Fail(pTest, "ERROR", "2");
  return false;
}

// The four TAS parameters set and read back; true when they passed or were left out. A member
// that stops on a failure sends nothing after it.
bool SetParameters(const TasMember& member, TEST_RECORD* pTest) {
  int aiValues[kTasParameterCount] = {};
  const TasParameterState state = GetTasParameters(aiValues);
  // Parameters that are not configured are no failure: nothing is sent and the set step goes on to
  // the table write.
  if (state == TAS_PARAMETERS_ABSENT) return true;
  if (state == TAS_PARAMETERS_TOO_LARGE) {
    Fail(pTest, "ERROR", "2");
    return false;
  }
  // With the base GTTAS and the values 1, 2, 3 and 4 this gives "AT+GTTASCFG=1,2,3,4", and the
  // read-back must then contain "+GTTASCFG: 1,2,3,4".
  char szSet[kItemCommandSize];
  FormatText(szSet, sizeof szSet, "AT+%sCFG=%d,%d,%d,%d", member.szBase, aiValues[0], aiValues[1], aiValues[2],
             aiValues[3]);
  // For a member that does not stop, a refused set is kept in bOk while the read-back still runs.
  // A matching read-back does not turn it into a pass.
  bool bOk = Send(szSet, 2000) == ITEM_ANSWER;
  if (!bOk && member.bStopOnParameterFailure) return false;
  plat::Sleep(1000);
  if (Send(Command(member, "CFG?"), 2000) != ITEM_ANSWER) return false;
  char szExpected[kItemCommandSize];
  FormatText(szExpected, sizeof szExpected, "+%sCFG: %d,%d,%d,%d", member.szBase, aiValues[0], aiValues[1],
             aiValues[2], aiValues[3]);
  if (std::strstr(m_szAtResponse, szExpected) == nullptr) {
    Fail(pTest, "ERROR", "2");
    bOk = false;
  }
  return bOk;
}

// The table write ends every set step: its own failure fails the step; otherwise the value is
// "OK" and an earlier failure of the step (iFailed) decides the verdict.
int WriteTable(SarTechnology technology, const char* szCommand, int iFailed, TEST_RECORD* pTest) {
  if (Send(szCommand, 1000) != ITEM_ANSWER) return 1;
  // This replaces a value such as "ERROR" from an earlier check of the same step; the error code
  // is not touched here.
  CopyText(pTest->szTestValue, "OK");
  WriteLog("%s", technology == SAR_LTE ? "Write TAS LTE Value To Module Successfully!\n"
                                       : "Write TAS WCDMA Value To Module Successfully!\n");
  return iFailed;
}

// Enables, clears, checks the clear, enables again, sets the parameters and then writes the table.
// Failures on the way are collected in iFailed and the table is still written, so the module is
// not left empty by one refused command. The exception is a parameter failure for a member with
// bStopOnParameterFailure, which ends the step before the write.
int RunSetWcdma(const TasMember& member, TEST_RECORD* pTest) {
  char szCommand[kSarCommandSize] = {};
  // Loaded first, so that a bad SAR.ini table fails the step while the module still has its old
  // settings.
  if (!LoadTable(member, SAR_WCDMA, pTest, szCommand)) return 1;
  int iFailed = 0;
  if (Send(Command(member, "EN=1"), 2000) != ITEM_ANSWER) iFailed = 1;
  if (Send(Command(member, "CLEAR"), 2000) != ITEM_ANSWER) iFailed = 1;
  // Gives the module a second to carry out the clear before its table is queried.
  plat::Sleep(1000);
  if (!CheckCleared(member, pTest)) iFailed = 1;
  // Enabling is sent once more after the clear, because the check below needs the module to report
  // the enabled state.
  if (Send(Command(member, "EN=1"), 2000) != ITEM_ANSWER) iFailed = 1;
  if (!CheckEnabled(member, pTest)) iFailed = 1;
  if (!SetParameters(member, pTest)) {
    if (member.bStopOnParameterFailure) return 1;
    iFailed = 1;
  }
  return WriteTable(SAR_WCDMA, szCommand, iFailed, pTest);
}

// Writes only, with no enable and no clear. The clear check of the WCDMA step expects the LTE
// lines to be cleared too, so the WCDMA step has to run before this one if both tables are to
// remain in the module.
int RunSetLte(const TasMember& member, TEST_RECORD* pTest) {
  char szCommand[kSarCommandSize] = {};
  if (!LoadTable(member, SAR_LTE, pTest, szCommand)) return 1;
  return WriteTable(SAR_LTE, szCommand, 0, pTest);
}

int RunCompare(const TasMember& member, TEST_RECORD* pTest) {
  const std::string query = Command(member, "?");
  if (Send(query, 2000) != ITEM_ANSWER) return 1;
  SarCompareForm form;
  form.bClampedAs230 = member.bClampedAs230;
  form.setsOf = SAR_TABLE_TAS;
  char szValue[kSarCompareValueSize] = {};
  // On anything but a match, the text that the compare left in szValue becomes the test value, so
  // the record shows what it found.
  if (CompareSarTable(member.szSection, m_szAtResponse, form, szValue) != SAR_COMPARE_MATCH) {
    CopyText(pTest->szTestValue, szValue);
    return 1;
  }
  CopyText(pTest->szTestValue, "OK");
  WriteLog("%s", "\nCompare Module TAS Value With SAR.ini Successfully!\n");
  return 0;
}

// These commands do not depend on the member: all three items send the same AT+BODYSARON text. The
// command is logged here before it is sent.
int RunSwitch(bool bOn) {
  const char* szCommand = bOn ? "AT+BODYSARON=1" : "AT+BODYSARON=0";
  WriteLog("Command:%s", szCommand);
  return Send(szCommand, 1000, ITEM_LOG_RAW, ITEM_ANSWER_AS_VALUE) == ITEM_ANSWER ? 0 : 1;
}

int RunTasItem(const TasMember& member, const char* szParam, TEST_RECORD* pTest) {
  const int iEntry = EnterItemStep(szParam, pTest);
  // Any other entry result goes straight back to the caller, without a step being run or a verdict
  // being recorded here.
  if (iEntry != kStepGoesOn) return iEntry;
  const TasStep step = PickStep(pTest);
  int iStatus = 1;
  switch (step) {
    case TasStep::SwitchOff:
    case TasStep::SwitchOn:
      iStatus = RunSwitch(step == TasStep::SwitchOn);
      break;
    case TasStep::Compare:
      iStatus = RunCompare(member, pTest);
      break;
    case TasStep::SetWcdma:
      iStatus = RunSetWcdma(member, pTest);
      // Reported after a failure as well as after a pass, so the note kept for this table and
      // technology always reflects the latest set step.
      NoteSarSet(SAR_TABLE_TAS, SAR_WCDMA, iStatus == 0);
      break;
    case TasStep::SetLte:
      iStatus = RunSetLte(member, pTest);
      NoteSarSet(SAR_TABLE_TAS, SAR_LTE, iStatus == 0);
      break;
    case TasStep::Enable:
    case TasStep::Disable:
      // The name passed is the command without its "AT+" prefix, for example "GTTASEN".
      iStatus = SwitchTableUse((std::string(member.szBase) + "EN").c_str(), step == TasStep::Enable, true, pTest);
      break;
    case TasStep::Unknown:
      // Leaves at once, past the reset note and the verdict below.
      return UnknownItemStep(pTest);
  }
  // The note belongs to the end of a passed compare; the set and switch steps do not print it.
  if (step == TasStep::Compare && iStatus == 0) {
    std::printf("%s", kResetNote);
    WriteLog("%s", kResetNote);
  }
  return RecordItemVerdict(iStatus, VERDICT_TABLE);
}

// The line's fields up to the first comma and between the first and the second.
std::string_view Field(std::string_view line, int iIndex) {
  // Each pass drops one field and its comma: for "2,32767,5" and index 1 the rest is "32767,5",
  // and the field returned is "32767". A line with too few commas gives an empty view. The result
  // points into the caller's text and must not outlive it.
  for (int i = 0; i < iIndex; ++i) {
    const std::size_t comma = line.find(',');
    if (comma == std::string_view::npos) return {};
    line.remove_prefix(comma + 1);
  }
  return line.substr(0, line.find(','));
}

// The line holds one of the bands' masks in double quotes.
template <std::size_t N>
bool HoldsListedMask(std::string_view line, const int (&aiBands)[N]) {
  for (int iBand : aiBands) {
    char szMask[kBandMaskTextSize];
    FormatBandMask(iBand, szMask);
    // The quotes are part of the search, so a mask that is only a piece of a longer one does not
    // match.
    const std::string quoted = std::string("\"") + szMask + "\"";
    if (line.find(quoted) != std::string_view::npos) return true;
  }
  return false;
}

}  // namespace

int TEST_K414_TAS(const char* szParam, TEST_RECORD* pTest) { return RunTasItem(kK414Tas, szParam, pTest); }
int TEST_K414_RTSAR(const char* szParam, TEST_RECORD* pTest) { return RunTasItem(kK414Rtsar, szParam, pTest); }
int TEST_K416_TAS(const char* szParam, TEST_RECORD* pTest) { return RunTasItem(kK416Tas, szParam, pTest); }

// Reads the answer line by line and stops at the first listed band whose second field is not
// 32767. Field 0 must be exactly "1" for the WCDMA list or "2" for the LTE list; lines of another
// kind, or without a listed mask, are passed over. So a line of kind 1 with a listed mask passes
// with 32767 and ends the check with 230.
bool IsTasTableCleared(const char* szAnswer) {
  std::string_view text = szAnswer != nullptr ? szAnswer : "";
  while (!text.empty()) {
    const std::size_t lf = text.find('\n');
    std::string_view line = text.substr(0, lf);
    // The last line may have no LF. Without this case npos + 1 would wrap to 0, and the same text
    // would be read again without end.
    text = lf == std::string_view::npos ? std::string_view() : text.substr(lf + 1);
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.remove_suffix(1);
    const std::string_view kind = Field(line, 0);
    bool bListed = false;
    if (kind == "1") {
      bListed = HoldsListedMask(line, kWcdmaTasBands);
    } else if (kind == "2") {
      bListed = HoldsListedMask(line, kLteTasBands);
    }
    if (bListed && Field(line, 1) != "32767") return false;
  }
  return true;
}

// Works in two passes. One text that is "N/A" or not all digits makes the whole set absent before
// any number is stored. After that, a failed parse can only mean a number beyond 32 bits, such as
// 3000000000, and is reported as too large. aiValues is complete only with TAS_PARAMETERS_READY.
TasParameterState GetTasParameters(int (&aiValues)[kTasParameterCount]) {
  // The order here is the order of the four numbers in the CFG command and in its read-back.
  const plat::CString* const apTexts[kTasParameterCount] = {&m_strDprOffOffset, &m_strDprOnOffset,
                                                            &m_strTasCheckPeriod, &m_strTasRollPeriod};
  for (const plat::CString* pText : apTexts) {
    if (*pText == "N/A" || !IsAllDigits(pText->GetString())) return TAS_PARAMETERS_ABSENT;
  }
  TasParameterState state = TAS_PARAMETERS_READY;
  for (int i = 0; i < kTasParameterCount; ++i) {
    if (!ParseInt32(apTexts[i]->GetString(), &aiValues[i])) state = TAS_PARAMETERS_TOO_LARGE;
  }
  return state;
}
