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

}  // namespace

std::vector<NvmFieldLayout> NvmLayoutOf(const ModuleConfig& config) {
  std::vector<NvmFieldLayout> fields;
  // USB composition kept over a restart: 2 offers the ACM port beside the AT port, 1 does not.
  fields.push_back({"fix_usb", "usb_mode", 1, {config.acmPort > 0 ? "2" : "1"}});
  if (config.model == ModelKind::K416) {
    fields.push_back({"cal_ta_sar", "dpr_table[2].dpr_3g.numoverrideelts", 1, {"5"}});
    fields.push_back(K416TasOverrideRows());
  }
  return fields;
}

}  // namespace testbed::modem
