// How a double-table item reads its four arguments: the item name it builds, the step, the table,
// the control mode (in any case, as the driver finds CONTROL) and the inputs it refuses or passes
// over without a verdict.
#include <gtest/gtest.h>

#include <string>

#include "core/globals.h"
#include "core/text_helpers.h"
#include "rftables/double_table_frame.h"
#include "rftables/item_step.h"

namespace {

// Feeds step, table and rest texts to EnterDoubleTableStep and checks the item name it builds, its
// result code and the parsed call. The test plays the driver by putting DPR into the record first,
// and the entry appends the words of the step and the rest to it. The parsed fields are compared
// when the step goes on, so in the other rows they are fillers.
struct EntryCase {
  const char* name;
  const char* step;
  const char* table;
  const char* rest;
  bool knowsEnable;
  int result;
  const char* item;  // szTestItem afterwards, the driver having set "DPR"
  DoubleTableStep parsedStep;
  int parsedTable;
  bool restTable1;
  ControlMode mode;
};

class DoubleTableEntry : public ::testing::TestWithParam<EntryCase> {};

TEST_P(DoubleTableEntry, BuildsTheNameAndReadsStepTableAndMode) {
  const EntryCase& c = GetParam();
  TEST_RECORD record{};
  CopyText(record.szTestItem, "DPR");
  // A marker that must outlast the call, on refused inputs too.
  CopyText(record.szTestResult, "PASS");
  DoubleTableCall call;
  EXPECT_EQ(EnterDoubleTableStep(c.step, c.table, c.rest, c.knowsEnable, &record, &call), c.result);
  EXPECT_STREQ(record.szTestItem, c.item);
  EXPECT_STREQ(record.szTestResult, "PASS") << "the entry records nothing";
  // Result 0 takes neither branch: the input is passed over, with no parsed call to compare and no
  // FAIL value to expect.
  if (c.result == kStepGoesOn) {
    EXPECT_EQ(call.step, c.parsedStep);
    EXPECT_EQ(call.iTable, c.parsedTable);
    EXPECT_EQ(call.bRestTable1, c.restTable1);
    EXPECT_EQ(call.mode, c.mode);
  } else if (c.result == kEmptyParameterResult) {
    EXPECT_STREQ(record.szTestValue, "FAIL");
  }
}

using S = DoubleTableStep;
using M = ControlMode;
constexpr int kGoesOn = kStepGoesOn;

// The name is built before the table and step words are judged, so TABLE2 and SET_GSM are refused
// with the full name, while an empty argument leaves DPR as it was. SWITCH_ON_WCDMA also holds
// WCDMA, yet it must be read as SwitchOn. In the rest text table1 in lower case does not count as
// TABLE1, although the control word may have any case.
INSTANTIATE_TEST_SUITE_P(
    Cases, DoubleTableEntry,
    ::testing::Values(
        EntryCase{"Hardware", "SET_WCDMA", "TABLE0", "HW_CONTROL,DOUBLETABLE", false, kGoesOn,
                  "DPR_SET_WCDMA_HW_CONTROL_DOUBLETABLE", S::SetWcdma, 0, false, M::Hardware},
        EntryCase{"SoftwareTable1", "CHECK_VALUE", "TABLE1", "SW_CONTROL,TABLE1", false, kGoesOn,
                  "DPR_CHECK_VALUE_SW_CONTROL_TABLE1", S::Compare, 1, true, M::Software},
        // The rest text's words in either order, the control word in any case.
        EntryCase{"LowerCaseControlWord", "SET_LTE", "TABLE1", "table1 sw_control", false, kGoesOn,
                  "DPR_SET_LTE_table1_sw_control", S::SetLte, 1, false, M::Software},
        EntryCase{"NoControlWord", "SET_LTE", "TABLE0", "CONTROL,X", false, kGoesOn, "DPR_SET_LTE_CONTROL_X", S::SetLte, 0,
                  false, M::None},
        EntryCase{"EnableKnown", "ENABLE", "TABLE0", "HW_CONTROL,X", true, kGoesOn, "DPR_ENABLE_HW_CONTROL_X", S::Enable,
                  0, false, M::Hardware},
        EntryCase{"EnableUnknown", "ENABLE", "TABLE0", "HW_CONTROL,X", false, kEmptyParameterResult,
                  "DPR_ENABLE_HW_CONTROL_X", S::Compare, 0, false, M::None},
        EntryCase{"SwitchBeforeSet", "SWITCH_ON_WCDMA", "TABLE0", "HW_CONTROL,X", false, kGoesOn,
                  "DPR_SWITCH_ON_WCDMA_HW_CONTROL_X", S::SwitchOn, 0, false, M::Hardware},
        EntryCase{"OneRestWord", "SET_WCDMA", "TABLE0", "CONTROL", false, 0, "DPR_SET_WCDMA_CONTROL", S::Compare, 0,
                  false, M::None},
        EntryCase{"OnlySeparators", " ,\t", "TABLE0", "HW_CONTROL,X", false, 0, "DPR_HW_CONTROL_X", S::Compare, 0, false,
                  M::None},
        EntryCase{"EmptyRest", "SET_WCDMA", "TABLE0", "", false, kEmptyParameterResult, "DPR", S::Compare, 0, false,
                  M::None},
        EntryCase{"EmptyTable", "SET_WCDMA", "", "HW_CONTROL,X", false, kEmptyParameterResult, "DPR", S::Compare, 0,
                  false, M::None},
        EntryCase{"NeitherTable", "SET_WCDMA", "TABLE2", "HW_CONTROL,X", false, kEmptyParameterResult,
                  "DPR_SET_WCDMA_HW_CONTROL_X", S::Compare, 0, false, M::None},
        EntryCase{"NoStepWord", "SET_GSM", "TABLE0", "HW_CONTROL,X", false, kEmptyParameterResult,
                  "DPR_SET_GSM_HW_CONTROL_X", S::Compare, 0, false, M::None}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DoubleTableEntryName, IsCutToItsField) {
  TEST_RECORD record{};
  CopyText(record.szTestItem, "DPR");
  DoubleTableCall call;
  const std::string longWord(100, 'A');
  // The joined text is a temporary that lives until the end of this full expression, so its
  // c_str() is valid during the call and must not be kept in call.
  EXPECT_EQ(EnterDoubleTableStep("SET_WCDMA", "TABLE0", ("HW_CONTROL," + longWord).c_str(), false, &record, &call),
            kStepGoesOn);
  // The prefix DPR_SET_WCDMA_HW_CONTROL_ takes 25 characters, so 38 of the 100 letters fit into
  // the 63. A cut name does not stop the step.
  EXPECT_EQ(std::string(record.szTestItem), ("DPR_SET_WCDMA_HW_CONTROL_" + longWord).substr(0, 63));
}

}  // namespace
