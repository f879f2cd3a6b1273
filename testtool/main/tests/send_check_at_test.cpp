// The single AT command item's parameter handling and verdicts without a module: no link is open,
// so every reply is empty. The exchanges with a module are covered end to end.
#include "send_check_at.h"

#include <gtest/gtest.h>

#include <string>

#include "core/globals.h"
#include "core/test_record.h"
#include "environment.h"

namespace {

// Runs the item on the shared record stTest and keeps its console output, from which the number of
// commands sent is counted. SetUp must come before each run, because the verdict, the limits and
// m_iTestFailed are globals that an earlier test may have changed. The parameterised fixture
// checks one row against the return value, the record, the failure flag and the console together;
// the last test feeds fields that are too long for their buffers.
class SendCheckAtTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetRunState();
    m_bCreateLogFolder = false;
    m_pMbimPort = nullptr;
    PrepareTestRecord(&stTest, "SEND_CHECK_AT");
  }
  int Run(const std::string& param) {
    ::testing::internal::CaptureStdout();
    const int result = TEST_SEND_CHECK_AT(param.c_str(), &stTest);
    // Replaced by each call, so Sends counts the latest run only.
    console = ::testing::internal::GetCapturedStdout();
    return result;
  }
  // Every try prints its own "SendAT: ", so repeats count too: a command tried three times gives
  // 3.
  int Sends() const {
    int n = 0;
    for (std::size_t at = console.find("SendAT: "); at != std::string::npos; at = console.find("SendAT: ", at + 1)) ++n;
    return n;
  }

  std::string console;

 private:
  testsupport::TestbedScope scope_{{std::nullopt, "0.001"}};
};

struct ParamCase {
  const char* name;
  const char* param;
  int result;
  const char* value;
  const char* errorCode;
  // The low limit field carries the check text, not a number; it is filled even when the timeout
  // is missing, as "at+cgmr#OK#" shows with OK and no send.
  const char* lowLimit;
  int sends;
};

class SendCheckAtParamTest : public SendCheckAtTest, public ::testing::WithParamInterface<ParamCase> {};

TEST_P(SendCheckAtParamTest, RecordsTheVerdict) {
  const ParamCase& c = GetParam();
  EXPECT_EQ(Run(c.param), c.result);
  EXPECT_EQ(stTest.iTestStatus, c.result);
  EXPECT_STREQ(stTest.szTestResult, c.result == 0 ? "PASS" : "FAIL");
  EXPECT_STREQ(stTest.szTestValue, c.value);
  EXPECT_STREQ(stTest.szErrorCode, c.errorCode);
  EXPECT_STREQ(stTest.szLowLimit, c.lowLimit);
  EXPECT_STREQ(stTest.szUpLimit, "N/A");
  EXPECT_EQ(m_iTestFailed, c.result == 0 ? 0 : 1);
  EXPECT_EQ(Sends(), c.sends);
  // N/A stands twice between value and error code, so the check text held in szLowLimit does not
  // show up in this line.
  const std::string display = std::string("\"SEND_CHECK_AT\",\"") + (c.result == 0 ? "PASS" : "FAIL") + "\",\"" +
                              c.value + "\",\"N/A\",\"N/A\",\"" + c.errorCode + "\"\n";
  EXPECT_NE(console.find(display), std::string::npos) << console;
  EXPECT_NE(console.find("TEST_SEND_CHECK_AT END"), std::string::npos);
}

// Fewer than three fields fail with code 0 and nothing sent; a silent module fails with code 1
// after three tries. A blank check text is trimmed to nothing, which even an empty reply contains,
// so it passes at the first try. The capital restart command passes on one send without a reply.
INSTANTIATE_TEST_SUITE_P(
    Params, SendCheckAtParamTest,
    ::testing::Values(ParamCase{"Empty", "", 1, "", "0", "", 0},
                      ParamCase{"TwoFields", "at+cgmr#OK#", 1, "", "0", "OK", 0},
                      ParamCase{"SeparatorsOnly", "#$##", 1, "", "0", "", 0},
                      ParamCase{"SilentModule", "AT#OK#100", 1, "No Response", "1", "OK", 3},
                      ParamCase{"DollarSeparators", "AT$$OK$100$extra", 1, "No Response", "1", "OK", 3},
                      ParamCase{"BlankCheckTextIsFoundInAnyReply", "AT#   #100", 0, "OK", "0", "", 1},
                      ParamCase{"LettersAsTimeout", " AT # OK # soon", 1, "No Response", "1", "OK", 3},
                      ParamCase{"RestartIsSentOnce", "AT+CFUN=15#OK#100", 0, "PASS", "0", "OK", 1},
                      ParamCase{"LowerCaseRestartIsAnOrdinaryCommand", "at+cfun=15#OK#100", 1, "No Response", "1",
                                "OK", 3}),
    [](const ::testing::TestParamInfo<ParamCase>& info) { return std::string(info.param.name); });

TEST_F(SendCheckAtTest, LongFieldsStayWithinTheirBuffers) {
  const std::string check(200, 'c');
  // The timeout has 20 digits, more than an int can hold, and the item must still end with an
  // ordinary failure.
  EXPECT_EQ(Run("AT#" + check + "#99999999999999999999"), 1);
  EXPECT_EQ(std::string(stTest.szLowLimit), check.substr(0, sizeof stTest.szLowLimit - 1));

  // A parameter longer than the item's 511 characters is cut before it is split: the third field
  // is lost with the cut.
  PrepareTestRecord(&stTest, "SEND_CHECK_AT");
  // The cut leaves 511 letters and no separator, hence a single field and no send.
  EXPECT_EQ(Run(std::string(600, 'A') + "#OK#100"), 1);
  EXPECT_STREQ(stTest.szTestValue, "");
  EXPECT_EQ(Sends(), 0);
}

}  // namespace
