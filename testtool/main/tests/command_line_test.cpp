// The command line: aliases, the recognised options, the option buffer and the parameters cut
// out of it; a line or parameter longer than its buffer is refused whole, never cut.
#include "command_line.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/globals.h"

namespace {

// One command line before and after ApplyAliases; name becomes the suffix of the generated test's
// name, so it must be unique and hold no blanks or punctuation.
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
  // For ALIAS_NONE the saved line is left unchecked. In the other two results it must hold the
  // line as typed, which the run log shows in place of the rewritten one.
  if (c.result != ALIAS_NONE) {
    EXPECT_STREQ(saved.GetString(), c.line);
  }
}

// The replacement works on the whole text, so a folder named DPR in the program path is rewritten
// along with the option. One alias is applied per line: with both present DPR wins and "-f:TAS"
// stays. A mixed-case alias leaves the line as it was and is reported by its own result.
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
  // Without the colon after "-at" the text is no option, although its brackets and fields are in
  // order.
  EXPECT_FALSE(IsRecognisedOption("-at[AT#OK#3000]"));
  EXPECT_FALSE(IsRecognisedOption(""));
}

// FillCmdLineBuffer writes the global m_szCmdLineBuffer and the Take functions read it, so a test
// fills the buffer before it takes a parameter. Nothing resets the buffer between tests.
class CmdLineBufferTest : public ::testing::Test {
 protected:
  // A failed ASSERT here leaves this helper but not the calling test, which goes on with whatever
  // the buffer holds.
  void Fill(const std::string& line) { ASSERT_TRUE(FillCmdLineBuffer(plat::CString(line.c_str()))) << line; }
  // What a refused text printed.
  static std::string Refusal(const char* what, std::size_t length, int limit) {
    // The length is that of the refused text and the limit is the buffer size less one, for the
    // closing zero.
    return std::string(what) + " too long: " + std::to_string(length) + " characters, at most " +
           std::to_string(limit) + ".\n";
  }
};

TEST_F(CmdLineBufferTest, ALineLongerThanTheBufferIsRefused) {
  // "-f:MODEL " is 9 characters, so the line comes to kCmdLineSize - 1, the longest that fits with
  // its closing zero. The "x" added below makes it one too long.
  const std::string fits = "-f:MODEL " + std::string(kCmdLineSize - 1 - 9, 'x');
  Fill(fits);
  EXPECT_EQ(std::string(m_szCmdLineBuffer), fits);

  ::testing::internal::CaptureStdout();
  EXPECT_FALSE(FillCmdLineBuffer(plat::CString((fits + "x").c_str())));
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), Refusal("Command line", kCmdLineSize, kCmdLineSize - 1));
  EXPECT_STREQ(m_szCmdLineBuffer, "") << "nothing of a refused line is left to run";
  // A refusal does not stick: the next line that fits is taken as usual.
  Fill("-f:IMEI");
  EXPECT_STREQ(m_szCmdLineBuffer, "-f:IMEI");
}

TEST_F(CmdLineBufferTest, AtParameterIsTheTextBetweenTheFirstOpenAndTheLastCloseBracket) {
  char szParam[kParamSize];
  Fill("-at:[at+bodysaron=1#OK#5000]");
  ASSERT_TRUE(TakeAtParameter(szParam));
  EXPECT_STREQ(szParam, "at+bodysaron=1#OK#5000");

  // Blanks and line ends around the option do no harm, and the brackets inside the command survive
  // because the search for the closing one runs from the end.
  Fill("  -at:[AT+X=[1,2]#OK#3000]  \r\n");
  ASSERT_TRUE(TakeAtParameter(szParam));
  EXPECT_STREQ(szParam, "AT+X=[1,2]#OK#3000");

  // With the brackets the wrong way round both are found but enclose nothing: the call succeeds
  // with an empty parameter, which the AT item then fails for its missing fields.
  Fill("-at:]AT#OK#3000[");
  ASSERT_TRUE(TakeAtParameter(szParam));
  EXPECT_STREQ(szParam, "");

  Fill("-at:[]");
  ASSERT_TRUE(TakeAtParameter(szParam));
  EXPECT_STREQ(szParam, "");
}

TEST_F(CmdLineBufferTest, AtParameterWithoutBothBracketsIsRefused) {
  char szParam[kParamSize];
  // The three lines lack both brackets, the closing one and the opening one in turn.
  for (const char* line : {"-at:AT#OK#3000", "-at:[AT#OK#3000", "-at:AT#OK#3000]"}) {
    Fill(line);
    ::testing::internal::CaptureStdout();
    EXPECT_FALSE(TakeAtParameter(szParam)) << line;
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), std::string("m_szCmdLineBuffer:") + line + " error\n");
  }
}

// The refusal repeats the command line, so an access code typed into it is masked there too.
TEST_F(CmdLineBufferTest, ARefusedLineShowsNoAccessCode) {
  char szParam[kParamSize];
  // The opening bracket is left out on purpose: the refusal is what prints the line, and with it
  // the code.
  Fill("-at:at@sec:code_verify(S3CRET)#OK#3000]");
  ::testing::internal::CaptureStdout();
  EXPECT_FALSE(TakeAtParameter(szParam));
  const std::string console = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(console.find("S3CRET"), std::string::npos) << console;
  EXPECT_NE(console.find("code_verify(***)"), std::string::npos) << console;

  // Without a comma TakeTail refuses too, by its own message, which must hide the code as well.
  Fill("-f:ACCESS code_verify(S3CRET)");
  ::testing::internal::CaptureStdout();
  EXPECT_FALSE(TakeTail(szParam));
  const std::string tail = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(tail.find("S3CRET"), std::string::npos) << tail;
}

TEST_F(CmdLineBufferTest, AtParameterLongerThanItsBufferIsRefused) {
  char szParam[kParamSize];
  // Cut to its buffer, this text's time-out of 30000 would become 3.
  const std::string text = std::string(kParamSize - 1 - 8, 'A') + "#OK#30000";
  // The 'A's number kParamSize - 9 and "#OK#30000" has 9 characters, so the text is exactly
  // kParamSize long, one more than fits beside the closing zero.
  Fill("-at:[" + text + "]");
  ::testing::internal::CaptureStdout();
  EXPECT_FALSE(TakeAtParameter(szParam));
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), Refusal("-at: text", text.size(), kParamSize - 1));
  // szParam was never initialised, so the refusal itself must have emptied it.
  EXPECT_STREQ(szParam, "");

  // One 'A' less gives kParamSize - 1 characters, the longest text that is accepted.
  Fill("-at:[" + text.substr(1) + "]");
  ASSERT_TRUE(TakeAtParameter(szParam));
  EXPECT_EQ(std::string(szParam), text.substr(1));
}

TEST_F(CmdLineBufferTest, TailIsTheTextAfterTheFirstCommaUpToALineEnd) {
  char szParam[kParamSize];
  Fill("-f:WCDMA_RX,RSSI_MAIN,1,10700,-70,20");
  ASSERT_TRUE(TakeTail(szParam));
  EXPECT_STREQ(szParam, "RSSI_MAIN,1,10700,-70,20");

  // The first comma of the whole line counts, not the first after the option, so a comma in the
  // program path moves the start of the tail.
  Fill("C:\\a,b\\T.exe -f:PSENSOR,500,10000,2");
  ASSERT_TRUE(TakeTail(szParam));
  EXPECT_STREQ(szParam, "b\\T.exe -f:PSENSOR,500,10000,2");

  // Line ends and blanks before the first value are skipped, the blank before the inner comma is
  // kept, and a tab ends the tail just as a line end does, so the last "2" is lost.
  Fill("-f:PSENSOR,\r\n 500 ,10\t2");
  ASSERT_TRUE(TakeTail(szParam));
  EXPECT_STREQ(szParam, "500 ,10");

  Fill("-f:PSENSOR," + std::string(kParamSize - 1, '9'));
  ASSERT_TRUE(TakeTail(szParam));
  EXPECT_EQ(std::string(szParam), std::string(kParamSize - 1, '9'));
}

TEST_F(CmdLineBufferTest, TailLongerThanItsBufferIsRefused) {
  char szParam[kParamSize];
  // The tail is "500,10000," with 10 characters plus 700 nines, hence the 710 in the message: the
  // count is of the tail, not of the line.
  Fill("-f:PSENSOR,500,10000," + std::string(700, '9'));
  ::testing::internal::CaptureStdout();
  EXPECT_FALSE(TakeTail(szParam));
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), Refusal("Option tail", 710, kParamSize - 1));
}

TEST_F(CmdLineBufferTest, TailIsRefusedWithoutCommaOrWithNothingAfterIt) {
  char szParam[kParamSize];
  Fill("-f:PSENSOR");
  ::testing::internal::CaptureStdout();
  EXPECT_FALSE(TakeTail(szParam));
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "m_szCmdLineBuffer:-f:PSENSOR fail\n");

  // The comma is there but only blanks follow, which is a refusal of its own with a different
  // message from the missing comma.
  Fill("-f:PSENSOR,  ");
  ::testing::internal::CaptureStdout();
  EXPECT_FALSE(TakeTail(szParam));
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "szParam[1]: token fail\n");
}

TEST_F(CmdLineBufferTest, ToolTailRunsFromTheWordToTheEndAndIsRefusedWhenLongerThanItsBuffer) {
  char szParam[kToolParamSize];
  // Unlike TakeTail, the tool tail begins with the searched word itself and needs no comma.
  Fill("-f:GNSS,60,35,45");
  ASSERT_TRUE(TakeToolTail("GNSS", szParam));
  EXPECT_STREQ(szParam, "GNSS,60,35,45");

  // The word is searched with regard to case. When it is not found the call still succeeds and
  // hands over the whole line, so a true result does not prove that the parameter starts with the
  // word.
  Fill("-f:gnss,60,35,45");
  ASSERT_TRUE(TakeToolTail("GNSS", szParam));
  EXPECT_STREQ(szParam, "-f:gnss,60,35,45");

  // "OrvikGNSS.exe " is 14 characters, so the tail fills the buffer up to its closing zero; the
  // "s" added further down makes it kToolParamSize long and refused.
  const std::string tail = "OrvikGNSS.exe " + std::string(kToolParamSize - 1 - 14, 's');
  Fill("-f:" + tail);
  ASSERT_TRUE(TakeToolTail("OrvikGNSS.exe", szParam));
  EXPECT_EQ(std::string(szParam), tail);

  Fill("-f:" + tail + "s");
  ::testing::internal::CaptureStdout();
  EXPECT_FALSE(TakeToolTail("OrvikGNSS.exe", szParam));
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), Refusal("Option tail", kToolParamSize, kToolParamSize - 1));
}

}  // namespace
