/*
 * Turns the binary payloads of the module's device services into reads and writes of ModemState,
 * and into short texts that describe a request. The SAR and NVM handlers share their parsers with
 * the text functions, so both read a payload the same way, though the handlers go on to check the
 * values. Handlers set `changed` once they have written to the state. The tunnel and maker
 * functions only check and convert text and touch no state.
 */
#include "modem/device_services.h"

#include <algorithm>
#include <cstdio>

namespace testbed::modem {

namespace {

struct SarRequest {
  uint32_t mode;
  uint32_t status;
  std::optional<uint32_t> index;  // back-off index of antenna 0 (or the first element)
};

std::optional<SarRequest> ParseSarRequest(std::span<const uint8_t> p) {
  if (p.size() < 12) return std::nullopt;
  SarRequest r{ReadLe32(p, 0), ReadLe32(p, 4), std::nullopt};
  const uint32_t count = ReadLe32(p, 8);
  // With the count capped at 32, the 32-bit sums in the loop stay at 12 + 8 * 32 = 268 or below,
  // and the pairs lie inside the payload.
  if (count > 32 || 12 + 8ull * count > p.size()) return std::nullopt;
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t offset = ReadLe32(p, 12 + 8 * i);
    const uint32_t size = ReadLe32(p, 16 + 8 * i);
    if (size < 8 || offset < 12 + 8 * count || static_cast<uint64_t>(offset) + size > p.size()) return std::nullopt;
    const uint32_t antenna = ReadLe32(p, offset);
    const uint32_t index = ReadLe32(p, offset + 4);
    // The first element serves as a fallback and antenna 0 overrides it: (antenna 1, index 5)
    // followed by (antenna 0, index 7) gives 7. If antenna 0 occurs twice, the later element wins.
    if (!r.index || antenna == 0) r.index = index;
  }
  return r;
}

struct NvmRequest {
  uint32_t item;
  uint32_t offset;
  uint32_t size;
};

std::optional<NvmRequest> ParseNvmRequest(bool set, std::span<const uint8_t> p) {
  if (p.size() < 12) return std::nullopt;
  NvmRequest r{ReadLe32(p, 0), ReadLe32(p, 4), ReadLe32(p, 8)};
  // A write carries its data right behind the 12 header bytes, so the lengths must match exactly;
  // 12ull keeps a huge size from wrapping the sum. A read may have trailing bytes, which are
  // ignored.
  if (set && p.size() != 12ull + r.size) return std::nullopt;
  return r;
}

std::string Hex32(uint32_t v) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "0x%08x", v);
  return buf;
}

}  // namespace

// Does no bounds check: callers must make sure that at + 4 is not beyond the end. The bytes 01 02
// 00 00 give 513.
uint32_t ReadLe32(std::span<const uint8_t> b, size_t at) {
  return static_cast<uint32_t>(b[at]) | (static_cast<uint32_t>(b[at + 1]) << 8) |
         (static_cast<uint32_t>(b[at + 2]) << 16) | (static_cast<uint32_t>(b[at + 3]) << 24);
}

void AppendLe32(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

std::string SarRequestText(bool set, std::span<const uint8_t> payload) {
  if (!set) return "query";
  const auto r = ParseSarRequest(payload);
  if (!r) return "set (malformed)";
  return "set " + std::to_string(r->mode) + "," + std::to_string(r->status) + "," +
         (r->index ? std::to_string(*r->index) : std::string("-"));
}

std::string NvmRequestText(bool set, std::span<const uint8_t> payload) {
  const auto r = ParseNvmRequest(set, payload);
  const std::string verb = set ? "write" : "read";
  if (!r) return verb + " (malformed)";
  return verb + " " + Hex32(r->item) + " " + std::to_string(r->offset) + " " + std::to_string(r->size);
}

ServiceAnswer HandleSarConfig(ModemState& state, bool set, std::span<const uint8_t> payload) {
  ServiceAnswer answer;
  if (set) {
    const auto r = ParseSarRequest(payload);
    // All checks come before the first assignment, so a refused set leaves the state as it was. A
    // set without elements is accepted and keeps the stored index.
    if (!r || r->mode > 1 || r->status > 1 || (r->index && *r->index > 255)) {
      answer.status = kStatusInvalidParameter;
      return answer;
    }
    state.sarMode = r->mode;
    state.sarBackoffStatus = r->status;
    if (r->index) state.on = *r->index;
    answer.changed = true;
  }
  // Queries and accepted sets both get here, so a set is answered with the configuration it
  // produced.
  AppendLe32(answer.data, state.sarMode);
  AppendLe32(answer.data, state.sarBackoffStatus);
  AppendLe32(answer.data, 0);   // Wi-Fi integration
  AppendLe32(answer.data, 1);   // one state element
  // Six 4-byte fields come before the element: the three settings, the count, and this offset and
  // size pair.
  AppendLe32(answer.data, 24);  // its offset
  AppendLe32(answer.data, 8);   // and size
  AppendLe32(answer.data, 0);   // antenna index
  AppendLe32(answer.data, state.on);
  return answer;
}

ServiceAnswer HandleNvm(ModemState& state, bool set, std::span<const uint8_t> payload) {
  ServiceAnswer answer;
  const auto r = ParseNvmRequest(set, payload);
  if (!r) {
    answer.status = kStatusInvalidParameter;
    return answer;
  }
  if (r->item != kBodySarItemId) {
    answer.status = kStatusFailure;
    return answer;
  }
  // The copies below rely on this bound to stay within the item. The 64-bit sum cannot wrap, and a
  // size of 0 at the very end passes.
  if (static_cast<uint64_t>(r->offset) + r->size > kBodySarItemSize) {
    answer.status = kStatusInvalidParameter;
    return answer;
  }
  if (set) {
    // ParseNvmRequest has matched the payload length to the size field, so exactly r->size bytes
    // are copied.
    std::copy(payload.begin() + 12, payload.end(), state.bodySar.begin() + r->offset);
    answer.changed = true;
    return answer;
  }
  AppendLe32(answer.data, r->item);
  AppendLe32(answer.data, r->size);
  answer.data.insert(answer.data.end(), state.bodySar.begin() + r->offset, state.bodySar.begin() + r->offset + r->size);
  return answer;
}

std::optional<std::string> DecodeTunnelRequest(std::span<const uint8_t> payload) {
  if (std::find(std::begin(kTunnelRequestSizes), std::end(kTunnelRequestSizes), payload.size()) ==
      std::end(kTunnelRequestSizes)) {
    return std::nullopt;
  }
  const auto end = std::find_if(payload.begin(), payload.end(), [](uint8_t b) { return b == '\r' || b == '\n' || b == 0; });
  // The distance test must come before end[0] and end[1], since `end` may be the end of the
  // payload. The first CR, LF or zero byte has to be a CR followed by LF, and some text must
  // precede it.
  if (end == payload.begin() || payload.end() - end < 2 || end[0] != '\r' || end[1] != '\n') return std::nullopt;
  // Only zero padding may follow the line end, so a second command line in the same payload is
  // refused.
  if (std::any_of(end + 2, payload.end(), [](uint8_t b) { return b != 0; })) return std::nullopt;
  return std::string(payload.begin(), end + 2);
}

std::optional<std::string> DecodeMakerRequest(std::span<const uint8_t> payload) {
  if (payload.empty()) return std::nullopt;
  // Unlike a tunnel request, this text comes without line end or padding; a single such byte
  // anywhere refuses it.
  if (std::any_of(payload.begin(), payload.end(), [](uint8_t b) { return b == '\r' || b == '\n' || b == 0; })) {
    return std::nullopt;
  }
  return std::string(payload.begin(), payload.end());
}

std::vector<uint8_t> EncodeMakerAnswer(std::string_view text) {
  std::vector<uint8_t> out;
  // The length counts the text without these four bytes: "OK" gives the value 2 and six bytes in
  // all.
  AppendLe32(out, static_cast<uint32_t>(text.size()));
  out.insert(out.end(), text.begin(), text.end());
  return out;
}

}  // namespace testbed::modem
