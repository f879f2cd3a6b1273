/*
 * Answers one AT command that reads and writes two tables of power rows in the modem state. A set
 * is parsed completely before its first row is stored, and its rows are then merged into the
 * chosen table at their sorted places. The query can therefore print both tables just as they
 * stand.
 */
#include "modem/at_tx_power.h"

#include <algorithm>
#include <utility>

#include "modem/at_command_form.h"

namespace testbed::modem {

namespace {

std::string RowLine(int table, const TxPowerRow& row) {
  return std::to_string(table) + "," + std::to_string(row.band) + "," + std::to_string(row.subIndex) + "," +
         std::to_string(row.value);
}

AtOutcome Write(TxPowerState& txPower, std::string_view args) {
  const auto fields = SplitArgs(args);
  // One table number plus whole triples: 4 fields give (4 - 1) % 3 = 0 and pass, 5 fields give 1
  // and fail.
  if (fields.size() < 4 || (fields.size() - 1) % 3 != 0) return AtError();
  const auto table = ArgNumber(fields[0], 2);
  if (!table || *table == 0) return AtError();
  // Rows gather here first, so an error in a later triple returns before the table has been
  // touched.
  std::vector<TxPowerRow> written;
  for (size_t i = 1; i < fields.size(); i += 3) {
    const auto band = ArgNumber(fields[i], kMaxTxPowerBand);
    const auto sub = ArgNumber(fields[i + 1], kMaxSubBandIndex);
    const auto value = ArgNumber(fields[i + 2], kMaxTxPowerValue);
    if (!band || *band == 0 || !sub || !value) return AtError();
    written.push_back({static_cast<int>(*band), static_cast<int>(*sub), *value});
  }
  std::vector<TxPowerRow>& rows = *table == 1 ? txPower.wcdma : txPower.lte;
  for (const TxPowerRow& w : written) {
    // The search needs rows already sorted by (band, subIndex), and inserting at the place it
    // finds keeps them so. With (1,0) and (3,0) stored, a write of (2,5) lands between them. A
    // pair repeated within one command ends with its last value.
    auto at = std::lower_bound(rows.begin(), rows.end(), w, [](const TxPowerRow& a, const TxPowerRow& b) {
      return std::pair(a.band, a.subIndex) < std::pair(b.band, b.subIndex);
    });
    if (at != rows.end() && at->band == w.band && at->subIndex == w.subIndex) {
      at->value = w.value;
    } else {
      rows.insert(at, w);
    }
  }
  return AtChanged();
}

}  // namespace

std::optional<AtOutcome> InterpretTxPower(const ModuleConfig& config, ModemState& state, std::string_view line) {
  const auto command = ParseExtended(line);
  if (!command || command->name != "+GTTXPWR" || config.model != ModelKind::K416) return std::nullopt;
  switch (command->form) {
    case AtForm::Test:
      return AtOk();
    case AtForm::Query: {
      std::string text = "+GTTXPWR:";
      for (const TxPowerRow& row : state.txPower.wcdma) text += "\r\n" + RowLine(1, row);
      for (const TxPowerRow& row : state.txPower.lte) text += "\r\n" + RowLine(2, row);
      return AtInfo(text);
    }
    case AtForm::Set:
      return Write(state.txPower, command->args);
    case AtForm::Action:
      break;
  }
  return AtError();
}

}  // namespace testbed::modem
