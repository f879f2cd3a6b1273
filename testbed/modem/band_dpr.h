// The module's power-reduction command 0x2000001, answered on the first device service the module
// offers (the Microsoft SAR configuration service of a K416), beside that service's command 1.
// All integers are unsigned 32-bit little-endian.
//
// Band table layout (sets and band-specific answers): 16 zero bytes, entry count n, n pairs
// (offset, size) counted from the start of the payload, each pointing at one entry (band code,
// value) of at least 8 bytes. The module writes its answers with n entries packed after the pairs.
//
//   query, no data                 generic capability: five values (GPRS, EDGE, UMTS, 0, 0)
//   query, a band table (n any)    the band table the module remembers, every entry
//   set, exactly 20 bytes          generic values {GPRS/EDGE, GPRS/EDGE, UMTS, 0, 0}: remembered
//   set, a band table              each entry's value replaces the one of its band code; a code
//                                  the module does not hold yet is added (up to 32 entries)
//
// A malformed request completes with 0x80070057 and changes nothing. What the module remembers
// lives in <root>/modem/band_dpr.ini:
//
//   [bands]    0x01010001=40 ...   one line per band code, in table order
//   [generic]  caps=120,110,100,0,0   values=0,0,0,0,0
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "modem/device_services.h"

namespace testbed::modem {

inline constexpr uint32_t kBandDprCommand = 0x2000001;
inline constexpr size_t kBandDprHeaderBytes = 20;  // 16 zero bytes and the count
inline constexpr size_t kBandDprGenericBytes = 20;
inline constexpr size_t kBandDprMaxEntries = 32;

struct BandDprEntry {
  uint32_t band = 0;
  uint32_t value = 0;
  bool operator==(const BandDprEntry&) const = default;
};

struct BandDprState {
  std::vector<BandDprEntry> bands;
  std::array<uint32_t, 5> caps{};
  std::array<uint32_t, 5> generic{};
};

// Factory state: the eight GSM and UMTS bands of the power-reduction table, each at 0 (full
// power); capabilities 120, 110, 100, 0, 0; generic values all 0.
BandDprState FactoryBandDpr();

std::filesystem::path BandDprFile(const std::filesystem::path& root);
// Reads the stored state; a missing file gives the factory state, unusable lines are skipped and
// noted in `problems`.
BandDprState LoadBandDpr(const std::filesystem::path& root, std::vector<std::string>* problems = nullptr);
bool SaveBandDpr(const std::filesystem::path& root, const BandDprState& state);

// A band table payload with every entry packed after the pairs.
std::vector<uint8_t> EncodeBandTable(std::span<const BandDprEntry> entries);
// The entries of a band table payload; nothing when the payload is shorter than its header, claims
// more than kBandDprMaxEntries entries or more pairs than it holds, or a pair points outside it.
std::optional<std::vector<BandDprEntry>> DecodeBandTable(std::span<const uint8_t> payload);

// What fault rules and the trace see: "dpr query generic", "dpr query bands", "dpr set generic
// 50,50,40,0,0", "dpr set bands 0x01010001=40,..." or "dpr query (malformed)" / "dpr set (malformed)".
std::string BandDprRequestText(bool set, std::span<const uint8_t> payload);

// Carries out one request of command 0x2000001 on the state stored under `root`.
ServiceAnswer HandleBandDpr(const std::filesystem::path& root, bool set, std::span<const uint8_t> payload);

}  // namespace testbed::modem
