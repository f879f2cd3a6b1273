// The RF measurement options and scenario commands without a module: the parameter errors that
// end a run before any item, the model rows that are not taken, and the model choices that run no
// item.
#include <gtest/gtest.h>

#include <string>

#include "command_line.h"
#include "core/globals.h"
#include "core/test_record.h"
#include "core/text_helpers.h"
#include "option_dispatch.h"
#include "rf_measure_options.h"
#include "scenario_runner.h"

namespace {

// Each test puts a model and a command into the tool's globals, starts the dispatch or the
// scenario runner, and reads the outcome from the return value, the console or the shared record
// stTest. The table rows go through DispatchOption and compare its end and first console line. The
// two tests after it look at what stays behind in stTest and m_bRestoreOnClose when a command is
// accepted but the model has no item for it.
struct LineCase {
  const char* name;
  const char* model;
  const char* line;
  DispatchEnd end;
  const char* console;  // the console's first line
};
// GoogleTest finds this overload by argument type and prints the row's name instead of the bytes
// of its pointers.
void PrintTo(const LineCase& c, std::ostream* os) { *os << c.name; }

class RfMeasureLine : public ::testing::TestWithParam<LineCase> {};

TEST_P(RfMeasureLine, EndsAsItsRowSays) {
  const LineCase& c = GetParam();
  CopyText(m_szModel, c.model);
  FillCmdLineBuffer(plat::CString(c.line));
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(DispatchOption(), c.end);
  const std::string console = ::testing::internal::GetCapturedStdout();
  // Without a newline find gives npos, npos + 1 wraps to 0 and the text compared is empty; every
  // row expects a line ending in a newline, so silence fails.
  EXPECT_EQ(console.substr(0, console.find('\n') + 1), c.console) << console;
}

INSTANTIATE_TEST_SUITE_P(
    Lines, RfMeasureLine,
    ::testing::Values(
        LineCase{"ReceiveWithoutComma", "K414", "-f:WCDMA_RX", DISPATCH_PARAM_ERROR, "m_szCmdLineBuffer:-f:WCDMA_RX fail\n"},
        LineCase{"ReceiveWithNothingAfterTheComma", "K414", "-f:GSM_RX, ", DISPATCH_PARAM_ERROR,
                 "szParam[1]: token fail\n"},
        LineCase{"WcdmaWithoutAPortWord", "K414", "-f:WCDMA_RX,RSSI,1,10700,-70,20", DISPATCH_PARAM_ERROR,
                 "m_szCmdLineBuffer:-f:WCDMA_RX,RSSI,1,10700,-70,20 fail\n"},
        LineCase{"WcdmaHasNoM1Port", "K416", "-f:WCDMA_RX,RSSI_M1,1,1,10700,3,0,-100,50", DISPATCH_PARAM_ERROR,
                 "m_szCmdLineBuffer:-f:WCDMA_RX,RSSI_M1,1,1,10700,3,0,-100,50 fail\n"},
        LineCase{"TransmitWithoutPowerWord", "K414", "-f:LTE_TX,3,1300,23,2,ON", DISPATCH_PARAM_ERROR,
                 "m_szCmdLineBuffer:-f:LTE_TX,3,1300,23,2,ON fail\n"},
        LineCase{"TestModeOnlyForK412", "K414", "-f:RSSI_SET_TEST_MODE", DISPATCH_NO_ITEM,
                 "set command line error,please key\" - h:help\" to help.\n"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(RfMeasureOptions, LteReceiveOnAP270RunsNoItemButArmsTheRestoreCommands) {
  CopyText(m_szModel, "P270");
  // Cleared first, so that the true value checked below can only come from this dispatch.
  m_bRestoreOnClose = false;
  FillCmdLineBuffer(plat::CString("-f:lte_rx,rssi_main,1,300,-50,20"));
  EXPECT_EQ(DispatchOption(), DISPATCH_ITEM_RAN);
  EXPECT_STREQ(stTest.szTestItem, "LTE_RX");
  EXPECT_EQ(stTest.iTestStatus, 1);
  EXPECT_TRUE(m_bRestoreOnClose);
}

TEST(RfMeasureOptions, ScenarioCommandsRunNothingForAModelWithoutTheirItem) {
  for (const auto& [model, type] : {std::pair{"K416", SCENARIO_WCDMA_RX}, std::pair{"K416", SCENARIO_LTE_RX},
                                    std::pair{"P270", SCENARIO_LTE_RX}, std::pair{"K414", SCENARIO_GSM_RX}}) {
    CopyText(m_szModel, model);
    // A leftover value from an earlier item: finding it empty afterwards shows that the record was
    // prepared anew although no item ran.
    CopyText(stTest.szTestValue, "left");
    RunTestItem(type, "RSSI_MAIN,1,1,10700,3,0,-100,50");
    // 1 is the failed status; with no item to set a verdict it stays, so a skipped command doesn't
    // count as a pass.
    EXPECT_EQ(stTest.iTestStatus, 1) << model << " " << type;
    EXPECT_STREQ(stTest.szTestItem, ScenarioCommandName(type));
    EXPECT_STREQ(stTest.szTestValue, "");
  }
  EXPECT_GE(FindScenarioCommand("lte_tx"), 0) << "the transmit command is known";
}

}  // namespace
