// Log lines never carry the security access code.
#include "core/access_code_mask.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct MaskCase {
  const char* name;
  const char* text;
  const char* masked;
};

void PrintTo(const MaskCase& c, std::ostream* os) { *os << c.name; }

class AccessCodeMask : public ::testing::TestWithParam<MaskCase> {};

TEST_P(AccessCodeMask, HidesTheArgumentsOfEveryCodeVerify) {
  EXPECT_EQ(std::string(MaskAccessCode(GetParam().text).GetString()), GetParam().masked);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, AccessCodeMask,
    ::testing::Values(
        MaskCase{"Command", "at@sec:code_verify(3,{0x35,0x38,0x32})", "at@sec:code_verify(***)"},
        MaskCase{"EchoInAnAnswer", "at@sec:code_verify(3,{0x35})\r\r\nresult_cause = 5\r\n\r\nOK",
                 "at@sec:code_verify(***)\r\r\nresult_cause = 5\r\n\r\nOK"},
        MaskCase{"AnyCase", "AT@SEC:CODE_VERIFY(3,{0x35})", "AT@SEC:CODE_VERIFY(***)"},
        MaskCase{"TwoInOneLine", "code_verify(1) and code_verify(2)", "code_verify(***) and code_verify(***)"},
        MaskCase{"Unclosed", "at@sec:code_verify(3,{0x35,0x38", "at@sec:code_verify(***"},
        MaskCase{"OtherCommands", "at@sec:status_info()", "at@sec:status_info()"},
        MaskCase{"Empty", "", ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(AccessCodeMaskNull, GivesAnEmptyText) { EXPECT_TRUE(MaskAccessCode(nullptr).IsEmpty()); }

}  // namespace
