// The compare of a module's table answer with a SAR.ini section.
#include <gtest/gtest.h>

#include <string>

#include "../../core/tests/tool_folder.h"
#include "rftables/sar_table_compare.h"

namespace {

// What the K414 module answers to AT+BODYSAR? over the COM port: echo, table, OK.
constexpr char kAnswer[] =
    "AT+BODYSAR?\r\r\n+BODYSAR:\r\n1,230,\"0x1\"\r\n1,120,\"0x10\"\r\n2,100,\"0x4\"\r\n2,0,\"0x40\"\r\n"
    "2,160,\"0x20000000000000000\"\r\n\r\nOK";

struct CompareCase {
  const char* name;
  const char* section;  // the lines of [K414_DPR_PARAM]
  const char* wcdmaSkipped;
  const char* lteSkipped;
  bool passOverSkipped;
  SarCompareResult result;
  const char* value;
};

class SarTableCompare : public ToolFolder, public ::testing::WithParamInterface<CompareCase> {};

TEST_P(SarTableCompare, FindsEachBandLineOrNamesTheFirstMissing) {
  const CompareCase& c = GetParam();
  Put("SAR.ini", std::string("[K414_DPR_PARAM]\r\n") + c.section + "[OTHER_PARAM]\r\nWCDMA_B2=1\r\n");
  m_strWcdmaSkippedBands = c.wcdmaSkipped;
  m_strLteSkippedBands = c.lteSkipped;
  char szValue[kSarCompareValueSize] = {};
  EXPECT_EQ(CompareSarTable("K414_DPR_PARAM", kAnswer, c.passOverSkipped, szValue), c.result);
  EXPECT_STREQ(szValue, c.value);
}

const CompareCase kCompareCases[] = {
    {"EveryLineStands", "WCDMA_B1=230\r\nWCDMA_B5=0120\r\nLTE_B3=100\r\nLTE_B66=160\r\n", "", "", true,
     SAR_COMPARE_MATCH, ""},
    // A compare that checks no band says nothing of the module's table.
    {"NoBandsNothingToCompare", "", "", "", true, SAR_COMPARE_NOTHING, "No Value To Check In SAR.ini"},
    {"EveryBandSkippedNothingToCompare", "WCDMA_B2=NA\r\nLTE_B7=abc\r\n", "2,", "7,", true, SAR_COMPARE_NOTHING,
     "No Value To Check In SAR.ini"},
    {"AnotherValueFailsTheBand", "WCDMA_B1=230\r\nLTE_B3=100\r\nLTE_B66=150\r\n", "", "", true,
     SAR_COMPARE_BAND_MISSING, "Check LTE_B66 fail"},
    {"WcdmaBandsComeFirst", "WCDMA_B8=200\r\nLTE_B1=1\r\n", "", "", true, SAR_COMPARE_BAND_MISSING,
     "Check WCDMA_B8 fail"},
    // Band 1's mask "0x1" must not be found inside band 5's "0x10".
    {"TheClosingQuoteKeepsBandsApart", "WCDMA_B1=120\r\n", "", "", true, SAR_COMPARE_BAND_MISSING,
     "Check WCDMA_B1 fail"},
    {"SkippedBandsArePassedOver", "WCDMA_B1=230\r\nWCDMA_B2=NA\r\nLTE_B7=abc\r\n", "2,", "7,", true,
     SAR_COMPARE_MATCH, ""},
    {"WithoutTheListsLettersReadAsZero", "WCDMA_B1=230\r\nLTE_B7=NA\r\nWCDMA_B2=NA\r\n", "2,", "7,", false,
     SAR_COMPARE_BAND_MISSING, "Check WCDMA_B2 fail"},
    {"LeadingDigitsAreTheValue", "LTE_B3=100abc\r\nLTE_B7=NA\r\n", "", "", false, SAR_COMPARE_MATCH, ""},
    {"AValueBeyond32BitsMatchesNoLine", "LTE_B7=4294967296\r\n", "", "", false, SAR_COMPARE_BAND_MISSING,
     "Check LTE_B7 fail"},
};

INSTANTIATE_TEST_SUITE_P(Cases, SarTableCompare, ::testing::ValuesIn(kCompareCases),
                         [](const auto& info) { return std::string(info.param.name); });

class SarTableCompareFile : public ToolFolder {
 protected:
  void TearDown() override { EmptySarBandLists(); }
};

TEST_F(SarTableCompareFile, AFailedSetOfTheTableFailsACompareThatMatches) {
  Put("SAR.ini", "[K414_DPR_PARAM]\r\nWCDMA_B1=230\r\nLTE_B3=100\r\n");
  EmptySarBandLists();
  SarCompareForm form;
  form.setsOf = SAR_TABLE_BODYSAR;
  char szValue[kSarCompareValueSize] = {};
  NoteSarSet(SAR_TABLE_BODYSAR, SAR_LTE, false);
  EXPECT_EQ(CompareSarTable("K414_DPR_PARAM", kAnswer, form, szValue), SAR_COMPARE_SET_FAILED);
  EXPECT_STREQ(szValue, "Set LTE fail");
  // The other table's sets, and a compare of no table, do not count.
  form.setsOf = SAR_TABLE_TAS;
  EXPECT_EQ(CompareSarTable("K414_DPR_PARAM", kAnswer, form, szValue), SAR_COMPARE_MATCH) << szValue;
  EXPECT_EQ(CompareSarTable("K414_DPR_PARAM", kAnswer, true, szValue), SAR_COMPARE_MATCH) << szValue;
  // A missing band line is named before the failed set.
  form.setsOf = SAR_TABLE_BODYSAR;
  EXPECT_EQ(CompareSarTable("K414_DPR_PARAM", "+BODYSAR:\r\nOK", form, szValue), SAR_COMPARE_BAND_MISSING);
  // A later set of that table and technology that passes stands for it; the driver's start of a
  // run forgets every failed set.
  NoteSarSet(SAR_TABLE_BODYSAR, SAR_LTE, true);
  EXPECT_EQ(CompareSarTable("K414_DPR_PARAM", kAnswer, form, szValue), SAR_COMPARE_MATCH) << szValue;
  NoteSarSet(SAR_TABLE_BODYSAR, SAR_WCDMA, false);
  EmptySarBandLists();
  EXPECT_EQ(CompareSarTable("K414_DPR_PARAM", kAnswer, form, szValue), SAR_COMPARE_MATCH) << szValue;
}

TEST_F(SarTableCompareFile, WithoutSarIniNothingIsCompared) {
  char szValue[kSarCompareValueSize] = {};
  EXPECT_EQ(CompareSarTable("K414_DPR_PARAM", kAnswer, true, szValue), SAR_COMPARE_NO_FILE);
  EXPECT_STREQ(szValue, "SAR.ini not found");
}

TEST_F(SarTableCompareFile, ADoubleTableReadsItsOwnKeysAndTakesClampedBandsAs230) {
  Put("SAR.ini",
      "[K414_TAS_DOUBLE_TABLE_PARAM]\r\nT0_WCDMA_B1=999\r\nT1_WCDMA_B1=230\r\nT1_WCDMA_B5=32767\r\n"
      "T1_WCDMA_B2=NA\r\nT1_LTE_B3=100\r\nWCDMA_B8=1\r\n");
  m_strWcdmaSkippedBands = "2,";
  m_strWcdmaClampedBands = "5,";
  SarCompareForm form;
  form.szKeyStart = "T1_";
  form.bClampedAs230 = true;
  char szValue[kSarCompareValueSize] = {};
  // Band 5's 32767 was written as 230; band 2 was skipped; table 0's and the plain keys are not read.
  constexpr char kTable1[] = "+GTTAS:\r\n1,230,\"0x1\"\r\n1,230,\"0x10\"\r\n2,100,\"0x4\"\r\n\r\nOK";
  EXPECT_EQ(CompareSarTable("K414_TAS_DOUBLE_TABLE_PARAM", kTable1, form, szValue), SAR_COMPARE_MATCH) << szValue;
  // Without the clamped list band 5 is expected as written.
  form.bClampedAs230 = false;
  EXPECT_EQ(CompareSarTable("K414_TAS_DOUBLE_TABLE_PARAM", kTable1, form, szValue), SAR_COMPARE_BAND_MISSING);
  EXPECT_STREQ(szValue, "Check WCDMA_B5 fail");
}

}  // namespace
