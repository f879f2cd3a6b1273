/*
 * Converts between the raw bytes of the body-SAR item, rows of bands and powers, and the text the
 * AT commands carry. Changes follow one path: ReadGroup unpacks a whole group, the caller edits
 * the copy, and WriteGroup packs it back, so fields the caller leaves alone survive. Powers are
 * stored in sixteenths of a dB but written as tenths in the text, and bands appear there as
 * one-bit hex masks. The functions hold no state of their own; the caller owns the item and must
 * pass a profile below kProfileCount, as offsets are not checked.
 */
#include "modem/power_table.h"
#include "protocol/text.h"

#include <algorithm>
#include <cctype>

namespace testbed::modem {

namespace {

constexpr size_t kGroup3gOffset = 0;
constexpr size_t kGroup4gOffset = 364;
constexpr size_t kGroupRowsOffset = 4;

uint16_t GetU16(const BodySarItem& item, size_t at) {
  return static_cast<uint16_t>(item[at] | (item[at + 1] << 8));
}
void PutU16(BodySarItem& item, size_t at, uint16_t value) {
  item[at] = static_cast<uint8_t>(value & 0xff);
  item[at + 1] = static_cast<uint8_t>(value >> 8);
}

// Start of a group inside the item: LTE in profile 1 is at 1450 + 364 = 1814. The 3G group fills
// its image part exactly, 4 + 30 * 12 = 364 bytes.
size_t GroupOffset(size_t profile, Group group) {
  return ProfileOffset(profile) + (group == Group::Wcdma ? kGroup3gOffset : kGroup4gOffset);
}

struct DefaultRow {
  uint16_t band;
  uint16_t subBand;
};

constexpr DefaultRow kDefault3g[] = {{1, 0}, {2, 0}, {4, 0}, {5, 0}, {8, 0}, {6, 0}};
constexpr DefaultRow kDefault4g[] = {
    {1, 0},  {2, 0},  {3, 0},  {3, 4},  {4, 0},  {5, 0},  {5, 4},  {7, 0},  {7, 4},  {8, 0},
    {12, 0}, {13, 0}, {14, 0}, {17, 0}, {18, 0}, {19, 0}, {20, 0}, {21, 0}, {25, 0}, {26, 0},
    {28, 0}, {28, 1}, {29, 0}, {30, 0}, {32, 0}, {38, 0}, {38, 4}, {39, 0}, {39, 4}, {40, 0},
    {40, 1}, {40, 4}, {40, 5}, {41, 0}, {41, 1}, {41, 4}, {41, 5}, {41, 32}, {41, 33}, {41, 36},
    {41, 37}, {42, 0}, {46, 0}, {66, 0}, {66, 4}};

}  // namespace

size_t ProfileOffset(size_t profile) { return 2 + profile * kProfileImageSize; }
size_t MaxRows(Group group) { return group == Group::Wcdma ? kMaxRows3g : kMaxRows4g; }

// Unpacks every row slot, also those past the stored count, so that writing the group back loses
// nothing. The count is returned as stored; callers clamp it to the row slots before using it as a
// limit.
PowerGroup ReadGroup(const BodySarItem& item, size_t profile, Group group) {
  const size_t base = GroupOffset(profile, group);
  PowerGroup out;
  out.rat = item[base];
  out.overrideFlag = item[base + 1];
  out.count = GetU16(item, base + 2);
  out.rows.resize(MaxRows(group));
  for (size_t i = 0; i < out.rows.size(); ++i) {
    const size_t at = base + kGroupRowsOffset + i * kRowSize;
    PowerRow& row = out.rows[i];
    row.band = GetU16(item, at);
    row.subBand = GetU16(item, at + 2);
    for (size_t p = 0; p < 4; ++p) row.power[p] = GetU16(item, at + 4 + 2 * p);
  }
  return out;
}

void WriteGroup(BodySarItem& item, size_t profile, Group group, const PowerGroup& value) {
  const size_t base = GroupOffset(profile, group);
  item[base] = value.rat;
  item[base + 1] = value.overrideFlag;
  PutU16(item, base + 2, value.count);
  // Surplus rows are dropped so they cannot run into the next group; with fewer rows, the
  // remaining slots keep their old bytes.
  const size_t rows = std::min(value.rows.size(), MaxRows(group));
  for (size_t i = 0; i < rows; ++i) {
    const size_t at = base + kGroupRowsOffset + i * kRowSize;
    const PowerRow& row = value.rows[i];
    PutU16(item, at, row.band);
    PutU16(item, at + 2, row.subBand);
    for (size_t p = 0; p < 4; ++p) PutU16(item, at + 4 + 2 * p, row.power[p]);
  }
}

// Replaces the count and the leading rows only. Rat, override flag and the slots after the default
// rows come from the preceding read and are written back unchanged.
void WriteDefaultTable(BodySarItem& item, size_t profile) {
  PowerGroup g3 = ReadGroup(item, profile, Group::Wcdma);
  g3.count = std::size(kDefault3g);
  for (size_t i = 0; i < std::size(kDefault3g); ++i) {
    // 376 / 16 = 23.5 dB, the same for all four power values.
    g3.rows[i] = PowerRow{kDefault3g[i].band, kDefault3g[i].subBand, {376, 376, 376, 376}};
  }
  WriteGroup(item, profile, Group::Wcdma, g3);
  PowerGroup g4 = ReadGroup(item, profile, Group::Lte);
  g4.count = std::size(kDefault4g);
  for (size_t i = 0; i < std::size(kDefault4g); ++i) {
    const uint16_t p = kDefault4g[i].band == 30 ? 352 : 368;
    g4.rows[i] = PowerRow{kDefault4g[i].band, kDefault4g[i].subBand, {p, p, p, p}};
  }
  WriteGroup(item, profile, Group::Lte, g4);
}

BodySarItem FactoryBodySarItem() {
  BodySarItem item{};
  for (size_t profile = 0; profile < kProfileCount; ++profile) {
    WriteDefaultTable(item, profile);
    for (Group g : {Group::Wcdma, Group::Lte}) {
      PowerGroup group = ReadGroup(item, profile, g);
      // WriteDefaultTable carries over the zeros of the fresh item here, so rat and flag are set
      // separately.
      group.rat = static_cast<uint8_t>(g);
      group.overrideFlag = 1;
      WriteGroup(item, profile, g, group);
    }
  }
  return item;
}

// Adding half the divisor rounds to nearest: 235 gives 3765 / 10 = 376. The 64-bit product cannot
// overflow, and results above 65535 are clamped instead of wrapping.
uint16_t TenthsToStored(uint32_t tenths) {
  const uint64_t stored = (static_cast<uint64_t>(tenths) * 16 + 5) / 10;
  return static_cast<uint16_t>(std::min<uint64_t>(stored, 0xffff));
}

// Rounds the other way with half of 16: 376 gives 3768 / 16 = 235, the tenths it came from.
uint32_t StoredToTenths(uint16_t stored) { return (static_cast<uint32_t>(stored) * 10 + 8) / 16; }

std::string BandMaskHex(int band) {
  if (band < 1 || band > 256) return {};
  const int bit = band - 1;
  // Each hex digit covers four bands. Band 7 is bit 6: 6 % 4 = 2 picks '4' and 6 / 4 = 1 adds one
  // zero, giving "40".
  std::string hex(1, "1248"[bit % 4]);
  hex.append(static_cast<size_t>(bit / 4), '0');
  return hex;
}

std::optional<int> BandFromMask(std::string_view mask) {
  if (mask.size() >= 2 && mask[0] == '0' && (mask[1] == 'x' || mask[1] == 'X')) mask.remove_prefix(2);
  while (!mask.empty() && mask.front() == '0') mask.remove_prefix(1);
  // Leading zeros are already gone, so 64 digits is exactly the room for band 256; a mask of zeros
  // only ends up empty here.
  if (mask.empty() || mask.size() > 64) return std::nullopt;
  int first;
  switch (mask.front()) {
    case '1': first = 0; break;
    case '2': first = 1; break;
    case '4': first = 2; break;
    case '8': first = 3; break;
    default: return std::nullopt;
  }
  for (char c : mask.substr(1)) {
    if (c != '0') return std::nullopt;
  }
  // For "80" the digit 8 gives first = 3 and one digit follows it, so the band is 1 * 4 + 3 + 1 =
  // 8.
  return static_cast<int>(mask.size() - 1) * 4 + first + 1;
}

std::vector<std::string> FormatTableLines(const BodySarItem& item, size_t profile) {
  std::vector<std::string> lines;
  for (Group g : {Group::Wcdma, Group::Lte}) {
    const PowerGroup group = ReadGroup(item, profile, g);
    const size_t rows = std::min<size_t>(group.count, group.rows.size());
    std::vector<uint16_t> listed;
    for (size_t i = 0; i < rows; ++i) {
      const PowerRow& row = group.rows[i];
      if (row.band < 1 || row.band > 256) continue;
      // Several rows can share a band under different sub-bands, such as LTE 3 with 0 and 4. Only
      // the first is listed, with its first power value.
      if (std::find(listed.begin(), listed.end(), row.band) != listed.end()) continue;
      listed.push_back(row.band);
      lines.push_back(std::to_string(static_cast<int>(g)) + "," + std::to_string(StoredToTenths(row.power[0])) +
                      ",\"0x" + BandMaskHex(row.band) + "\"");
    }
  }
  return lines;
}

// Works in two stages: the whole text is parsed into entries, then they are applied to a copy of
// the group. WriteGroup comes last, so every error return leaves the item untouched.
std::optional<std::string> ApplyTableText(BodySarItem& item, size_t profile, std::string_view text) {
  std::vector<std::string_view> fields;
  while (true) {
    const size_t comma = text.find(',');
    fields.push_back(testbed::Trim(text.substr(0, comma)));
    if (comma == std::string_view::npos) break;
    text.remove_prefix(comma + 1);
  }
  Group group;
  if (fields[0] == "1") {
    group = Group::Wcdma;
  } else if (fields[0] == "2") {
    group = Group::Lte;
  } else {
    return "table number must be 1 or 2";
  }
  if ((fields.size() - 1) % 2 != 0) return "each band needs a value and a mask";

  struct Entry {
    int band;
    uint16_t stored;
  };
  std::vector<Entry> entries;
  for (size_t i = 1; i + 1 < fields.size(); i += 2) {
    const std::string_view value = fields[i];
    std::string_view mask = fields[i + 1];
    // Five digits at most, so stoul below cannot throw.
    if (value.empty() || value.size() > 5 ||
        !std::all_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '9'; })) {
      return "value is not a number";
    }
    const uint32_t tenths = static_cast<uint32_t>(std::stoul(std::string(value)));
    if (tenths > 32767) return "value out of range";
    if (mask.size() < 2 || mask.front() != '"' || mask.back() != '"') return "mask must be quoted";
    mask = mask.substr(1, mask.size() - 2);
    if (mask.size() < 3 || mask[0] != '0' || (mask[1] != 'x' && mask[1] != 'X')) return "mask must start with 0x";
    const auto band = BandFromMask(mask);
    if (!band) return "mask names no single band";
    entries.push_back({*band, TenthsToStored(tenths)});
  }

  PowerGroup g = ReadGroup(item, profile, group);
  // A stored count beyond the row slots must not drive the loop past the end of rows.
  size_t count = std::min<size_t>(g.count, g.rows.size());
  for (const Entry& e : entries) {
    bool found = false;
    // No break after a match, so all sub-band rows of the band change. Rows added by earlier
    // entries are searched too: a band named twice gets one row, with the later value.
    for (size_t i = 0; i < count; ++i) {
      if (g.rows[i].band == e.band) {
        g.rows[i].power = {e.stored, e.stored, e.stored, e.stored};
        found = true;
      }
    }
    if (!found) {
      if (count >= g.rows.size()) return "table is full";
      g.rows[count] = PowerRow{static_cast<uint16_t>(e.band), 0, {e.stored, e.stored, e.stored, e.stored}};
      ++count;
    }
  }
  // Keeps a stored count that was already above the capacity instead of lowering it to the number
  // of slots.
  g.count = static_cast<uint16_t>(std::max<size_t>(count, g.count));
  WriteGroup(item, profile, group, g);
  return std::nullopt;
}

}  // namespace testbed::modem
