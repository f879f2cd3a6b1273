// The command line: aliases, the recognised options, the option buffer and the parameters cut
// out of it, each bounded by its buffer.
#include "command_line.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/globals.h"

namespace {

struct AliasCase {
  const char* name;
  const char* line;
  AliasResult result;
  const char* rewritten;
};

class AliasTest : public ::testing::TestWithParam<AliasCase> {};

TEST_P(AliasTest, RewritesTheWholeLine) {
  const AliasCase& c = GetParam();
  plat::CString line(c.line);
  plat::CString saved;
  EXPECT_EQ(ApplyAliases(line, saved), c.result);
  EXPECT_STREQ(line.GetString(), c.rewritten);
  if (c.result != ALIAS_NONE) {
    EXPECT_STREQ(saved.GetString(), c.line);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Lines, AliasTest,
    ::testing::Values(AliasCase{"DprUpper", "-f:DPR", ALIAS_APPLIED, "-f:BODYSAR"},
                      AliasCase{"DprLower", "-f:dpr,enable", ALIAS_APPLIED, "-f:BODYSAR,enable"},
                      AliasCase{"DprMixed", "-f:Dpr", ALIAS_MIXED_CASE, "-f:Dpr"},
                      AliasCase{"DprInProgramPath", "C:\\DPR\\tessari\\T.exe -f:DPR", ALIAS_APPLIED,
                                "C:\\BODYSAR\\tessari\\T.exe -f:BODYSAR"},
                      AliasCase{"TasUpper", "-f:TAS,CONTROL", ALIAS_APPLIED, "-f:RTSAR,CONTROL"},
                      AliasCase{"TasLower", "-f:tas", ALIAS_APPLIED, "-f:RTSAR"},
                      AliasCase{"TasMixed", "-f:Tas", ALIAS_MIXED_CASE, "-f:Tas"},
                      AliasCase{"DprBeforeTas", "-f:DPR -f:TAS", ALIAS_APPLIED, "-f:BODYSAR -f:TAS"},
                      AliasCase{"NoAlias", "-f:MODEL", ALIAS_NONE, "-f:MODEL"}),
    [](const ::testing::TestParamInfo<AliasCase>& info) { return std::string(info.param.name); });

TEST(RecognisedOptionTest, FindsAnOptionAnywhereWithoutRegardToCase) {
  EXPECT_TRUE(IsRecognisedOption("C:\\x\\TESSARI_MT_V1.0.7.1.exe -f:GPS"));
  EXPECT_TRUE(IsRecognisedOption("-F:check_access_level_off"));
  EXPECT_TRUE(IsRecognisedOption("-AT:[AT#OK#3000]"));
  EXPECT_TRUE(IsRecognisedOption("-s:skeleton.ini"));
  EXPECT_FALSE(IsRecognisedOption("-f:UNKNOWN"));
  EXPECT_FALSE(IsRecognisedOption("-at[AT#OK#3000]"));
  EXPECT_FALSE(IsRecognisedOption(""));
}

class CmdLineBufferTest : public ::testing::Test {
 protected:
  void Fill(const std::string& line) { FillCmdLineBuffer(plat::CString(line.c_str())); }
};

TEST_F(CmdLineBufferTest, ALineLongerThanTheBufferIsCutToIt) {
  Fill("-f:MODEL " + std::string(3000, 'x'));
  EXPECT_EQ(std::strlen(m_szCmdLineBuffer), static_cast<std::size_t>(kCmdLineSize - 1));
  EXPECT_EQ(std::string(m_szCmdLineBuffer, 9), "-f:MODEL ");
  Fill("-f:IMEI");
  EXPECT_STREQ(m_szCmdLineBuffer, "-f:IMEI");
}

TEST_F(CmdLineBufferTest, AtParameterIsTheTextBetweenTheFirstOpenAndTheLastCloseBracket) {
  char szParam[kParamSize];
  Fill("-at:[at+bodysaron=1#OK#5000]");
  ASSERT_TRUE(TakeAtParameter(szParam));
  EXPECT_STREQ(szParam, "at+bodysaron=1#OK#5000");

  Fill("  -at:[AT+X=[1,2]#OK#3000]  \r\n");
  ASSERT_TRUE(TakeAtParameter(szParam));
  EXPECT_STREQ(szParam, "AT+X=[1,2]#OK#3000");

  Fill("-at:]AT#OK#3000[");
  ASSERT_TRUE(TakeAtParameter(szParam));
  EXPECT_STREQ(szParam, "");

  Fill("-at:[]");
  ASSERT_TRUE(TakeAtParameter(szParam));
  EXPECT_STREQ(szParam, "");
}

TEST_F(CmdLineBufferTest, AtParameterWithoutBothBracketsIsRefused) {
  char szParam[kParamSize];
  for (const char* line : {"-at:AT#OK#3000", "-at:[AT#OK#3000", "-at:AT#OK#3000]"}) {
    Fill(line);
    ::testing::internal::CaptureStdout();
    EXPECT_FALSE(TakeAtParameter(szParam)) << line;
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), std::string("m_szCmdLineBuffer:") + line + " error\n");
  }
}

TEST_F(CmdLineBufferTest, AtParameterLongerThanItsBufferIsCutToIt) {
  char szParam[kParamSize];
  Fill("-at:[" + std::string(900, 'A') + "#OK#3000]");
  ASSERT_TRUE(TakeAtParameter(szParam));
  EXPECT_EQ(std::string(szParam), std::string(kParamSize - 1, 'A'));
}

TEST_F(CmdLineBufferTest, TailIsTheTextAfterTheFirstCommaUpToALineEnd) {
  char szParam[kParamSize];
  Fill("-f:WCDMA_RX,RSSI_MAIN,1,10700,-70,20");
  ASSERT_TRUE(TakeTail(szParam));
  EXPECT_STREQ(szParam, "RSSI_MAIN,1,10700,-70,20");

  Fill("C:\\a,b\\T.exe -f:PSENSOR,500,10000,2");
  ASSERT_TRUE(TakeTail(szParam));
  EXPECT_STREQ(szParam, "b\\T.exe -f:PSENSOR,500,10000,2");

  Fill("-f:PSENSOR,\r\n 500 ,10\t2");
  ASSERT_TRUE(TakeTail(szParam));
  EXPECT_STREQ(szParam, "500 ,10");

  Fill("-f:PSENSOR," + std::string(700, '9'));
  ASSERT_TRUE(TakeTail(szParam));
  EXPECT_EQ(std::string(szParam), std::string(kParamSize - 1, '9'));
}

TEST_F(CmdLineBufferTest, TailIsRefusedWithoutCommaOrWithNothingAfterIt) {
  char szParam[kParamSize];
  Fill("-f:PSENSOR");
  ::testing::internal::CaptureStdout();
  EXPECT_FALSE(TakeTail(szParam));
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "m_szCmdLineBuffer:-f:PSENSOR fail\n");

  Fill("-f:PSENSOR,  ");
  ::testing::internal::CaptureStdout();
  EXPECT_FALSE(TakeTail(szParam));
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "szParam[1]: token fail\n");
}

TEST_F(CmdLineBufferTest, ToolTailRunsFromTheWordToTheEndAndIsCutToItsBuffer) {
  char szParam[kToolParamSize];
  Fill("-f:GNSS,60,35,45");
  TakeToolTail("GNSS", szParam);
  EXPECT_STREQ(szParam, "GNSS,60,35,45");

  Fill("-f:gnss,60,35,45");
  TakeToolTail("GNSS", szParam);
  EXPECT_STREQ(szParam, "-f:gnss,60,35,45");

  Fill("-f:OrvikGNSS.exe " + std::string(400, 's'));
  TakeToolTail("OrvikGNSS.exe", szParam);
  EXPECT_EQ(std::strlen(szParam), static_cast<std::size_t>(kToolParamSize - 1));
  EXPECT_EQ(std::string(szParam, 14), "OrvikGNSS.exe ");
}

}  // namespace
