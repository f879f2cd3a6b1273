// Log lines never carry the security access code.
#include "core/access_code_mask.h"

#include <gtest/gtest.h>

#include <string>

#include "core/globals.h"
#include "core/text_helpers.h"

namespace {

// Tables of input and expected text drive MaskAccessCode and IsAccessCodeForm, and each result is
// compared whole, so text around a code must survive unchanged. Masking is tested along two paths:
// the arguments of a code_verify call, which are hidden with no code configured by the test, and
// the codes held in the globals m_szAccessCode1 and m_szAccessCode2, which are hidden wherever
// they stand. The second path depends on global state, so tests that set the codes also empty them
// again.
struct MaskCase {
  // Doubles as the test name suffix through the lambda that ends the table, so it must be unique
  // within its table and hold only characters GoogleTest accepts in a name.
  const char* name;
  const char* text;
  const char* masked;
};

// GoogleTest finds this through the namespace of MaskCase and prints the row name in place of the
// raw bytes of the struct.
void PrintTo(const MaskCase& c, std::ostream* os) { *os << c.name; }

class AccessCodeMask : public ::testing::TestWithParam<MaskCase> {};

// The arguments are masked up to the last ")" of their line: a code that holds ")" leaks nothing.
TEST_P(AccessCodeMask, HidesTheArgumentsOfEveryCodeVerify) {
  // The std::string makes EXPECT_EQ compare characters; two char pointers would be compared by
  // address.
  EXPECT_EQ(std::string(MaskAccessCode(GetParam().text).GetString()), GetParam().masked);
}

// The mask has three stars whatever the length of the code. An unclosed call is masked to the end
// of its line and gets no ")" added, while text behind the last ")" such as "#OK#1000] PASS"
// stays.
INSTANTIATE_TEST_SUITE_P(
    Texts, AccessCodeMask,
    ::testing::Values(
        MaskCase{"Command", "at@sec:code_verify(3,{0x35,0x38,0x32})", "at@sec:code_verify(***)"},
        MaskCase{"EchoInAnAnswer", "at@sec:code_verify(3,{0x35})\r\r\nresult_cause = 5\r\n\r\nOK",
                 "at@sec:code_verify(***)\r\r\nresult_cause = 5\r\n\r\nOK"},
        MaskCase{"AnyCase", "AT@SEC:CODE_VERIFY(3,{0x35})", "AT@SEC:CODE_VERIFY(***)"},
        MaskCase{"TwoInOneLineUpToTheLastParen", "code_verify(1) and code_verify(2)", "code_verify(***)"},
        MaskCase{"Unclosed", "at@sec:code_verify(3,{0x35,0x38", "at@sec:code_verify(***"},
        MaskCase{"OtherCommands", "at@sec:status_info()", "at@sec:status_info()"},
        MaskCase{"CloseParenInsideTheCode", "at@sec:code_verify(3,{SECRET1)SECRET2})", "at@sec:code_verify(***)"},
        MaskCase{"CommandInsideALogLine", "Get Command Line[-at:at@sec:code_verify(3,{A)B})#OK#1000] PASS",
                 "Get Command Line[-at:at@sec:code_verify(***)#OK#1000] PASS"},
        MaskCase{"UnclosedUpToTheLineEnd", "code_verify(3,{S1\r\nOK", "code_verify(***\r\nOK"},
        MaskCase{"Empty", "", ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(AccessCodeMaskNull, GivesAnEmptyText) { EXPECT_TRUE(MaskAccessCode(nullptr).IsEmpty()); }

// The configured codes are masked wherever they stand, also where a module answer repeats them
// in another form.
class ConfiguredCodeMask : public ::testing::TestWithParam<MaskCase> {
 protected:
  // The first code holds the ASCII values of "12345", which is why the rows can write it as text,
  // hex pairs or a byte list. The rows for the second code depend on the value of
  // kDefaultAccessCode2 and must change with it.
  void SetUp() override {
    CopyText(m_szAccessCode1, "0x31,0x32,0x33,0x34,0x35");
    CopyText(m_szAccessCode2, kDefaultAccessCode2);
  }
  // The globals outlive the test; a code left here would mask "12345" in the text of later tests.
  void TearDown() override {
    m_szAccessCode1[0] = '\0';
    m_szAccessCode2[0] = '\0';
  }
};

TEST_P(ConfiguredCodeMask, HidesEveryFormOfTheCode) {
  EXPECT_EQ(std::string(MaskAccessCode(GetParam().text).GetString()), GetParam().masked);
}

// A match needs the full byte sequence: 31,32,33,34,36 stays because its fifth byte is not 35, and
// fourteen of the second code's fifteen digits stay too. Blanks, commas and line breaks between
// the bytes belong to the match, so a list split over two lines comes out as one.
INSTANTIATE_TEST_SUITE_P(
    Texts, ConfiguredCodeMask,
    ::testing::Values(MaskCase{"AsWritten", "code=0x31,0x32,0x33,0x34,0x35;", "code=***;"},
                      MaskCase{"OtherCaseAndBlanks", "code 0X31, 0X32, 0X33, 0X34, 0X35", "code ***"},
                      MaskCase{"AsItsBytesSpell", "+SEC: 12345 OK", "+SEC: *** OK"},
                      MaskCase{"AsHexDigits", "key 3132333435 / 31 32 33 34 35", "key *** / ***"},
                      MaskCase{"PartOfTheSecondCodeStays", "72588275287752", "72588275287752"},
                      MaskCase{"SecondCodeSpelt", "725882752877528", "***"},
                      MaskCase{"PartOfACodeStays", "1234 0x31,0x32", "1234 0x31,0x32"},
                      MaskCase{"BytesApartByBlanks", "+SEC: 0x31 0x32 0x33 0x34 0x35\r\nOK", "+SEC: ***\r\nOK"},
                      MaskCase{"HexPairsApartByCommas", "got 31,32,33,34,35.", "got ***."},
                      MaskCase{"ListSplitOverTwoLines", "code_check({0x31,0x32,0x33,\r\n0x34,0x35})\r\nOK",
                               "code_check({***})\r\nOK"},
                      MaskCase{"PairsSplitOverTwoLines", "{31, 32,\n33, 34, 35}", "{***}"},
                      MaskCase{"SecondCodeApartByBlanks",
                               "0x37 0x32 0x35 0x38 0x38 0x32 0x37 0x35 0x32 0x38 0x37 0x37 0x35 0x32 0x38", "***"},
                      MaskCase{"PartOfACodeApartByBlanksStays", "0x31 0x32 0x33 0x34", "0x31 0x32 0x33 0x34"},
                      MaskCase{"AnotherByteEndsTheMatch", "31,32,33,34,36", "31,32,33,34,36"}),
    [](const auto& info) { return std::string(info.param.name); });

// A code changed between two lines (settings read again, a test station's new code): the next
// line is masked with the new code, and the old one is shown as the plain text it now is.
TEST(AccessCodeMaskChange, FollowsTheConfiguredCodes) {
  CopyText(m_szAccessCode1, "0x31,0x32,0x33,0x34,0x35");
  // With the second code empty, only the first can account for the mask in the next check.
  m_szAccessCode2[0] = '\0';
  EXPECT_EQ(std::string(MaskAccessCode("12345 67890").GetString()), "*** 67890");
  CopyText(m_szAccessCode1, "0x36,0x37,0x38,0x39,0x30");
  EXPECT_EQ(std::string(MaskAccessCode("12345 67890").GetString()), "12345 ***");
  // The second code now holds the value the first one had at the start, so both numbers are hidden
  // at once.
  CopyText(m_szAccessCode2, "0x31,0x32,0x33,0x34,0x35");
  EXPECT_EQ(std::string(MaskAccessCode("12345 67890").GetString()), "*** ***");
  // Empty codes must match nothing. This also leaves the globals clean, as no fixture does it for
  // this test.
  m_szAccessCode1[0] = '\0';
  m_szAccessCode2[0] = '\0';
  EXPECT_EQ(std::string(MaskAccessCode("12345 67890").GetString()), "12345 67890");
}

struct FormCase {
  const char* name;
  const char* code;
  bool valid;
};

class AccessCodeForm : public ::testing::TestWithParam<FormCase> {};

TEST_P(AccessCodeForm, OnlyHexBytesSeparatedByCommas) { EXPECT_EQ(IsAccessCodeForm(GetParam().code), GetParam().valid); }

// Each byte is "0x" and exactly two hex digits in either case, joined by single commas. The form
// is stricter than the masking, which also recognises blanks between bytes. A brace or parenthesis
// is refused; inside code_verify(3,{...}) it would close the argument list early.
INSTANTIATE_TEST_SUITE_P(
    Table, AccessCodeForm,
    ::testing::Values(FormCase{"Default", kDefaultAccessCode1, true}, FormCase{"OneByte", "0xAf", true},
                      FormCase{"Empty", "", false}, FormCase{"Null", nullptr, false},
                      FormCase{"CloseParen", "0x31)0x32", false}, FormCase{"Brace", "0x31},{0x32", false},
                      FormCase{"Blank", "0x31, 0x32", false}, FormCase{"TrailingComma", "0x31,", false},
                      FormCase{"OneDigit", "0x3", false}, FormCase{"NotHex", "0x3G", false},
                      FormCase{"Text", "SECRET1)SECRET2", false}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
