// GetFieldBetween over the reply in m_szAtResponse: the field between the markers, trimmed; an
// absent marker leaves it empty; over MBIM an ICCID or IMSI reply runs to its end; a field longer
// than the field text is cut to 511 characters.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/check_item.h"
#include "core/globals.h"
#include "core/text_helpers.h"

namespace {

struct FieldCase {
  const char* name;
  const char* reply;
  const char* start;
  const char* end;
  bool com;
  const char* field;
};
void PrintTo(const FieldCase& c, std::ostream* os) { *os << c.name; }

class Field : public ::testing::TestWithParam<FieldCase> {};

TEST_P(Field, IsCutBetweenTheMarkers) {
  const FieldCase& c = GetParam();
  CopyText(m_szAtResponse, c.reply);
  m_bComPortOpen = c.com;
  char szField[kCheckFieldSize] = {};
  GetFieldBetween(c.start, c.end, szField);
  EXPECT_STREQ(szField, c.field);
}

INSTANTIATE_TEST_SUITE_P(
    Replies, Field,
    ::testing::Values(FieldCase{"BetweenTheFirstTwoQuotes", "ATI8\r\r\nFirmware: \" 1.2 \"x\"\r\n\r\nOK", "\"", "\"",
                                true, "1.2"},
                      FieldCase{"OneQuoteOnly", "Firmware: \"1.2\r\n\r\nOK", "\"", "\"", true, ""},
                      FieldCase{"NoStartMarker", "+CGSN: 359178063234588\r\n\r\nOK", "+CGSN: \"", "\"", true, ""},
                      FieldCase{"ComIccidUpToOk", "AT+CCID\r\r\n+CCID: 8986\r\n\r\nOK", "+CCID: ", "OK", true, "8986"},
                      FieldCase{"MbimIccidToTheEnd", "+CCID: 8986\r\n\r\nOK", "+CCID: ", "", false, "8986\r\n\r\nOK"},
                      FieldCase{"MbimOtherReplyUsesTheEndMarker", "+CCHO: 3\r\n\r\nOK", "+CCHO: ", "\n", false, "3"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(FieldLength, ALongerFieldIsCutTo511Characters) {
  const std::string value(3000, '7');
  CopyText(m_szAtResponse, ("+XGATR: \"" + value + "\"\r\n\r\nOK").c_str());
  m_bComPortOpen = true;
  char szField[kCheckFieldSize + 8];
  std::memset(szField, '#', sizeof szField);
  std::memset(szField, 0, kCheckFieldSize);
  GetFieldBetween("+XGATR: \"", "\"", szField);
  EXPECT_EQ(std::string(szField), value.substr(0, 511));
  EXPECT_EQ(szField[kCheckFieldSize], '#') << "nothing written past the field text";
}

}  // namespace
