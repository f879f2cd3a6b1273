// The K412 body-SAR item on a testbed laptop with its module on COM3: the LTE table in two
// commands, and the compare that takes every band of the file.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "file_environment.h"
#include "../../core/tests/item_run.h"
#include "rftables/dpr_items.h"
#include "rftables/sar_band_table.h"

namespace {

using ::testing::HasSubstr;

// Runs the K412 DPR item step by step and judges it from outside, by the return code, the set
// commands in the modem trace, the CSV rows and the run log. Each test writes its own SAR.ini into
// the tool folder before the first step. SET_LTE and CHECK_VALUE share a test where the compare
// has to meet what the set left in the module, so their order matters.
const auto* const g_k412DprItemEnvironment = testsupport::AddFileEnvironment(new LinkLaptop("k412", "K412"));

class K412DprItem : public ItemRun {
 protected:
  K412DprItem() : ItemRun(3) {}
  void SetUp() override {
    // A failure here ends SetUp and keeps the test body from running, so no case starts with
    // values a previous one wrote to the module.
    ASSERT_EQ(LinkLaptop::laptop->Testbed("modem reset"), 0);
    ItemRun::SetUp();
    CopyText(m_szCurrentDir, "C:\\Tool");
    CopyText(m_szModel, "K412");
    // Both ends are allowed: the WCDMA test below sends 150 and 230.
    m_iWcdmaMin = 150;
    m_iWcdmaMax = 230;
    m_iLteMin = 150;
    m_iLteMax = 230;
    // Skipped bands and failed sets noted by an earlier test would otherwise change this test's
    // compare.
    EmptySarBandLists();
  }
  void TearDown() override {
    ItemRun::TearDown();
    std::filesystem::remove(LinkLaptop::tool / "SAR.ini");
  }
  // Binary mode keeps the \r\n of the test text as written. The temporary stream closes at the end
  // of the statement, so the file is complete before a step reads it.
  static void SarIni(const std::string& text) { std::ofstream(LinkLaptop::tool / "SAR.ini", std::ios::binary) << text; }
  static int Step(const char* szStep) {
    PrepareTestRecord(&stTest, "DPR");
    return TEST_K412_DPR(szStep, &stTest);
  }
  // The set commands the module received, in order.
  static std::vector<std::string> SetCommands() {
    std::vector<std::string> commands;
    const std::string trace = ModemTrace();
    // The closing "=" leaves the query AT+BODYSAR? out of the result.
    const std::string field = "\tcom\tAT+BODYSAR=";
    for (auto at = trace.find(field); at != std::string::npos; at = trace.find(field, at + 1)) {
      // Five characters, tab, "com" and tab, come before the command, which runs to the next tab.
      const auto start = at + 5;
      commands.push_back(trace.substr(start, trace.find('\t', start) - start));
    }
    return commands;
  }
};

TEST_F(K412DprItem, NineLteBandsGoOutAsFourAndThreeAndTheRestIsNeverWritten) {
  std::string ini = "[K412_DPR_PARAM]\r\n";
  for (int band : {1, 2, 3, 4, 5, 7, 8, 12, 13}) ini += "LTE_B" + std::to_string(band) + "=160\r\n";
  SarIni(ini);
  EXPECT_EQ(Run([] { return Step("SET_LTE"); }), 0);
  EXPECT_EQ(SetCommands(),
            (std::vector<std::string>{"AT+BODYSAR=2,160,\"0x1\",160,\"0x2\",160,\"0x4\",160,\"0x8\"",
                                      "AT+BODYSAR=2,160,\"0x10\",160,\"0x40\",160,\"0x80\""}));
  // The eighth band still holds the module's own value.
  EXPECT_EQ(Run([] { return Step("CHECK_VALUE"); }), 1);
  EXPECT_EQ(Csv(),
            "\"DPR_SET_LTE\",0,\"OK\",\"N/A\",\"N/A\",\"0\"\r\n"
            "\"DPR_CHECK_VALUE\",1,\"Check LTE_B12 fail\",\"N/A\",\"N/A\",\"0\"\r\n");
}

TEST_F(K412DprItem, TwoLteBandsLeaveTheSecondCommandWithoutABand) {
  SarIni("[K412_DPR_PARAM]\r\nLTE_B1=170\r\nLTE_B2=NA\r\nLTE_B3=180\r\n");
  EXPECT_EQ(Run([] { return Step("SET_LTE"); }), 0);
  EXPECT_EQ(SetCommands(), (std::vector<std::string>{"AT+BODYSAR=2,170,\"0x1\",180,\"0x4\"", "AT+BODYSAR=2"}));
  EXPECT_THAT(RunLog(), HasSubstr("Write DPR LTE Value To Module Successfully!\r\n"));
  // Band 2 was left out; the compare expects it as 0 all the same.
  EXPECT_EQ(Run([] { return Step("CHECK_VALUE"); }), 1);
  EXPECT_THAT(Csv(), HasSubstr("\"DPR_CHECK_VALUE\",1,\"Check LTE_B2 fail\",\"N/A\",\"N/A\",\"0\"\r\n"));
}

TEST_F(K412DprItem, AFailedFirstCommandFailsTheStepThoughTheSecondPasses) {
  std::string ini = "[K412_DPR_PARAM]\r\n";
  for (int band : {1, 2, 3, 4, 5}) ini += "LTE_B" + std::to_string(band) + "=200\r\n";
  SarIni(ini);
  // Both commands begin with 2,200, so the final 1 confines the fault to the first. The count of
  // two below shows that the second is still sent.
  AddFault("com | AT+BODYSAR=2,200* | error | 1");
  EXPECT_EQ(Run([] { return Step("SET_LTE"); }), 1);
  EXPECT_EQ(SetCommands().size(), 2u);
  EXPECT_EQ(Csv(), "\"DPR_SET_LTE\",1,\"OK\",\"N/A\",\"N/A\",\"2\"\r\n");
}

TEST_F(K412DprItem, TheWcdmaTableGoesOutInOneCommand) {
  SarIni("[K412_DPR_PARAM]\r\nWCDMA_B1=150\r\nWCDMA_B5=230\r\nLTE_B1=150\r\n");
  EXPECT_EQ(Run([] { return Step("SET_WCDMA"); }), 0);
  EXPECT_EQ(SetCommands(), (std::vector<std::string>{"AT+BODYSAR=1,150,\"0x1\",230,\"0x10\""}));
}

}  // namespace
