// The pieces of the TAS items that read the module's and the file's texts: the check of a cleared
// TAS table answer and the four TAS parameters as the parameter command takes them.
#include <gtest/gtest.h>

#include <string>

#include "core/globals.h"
#include "rftables/tas_items.h"

namespace {

struct ClearedCase {
  const char* name;
  const char* answer;
  bool cleared;
};

class TasTableCleared : public ::testing::TestWithParam<ClearedCase> {};

TEST_P(TasTableCleared, LooksOnlyAtTheListedBandsLines) { EXPECT_EQ(IsTasTableCleared(GetParam().answer), GetParam().cleared); }

INSTANTIATE_TEST_SUITE_P(
    Cases, TasTableCleared,
    ::testing::Values(
        ClearedCase{"FactoryTable",
                    "AT+GTTAS?\r\r\n+GTTAS:\r\n1,32767,\"0x1\"\r\n1,32767,\"0x80\"\r\n2,32767,\"0x4\"\r\n"
                    "2,32767,\"0x20000000000000000\"\r\n\r\nOK",
                    true},
        ClearedCase{"AListedWcdmaBandWithABackOff", "+GTTAS:\r\n1,32767,\"0x1\"\r\n1,230,\"0x10\"\r\nOK", false},
        ClearedCase{"AListedLteBandWithABackOff", "2,32767,\"0x1\"\n2,200,\"0x10000000000\"\n", false},
        ClearedCase{"LteBand66", "2,100,\"0x20000000000000000\"", false},
        // WCDMA band 3 and LTE band 25 are not switched: their lines do not count.
        ClearedCase{"UnlistedBands", "1,230,\"0x4\"\r\n2,230,\"0x1000000\"\r\n", true},
        // A mask in quotes matches exactly: band 1's "0x1" is not inside band 5's "0x10".
        ClearedCase{"QuotesKeepMasksApart", "2,230,\"0x100\"\r\n", true},
        ClearedCase{"OtherFirstFields", "+GTTAS: 1,230,\"0x1\"\r\n12,230,\"0x1\"\r\n 1,230,\"0x1\"\r\n", true},
        ClearedCase{"TheValueMustBeExact", "1, 32767,\"0x1\"\r\n", false},
        ClearedCase{"AValueFieldMissing", "1,\"0x1\"\r\n", false},
        ClearedCase{"NoLines", "", true}),
    [](const auto& info) { return std::string(info.param.name); });

struct ParameterCase {
  const char* name;
  const char* values[4];  // DPR_OFF_OFFSET, DPR_ON_OFFSET, TAS_CHECK_PERIOD, TAS_ROLL_PERIOD
  TasParameterState state;
  int numbers[4];
};

class TasParameters : public ::testing::TestWithParam<ParameterCase> {};

TEST_P(TasParameters, AreSentOnlyWhenAllFourAreNumbers) {
  const ParameterCase& c = GetParam();
  m_strDprOffOffset = c.values[0];
  m_strDprOnOffset = c.values[1];
  m_strTasCheckPeriod = c.values[2];
  m_strTasRollPeriod = c.values[3];
  int numbers[kTasParameterCount] = {};
  EXPECT_EQ(GetTasParameters(numbers), c.state);
  if (c.state == TAS_PARAMETERS_READY) {
    for (int i = 0; i < kTasParameterCount; ++i) EXPECT_EQ(numbers[i], c.numbers[i]) << i;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TasParameters,
    ::testing::Values(ParameterCase{"InTheCommandsOrder", {"5", "10", "200", "300"}, TAS_PARAMETERS_READY, {5, 10, 200, 300}},
                      ParameterCase{"LeadingZerosDropped", {"005", "0", "0200", "300"}, TAS_PARAMETERS_READY, {5, 0, 200, 300}},
                      ParameterCase{"OneAbsent", {"5", "N/A", "200", "300"}, TAS_PARAMETERS_ABSENT, {}},
                      ParameterCase{"OneEmpty", {"5", "10", "", "300"}, TAS_PARAMETERS_ABSENT, {}},
                      ParameterCase{"OneSigned", {"-5", "10", "200", "300"}, TAS_PARAMETERS_ABSENT, {}},
                      // All digits, but beyond 32 bits: never sent as a wrapped number.
                      ParameterCase{"OneTooLarge", {"5", "10", "200", "4294967596"}, TAS_PARAMETERS_TOO_LARGE, {}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
