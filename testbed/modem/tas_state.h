// The module's TAS (transmit antenna switching) settings: the switch, the selected profile, the
// four timing parameters and one back-off table per profile, each a WCDMA and an LTE list of
// (band, value) rows. AT+GTTAS... (and the older AT+GTRTSAR...) commands read and change them
// (at_tas.h).
//
// Kept in modem/state.ini, section [tas]: enable, profile, params ("a,b,c,d"), and
// table<p>_wcdma / table<p>_lte as "<band>:<value>" pairs joined by commas.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "protocol/ini.h"

namespace testbed::modem {

inline constexpr uint32_t kTasClearedValue = 32767;  // a table entry that holds no back-off
inline constexpr size_t kTasProfiles = 2;

struct TasRow {
  int band = 0;
  uint32_t value = kTasClearedValue;
  bool operator==(const TasRow&) const = default;
};

struct TasTable {
  std::vector<TasRow> wcdma;  // in rising band order
  std::vector<TasRow> lte;
  bool operator==(const TasTable&) const = default;
};

struct TasState {
  bool enabled = false;
  uint32_t profile = 0;
  // DPR off offset, DPR on offset, check period, roll period.
  std::array<uint32_t, 4> params = FactoryParams();
  std::array<TasTable, kTasProfiles> tables = {FactoryTable(), FactoryTable()};

  // Every band the module switches antennas on, each holding the cleared value.
  static TasTable FactoryTable();
  static std::array<uint32_t, 4> FactoryParams() { return {0, 0, 100, 100}; }
};

void LoadTasState(const IniFile& ini, TasState& tas, std::vector<std::string>& problems);
void SaveTasState(IniFile& ini, const TasState& tas);

}  // namespace testbed::modem
