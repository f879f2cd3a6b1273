// TEST_CHECK on a K412 module over MBIM, whose items speak through the module maker's AT service:
// identity and SIM numbers read from its length-prefixed answers, a failed completion reported as
// no response.
#include "file_environment.h"
#include "check_laptop.h"

namespace {

const auto* const g_checkItemK412Environment = testsupport::AddFileEnvironment(new CheckLaptop("k412", "K412"));

struct K412Case {
  const char* name;
  const char* param;
  const char* rule;
  int result;
  const char* csv;
};
void PrintTo(const K412Case& c, std::ostream* os) { *os << c.name; }

class CheckK412 : public CheckTest, public ::testing::WithParamInterface<K412Case> {
 protected:
  void SetUp() override {
    CheckTest::SetUp();
    Open(Link::Mbim, 3, "K412");
  }
};

TEST_P(CheckK412, ReadsThroughTheMakersService) {
  if (*GetParam().rule != '\0') AddFault(GetParam().rule);
  Run(GetParam().param, GetParam().result);
  EXPECT_EQ(Csv(), std::string(GetParam().csv) + "\r\n");
  EXPECT_THAT(ModemTrace(), ::testing::HasSubstr("\tmaker\t"));
}

INSTANTIATE_TEST_SUITE_P(
    SubItems, CheckK412,
    ::testing::Values(
        K412Case{"FirmwarePasses", "FIRMWARE", "", 0,
                 "\"CHECK_FIRMWARE\",\"0\",\"L0.0.00.00.03\",\"N/A\",\"N/A\",\"0\""},
        K412Case{"ImeiPasses", "IMEI", "", 0, "\"CHECK_IMEI\",\"0\",\"'354019076234519\",\"N/A\",\"N/A\",\"0\""},
        K412Case{"IccidTakesTheRestOfTheReply", "ICCID", "", 0,
                 "\"CHECK_ICCID\",\"0\",\"'89860118802136245678\",\"N/A\",\"N/A\",\"0\""},
        K412Case{"FailedCompletionIsNoResponse", "SN", "maker | AT+CFSN? | fail", 1,
                 "\"CHECK_SN\",\"1\",\"No Response\",\"N/A\",\"N/A\",\"1\""}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
