// The P270 slot-table rows read from bodysar.ini.
#include <gtest/gtest.h>

#include <string>

#include "../../core/tests/tool_folder.h"
#include "rftables/bodysar_slot_item.h"

namespace {

// Checks the slot-table row that LoadBodySarSlotTable builds for a step from bodysar.ini,
// comparing its text and result code with fixed answers. The ini text carries the special inputs:
// the blanks around 32 in Slot2_02 are dropped from the row, and the GPRS section has no Slot3_02.
// The fixture sets the ini path before a test writes the file and calls the loader.
constexpr char kBodySarIni[] =
    "[K412_ACM_Port_PARAM]\r\nOPEN_FLAG=0\r\n"
    "[GPRS Max Pwr]\r\nSlot2_00=30\r\nSlot2_01=31\r\nSlot2_02= 32 \r\nSlot2_03=33\r\n"
    "Slot3_00=29\r\nSlot3_01=29\r\nSlot3_03=26\r\n"
    "[EGPRS Max Pwr]\r\nSlot3_00=24\r\nSlot3_01=24\r\nSlot3_02=23\r\nSlot3_03=23\r\n"
    "[WCDMA Max Pwr]\r\nlineMaxPwr00=24\r\nlineMaxPwr01=23\r\nlineMaxPwr02=23\r\nlineMaxPwr03=22\r\n";

struct RowCase {
  const char* name;
  const char* step;
  int result;
  const char* text;
};

class SlotTableRow : public ToolFolder, public ::testing::WithParamInterface<RowCase> {
 protected:
  void SetUp() override {
    ToolFolder::SetUp();
    CopyText(m_szBodySarIni, "C:\\Tool\\bodysar.ini");
  }
};

TEST_P(SlotTableRow, IsTheArgumentOfItsSetCommand) {
  Put("bodysar.ini", kBodySarIni);
  char szOut[kSlotRowTextSize] = {};
  EXPECT_EQ(LoadBodySarSlotTable(GetParam().step, szOut), GetParam().result);
  EXPECT_STREQ(szOut, GetParam().text);
}

// The number after each mask in a GSM row is the slot count: 2 for GPRS_2TX-SLOT, and 0 when the
// step has no slot word the loader knows.
INSTANTIATE_TEST_SUITE_P(
    Rows, SlotTableRow,
    ::testing::Values(
        RowCase{"GprsTwoSlots", "GPRS_2TX-SLOT", 0, "0,30,\"0x1\",2,31,\"0x2\",2,32,\"0x4\",2,33,\"0x8\",2"},
        RowCase{"AnAbsentKeyGivesAnEmptyEntry", "GPRS_3TX-SLOT", 0, "0,29,\"0x1\",3,29,\"0x2\",3,,\"0x4\",3,26,\"0x8\",3"},
        RowCase{"EdgeThreeSlots", "EDGE_3TX-SLOT", 0,
                "0,24,\"0x10000\",3,24,\"0x20000\",3,23,\"0x40000\",3,23,\"0x80000\",3"},
        RowCase{"Wcdma", "WCDMA", 0, "1,24,\"0x1\",23,\"0x2\",23,\"0x10\",22,\"0x80\""},
        RowCase{"AGsmStepWithoutItsSlotWord", "GPRS_5TX-SLOT", 1, "Error,\"0x1\",0,,\"0x2\",0,,\"0x4\",0,,\"0x8\",0"},
        RowCase{"AnotherStep", "LTE", 1, "Error"}),
    [](const auto& info) { return std::string(info.param.name); });

// A TEST_F on this fixture has no parameter, so GetParam must not be called here.
TEST_F(SlotTableRow, WithoutTheFileTheRowIsAnErrorShownInABox) {
  char szOut[kSlotRowTextSize] = {};
  EXPECT_EQ(LoadBodySarSlotTable("WCDMA", szOut), kSlotRowError);
  EXPECT_STREQ(szOut, "Error");
  EXPECT_NE(Bytes(root_ / "trace" / "messagebox.log").find("caption=ERROR\ttext=BodySar.ini FILE NOT FOUND\ttype=0x10"),
            std::string::npos);
}

// Three values of 200 digits already need 600 characters. The row is given up whole, as Error, and
// not cut to fit.
TEST_F(SlotTableRow, ARowTooLongForItsBufferIsRefused) {
  const std::string value(200, '7');
  Put("bodysar.ini", "[WCDMA Max Pwr]\r\nlineMaxPwr00=" + value + "\r\nlineMaxPwr01=" + value +
                         "\r\nlineMaxPwr02=" + value + "\r\n");
  char szOut[kSlotRowTextSize] = {};
  EXPECT_EQ(LoadBodySarSlotTable("WCDMA", szOut), kSlotRowTooLong);
  EXPECT_STREQ(szOut, "Error");
}

}  // namespace
