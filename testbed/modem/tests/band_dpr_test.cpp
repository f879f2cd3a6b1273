// Command 0x2000001 of the module's first device service: the band table it remembers, the generic
// capability answer and values, malformed requests, fault rules and the trace, through the Modem as
// the daemon calls it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "device_service_ids.h"
#include "laptop_folder.h"
#include "modem/band_dpr.h"
#include "modem/modem.h"

namespace testbed::modem {
namespace {

using testing::Bytes;
using testing::kSar;
using testing::kTunnel;
using testing::LaptopFolder;

// Fixture for command 0x2000001: each test gets its own folder and a modem on it, so a table
// stored by one test does not reach the next.
class BandDpr : public ::testing::Test {
 protected:
  // An encoded table with no entries asks for the bands, while an empty payload asks for the
  // generic values. Each call is a real query, so it also adds a line to the trace.
  std::vector<BandDprEntry> Table() {
    const auto r = modem.Query(kSar, kBandDprCommand, EncodeBandTable(std::vector<BandDprEntry>{}));
    EXPECT_EQ(r.status, kStatusOk);
    auto entries = DecodeBandTable(r.data);
    EXPECT_TRUE(entries.has_value());
    return entries.value_or(std::vector<BandDprEntry>{});
  }

  // The folder has to be declared before the modem, which takes its root while being constructed
  // and is destroyed first.
  LaptopFolder laptop{"model=K416\n"};
  Modem modem{laptop.root()};
};

TEST_F(BandDpr, FirstServiceAnswersTheCommandAndRemembersTheTable) {
  ASSERT_EQ(modem.OfferedServices().front(), kSar);
  EXPECT_EQ(Table(), FactoryBandDpr().bands);
  EXPECT_EQ(modem.Query(kSar, kBandDprCommand, {}).data, Bytes({120, 110, 100, 0, 0}));

  // Known bands take the new value, a new band is added after them.
  const std::vector<BandDprEntry> sent = {{0x1010001, 40}, {0x2010005, 15}, {0x4000001, 9}};
  // In the factory table 0x1010001 stands at index 0 and 0x2010005 at index 6, so these two are
  // changed in place; 0x4000001 is not in it and goes to the end.
  EXPECT_EQ(modem.Set(kSar, kBandDprCommand, EncodeBandTable(sent)).status, kStatusOk);
  std::vector<BandDprEntry> expected = FactoryBandDpr().bands;
  expected[0].value = 40;
  expected[6].value = 15;
  expected.push_back({0x4000001, 9});
  EXPECT_EQ(Table(), expected);
  EXPECT_EQ(Modem(laptop.root()).Query(kSar, kBandDprCommand, EncodeBandTable(std::vector<BandDprEntry>{})).data, EncodeBandTable(expected))
      << "kept across modem objects";

  EXPECT_EQ(modem.Set(kSar, kBandDprCommand, Bytes({50, 50, 40, 0, 0})).status, kStatusOk);
  EXPECT_EQ(LoadBandDpr(laptop.root()).generic, (std::array<uint32_t, 5>{50, 50, 40, 0, 0}));

  // Command 1 of the SAR service is unchanged, and no other service knows the command.
  EXPECT_EQ(modem.Query(kSar, 1, {}).data.size(), 32u);
  EXPECT_EQ(modem.Query(kTunnel, kBandDprCommand, {}).status, kStatusNotSupported);
  EXPECT_EQ(modem.Query(kSar, kBandDprCommand + 1, {}).status, kStatusNotSupported);
}

TEST_F(BandDpr, MalformedRequestsAreRefusedAndChangeNothing) {
  const std::vector<uint8_t> good = EncodeBandTable(FactoryBandDpr().bands);
  // Writes one little-endian 32-bit word into a valid table, then cuts it to the given size. The
  // count is at byte 16, the first pair's offset at 20 and its size at 24, so a case spoils a
  // single field.
  auto with = [&](size_t at, uint32_t value, size_t size) {
    std::vector<uint8_t> out = good;
    for (int i = 0; i < 4; ++i) out[at + i] = static_cast<uint8_t>(value >> (8 * i));
    out.resize(size);
    return out;
  };
  // The request alone holds exactly the allowed number of entries. It fails because these new
  // bands would be added to the ones already remembered.
  std::vector<BandDprEntry> tooMany;
  for (uint32_t i = 0; i < kBandDprMaxEntries; ++i) tooMany.push_back({0x7000000 + i, i});
  const std::vector<std::pair<const char*, std::vector<uint8_t>>> cases = {
      {"shorter than its header", std::vector<uint8_t>(19, 0)},
      {"count beyond the pairs", with(16, 9, good.size())},
      {"count near 2^32", with(16, 0xFFFFFFFF, good.size())},
      {"pair past the end", with(20, 148 - 4, good.size())},
      {"pair offset wraps", with(20, 0xFFFFFFFC, good.size())},
      {"pair inside the header", with(20, 8, good.size())},
      {"entry of 4 bytes", with(24, 4, good.size())},
      {"entries cut off", with(0, 0, good.size() - 4)},
      {"no room for more bands", EncodeBandTable(tooMany)},
  };
  for (const auto& [name, payload] : cases) {
    SCOPED_TRACE(name);
    EXPECT_EQ(modem.Set(kSar, kBandDprCommand, payload).status, kStatusInvalidParameter);
    // Reading the table after each case shows that a refused request leaves no partial change, and
    // lets the next case start from factory values.
    EXPECT_EQ(Table(), FactoryBandDpr().bands);
  }
  EXPECT_EQ(modem.Query(kSar, kBandDprCommand, Bytes({1})).status, kStatusInvalidParameter);
}

TEST_F(BandDpr, FaultRulesAndTraceSeeTheRequestText) {
  modem.LoadFaultRules("sar | dpr query generic | fail 0x80070005\nsar | dpr set bands 0x01010001=7* | nocompletion\n");
  EXPECT_EQ(modem.Query(kSar, kBandDprCommand, {}).status, 0x80070005u);
  EXPECT_EQ(modem.Set(kSar, kBandDprCommand, EncodeBandTable(std::vector<BandDprEntry>{{0x1010001, 7}})).completion, Completion::None);
  // This query matches neither rule, and it has to come before the trace is read because it makes
  // the third line expected below.
  EXPECT_EQ(Table()[0].value, 0u) << "a command without completion is not carried out";
  const auto trace = laptop.TraceLines();
  ASSERT_EQ(trace.size(), 3u);
  EXPECT_THAT(trace[0], ::testing::HasSubstr("\tsar\tdpr query generic\tstatus=0x80070005"));
  EXPECT_THAT(trace[1], ::testing::HasSubstr("\tsar\tdpr set bands 0x01010001=7\t-\tnocompletion"));
  EXPECT_THAT(trace[2], ::testing::HasSubstr("\tsar\tdpr query bands\t"));
  // Two words are 8 bytes, too short for the five generic values and for the 20-byte table header.
  EXPECT_EQ(BandDprRequestText(true, Bytes({1, 2})), "dpr set (malformed)");
  EXPECT_EQ(BandDprRequestText(true, Bytes({1, 2, 3, 4, 5})), "dpr set generic 1,2,3,4,5");
}

TEST(BandDprFile, UnusableLinesAreSkippedAndNoted) {
  LaptopFolder laptop("model=K416\n");
  std::filesystem::create_directories(BandDprFile(laptop.root()).parent_path());
  // The temporary stream closes at the end of the statement, so the text is on disk before the
  // load. The three problems are a band that is not a number, a value that is not a number and a
  // caps line with three values.
  std::ofstream(BandDprFile(laptop.root())) << "[bands]\n0x01010001=5\nGSM900=3\n0x01010002=x\n[generic]\ncaps=1,2,3\n";
  std::vector<std::string> problems;
  const BandDprState state = LoadBandDpr(laptop.root(), &problems);
  // The one usable line replaces the whole factory band list, whereas caps, whose only line was
  // unusable, keeps its factory values.
  EXPECT_EQ(state.bands, (std::vector<BandDprEntry>{{0x1010001, 5}}));
  EXPECT_EQ(state.caps, FactoryBandDpr().caps);
  EXPECT_EQ(problems.size(), 3u);
}

}  // namespace
}  // namespace testbed::modem
