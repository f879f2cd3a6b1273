// The one ASCII case folding and trimming the testbed and the platform layer share.
#include "protocol/text.h"

#include <gtest/gtest.h>

namespace testbed {
namespace {

TEST(CaseFolding, ChangesAsciiLettersOnlyWhateverTheLocale) {
  // Windows-1252 and UTF-8 bytes above 0x7F and the characters next to the letter ranges stay.
  EXPECT_EQ(ToLowerAscii("AZaz@[`{09 \xC4\xE4\xC3\x84"), "azaz@[`{09 \xC4\xE4\xC3\x84");
  EXPECT_EQ(ToUpperAscii("AZaz@[`{09 \xC4\xE4\xC3\xA4"), "AZAZ@[`{09 \xC4\xE4\xC3\xA4");
  static_assert(ToLowerAscii(u'Q') == u'q' && ToLowerAscii(u'\u00C4') == u'\u00C4');
  static_assert(ToUpperAscii(u'q') == u'Q' && ToUpperAscii(u'\u00E4') == u'\u00E4');
  static_assert(ToLowerAscii(static_cast<char>(0xC4)) == static_cast<char>(0xC4));
}

TEST(CaseFolding, EqualsNoCaseComparesWholeTextsFolded) {
  EXPECT_TRUE(EqualsNoCase("SOFTWARE\\Wow6432Node", "software\\WOW6432NODE"));
  EXPECT_TRUE(EqualsNoCase("", ""));
  EXPECT_FALSE(EqualsNoCase("abc", "abcd"));
  EXPECT_FALSE(EqualsNoCase("@", "`"));  // 0x40 and 0x60 differ by the case bit but are no letters
  EXPECT_FALSE(EqualsNoCase("\xC4", "\xE4"));
}

struct TrimCase {
  const char* name;
  std::string_view text;
  std::string_view characters;
  std::string_view trimmed;
};

class Trimming : public ::testing::TestWithParam<TrimCase> {};

TEST_P(Trimming, RemovesTheCharactersAtBothEndsOnly) {
  EXPECT_EQ(Trim(GetParam().text, GetParam().characters), GetParam().trimmed);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Trimming,
    ::testing::Values(TrimCase{"BlanksAtBothEnds", " \t key = value \t", kBlanks, "key = value"},
                      TrimCase{"BlanksKeepLineEnds", " value\r\n", kBlanks, "value\r\n"},
                      TrimCase{"WhitespaceTakesLineEnds", "\r\n value \r\n\v\f", kWhitespace, "value"},
                      TrimCase{"OnlyBlanks", " \t \t", kBlanks, ""}, TrimCase{"Empty", "", kBlanks, ""},
                      TrimCase{"NothingToTrim", "a b", kBlanks, "a b"}),
    [](const ::testing::TestParamInfo<TrimCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace testbed
