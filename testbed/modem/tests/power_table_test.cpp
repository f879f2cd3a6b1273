/*
 * Checks the byte layout of the body SAR item and the text form of its power tables. The layout
 * tests read raw bytes at fixed offsets, so a mistake made alike in ReadGroup and WriteGroup still
 * shows. The text tests change an item through ApplyTableText and look at it through ReadGroup, or
 * print it with FormatTableLines. Tests that need an item build their own from FactoryBodySarItem,
 * so their order does not matter. ApplyTableText returns a value when it refuses a text and an
 * empty optional when it succeeds.
 */
#include "modem/power_table.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace testbed::modem {
namespace {

using ::testing::ElementsAre;

// Joins two bytes with the low one first: 0x78 followed by 0x01 gives 0x0178, which is 376.
uint16_t U16(const BodySarItem& item, size_t at) { return static_cast<uint16_t>(item[at] | (item[at + 1] << 8)); }

TEST(PowerTableLayout, FactoryItemPlacesBothProfileImagesWhereTheNvmReadersLookForThem) {
  const BodySarItem item = FactoryBodySarItem();
  ASSERT_EQ(item.size(), 2898u);
  EXPECT_EQ(item[0], 0) << "enable byte";
  EXPECT_EQ(item[1], 0) << "mode byte";
  for (size_t profile : {0u, 1u}) {
    // Two leading bytes, then one 1448-byte image per profile: 2 + 2 * 1448 = 2898, the size
    // asserted above. In an image the 3G rows start at 4 and the 4G rows at 368. A row is 12
    // bytes: band, sub-band and four powers of 16 bits each.
    const size_t base = 2 + profile * 1448;
    SCOPED_TRACE(profile);
    EXPECT_EQ(U16(item, base + 2), 6) << "3G row count at image offset 2";
    EXPECT_EQ(U16(item, base + 4), 1) << "first 3G row: band 1";
    EXPECT_EQ(U16(item, base + 8), 376) << "first 3G power value, 23.5 dB";
    EXPECT_EQ(U16(item, base + 4 + 5 * 12), 6) << "sixth 3G row: band 6";
    EXPECT_EQ(U16(item, base + 366), 45) << "4G row count at image offset 366";
    EXPECT_EQ(U16(item, base + 368), 1) << "first 4G row: band 1";
    EXPECT_EQ(U16(item, base + 368 + 23 * 12), 30) << "24th 4G row: band 30";
    EXPECT_EQ(U16(item, base + 368 + 23 * 12 + 4), 352) << "band 30 at 22 dB";
    EXPECT_EQ(U16(item, base + 368 + 44 * 12), 66);
    EXPECT_EQ(U16(item, base + 368 + 44 * 12 + 2), 4) << "second band-66 row has sub-band 4";
  }
}

TEST(PowerTableLayout, GroupsReadBackWhatWasWritten) {
  BodySarItem item = FactoryBodySarItem();
  // g is a copy, so the item changes only when WriteGroup puts it back.
  PowerGroup g = ReadGroup(item, 1, Group::Lte);
  g.rat = 9;
  g.overrideFlag = 7;
  g.count = 90;
  // Index 89 is the last of the 90 rows a 4G group has room for.
  g.rows[89] = PowerRow{66, 4, {1, 2, 3, 0xffff}};
  WriteGroup(item, 1, Group::Lte, g);
  const PowerGroup back = ReadGroup(item, 1, Group::Lte);
  EXPECT_EQ(back.rat, 9);
  EXPECT_EQ(back.overrideFlag, 7);
  EXPECT_EQ(back.count, 90);
  EXPECT_EQ(back.rows[89], (PowerRow{66, 4, {1, 2, 3, 0xffff}}));
  // 1450 is 2 + 1448, the start of profile 1. 368 + 89 * 12 = 1436, so this row fills image bytes
  // 1436 to 1447.
  EXPECT_EQ(U16(item, 1450 + 368 + 89 * 12), 66) << "last 4G row ends the image at 1447";
  EXPECT_EQ(ReadGroup(item, 0, Group::Lte).count, 45) << "profile 0 untouched";
}

TEST(PowerTableText, DefaultTableListsEachBandOnceWithItsMask) {
  const auto lines = FormatTableLines(FactoryBodySarItem(), 0);
  // The 45 rows of the 4G group cover 28 bands, because the sub-band rows of a band share one
  // line. Lines follow the stored row order, which is why band 6 (0x20) comes after band 8 (0x80).
  ASSERT_EQ(lines.size(), 6u + 28u);
  EXPECT_THAT(std::vector<std::string>(lines.begin(), lines.begin() + 6),
              ElementsAre("1,235,\"0x1\"", "1,235,\"0x2\"", "1,235,\"0x8\"", "1,235,\"0x10\"", "1,235,\"0x80\"",
                          "1,235,\"0x20\""));
  EXPECT_EQ(lines[6], "2,230,\"0x1\"");
  EXPECT_THAT(lines, ::testing::Contains("2,220,\"0x20000000\"")) << "band 30";
  EXPECT_THAT(lines, ::testing::Contains("2,230,\"0x10000000000\"")) << "band 41, listed once for its 8 rows";
  EXPECT_EQ(lines.back(), "2,230,\"0x20000000000000000\"") << "band 66";
}

TEST(PowerTableText, BandMasksBothWays) {
  // Band n is bit n - 1, so band 41 is 2^40. Bands 65 and 66 need bits 64 and 65, which do not fit
  // in a 64-bit integer.
  const struct {
    int band;
    const char* mask;
  } cases[] = {{1, "1"}, {2, "2"}, {5, "10"}, {8, "80"}, {30, "20000000"}, {41, "10000000000"},
               {64, "8000000000000000"}, {65, "10000000000000000"}, {66, "20000000000000000"}};
  for (const auto& c : cases) {
    EXPECT_EQ(BandMaskHex(c.band), c.mask) << c.band;
    EXPECT_EQ(BandFromMask(std::string("0x") + c.mask), c.band) << c.mask;
  }
  // A mask needs the 0x, hex digits only and exactly one bit set: 0x12 is refused because it holds
  // bands 2 and 5.
  for (const char* bad : {"", "0x", "0x0", "0x3", "0x12", "0x1g", "0xx1", "0x-1"}) {
    EXPECT_FALSE(BandFromMask(bad).has_value()) << bad;
  }
}

TEST(PowerTableText, EveryWholeTenthSurvivesStorage) {
  // Powers are stored in sixteenths of a dB: 235 tenths * 16 / 10 = 376.
  EXPECT_EQ(TenthsToStored(235), 376);
  EXPECT_EQ(TenthsToStored(230), 368);
  EXPECT_EQ(TenthsToStored(220), 352);
  // One tenth is 1.6 stored steps, so only multiples of 5 store exactly; the others are rounded
  // and must still read back as the same tenth.
  for (uint32_t tenths = 0; tenths <= 32767; ++tenths) {
    ASSERT_EQ(StoredToTenths(TenthsToStored(tenths)), tenths);
  }
}

TEST(PowerTableText, SetTextChangesOnlyTheNamedBandsOfTheSelectedProfile) {
  BodySarItem item = FactoryBodySarItem();
  // After the table number come pairs of value and mask. 205 tenths becomes 205 * 16 / 10 = 328 in
  // all four powers of the row.
  ASSERT_FALSE(ApplyTableText(item, 1, "1,205,\"0x1\",170,\"0x2\",170,\"0x8\",215,\"0x10\",235,\"0x80\""));
  const PowerGroup g3 = ReadGroup(item, 1, Group::Wcdma);
  EXPECT_EQ(g3.rows[0].power, (std::array<uint16_t, 4>{328, 328, 328, 328}));
  EXPECT_EQ(g3.rows[1].power[0], 272);
  EXPECT_EQ(g3.rows[2].power[0], 272);
  EXPECT_EQ(g3.rows[3].power[0], 344);
  EXPECT_EQ(g3.rows[4].power[0], 376);
  EXPECT_EQ(g3.rows[5].power[0], 376) << "band 6 is its own band here";
  EXPECT_EQ(ReadGroup(item, 0, Group::Wcdma).rows[0].power[0], 376) << "profile 0 untouched";

  ASSERT_FALSE(ApplyTableText(item, 1, "2,200,\"0x10000000000\""));
  const PowerGroup g4 = ReadGroup(item, 1, Group::Lte);
  int band41Rows = 0;
  // One mask reaches all eight sub-band rows of band 41. Looking at the fourth power shows that
  // the last column is written too; 200 tenths is 320.
  for (size_t i = 0; i < g4.count; ++i) {
    if (g4.rows[i].band == 41) {
      ++band41Rows;
      EXPECT_EQ(g4.rows[i].power[3], 320);
    }
  }
  EXPECT_EQ(band41Rows, 8);
}

TEST(PowerTableText, UnknownBandGetsANewRowUntilTheGroupIsFull) {
  BodySarItem item = FactoryBodySarItem();
  ASSERT_FALSE(ApplyTableText(item, 0, "2,150,\"0x" + BandMaskHex(71) + "\""));
  const PowerGroup g = ReadGroup(item, 0, Group::Lte);
  EXPECT_EQ(g.count, 46);
  // The new row goes in at the old count, index 45, with sub-band 0 and 150 tenths, stored as 240,
  // in all four powers.
  EXPECT_EQ(g.rows[45], (PowerRow{71, 0, {240, 240, 240, 240}}));

  PowerGroup full = ReadGroup(item, 0, Group::Wcdma);
  full.count = 30;
  // A 3G group holds 30 rows. Marking them all as band 1 leaves no band 3 row to update, so mask
  // 0x4 would need a 31st.
  for (size_t i = 0; i < 30; ++i) full.rows[i].band = 1;
  WriteGroup(item, 0, Group::Wcdma, full);
  EXPECT_TRUE(ApplyTableText(item, 0, "1,100,\"0x4\"").has_value()) << "no room for band 3";
}

TEST(PowerTableText, MalformedTextIsRefusedAndChangesNothing) {
  const char* const bad[] = {
      "",                            // no table number
      "3,100,\"0x1\"",               // unknown table
      "1,100",                       // value without mask
      "1,100,\"0x1\",200",           // dangling value
      "1,abc,\"0x1\"",               // value not a number
      "1,-5,\"0x1\"",                // negative
      "1,32768,\"0x1\"",             // too large
      "1,100,0x1",                   // mask not quoted
      "1,100,\"1\"",                 // mask without 0x
      "1,100,\"0x3\"",               // two bands in one mask
      "1,100,\"0x1\",100,\"0x2",     // unterminated quote
      "1,100,\"0x1\",\"0x2\",100",   // swapped fields
  };
  for (const char* text : bad) {
    BodySarItem item = FactoryBodySarItem();
    EXPECT_TRUE(ApplyTableText(item, 0, text).has_value()) << text;
    // Some texts begin with a good pair, such as 100 for 0x1 before the dangling 200, so the whole
    // text has to be checked before the item is written.
    EXPECT_EQ(item, FactoryBodySarItem()) << text;
  }
  BodySarItem item = FactoryBodySarItem();
  EXPECT_FALSE(ApplyTableText(item, 0, "2").has_value()) << "a table number alone sets nothing";
  EXPECT_FALSE(ApplyTableText(item, 0, "1 , 100 , \"0x1\"").has_value()) << "blanks around fields";
}

}  // namespace
}  // namespace testbed::modem
