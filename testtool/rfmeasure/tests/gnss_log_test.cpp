// What the GNSS items read from their log files: the GNSS tool's fix time and "SNR:" lines, the
// satellite summary of GSV sentences with its CN, and the part of an AT capture the summary covers.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "gnss_tool_folder.h"
#include "rfmeasure/gnss_at_item.h"
#include "rfmeasure/gnss_summary.h"
#include "rfmeasure/gnss_tool_item.h"

namespace {

using ::testing::HasSubstr;
using ::testing::Not;

using GnssToolLog = GnssToolFolder;

TEST_F(GnssToolLog, TheFixTimeAndTheHighestSnrAreRead) {
  m_iGnssCn = 60;  // left by an earlier item: the first value of this log replaces it
  PutGnssLog("Open GNSS device Successfully\r\nSV 01 SNR:38\r\nSV 02 SNR:*44:x\r\nSV 03 SNR:41\r\nTTFF = 32.51 s\r\n");
  EXPECT_TRUE(ParseGnssToolLog());
  EXPECT_EQ(m_strGnssTtff, "32.51");
  EXPECT_EQ(m_iGnssCn, 44);
  EXPECT_EQ(MessageBoxes(), "");
}

class GnssZeroFixTime : public GnssToolFolder, public ::testing::WithParamInterface<const char*> {};

TEST_P(GnssZeroFixTime, AFixTimeHoldingZeroFailsWithTheRestartMessage) {
  PutGnssLog(std::string("Open GNSS device Successfully\r\nTTFF = ") + GetParam() + " s\r\nSV 01 SNR:40\r\n");
  EXPECT_FALSE(ParseGnssToolLog());
  EXPECT_EQ(m_strGnssTtff, GetParam());
  EXPECT_THAT(MessageBoxes(), HasSubstr(kGnssRestartMessage));
}

INSTANTIATE_TEST_SUITE_P(Texts, GnssZeroFixTime, ::testing::Values("0.00", "10.00", "20.005"));

TEST_F(GnssToolLog, TheSummaryFollowsTheConstellationsAndKeepsTheHighestValue) {
  m_iGnssCn = 99;
  PutGnssLog(
      "$GLGSV,1,1,02,65,30,120,38,66,45,200,36*6E\r\n"
      "$GPGSV,3,1,11,01,40,083,46,02,17,308,41,12,07,344,39,14,22,228,45*75\r\n"
      "$GPGSV,3,2,11,15,10,100,,16,11,101,47*70\r\n"
      "$GPGSV,3,3,11,17,12,102,50\r\n"  // cut off before its checksum: skipped
      "$GLGSV,1,1,01,70,30,120,33*6E\r\n");
  ParseGnssLog();
  const std::string log = RunLog();
  // The summary's CR LF line ends go through the run log's text mode as they stand.
  EXPECT_THAT(log, HasSubstr("\r\r\nGLGSV Satellite Sum: 02\r\r\nPRN 65 SNR 38,PRN 66 SNR 36,\r\r\n\r\n"));
  EXPECT_THAT(log, HasSubstr("\r\r\nGPGSV Satellite Sum: 11\r\r\nPRN 01 SNR 46,PRN 02 SNR 41,PRN 12 SNR 39,PRN 14 SNR "
                             "45,\r\r\n\r\n\r\nPRN 15 SNR ,PRN 16 SNR 47,\r\r\n\r\n\r\n\r\r\nGLGSV Satellite Sum: 01\r\r\n"));
  EXPECT_THAT(log, Not(HasSubstr("PRN 17")));
  EXPECT_EQ(m_iGnssCn, 47) << "the first value read replaced the earlier 99, the highest stayed";
  EXPECT_EQ(m_iGnssSnrCount, 8) << "an empty value is not counted";
}

TEST_F(GnssToolLog, ALogWithoutValuesLeavesTheEarlierCn) {
  m_iGnssCn = 41;
  PutGnssLog("Open GNSS device Successfully\r\nSession done\r\n");
  ParseGnssLog();
  EXPECT_EQ(m_iGnssCn, 41);
  EXPECT_THAT(RunLog(), Not(HasSubstr("Satellite Sum")));
}

// An AT capture of epochs whose GPS SNR is the epoch's number times ten, each ending with "OK".
std::string Capture(int epochs) {
  std::string text = "at+xlcslsr=2,3,,,,,1,,,2\r\r\n+XLCSLSR: request id 4\r\n\r\nOK\r\n";
  for (int i = 1; i <= epochs; ++i) {
    text += "$GPGGA,093000.00,,,,,0,00,99.9,,,,,,*66\r\n$GPGSV,1,1,01,01,40,083," + std::to_string(i * 10) + "*75\r\n";
    text += "$GPRMC,093000.00,V,,,,,,,010524,,,N*7B\r\nOK\r\n";
  }
  return text;
}

TEST_F(GnssToolLog, TheFixSummaryCoversTheCaptureFromTheSecondLastOkOnAndTheFailSummaryFromTheFourthLast) {
  PutGnssLog(Capture(6));  // 7 lines hold "OK"
  ParseGnssLogOnFix();
  EXPECT_EQ(m_iGnssCn, 60);
  EXPECT_EQ(m_iGnssSnrCount, 1) << "only the epoch after the second-last OK line";
  std::string log = RunLog();
  EXPECT_THAT(log, HasSubstr("\r\n****************************** GNSS Test Summary ******************************\r\n"));

  ParseGnssLogOnFail();
  EXPECT_EQ(m_iGnssSnrCount, 3);
  EXPECT_EQ(m_iGnssCn, 60);

  PutGnssLog(Capture(1));  // fewer OK lines than the window: the whole file
  m_iGnssCn = 0;
  ParseGnssLogOnFail();
  EXPECT_EQ(m_iGnssSnrCount, 1);
  EXPECT_EQ(m_iGnssCn, 10);
}

}  // namespace
