// The module's body-SAR NVM item (id 0x103d0000) and its power tables: the byte layout, the
// factory contents, and the table text that the AT commands AT+BODYSAR= and AT+BODYSAR? carry.
//
// Item layout: byte 0 the enable flag, byte 1 the mode flag, then one 1448-byte power-table image
// per profile (profile 0 at offset 2, profile 1 at offset 1450). Inside an image: 3G group at 0
// (rat, override flag, u16 row count, 30 rows of 12 bytes from 4), 4G group at 364 (rat, flag,
// u16 count at 366, 90 rows from 368). A row is six u16: band, sub-band index, four power values
// in 1/16 dB. All numbers little-endian.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace testbed::modem {

inline constexpr uint32_t kBodySarItemId = 0x103d0000;
inline constexpr size_t kProfileCount = 2;
inline constexpr size_t kProfileImageSize = 1448;
inline constexpr size_t kBodySarItemSize = 2 + kProfileCount * kProfileImageSize;  // 2898
inline constexpr size_t kRowSize = 12;
inline constexpr size_t kMaxRows3g = 30;
inline constexpr size_t kMaxRows4g = 90;

using BodySarItem = std::array<uint8_t, kBodySarItemSize>;

// Radio group of a power table: 1 is WCDMA (3G), 2 is LTE (4G), as the table text numbers them.
enum class Group { Wcdma = 1, Lte = 2 };

struct PowerRow {
  uint16_t band = 0;
  uint16_t subBand = 0;
  std::array<uint16_t, 4> power{};  // 1/16 dB
  bool operator==(const PowerRow&) const = default;
};

struct PowerGroup {
  uint8_t rat = 0;
  uint8_t overrideFlag = 0;
  uint16_t count = 0;              // as stored; may exceed the row capacity in a raw image
  std::vector<PowerRow> rows;      // all row slots of the group (30 or 90)
};

size_t ProfileOffset(size_t profile);  // 2 + profile * 1448
size_t MaxRows(Group group);

// The item as the module leaves the factory: enable 0, mode 0, both profiles holding the default
// table (3G bands 1, 2, 4, 5, 8, 6 at 23.5 dB; 45 LTE rows at 23 dB, band 30 at 22 dB).
BodySarItem FactoryBodySarItem();
// Writes the default table into one profile image of the item (counts, rows, rat and flags).
void WriteDefaultTable(BodySarItem& item, size_t profile);

PowerGroup ReadGroup(const BodySarItem& item, size_t profile, Group group);
void WriteGroup(BodySarItem& item, size_t profile, Group group, const PowerGroup& value);

// Tenths of a dB (table text) and 1/16 dB (stored), rounded to nearest so every whole tenth
// survives a round trip.
uint16_t TenthsToStored(uint32_t tenths);
uint32_t StoredToTenths(uint16_t stored);

// Band mask text without "0x": 1 shifted left by (band - 1) in lower-case hex ("10" for band 5,
// "20000000000000000" for band 66). Bands 1 to 256.
std::string BandMaskHex(int band);
// The band of a mask text with or without "0x"; nothing unless exactly one bit is set.
std::optional<int> BandFromMask(std::string_view mask);

// The answer lines of AT+BODYSAR? for one profile: one line per band of each group, at the band's
// first row, as table number, value in tenths and quoted mask ("1,235,\"0x1\""), 3G group first.
std::vector<std::string> FormatTableLines(const BodySarItem& item, size_t profile);

// Applies the argument of AT+BODYSAR= ("1,205,\"0x1\",170,\"0x2\"") to one profile: every row of
// a named band gets the value; a band without a row gets a new row while the group has room.
// Returns an error text and changes nothing when the text is malformed.
std::optional<std::string> ApplyTableText(BodySarItem& item, size_t profile, std::string_view text);

}  // namespace testbed::modem
