// Body-SAR table text and the modem's power table: band masks, parsing a caller's text, clamping
// and converting its values, formatting a table back, the factory table, and reading the band-5
// value out of a module's answer.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "band5_sequence.h"
#include "body_sar_table.h"

namespace {

// The factory table as callers read it: every 3G band but 6 at 23.5 dB, every 4G band at 23 dB
// but band 30 at 22 dB, each band once.
const std::string kFactoryText =
    "+BODYSAR:\r\n"
    "1,235,\"0x1\"\r\n1,235,\"0x2\"\r\n1,235,\"0x8\"\r\n1,235,\"0x10\"\r\n1,235,\"0x80\"\r\n"
    "2,230,\"0x1\"\r\n2,230,\"0x2\"\r\n2,230,\"0x4\"\r\n2,230,\"0x8\"\r\n2,230,\"0x10\"\r\n2,230,\"0x40\"\r\n"
    "2,230,\"0x80\"\r\n2,230,\"0x800\"\r\n2,230,\"0x1000\"\r\n2,230,\"0x2000\"\r\n2,230,\"0x10000\"\r\n"
    "2,230,\"0x20000\"\r\n2,230,\"0x40000\"\r\n2,230,\"0x80000\"\r\n2,230,\"0x100000\"\r\n2,230,\"0x1000000\"\r\n"
    "2,230,\"0x2000000\"\r\n2,230,\"0x8000000\"\r\n2,230,\"0x10000000\"\r\n2,220,\"0x20000000\"\r\n"
    "2,230,\"0x80000000\"\r\n2,230,\"0x2000000000\"\r\n2,230,\"0x4000000000\"\r\n2,230,\"0x8000000000\"\r\n"
    "2,230,\"0x10000000000\"\r\n2,230,\"0x20000000000\"\r\n2,230,\"0x200000000000\"\r\n"
    "2,230,\"0x20000000000000000\"\r\n\r\nOK\r\n";

// The table is zeroed before it is filled, so a field the fill leaves alone is zero. Each call
// returns a fresh table, so a test can change its own and still compare it with an untouched one.
BodySarPowerTable Factory() {
  BodySarPowerTable table{};
  FillDefaultBodySarTable(table);
  return table;
}

// The first power value of the first row of `band` in a group, or -1.
template <size_t Rows>
int PowerOf(const BodySarPowerGroup<Rows>& group, int band) {
  // The count comes from the table and may exceed the array, so the loop stops at the smaller of
  // the count and Rows.
  for (int i = 0; i < group.numOverrideElts && i < static_cast<int>(Rows); ++i) {
    if (group.overrideVals[i].band == band) return group.overrideVals[i].power[0];
  }
  // No power expected in these tests is negative, so -1 tells a missing band from a row set to 0.
  return -1;
}

// A mask is the hex text of bit band - 1: band 7 gives bit 6, "40", and band 30 gives bit 29,
// "20000000". Band 66 needs bit 65, which no 64-bit integer holds, so masks are compared as text.
// Band 6 breaks the pattern and carries band 5's "10".
TEST(BandMasks, EachBandHasItsBitAndBandSixSharesBandFive) {
  const auto table = BuildBandMaskTable();
  // The factory text names 28 different masks in its 4G lines, and the 3G masks are all among
  // them; band 6, with a mask it shares, makes 29.
  ASSERT_EQ(table.size(), 29u);
  const struct {
    int band;
    const char* mask;
  } cases[] = {{1, "1"}, {4, "8"}, {5, "10"}, {6, "10"}, {7, "40"}, {30, "20000000"}, {41, "10000000000"},
               {46, "200000000000"}, {66, "20000000000000000"}};
  for (const auto& c : cases) {
    // Without this flag a band absent from the table would pass, since the inner loop would
    // compare nothing.
    bool found = false;
    for (const auto& entry : table) {
      if (entry.band == c.band) {
        EXPECT_EQ(entry.mask, c.mask) << "band " << c.band;
        found = true;
      }
    }
    EXPECT_TRUE(found) << "band " << c.band;
  }
  int band = 0;
  ASSERT_TRUE(GetBandFromMask(table, "10", band));
  EXPECT_EQ(band, 5) << "a lookup of band 5's mask never gives band 6";
  // "3" joins the bits of bands 1 and 2. The lookup wants a whole mask that is equal, not a shared
  // bit.
  EXPECT_FALSE(GetBandFromMask(table, "3", band));
  EXPECT_FALSE(GetBandFromMask(table, "0x1", band)) << "masks are compared without their prefix";
}

// The first field, the group number, is not part of any item. After it the text runs value, mask,
// value, mask, and the quotes and the 0x are dropped from each mask.
TEST(TableText, SplitsValueAndMaskPairs) {
  const struct {
    const char* text;
    std::vector<std::pair<std::string, std::string>> items;  // mask, value
  } cases[] = {
      {"1,205,\"0x1\",170,\"0x2\"", {{"1", "205"}, {"2", "170"}}},
      {"2,230,\"0x20000000000000000\"", {{"20000000000000000", "230"}}},
      {"1,205,\"0x1\"", {{"1", "205"}}},
      {"1", {}},
      {"1,205", {}},                      // a value without its mask is cut short
      {"1,205,\"0", {}},                  // fewer than three characters after the value
      {"1,205,\"0x1\",170", {{"1", "205"}}},  // the cut-short last item is not taken
      {"", {}},
  };
  for (const auto& c : cases) {
    const auto items = SplitBodySarValue(c.text);
    // The loop below indexes the expected items by the actual count, so a difference in size must
    // end the test here.
    ASSERT_EQ(items.size(), c.items.size()) << c.text;
    for (size_t i = 0; i < items.size(); ++i) {
      EXPECT_EQ(items[i].mask, c.items[i].first) << c.text;
      EXPECT_EQ(items[i].value, c.items[i].second) << c.text;
    }
  }
}

TEST(TableText, ThreeGTextSetsItsBandsAndBandSixFollowsBandFive) {
  BodySarPowerTable table = Factory();
  // The leading 1 picks the 3G group. Each value is in tenths of a dB and is stored in sixteenths:
  // 205 * 16 / 10 = 328, 170 gives 272 and 215 gives 344. No item names band 6, yet it takes band
  // 5's 344.
  ApplyBodySarText("1,205,\"0x1\",170,\"0x2\",170,\"0x8\",215,\"0x10\",235,\"0x80\"", table);
  const struct {
    int band;
    int power;
  } expected[] = {{1, 328}, {2, 272}, {4, 272}, {5, 344}, {8, 376}, {6, 344}};
  for (const auto& e : expected) EXPECT_EQ(PowerOf(table.max_tx_pwr_3g, e.band), e.power) << "band " << e.band;
  const BodySarPowerTable factory = Factory();
  // The 4G group has rows for bands 1, 2, 4, 5 and 8 too, and a 3G text must leave them at their
  // factory power.
  for (int i = 0; i < 45; ++i) {
    EXPECT_EQ(table.max_tx_pwr_4g.overrideVals[i].power[0], factory.max_tx_pwr_4g.overrideVals[i].power[0]);
  }
  // All four power values of a row change together.
  for (int i = 0; i < 6; ++i) {
    const auto& row = table.max_tx_pwr_3g.overrideVals[i];
    EXPECT_EQ(row.power[0], row.power[3]);
  }
}

TEST(TableText, BandSixRowIsFoundByItsBand) {
  BodySarPowerTable table = Factory();
  // The modem lists band 6 second and band 8 sixth.
  std::swap(table.max_tx_pwr_3g.overrideVals[1], table.max_tx_pwr_3g.overrideVals[5]);
  // 200 * 16 / 10 = 320 must reach band 6 in its new second place, while band 2, now sixth, keeps
  // the factory 235, which is 376.
  ApplyBodySarText("1,200,\"0x10\"", table);
  EXPECT_EQ(table.max_tx_pwr_3g.overrideVals[1].band, 6);
  EXPECT_EQ(table.max_tx_pwr_3g.overrideVals[1].power[0], 320);
  EXPECT_EQ(table.max_tx_pwr_3g.overrideVals[5].band, 2);
  EXPECT_EQ(table.max_tx_pwr_3g.overrideVals[5].power[0], 376) << "the row in sixth place is not band 6";
}

// The upper limit is 235 for 3G and 230 for 4G, and a negative value becomes that upper limit, not
// 0. So 250 and -5 both end as 376 in 3G and 368 in 4G, while 0 is a valid value and stays 0.
// Clamping comes before conversion: 231 becomes 230, then 368.
TEST(TableText, ValuesOutsideTheLimitsAreClamped) {
  const struct {
    const char* text;
    int band;
    bool lte;
    int power;
  } cases[] = {
      {"1,250,\"0x1\"", 1, false, 376}, {"1,-5,\"0x1\"", 1, false, 376}, {"1,235,\"0x1\"", 1, false, 376},
      {"1,0,\"0x1\"", 1, false, 0},     {"2,250,\"0x1\"", 1, true, 368}, {"2,-5,\"0x1\"", 1, true, 368},
      {"2,231,\"0x4\"", 3, true, 368},  {"2,201,\"0x4\"", 3, true, 321}, {"1,7,\"0x1\"", 1, false, 11},
  };
  for (const auto& c : cases) {
    BodySarPowerTable table = Factory();
    // The factory 3G rows already hold 376, the very value several cases expect. Starting them
    // from 1 shows that the text wrote it.
    for (auto& row : table.max_tx_pwr_3g.overrideVals) row.power[0] = 1;
    ApplyBodySarText(c.text, table);
    const int power = c.lte ? PowerOf(table.max_tx_pwr_4g, c.band) : PowerOf(table.max_tx_pwr_3g, c.band);
    EXPECT_EQ(power, c.power) << c.text;
  }
}

// The 4G group can hold several rows for one band, and a single item must set them all. Mask
// 0x10000000000 is bit 40, band 41, and 100 becomes 160.
TEST(TableText, EveryRowOfABandGetsTheValue) {
  BodySarPowerTable table = Factory();
  ApplyBodySarText("2,100,\"0x10000000000\"", table);
  int rows = 0;
  // PowerOf stops at the first matching row, so the rows are walked here directly.
  for (int i = 0; i < 45; ++i) {
    const auto& row = table.max_tx_pwr_4g.overrideVals[i];
    if (row.band == 41) {
      EXPECT_EQ(row.power[0], 160);
      ++rows;
    }
  }
  // The count keeps the test from passing when no row, or only some, belong to band 41.
  EXPECT_EQ(rows, 8);
}

TEST(TableText, UnusableItemsChangeNoRowButTheCountsAreSet) {
  // In turn: a mask of no single band, two unknown masks, a group other than 1 or 2, an empty
  // group, and a text with nothing to split.
  const char* cases[] = {"1,205,\"0x3\"", "1,205,\"0x3\",170,\"0x99\"", "3,205,\"0x1\"", ",205,\"0x1\"", "no commas"};
  for (const char* text : cases) {
    BodySarPowerTable table = Factory();
    // Both counts start out wrong, so that the 6 and 45 expected below can only come from the
    // call.
    table.max_tx_pwr_3g.numOverrideElts = 2;
    table.max_tx_pwr_4g.numOverrideElts = 7;
    ApplyBodySarText(text, table);
    EXPECT_EQ(table.max_tx_pwr_3g.numOverrideElts, 6) << text;
    EXPECT_EQ(table.max_tx_pwr_4g.numOverrideElts, 45) << text;
    // A failed EXPECT does not end the test, so the counts are set again to let the comparison
    // below cover every row in any case.
    table.max_tx_pwr_3g.numOverrideElts = 6;
    table.max_tx_pwr_4g.numOverrideElts = 45;
    EXPECT_EQ(FormatBodySarTable(table), kFactoryText) << text;
  }
  // An unknown mask after a known item leaves the known one in force.
  BodySarPowerTable table = Factory();
  // 0x3 matches no band, so its 100 is dropped, while band 1 keeps the 205 read before it, stored
  // as 328.
  ApplyBodySarText("1,205,\"0x1\",100,\"0x3\"", table);
  EXPECT_EQ(PowerOf(table.max_tx_pwr_3g, 1), 328);
}

TEST(TableText, FactoryTableFormatsAsTheDefaultText) {
  // The 45 rows of the 4G group shrink to 28 lines, as a band with several rows is listed once.
  // The factory powers survive the way back exactly: 376 gives 235, 368 gives 230 and 352 gives
  // 220.
  EXPECT_EQ(FormatBodySarTable(Factory()), kFactoryText);
}

TEST(TableText, FormattingListsEachBandOnceAndJoinsGroupsAsTheRowsEnd) {
  BodySarPowerTable table{};
  table.max_tx_pwr_3g.numOverrideElts = 2;
  // 321 * 10 / 16 is 200.6, cut to 200.
  table.max_tx_pwr_3g.overrideVals[0] = {1, 0, {321, 0, 0, 0}};
  // The field is a WORD, but formatting reads it as signed, so the stored -16 comes out as -10 and
  // not as a large positive number.
  table.max_tx_pwr_3g.overrideVals[1] = {2, 0, {static_cast<plat::WORD>(-16), 0, 0, 0}};
  table.max_tx_pwr_4g.numOverrideElts = 3;
  table.max_tx_pwr_4g.overrideVals[0] = {6, 0, {160, 0, 0, 0}};  // band 6 is listed in the 4G group
  // The second row of band 6 gives no line, so the first row's 160, shown as 100, is the one
  // reported.
  table.max_tx_pwr_4g.overrideVals[1] = {6, 4, {0, 0, 0, 0}};
  table.max_tx_pwr_4g.overrideVals[2] = {99, 0, {160, 0, 0, 0}};  // a band without a mask gives no line
  // The last 3G row is listed, so the first 4G line follows it directly.
  EXPECT_EQ(FormatBodySarTable(table), "+BODYSAR:\r\n1,200,\"0x1\"\r\n1,-10,\"0x2\"2,100,\"0x10\"\r\n\r\nOK\r\n");
}

TEST(TableText, CountsAboveTheRecordAreReadNoFurther) {
  BodySarPowerTable table = Factory();
  // The arrays hold 6 and 45 rows. The formatter has to stop there, as these counts would take it
  // far past the record.
  table.max_tx_pwr_3g.numOverrideElts = 500;
  table.max_tx_pwr_4g.numOverrideElts = 60000;
  const std::string text = FormatBodySarTable(table);
  // rfind with position 0 can match only at the start, so this is a test for a prefix.
  EXPECT_EQ(text.rfind("+BODYSAR:\r\n1,235,\"0x1\"", 0), 0u);
  EXPECT_LT(text.size(), 1024u);
}

// Both directions drop the fraction towards zero, so a round trip can lose a tenth: 201 becomes
// 321, which comes back as 200. For negative values, -15 gives -9, not -10.
TEST(Conversion, TenthsAndSixteenthsTruncate) {
  const struct {
    int tenths;
    int sixteenths;
  } up[] = {{235, 376}, {230, 368}, {220, 352}, {201, 321}, {205, 328}, {7, 11}, {0, 0}};
  for (const auto& c : up) EXPECT_EQ(TenthsToSixteenths(c.tenths), c.sixteenths) << c.tenths;
  const struct {
    short sixteenths;
    int tenths;
  } down[] = {{376, 235}, {321, 200}, {368, 230}, {15, 9}, {-15, -9}, {-16, -10}, {32767, 20479}};
  for (const auto& c : down) EXPECT_EQ(SixteenthsToTenths(c.sixteenths), c.tenths) << c.sixteenths;
}

// Puts the length in front as four bytes, lowest first: 300 is 0x12C and gives 2C 01 00 00.
std::string WithPrefix(const std::string& text) {
  std::string out(4, '\0');
  for (int i = 0; i < 4; ++i) out[i] = static_cast<char>((text.size() >> (8 * i)) & 0xFF);
  return out + text;
}

TEST(Band5Value, TakenBetweenTheSeventhAndEighthCommaOfTheText) {
  // Each line has two commas, so the first three lines hold six. The seventh follows the 1 of the
  // fourth line and the eighth follows 215, which makes 215 the value taken.
  const std::string lines = "\r\n+BODYSAR:\r\n1,235,\"0x1\"\r\n1,235,\"0x2\"\r\n1,235,\"0x8\"\r\n1,215,\"0x10\"\r\n";
  // A text of 300 bytes: the low byte of its length prefix is 0x2C, a comma.
  std::string longText = lines;
  // The head is 66 bytes, 17 lines of 13 add 221 and the tail adds 13, which makes 300.
  for (int i = 0; i < 17; ++i) longText += "2,230,\"0x1\"\r\n";
  longText += "2,1,1\r\n\r\nOK\r\n";
  ASSERT_EQ(longText.size(), 300u);
  // If this byte were counted as a comma, the field taken would lie one place too early and would
  // not be a number.
  ASSERT_EQ(WithPrefix(longText)[0], ',');
  const struct {
    std::string answer;
    bool ok;
    int value;
  } cases[] = {
      {WithPrefix(lines + "\r\nOK\r\n"), true, 215},
      {WithPrefix(longText), true, 215},
      {lines + "\r\nOK\r\n", true, 215},  // no prefix
      {WithPrefix(std::string(1, ',') + lines), false, 0},  // a comma of the text itself shifts the count
      {WithPrefix("\r\n+BODYSAR:\r\n1,235,\"0x1\"\r\n1,235,\"0x2\"\r\nOK\r\n"), false, 0},
      {WithPrefix("\r\n+BODYSAR:\r\n1,1,1,1,1,1,1,999,1\r\n"), false, 0},
      {WithPrefix("\r\n+BODYSAR:\r\n1,1,1,1,1,1,1,2x5,1\r\n"), false, 0},
      {WithPrefix("\r\n+BODYSAR:\r\n1,1,1,1,1,1,1,-5,1\r\n"), false, 0},
      {WithPrefix("\r\n+BODYSAR:\r\n1,1,1,1,1,1,1,,1\r\n"), false, 0},
      {WithPrefix("\r\n+BODYSAR:\r\n1,1,1,1,1,1,1,236,1\r\n"), false, 0},
      {WithPrefix("\r\n+BODYSAR:\r\n1,1,1,1,1,1,1,0,1\r\n"), true, 0},
      {"", false, 0},
  };
  // An out-of-range value is refused here, not clamped as in a caller's text: 236 and -5 fail,
  // while 0 and 215 are read.
  for (const auto& c : cases) {
    int value = -1;
    EXPECT_EQ(Band5ValueFromAnswer(c.answer, value), c.ok) << c.answer;
    if (c.ok) {
      EXPECT_EQ(value, c.value) << c.answer;
    }
  }
}

}  // namespace
