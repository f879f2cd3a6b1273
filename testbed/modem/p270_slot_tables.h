// What a P270 module keeps of its body-SAR: the switch and the table per GSM/EDGE transmit-slot
// count and per WCDMA band. A GSM row has one entry per band mask 0x1, 0x2, 0x4, 0x8 (GPRS) or
// 0x10000, 0x20000, 0x40000, 0x80000 (EDGE); the WCDMA row one per mask 0x1, 0x2, 0x10, 0x80
// (bands 1, 2, 5 and 8). Values are the module's maximum power figures, 0 to 32767.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace testbed::modem {

inline constexpr size_t kP270SlotCounts = 4;
inline constexpr size_t kP270RowEntries = 4;
inline constexpr uint32_t kP270MaxValue = 32767;

using P270Row = std::array<uint16_t, kP270RowEntries>;

struct P270SlotTables {
  uint32_t on = 0;  // AT+BODYSARON
  // Index: slot count - 1. Factory: every slot count the same.
  std::array<P270Row, kP270SlotCounts> gprs{P270Row{33, 33, 30, 30}, P270Row{33, 33, 30, 30}, P270Row{33, 33, 30, 30},
                                            P270Row{33, 33, 30, 30}};
  std::array<P270Row, kP270SlotCounts> edge{P270Row{27, 27, 26, 26}, P270Row{27, 27, 26, 26}, P270Row{27, 27, 26, 26},
                                            P270Row{27, 27, 26, 26}};
  P270Row wcdma{24, 24, 24, 24};
};

// A row as stored: "33,33,30,30"; nothing unless four numbers 0..32767.
std::string P270RowText(const P270Row& row);
std::optional<P270Row> ParseP270Row(std::string_view text);

}  // namespace testbed::modem
