// Trim, StripEcho, the digit and range checks, checked number parsing and the bounded copies.
#include "core/text_helpers.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// Table-driven tests of the text helpers, each table paired with a parameterised test that feeds
// one row to the helper and compares both the return value and the text or number left behind.
// Null pointers get tests of their own beside the tables. The cases sit mostly at the edges: empty
// text, one step past a limit, bytes above 0x7F and numbers that would wrap in 32 bits. The copy
// test at the end reuses one buffer, so its steps depend on their order.
struct TrimCase {
  const char* name;
  std::string in;
  std::string out;
};

class TrimText : public ::testing::TestWithParam<TrimCase> {};

TEST_P(TrimText, CleansInPlace) {
  // The text sits in a larger buffer behind guard bytes, so a read or write outside it shows.
  char buffer[64];
  std::memset(buffer, '#', sizeof buffer);
  // The size plus one takes the terminating zero along; without it Trim would run on into the '#'
  // bytes behind the text.
  std::memcpy(buffer + 8, GetParam().in.c_str(), GetParam().in.size() + 1);
  // The returned pointer is the one passed in, even with leading blanks, so the text has to move
  // to the front: "  \tOK\r\n" becomes "OK" at the same address.
  EXPECT_EQ(Trim(buffer + 8), buffer + 8);
  EXPECT_EQ(std::string(buffer + 8), GetParam().out);
  EXPECT_EQ(std::string(buffer, 8), "########");
}

// The set of trimmed characters is not that of isspace: DEL goes at both ends, while vertical tab
// and form feed stay.
INSTANTIATE_TEST_SUITE_P(Table, TrimText,
                         ::testing::Values(TrimCase{"BlanksTabAndCrLf", "  \tOK\r\n", "OK"},
                                           TrimCase{"OnlyLineEnds", "\r\n\r\n", ""},
                                           TrimCase{"Empty", "", ""},
                                           TrimCase{"OneCharacter", "x", "x"},
                                           TrimCase{"Del", "\x7f" "a b\x7f", "a b"},
                                           TrimCase{"InnerBlanksKept", " a  b ", "a  b"},
                                           TrimCase{"OtherControlKept", "\va\f", "\va\f"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Trim, NullGivesNull) { EXPECT_EQ(Trim(nullptr), nullptr); }

struct EchoCase {
  const char* name;
  const char* command;
  const char* reply;
  const char* out;
};

class StripEchoText : public ::testing::TestWithParam<EchoCase> {};

// The cut is counted from the start of the reply, not from where the echo stands. With "ati7" and
// the reply "\r\nati7\r\nOK" four characters go, the line break and "at", which leaves "i7\r\nOK".
// A reply that does not contain the command comes back whole.
TEST_P(StripEchoText, CutsTheCommandsLengthFromTheStart) {
  EXPECT_STREQ(StripEcho(GetParam().command, GetParam().reply), GetParam().out);
}

INSTANTIATE_TEST_SUITE_P(
    Table, StripEchoText,
    ::testing::Values(EchoCase{"EchoFirst", "ati7", "ati7\r\nK416\r\nOK\r\n", "\r\nK416\r\nOK\r\n"},
                      EchoCase{"LineBreakBeforeEcho", "ati7", "\r\nati7\r\nOK", "i7\r\nOK"},
                      EchoCase{"NoEcho", "ati7", "\r\nOK\r\n", "\r\nOK\r\n"},
                      EchoCase{"CaseMatters", "ATI7", "ati7\r\nOK", "ati7\r\nOK"},
                      EchoCase{"ReplyIsTheCommand", "at", "at", ""},
                      EchoCase{"EmptyCommand", "", "OK", "OK"}),
    [](const auto& info) { return std::string(info.param.name); });

// The two flags are separate because a text can be all digits and still out of range, as 231 is
// with a maximum of 230.
struct RangeCase {
  const char* name;
  const char* text;
  int min;
  int max;
  bool digits;
  bool inRange;
};

class NumberChecks : public ::testing::TestWithParam<RangeCase> {};

TEST_P(NumberChecks, DigitsAndRange) {
  EXPECT_EQ(IsAllDigits(GetParam().text), GetParam().digits);
  EXPECT_EQ(IsValueInRange(GetParam().text, GetParam().min, GetParam().max), GetParam().inRange);
}

// 32767 is accepted although the maximum is 230. The two largest numbers are 2^32 + 230 and 2^32 +
// 32767: cut to 32 bits they would turn into accepted values, so they show that the check does not
// wrap. A sign is not a digit, which refuses -5 even in the range -10 to 10.
INSTANTIATE_TEST_SUITE_P(Table, NumberChecks,
                         ::testing::Values(RangeCase{"Special32767", "32767", 0, 230, true, true},
                                           RangeCase{"AboveMax", "231", 0, 230, true, false},
                                           RangeCase{"AtMin", "0", 0, 230, true, true},
                                           RangeCase{"AtMax", "230", 0, 230, true, true},
                                           RangeCase{"LeadingZeros", "00230", 0, 230, true, true},
                                           RangeCase{"Negative", "-5", -10, 10, false, false},
                                           RangeCase{"Plus", "+5", 0, 10, false, false},
                                           RangeCase{"Blank", "1 2", 0, 100, false, false},
                                           RangeCase{"Letter", "12a", 0, 100, false, false},
                                           RangeCase{"Empty", "", 0, 100, false, false},
                                           RangeCase{"HighByte", "1\xb2", 0, 100, false, false},
                                           RangeCase{"Beyond32Bits", "4294967526", 0, 230, true, false},
                                           RangeCase{"Wraps32767", "4295000063", 0, 230, true, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(NumberChecks, NullIsNoNumber) {
  EXPECT_FALSE(IsAllDigits(nullptr));
  EXPECT_FALSE(IsValueInRange(nullptr, 0, 1));
}

struct ParseCase {
  const char* name;
  const char* text;
  bool ok;
  int value;
};

class CheckedParse : public ::testing::TestWithParam<ParseCase> {};

TEST_P(CheckedParse, AcceptsOnlyWholeNumbersInRange) {
  // A start value that no row expects, so the comparison below proves that a refused text leaves
  // the output as it was.
  int value = -12345;
  EXPECT_EQ(ParseInt32(GetParam().text, &value), GetParam().ok);
  EXPECT_EQ(value, GetParam().ok ? GetParam().value : -12345);
}

// Unlike the digit check, parsing takes a sign and blanks around the number. Both ends of the
// 32-bit range are tried with their next neighbour: 2147483647 passes, 2147483648 does not. The
// value of a refused row is not used.
INSTANTIATE_TEST_SUITE_P(Table, CheckedParse,
                         ::testing::Values(ParseCase{"Plain", "3000", true, 3000},
                                           ParseCase{"BlanksAround", " \t42 ", true, 42},
                                           ParseCase{"Negative", "-1", true, -1},
                                           ParseCase{"Plus", "+7", true, 7},
                                           ParseCase{"Max", "2147483647", true, 2147483647},
                                           ParseCase{"Min", "-2147483648", true, INT32_MIN},
                                           ParseCase{"OverMax", "2147483648", false, 0},
                                           ParseCase{"UnderMin", "-2147483649", false, 0},
                                           ParseCase{"Huge", "99999999999999999999999", false, 0},
                                           ParseCase{"TrailingText", "12abc", false, 0},
                                           ParseCase{"SignOnly", "-", false, 0},
                                           ParseCase{"Empty", "", false, 0},
                                           ParseCase{"Hex", "0x10", false, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(CheckedParse, NullArguments) {
  int value = 0;
  EXPECT_FALSE(ParseInt32(nullptr, &value));
  EXPECT_FALSE(ParseInt32("1", nullptr));
}

// A buffer of 8 holds 7 characters and the zero. The longer text is cut to those 7 and reported
// with false, and the buffer stays terminated.
TEST(BoundedCopy, CutsAtTheBufferAndSaysSo) {
  char buffer[8];
  std::memset(buffer, '#', sizeof buffer);
  EXPECT_TRUE(CopyText(buffer, "1234567"));
  EXPECT_STREQ(buffer, "1234567");
  EXPECT_FALSE(CopyText(buffer, "123456789"));
  EXPECT_STREQ(buffer, "1234567");
  // A null source counts as empty text and succeeds; a null target fails whatever its stated size.
  EXPECT_TRUE(CopyText(buffer, nullptr));
  EXPECT_STREQ(buffer, "");
  EXPECT_FALSE(CopyText(nullptr, 4, "x"));

  char path[16];
  EXPECT_TRUE(FormatText(path, sizeof path, "%s\\%s", "C:\\a", "b.txt"));
  EXPECT_STREQ(path, "C:\\a\\b.txt");
  // The full path would take 18 characters; the buffer of 16 keeps the first 15 and the zero, and
  // the result is false.
  EXPECT_FALSE(FormatText(path, sizeof path, "%s\\%s", "C:\\a\\long", "name.txt"));
  EXPECT_EQ(std::strlen(path), sizeof path - 1);
}

}  // namespace
