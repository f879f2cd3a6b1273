/*
 * Builds the factory TX power rows and keeps the current ones as text in one section of an
 * IniFile. SaveTxPowerState writes both tables through RowsText, and LoadTxPowerState reads them
 * back through ParseRows, which takes a table whole or not at all. Rows must stay in strictly
 * rising band and sub-band order, since a table saved out of order is refused on loading.
 */
#include "modem/tx_power_state.h"

#include <optional>

#include "modem/at_text.h"

namespace testbed::modem {

namespace {

constexpr std::string_view kSection = "tx_power";

std::string RowsText(const std::vector<TxPowerRow>& rows) {
  std::string text;
  for (const TxPowerRow& row : rows) {
    if (!text.empty()) text += ',';
    text += std::to_string(row.band) + ":" + std::to_string(row.subIndex) + ":" + std::to_string(row.value);
  }
  return text;
}

// "<band>:<sub>:<value>,..." in rising order; nothing when it is not that.
std::optional<std::vector<TxPowerRow>> ParseRows(std::string_view text) {
  std::vector<TxPowerRow> rows;
  // RowsText gives an empty text for a table without rows, so it has to read back as such and not
  // as an error.
  if (text.empty()) return rows;
  for (std::string_view part : SplitOn(text, ',')) {
    const auto fields = SplitOn(part, ':');
    if (fields.size() != 3) return std::nullopt;
    const auto band = NumberUpTo(fields[0], kMaxTxPowerBand);
    const auto sub = NumberUpTo(fields[1], kMaxSubBandIndex);
    const auto value = NumberUpTo(fields[2], kMaxTxPowerValue);
    if (!band || *band == 0 || !sub || !value) return std::nullopt;
    const TxPowerRow row{static_cast<int>(*band), static_cast<int>(*sub), *value};
    // The >= refuses duplicates too: after 3:4:240, both 3:4:230 and 3:0:230 fail.
    if (!rows.empty() && std::pair(rows.back().band, rows.back().subIndex) >= std::pair(row.band, row.subIndex)) {
      return std::nullopt;
    }
    rows.push_back(row);
  }
  return rows;
}

}  // namespace

TxPowerState TxPowerState::Factory() {
  TxPowerState state;
  for (int band : {1, 2, 4, 5, 8}) state.wcdma.push_back({band, 0, 240});
  struct Band {
    int band;
    std::vector<int> subs;
  };
  const Band kLte[] = {{1, {0}},    {2, {0}},     {3, {0, 4}},  {4, {0}},           {5, {0, 4}},
                       {7, {0, 4}}, {8, {0}},     {12, {0}},    {13, {0}},          {14, {0}},
                       {17, {0}},   {18, {0}},    {19, {0}},    {20, {0}},          {21, {0}},
                       {25, {0}},   {26, {0}},    {28, {0, 1}}, {29, {0}},          {30, {0}},
                       {32, {0}},   {38, {0, 4}}, {39, {0, 4}}, {40, {0, 1, 4, 5}}, {41, {0, 1, 4, 5, 32, 33, 36, 37}},
                       {42, {0}},   {46, {0}},    {66, {0, 4}}};
  // Band 28 gives the rows 28:0 and 28:1. Bands and sub-bands stand in rising order in kLte
  // because ParseRows requires it of the saved rows.
  for (const Band& b : kLte) {
    for (int sub : b.subs) state.lte.push_back({b.band, sub, 230});
  }
  return state;
}

// Replaces only a table that is stored and usable, each on its own. A missing or refused one keeps
// the rows txPower came with, so the caller must pass in the factory rows for the message below to
// hold.
void LoadTxPowerState(const IniFile& ini, TxPowerState& txPower, std::vector<std::string>& problems) {
  if (!ini.HasSection(kSection)) return;
  for (const bool lte : {false, true}) {
    const char* key = lte ? "lte" : "wcdma";
    const auto v = ini.Get(kSection, key);
    if (!v) continue;
    if (const auto rows = ParseRows(*v)) {
      (lte ? txPower.lte : txPower.wcdma) = *rows;
    } else {
      problems.push_back("state tx_power." + std::string(key) + " is not usable; factory rows used");
    }
  }
}

void SaveTxPowerState(IniFile& ini, const TxPowerState& txPower) {
  ini.Set(kSection, "wcdma", RowsText(txPower.wcdma));
  ini.Set(kSection, "lte", RowsText(txPower.lte));
}

}  // namespace testbed::modem
