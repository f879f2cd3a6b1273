// Reading levels out of the module's answers and writing them: each answer layout against good,
// malformed and extreme answers, the number forms at their edges, the two-decimal text that must
// fit its 20 bytes, and the window.
#include "rfmeasure/rx_levels.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>
#include <string>

namespace {

struct DecimalCase {
  const char* name;
  const char* text;
  // When this is false, the value of the case is not compared.
  bool ok;
  double value;
};
void PrintTo(const DecimalCase& c, std::ostream* os) { *os << c.name; }

class LeadingDecimal : public ::testing::TestWithParam<DecimalCase> {};

TEST_P(LeadingDecimal, ReadsOnlyADecimalNumberAtTheStart) {
  const DecimalCase& c = GetParam();
  // No case expects this value, so a reader that reports success without storing a number is
  // caught.
  double value = -12345;
  EXPECT_EQ(ReadLeadingDecimal(c.text, &value), c.ok);
  if (c.ok) {
    EXPECT_DOUBLE_EQ(value, c.value);
  }
}

// The reader is narrower than strtod, which would take 0x10 as 16 and accept nan and inf. At least
// one digit is needed before an exponent counts, so "-.e5" is refused. An exponent without digits
// is left unread: "7e+" gives 7. Text after the number does no harm, but a number beyond the range
// of a double, such as 1e999, is refused rather than read as infinity.
INSTANTIATE_TEST_SUITE_P(
    Texts, LeadingDecimal,
    ::testing::Values(DecimalCase{"Negative", "-60.5", true, -60.5},
                      DecimalCase{"LineBreaksBefore", " \r\n\t12", true, 12},
                      DecimalCase{"StopsAtTheBrace", "1000}", true, 1000},
                      DecimalCase{"PointFirst", ".5", true, 0.5},
                      DecimalCase{"PointLast", "5.", true, 5},
                      DecimalCase{"Exponent", "1e3x", true, 1000},
                      DecimalCase{"ExponentWithoutDigitsIsNotPartOfIt", "7e+", true, 7},
                      DecimalCase{"HugeButFinite", "1e300", true, 1e300},
                      DecimalCase{"BeyondDouble", "1e999", false, 0},
                      DecimalCase{"HexStopsAfterTheZero", "0x10", true, 0},
                      DecimalCase{"NotANumber", "nan", false, 0},
                      DecimalCase{"Infinity", "inf", false, 0},
                      DecimalCase{"Word", "OK", false, 0},
                      DecimalCase{"Empty", "", false, 0},
                      DecimalCase{"SignAlone", "-", false, 0},
                      DecimalCase{"PointAlone", "-.e5", false, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// The fraction is cut off, not rounded: -70.9 gives -70. Text without a number gives 0, so a
// caller cannot tell it from a real zero. Values too large for 32 bits stop at the nearest bound
// instead of wrapping round.
TEST(LeadingInteger, ReadsLikeTheToolsIntegerFieldsAndStopsAtThe32BitBounds) {
  EXPECT_EQ(ReadLeadingInteger("10700"), 10700);
  EXPECT_EQ(ReadLeadingInteger(" -70"), -70);
  EXPECT_EQ(ReadLeadingInteger("-70.9dBm"), -70);
  EXPECT_EQ(ReadLeadingInteger("abc"), 0);
  EXPECT_EQ(ReadLeadingInteger(""), 0);
  EXPECT_EQ(ReadLeadingInteger("99999999999999999999999"), 2147483647);
  // The minus applies to the literal 2147483648, which is one more than a 32-bit int can hold,
  // hence the 64-bit suffix.
  EXPECT_EQ(ReadLeadingInteger("-99999999999999999999999"), -2147483648LL);
}

struct LevelCase {
  const char* name;
  double level;
  // True when the level is an amount without its sign, as ReadMagnitudeAfterMinus gives it; the
  // minus is then written in front, so 60 becomes -60.00.
  bool magnitude;
  const char* text;  // null: not written
};
void PrintTo(const LevelCase& c, std::ostream* os) { *os << c.name; }

class LevelText : public ::testing::TestWithParam<LevelCase> {};

TEST_P(LevelText, IsWrittenWithTwoDecimalsOrNotAtAll) {
  const LevelCase& c = GetParam();
  char szValue[kRxValueSize];
  // The buffer starts without a terminator, so the comparison below also shows that WriteLevel
  // ends the text itself and leaves an empty string when it refuses a level.
  std::fill(std::begin(szValue), std::end(szValue), 'x');
  EXPECT_EQ(WriteLevel(c.level, c.magnitude, szValue), c.text != nullptr);
  EXPECT_STREQ(szValue, c.text != nullptr ? c.text : "");
}

// The length limit follows from 20 bytes with the terminator. 1e15 has 16 digits, and with the
// point and two decimals that makes 19 characters, which just fits; 1e16 needs 20 and is refused.
// The minus of a magnitude costs one digit, so there the limit is 1e14. Sixteenths and eighths are
// exact in binary, so 0.125 is a true tie and goes to the even 0.12, while 0.1875 rounds up to
// 0.19.
INSTANTIATE_TEST_SUITE_P(
    Levels, LevelText,
    ::testing::Values(LevelCase{"Plain", -60.5, false, "-60.50"},
                      LevelCase{"Magnitude", 960 * 0.0625, true, "-60.00"},
                      LevelCase{"OneSixteenthRoundsDown", 0.0625, false, "0.06"},
                      LevelCase{"TieRoundsToEven", 2 * 0.0625, false, "0.12"},
                      LevelCase{"ThreeSixteenthsRoundUp", 3 * 0.0625, false, "0.19"},
                      LevelCase{"EighthsOfK412", -3201 * 0.125, false, "-400.12"},
                      LevelCase{"LongestThatFits", 1e15, false, "1000000000000000.00"},
                      LevelCase{"OneDigitTooLong", 1e16, false, nullptr},
                      LevelCase{"LongestMagnitudeThatFits", 1e14, true, "-100000000000000.00"},
                      LevelCase{"MagnitudeOneDigitTooLong", 1e15, true, nullptr},
                      LevelCase{"HugeAnswer", 1e300 * 0.0625, false, nullptr},
                      LevelCase{"Infinite", std::numeric_limits<double>::infinity(), false, nullptr},
                      LevelCase{"NotANumber", std::nan(""), true, nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

// Both limits belong to the window. The level is passed as its two-decimal text, so one hundredth
// is the smallest step that can fall outside. A limit of n/a, in either case of letters, leaves
// that side open.
TEST(Window, ALevelOnALimitPassesAndOneHundredthBeyondFails) {
  EXPECT_FALSE(IsOutsideWindow("-50.00", "-90", "-50"));
  EXPECT_FALSE(IsOutsideWindow("-90.00", "-90", "-50"));
  EXPECT_TRUE(IsOutsideWindow("-49.99", "-90", "-50"));
  EXPECT_TRUE(IsOutsideWindow("-90.01", "-90", "-50"));
  EXPECT_FALSE(IsOutsideWindow("-200.00", "n/a", "-50")) << "no lower bound";
  EXPECT_FALSE(IsOutsideWindow("10.00", "-90", "N/A")) << "no upper bound";
}

// --- answer layouts ---

struct LayoutCase {
  const char* name;
  // All readers are brought to this one signature, so that a single table can hold every layout.
  // Those that take a further argument get it from the small wrappers below.
  RxRead (*read)(const char*, double*);
  const char* answer;
  RxRead result;
  double level;
};
void PrintTo(const LayoutCase& c, std::ostream* os) { *os << c.name; }

// The main level ends at the comma and the diversity level at the brace. Both return the amount
// after the minus, 960 for -960, and the sign has to be put back when the level is written.
RxRead Main(const char* a, double* v) { return ReadMagnitudeAfterMinus(a, false, v); }
RxRead Diversity(const char* a, double* v) { return ReadMagnitudeAfterMinus(a, true, v); }
RxRead BraceFirst(const char* a, double* v) { return ReadBraceLevel(a, RX_BRACE_FIRST, v); }
RxRead BraceSecond(const char* a, double* v) { return ReadBraceLevel(a, RX_BRACE_SECOND, v); }
// It reports 0 as the level without reading the braces, but the status before them must still be
// 0.
RxRead BraceNone(const char* a, double* v) { return ReadBraceLevel(a, RX_BRACE_NONE, v); }
// Line breaks are not among the separators. In an answer with an echo, the echo and the label
// before the blank together form the first token, which makes the number the second.
RxRead SecondOfEqualsCommaBlank(const char* a, double* v) { return ReadSecondToken(a, "=, ", v); }
// The index counts from zero and the echo is token 0, so 1 is the first level of the list and 2
// the second.
RxRead ListSecond(const char* a, double* v) { return ReadListToken(a, 1, v); }
RxRead ListThird(const char* a, double* v) { return ReadListToken(a, 2, v); }

class AnswerLayout : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(AnswerLayout, GivesTheLevelOrSaysWhyNot) {
  const LayoutCase& c = GetParam();
  // Like the start value in the decimal test, this shows whether a reader that reports success has
  // really stored a level.
  double level = -12345;
  EXPECT_EQ(c.read(c.answer, &level), c.result);
  if (c.result == RX_READ_OK) {
    EXPECT_DOUBLE_EQ(level, c.level);
  }
}

// NO_TOKEN means that the place of the level is missing, UNREADABLE that something stands there
// which is not a number. The brace layout adds BAD_STATUS: the answer needs a 0, a blank and then
// the braces, so "1 {{", "0{{" and a 0 without braces are all refused before any level is read. In
// the first case the -1120 belongs to the echo and the search for the minus starts after the first
// word, so the result is 960.
INSTANTIATE_TEST_SUITE_P(
    Layouts, AnswerLayout,
    ::testing::Values(
        // The first word may hold a minus sign of its own (the echo of the expected level).
        LayoutCase{"MainAfterTheEcho", Main, "at@xns:nonsig_rssi(-1120)\r\n+XNS: -960,-975}\r\nOK", RX_READ_OK, 960},
        LayoutCase{"DiversityRunsToTheBrace", Diversity, "+XNS: {-975}\r\nOK", RX_READ_OK, 975},
        LayoutCase{"NoMinusAfterTheFirstWord", Main, "at@xns:nonsig_rssi(-1120)\r\nOK", RX_READ_NO_TOKEN, 0},
        LayoutCase{"OneWordOnly", Main, "OK", RX_READ_NO_TOKEN, 0},
        LayoutCase{"MinusAtTheEnd", Main, "+XNS: -", RX_READ_NO_TOKEN, 0},
        LayoutCase{"NoNumberAfterTheMinus", Main, "+XNS: -abc,OK", RX_READ_UNREADABLE, 0},
        LayoutCase{"EmptyAnswer", Diversity, "", RX_READ_NO_TOKEN, 0},
        LayoutCase{"BraceFirst", BraceFirst, "at@rx_rssi(1)\r\n0 {{-960,-976}}\r\nOK", RX_READ_OK, -960},
        LayoutCase{"BraceSecondWithCarriageReturn", BraceSecond, "at@rx_rssi(1)\r\n0 {{-960,-976}}\r\nOK",
                   RX_READ_OK, -976},
        LayoutCase{"BraceStatusNotZero", BraceFirst, "1 {{-960,-976}}\r\nOK", RX_READ_BAD_STATUS, 0},
        LayoutCase{"NoBraceLine", BraceFirst, "0\r\nOK", RX_READ_BAD_STATUS, 0},
        LayoutCase{"StatusGluedToBraces", BraceFirst, "0{{-960,-976}}", RX_READ_BAD_STATUS, 0},
        LayoutCase{"BraceNoneReadsZero", BraceNone, "0 {{-960,-976}}", RX_READ_OK, 0},
        LayoutCase{"BraceNoneStillNeedsTheStatus", BraceNone, "2 {{-960,-976}}", RX_READ_BAD_STATUS, 0},
        LayoutCase{"BraceSecondMissing", BraceSecond, "0 {{-960}}", RX_READ_UNREADABLE, 0},
        LayoutCase{"BracePairMissing", BraceFirst, "0 {}", RX_READ_UNREADABLE, 0},
        LayoutCase{"BraceNotANumber", BraceFirst, "0 {{x,-976}}", RX_READ_UNREADABLE, 0},
        LayoutCase{"SecondTokenAfterEquals", SecondOfEqualsCommaBlank, "RSSI=-960,-976", RX_READ_OK, -960},
        LayoutCase{"SecondTokenAfterTheEchoLine", SecondOfEqualsCommaBlank,
                   "at@gcal:get_rxlev()\r\n+RXLEV: 640\r\nOK", RX_READ_OK, 640},
        LayoutCase{"SecondTokenMissing", SecondOfEqualsCommaBlank, "OK", RX_READ_NO_TOKEN, 0},
        LayoutCase{"SecondTokenNotANumber", SecondOfEqualsCommaBlank, "RSSI = high", RX_READ_UNREADABLE, 0},
        LayoutCase{"ListPassesTheEcho", ListSecond, "at@ecal:ecal_rx_rssi()\r\n-3200,-3360\r\nOK", RX_READ_OK, -3200},
        LayoutCase{"ListTakesTheNext", ListThird, "at@ecal:ecal_rx_rssi()\r\n-3200,-3360\r\nOK", RX_READ_OK, -3360},
        LayoutCase{"ListTooShort", ListThird, "at@ecal:ecal_rx_rssi()\r\n-3200", RX_READ_NO_TOKEN, 0},
        LayoutCase{"BeforeBracket", ReadTokenBeforeBracket, "+UCAL: 0, -60.5 [dBm]\r\nOK", RX_READ_OK, -60.5},
        LayoutCase{"BeforeBracketWithoutComma", ReadTokenBeforeBracket, "+UCAL: -60.5", RX_READ_NO_TOKEN, 0},
        LayoutCase{"BeforeBracketOnlyCommas", ReadTokenBeforeBracket, ",,,", RX_READ_NO_TOKEN, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// The line an answer form names: found among the echo and lines of other senders, or none.
TEST(AnswerLine, IsTheFirstLineStartingWithTheFormsWord) {
  // The word must begin the line, apart from blanks before it. The echo holds nonsig_rssi after
  // at@xns: and the +CIEV line holds rxlev after its own label, so neither is taken. The line
  // comes back without leading blanks and line end. An empty word finds nothing, although every
  // line could be said to start with it.
  const struct {
    const char* answer;
    const char* word;
    const char* line;
  } cases[] = {
      {"at@xns:nonsig_rssi(-1120)\r\r\nnonsig_rssi: {{-960,0}}\r\n\r\nOK\r\n", "nonsig_rssi:", "nonsig_rssi: {{-960,0}}"},
      {"\r\n+CREG: 1\r\nat@xns:nonsig_rssi(-1120)\r\r\nnonsig_rssi: {{-960,0}}\r\nOK", "nonsig_rssi:",
       "nonsig_rssi: {{-960,0}}"},
      {"at@xns:nonsig_rssi(-1120)\r\r\nOK\r\n", "nonsig_rssi:", ""},
      {"\r\n  rxlev = 640\r\nOK", "rxlev", "rxlev = 640"},
      {"\r\n+CIEV: rxlev = 640\r\nOK", "rxlev", ""},
      {"rx_ant_rssi: 1, -60.5 [dBm]", "rx_ant_rssi:", "rx_ant_rssi: 1, -60.5 [dBm]"},
      {"", "rxlev", ""},
      {"rxlev = 1", "", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(AnswerLine(c.answer, c.word), c.line) << c.answer;
  // A null answer is treated like an empty one.
  EXPECT_EQ(AnswerLine(nullptr, "rxlev"), "");
}

}  // namespace
