// The NVM items of the TX power and antenna items: the K414 TX power lists (positions 1..9 and
// 1..41), the K414 antenna data (the 204-word table and its settings) and the K412 antenna
// control, in the command forms the items send, with their factory contents and the stores.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "at_module.h"
#include "modem/at_nvm.h"

namespace testbed::modem {
namespace {

using testing::Info;
using testing::kError;
using testing::kOk;
using testing::Module;

// Joins count copies of word with commas and leaves the braces to the caller, so a test can append
// a malformed tail before closing the list. List(3, "250") gives 250,250,250, and a count of 0
// gives an empty string.
std::string List(int count, const std::string& word) {
  std::string text;
  for (int i = 0; i < count; ++i) text += (i == 0 ? "" : ",") + word;
  return text;
}

// Both ends of a range count, so [1,9] must answer with nine values and [1,41] with forty-one, in
// one braced list.
TEST(K414TxPowerLists, FactoryListsReadWithTheItemsRanges) {
  Module module(ModelKind::K414);
  EXPECT_EQ(module.At("at@nvm:fix_rf_comp.nrf_diversity_ant_max_pwr_table[1,9].nrf_3g_diversity_antenna_tx_max_pwr?"),
            Info("{" + List(9, "250") + "}"));
  EXPECT_EQ(module.At("at@nvm:fix_rf_main.nrf_trx_4g_config_table[1,41].nrf_4g_tx_max_pwr_subband?"),
            Info("{" + List(41, "240") + "}"));
}

// Writes two fields with the same list, then reads a third to show that it did not move. The
// values in wcdma differ by position, so a list stored in the wrong order would show up in the
// read.
TEST(K414TxPowerLists, EachOfTheFourFieldsKeepsItsOwnWriteUntilStored) {
  Module module(ModelKind::K414);
  const std::string wcdma = "{235,250,250,235,240,250,250,240,250}";
  // The item's first write has a blank after the comma of its range.
  EXPECT_EQ(module.At("at@nvm:fix_rf_comp.nrf_diversity_ant_max_pwr_table[1, 9].nrf_3g_diversity_antenna_tx_max_pwr=" +
                      wcdma),
            kOk);
  EXPECT_EQ(module.At("at@nvm:fix_rf_main.nrf_trx_3g_config1_table[1,9].nrf_3g_tx_max_pwr=" + wcdma), kOk);
  EXPECT_EQ(module.At("at@nvm:fix_rf_comp.nrf_diversity_ant_max_pwr_table[1,9].nrf_3g_diversity_antenna_tx_max_pwr?"),
            Info(wcdma));
  // This has the table and field name just written under fix_rf_main, but under fix_rf_comp. It
  // must still read 250 throughout, so the structure name has to be part of what identifies a
  // value.
  EXPECT_EQ(module.At("at@nvm:fix_rf_comp.nrf_trx_3g_config1_table[1,9].nrf_3g_tx_max_pwr?"),
            Info("{" + List(9, "250") + "}"));
  // The two writes went to different structures, so both are stored before unstored is expected to
  // be empty.
  EXPECT_EQ(module.At("at@nvm:store_nvm(fix_rf_comp)"), kOk);
  EXPECT_EQ(module.At("at@nvm:store_nvm(fix_rf_main)"), kOk);
  EXPECT_EQ(module.state.nvmFields.unstored.size(), 0u);
  // A range write is kept as one entry per position, with a single index in the key. Position 9 is
  // the upper end of [1,9], so finding it shows that the last element was not dropped.
  EXPECT_EQ(module.state.nvmFields.stored.count("fix_rf_main.nrf_trx_3g_config1_table[9].nrf_3g_tx_max_pwr"), 1u);
}

TEST(K414TxPowerLists, AListWithAnEmptyElementOrTheWrongLengthIsRefused) {
  Module module(ModelKind::K414);
  const std::string field = "at@nvm:fix_rf_comp.nrf_trx_4g_config_table[1,41].nrf_4g_tx_max_pwr=";
  // Forty values and a trailing comma make 41 elements with the last one empty, so the count fits
  // the range and only the empty element is wrong.
  EXPECT_EQ(module.At(field + "{" + List(40, "230") + ",}"), kError);
  // Here every element is valid, but 40 values do not fill 41 positions.
  EXPECT_EQ(module.At(field + "{" + List(40, "230") + "}"), kError);
  EXPECT_EQ(module.At("at@nvm:fix_rf_comp.nrf_trx_4g_config_table[1,42].nrf_4g_tx_max_pwr?"), kError);
  // A refused write must leave nothing behind: the 40 good values of 230 sent above may not
  // replace any of the 240s.
  EXPECT_EQ(module.At("at@nvm:fix_rf_comp.nrf_trx_4g_config_table[1,41].nrf_4g_tx_max_pwr?"),
            Info("{" + List(41, "240") + "}"));
}

TEST(K414AntennaData, TheTableReadsItsFactoryWordsAndTakesWholeAndPartialWrites) {
  Module module(ModelKind::K414);
  std::string factory;
  // The factory word at each position equals the position itself, from 0 to 203.
  for (int k = 0; k < 204; ++k) factory += (k == 0 ? "" : ",") + std::to_string(k);
  const std::string read = "at@nvm:fix_rf_antdata_main.sr_ci_rfc_ant_data_lut[0,203].sr_ci_rfc_ant_data?";
  EXPECT_EQ(module.At(read), Info("{" + factory + "}"));

  // 4294443008 is above the signed 32-bit limit of 2147483647 but fits in 32 unsigned bits, so a
  // signed parse would break this word.
  std::string words = "4294443008";
  // From position 1 on, k * 7 differs from the factory word k, so the read back cannot pass on
  // words that were never replaced.
  for (int k = 1; k < 204; ++k) words += "," + std::to_string(k * 7);
  EXPECT_EQ(module.At("at@nvm:fix_rf_antdata_main.sr_ci_rfc_ant_data_lut[0,203].sr_ci_rfc_ant_data={" + words + "}"),
            kOk);
  EXPECT_EQ(module.At(read), Info("{" + words + "}"));
  // A range of positions, as a link that cannot carry the whole table takes it.
  EXPECT_EQ(module.At("at@nvm:fix_rf_antdata_main.sr_ci_rfc_ant_data_lut[200,203].sr_ci_rfc_ant_data={1,2,3,4}"), kOk);
  // Position 199 still holds 199 * 7 = 1393 from the whole write, directly before the four new
  // words, so the partial write began at 200 and not earlier.
  EXPECT_THAT(module.At(read), ::testing::HasSubstr(",1393,1,2,3,4}"));
  // The comp copy was never written and must still hold its factory words after both writes to
  // main.
  EXPECT_EQ(module.At("at@nvm:fix_rf_antdata_comp.sr_ci_rfc_ant_data_lut[0,203].sr_ci_rfc_ant_data?"),
            Info("{" + factory + "}"));
}

TEST(K414AntennaData, TheDefaultSettingsOfBothCopiesTakeTheItemsCommands) {
  Module module(ModelKind::K414);
  for (const char* copy : {"fix_rf_antdata_comp", "fix_rf_antdata_main"}) {
    const std::string item = std::string("at@nvm:") + copy + ".";
    // The commands mix three forms: a single index with a bare value, a range of one position such
    // as [15,15] also with a bare value, and longer ranges with a braced list whose length matches
    // the range.
    for (const std::string& command :
         {item + "sr_ci_rfc_ant_config_hi_lut[0,5].sr_ci_rfc_ant_settle_time={2,0,0,0,0,0}",
          item + "sr_ci_rfc_ant_config_lo_lut[0,5].sr_ci_rfc_ant_rffe_sel={0,0,0,0,0,0}",
          item + "sr_ci_rfc_ant_config_lo_lut[0,5].sr_rfc_ant_clk_rate={0,0,0,0,0,0}",
          item + "sr_ci_rfc_ant_en_lut[0].sr_ci_rfc_ant_en=1",
          item + "sr_ci_rfc_ant_tuners_layout_lut[0].sr_ci_rfc_ant_n_at=1",
          item + "sr_ci_rfc_ant_bav_hi_lut[15,15].sr_ci_rfc_ant_bav_hi=1979711504",
          item + "sr_ci_rfc_ant_bav_hi_lut[33,34].sr_ci_rfc_ant_bav_hi={1979711496,2013265919}",
          item + "sr_ci_rfc_ant_bav_lo_lut[33,34].sr_ci_rfc_ant_bav_lo={0,4194303}",
          item + "sr_ci_rfc_ant_bav_lo_lut[33,34].sr_ci_rfc_ant_x_entry={33,127}",
          item + "sr_ci_rfc_ant_bav_lo_lut[1,7].sr_ci_rfc_ant_x_entry={127,127,127,127,127,127,127}",
          item + "sr_ci_rfc_ant_bav_lo_lut[18,18].sr_ci_rfc_ant_x_entry=127"}) {
      EXPECT_EQ(module.At(command), kOk) << command;
    }
    // Read after the bav_lo and x_entry writes to the same positions 33 and 34, which must not
    // disturb this field.
    EXPECT_EQ(module.At(item + "sr_ci_rfc_ant_bav_hi_lut[33,34].sr_ci_rfc_ant_bav_hi?"),
              Info("{1979711496,2013265919}"));
    EXPECT_EQ(module.At(item + "sr_ci_rfc_ant_config_hi_lut[0,5].sr_ci_rfc_ant_settle_time?"), Info("{2,0,0,0,0,0}"));
  }
}

TEST(K412AntennaControl, PatternEntriesReadAsABareValueAndBothStructuresStore) {
  Module module(ModelKind::K412);
  // This path has one more level, rfc, between the structure and the table. A single index answers
  // with the bare value, without braces.
  const std::string entry = "at@nvm:fix_s45_lut.rfc.sr_rfc_antctrl_pattern_lut[37].sr_rfc_antctrl_pat_hi";
  EXPECT_EQ(module.At(entry + "?"), Info("0"));
  EXPECT_EQ(module.At(entry + "=12288"), kOk);
  EXPECT_EQ(module.At(entry + "?"), Info("12288"));
  // Index 37 was accepted and 38 is refused, which pins the upper end of the table.
  EXPECT_EQ(module.At("at@nvm:fix_s45_lut.rfc.sr_rfc_antctrl_pattern_lut[38].sr_rfc_antctrl_pat_hi?"), kError);
  // Order matters in this list: the stores come last, because a write after its structure's store
  // would leave an entry in unstored. The store of fix_s45_lut also has to cover the 12288 written
  // above.
  for (const char* command : {"at@nvm:fix_s45_lut.cust_ovw.sr_tx_reg_res_ovw_cust_lut[7].sr_data=68",
                              "at@nvm:fix_s45_lut.lte.sr_tq_config_tbl.sr_tq_ant_tune_en=1",
                              "at@nvm:cal_s45_lut.rx.sr_rc_en_reg.sr_rc_ant_tune_en=1",
                              "at@nvm:fix_s45_lut.rfc.sr_rfc_antctrl_mode_lut[7].sr_rfc_antctrl_mode_idx=266",
                              "at@nvm:store_nvm(cal_s45_lut)", "at@nvm:store_nvm(fix_s45_lut)"}) {
    EXPECT_EQ(module.At(command), kOk) << command;
  }
  EXPECT_EQ(module.state.nvmFields.unstored.size(), 0u);
  // Values are kept as text under the full path, without the at@nvm: prefix. A missing key makes
  // at() throw, which fails the test.
  EXPECT_EQ(module.state.nvmFields.stored.at("cal_s45_lut.rx.sr_rc_en_reg.sr_rc_ant_tune_en"), "1");
}

TEST(RfTableItems, OtherModelsHaveNoneOfTheseItems) {
  for (ModelKind model : {ModelKind::K416, ModelKind::P270}) {
    Module module(model);
    EXPECT_EQ(module.At("at@nvm:fix_rf_comp.nrf_trx_4g_config_table[1,41].nrf_4g_tx_max_pwr?"), kError);
    EXPECT_EQ(module.At("at@nvm:fix_rf_antdata_comp.sr_ci_rfc_ant_data_lut[0,203].sr_ci_rfc_ant_data?"), kError);
    // Storing is refused as well as reading when the model lacks the structure, even though
    // nothing was written beforehand.
    EXPECT_EQ(module.At("at@nvm:store_nvm(fix_s45_lut)"), kError);
  }
  // K412 and K414 each have some of these items, so each is checked against a structure that
  // belongs to the other.
  Module k412(ModelKind::K412);
  EXPECT_EQ(k412.At("at@nvm:store_nvm(fix_rf_antdata_main)"), kError);
  Module k414(ModelKind::K414);
  EXPECT_EQ(k414.At("at@nvm:fix_s45_lut.lte.sr_tq_config_tbl.sr_tq_ant_tune_en?"), kError);
}

}  // namespace
}  // namespace testbed::modem
