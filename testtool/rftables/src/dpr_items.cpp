/*
 * Runs the DPR items of three modules through one driver, RunDprItem, which a constant DprMember
 * record adapts to each module. EnterItemStep first adds the parameter's word to the item name,
 * and the words in that name then choose a single step: switch, enable or disable, write a table,
 * or compare. A write step loads its table and builds the whole command before anything is sent.
 * Steps report through the test record and a status, 0 for success, which RecordItemVerdict turns
 * into the item's result.
 */
#include "rftables/dpr_items.h"

#include <cstring>
#include <string>
#include <vector>

#include "core/globals.h"
#include "core/item_exchange.h"
#include "core/result_writers.h"
#include "core/text_helpers.h"
#include "rftables/item_step.h"
#include "rftables/sar_band_table.h"
#include "rftables/sar_table_compare.h"

namespace {

constexpr const char* kSetCommand = "AT+BODYSAR=";
constexpr const char* kTableQuery = "AT+BODYSAR?";
// The K412 LTE table in two commands: fields 0 to 8 (the technology and four bands), then field 0
// with fields 9 to 14 (three more bands); later bands are not sent.
constexpr int kK412FirstLast = 8;
// Must stay one above kK412FirstLast: a gap would drop fields without notice, an overlap would
// send a field twice.
constexpr int kK412SecondFirst = 9;
constexpr int kK412SecondLast = 14;

// What differs between the modules. The three initializers below are positional, so a field added
// or moved here has to change place in each of them.
struct DprMember {
  const char* szSetTable;  // the K414 takes BODYSAR_DPR instead for the Velmar category
  // Turns on the enable and disable steps, the additional WCDMA section load and the category's
  // table name.
  bool bK414;
  int iSwitchTimeoutMs;
  int iSetTimeoutMs;
  ItemMbimPath setPath;
  // Affects the LTE table only; the WCDMA table goes out as one command for each module.
  bool bSplitLte;
  int iQueryTimeoutMs;
  ItemMbimPath queryPath;
  const char* szCompareSection;
  bool bPassOverSkipped;
};

constexpr DprMember kK414Dpr{"K414_DPR", true, 5000, 5000, ITEM_MBIM_PLAIN, false,
                             5000, ITEM_MBIM_PLAIN, "K414_DPR_PARAM", true};
constexpr DprMember kK412Dpr{"K412_DPR", false, 1000, 1000, ITEM_MBIM_BY_MODEL, true,
                             2000, ITEM_MBIM_BY_MODEL, "K412_DPR_PARAM", false};
constexpr DprMember kK416Dpr{"K416_DPR", false, 1000, 5000, ITEM_MBIM_PLAIN, false,
                             2000, ITEM_MBIM_BY_MODEL, "K416_DPR_PARAM", true};

// Unknown ends the item before any table is loaded or command sent.
enum class DprStep { SwitchOff, SwitchOn, Compare, SetWcdma, SetLte, Enable, Disable, Unknown };

// The step the name selects, its words tried in the item's order.
DprStep PickStep(const DprMember& member, const TEST_RECORD* pTest) {
  if (ItemNameHas(pTest, "SWITCH_OFF")) return DprStep::SwitchOff;
  if (ItemNameHas(pTest, "SWITCH_ON")) return DprStep::SwitchOn;
  // Comes before the radio words, so a name with both CHECK_VALUE and LTE compares the table
  // instead of writing it.
  if (ItemNameHas(pTest, "CHECK_VALUE")) return DprStep::Compare;
  if (ItemNameHas(pTest, "WCDMA")) return DprStep::SetWcdma;
  if (ItemNameHas(pTest, "LTE")) return DprStep::SetLte;
  // For the other two modules these words select nothing, and a name with no other known word ends
  // as Unknown.
  if (member.bK414 && ItemNameHas(pTest, "ENABLE")) return DprStep::Enable;
  if (member.bK414 && ItemNameHas(pTest, "DISABLE")) return DprStep::Disable;
  return DprStep::Unknown;
}

// Whether the name loads a table: the K414 tests its enable words before the set words here, so a
// name holding both loads none.
bool LoadsTable(const DprMember& member, const TEST_RECORD* pTest) {
  if (ItemNameHas(pTest, "SWITCH_OFF") || ItemNameHas(pTest, "SWITCH_ON") || ItemNameHas(pTest, "CHECK_VALUE")) {
    return false;
  }
  if (member.bK414 && (ItemNameHas(pTest, "ENABLE") || ItemNameHas(pTest, "DISABLE"))) return false;
  return ItemNameHas(pTest, "WCDMA") || ItemNameHas(pTest, "LTE");
}

void SetValue(TEST_RECORD* pTest, const char* szValue) { CopyText(pTest->szTestValue, szValue); }

// A failed table: the loader's message as the value, error code "2".
int TableFailure(TEST_RECORD* pTest) {
  // The message is shared state, so this has to run before another load can replace it.
  SetValue(pTest, m_strErrorMessage.GetString());
  CopyText(pTest->szErrorCode, "2");
  return 1;
}

// Loads the step's table and builds the set command; false (value and code set) when the table
// cannot be loaded or the command would not hold it.
bool BuildSetCommand(const DprMember& member, SarTechnology technology, TEST_RECORD* pTest,
                     char (&szCommand)[kSarCommandSize]) {
  const char* szPrefix = technology == SAR_LTE ? "LTE" : "WCDMA";
  char szTable[kSarTableTextSize] = {};
  if (member.bK414 && technology == SAR_WCDMA) {
    // For the skipped bands of the section the compare reads; the text itself is not used.
    LoadSarBandTable("K414_DPR", szPrefix, szTable);
  }
  const char* szTableName = member.szSetTable;
  // The match ignores case, so "VELMAR" counts too. It holds for both radios, while the additional
  // load above keeps its fixed section name.
  if (member.bK414 && HoldsNoCase(m_szCategory, "Velmar")) szTableName = "BODYSAR_DPR";
  // A load can fail in two ways: by its return value, or by the word "Error" within the text it
  // delivers. Both must be tested, or such a text would go to the module as a table.
  if (LoadSarBandTable(szTableName, szPrefix, szTable) != 0 || std::strstr(szTable, "Error") != nullptr) {
    TableFailure(pTest);
    return false;
  }
  if (!BuildSarCommand(kSetCommand, Trim(szTable), technology, szCommand)) {
    TableFailure(pTest);
    return false;
  }
  WriteLog(technology == SAR_LTE ? "Get LTE DPR Value From SAR.ini:\n%s" : "Get WCDMA DPR Value From SAR.ini:\n%s",
           szTable + 2);
  return true;
}

int SendSet(const DprMember& member, SarTechnology technology, const char* szCommand, TEST_RECORD* pTest) {
  ItemAtOptions options;
  options.mbimPath = member.setPath;
  // Without an ITEM_ANSWER the function returns 1 and leaves the record's value as SendItemAt left
  // it.
  if (SendItemAt(szCommand, member.iSetTimeoutMs, options) != ITEM_ANSWER) return 1;
  SetValue(pTest, "OK");
  WriteLog("%s", technology == SAR_LTE ? "Write DPR LTE Value To Module Successfully!\n"
                                       : "Write DPR WCDMA Value To Module Successfully!\n");
  return 0;
}

// The command's comma-separated fields joined from first to last (missing ones empty), each
// followed by a comma, the trailing commas removed; field 0 always leads.
std::string JoinFields(const std::vector<std::string>& fields, int iFirst, int iLast) {
  // Needs at least one field. With the fields "AT+BODYSAR=1", "20" and "30", asking for 9 to 14
  // appends six empty fields, and stripping the commas leaves "AT+BODYSAR=1".
  std::string text = fields[0] + ",";
  for (int i = iFirst; i <= iLast; ++i) {
    const auto index = static_cast<std::size_t>(i);
    text += (index < fields.size() ? fields[index] : std::string()) + ",";
  }
  while (!text.empty() && text.back() == ',') text.pop_back();
  return text;
}

// Splits the complete command, not just the table, so field 0 is "AT+BODYSAR=" together with the
// first table field. As JoinFields puts field 0 in front, each half is a full command by itself.
int SendK412Lte(const DprMember& member, const char* szCommand, TEST_RECORD* pTest) {
  std::vector<std::string> fields;
  const std::string command = szCommand;
  std::size_t start = 0;
  while (true) {
    const std::size_t comma = command.find(',', start);
    // The last field has no comma after it and runs to the end of the text; it is stored before
    // the loop breaks, so the list is never empty.
    fields.push_back(command.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  ItemAtOptions options;
  options.mbimPath = member.setPath;
  int iStatus = 0;
  // Starts at 1 because JoinFields adds field 0 itself; starting at 0 would send it twice.
  const std::string first = JoinFields(fields, 1, kK412FirstLast);
  if (SendItemAt(first.c_str(), member.iSetTimeoutMs, options) == ITEM_ANSWER) {
    SetValue(pTest, "OK");
  } else {
    iStatus = 1;
  }
  // The second half is sent even if the first got no answer, and a failure of either one makes the
  // status 1.
  const std::string second = JoinFields(fields, kK412SecondFirst, kK412SecondLast);
  if (SendItemAt(second.c_str(), member.iSetTimeoutMs, options) == ITEM_ANSWER) {
    SetValue(pTest, "OK");
    WriteLog("%s", "Write DPR LTE Value To Module Successfully!\n");
  } else {
    iStatus = 1;
  }
  return iStatus;
}

int RunCompare(const DprMember& member, TEST_RECORD* pTest) {
  ItemAtOptions options;
  options.mbimPath = member.queryPath;
  if (SendItemAt(kTableQuery, member.iQueryTimeoutMs, options) != ITEM_ANSWER) return 1;
  SarCompareForm form;
  form.bPassOverSkipped = member.bPassOverSkipped;
  // The same table kind that RunDprItem gives to NoteSarSet after a set step.
  form.setsOf = SAR_TABLE_BODYSAR;
  char szValue[kSarCompareValueSize] = {};
  // Reads the answer the query has just left in m_szAtResponse, so no other command may come
  // between. For any result but a match, the text the compare put into szValue becomes the item's
  // value.
  if (CompareSarTable(member.szCompareSection, m_szAtResponse, form, szValue) != SAR_COMPARE_MATCH) {
    SetValue(pTest, szValue);
    return 1;
  }
  SetValue(pTest, "OK");
  WriteLog("%s", "\nCompare Module DPR Value With SAR.ini Successfully!\n");
  return 0;
}

// Has no record to write to; the answer form asks SendItemAt to make the answer the value.
int RunSwitch(const DprMember& member, bool bOn) {
  const char* szCommand = bOn ? "AT+BODYSARON=1" : "AT+BODYSARON=0";
  WriteLog("Command:%s", szCommand);
  ItemAtOptions options;
  options.mbimPath = ITEM_MBIM_PLAIN;
  options.logForm = ITEM_LOG_RAW;
  options.answerForm = ITEM_ANSWER_AS_VALUE;
  return SendItemAt(szCommand, member.iSwitchTimeoutMs, options) == ITEM_ANSWER ? 0 : 1;
}

int RunDprItem(const DprMember& member, const char* szParam, TEST_RECORD* pTest) {
  const int iEntry = EnterItemStep(szParam, pTest);
  // Has to come first, since PickStep and LoadsTable read the name that it extends. Any other
  // result is returned as it is, without a verdict being recorded.
  if (iEntry != kStepGoesOn) return iEntry;
  const DprStep step = PickStep(member, pTest);
  if (step == DprStep::Unknown) return UnknownItemStep(pTest);

  char szCommand[kSarCommandSize] = {};
  CopyText(szCommand, kSetCommand);
  int iStatus = 0;
  // WCDMA is tested first, as in PickStep, so step and technology agree when a name holds both
  // words. For steps that set no table, SAR_LTE is only a default that nothing uses.
  const SarTechnology technology = ItemNameHas(pTest, "WCDMA") ? SAR_WCDMA : SAR_LTE;
  if (LoadsTable(member, pTest) && !BuildSetCommand(member, technology, pTest, szCommand)) {
    // A table that could not be built is noted as a failed set, just like one the module did not
    // answer.
    if (step == DprStep::SetWcdma || step == DprStep::SetLte) NoteSarSet(SAR_TABLE_BODYSAR, technology, false);
    return RecordItemVerdict(1, VERDICT_TABLE);
  }
  switch (step) {
    case DprStep::SwitchOff:
    case DprStep::SwitchOn:
      iStatus = RunSwitch(member, step == DprStep::SwitchOn);
      break;
    case DprStep::Compare:
      iStatus = RunCompare(member, pTest);
      break;
    case DprStep::SetWcdma:
      iStatus = SendSet(member, SAR_WCDMA, szCommand, pTest);
      break;
    case DprStep::SetLte:
      iStatus = member.bSplitLte ? SendK412Lte(member, szCommand, pTest) : SendSet(member, SAR_LTE, szCommand, pTest);
      break;
    case DprStep::Enable:
    case DprStep::Disable:
      iStatus = SwitchTableUse("BODYSAREN", step == DprStep::Enable, true, pTest);
      break;
    case DprStep::Unknown:
      break;
  }
  // Notes success only for status 0, so a K412 LTE write with one unanswered half is noted as
  // failed.
  if (step == DprStep::SetWcdma || step == DprStep::SetLte) NoteSarSet(SAR_TABLE_BODYSAR, technology, iStatus == 0);
  return RecordItemVerdict(iStatus, VERDICT_TABLE);
}

}  // namespace

int TEST_K414_DPR(const char* szParam, TEST_RECORD* pTest) { return RunDprItem(kK414Dpr, szParam, pTest); }
int TEST_K412_DPR(const char* szParam, TEST_RECORD* pTest) { return RunDprItem(kK412Dpr, szParam, pTest); }
int TEST_K416_DPR(const char* szParam, TEST_RECORD* pTest) { return RunDprItem(kK416Dpr, szParam, pTest); }
