/*
 * Answers the P270's body-SAR switch and table commands from the slot tables in the modem state. A
 * line is split into command name and remainder, and the remainder decides between query, test and
 * set. A table set is worked out on a copy that replaces the tables once the whole line has proved
 * good, so a bad entry leaves them untouched. The row text functions turn a single row into
 * comma-separated numbers and back, with the same limits on values as the set command.
 */
#include "modem/at_p270_bodysar.h"
#include "modem/at_text.h"

#include <algorithm>
#include <charconv>
#include <vector>

#include "protocol/text.h"

namespace testbed::modem {

namespace {

// A mask's position here is its entry's position in the row, so the order matters. Spellings are
// in capitals because MaskIndex raises its input before comparing. GPRS and EDGE masks share no
// value, which lets one GSM line mix them; WCDMA reuses "0X1" and "0X2" and is told apart by the
// leading technology digit.
constexpr std::string_view kGprsMasks[kP270RowEntries] = {"0X1", "0X2", "0X4", "0X8"};
constexpr std::string_view kEdgeMasks[kP270RowEntries] = {"0X10000", "0X20000", "0X40000", "0X80000"};
constexpr std::string_view kWcdmaMasks[kP270RowEntries] = {"0X1", "0X2", "0X10", "0X80"};



std::optional<uint16_t> Value(std::string_view text) {
  // At most five characters, so a number padded with zeros such as "000033" is refused. Slot
  // counts go through this function too.
  if (text.empty() || text.size() > 5) return std::nullopt;
  uint32_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || value > kP270MaxValue) return std::nullopt;
  return static_cast<uint16_t>(value);
}

// The entry a quoted mask names in a row of these masks; nothing when it names none.
std::optional<size_t> MaskIndex(std::string_view quoted, const std::string_view (&masks)[kP270RowEntries]) {
  if (quoted.size() < 2 || quoted.front() != '"' || quoted.back() != '"') return std::nullopt;
  const std::string mask = testbed::ToUpperAscii(quoted.substr(1, quoted.size() - 2));
  for (size_t i = 0; i < kP270RowEntries; ++i) {
    if (mask == masks[i]) return i;
  }
  return std::nullopt;
}

std::string RowLine(char technology, const P270Row& row, const std::string_view (&masks)[kP270RowEntries],
                    size_t slots) {
  std::string line = std::string("+BODYSAR: ") + technology;
  for (size_t i = 0; i < kP270RowEntries; ++i) {
    line += "," + std::to_string(row[i]) + ",\"" + testbed::ToLowerAscii(masks[i]) + "\"";
    // Zero slots leaves the count out, as the WCDMA form has none.
    if (slots != 0) line += "," + std::to_string(slots);
  }
  return line;
}

std::string TableAnswer(const P270SlotTables& tables) {
  std::string text;
  for (size_t n = 0; n < kP270SlotCounts; ++n) text += RowLine('0', tables.gprs[n], kGprsMasks, n + 1) + "\r\n";
  for (size_t n = 0; n < kP270SlotCounts; ++n) text += RowLine('0', tables.edge[n], kEdgeMasks, n + 1) + "\r\n";
  text += RowLine('1', tables.wcdma, kWcdmaMasks, 0);
  return Info(text);
}

// Applies a set line's argument to a copy; nothing when the line is malformed.
std::optional<P270SlotTables> ApplySet(P270SlotTables tables, std::string_view arg) {
  const auto fields = SplitCommas(arg);
  if (fields[0] == "0") {
    // One technology digit and then groups of three: 4 fields make one entry, 7 make two, and 6
    // are refused.
    if (fields.size() < 4 || (fields.size() - 1) % 3 != 0) return std::nullopt;
    for (size_t i = 1; i < fields.size(); i += 3) {
      const auto value = Value(fields[i]);
      const auto slots = Value(fields[i + 2]);
      if (!value || !slots || *slots < 1 || *slots > kP270SlotCounts) return std::nullopt;
      // Slot counts run from 1, rows from 0.
      const size_t row = *slots - 1u;
      if (const auto gprs = MaskIndex(fields[i + 1], kGprsMasks)) {
        tables.gprs[row][*gprs] = *value;
      } else if (const auto edge = MaskIndex(fields[i + 1], kEdgeMasks)) {
        tables.edge[row][*edge] = *value;
      } else {
        return std::nullopt;
      }
    }
    return tables;
  }
  if (fields[0] == "1") {
    if (fields.size() < 3 || (fields.size() - 1) % 2 != 0) return std::nullopt;
    for (size_t i = 1; i < fields.size(); i += 2) {
      const auto value = Value(fields[i]);
      const auto index = MaskIndex(fields[i + 1], kWcdmaMasks);
      if (!value || !index) return std::nullopt;
      tables.wcdma[*index] = *value;
    }
    return tables;
  }
  return std::nullopt;
}

}  // namespace

std::string P270RowText(const P270Row& row) {
  std::string text;
  for (size_t i = 0; i < row.size(); ++i) text += (i ? "," : "") + std::to_string(row[i]);
  return text;
}

std::optional<P270Row> ParseP270Row(std::string_view text) {
  const auto parts = SplitCommas(text);
  if (parts.size() != kP270RowEntries) return std::nullopt;
  P270Row row{};
  for (size_t i = 0; i < kP270RowEntries; ++i) {
    const auto value = Value(parts[i]);
    if (!value) return std::nullopt;
    row[i] = *value;
  }
  return row;
}

std::optional<AtOutcome> InterpretP270BodySar(const ModuleConfig& config, ModemState& state, std::string_view line) {
  if (config.model != ModelKind::P270) return std::nullopt;
  const std::string upper = testbed::ToUpperAscii(line);
  // The search starts behind "AT" and ends the name at the first "=", "?" or blank. Comparing the
  // full name matters, since "AT+BODYSAR" is also the beginning of "AT+BODYSARON".
  const size_t end = upper.find_first_of("=? \t", 2);
  const std::string_view name = std::string_view(upper).substr(0, end);
  if (name != "AT+BODYSARON" && name != "AT+BODYSAR") return std::nullopt;
  // The offset was found in the upper-case copy but cuts the original line; raising ASCII letters
  // keeps the length, so both agree.
  const std::string_view after = end == std::string::npos ? std::string_view{} : testbed::Trim(line.substr(end));
  const AtOutcome error{std::string(kAtError)};
  P270SlotTables& tables = state.p270BodySar;

  if (after == "?") {
    if (name == "AT+BODYSARON") return AtOutcome{Info("+BODYSARON: " + std::to_string(tables.on))};
    return AtOutcome{TableAnswer(tables)};
  }
  if (after.empty() || after.front() != '=') return error;
  const std::string_view arg = testbed::Trim(after.substr(1));
  // Has to come before the set handling, which would refuse "?" as an argument.
  if (arg == "?") return AtOutcome{std::string(kAtOk)};
  if (name == "AT+BODYSARON") {
    if (arg != "0" && arg != "1") return error;
    tables.on = arg == "1" ? 1 : 0;
    return AtOutcome{std::string(kAtOk), true};
  }
  const auto applied = ApplySet(tables, arg);
  if (!applied) return error;
  // The copy also carries the on/off switch, which ApplySet leaves alone, so the assignment
  // preserves it.
  tables = *applied;
  return AtOutcome{std::string(kAtOk), true};
}

}  // namespace testbed::modem
