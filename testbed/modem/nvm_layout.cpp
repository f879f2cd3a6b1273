#include "modem/nvm_layout.h"

#include <array>

namespace testbed::modem {

namespace {

// The TAS back-off table of a K416: per TAS profile the WCDMA override rows {band, sub-band,
// four antenna port values}, five bands as it leaves the factory (23.0 dB on every port).
NvmFieldLayout K416TasOverrideRows() {
  constexpr size_t kTables = 2;
  constexpr size_t kRows = 8;
  constexpr std::array<int, 5> kBands = {1, 2, 4, 5, 8};
  NvmFieldLayout field{"cal_ta_sar", "dpr_table[2].dpr_3g.overridevals[8]", 6, {}};
  for (size_t table = 0; table < kTables; ++table) {
    for (size_t row = 0; row < kRows; ++row) {
      const bool used = row < kBands.size();
      field.factory.push_back(used ? std::to_string(kBands[row]) : "0");
      field.factory.push_back("0");
      for (int port = 0; port < 4; ++port) field.factory.push_back(used ? "230" : "0");
    }
  }
  return field;
}

// The K414 TX power limits of one item (fix_rf_comp or fix_rf_main): the WCDMA lists at positions
// 1 to 9 (band n at n) and the LTE lists at positions 1 to 41 (band 66 at 16), 25.0 dB and 24.0 dB
// from the factory; position 0 is not used.
void AddK414TxPowerLists(std::vector<NvmFieldLayout>& fields, const std::string& item) {
  std::vector<std::string> wcdma(10, "250");
  wcdma[0] = "0";
  std::vector<std::string> lte(42, "240");
  lte[0] = "0";
  fields.push_back({item, "nrf_diversity_ant_max_pwr_table[10].nrf_3g_diversity_antenna_tx_max_pwr", 1, wcdma});
  fields.push_back({item, "nrf_trx_3g_config1_table[10].nrf_3g_tx_max_pwr", 1, wcdma});
  fields.push_back({item, "nrf_trx_4g_config_table[42].nrf_4g_tx_max_pwr", 1, lte});
  fields.push_back({item, "nrf_trx_4g_config_table[42].nrf_4g_tx_max_pwr_subband", 1, lte});
}

// The K414 antenna data of one copy (fix_rf_antdata_comp or fix_rf_antdata_main): the 204-word
// antenna-data table (word k holding k from the factory) and the antenna settings around it.
void AddK414AntennaData(std::vector<NvmFieldLayout>& fields, const std::string& item) {
  std::vector<std::string> lut;
  for (int k = 0; k < 204; ++k) lut.push_back(std::to_string(k));
  fields.push_back({item, "sr_ci_rfc_ant_data_lut[204].sr_ci_rfc_ant_data", 1, lut});
  fields.push_back({item, "sr_ci_rfc_ant_config_hi_lut[6].sr_ci_rfc_ant_settle_time", 1, {"0"}});
  fields.push_back({item, "sr_ci_rfc_ant_config_lo_lut[6].sr_ci_rfc_ant_rffe_sel", 1, {"0"}});
  fields.push_back({item, "sr_ci_rfc_ant_config_lo_lut[6].sr_rfc_ant_clk_rate", 1, {"0"}});
  fields.push_back({item, "sr_ci_rfc_ant_en_lut[1].sr_ci_rfc_ant_en", 1, {"0"}});
  fields.push_back({item, "sr_ci_rfc_ant_tuners_layout_lut[1].sr_ci_rfc_ant_n_at", 1, {"0"}});
  fields.push_back({item, "sr_ci_rfc_ant_bav_hi_lut[35].sr_ci_rfc_ant_bav_hi", 1, {"0"}});
  fields.push_back({item, "sr_ci_rfc_ant_bav_lo_lut[35].sr_ci_rfc_ant_bav_lo", 1, {"0"}});
  fields.push_back({item, "sr_ci_rfc_ant_bav_lo_lut[35].sr_ci_rfc_ant_x_entry", 1, {"0"}});
}

// The K412 antenna control: the TX register overrides, the tuning switches, the control mode
// indexes and the 38 antenna-control patterns, all 0 from the factory.
void AddK412AntennaControl(std::vector<NvmFieldLayout>& fields) {
  fields.push_back({"fix_s45_lut", "cust_ovw.sr_tx_reg_res_ovw_cust_lut[8].sr_data", 1, {"0"}});
  fields.push_back({"fix_s45_lut", "lte.sr_tq_config_tbl.sr_tq_ant_tune_en", 1, {"0"}});
  fields.push_back({"fix_s45_lut", "rfc.sr_rfc_antctrl_mode_lut[8].sr_rfc_antctrl_mode_idx", 1, {"0"}});
  fields.push_back({"fix_s45_lut", "rfc.sr_rfc_antctrl_pattern_lut[38].sr_rfc_antctrl_pat_hi", 1, {"0"}});
  fields.push_back({"cal_s45_lut", "rx.sr_rc_en_reg.sr_rc_ant_tune_en", 1, {"0"}});
}

}  // namespace

std::vector<NvmFieldLayout> NvmLayoutOf(const ModuleConfig& config) {
  std::vector<NvmFieldLayout> fields;
  // USB composition kept over a restart: 2 offers the ACM port beside the AT port, 1 does not.
  fields.push_back({"fix_usb", "usb_mode", 1, {config.acmPort > 0 ? "2" : "1"}});
  if (config.model == ModelKind::K416) {
    fields.push_back({"cal_ta_sar", "dpr_table[2].dpr_3g.numoverrideelts", 1, {"5"}});
    fields.push_back(K416TasOverrideRows());
  }
  if (config.model == ModelKind::K414) {
    AddK414TxPowerLists(fields, "fix_rf_comp");
    AddK414TxPowerLists(fields, "fix_rf_main");
    AddK414AntennaData(fields, "fix_rf_antdata_comp");
    AddK414AntennaData(fields, "fix_rf_antdata_main");
  }
  if (config.model == ModelKind::K412) AddK412AntennaControl(fields);
  return fields;
}

}  // namespace testbed::modem
