// The SAR.ini loader on a tool folder: table texts, band masks, the band lists it leaves behind,
// the TAS parameters, and the loads that fail (missing file, values out of range, a text too long).
#include <gtest/gtest.h>

#include <string>

#include "../../core/tests/tool_folder.h"
#include "rftables/sar_band_table.h"

namespace {

// Checks how a SAR.ini section becomes the table text of a set command, mostly through a list of
// cases run by one parameterised test. Separate tests cover what needs several loads, a message
// box or a very long text. A load reads its limits and the model from shared variables and leaves
// more than its text behind: band lists, an error message and the TAS parameters. That state
// outlives the load, so the fixture resets the lists and plants a known message first. The last
// tests cover the mask, line and list helpers that work on single bands.
struct LoadCase {
  const char* name;
  const char* ini;     // SAR.ini
  const char* model;   // m_szModel
  // The section read is this name with _PARAM added: K414_DPR reads [K414_DPR_PARAM].
  const char* table;
  // The start of the keys: T1_LTE reads T1_LTE_B41 and passes over a plain LTE_B1. It also decides
  // the leading number of the text, 1 for WCDMA and 2 for LTE.
  const char* prefix;
  int ranges[4];       // WCDMA min, max, LTE min, max
  // 0 when at least one band went into the text, 1 when none was usable or the load stopped.
  int result;
  // A failed load leaves the word "Error" here, not a partial table.
  const char* text;
  // Band numbers with a comma after each one, the last included, as in "3,4,5,".
  const char* wcdmaSkipped;
  const char* lteSkipped;
  const char* clamped;
  const char* message;  // m_strErrorMessage and the box; "" for none
};

std::string LteSection(int bands, const char* value) {
  std::string ini = "[K416_DPR_PARAM]\r\n";
  for (int band = 1; band <= bands; ++band) ini += "LTE_B" + std::to_string(band) + "=" + value + "\r\n";
  return ini;
}

class SarBandTable : public ToolFolder {
 protected:
  void SetUp() override {
    ToolFolder::SetUp();
    EmptySarBandLists();
    // A planted text, so that a load which leaves the message alone can be told from one that
    // empties it.
    m_strErrorMessage = "earlier";
  }
  void Ranges(int wcdmaMin, int wcdmaMax, int lteMin, int lteMax) {
    m_iWcdmaMin = wcdmaMin;
    m_iWcdmaMax = wcdmaMax;
    m_iLteMin = lteMin;
    m_iLteMax = lteMax;
  }
  std::string MessageBoxes() { return Bytes(root_ / "trace" / "messagebox.log"); }
};

class SarBandTableLoad : public SarBandTable, public ::testing::WithParamInterface<LoadCase> {};

TEST_P(SarBandTableLoad, GivesTheTextAndListsOfItsTable) {
  const LoadCase& c = GetParam();
  Put("SAR.ini", c.ini);
  CopyText(m_szModel, c.model);
  Ranges(c.ranges[0], c.ranges[1], c.ranges[2], c.ranges[3]);
  char szOut[kSarTableTextSize] = {};
  EXPECT_EQ(LoadSarBandTable(c.table, c.prefix, szOut), c.result);
  EXPECT_STREQ(szOut, c.text);
  EXPECT_STREQ(m_strWcdmaSkippedBands.GetString(), c.wcdmaSkipped);
  EXPECT_STREQ(m_strLteSkippedBands.GetString(), c.lteSkipped);
  EXPECT_STREQ(m_strWcdmaClampedBands.GetString(), c.clamped);
  // A case without a message must neither change the planted text nor open a box. That includes
  // failures such as a section without a usable band, which return 1 silently.
  if (*c.message == '\0') {
    EXPECT_STREQ(m_strErrorMessage.GetString(), "earlier");
    EXPECT_EQ(MessageBoxes(), "");
  } else {
    // The box itself is not looked at here; ARangeFailureIsShownInABox does that for one range
    // failure.
    EXPECT_STREQ(m_strErrorMessage.GetString(), c.message);
  }
}

// Some rows turn on their numbers. 4294967526 is 2^32 + 230, so a value cut to 32 bits would read
// as 230 and pass the 0~235 range. In the row with LTE_B3=231 the load stops at band 3, so band
// 4's "abc" never reaches the skipped list. 32767 passes even a 0~0 range; K414 TAS sends it as
// 230 and lists the band as clamped, while K416 TAS sends it unchanged. A value containing ERROR
// is left out without being listed, unlike other text.
const LoadCase kLoadCases[] = {
    {"TwoWcdmaBands", "[K414_DPR_PARAM]\r\nWCDMA_B1=230\r\nWCDMA_B8=200\r\n", "K414", "K414_DPR", "WCDMA",
     {0, 235, 0, 230}, 0, "1,230,\"0x1\",200,\"0x80\"", "", "", "", ""},
    {"LteBand66HasItsFixedMask", "[K414_DPR_PARAM]\r\nLTE_B66=100\r\n", "K414", "K414_DPR", "LTE", {0, 235, 0, 230}, 0,
     "2,100,\"0x20000000000000000\"", "", "", "", ""},
    {"LteBand41", "[K414_DPR_PARAM]\r\nLTE_B41 = 100 \r\n", "K414", "K414_DPR", "LTE", {0, 235, 0, 230}, 0,
     "2,100,\"0x10000000000\"", "", "", "", ""},
    {"SectionAndKeysWithoutRegardToCase", "[k414_dpr_param]\r\nwcdma_b5=120\r\n", "K414", "K414_DPR", "WCDMA",
     {0, 235, 0, 230}, 0, "1,120,\"0x10\"", "", "", "", ""},
    {"NoUsableWcdmaBand", "[K414_DPR_PARAM]\r\nLTE_B1=100\r\n", "K414", "K414_DPR", "WCDMA", {0, 235, 0, 230}, 1,
     "Error", "", "", "", ""},
    {"NoUsableLteBand", "[K414_DPR_PARAM]\r\nWCDMA_B1=100\r\nLTE_B2=ERROR\r\n", "K414", "K414_DPR", "LTE",
     {0, 235, 0, 230}, 1, "Error", "", "", "", ""},
    {"LettersAndEmptyValuesAreSkippedAndListed",
     "[K414_DPR_PARAM]\r\nLTE_B1=100\r\nLTE_B3=abc\r\nLTE_B4=\r\nLTE_B5=1a\r\nLTE_B7=120\r\n", "K414", "K414_DPR",
     "LTE", {0, 235, 0, 230}, 0, "2,100,\"0x1\",120,\"0x40\"", "", "3,4,5,", "", ""},
    {"ErrorValuesAreLeftOutUnlisted", "[K414_DPR_PARAM]\r\nWCDMA_B1=NOERRORS\r\nWCDMA_B2=150\r\n", "K414", "K414_DPR",
     "WCDMA", {0, 235, 0, 230}, 0, "1,150,\"0x2\"", "", "", "", ""},
    {"TheClearedValuePassesAnyRange", "[K414_DPR_PARAM]\r\nLTE_B7=32767\r\n", "K414", "K414_DPR", "LTE", {0, 0, 0, 0},
     0, "2,32767,\"0x40\"", "", "", "", ""},
    {"LeadingZerosAreSentAsWritten", "[K416_DPR_PARAM]\r\nWCDMA_B1=0230\r\n", "K416", "K416_DPR", "WCDMA",
     {0, 235, 0, 230}, 0, "1,0230,\"0x1\"", "", "", "", ""},
    {"K414TasWritesTheClearedWcdmaValueAs230", "[K414_TAS_PARAM]\r\nWCDMA_B1=200\r\nWCDMA_B2=32767\r\n", "K414",
     "K414_TAS", "WCDMA", {100, 230, 100, 230}, 0, "1,200,\"0x1\",230,\"0x2\"", "", "", "2,", ""},
    {"K416TasSendsTheClearedValue", "[K416_TAS_PARAM]\r\nWCDMA_B2=32767\r\n", "K416", "K416_TAS", "WCDMA",
     {100, 235, 100, 230}, 0, "1,32767,\"0x2\"", "", "", "", ""},
    {"TheDoubleTablePrefixes", "[K414_DPR_DOUBLE_TABLE_PARAM]\r\nT1_LTE_B41=150\r\nLTE_B1=100\r\n", "K414",
     "K414_DPR_DOUBLE_TABLE", "T1_LTE", {0, 235, 0, 230}, 0, "2,150,\"0x10000000000\"", "", "", "", ""},
    {"AnUnknownPrefixLoadsNothing", "[K414_DPR_PARAM]\r\nGSM_B1=100\r\n", "K414", "K414_DPR", "GSM", {0, 235, 0, 230},
     1, "Error", "", "", "", ""},
    {"ALteValueOutOfRangeStopsTheLoad", "[K414_DPR_PARAM]\r\nLTE_B1=100\r\nLTE_B3=231\r\nLTE_B4=abc\r\n", "K414",
     "K414_DPR", "LTE", {0, 235, 0, 230}, 1, "Error", "", "", "",
     "The LTE B3 Value Should Be 0~230 From SAR.ini!"},
    {"AWcdmaValueBelowItsRange", "[K412_DPR_PARAM]\r\nWCDMA_B2=149\r\n", "K412", "K412_DPR", "WCDMA",
     {150, 230, 150, 230}, 1, "Error", "", "", "", "The WCDMA B2 Value Should Be 150~230 From SAR.ini!"},
    {"AValueBeyond32BitsIsOutOfRange", "[K414_DPR_PARAM]\r\nWCDMA_B1=4294967526\r\n", "K414", "K414_DPR", "WCDMA",
     {0, 235, 0, 230}, 1, "Error", "", "", "", "The WCDMA B1 Value Should Be 0~235 From SAR.ini!"},
};

// GoogleTest builds test names from these, so each case name must be unique and made of letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, SarBandTableLoad, ::testing::ValuesIn(kLoadCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(SarBandTable, ARangeFailureIsShownInABox) {
  Put("SAR.ini", "[K414_DPR_PARAM]\r\nLTE_B3=231\r\n");
  Ranges(0, 235, 0, 230);
  char szOut[kSarTableTextSize] = {};
  ASSERT_EQ(LoadSarBandTable("K414_DPR", "LTE", szOut), 1);
  EXPECT_NE(MessageBoxes().find("text=The LTE B3 Value Should Be 0~230 From SAR.ini!\ttype=0x0"), std::string::npos)
      << MessageBoxes();
}

TEST_F(SarBandTable, AMissingFileIsShownAndLeavesTheMessage) {
  char szOut[kSarTableTextSize] = {};
  EXPECT_EQ(LoadSarBandTable("K414_DPR", "WCDMA", szOut), 1);
  EXPECT_STREQ(szOut, "Error");
  // Unlike a value out of range, a missing file is reported in the box alone and the shared
  // message keeps its old text.
  EXPECT_STREQ(m_strErrorMessage.GetString(), "earlier");
  EXPECT_NE(MessageBoxes().find("caption=ERROR\ttext=SAR.ini FILE NOT FOUND\ttype=0x10"), std::string::npos)
      << MessageBoxes();
}

TEST_F(SarBandTable, ATableTooLongForItsBufferFailsWithItsOwnMessage) {
  // At 230 per band, 66 bands make 1173 characters, since the masks grow to 17 hex digits. The
  // thirty bands below make 399.
  Put("SAR.ini", LteSection(66, "230"));
  Ranges(0, 235, 0, 230);
  char szOut[kSarTableTextSize] = {};
  EXPECT_EQ(LoadSarBandTable("K416_DPR", "LTE", szOut), 1);
  EXPECT_STREQ(szOut, "Error");
  EXPECT_STREQ(m_strErrorMessage.GetString(), "The LTE Table From SAR.ini Is Too Long!");
  // Thirty bands still fit.
  Put("SAR.ini", LteSection(30, "230"));
  // The same buffer still holds "Error" from the failed load, so this load has to replace it.
  EXPECT_EQ(LoadSarBandTable("K416_DPR", "LTE", szOut), 0);
}

TEST_F(SarBandTable, ASetCommandThatWouldNotHoldItsTableIsNotBuilt) {
  char szCommand[kSarCommandSize] = {};
  // AT+BODYSAR= takes 11 characters and the terminator one, so this table fills the command buffer
  // to its last byte.
  const std::string fits(kSarCommandSize - 1 - 11, '1');
  EXPECT_TRUE(BuildSarCommand("AT+BODYSAR=", fits.c_str(), SAR_LTE, szCommand));
  EXPECT_EQ(std::string(szCommand), "AT+BODYSAR=" + fits);
  // One character more is refused. The technology adds nothing to the command; it picks the name
  // used in the message.
  EXPECT_FALSE(BuildSarCommand("AT+BODYSAR=", (fits + "1").c_str(), SAR_WCDMA, szCommand));
  // The command built by the call before must not stay in the buffer after a refusal.
  EXPECT_STREQ(szCommand, "");
  EXPECT_STREQ(m_strErrorMessage.GetString(), "The WCDMA Table From SAR.ini Is Too Long!");
}

TEST_F(SarBandTable, TheClampedBandsAreThoseOfTheTableLoadedLast) {
  CopyText(m_szModel, "K414");
  Ranges(100, 230, 100, 230);
  Put("SAR.ini",
      "[K414_TAS_DOUBLE_TABLE_PARAM]\r\nT0_WCDMA_B2=32767\r\nT1_WCDMA_B2=200\r\nT1_WCDMA_B5=32767\r\n"
      "[K414_DPR_PARAM]\r\nWCDMA_B1=150\r\n");
  char szOut[kSarTableTextSize] = {};
  // Band 2's 32767 lies outside 100~230 but counts as the cleared value, so the load passes and
  // lists the band as clamped.
  ASSERT_EQ(LoadSarBandTable("K414_TAS_DOUBLE_TABLE", "T0_WCDMA", szOut), 0);
  EXPECT_STREQ(m_strWcdmaClampedBands.GetString(), "2,");
  // Another table's WCDMA load does not touch it.
  ASSERT_EQ(LoadSarBandTable("K414_DPR", "WCDMA", szOut), 0);
  EXPECT_STREQ(m_strWcdmaClampedBands.GetString(), "2,");
  ASSERT_EQ(LoadSarBandTable("K414_TAS_DOUBLE_TABLE", "T1_WCDMA", szOut), 0);
  EXPECT_STREQ(szOut, "1,200,\"0x2\",230,\"0x10\"");
  // The list is replaced, not extended: band 2 of table 0 is gone once table 1 is loaded.
  EXPECT_STREQ(m_strWcdmaClampedBands.GetString(), "5,");
}

TEST_F(SarBandTable, AWcdmaLoadOfATasTableReadsItsParameters) {
  Ranges(100, 235, 100, 230);
  Put("SAR.ini",
      "[K416_TAS_DOUBLE_TABLE_PARAM]\r\nT0_WCDMA_B5=0150\r\nT1_WCDMA_B5=160\r\nTAS_CHECK_PERIOD=10\r\n"
      "DPR_OFF_OFFSET=3\r\nDPR_ON_OFFSET=4\r\n");
  // Planted because the section has no TAS_ROLL_PERIOD; the load has to overwrite it with "N/A".
  m_strTasRollPeriod = "earlier";
  char szOut[kSarTableTextSize] = {};
  ASSERT_EQ(LoadSarBandTable("K416_TAS_DOUBLE_TABLE", "T0_WCDMA", szOut), 0);
  ASSERT_EQ(LoadSarBandTable("K416_TAS_DOUBLE_TABLE", "T1_WCDMA", szOut), 0);
  // Kept as the text of the file, leading zero included, and each table has its own variable.
  EXPECT_STREQ(m_strT0WcdmaB5.GetString(), "0150");
  EXPECT_STREQ(m_strT1WcdmaB5.GetString(), "160");
  EXPECT_STREQ(m_strTasCheckPeriod.GetString(), "10");
  EXPECT_STREQ(m_strTasRollPeriod.GetString(), "N/A");
  EXPECT_STREQ(m_strDprOffOffset.GetString(), "3");
  EXPECT_STREQ(m_strDprOnOffset.GetString(), "4");
  // Also when no band is usable; an LTE load leaves them.
  Put("SAR.ini", "[K416_TAS_PARAM]\r\nTAS_ROLL_PERIOD=7\r\n");
  // Both this load and the WCDMA load below return 1 for want of a band, but only the WCDMA one
  // reads the parameters.
  EXPECT_EQ(LoadSarBandTable("K416_TAS", "LTE", szOut), 1);
  EXPECT_STREQ(m_strTasRollPeriod.GetString(), "N/A");
  EXPECT_EQ(LoadSarBandTable("K416_TAS", "WCDMA", szOut), 1);
  EXPECT_STREQ(m_strTasRollPeriod.GetString(), "7");
  // The new section has no TAS_CHECK_PERIOD, so the 10 of the earlier load gives way to "N/A".
  EXPECT_STREQ(m_strTasCheckPeriod.GetString(), "N/A");
}

struct MaskCase {
  int band;
  const char* mask;
};

class BandMask : public ::testing::TestWithParam<MaskCase> {};

TEST_P(BandMask, IsWrittenAsTheTablesWriteIt) {
  // Left uninitialised, so the empty text expected for bands 0 and 67 has to be written by the
  // call itself.
  char szMask[kBandMaskTextSize];
  FormatBandMask(GetParam().band, szMask);
  EXPECT_STREQ(szMask, GetParam().mask);
}

// Band n sets bit n-1: band 41 is bit 40, written as 1 and ten zeros. Bands 65 and 66 lie beyond a
// 64-bit number and still need their 17 digits, while 0 and 67 fall just outside the range.
INSTANTIATE_TEST_SUITE_P(Bands, BandMask,
                         ::testing::Values(MaskCase{1, "0x1"}, MaskCase{5, "0x10"}, MaskCase{8, "0x80"},
                                           MaskCase{41, "0x10000000000"}, MaskCase{64, "0x8000000000000000"},
                                           MaskCase{65, "0x10000000000000000"}, MaskCase{66, "0x20000000000000000"},
                                           MaskCase{0, ""}, MaskCase{67, ""}),
                         [](const auto& info) { return "Band" + std::to_string(info.param.band); });

TEST(BandLine, CarriesTheClosingQuoteAndTheBandsInALists) {
  // GetBandMask counts from 0, unlike FormatBandMask, which takes the band number: index 0 is band
  // 1 and index 63 is band 64.
  EXPECT_EQ(GetBandMask(0), 1u);
  EXPECT_EQ(GetBandMask(63), 0x8000000000000000u);
  // Shifting a 64-bit number by 64 is undefined in C++, so this index needs an answer of its own.
  EXPECT_EQ(GetBandMask(64), 0u);
  char szLine[kBandLineSize];
  ASSERT_TRUE(FormatBandLine(SAR_WCDMA, 230, 1, szLine));
  // With the quote at the end, band 1's line cannot match the start of band 5's, which goes on
  // with 0x10.
  EXPECT_STREQ(szLine, "1,230,\"0x1\"");
  EXPECT_EQ(std::string("2,230,\"0x10\"").find(szLine), std::string::npos);
  ASSERT_TRUE(FormatBandLine(SAR_LTE, 160, 66, szLine));
  EXPECT_STREQ(szLine, "2,160,\"0x20000000000000000\"");
  // A band without a mask gives no line at all.
  EXPECT_FALSE(FormatBandLine(SAR_LTE, 160, 67, szLine));

  EXPECT_TRUE(IsBandListed("3,41,", 41));
  // Entries are compared as whole numbers; 4 must not be found inside 41.
  EXPECT_FALSE(IsBandListed("3,41,", 4));
  EXPECT_FALSE(IsBandListed("", 1));
}

}  // namespace

namespace {

TEST_F(SarBandTable, TheBandFiveValueIsThatOfTheTableLoadedLast) {
  Ranges(100, 235, 100, 230);
  Put("SAR.ini", "[K416_TAS_DOUBLE_TABLE_PARAM]\r\nT0_WCDMA_B5=150\r\nT1_WCDMA_B5=160\r\n");
  char szOut[kSarTableTextSize] = {};
  ASSERT_EQ(LoadSarBandTable("K416_TAS_DOUBLE_TABLE", "T0_WCDMA", szOut), 0);
  ASSERT_EQ(LoadSarBandTable("K416_TAS_DOUBLE_TABLE", "T1_WCDMA", szOut), 0);
  // Table 0 loaded again without a usable band 5: no value of an earlier load stands in for it.
  Put("SAR.ini", "[K416_TAS_DOUBLE_TABLE_PARAM]\r\nT0_WCDMA_B1=150\r\nT0_WCDMA_B5=NA\r\n");
  // Band 1 keeps the load successful, so the empty band 5 value below does not come from a failed
  // load.
  ASSERT_EQ(LoadSarBandTable("K416_TAS_DOUBLE_TABLE", "T0_WCDMA", szOut), 0);
  EXPECT_STREQ(m_strT0WcdmaB5.GetString(), "");
  // Loading table 0 clears only its own band 5 value; table 1's stays.
  EXPECT_STREQ(m_strT1WcdmaB5.GetString(), "160");
}

}  // namespace
