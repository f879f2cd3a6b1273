// The module's antenna tuning settings that the AT+GTANT... commands set and read
// (at_ant_tuning.h, at_ant_gpo.h): the tuning switch, the tune and control modes, the two MIPI
// tuners' configuration and value tables (per tuner, table 0 and 1, indexes 0 to 33) and the two
// GPO tables (indexes 0 to 51).
//
// Kept in modem/state.ini, section [antenna]: tuning, tune_mode, control_mode; tuner0, tuner1 (the
// 16 configuration fields after the tuner number); mipi<u>_<t> (34 values); gpo0, gpo1 (52
// values); lists of numbers joined by commas.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "protocol/ini.h"

namespace testbed::modem {

inline constexpr size_t kTuners = 2;
inline constexpr size_t kTunerFields = 16;
inline constexpr uint32_t kMaxTunerField = 65535;
inline constexpr size_t kMipiTables = 2;
inline constexpr size_t kMipiIndexes = 34;
inline constexpr uint32_t kMaxMipiValue = 255;
inline constexpr size_t kGpoTables = 2;
inline constexpr size_t kGpoIndexes = 52;
inline constexpr uint32_t kMaxGpoValue = 15;

using TunerConfig = std::array<uint32_t, kTunerFields>;
using MipiTable = std::array<uint32_t, kMipiIndexes>;
using GpoTable = std::array<uint32_t, kGpoIndexes>;

struct AntennaState {
  bool tuningEnabled = false;
  uint32_t tuneMode = 0;     // 1: MIPI tuners
  uint32_t controlMode = 0;  // 0 hardware, 1 software
  // USID, start-up time, 4, 28, PM trigger, ... as the configuration command carries them.
  std::array<TunerConfig, kTuners> tuners = {FactoryTuner(), FactoryTuner()};
  std::array<std::array<MipiTable, kMipiTables>, kTuners> mipi{};  // [tuner][table]
  std::array<GpoTable, kGpoTables> gpo{};

  static TunerConfig FactoryTuner() { return {0, 0, 4, 28, 0, 0, 0, 0, 0, 0, 0, 4, 0, 63, 63, 63}; }
};

void LoadAntennaState(const IniFile& ini, AntennaState& antenna, std::vector<std::string>& problems);
void SaveAntennaState(IniFile& ini, const AntennaState& antenna);

}  // namespace testbed::modem
