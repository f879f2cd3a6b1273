// The parameter fields of the GNSS and ACM items, and the check that keeps anything but the named
// tool and its plain arguments away from the command interpreter.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/globals.h"
#include "rfmeasure/outside_tool.h"

namespace {

using Fields = std::vector<std::string>;

struct SplitCase {
  const char* name;
  const char* param;
  Fields fields;
};

class SplitItemFieldsTest : public ::testing::TestWithParam<SplitCase> {};

TEST_P(SplitItemFieldsTest, SeparatorsRunsAndBlanks) {
  EXPECT_EQ(SplitItemFields(GetParam().param), GetParam().fields);
}

// Comma, # and $ separate fields, while blanks and colons inside a field stay, which keeps a tool
// command line together as the first field. A run of separators gives no empty fields:
// "GNSS,,60#35$$45" yields four fields, not six.
INSTANTIATE_TEST_SUITE_P(
    Table, SplitItemFieldsTest,
    ::testing::Values(
        SplitCase{"GnssTool", "OrvikGNSS.exe startmode=cold session=single:50:60,35,45",
                  {"OrvikGNSS.exe startmode=cold session=single:50:60", "35", "45"}},
        SplitCase{"AllThreeSeparatorsAndRuns", "GNSS,,60#35$$45", {"GNSS", "60", "35", "45"}},
        SplitCase{"FieldsTrimmed", " KestrelCMD.exe debug off \t, OK\r\n", {"KestrelCMD.exe debug off", "OK"}},
        SplitCase{"OnlySeparators", ",#$", {}}, SplitCase{"Empty", "", {}}),
    [](const ::testing::TestParamInfo<SplitCase>& info) { return std::string(info.param.name); });

// Two limits act here. The first field has 300 characters and keeps 255; its tail is dropped, not
// passed on as a field, since "1" follows. The copy of the whole text holds 511 characters, of
// which 303 come before the last field, so 208 of its 600 are left.
TEST(SplitItemFields, LongTextsAreCutToTheirBuffers) {
  const std::string field(300, 'x');
  const Fields fields = SplitItemFields((field + ",1," + std::string(600, 'y')).c_str());
  ASSERT_EQ(fields.size(), 3u);
  EXPECT_EQ(fields[0], std::string(255, 'x'));
  EXPECT_EQ(fields[1], "1");
  EXPECT_EQ(fields[2].size(), 511u - 303u) << "what is left of the 511 characters of the copy";
}

struct CommandCase {
  const char* name;
  const char* command;
  bool safe;
};

class SafeToolCommandTest : public ::testing::TestWithParam<CommandCase> {};

TEST_P(SafeToolCommandTest, OnlyTheToolWithPlainArguments) {
  EXPECT_EQ(IsSafeToolCommand(GetParam().command, "OrvikGNSS.exe"), GetParam().safe) << GetParam().command;
}

// The name must match in full, whatever its case: "OrvikGNSS.exe2 x" fails although it begins with
// the name. Letters, digits, = and : pass in the arguments, while one shell character, quote,
// backslash or line break is enough to reject the command.
INSTANTIATE_TEST_SUITE_P(
    Table, SafeToolCommandTest,
    ::testing::Values(CommandCase{"ColdStart", "OrvikGNSS.exe startmode=cold session=single:50:60", true},
                      CommandCase{"Periodic", "OrvikGNSS.exe startmode=hot session=periodic:1:10", true},
                      CommandCase{"NameInAnotherCase", "orvikgnss.exe startmode=warm", true},
                      CommandCase{"NameAlone", "OrvikGNSS.exe", true},
                      CommandCase{"SecondCommand", "OrvikGNSS.exe & del C:\\x", false},
                      CommandCase{"ChainedCommand", "OrvikGNSS.exe&&calc", false},
                      CommandCase{"Redirection", "OrvikGNSS.exe > C:\\Windows\\x", false},
                      CommandCase{"Pipe", "OrvikGNSS.exe | more", false},
                      CommandCase{"Quotes", "OrvikGNSS.exe \"a b\"", false},
                      CommandCase{"Caret", "OrvikGNSS.exe ^&calc", false},
                      CommandCase{"Variable", "OrvikGNSS.exe %PATH%", false},
                      CommandCase{"OtherProgram", "calc.exe startmode=cold", false},
                      CommandCase{"NameGrownLonger", "OrvikGNSS.exe2 x", false},
                      CommandCase{"PathOutOfTheFolder", "..\\..\\calc.exe", false},
                      CommandCase{"Backslash", "OrvikGNSS.exe ..\\x", false},
                      CommandCase{"LineBreak", "OrvikGNSS.exe\ncalc", false}),
    [](const ::testing::TestParamInfo<CommandCase>& info) { return std::string(info.param.name); });

// Leading blanks are skipped and reading stops at the first character that is no digit, as with
// atoi, but a number outside the int range ends at the nearest bound, where atoi's result is
// undefined.
TEST(LeadingInt, AtoisValueWithoutItsOverflow) {
  EXPECT_EQ(LeadingInt(" 38"), 38);
  EXPECT_EQ(LeadingInt("-7 dB"), -7);
  EXPECT_EQ(LeadingInt("abc"), 0);
  EXPECT_EQ(LeadingInt("99999999999999999999"), 2147483647);
  // The lowest int is written as a difference because 2147483648 does not fit an int, so its
  // negation would have a wider type.
  EXPECT_EQ(LeadingInt("-99999999999999999999"), -2147483647 - 1);
}

}  // namespace
