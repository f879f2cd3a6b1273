// The module's TX power limits that AT+GTTXPWR sets and reads (at_tx_power.h): per table, 1 WCDMA
// and 2 LTE, one row per band and sub-band index with its value.
//
// Kept in modem/state.ini, section [tx_power]: wcdma and lte, each the rows as
// "<band>:<sub-band index>:<value>" joined by commas.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "protocol/ini.h"

namespace testbed::modem {

inline constexpr uint32_t kMaxTxPowerValue = 65535;
inline constexpr int kMaxTxPowerBand = 66;
inline constexpr int kMaxSubBandIndex = 63;

struct TxPowerRow {
  int band = 0;
  int subIndex = 0;
  uint32_t value = 0;
  bool operator==(const TxPowerRow&) const = default;
};

struct TxPowerState {
  std::vector<TxPowerRow> wcdma;  // in rising band, then sub-band order
  std::vector<TxPowerRow> lte;

  // The rows the module leaves the factory with: WCDMA 1, 2, 4, 5, 8 at 240; every LTE band of
  // the K416 set at 230, with the sub-band rows of bands 3, 5, 7, 28, 38, 39, 40, 41 and 66.
  static TxPowerState Factory();
};

void LoadTxPowerState(const IniFile& ini, TxPowerState& txPower, std::vector<std::string>& problems);
void SaveTxPowerState(IniFile& ini, const TxPowerState& txPower);

}  // namespace testbed::modem
