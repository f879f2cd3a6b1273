// What the TX power and antenna items compute before they send: the K414 NVM list merges, the
// antenna-data merge and its word check and split, the MIPI value conversion.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/globals.h"
#include "core/text_helpers.h"
#include "rftables/ant_data_lut_item.h"
#include "rftables/mipi_tuner_item.h"
#include "rftables/tx_power_items.h"
#include "rftables/tx_power_table.h"

namespace {

// Tests the texts and numbers that the TX power, antenna and tuner items work out before sending,
// with no module involved. The merges take their input from shared arrays and strings: the
// module's values, the file's values and the bands or positions that may be replaced. The tests
// therefore fill these first and then compare the joined list. The word check, the split into
// commands and the binary conversion work on their arguments alone.
class K414TxPowerMerge : public ::testing::Test {
 protected:
  void SetUp() override {
    std::memset(m_szWcdmaTxPower, 0, sizeof m_szWcdmaTxPower);
    std::memset(m_szLteTxPower, 0, sizeof m_szLteTxPower);
    std::memset(m_szWcdmaNvmTxPower, 0, sizeof m_szWcdmaNvmTxPower);
    std::memset(m_szLteNvmTxPower, 0, sizeof m_szLteNvmTxPower);
    // Index 0 stays empty because the merged lists start at position 1. The letter shows where a
    // value came from: "m5" is the module's and "f5" the file's.
    for (int i = 1; i <= 41; ++i) {
      CopyText(m_szWcdmaNvmTxPower[i], ("m" + std::to_string(i)).c_str());
      CopyText(m_szLteNvmTxPower[i], ("m" + std::to_string(i)).c_str());
    }
    for (int band : {1, 2, 4, 5, 8}) CopyText(m_szWcdmaTxPower[band], ("f" + std::to_string(band)).c_str());
    for (int band : {1, 3, 7, 16, 28, 41}) CopyText(m_szLteTxPower[band], ("f" + std::to_string(band)).c_str());
  }
};

TEST_F(K414TxPowerMerge, ReportedBandsTakeTheFilesValueAndTheRestKeepTheModules) {
  // Bands 4 and 5 have file values but are not reported, so m4 and m5 stay in the list.
  m_strWcdmaModuleBands = "1,2,3,8,";
  plat::CString list;
  EXPECT_TRUE(MergeK414WcdmaTxPower(list));
  // Band 3 is reported but the file has no value for it: the module's stays.
  EXPECT_EQ(list, "f1,f2,m3,m4,m5,m6,m7,f8,m9,");

  // LTE bands are reported as 100 plus the band number: 107 is band 7.
  m_strLteModuleBands = "101,103,129,166,107,141,";
  EXPECT_TRUE(MergeK414LteTxPower(list));
  EXPECT_THAT(std::string(list.GetString()), ::testing::StartsWith("f1,m2,f3,m4,m5,m6,f7,m8,m9,m10"));
  EXPECT_NE(list.Find(",m15,f16,m17,"), -1) << list.GetString();  // 166: band 66's value at 16
  EXPECT_NE(list.Find(",m28,"), -1) << list.GetString();          // 128 not reported
  EXPECT_THAT(std::string(list.GetString()), ::testing::EndsWith("m40,f41,"));
}

TEST_F(K414TxPowerMerge, AShortModuleListMakesTheMergeIncomplete) {
  m_strWcdmaModuleBands = "";
  // Without a reported band nothing can fill position 9. The merge returns false but still writes
  // the empty field, so later positions would not shift.
  m_szWcdmaNvmTxPower[9][0] = '\0';
  plat::CString list;
  EXPECT_FALSE(MergeK414WcdmaTxPower(list));
  EXPECT_EQ(list, "m1,m2,m3,m4,m5,m6,m7,m8,,");
  // A reported band with a file value fills the hole.
  m_strLteModuleBands = "141,";
  m_szLteNvmTxPower[41][0] = '\0';
  EXPECT_TRUE(MergeK414LteTxPower(list));
}

TEST(AntDataWords, AreDecimalNumbersThatFit32Bits) {
  // 4294967295 is 2^32 - 1, the largest word that fits; the next number is in the bad list.
  for (const char* good : {"0", "16", "4294443008", "4294967295", "0000000001"})
    EXPECT_TRUE(IsAntDataWord(good)) << good;
  for (const char* bad : {"", "0x10", "-1", "4294967296", "99999999999", "1 2", "1,2", "+5"}) {
    EXPECT_FALSE(IsAntDataWord(bad)) << bad;
  }
}

TEST(AntDataMerge, BandPositionsTakeTheFileAndPositionZeroTheGpoWord) {
  std::memset(m_szAntDataNewValues, 0, sizeof m_szAntDataNewValues);
  for (int k = 0; k < kAntDataWords; ++k) CopyText(m_szAntDataOldValues[k], std::to_string(k).c_str());
  CopyText(m_szAntDataNewValues[90], "7");
  CopyText(m_szAntDataNewValues[162], "8");
  // The order of the positions does not matter: 162 stands before 90 and both are replaced.
  m_strAntLutPositions = "162,90,";
  m_strAntConfigMode = "GPO";
  const plat::CString merged = MergeK414AntDataLut();
  EXPECT_THAT(std::string(merged.GetString()), ::testing::StartsWith("4294443008,1,2,"));
  EXPECT_NE(merged.Find(",89,7,91,"), -1);
  EXPECT_NE(merged.Find(",161,8,163,"), -1);
  EXPECT_THAT(std::string(merged.GetString()), ::testing::EndsWith(",202,203,"));
  m_strAntConfigMode = "SW";
  // In any case but GPO, here SW, position 0 keeps the module's old word.
  EXPECT_EQ(MergeK414AntDataLut().Left(4), "0,1,");
}

TEST(AntDataWrites, TheWholeTableWhenItFitsElseConsecutiveRangesWithinTheLimit) {
  std::string merged;
  // Ten digits and a comma make 11 characters a word, so 204 words need 2243 without the last
  // comma. That fits into one command of 4094 but needs three of at most 1021.
  for (int k = 0; k < kAntDataWords; ++k) merged += std::to_string(4000000000u + k) + ",";
  const plat::CString list(merged.c_str());
  const plat::CStringArray whole = AntDataWrites("fix_rf_antdata_comp", list, 4094);
  ASSERT_EQ(whole.GetSize(), 1);
  EXPECT_THAT(
      std::string(whole[0].GetString()),
      ::testing::StartsWith(
          "at@nvm:fix_rf_antdata_comp.sr_ci_rfc_ant_data_lut[0,203].sr_ci_rfc_ant_data={4000000000,4000000001,"));
  const plat::CStringArray split = AntDataWrites("fix_rf_antdata_main", list, 1021);
  ASSERT_EQ(split.GetSize(), 3);
  std::string words;
  int next = 0;
  for (int i = 0; i < split.GetSize(); ++i) {
    const std::string command = split[i].GetString();
    EXPECT_LE(command.size(), 1021u);
    // Reads the range [first,last] back out of the command.
    const std::size_t open = command.find('[') + 1;
    const int first = std::stoi(command.substr(open));
    EXPECT_EQ(first, next);
    // One past the last position, which the next command must start with; a gap or an overlap
    // fails the check above.
    next = std::stoi(command.substr(command.find(',', open) + 1)) + 1;
    // Takes the words between the braces and puts back the comma dropped at the end of each
    // command, so that the pieces join up to the original list.
    words += command.substr(command.find('{') + 1, command.size() - command.find('{') - 2) + ",";
  }
  EXPECT_EQ(next, 204);
  EXPECT_EQ(words, merged);
  // One position that cannot fit gives no commands.
  EXPECT_EQ(AntDataWrites("fix_rf_antdata_main", list, 60).GetSize(), 0);
}

TEST(MipiValues, EightBinaryDigitsBecomeTheirDecimalText) {
  EXPECT_TRUE(IsBinaryByteString("00010011"));
  // The leftmost digit is the highest bit: 16 + 2 + 1 = 19.
  EXPECT_EQ(BinaryStringToDecimal("00010011"), "19");
  EXPECT_EQ(BinaryStringToDecimal("11111111"), "255");
  EXPECT_EQ(BinaryStringToDecimal("00000000"), "0");
  // One digit short, one too many, a digit other than 0 or 1, a letter, and nothing at all.
  for (const char* bad : {"0001001", "000100110", "00010021", "0001001a", ""})
    EXPECT_FALSE(IsBinaryByteString(bad)) << bad;
}

}  // namespace
