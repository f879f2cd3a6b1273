// The wire format: framing bounds, strict field parsing and the service records.
#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <ostream>

#include "protocol/scm_wire.h"
#include "protocol/wire.h"

namespace testbed::wire {
namespace {

// Writes the header field by field, so a test can declare a length that disagrees with the bytes
// that follow, which are 0xAB filler. The length does not count its own four bytes: a frame
// without payload declares 8, for type (2), flags (2) and id (4).
std::vector<std::uint8_t> Frame(std::uint32_t length, std::uint16_t type, std::uint16_t flags, std::uint32_t id,
                                std::size_t payloadBytes) {
  Writer w;
  w.U32(length).U16(type).U16(flags).U32(id);
  std::vector<std::uint8_t> out = w.Take();
  out.resize(out.size() + payloadBytes, 0xAB);
  return out;
}

TEST(WireFrame, RoundTripsThroughTheAssemblerByteByByte) {
  Message m;
  m.type = kScQuery;
  m.id = 77;
  m.payload = Writer().Str("VELMAR.DARUVI").U32(5).Take();
  std::vector<std::uint8_t> bytes = Encode(m);
  // Two copies back to back check that taking the first frame leaves the stream exactly at the
  // start of the second.
  std::vector<std::uint8_t> twice = bytes;
  twice.insert(twice.end(), bytes.begin(), bytes.end());
  FrameAssembler a;
  int got = 0;
  for (std::uint8_t b : twice) {
    a.Append(&b, 1);
    // Drains until Next() has nothing more. For all but the last byte of a frame it returns empty
    // at once, which must not count as a failure.
    while (auto out = a.Next()) {
      EXPECT_EQ(out->type, m.type);
      EXPECT_EQ(out->id, m.id);
      EXPECT_EQ(out->payload, m.payload);
      ++got;
    }
  }
  EXPECT_EQ(got, 2);
  EXPECT_FALSE(a.Failed());
}

struct BadFrame {
  const char* what;
  std::vector<std::uint8_t> bytes;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's text instead of dumping
// the frame's bytes.
void PrintTo(const BadFrame& f, std::ostream* os) { *os << f.what; }

class WireBadFrame : public ::testing::TestWithParam<BadFrame> {};

TEST_P(WireBadFrame, FailsTheStreamAndStaysFailed) {
  FrameAssembler a;
  a.Append(GetParam().bytes.data(), GetParam().bytes.size());
  // The header alone has to settle it. In the 4 GiB case no payload ever arrives, so an assembler
  // that waited for it would return empty here too, but without Failed() being set.
  EXPECT_FALSE(a.Next().has_value());
  EXPECT_TRUE(a.Failed()) << GetParam().what;
  // A good frame after a bad one is not taken: the connection is done.
  Message ok;
  ok.type = kPing;
  ok.id = 1;
  auto good = Encode(ok);
  a.Append(good.data(), good.size());
  EXPECT_FALSE(a.Next().has_value());
}

// The last two rows declare the valid length 8, so the flags or the type is the only thing left to
// refuse.
INSTANTIATE_TEST_SUITE_P(
    Table, WireBadFrame,
    ::testing::Values(BadFrame{"length below the header", Frame(7, kPing, 0, 1, 0)},
                      BadFrame{"length zero", Frame(0, kPing, 0, 1, 0)},
                      BadFrame{"length over the maximum", Frame(kMaxMessageSize + 1, kPing, 0, 1, 0)},
                      BadFrame{"length 4 GiB", Frame(0xFFFFFFFFu, kPing, 0, 1, 0)},
                      BadFrame{"non-zero flags", Frame(8, kPing, 1, 1, 0)},
                      BadFrame{"type zero", Frame(8, 0, 0, 1, 0)}),
    [](const auto& info) {
      // GoogleTest accepts only letters, digits and underscores in a parameter name, and the names
      // must be unique: "length 4 GiB" becomes "length_4_GiB". The cast is needed because isalnum
      // is undefined for negative char values.
      std::string name;
      for (const char* p = info.param.what; *p != '\0'; ++p) name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
      return name;
    });

TEST(WireFrame, AcceptsTheLargestFrameAndNothingLarger) {
  EXPECT_TRUE(LengthAcceptable(kMaxMessageSize));
  EXPECT_TRUE(LengthAcceptable(kHeaderSize));
  EXPECT_FALSE(LengthAcceptable(kMaxMessageSize + 1));
}

TEST(WireReader, ReadsPastTheEndFailAndReturnZeroValues) {
  struct Case {
    const char* what;
    std::vector<std::uint8_t> payload;
  };
  // The string over the bound has all its bytes present, so only the bound can refuse it. The
  // other rows run out of data: 100 or 5 bytes promised with 0 or 1 there, or a length prefix cut
  // to three bytes.
  const Case cases[] = {
      {"string longer than the payload", Writer().U32(100).Take()},
      {"string over the string bound", [] {
         Writer w;
         w.U32(kMaxStringSize + 1);
         auto v = w.Take();
         v.resize(v.size() + kMaxStringSize + 1, 'x');
         return v;
       }()},
      {"bytes longer than the payload", Writer().U32(5).U8(1).Take()},
      {"truncated u32", std::vector<std::uint8_t>{1, 2, 3}},
  };
  for (const auto& c : cases) {
    Reader r(c.payload);
    std::string s = r.Str();
    EXPECT_FALSE(r.Ok()) << c.what;
    EXPECT_TRUE(s.empty()) << c.what;
    // A failure sticks: later reads give zero, whatever bytes the payload still holds.
    EXPECT_EQ(r.U32(), 0u) << c.what;
  }
}

TEST(WireReader, DoneRequiresTheWholePayload) {
  auto payload = Writer().U32(1).U32(2).Take();
  Reader r(payload);
  r.U32();
  // Ok() says only that no read has failed; four of the eight bytes are still unread here, so
  // Done() is false.
  EXPECT_TRUE(r.Ok());
  EXPECT_FALSE(r.Done());
  r.U32();
  EXPECT_TRUE(r.Done());
}

TEST(WireReader, ForgedCountsNeverOutgrowThePayload) {
  // A count of 2^32-1 items with 4 bytes of payload must fail before anything is allocated.
  auto payload = Writer().U32(0xFFFFFFFFu).U32(0).Take();
  Reader r(payload);
  // At 4 bytes an item the count would need 17179869180 bytes, and 4 remain.
  EXPECT_EQ(r.Count(4), 0u);
  EXPECT_FALSE(r.Ok());
}

TEST(ScmWire, RecordsRoundTrip) {
  ServiceConfigRec c{"VELMAR.DARUVI", "Velmar display", 0x10, 2, 1, "\"C:\\x\\VELMAR.DARUVI.exe\"", "LocalSystem"};
  FailureActionsRec fa;
  fa.resetPeriod = 86400;
  fa.actions = {{1, 20000}, {1, 20000}, {1, 20000}};
  TriggerRec t;
  t.type = 1;
  t.action = 1;
  t.subtype = {0x84, 0x84, 0xC8, 0xCA, 0x15, 0x75, 0x03, 0x4C, 0x82, 0xE6, 0x71, 0xA8, 0x7A, 0xBA, 0xC3, 0x61};
  t.items = {{1, {1, 2, 3}}};
  ServiceStatusRec st{0x10, 4, 0x4E5, 0, 0, 0, 3000};
  // The records follow each other in one buffer, so they must be read back in the order they were
  // put. Done() then shows that the readers together consumed exactly what the writers produced.
  Writer w;
  Put(w, c);
  Put(w, fa);
  Put(w, std::vector<TriggerRec>{t});
  Put(w, st);
  auto bytes = w.Take();
  Reader r(bytes);
  ServiceConfigRec c2 = GetConfig(r);
  FailureActionsRec fa2 = GetFailureActions(r);
  auto ts = GetTriggers(r);
  ServiceStatusRec st2 = GetStatus(r);
  ASSERT_TRUE(r.Done());
  EXPECT_EQ(c2.name, c.name);
  EXPECT_EQ(c2.imagePath, c.imagePath);
  EXPECT_EQ(fa2, fa);
  ASSERT_EQ(ts.size(), 1u);
  EXPECT_EQ(ts[0], t);
  EXPECT_EQ(st2.controlsAccepted, 0x4E5u);
}

TEST(ScmWire, TooManyActionsOrTriggersAreMalformed) {
  {
    Writer w;
    // Written by hand to get past the limit: the reset period, two empty strings, then the action
    // count. The loop runs to <= so that every announced action is really there, and the failure
    // comes from the limit, not from a short payload.
    w.U32(0).Str("").Str("").U32(kMaxFailureActions + 1);
    for (std::uint32_t i = 0; i <= kMaxFailureActions; ++i) w.U32(1).U32(0);
    auto b = w.Take();
    Reader r(b);
    GetFailureActions(r);
    EXPECT_FALSE(r.Ok());
  }
  {
    Writer w;
    // One trigger with its type, action and subtype; the count that goes over the limit is that of
    // its items. Each item is a type and an empty byte block, and again all of them are present.
    w.U32(1).U32(1).U32(1).Guid({}).U32(kMaxTriggerItems + 1);
    for (std::uint32_t i = 0; i <= kMaxTriggerItems; ++i) w.U32(1).Bytes(nullptr, 0);
    auto b = w.Take();
    Reader r(b);
    GetTriggers(r);
    EXPECT_FALSE(r.Ok());
  }
}

}  // namespace
}  // namespace testbed::wire
