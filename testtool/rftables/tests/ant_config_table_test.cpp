// AntConfigTable.ini on a tool folder: each loader's keys and where its values land, the missing
// key and refused value with their boxes, the key and value list, and the value checks.
#include "rftables/ant_config_table.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "../../core/tests/tool_folder.h"

namespace {

// Checks the loaders behind AntConfigTable.ini by writing an ini into a tool folder, running a
// loader and reading back its buffers, its key and value list and the recorded message boxes. The
// key lists here feed the entry builders, Section turns the entries into ini text, and PutTable
// writes that text before a loader runs. The buffers are shared between loads, so the fixture
// clears them before a test. In this list a key's index fixes its K414 test value, for example B66
// at index 24 gets 1024, so moving a key changes the numbers the tests expect.
const std::vector<std::string> kK414Keys = {"B1",  "B2",  "B3",  "B4",  "B5",  "B7",  "B8",  "B11",  "B12",
                                            "B13", "B17", "B18", "B19", "B20", "B21", "B26", "B28B", "B28A",
                                            "B29", "B30", "B38", "B39", "B40", "B41", "B66"};
// The order counts: a band's index p sets both its test value, p % 16, and the slot the GPO test
// expects. 28A comes before 28B here, at 17 and 18, the reverse of the K414 list.
const std::vector<std::string> kK416Bands = {"1",   "2",  "3",  "4",  "5",  "7",  "8",  "12", "13",
                                             "14",  "17", "18", "19", "20", "21", "25", "26", "28A",
                                             "28B", "30", "38", "39", "40", "41", "42", "66"};

// Entries go out in the given order with CRLF line ends and without a check, so a test can put an
// empty value or a value with commas straight into the ini.
std::string Section(const std::string& name, const std::vector<std::pair<std::string, std::string>>& entries) {
  std::string text = "[" + name + "]\r\n";
  for (const auto& [key, value] : entries) text += key + "=" + value + "\r\n";
  return text;
}

class AntConfigTable : public ToolFolder {
 protected:
  // Velmar is the default category, so a K414 test that needs the full key set must set another
  // one before it loads. Zeroed buffers let an empty string show that the loader wrote nothing to
  // that entry.
  void SetUp() override {
    ToolFolder::SetUp();
    CopyText(m_szCategory, "Velmar");
    m_strAntConfigKeyValues.Empty();
    std::memset(m_szAntDataNewValues, 0, sizeof m_szAntDataNewValues);
    std::memset(m_szGpoValues, 0, sizeof m_szGpoValues);
    std::memset(m_szK412AntValues, 0, sizeof m_szK412AntValues);
    std::memset(m_szMipiTuner0Values, 0, sizeof m_szMipiTuner0Values);
    std::memset(m_szMipiTuner1Values, 0, sizeof m_szMipiTuner1Values);
  }
  // The ASSERT ends just this helper, not the test that called it, so after a failure here the
  // test body still runs on and reports follow-up errors.
  void PutTable(const std::string& text) {
    Put("AntConfigTable.ini", text);
    ASSERT_TRUE(FormAntConfigTableIni());
  }
  // Tests search this for text= up to the tab that closes the field, which pins the end of the box
  // text as well as its start.
  std::string MessageBoxes() { return Bytes(root_ / "trace" / "messagebox.log"); }

  // With skip empty no key matches and all 25 go in. A skipped key leaves the other values as they
  // were, because the number comes from the index: without B1, B2 is still 1001.
  static std::vector<std::pair<std::string, std::string>> K414Entries(const std::string& skip = "") {
    std::vector<std::pair<std::string, std::string>> entries;
    for (std::size_t i = 0; i < kK414Keys.size(); ++i) {
      if (kK414Keys[i] != skip) entries.push_back({kK414Keys[i], std::to_string(1000 + i)});
    }
    return entries;
  }
  // Builds 4 x 26 = 104 entries. The key must be the full name, such as T1_GE_B28B; a name that
  // matches nothing leaves the table valid, and a test of a refused value would then fail.
  static std::vector<std::pair<std::string, std::string>> K416Entries(const std::string& key = "",
                                                                      const std::string& value = "") {
    std::vector<std::pair<std::string, std::string>> entries;
    for (const char* table : {"T0_GD", "T0_GE", "T1_GD", "T1_GE"}) {
      for (std::size_t p = 0; p < kK416Bands.size(); ++p) {
        const std::string k = std::string(table) + "_B" + kK416Bands[p];
        // The remainder keeps the defaults inside the accepted 0 to 15: band 28A at p = 17 gets 1
        // and band 66 at p = 25 gets 9.
        entries.push_back({k, k == key ? value : std::to_string(p % 16)});
      }
    }
    return entries;
  }
  static std::vector<std::pair<std::string, std::string>> MipiEntries(const std::string& usid0 = "7") {
    std::vector<std::pair<std::string, std::string>> entries;
    for (const char* prefix : {"TA0_TU0", "TA1_TU0", "TA0_TU1", "TA1_TU1"}) {
      // The value starts with the table digit of the prefix, so TA1_TU0 gives 10000001 and TA0_TU1
      // gives 00000001. It tells the two tables apart, but not the two tuners.
      for (const std::string& key : kK414Keys)
        entries.push_back({std::string(prefix) + "_" + key, std::string(prefix).substr(2, 1) + "0000001"});
    }
    // These six must stay last and in this order, because the test of the missing parameter erases
    // PM_TRIGGER_TU1 by its distance from the end.
    entries.push_back({"TUNER_USID_TU0", usid0});
    entries.push_back({"TUNER_USID_TU1", "6"});
    entries.push_back({"PM_TRIGGER_TU0", "28"});
    entries.push_back({"PM_TRIGGER_TU1", "29"});
    entries.push_back({"START_UP_TIME_TU0", "20"});
    entries.push_back({"START_UP_TIME_TU1", "21"});
    return entries;
  }
};

// The LUT position is not the band number: B1 at index 0 carries 1000 and lands at 162, B11 at
// index 7 carries 1007 and lands at 120. The list follows the key order, not the LUT order.
TEST_F(AntConfigTable, TheK414WordsGoToTheirLutPositionsAndTheListEndsWithoutAComma) {
  PutTable(Section("K414_ANT_CONFIG_TABLE_PARAM", K414Entries()));
  CopyText(m_szCategory, "Qorv");
  ASSERT_TRUE(LoadK414AntConfigTable());
  EXPECT_STREQ(m_szAntDataNewValues[162], "1000");  // B1
  EXPECT_STREQ(m_szAntDataNewValues[120], "1007");  // B11
  EXPECT_STREQ(m_szAntDataNewValues[90], "1016");   // B28B
  EXPECT_STREQ(m_szAntDataNewValues[198], "1017");  // B28A
  EXPECT_STREQ(m_szAntDataNewValues[132], "1024");  // B66
  EXPECT_STREQ(m_szAntDataNewValues[0], "");
  EXPECT_THAT(std::string(m_strAntConfigKeyValues.GetString()), ::testing::StartsWith("B1,1000,B2,1001,B3,1"));
  EXPECT_THAT(std::string(m_strAntConfigKeyValues.GetString()), ::testing::EndsWith("B41,1023,B66,1024"));
  EXPECT_EQ(MessageBoxes(), "");
}

// The category is found inside a longer text and in any case. B40 is absent from the ini, which
// the short set does not notice, while the full set under Qorv fails on it.
TEST_F(AntConfigTable, TheVelmarCategoryReadsTheShortSetOnly) {
  PutTable(Section("K414_ANT_CONFIG_TABLE_PARAM", K414Entries("B40")));
  CopyText(m_szCategory, "my velmar line");
  ASSERT_TRUE(LoadK414AntConfigTable());
  EXPECT_STREQ(m_szAntDataNewValues[120], "");     // B11 not read
  EXPECT_STREQ(m_szAntDataNewValues[66], "1018");  // B29 read
  CopyText(m_szCategory, "Qorv");
  EXPECT_FALSE(LoadK414AntConfigTable());
  EXPECT_NE(MessageBoxes().find("text=Load B40 K414_ANT_CONFIG_TABLE_PARAM Error\t"), std::string::npos);
}

// A plain B28 key does not stand in for B28A, although the box names the band as B28. A key's name
// joins the list before its value is known to be good, so the list stops at B28A with a trailing
// comma.
TEST_F(AntConfigTable, ABand28KeyWithoutItsSubBandFailsWithBand28AndKeepsTheKeysReadSoFar) {
  auto entries = K414Entries("B28A");
  entries.push_back({"B28", "5"});
  PutTable(Section("K414_ANT_CONFIG_TABLE_PARAM", entries));
  EXPECT_FALSE(LoadK414AntConfigTable());
  EXPECT_NE(MessageBoxes().find("text=Load B28 K414_ANT_CONFIG_TABLE_PARAM Error\tt"), std::string::npos)
      << MessageBoxes();
  EXPECT_THAT(std::string(m_strAntConfigKeyValues.GetString()), ::testing::EndsWith("B28B,1016,B28A,"));
  EXPECT_STREQ(m_szAntDataNewValues[90], "1016");
}

TEST_F(AntConfigTable, TheValueErrorIsAMissingKeyWhileErrorInLowerCaseIsAValue) {
  auto entries = K414Entries("B1");
  // K414Entries left B1 out, so this is the one B1 line in the section and no duplicate can decide
  // the result.
  entries.insert(entries.begin(), {"B1", "error"});
  PutTable(Section("K414_ANT_CONFIG_TABLE_PARAM", entries));
  EXPECT_TRUE(LoadK414AntConfigTable());
  EXPECT_STREQ(m_szAntDataNewValues[162], "error");
  // Error with a capital E gives the same box as an absent key. B1 is the first key read, so the
  // section needs no other entries to reach this failure.
  PutTable(Section("K414_ANT_CONFIG_TABLE_PARAM", {{"B1", "Error"}}));
  EXPECT_FALSE(LoadK414AntConfigTable());
  EXPECT_NE(MessageBoxes().find("text=Load B1 K414_ANT_CONFIG_TABLE_PARAM Error\t"), std::string::npos);
}

TEST_F(AntConfigTable, TheMipiTableWordChoosesTheKeysAndOneTunerLeavesTuner1Alone) {
  PutTable(Section("K414_ANT_CONFIG_DOUBLE_TABLE_FOR_MIPI_PARAM", MipiEntries()));
  // A marker that shows whether the one-tuner load fills or clears tuner 1.
  CopyText(m_szMipiTuner1Values[1], "kept");
  m_strMipiTable = "TABLE1";
  m_strTunerNumber = "1TUNER";
  ASSERT_TRUE(LoadK414MipiAntConfigTable());
  EXPECT_STREQ(m_szMipiTuner0Values[1], "10000001");   // TA1_TU0
  // Here 28A sits at 27 and 28B at 28, while other bands such as 1 and 66 sit at their own number.
  EXPECT_STREQ(m_szMipiTuner0Values[27], "10000001");  // 28A
  EXPECT_STREQ(m_szMipiTuner0Values[28], "10000001");  // 28B
  EXPECT_STREQ(m_szMipiTuner1Values[1], "kept");
  EXPECT_STREQ(m_szTunerUsid[0], "7");
  EXPECT_STREQ(m_szTunerUsid[1], "");
  EXPECT_EQ(m_strAntConfigKeyValues, "");
  // The second load goes over the buffers of the first, so 00000001 shows that the TA0 keys
  // replaced the TA1 values and that tuner 1 lost its marker.
  m_strMipiTable = "TABLE0";
  m_strTunerNumber = "2TUNER";
  ASSERT_TRUE(LoadK414MipiAntConfigTable());
  EXPECT_STREQ(m_szMipiTuner0Values[66], "00000001");
  EXPECT_STREQ(m_szMipiTuner1Values[1], "00000001");
  EXPECT_STREQ(m_szTunerPmTrigger[1], "29");
  EXPECT_STREQ(m_szTunerStartUpTime[1], "21");
}

struct TunerParamCase {
  const char* name;
  const char* value;
  bool loads;
};

class MipiTunerParam : public AntConfigTable, public ::testing::WithParamInterface<TunerParamCase> {};

// A parameter goes into a configuration command as one field: nine digits at most, nothing else.
TEST_P(MipiTunerParam, IsTakenOnlyAsOneFieldOfDigits) {
  // TUNER_USID_TU0 alone varies and the other entries stay acceptable, so a refused load can be
  // put down to this value.
  PutTable(Section("K414_ANT_CONFIG_DOUBLE_TABLE_FOR_MIPI_PARAM", MipiEntries(GetParam().value)));
  m_strMipiTable = "TABLE0";
  m_strTunerNumber = "2TUNER";
  EXPECT_EQ(LoadK414MipiAntConfigTable(), GetParam().loads);
  if (GetParam().loads) {
    EXPECT_STREQ(m_szTunerUsid[0], GetParam().value);
  } else {
    EXPECT_NE(MessageBoxes().find("text=Load TUNER_USID_TU0 K414_ANT_CONFIG_DOUBLE_TABLE_FOR_MIPI_PARAM Error\t"),
              std::string::npos);
  }
}

// Nine and ten digits mark the limit from both sides, and 7,0 would turn into two fields of the
// command. GoogleTest builds the test name from the name field, so it must be unique and free of
// blanks and punctuation.
INSTANTIATE_TEST_SUITE_P(Values, MipiTunerParam,
                         ::testing::Values(TunerParamCase{"NineDigits", "123456789", true},
                                           TunerParamCase{"TenDigits", "1234567890", false},
                                           TunerParamCase{"ExtraField", "7,0", false},
                                           TunerParamCase{"Empty", "", false}, TunerParamCase{"Letter", "7a", false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(AntConfigTable, AMissingMipiParameterIsNamedInItsBox) {
  auto entries = MipiEntries();
  entries.erase(entries.end() - 3);  // PM_TRIGGER_TU1
  PutTable(Section("K414_ANT_CONFIG_DOUBLE_TABLE_FOR_MIPI_PARAM", entries));
  m_strMipiTable = "TABLE0";
  m_strTunerNumber = "2TUNER";
  EXPECT_FALSE(LoadK414MipiAntConfigTable());
  EXPECT_NE(MessageBoxes().find("text=Load PM_TRIGGER_TU1 K414_ANT_CONFIG_DOUBLE_TABLE_FOR_MIPI_PARAM Error\t"),
            std::string::npos);
}

// Slots are counted from 1, and slot 0 stays empty. A table takes every second slot, as T1_GE
// shows: band 66 at p = 25 gives 2 x 25 + 54 = 104, the last of the 104 values.
TEST_F(AntConfigTable, TheFourGpoTablesFillTheirSlotsInBandOrder) {
  // The 15 replaces the default 18 % 16 = 2, so slot 90 also shows that the upper limit is
  // accepted.
  auto entries = K416Entries("T1_GE_B28B", "15");
  PutTable(Section("K416_ANT_CONFIG_TABLE_PARAM", entries));
  ASSERT_TRUE(LoadK416AntConfigTable());
  EXPECT_STREQ(m_szGpoValues[0], "");
  EXPECT_STREQ(m_szGpoValues[1], "0");    // T0_GD band 1
  EXPECT_STREQ(m_szGpoValues[36], "1");   // T0_GE, 28A (p = 17): 2p + 2
  EXPECT_STREQ(m_szGpoValues[54], "0");   // T1_GE band 1
  EXPECT_STREQ(m_szGpoValues[90], "15");  // T1_GE, 28B (p = 18): 2p + 54
  EXPECT_STREQ(m_szGpoValues[104], "9");  // T1_GE band 66 (p = 25)
  EXPECT_NE(Bytes(tool_ / "LOG").size(), 1u);
}

struct GpoValueCase {
  const char* name;
  const char* value;
  bool accepted;
};

class GpoValue : public AntConfigTable, public ::testing::WithParamInterface<GpoValueCase> {};

// Tries the value on IsGpoValue alone and then through the loader, so the two have to agree.
TEST_P(GpoValue, IsAPlainDecimalFrom0To15) {
  EXPECT_EQ(IsGpoValue(GetParam().value), GetParam().accepted);
  PutTable(Section("K416_ANT_CONFIG_TABLE_PARAM", K416Entries("T0_GE_B28A", GetParam().value)));
  EXPECT_EQ(LoadK416AntConfigTable(), GetParam().accepted);
  if (!GetParam().accepted) {
    // The log holds a line break of the box as a backslash and an n, hence the doubled backslash
    // in the expected text.
    EXPECT_NE(
        MessageBoxes().find("text=Please Check Band28A Value From AntConfigTable.ini.\\nThe Value Should Be 0~15\t"),
        std::string::npos)
        << MessageBoxes();
    // The key is already in the list when its value is refused, and the value is not added, so the
    // list ends in a comma.
    EXPECT_THAT(std::string(m_strAntConfigKeyValues.GetString()), ::testing::EndsWith("T0_GE_B28A,"));
  }
}

// The form counts as well as the number: 07 is refused though it equals 7. The list separates keys
// and values by commas, so 1,51,15 would add two more fields to it.
INSTANTIATE_TEST_SUITE_P(Values, GpoValue,
                         ::testing::Values(GpoValueCase{"Zero", "0", true}, GpoValueCase{"Fifteen", "15", true},
                                           GpoValueCase{"Nine", "9", true}, GpoValueCase{"Sixteen", "16", false},
                                           GpoValueCase{"Negative", "-1", false},
                                           GpoValueCase{"Trailing", "7abc", false},
                                           GpoValueCase{"Letters", "abc", false}, GpoValueCase{"Empty", "", false},
                                           GpoValueCase{"InjectedPairs", "1,51,15", false},
                                           GpoValueCase{"LeadingZero", "07", false},
                                           GpoValueCase{"Blank", "1 5", false}),
                         [](const auto& info) { return std::string(info.param.name); });

// B5&B20 is one key for two bands: it fills entry 5 and leaves entry 20 empty. 28B sits at 28 and
// 28A at 29, unlike the MIPI arrays.
TEST_F(AntConfigTable, TheK412PatternsGoToTheirBandEntries) {
  PutTable(Section("K412_ANT_CONFIG_TABLE_PARAM", {{"B1", "0"},
                                                   {"B3", "4096"},
                                                   {"B5&B20", "8192"},
                                                   {"B7", "12288"},
                                                   {"B8", "0"},
                                                   {"B28B", "4096"},
                                                   {"B28A", "8192"}}));
  ASSERT_TRUE(LoadK412AntConfigTable());
  EXPECT_STREQ(m_szK412AntValues[5], "8192");
  EXPECT_STREQ(m_szK412AntValues[20], "");
  EXPECT_STREQ(m_szK412AntValues[28], "4096");
  EXPECT_STREQ(m_szK412AntValues[29], "8192");
  // This list keeps the comma after its last value, unlike the K414 list.
  EXPECT_EQ(m_strAntConfigKeyValues, "B1,0,B3,4096,B5&B20,8192,B7,12288,B8,0,B28B,4096,B28A,8192,");
}

struct K412Case {
  const char* name;
  const char* key;
  const char* value;
  const char* box;
};

class K412Value : public AntConfigTable, public ::testing::WithParamInterface<K412Case> {};

TEST_P(K412Value, OutsideTheFourPatternsIsShownForItsBand) {
  std::vector<std::pair<std::string, std::string>> entries = {{"B1", "0"}, {"B3", "0"},   {"B5&B20", "0"}, {"B7", "0"},
                                                              {"B8", "0"}, {"B28B", "0"}, {"B28A", "0"}};
  for (auto& entry : entries) {
    // The key must match an entry exactly; otherwise all seven stay at the accepted 0, the load
    // succeeds and the test fails.
    if (entry.first == GetParam().key) entry.second = GetParam().value;
  }
  PutTable(Section("K412_ANT_CONFIG_TABLE_PARAM", entries));
  EXPECT_FALSE(LoadK412AntConfigTable());
  EXPECT_NE(MessageBoxes().find(std::string("text=") + GetParam().box + "\t"), std::string::npos) << MessageBoxes();
}

// 04096 and 0x1000 could both be read as 4096 yet are refused, so the spelling decides, not the
// number. The Missing case uses the value Error, which counts as an absent key, and its box says
// B28 without the sub-band letter.
INSTANTIATE_TEST_SUITE_P(
    Values, K412Value,
    ::testing::Values(
        K412Case{"LeadingZero", "B1", "04096",
                 "Please Check Band1 Value From AntConfigTable.ini.\\nThe Value Should Be One Of The Following "
                 "Values:\\n0\\n4096\\n8192\\n12288"},
        K412Case{"Hexadecimal", "B5&B20", "0x1000",
                 "Please Check Band5 & Band20 Value From AntConfigTable.ini.\\nThe Value Should Be One Of The "
                 "Following Values:\\n0\\n4096\\n8192\\n12288"},
        K412Case{"Empty", "B28A", "",
                 "Please Check Band28A Value From AntConfigTable.ini.\\nThe Value Should Be One Of The Following "
                 "Values:\\n0\\n4096\\n8192\\n12288"},
        K412Case{"Missing", "B28B", "Error", "Load B28 K412_ANT_CONFIG_TABLE_PARAM Error"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
