/*
 * Keeps a table of band values and two groups of five numbers in an ini file, and carries out
 * binary queries and sets on them. HandleBandDpr loads the state afresh for each request and, for
 * an accepted set, writes the whole state back, so nothing is cached between requests. The size of
 * the payload helps to pick the kind of request: an empty query asks for the capabilities, a set
 * of exactly twenty bytes carries generic values, and other payloads are read as a band table.
 */
#include "modem/band_dpr.h"

#include <algorithm>
#include <charconv>
#include <cstdio>

#include "protocol/ini.h"
#include "protocol/layout.h"
#include "protocol/text.h"

namespace testbed::modem {

namespace {

constexpr char kBands[] = "bands";
constexpr char kGeneric[] = "generic";

std::string Hex32(uint32_t v) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "0x%08x", v);
  return buf;
}

// Takes decimal or 0x-prefixed hex with spaces around it. The number has to use up the whole text,
// so "12a", "-1" and a bare "0x" are refused, as is a value that does not fit 32 bits.
std::optional<uint32_t> ParseNumber(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  int base = 10;
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    text.remove_prefix(2);
    base = 16;
  }
  if (text.empty()) return std::nullopt;
  uint32_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, base);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::optional<std::array<uint32_t, 5>> ParseFive(std::string_view text) {
  std::array<uint32_t, 5> out{};
  size_t index = 0;
  while (true) {
    const size_t comma = text.find(',');
    const auto value = ParseNumber(text.substr(0, comma));
    // The index is tested before the write below, so a sixth number ends the parse instead of
    // running past the array; fewer than five are caught after the loop.
    if (!value || index >= out.size()) return std::nullopt;
    out[index++] = *value;
    if (comma == std::string_view::npos) break;
    text.remove_prefix(comma + 1);
  }
  if (index != out.size()) return std::nullopt;
  return out;
}

std::string JoinFive(const std::array<uint32_t, 5>& values) {
  std::string out;
  for (size_t i = 0; i < values.size(); ++i) {
    if (i) out += ',';
    out += std::to_string(values[i]);
  }
  return out;
}

// Reads bytes 0 to 19 without checking the size; both callers compare it with kBandDprGenericBytes
// first.
std::array<uint32_t, 5> ReadFive(std::span<const uint8_t> payload) {
  std::array<uint32_t, 5> out{};
  for (size_t i = 0; i < out.size(); ++i) out[i] = ReadLe32(payload, 4 * i);
  return out;
}

}  // namespace

BandDprState FactoryBandDpr() {
  BandDprState state;
  for (uint32_t band : {0x1010001u, 0x1010002u, 0x1010003u, 0x1010004u, 0x2010001u, 0x2010002u, 0x2010005u,
                        0x2010008u}) {
    state.bands.push_back({band, 0});
  }
  state.caps = {120, 110, 100, 0, 0};
  return state;
}

std::filesystem::path BandDprFile(const std::filesystem::path& root) {
  return layout::ModemBandDprFile(root);
}

BandDprState LoadBandDpr(const std::filesystem::path& root, std::vector<std::string>* problems) {
  // Starting from the factory state means that whatever the file lacks keeps its factory value.
  BandDprState state = FactoryBandDpr();
  const auto ini = IniFile::Load(BandDprFile(root));
  if (!ini) return state;
  auto note = [&](const std::string& text) {
    if (problems) problems->push_back("band_dpr.ini: " + text);
  };
  if (ini->HasSection(kBands)) {
    // A bands section replaces the factory bands as a whole rather than adding to them, so a
    // section with no usable line leaves the table empty. Without the section the factory bands
    // stay.
    state.bands.clear();
    for (const auto& section : ini->Sections()) {
      if (!EqualsNoCase(section.name, kBands)) continue;
      for (const auto& [key, value] : section.entries) {
        const auto band = ParseNumber(key);
        const auto number = ParseNumber(value);
        if (!band || !number) {
          note("band line '" + key + "=" + value + "' skipped");
          continue;
        }
        // A code that occurs twice keeps its first place in the table and takes the later value.
        // Such a line needs no room, so it is accepted even when the table is full.
        auto it = std::find_if(state.bands.begin(), state.bands.end(), [&](const auto& e) { return e.band == *band; });
        if (it != state.bands.end()) {
          it->value = *number;
        } else if (state.bands.size() < kBandDprMaxEntries) {
          state.bands.push_back({*band, *number});
        } else {
          note("more than " + std::to_string(kBandDprMaxEntries) + " bands; the rest skipped");
          break;
        }
      }
    }
  }
  for (const char* key : {"caps", "values"}) {
    const auto text = ini->Get(kGeneric, key);
    // Each group falls back on its own: a missing or unusable "caps" does not stop "values" from
    // being read.
    if (!text) continue;
    const auto five = ParseFive(*text);
    if (!five) {
      note(std::string("generic ") + key + " '" + *text + "' is not five numbers; kept the factory values");
      continue;
    }
    (std::string_view(key) == "caps" ? state.caps : state.generic) = *five;
  }
  return state;
}

bool SaveBandDpr(const std::filesystem::path& root, const BandDprState& state) {
  IniFile ini;
  for (const BandDprEntry& e : state.bands) ini.Set(kBands, Hex32(e.band), std::to_string(e.value));
  ini.Set(kGeneric, "caps", JoinFive(state.caps));
  ini.Set(kGeneric, "values", JoinFive(state.generic));
  std::error_code ec;
  // With an error_code a filesystem error does not throw here; the caller learns the outcome from
  // the save below.
  std::filesystem::create_directories(layout::ModemStateDir(root), ec);
  return ini.SaveAtomically(BandDprFile(root));
}

std::vector<uint8_t> EncodeBandTable(std::span<const BandDprEntry> entries) {
  std::vector<uint8_t> out(16, 0);
  const auto count = static_cast<uint32_t>(entries.size());
  AppendLe32(out, count);
  for (uint32_t i = 0; i < count; ++i) {
    // Offsets count from the start of the payload. With 2 entries the pairs fill bytes 20 to 35,
    // so the entries start at 20 + 16 = 36 and at 44.
    AppendLe32(out, static_cast<uint32_t>(kBandDprHeaderBytes) + 8 * count + 8 * i);
    AppendLe32(out, 8);
  }
  for (const BandDprEntry& e : entries) {
    AppendLe32(out, e.band);
    AppendLe32(out, e.value);
  }
  return out;
}

std::optional<std::vector<BandDprEntry>> DecodeBandTable(std::span<const uint8_t> p) {
  if (p.size() < kBandDprHeaderBytes) return std::nullopt;
  const uint32_t count = ReadLe32(p, 16);
  // Once both tests pass, each pair read in the loop lies inside the payload and the 32-bit offset
  // arithmetic there stays small.
  if (count > kBandDprMaxEntries || kBandDprHeaderBytes + 8ull * count > p.size()) return std::nullopt;
  std::vector<BandDprEntry> entries;
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t offset = ReadLe32(p, kBandDprHeaderBytes + 8 * i);
    const uint32_t size = ReadLe32(p, kBandDprHeaderBytes + 8 * i + 4);
    // The sum is taken in 64 bits because offset 0xfffffff8 plus size 8 would wrap to 0 in 32. An
    // entry may not start inside the header or the pairs. It may be longer than 8 bytes, and the
    // extra bytes are then ignored.
    if (size < 8 || offset < kBandDprHeaderBytes + 8ull * count || static_cast<uint64_t>(offset) + size > p.size()) {
      return std::nullopt;
    }
    entries.push_back({ReadLe32(p, offset), ReadLe32(p, offset + 4)});
  }
  return entries;
}

// The size tests mirror those in HandleBandDpr and have to change together with them, or the text
// would name another kind of request than the one carried out.
std::string BandDprRequestText(bool set, std::span<const uint8_t> payload) {
  if (!set) {
    if (payload.empty()) return "dpr query generic";
    return DecodeBandTable(payload) ? "dpr query bands" : "dpr query (malformed)";
  }
  if (payload.size() == kBandDprGenericBytes) return "dpr set generic " + JoinFive(ReadFive(payload));
  const auto entries = DecodeBandTable(payload);
  if (!entries) return "dpr set (malformed)";
  std::string text = "dpr set bands ";
  for (size_t i = 0; i < entries->size(); ++i) {
    if (i) text += ',';
    text += Hex32((*entries)[i].band) + "=" + std::to_string((*entries)[i].value);
  }
  return text;
}

ServiceAnswer HandleBandDpr(const std::filesystem::path& root, bool set, std::span<const uint8_t> payload) {
  ServiceAnswer answer;
  BandDprState state = LoadBandDpr(root);
  if (!set) {
    if (payload.empty()) {
      for (uint32_t v : state.caps) AppendLe32(answer.data, v);
    } else if (DecodeBandTable(payload)) {
      // The entries sent with the query only have to be well formed; they do not select what is
      // returned.
      answer.data = EncodeBandTable(state.bands);
    } else {
      answer.status = kStatusInvalidParameter;
    }
    return answer;
  }
  // Size decides before content: a band table with no entries is also twenty bytes long, so a set
  // of that length is taken as generic values.
  if (payload.size() == kBandDprGenericBytes) {
    state.generic = ReadFive(payload);
  } else {
    const auto entries = DecodeBandTable(payload);
    if (!entries) {
      answer.status = kStatusInvalidParameter;
      return answer;
    }
    // Entries are merged into a copy that replaces `state` only when all of them found room. With
    // 31 codes held and two new ones sent, the first fits and the second is refused; the return
    // comes before the save, so the file gets neither.
    BandDprState updated = state;
    for (const BandDprEntry& e : *entries) {
      auto it = std::find_if(updated.bands.begin(), updated.bands.end(), [&](const auto& b) { return b.band == e.band; });
      if (it != updated.bands.end()) {
        it->value = e.value;
      } else if (updated.bands.size() < kBandDprMaxEntries) {
        updated.bands.push_back(e);
      } else {
        answer.status = kStatusInvalidParameter;  // no room: the whole set is refused
        return answer;
      }
    }
    state = std::move(updated);
  }
  // A set puts no data into the answer; the status alone tells whether the file was written.
  if (!SaveBandDpr(root, state)) answer.status = kStatusFailure;
  return answer;
}

}  // namespace testbed::modem
