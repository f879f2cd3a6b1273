/*
 * Turns the antenna-switching settings into ini text and back. SaveTasState writes each setting
 * under one section, and LoadTasState reads the same keys into a state the caller has already
 * filled. A missing key leaves its field as it was; a malformed one does too, and also adds a line
 * to the problem list. RowsText and ParseRows are the two halves of the table format, so a change
 * to one must be matched in the other.
 */
#include "modem/tas_state.h"

#include <algorithm>

#include "protocol/text.h"
#include "modem/at_text.h"

namespace testbed::modem {

namespace {

constexpr std::string_view kSection = "tas";
// Both lists must rise strictly and stay within 66. ParseRows refuses anything else, so a factory
// table that was saved would not load again.
constexpr int kWcdmaBands[] = {1, 2, 4, 5, 8};
constexpr int kLteBands[] = {1, 2, 3, 4, 5, 7, 8, 11, 12, 13, 17, 18, 19, 20, 21, 26, 28, 30, 38, 39, 40, 41, 66};

std::string RowsText(const std::vector<TasRow>& rows) {
  std::string text;
  for (const TasRow& row : rows) {
    if (!text.empty()) text += ',';
    text += std::to_string(row.band) + ":" + std::to_string(row.value);
  }
  return text;
}

// "<band>:<value>,..." in rising band order; nothing when it is not that.
std::optional<std::vector<TasRow>> ParseRows(std::string_view text) {
  std::vector<TasRow> rows;
  // An empty text is a valid table without rows, which is what RowsText writes for an empty list.
  if (text.empty()) return rows;
  for (std::string_view pair : SplitOn(text, ',')) {
    const size_t colon = pair.find(':');
    if (colon == std::string_view::npos) return std::nullopt;
    const auto band = NumberUpTo(pair.substr(0, colon), 66);
    const auto value = NumberUpTo(pair.substr(colon + 1), kTasClearedValue);
    if (!band || *band == 0 || !value) return std::nullopt;
    // Strictly rising, so "2:5,2:7" is refused for the repeated band and "4:1,2:1" for the order.
    if (!rows.empty() && rows.back().band >= static_cast<int>(*band)) return std::nullopt;
    rows.push_back({static_cast<int>(*band), *value});
  }
  return rows;
}

}  // namespace

TasTable TasState::FactoryTable() {
  TasTable table;
  for (int band : kWcdmaBands) table.wcdma.push_back({band, kTasClearedValue});
  for (int band : kLteBands) table.lte.push_back({band, kTasClearedValue});
  return table;
}

void LoadTasState(const IniFile& ini, TasState& tas, std::vector<std::string>& problems) {
  if (!ini.HasSection(kSection)) return;
  // The message is true only if the caller passes a state still holding factory values, since a
  // bad key merely leaves its field alone.
  auto problem = [&](std::string_view key) {
    problems.push_back("state tas." + std::string(key) + " is not usable; factory value used");
  };
  if (const auto v = ini.Get(kSection, "enable")) {
    if (*v == "0" || *v == "1") tas.enabled = *v == "1";
    else problem("enable");
  }
  if (const auto v = ini.Get(kSection, "profile")) {
    // The limit is 1 for two profiles, which keeps the number a valid index into the tables.
    if (const auto p = NumberUpTo(*v, kTasProfiles - 1)) tas.profile = *p;
    else problem("profile");
  }
  if (const auto v = ini.Get(kSection, "params")) {
    const auto parts = SplitOn(*v, ',');
    // Parsed into a local array first, so "5,6,x,100" changes none of the four parameters.
    std::array<uint32_t, 4> params{};
    bool ok = parts.size() == params.size();
    for (size_t i = 0; ok && i < params.size(); ++i) {
      const auto n = NumberUpTo(parts[i], 65535);
      ok = n.has_value();
      if (ok) params[i] = *n;
    }
    if (ok) tas.params = params;
    else problem("params");
  }
  for (size_t p = 0; p < kTasProfiles; ++p) {
    for (const bool lte : {false, true}) {
      const std::string key = "table" + std::to_string(p) + (lte ? "_lte" : "_wcdma");
      const auto v = ini.Get(kSection, key);
      if (!v) continue;
      if (const auto rows = ParseRows(*v)) (lte ? tas.tables[p].lte : tas.tables[p].wcdma) = *rows;
      else problem(key);
    }
  }
}

void SaveTasState(IniFile& ini, const TasState& tas) {
  ini.Set(kSection, "enable", tas.enabled ? "1" : "0");
  ini.Set(kSection, "profile", std::to_string(tas.profile));
  std::string params;
  for (uint32_t v : tas.params) params += (params.empty() ? "" : ",") + std::to_string(v);
  ini.Set(kSection, "params", params);
  for (size_t p = 0; p < kTasProfiles; ++p) {
    ini.Set(kSection, "table" + std::to_string(p) + "_wcdma", RowsText(tas.tables[p].wcdma));
    ini.Set(kSection, "table" + std::to_string(p) + "_lte", RowsText(tas.tables[p].lte));
  }
}

}  // namespace testbed::modem
