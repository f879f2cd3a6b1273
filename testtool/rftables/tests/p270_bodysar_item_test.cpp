// The P270 slot-table item on a testbed laptop with its module on COM9: a row written and held,
// the query that finds no table, a row too long for the command, and the steps it does not know.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "file_environment.h"
#include "../../core/tests/item_run.h"
#include "rftables/bodysar_slot_item.h"

namespace {

using ::testing::HasSubstr;
using ::testing::Not;

const auto* const g_p270BodysarItemEnvironment = testsupport::AddFileEnvironment(new LinkLaptop("p270", "P270"));

class P270BodySarItem : public ItemRun {
 protected:
  P270BodySarItem() : ItemRun(9) {}
  void SetUp() override {
    ASSERT_EQ(LinkLaptop::laptop->Testbed("modem reset"), 0);
    ItemRun::SetUp();
    CopyText(m_szModel, "P270");
    // The item opens this path, so it has to name the same file that BodySarIni writes through
    // LinkLaptop::tool.
    CopyText(m_szBodySarIni, "C:\\Tool\\bodysar.ini");
  }
  void TearDown() override {
    ItemRun::TearDown();
    std::filesystem::remove(LinkLaptop::tool / "bodysar.ini");
  }
  static void BodySarIni(const std::string& text) {
    std::ofstream(LinkLaptop::tool / "bodysar.ini", std::ios::binary) << text;
  }
  static int Step(const char* szStep) {
    PrepareTestRecord(&stTest, "BODYSAR");
    // Cleared so that a code read after the run, such as the "2" of the row that is too long,
    // comes from this step and not from an earlier one.
    CopyText(stTest.szErrorCode, "");
    return TEST_BODYSAR(szStep, &stTest);
  }
};

TEST_F(P270BodySarItem, ARowIsWrittenAndTheModuleHoldsIt) {
  BodySarIni("[EGPRS Max Pwr]\r\nSlot3_00=24\r\nSlot3_01=24\r\nSlot3_02=23\r\nSlot3_03=23\r\n");
  EXPECT_EQ(Run([] { return Step("SET_EDGE_3TX-SLOT"); }), 0);
  EXPECT_EQ(Csv(), "\"BODYSAR_SET_EDGE_3TX-SLOT\",\"0\",\"OK\",\"N/A\",\"N/A\"\r\n");
  // The four Slot3 keys fill consecutive mask bits: Slot3_00 goes with 0x10000 (bit 16) and
  // Slot3_03 with 0x80000 (bit 19).
  const std::string command = "AT+BODYSAR=0,24,\"0x10000\",3,24,\"0x20000\",3,23,\"0x40000\",3,23,\"0x80000\",3";
  // The tabs on both sides make this a match of the whole command; an extra entry at its end would
  // fail.
  EXPECT_THAT(ModemTrace(), HasSubstr("\tcom\t" + command + "\t"));
  const std::string log = RunLog();
  EXPECT_THAT(log, HasSubstr("###START TEST_BODYSAR###\r\n"));
  EXPECT_THAT(log, HasSubstr("Command:" + command + "\r\n\"BODYSAR_SET_EDGE_3TX-SLOT\",\"0\",\"OK\",\"N/A\",\"N/A\"\r\n"
                             "stTest.szTestValue:OK\r\nstTest.szLowLimit:N/A\r\nstTest.szUpLimit:N/A\r\n"
                             "stTest.iTestStatus:0\r\n###END TEST_BODYSAR###\r\n"));
  // Asks the module itself rather than the item, which proves that the row was stored and not just
  // sent. The answer is printed with its line end as visible backslash escapes, hence the doubled
  // backslashes.
  EXPECT_THAT(LinkLaptop::laptop->Output("modem at 'AT+BODYSAR?'"),
              HasSubstr("+BODYSAR: 0,24,\"0x10000\",3,24,\"0x20000\",3,23,\"0x40000\",3,23,\"0x80000\",3\\r\\n"));
  EXPECT_EQ(m_iTestFailed, 0);
}

TEST_F(P270BodySarItem, ARowTheModuleRefusesFailsWithItsAnswer) {
  // An absent key leaves the entry empty; the module refuses such a row.
  BodySarIni("[WCDMA Max Pwr]\r\nlineMaxPwr00=24\r\nlineMaxPwr01=23\r\nlineMaxPwr03=22\r\n");
  EXPECT_EQ(Run([] { return Step("SET_WCDMA"); }), 1);
  // The missing key 02 leaves nothing before its mask 0x10. The 22 of key 03 stays with 0x80 and
  // does not move into the gap.
  EXPECT_THAT(ModemTrace(), HasSubstr("\tcom\tAT+BODYSAR=1,24,\"0x1\",23,\"0x2\",,\"0x10\",22,\"0x80\"\t"));
  // Checked in two pieces because the value field between them carries the module's own answer, of
  // which only the closing ERROR is fixed here.
  EXPECT_THAT(Csv(), HasSubstr("\"BODYSAR_SET_WCDMA\",\"1\",\""));
  EXPECT_THAT(Csv(), HasSubstr("ERROR\",\"N/A\",\"N/A\"\r\n"));
  EXPECT_EQ(m_iTestFailed, 1) << "a failed row counts for the run";
}

TEST_F(P270BodySarItem, AQueryAnsweredWithNothingButTheEchoFails) {
  AddFault("com | AT+BODYSAR? | silent");
  EXPECT_EQ(Run([] { return Step("CHECK_VALUE"); }), 1);
  // The failure is still recorded, with an empty value field, unlike a step that returns 1101 and
  // leaves no row.
  EXPECT_EQ(Csv(), "\"BODYSAR_CHECK_VALUE\",\"1\",\"\",\"N/A\",\"N/A\"\r\n");
}

// bodysar.ini holding the module's factory rows.
std::string FactoryTable() {
  std::string text;
  for (const char* section : {"GPRS Max Pwr", "EGPRS Max Pwr"}) {
    const bool bGprs = std::string(section) == "GPRS Max Pwr";
    text += std::string("[") + section + "]\r\n";
    for (int n = 1; n <= 4; ++n) {
      for (int i = 0; i < 4; ++i) {
        // The first two entries of a slot count hold the higher power: Slot3_01 is 33 under GPRS
        // and 27 under EGPRS, Slot3_02 is 30 and 26.
        text += "Slot" + std::to_string(n) + "_0" + std::to_string(i) + "=" +
                (bGprs ? (i < 2 ? "33" : "30") : (i < 2 ? "27" : "26")) + "\r\n";
      }
    }
  }
  return text + "[WCDMA Max Pwr]\r\nlineMaxPwr00=24\r\nlineMaxPwr01=24\r\nlineMaxPwr02=24\r\nlineMaxPwr03=24\r\n";
}

TEST_F(P270BodySarItem, TheQueryPassesOnTheModulesTable) {
  BodySarIni(FactoryTable());
  EXPECT_EQ(Run([] { return Step("CHECK_VALUE"); }), 0);
  EXPECT_EQ(Csv(), "\"BODYSAR_CHECK_VALUE\",\"0\",\"OK\",\"N/A\",\"N/A\"\r\n");
  EXPECT_THAT(RunLog(), HasSubstr("Command:AT+BODYSAR?\r\nRetSource:AT+BODYSAR?"));
}

TEST_F(P270BodySarItem, ARowTooLongForTheCommandFailsWithCodeTwoAndSendsNothing) {
  // A 505-character row: it fits its own buffer, not the command.
  const std::string value(156, '3');
  BodySarIni("[GPRS Max Pwr]\r\nSlot1_00=" + value + "\r\nSlot1_01=" + value + "\r\nSlot1_02=" + value + "\r\n");
  EXPECT_EQ(Run([] { return Step("SET_GPRS_1TX-SLOT"); }), 1);
  EXPECT_STREQ(stTest.szErrorCode, "2");
  EXPECT_EQ(Csv(), "\"BODYSAR_SET_GPRS_1TX-SLOT\",\"1\",\"The GPRS_1TX-SLOT Row From bodysar.ini Is Too Long!\","
                   "\"N/A\",\"N/A\"\r\n");
  EXPECT_THAT(ModemTrace(), Not(HasSubstr("AT+BODYSAR")));
}

TEST_F(P270BodySarItem, WithoutBodySarIniOrAStepWordNothingIsRecorded) {
  EXPECT_EQ(Run([] { return Step("SET_WCDMA"); }), 1101);
  EXPECT_STREQ(stTest.szTestValue, "FAIL");
  EXPECT_EQ(Run([] { return Step("SET_GSM"); }), 1101);
  EXPECT_EQ(Run([] { return Step(""); }), 1101);
  // Checked once after all three runs, so a row or a command from any of them would show.
  EXPECT_EQ(Csv(), "");
  EXPECT_EQ(ModemTrace(), "");
  EXPECT_THAT(RunLog(), Not(HasSubstr("###END TEST_BODYSAR###")));
}

}  // namespace
