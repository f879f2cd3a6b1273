// The option dispatch without a module: lines that no row serves end with the command-line error
// message and no item, an "-at:" option without its brackets is a parameter error before any item runs.
#include "option_dispatch.h"

#include <gtest/gtest.h>

#include <string>

#include "command_line.h"
#include "core/globals.h"
#include "core/text_helpers.h"


namespace {

struct DispatchCase {
  const char* name;
  const char* line;
  DispatchEnd end;
  const char* console;  // the console's first line
};

class OptionDispatchTest : public ::testing::TestWithParam<DispatchCase> {};

TEST_P(OptionDispatchTest, EndsAsTheFirstMatchingRowSays) {
  const DispatchCase& c = GetParam();
  CopyText(m_szModel, "K414");
  FillCmdLineBuffer(plat::CString(c.line));
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(DispatchOption(), c.end);
  const std::string console = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(console.substr(0, console.find('\n') + 1), c.console) << console;
}

INSTANTIATE_TEST_SUITE_P(
    Lines, OptionDispatchTest,
    ::testing::Values(
        DispatchCase{"RecognisedButUnserved", "-f:GPS", DISPATCH_NO_ITEM, "set command line error,please key\" - h:help\" to help.\n"},
        DispatchCase{"NoOptionAtAll", "C:\\tool\\TESSARI_MT_V1.0.7.1.exe", DISPATCH_NO_ITEM,
                     "set command line error,please key\" - h:help\" to help.\n"},
        DispatchCase{"AtWithoutBrackets", "-AT:at+cgmr#OK#3000", DISPATCH_PARAM_ERROR, "m_szCmdLineBuffer:-AT:at+cgmr#OK#3000 error\n"},
        DispatchCase{"AtWithOnlyAnOpeningBracket", "x -at:[ATI#OK#3000", DISPATCH_PARAM_ERROR,
                     "m_szCmdLineBuffer:x -at:[ATI#OK#3000 error\n"}),
    [](const ::testing::TestParamInfo<DispatchCase>& info) { return std::string(info.param.name); });

}  // namespace
