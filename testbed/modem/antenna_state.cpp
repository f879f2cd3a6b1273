/*
 * Moves the antenna settings between memory and one section of an INI file. Loading and saving
 * build the same key names from tuner and table numbers, so both must change together. Each key is
 * read by itself: a bad one is reported and skipped, and the rest still load.
 */
#include "modem/antenna_state.h"

#include <optional>

#include "modem/at_text.h"

namespace testbed::modem {

namespace {

constexpr std::string_view kSection = "antenna";

template <size_t N>
std::string ListText(const std::array<uint32_t, N>& values) {
  std::string text;
  for (uint32_t v : values) text += (text.empty() ? "" : ",") + std::to_string(v);
  return text;
}

// Exactly N numbers up to max, joined by commas; false (nothing changed) otherwise.
template <size_t N>
bool ParseList(std::string_view text, uint32_t max, std::array<uint32_t, N>& out) {
  // Filled apart from `out`, so a bad number late in the list can't leave the field half changed.
  std::array<uint32_t, N> values{};
  for (size_t i = 0; i < N; ++i) {
    const size_t comma = text.find(',');
    // A comma must follow each number but the last. For N = 3, "1,2" fails at the second number
    // and "1,2,3,4" at the third.
    if ((comma == std::string_view::npos) != (i + 1 == N)) return false;
    const auto n = NumberUpTo(text.substr(0, comma), max);
    if (!n) return false;
    values[i] = *n;
    text.remove_prefix(comma == std::string_view::npos ? text.size() : comma + 1);
  }
  out = values;
  return true;
}

}  // namespace

// A missing or unusable key leaves the field as the caller passed it, so the "factory value" in
// the problem text holds only if `antenna` comes in freshly constructed.
void LoadAntennaState(const IniFile& ini, AntennaState& antenna, std::vector<std::string>& problems) {
  if (!ini.HasSection(kSection)) return;
  auto problem = [&](const std::string& key) {
    problems.push_back("state antenna." + key + " is not usable; factory value used");
  };
  auto flag = [&](const char* key, uint32_t& field) {
    if (const auto v = ini.Get(kSection, key)) {
      if (const auto n = NumberUpTo(*v, 1))
        field = *n;
      else
        problem(key);
    }
  };
  // The switch goes through a number because `flag` fills a uint32_t; starting from the current
  // setting keeps it when the key is missing or bad.
  uint32_t tuning = antenna.tuningEnabled ? 1 : 0;
  flag("tuning", tuning);
  antenna.tuningEnabled = tuning == 1;
  flag("tune_mode", antenna.tuneMode);
  flag("control_mode", antenna.controlMode);
  auto list = [&](const std::string& key, uint32_t max, auto& field) {
    if (const auto v = ini.Get(kSection, key)) {
      if (!ParseList(*v, max, field)) problem(key);
    }
  };
  for (size_t u = 0; u < kTuners; ++u) {
    list("tuner" + std::to_string(u), kMaxTunerField, antenna.tuners[u]);
    for (size_t t = 0; t < kMipiTables; ++t) {
      list("mipi" + std::to_string(u) + "_" + std::to_string(t), kMaxMipiValue, antenna.mipi[u][t]);
    }
  }
  for (size_t t = 0; t < kGpoTables; ++t) list("gpo" + std::to_string(t), kMaxGpoValue, antenna.gpo[t]);
}

void SaveAntennaState(IniFile& ini, const AntennaState& antenna) {
  ini.Set(kSection, "tuning", antenna.tuningEnabled ? "1" : "0");
  ini.Set(kSection, "tune_mode", std::to_string(antenna.tuneMode));
  ini.Set(kSection, "control_mode", std::to_string(antenna.controlMode));
  for (size_t u = 0; u < kTuners; ++u) {
    ini.Set(kSection, "tuner" + std::to_string(u), ListText(antenna.tuners[u]));
    for (size_t t = 0; t < kMipiTables; ++t) {
      ini.Set(kSection, "mipi" + std::to_string(u) + "_" + std::to_string(t), ListText(antenna.mipi[u][t]));
    }
  }
  for (size_t t = 0; t < kGpoTables; ++t) ini.Set(kSection, "gpo" + std::to_string(t), ListText(antenna.gpo[t]));
}

}  // namespace testbed::modem
