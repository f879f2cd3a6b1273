// TxPower.ini on a tool folder: the item start (tables emptied, ranges, path), both loaders over
// good and bad files (absent keys, values out of range or not all digits, the category's K414
// set, the K416 sub-band keys and where each value lands).
#include "rftables/tx_power_table.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "../../core/tests/tool_folder.h"

namespace {

// A section with every key of the K414 set of the category ("Velmar": 18 LTE bands, else 23).
std::string K414File(bool bVelmar, const std::string& extra = "") {
  std::string ini = "[K414_TX_POWER_TUNE_PARAM]\r\n" + extra;
  for (int band : {1, 2, 4, 5, 8}) ini += "WCDMA_B" + std::to_string(band) + "=2" + std::to_string(band) + "0\r\n";
  const std::vector<int> velmar = {1, 2, 3, 4, 5, 7, 8, 12, 13, 17, 18, 19, 20, 26, 28, 30, 41, 66};
  const std::vector<int> other = {1, 2, 3, 4, 5, 7, 8, 11, 12, 13, 17, 18, 19, 20, 21, 26, 28, 30, 38, 39, 40, 41, 66};
  for (int band : bVelmar ? velmar : other)
    ini += "LTE_B" + std::to_string(band) + "=1" + std::to_string(band) + "\r\n";
  return ini;
}

// A K416 section with every key: WCDMA, the plain bands and each sub-band key (value 3<band><index>,
// cut to stay in range: 300 + band for index 0, 100 + index otherwise).
std::string K416File(const std::string& skipKey = "") {
  std::string ini = "[K416_TX_POWER_TUNE_PARAM]\r\n";
  for (int band : {1, 2, 4, 5, 8}) ini += "WCDMA_B" + std::to_string(band) + "=" + std::to_string(200 + band) + "\r\n";
  const K416LteRow* rows = K416LteRows();
  for (int i = 0; i < kK416LteRowCount; ++i) {
    char szKey[32] = {};
    K416LteKey(rows[i], szKey, sizeof szKey);
    if (skipKey == szKey) continue;
    const int value = rows[i].iSubIndex == 0 ? 300 + rows[i].iBand : 100 + rows[i].iSubIndex;
    ini += std::string(szKey) + "=" + std::to_string(value) + "\r\n";
  }
  return ini;
}

class TxPowerTable : public ToolFolder {
 protected:
  void SetUp() override {
    ToolFolder::SetUp();
    CopyText(m_szCategory, "Velmar");
    m_strErrorMessage = "earlier";
  }
  // The item start with the file in place, as the items run it.
  void Start(const std::string& ini) {
    Put("TxPower.ini", ini);
    StartTxPowerItem();
  }
  std::string MessageBoxes() { return Bytes(root_ / "trace" / "messagebox.log"); }
};

TEST_F(TxPowerTable, TheStartEmptiesTheTablesSetsTheRangesAndNamesTheFile) {
  CopyText(m_szWcdmaTxPower[1], "old");
  CopyText(m_szLteNvmTxPower[41], "old");
  m_iLteMax = 7;
  Start("");
  EXPECT_STREQ(m_szWcdmaTxPower[1], "");
  EXPECT_STREQ(m_szLteNvmTxPower[41], "");
  EXPECT_EQ(m_iWcdmaMin, 0);
  EXPECT_EQ(m_iWcdmaMax, 384);
  EXPECT_EQ(m_iLteMin, 0);
  EXPECT_EQ(m_iLteMax, 384);
  EXPECT_STREQ(m_strLteMax.GetString(), "384");
  EXPECT_STREQ(m_szTxPowerIni, "C:\\Tool\\TxPower.ini");
}

TEST_F(TxPowerTable, K414ValuesLandAtTheirBandsAndBand66AtPosition16) {
  Start(K414File(true));
  ASSERT_TRUE(LoadK414TxPowerTable());
  EXPECT_STREQ(m_szWcdmaTxPower[8], "280");
  EXPECT_STREQ(m_szWcdmaTxPower[3], "");
  EXPECT_STREQ(m_szLteTxPower[41], "141");
  EXPECT_STREQ(m_szLteTxPower[16], "166");
  EXPECT_STREQ(m_szLteTxPower[66], "");
  EXPECT_STREQ(m_szLteTxPower[11], "");  // not in the Velmar set
  EXPECT_EQ(MessageBoxes(), "");
  EXPECT_STREQ(m_strErrorMessage.GetString(), "earlier");
}

TEST_F(TxPowerTable, TheCategoryDecidesTheK414Set) {
  Start(K414File(true));
  CopyText(m_szCategory, "Qorv");
  EXPECT_FALSE(LoadK414TxPowerTable());
  EXPECT_NE(MessageBoxes().find("text=Load LTE_B11 K414_TX_POWER_TUNE_PARAM Error\t"), std::string::npos)
      << MessageBoxes();
  Start(K414File(false));
  EXPECT_TRUE(LoadK414TxPowerTable());
  EXPECT_STREQ(m_szLteTxPower[21], "121");
  CopyText(m_szCategory, "station VELMAR 2");
  Start(K414File(true));
  EXPECT_TRUE(LoadK414TxPowerTable());
}

struct BadValueCase {
  const char* name;
  const char* line;     // put before the good keys: the first match wins
  const char* message;  // the box; "" for none
  const char* errorMessage;
};

class TxPowerTableBadValue : public TxPowerTable, public ::testing::WithParamInterface<BadValueCase> {};

TEST_P(TxPowerTableBadValue, StopsTheLoadWithItsMessage) {
  const BadValueCase& c = GetParam();
  Start(K414File(true, std::string(c.line) + "\r\n"));
  EXPECT_FALSE(LoadK414TxPowerTable());
  EXPECT_NE(MessageBoxes().find(std::string("text=") + c.message + "\t"), std::string::npos) << MessageBoxes();
  EXPECT_STREQ(m_strErrorMessage.GetString(), c.errorMessage);
}

INSTANTIATE_TEST_SUITE_P(
    Values, TxPowerTableBadValue,
    ::testing::Values(
        BadValueCase{"AboveTheRange", "WCDMA_B1=385", "The WCDMA B1 Value Should Be 0~384 From TxPower.ini!",
                     "The WCDMA B1 Value Should Be 0~384 From TxPower.ini!"},
        BadValueCase{"Empty", "LTE_B7=", "The LTE B7 Value Should Be 0~384 From TxPower.ini!",
                     "The LTE B7 Value Should Be 0~384 From TxPower.ini!"},
        BadValueCase{"Signed", "LTE_B66=+23", "The LTE B66 Value Should Be 0~384 From TxPower.ini!",
                     "The LTE B66 Value Should Be 0~384 From TxPower.ini!"},
        BadValueCase{"BlankInside", "WCDMA_B5=2 3", "The WCDMA B5 Value Should Be 0~384 From TxPower.ini!",
                     "The WCDMA B5 Value Should Be 0~384 From TxPower.ini!"},
        BadValueCase{"BeyondThirtyTwoBits", "LTE_B1=4294967526", "The LTE B1 Value Should Be 0~384 From TxPower.ini!",
                     "The LTE B1 Value Should Be 0~384 From TxPower.ini!"},
        // The value "Error" is an absent key: its box, and the message stays as it was.
        BadValueCase{"TheTextError", "LTE_B28=Error", "Load LTE_B28 K414_TX_POWER_TUNE_PARAM Error", "earlier"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(TxPowerTable, TheClearedValueAndLeadingZerosPassAndAreKeptAsWritten) {
  Start(K414File(true, "WCDMA_B2=32767\r\nLTE_B3=0230\r\nLTE_B4=error\r\n"));
  // "error" in lower case is a value, and not a number.
  EXPECT_FALSE(LoadK414TxPowerTable());
  EXPECT_STREQ(m_szWcdmaTxPower[2], "32767");
  EXPECT_STREQ(m_szLteTxPower[3], "0230");
  EXPECT_STREQ(m_strErrorMessage.GetString(), "The LTE B4 Value Should Be 0~384 From TxPower.ini!");
}

TEST_F(TxPowerTable, K416SubBandValuesEachHaveAnEntryOfTheirOwn) {
  Start(K416File());
  ASSERT_TRUE(LoadK416TxPowerTable());
  EXPECT_STREQ(m_szWcdmaTxPower[5], "205");
  EXPECT_STREQ(m_szLteTxPower[66], "366");
  EXPECT_STREQ(m_szLteTxPower[41], "341");
  EXPECT_STREQ(m_szLteTxPower[16], "");
  // The 45 rows name 45 different entries, and index 0 of a band is its own entry.
  const K416LteRow* rows = K416LteRows();
  std::set<int> entries;
  for (int i = 0; i < kK416LteRowCount; ++i) {
    entries.insert(rows[i].iEntry);
    if (rows[i].iSubIndex == 0) {
      EXPECT_EQ(rows[i].iEntry, rows[i].iBand);
    }
    const std::string expected = std::to_string(rows[i].iSubIndex == 0 ? 300 + rows[i].iBand : 100 + rows[i].iSubIndex);
    EXPECT_STREQ(m_szLteTxPower[rows[i].iEntry], expected.c_str()) << rows[i].iBand << "_" << rows[i].iSubIndex;
  }
  EXPECT_EQ(entries.size(), 45u);
  EXPECT_LT(*entries.rbegin(), kTxPowerEntries);
}

TEST_F(TxPowerTable, AMissingK416SubBandKeyNamesItsBand) {
  Start(K416File("LTE_B41_37"));
  EXPECT_FALSE(LoadK416TxPowerTable());
  EXPECT_NE(MessageBoxes().find("text=Load LTE_B41 K416_TX_POWER_TUNE_PARAM Error\t"), std::string::npos)
      << MessageBoxes();
  EXPECT_STREQ(m_strErrorMessage.GetString(), "earlier");
  // A plain key for a band read through sub-band keys does not stand in for them.
  Start(K416File("LTE_B3_0") + "LTE_B3=230\r\n");
  EXPECT_FALSE(LoadK416TxPowerTable());
  EXPECT_NE(MessageBoxes().find("text=Load LTE_B3 K416_TX_POWER_TUNE_PARAM Error\t"), std::string::npos);
}

}  // namespace
