// The K414 body-SAR item on a testbed laptop with its module on COM6: which table the set steps
// write, the compare against K414_DPR_PARAM, the tables that never reach the module, read-backs
// without a table, and the enable steps with their error codes.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "file_environment.h"
#include "../../core/tests/item_run.h"
#include "rftables/dpr_items.h"
#include "rftables/sar_band_table.h"

namespace {

using ::testing::HasSubstr;
using ::testing::Not;

const auto* const g_dprItemsEnvironment = testsupport::AddFileEnvironment(new LinkLaptop("wendrick-k414", "K414"));

class K414DprItem : public ItemRun {
 protected:
  K414DprItem() : ItemRun(6) {}
  void SetUp() override {
    ASSERT_EQ(LinkLaptop::laptop->Testbed("modem reset"), 0);
    ItemRun::SetUp();
    CopyText(m_szCurrentDir, "C:\\Tool");
    CopyText(m_szModel, "K414");
    CopyText(m_szCategory, "Velmar");
    m_iWcdmaMin = 0;
    m_iWcdmaMax = 235;
    m_iLteMin = 0;
    m_iLteMax = 230;
    EmptySarBandLists();
    m_strErrorMessage.Empty();
    std::error_code ec;
    for (const char* name : {"BODYSAR_SET_WCDMA.txt", "BODYSAR_SET_LTE.txt", "BODYSAR_CHECK_VALUE.txt"}) {
      std::filesystem::remove(LinkLaptop::tool / "LOG" / name, ec);
    }
  }
  void TearDown() override {
    ItemRun::TearDown();
    std::filesystem::remove(LinkLaptop::tool / "SAR.ini");
  }
  static void SarIni(const std::string& text) { std::ofstream(LinkLaptop::tool / "SAR.ini", std::ios::binary) << text; }
  // One step as the driver runs it.
  static int Step(const char* szItem, const char* szStep) {
    PrepareTestRecord(&stTest, szItem);
    return TEST_K414_DPR(szStep, &stTest);
  }
  static bool Sent(const std::string& command) { return ModemTrace().find("\tcom\t" + command + "\t") != std::string::npos; }
};

TEST_F(K414DprItem, TheVelmarSetStepsWriteTheirTableAndTheCompareReadsTheK414One) {
  SarIni("[BODYSAR_DPR_PARAM]\r\nWCDMA_B1=180\r\nWCDMA_B2=NA\r\nLTE_B3=150\r\nLTE_B66=130\r\n"
         "[K414_DPR_PARAM]\r\nWCDMA_B1=180\r\nWCDMA_B4=NA\r\nLTE_B3=160\r\nLTE_B66=130\r\n");
  const int wcdma = Run([] { return Step("BODYSAR", "SET_WCDMA"); });
  const int lte = Run([] { return Step("BODYSAR", "SET_LTE"); });
  const int compare = Run([] { return Step("BODYSAR", "CHECK_VALUE"); });
  EXPECT_EQ(wcdma, 0);
  EXPECT_EQ(lte, 0);
  EXPECT_EQ(compare, 1);
  EXPECT_TRUE(Sent("AT+BODYSAR=1,180,\"0x1\"")) << ModemTrace();
  EXPECT_TRUE(Sent("AT+BODYSAR=2,150,\"0x4\",130,\"0x20000000000000000\"")) << ModemTrace();
  EXPECT_TRUE(Sent("AT+BODYSAR?")) << ModemTrace();
  // Both WCDMA loads listed their skipped bands; the compare passed over band 4 and stopped at
  // band 3, which the other section gives another value.
  EXPECT_STREQ(m_strWcdmaSkippedBands.GetString(), "4,2,");
  EXPECT_EQ(Csv(),
            "\"BODYSAR_SET_WCDMA\",0,\"OK\",\"N/A\",\"N/A\",\"0\"\r\n"
            "\"BODYSAR_SET_LTE\",0,\"OK\",\"N/A\",\"N/A\",\"0\"\r\n"
            "\"BODYSAR_CHECK_VALUE\",1,\"Check LTE_B3 fail\",\"N/A\",\"N/A\",\"0\"\r\n");
  const std::string log = RunLog();
  EXPECT_THAT(log, HasSubstr("Get WCDMA DPR Value From SAR.ini:\r\n180,\"0x1\"\r\n"));
  EXPECT_THAT(log, HasSubstr("Write DPR LTE Value To Module Successfully!\r\n"));
  // Only the compare gets its copy of the run log.
  EXPECT_TRUE(std::filesystem::exists(LinkLaptop::tool / "LOG" / "BODYSAR_CHECK_VALUE.txt"));
  EXPECT_FALSE(std::filesystem::exists(LinkLaptop::tool / "LOG" / "BODYSAR_SET_WCDMA.txt"));
  EXPECT_FALSE(std::filesystem::exists(LinkLaptop::tool / "LOG" / "BODYSAR_SET_LTE.txt"));
}

TEST_F(K414DprItem, AnotherCategoryWritesAndComparesTheK414Table) {
  CopyText(m_szCategory, "Qorv");
  SarIni("[BODYSAR_DPR_PARAM]\r\nLTE_B3=150\r\n[K414_DPR_PARAM]\r\nLTE_B3=160\r\nLTE_B41=0170\r\n");
  EXPECT_EQ(Run([] { return Step("DPR", "SET_LTE"); }), 0);
  EXPECT_EQ(Run([] { return Step("DPR", "CHECK_VALUE"); }), 0);
  EXPECT_TRUE(Sent("AT+BODYSAR=2,160,\"0x4\",0170,\"0x10000000000\"")) << ModemTrace();
  EXPECT_THAT(Csv(), HasSubstr("\"DPR_CHECK_VALUE\",0,\"OK\",\"N/A\",\"N/A\",\"0\"\r\n"));
  EXPECT_THAT(RunLog(), HasSubstr("\r\nCompare Module DPR Value With SAR.ini Successfully!\r\n"));
}

TEST_F(K414DprItem, AValueOutOfRangeFailsWithItsMessageAndSendsNothing) {
  SarIni("[BODYSAR_DPR_PARAM]\r\nLTE_B1=100\r\nLTE_B7=231\r\n");
  EXPECT_EQ(Run([] { return Step("BODYSAR", "SET_LTE"); }), 1);
  EXPECT_EQ(Csv(),
            "\"BODYSAR_SET_LTE\",1,\"The LTE B7 Value Should Be 0~230 From SAR.ini!\",\"N/A\",\"N/A\",\"2\"\r\n");
  EXPECT_THAT(ModemTrace(), Not(HasSubstr("AT+BODYSAR=")));
}

TEST_F(K414DprItem, ATableTheCommandCannotHoldFailsWithCodeTwoAndSendsNothing) {
  // 36 LTE bands of 230 give a 505-character table: it fits its own buffer, not the command.
  std::string ini = "[BODYSAR_DPR_PARAM]\r\n";
  for (int band = 1; band <= 36; ++band) ini += "LTE_B" + std::to_string(band) + "=230\r\n";
  SarIni(ini);
  EXPECT_EQ(Run([] { return Step("BODYSAR", "SET_LTE"); }), 1);
  EXPECT_EQ(Csv(), "\"BODYSAR_SET_LTE\",1,\"The LTE Table From SAR.ini Is Too Long!\",\"N/A\",\"N/A\",\"2\"\r\n");
  EXPECT_THAT(ModemTrace(), Not(HasSubstr("AT+BODYSAR")));
}

TEST_F(K414DprItem, AReadBackWithoutATableFails) {
  // A section without bands compares nothing: only the answer itself can fail the step.
  SarIni("[OTHER_PARAM]\r\nLTE_B1=100\r\n");
  AddFault("com | AT+BODYSAR? | silent");
  EXPECT_EQ(Run([] { return Step("BODYSAR", "CHECK_VALUE"); }), 1);
  EXPECT_EQ(Csv(), "\"BODYSAR_CHECK_VALUE\",1,\"No Response\",\"N/A\",\"N/A\",\"1\"\r\n");
}

TEST_F(K414DprItem, ACompareWithNothingToCompareOrAfterAFailedSetFails) {
  // The placeholder table the tool ships: both sets fail, the compare has no band to check.
  SarIni("dummy\r\n");
  EXPECT_EQ(Run([] { return Step("BODYSAR", "SET_WCDMA"); }), 1);
  EXPECT_EQ(Run([] { return Step("BODYSAR", "SET_LTE"); }), 1);
  EXPECT_EQ(Run([] { return Step("BODYSAR", "CHECK_VALUE"); }), 1);
  EXPECT_THAT(Csv(), HasSubstr("\"BODYSAR_CHECK_VALUE\",1,\"No Value To Check In SAR.ini\",\"N/A\",\"N/A\",\"0\"\r\n"));

  // The module holds the table from a run before; this run's WCDMA write is refused.
  SarIni("[BODYSAR_DPR_PARAM]\r\nWCDMA_B1=180\r\nLTE_B3=160\r\n[K414_DPR_PARAM]\r\nWCDMA_B1=180\r\nLTE_B3=160\r\n");
  EmptySarBandLists();
  EXPECT_EQ(Run([] { return Step("BODYSAR", "SET_WCDMA"); }), 0);
  EXPECT_EQ(Run([] { return Step("BODYSAR", "SET_LTE"); }), 0);
  AddFault("com | AT+BODYSAR=1,* | error");
  EXPECT_EQ(Run([] { return Step("BODYSAR", "SET_WCDMA"); }), 1);
  EXPECT_EQ(Run([] { return Step("BODYSAR", "CHECK_VALUE"); }), 1);
  EXPECT_THAT(Csv(), HasSubstr("\"BODYSAR_CHECK_VALUE\",1,\"Set WCDMA fail\",\"N/A\",\"N/A\",\"0\"\r\n"));
  // A later set of that table that passes stands for it.
  ASSERT_EQ(LinkLaptop::laptop->Testbed("faults clear"), 0);
  EXPECT_EQ(Run([] { return Step("BODYSAR", "SET_WCDMA"); }), 0);
  EXPECT_EQ(Run([] { return Step("BODYSAR", "CHECK_VALUE"); }), 0);
}

TEST_F(K414DprItem, ACompareWithoutSarIniFailsAfterTheQuery) {
  EXPECT_EQ(Run([] { return Step("BODYSAR", "CHECK_VALUE"); }), 1);
  EXPECT_TRUE(Sent("AT+BODYSAR?"));
  EXPECT_EQ(Csv(), "\"BODYSAR_CHECK_VALUE\",1,\"SAR.ini not found\",\"N/A\",\"N/A\",\"0\"\r\n");
}

struct EnableCase {
  const char* name;
  const char* step;
  const char* prepare;  // a command the module gets first ("" for none)
  const char* fault;    // "" for none
  int result;
  const char* csv;
  int commands;  // AT+BODYSAREN lines the module received
};

class K414DprEnable : public K414DprItem, public ::testing::WithParamInterface<EnableCase> {};

TEST_P(K414DprEnable, ChangesTheSwitchOnlyWhenNeeded) {
  const EnableCase& c = GetParam();
  if (*c.prepare != '\0') {
    ASSERT_EQ(LinkLaptop::laptop->Testbed(std::string("modem at ") + c.prepare), 0);
    std::filesystem::remove(Trace());
  }
  if (*c.fault != '\0') AddFault(c.fault);
  EXPECT_EQ(Run([&] { return Step("DPR", c.step); }), c.result);
  EXPECT_EQ(Csv(), c.csv);
  const std::string trace = ModemTrace();
  int commands = 0;
  for (auto at = trace.find("\tcom\tAT+BODYSAREN"); at != std::string::npos; at = trace.find("\tcom\tAT+BODYSAREN", at + 1)) {
    ++commands;
  }
  EXPECT_EQ(commands, c.commands) << trace;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, K414DprEnable,
    ::testing::Values(
        EnableCase{"EnableWhenAlreadyOn", "ENABLE", "AT+BODYSAREN=1", "", 0,
                   "\"DPR_ENABLE\",0,\"OK\",\"N/A\",\"N/A\",\"0\"\r\n", 1},
        EnableCase{"EnableSwitchesOn", "ENABLE", "", "", 0, "\"DPR_ENABLE\",0,\"OK\",\"N/A\",\"N/A\",\"0\"\r\n", 2},
        // A switch the module answers without OK is not taken: ENABLE keeps the code, DISABLE
        // gives "2".
        EnableCase{"EnableAnsweredWithoutOkFails", "ENABLE", "", "com | AT+BODYSAREN=1 | answer \\r\\n+DONE\\r\\n", 1,
                   "\"DPR_ENABLE\",1,\"ERROR\",\"N/A\",\"N/A\",\"0\"\r\n", 2},
        EnableCase{"DisableAnsweredWithoutOkFails", "DISABLE", "AT+BODYSAREN=1",
                   "com | AT+BODYSAREN=0 | answer \\r\\n+DONE\\r\\n", 1,
                   "\"DPR_DISABLE\",1,\"ERROR\",\"N/A\",\"N/A\",\"2\"\r\n", 2},
        EnableCase{"EnableErrorKeepsTheCode", "ENABLE", "", "com | AT+BODYSAREN? | error", 1,
                   "\"DPR_ENABLE\",1,\"ERROR\",\"N/A\",\"N/A\",\"0\"\r\n", 1},
        EnableCase{"DisableWhenAlreadyOff", "DISABLE", "", "", 0, "\"DPR_DISABLE\",0,\"OK\",\"N/A\",\"N/A\",\"0\"\r\n", 1},
        EnableCase{"DisableErrorSetsCodeTwo", "DISABLE", "AT+BODYSAREN=1", "com | AT+BODYSAREN=0 | error", 1,
                   "\"DPR_DISABLE\",1,\"ERROR\",\"N/A\",\"N/A\",\"2\"\r\n", 2}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(K414DprItem, NoStepWordAndNoParameterRecordNothing) {
  PrepareTestRecord(&stTest, "BODYSAR");
  EXPECT_EQ(Run([] { return TEST_K414_DPR("", &stTest); }), 1101);
  EXPECT_STREQ(stTest.szTestValue, "FAIL");
  EXPECT_EQ(Run([] { return TEST_K414_DPR(" ,, ", &stTest); }), 0);
  EXPECT_EQ(Run([] { return Step("BODYSAR", "SET_GSM"); }), 1101);
  EXPECT_STREQ(stTest.szTestItem, "BODYSAR_SET_GSM");
  EXPECT_EQ(Csv(), "");
  EXPECT_EQ(ModemTrace(), "");
}

}  // namespace
