// The modem's TAS settings and NVM items on the shipped laptops, through the daemon: the laptop's
// firmware decides which TAS command set the module knows, and what the commands wrote is still
// there after the daemon is restarted, until `testbed modem reset`.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

#include "laptop.h"

namespace {

using ::testing::HasSubstr;

struct TasNvmLaptopCase {
  const char* laptop;
  std::string prefix;  // the TAS command set the firmware knows
  std::string other;
  bool tasOverride;    // the module carries the cal_ta_sar NVM item
};

class ModemTasNvm : public ::testing::TestWithParam<TasNvmLaptopCase> {
 protected:
  void SetUp() override { ASSERT_TRUE(laptop_.Ok()); }
  std::string At(const std::string& line) { return laptop_.Output("modem at '" + line + "'"); }

  testsupport::Laptop laptop_{GetParam().laptop};
};

TEST_P(ModemTasNvm, WrittenSettingsOutliveADaemonRestartUntilReset) {
  const TasNvmLaptopCase& c = GetParam();
  const std::string nvm = "at@nvm:cal_ta_sar.dpr_table[1].dpr_3g.";
  ASSERT_EQ(laptop_.Up(), 0);
  EXPECT_THAT(At(c.other + "EN?"), HasSubstr("ERROR"));
  EXPECT_THAT(At(c.prefix + "EN=1"), HasSubstr("OK"));
  EXPECT_THAT(At(c.prefix + "CFG=7,8,90,120"), HasSubstr("OK"));
  EXPECT_THAT(At(c.prefix + "=1,215,\"0x1\""), HasSubstr("OK"));
  EXPECT_THAT(At(c.prefix + "=2,175,\"0x20000000000000000\""), HasSubstr("OK"));
  EXPECT_THAT(At(nvm + "overrideVals[5]={6,0,200,200,200,200}"), HasSubstr(c.tasOverride ? "OK" : "ERROR"));
  EXPECT_THAT(At("at@nvm:store_nvm(cal_ta_sar)"), HasSubstr(c.tasOverride ? "OK" : "ERROR"));
  EXPECT_THAT(At("at@nvm:fix_usb.usb_mode=2"), HasSubstr("OK"));  // not stored: the module keeps it until a restart

  ASSERT_EQ(laptop_.Down(), 0);
  ASSERT_EQ(laptop_.Up(), 0);
  const std::string p = c.prefix.substr(2);
  EXPECT_THAT(At(c.prefix + "EN?"), HasSubstr(p + "EN: 1"));
  EXPECT_THAT(At(c.prefix + "CFG?"), HasSubstr(p + "CFG: 7,8,90,120"));
  const std::string table = At(c.prefix + "?");
  EXPECT_THAT(table, HasSubstr("1,215,\"0x1\""));
  EXPECT_THAT(table, HasSubstr("2,175,\"0x20000000000000000\""));
  if (c.tasOverride) {
    EXPECT_THAT(At(nvm + "overrideVals[5]?"), HasSubstr("{6,0,200,200,200,200}"));
  }
  EXPECT_THAT(At("at@nvm:fix_usb.usb_mode?"), HasSubstr("\\r\\n2\\r\\n"));

  ASSERT_EQ(laptop_.Testbed("modem reset"), 0);
  EXPECT_THAT(At(c.prefix + "EN?"), HasSubstr(p + "EN: 0"));
  EXPECT_THAT(At(c.prefix + "CFG?"), HasSubstr(p + "CFG: 0,0,100,100"));
  EXPECT_THAT(At(c.prefix + "?"), HasSubstr("1,32767,\"0x1\""));
  if (c.tasOverride) {
    EXPECT_THAT(At(nvm + "overrideVals[5]?"), HasSubstr("{0,0,0,0,0,0}"));
  }
  EXPECT_THAT(At("at@nvm:fix_usb.usb_mode?"), HasSubstr("\\r\\n1\\r\\n"));
}

INSTANTIATE_TEST_SUITE_P(Laptops, ModemTasNvm,
                         ::testing::Values(TasNvmLaptopCase{"wendrick-k416", "AT+GTTAS", "AT+GTRTSAR", true},
                                           TasNvmLaptopCase{"wendrick-k414", "AT+GTTAS", "AT+GTRTSAR", false},
                                           TasNvmLaptopCase{"wendrick-k414-oldfw", "AT+GTRTSAR", "AT+GTTAS", false}),
                         [](const ::testing::TestParamInfo<TasNvmLaptopCase>& info) {
                           std::string name;
                           bool upper = true;
                           for (const char* ch = info.param.laptop; *ch != '\0'; ++ch) {
                             if (*ch != '-') name += upper ? static_cast<char>(std::toupper(*ch)) : *ch;
                             upper = *ch == '-';
                           }
                           return name;
                         });

}  // namespace
