/*
 * Converts between the table text that callers use and the modem's two-group power table. Going
 * in, the text is split into value and mask pairs, each mask is looked up to find its band, and
 * the value is limited, converted and written over the matching rows. Going out, the first row of
 * each listed band becomes a line with its mask. Both directions rely on the same band list, whose
 * order decides the lookup.
 */
#include "body_sar_table.h"

#include <cstdio>
#include <cstdlib>

#include "library_log.h"

namespace {

constexpr int k3GRows = 6;
constexpr int k4GRows = 45;
constexpr int k3GLimit = 235;
constexpr int k4GLimit = 230;

std::string MaskOf(int band) {
  if (band == 6) band = 5;
  // 1 shifted left by band - 1, in lower-case hexadecimal (band 66 needs 65 bits).
  const int shift = band - 1;
  // A hexadecimal digit holds four bits, so the remainder picks the digit and the quotient counts
  // the zeros: band 66 has shift 65, giving "2" and 16 zeros, and band 5 gives "10".
  std::string digits(1, "1248"[shift % 4]);
  digits.append(static_cast<size_t>(shift / 4), '0');
  return digits;
}

int ReadDecimal(const std::string& text) {
  const long value = std::strtol(text.c_str(), nullptr, 10);
  // Still outside both limits, so ApplyItems replaces it as it would the full number. Text without
  // a leading number reads as 0.
  if (value > 100000) return 100000;
  if (value < -100000) return -100000;
  return static_cast<int>(value);
}

template <size_t Rows>
void ApplyItems(const std::vector<BodySarItem>& items, const std::vector<BandMaskEntry>& masks,
                BodySarPowerGroup<Rows>& group, int rows, int limit, bool band5SetsBand6, const char* name) {
  for (int row = 0; row < rows; ++row) {
    BodySarPowerRow& target = group.overrideVals[row];
    for (const BodySarItem& item : items) {
      int band = 0;
      // An unknown mask is skipped. Mask "10" comes back as band 5, never 6, which is why a band-6
      // row needs the separate flag.
      if (!GetBandFromMask(masks, item.mask, band)) continue;
      const bool match = band == target.band || (band5SetsBand6 && band == 5 && target.band == 6);
      // There is no early exit, so when a band is given twice the later item wins. Sub-bands are
      // not compared: each row of the band gets the value.
      if (!match) continue;
      int value = ReadDecimal(item.value);
      // A negative value becomes the limit too, not 0: -5 in the 3G group gives 235, stored as
      // 376.
      if (value > limit || value < 0) value = limit;
      const int converted = TenthsToSixteenths(value);
      GetDebugLog()->Write(LOG_LEVEL_INFO, "[Information] InitK416BodySarValue %s ibandmodem=%d, ibandUser=%d.", name,
                           static_cast<int>(target.band), band);
      GetDebugLog()->Write(LOG_LEVEL_INFO, "[Information] InitK416BodySarValue %s override_portA = %d.", name, converted);
      for (auto& power : target.power) power = static_cast<plat::WORD>(converted);
    }
  }
}

template <size_t Rows>
void FormatGroup(const BodySarPowerGroup<Rows>& group, int tableNumber, bool skipBand6,
                 const std::vector<BandMaskEntry>& masks, std::string& text) {
  const int count = group.numOverrideElts < Rows ? group.numOverrideElts : static_cast<int>(Rows);
  std::vector<int> listed;
  for (int row = 0; row < count; ++row) {
    const BodySarPowerRow& r = group.overrideVals[row];
    const int band = r.band;
    if (skipBand6 && band == 6) continue;
    // Rows of one band that differ in sub-band share one line, written from the first of them.
    bool seen = false;
    for (int b : listed) seen = seen || b == band;
    if (seen) continue;
    const BandMaskEntry* entry = nullptr;
    for (const auto& e : masks) {
      if (e.band == band) {
        entry = &e;
        break;
      }
    }
    if (entry == nullptr) continue;
    listed.push_back(band);
    char line[64];
    std::snprintf(line, sizeof line, "%d,%d,\"0x%s\"", tableNumber,
                  SixteenthsToTenths(static_cast<short>(r.power[0])), entry->mask.c_str());
    text += line;
    // The row's position decides, not the lines written: in the default 3G order band 8 ends with
    // CR LF and band 6 after it is skipped, so the 4G lines start on a new line.
    if (row != count - 1) text += "\r\n";
  }
}

}  // namespace

// A round trip can lose a tenth, as both directions truncate: 233 becomes 372, and 372 reads back
// as 232.
int TenthsToSixteenths(int tenths) { return tenths * 16 / 10; }

int SixteenthsToTenths(short sixteenths) { return static_cast<int>(sixteenths) * 10 / 16; }

std::vector<BandMaskEntry> BuildBandMaskTable() {
  // Band 5 must stay ahead of band 6: both have the mask "10", and GetBandFromMask takes the first
  // match.
  static const int kBands[] = {1,  2,  3,  4,  5,  6,  7,  8,  12, 13, 14, 17, 18, 19, 20,
                               21, 25, 26, 28, 29, 30, 32, 38, 39, 40, 41, 42, 46, 66};
  std::vector<BandMaskEntry> table;
  for (int band : kBands) table.push_back({band, MaskOf(band)});
  return table;
}

bool GetBandFromMask(const std::vector<BandMaskEntry>& table, const std::string& mask, int& band) {
  for (const auto& entry : table) {
    if (entry.mask == mask) {
      band = entry.band;
      return true;
    }
  }
  return false;
}

std::vector<BodySarItem> SplitBodySarValue(const std::string& text) {
  std::vector<BodySarItem> items;
  size_t comma = text.find(',');
  while (comma != std::string::npos) {
    const size_t valueEnd = text.find(',', comma + 1);
    // Keeps maskStart below within the text's length, beyond which substr would throw.
    if (valueEnd == std::string::npos || valueEnd + 3 >= text.size()) break;
    // For 1,235,"0x1",200,"0x2" the first pass takes 235 and 1; the comma before 200 then starts
    // the second, which takes 200 and 2.
    BodySarItem item;
    item.value = text.substr(comma + 1, valueEnd - comma - 1);
    const size_t maskStart = valueEnd + 4;  // after the comma, the double quote and "0x"
    const size_t next = text.find(',', maskStart);
    if (next == std::string::npos) {
      const size_t quote = text.find('"', maskStart);
      item.mask = text.substr(maskStart, quote == std::string::npos ? std::string::npos : quote - maskStart);
    } else {
      // Up to the character before the comma: the closing quote is dropped.
      item.mask = next > maskStart ? text.substr(maskStart, next - maskStart - 1) : std::string();
    }
    items.push_back(item);
    comma = next;
  }
  return items;
}

void ApplyBodySarText(const std::string& text, BodySarPowerTable& table) {
  const std::vector<BandMaskEntry> masks = BuildBandMaskTable();
  std::vector<BodySarItem> items3G;
  std::vector<BodySarItem> items4G;
  const size_t comma = text.find(',');
  if (comma != std::string::npos && comma > 0) {
    // The single character before the first comma names the group. With neither 1 nor 2 both lists
    // stay empty and the powers keep their values, though the row counts are still set.
    if (text[comma - 1] == '1') items3G = SplitBodySarValue(text);
    if (text[comma - 1] == '2') items4G = SplitBodySarValue(text);
  }
  table.max_tx_pwr_3g.numOverrideElts = k3GRows;
  GetDebugLog()->Write(LOG_LEVEL_INFO, "[Information] InitK416BodySarValue bandValue3GVec size=%d, bandValue4GVec=%d.",
                       static_cast<int>(items3G.size()), static_cast<int>(items4G.size()));
  // The band-6 row takes band 5's value; it is found by its band wherever it lies.
  ApplyItems(items3G, masks, table.max_tx_pwr_3g, k3GRows, k3GLimit, true, "bandValue3GVec");
  table.max_tx_pwr_4g.numOverrideElts = k4GRows;
  ApplyItems(items4G, masks, table.max_tx_pwr_4g, k4GRows, k4GLimit, false, "bandValue4GVec");
}

std::string FormatBodySarTable(const BodySarPowerTable& table) {
  const std::vector<BandMaskEntry> masks = BuildBandMaskTable();
  std::string text = "+BODYSAR:\r\n";
  GetDebugLog()->Write(LOG_LEVEL_INFO, "[Information]RetK416BodySarValue-enter");
  GetDebugLog()->Write(LOG_LEVEL_INFO, "[Information]RetK416BodySarValue-max_tx_pwr_3g.numOverrideElts=%d",
                       static_cast<int>(table.max_tx_pwr_3g.numOverrideElts));
  FormatGroup(table.max_tx_pwr_3g, 1, true, masks, text);
  GetDebugLog()->Write(LOG_LEVEL_INFO, "[Information]RetK416BodySarValue-max_tx_pwr_4g.numOverrideElts=%d",
                       static_cast<int>(table.max_tx_pwr_4g.numOverrideElts));
  FormatGroup(table.max_tx_pwr_4g, 2, false, masks, text);
  text += "\r\nOK\r\n";
  return text;
}

void FillDefaultBodySarTable(BodySarPowerTable& table) {
  static const int k3GBands[k3GRows] = {1, 2, 4, 5, 8, 6};
  static const int k4G[k4GRows][2] = {
      {1, 0},  {2, 0},  {3, 0},  {3, 4},  {4, 0},  {5, 0},  {5, 4},  {7, 0},  {7, 4},  {8, 0},  {12, 0}, {13, 0},
      {14, 0}, {17, 0}, {18, 0}, {19, 0}, {20, 0}, {21, 0}, {25, 0}, {26, 0}, {28, 0}, {28, 1}, {29, 0}, {30, 0},
      {32, 0}, {38, 0}, {38, 4}, {39, 0}, {39, 4}, {40, 0}, {40, 1}, {40, 4}, {40, 5}, {41, 0}, {41, 1}, {41, 4},
      {41, 5}, {41, 32}, {41, 33}, {41, 36}, {41, 37}, {42, 0}, {46, 0}, {66, 0}, {66, 4}};
  table.max_tx_pwr_3g.numOverrideElts = k3GRows;
  for (int i = 0; i < k3GRows; ++i) {
    auto& row = table.max_tx_pwr_3g.overrideVals[i];
    row.band = static_cast<plat::WORD>(k3GBands[i]);
    row.subBand = 0;
    for (auto& p : row.power) p = 376;
  }
  table.max_tx_pwr_4g.numOverrideElts = k4GRows;
  for (int i = 0; i < k4GRows; ++i) {
    auto& row = table.max_tx_pwr_4g.overrideVals[i];
    row.band = static_cast<plat::WORD>(k4G[i][0]);
    row.subBand = static_cast<plat::WORD>(k4G[i][1]);
    // In the text's tenths 352 reads back as 220, and 368 as 230, the 4G limit.
    for (auto& p : row.power) p = k4G[i][0] == 30 ? 352 : 368;
  }
}
