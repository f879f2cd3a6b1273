// The service log: switches read from the registry, line formats, the time stamp.
#include <gtest/gtest.h>

#include <regex>

#include "service_log.h"
#include "files.h"
#include "laptop.h"
#include "registry.h"

namespace {

// Checks which registry values turn on which log output, and the exact text that comes out. Tests
// that need switches write them under this key before InitLogging, then log and read back the file
// or the debugger trace. The fixture resets logging around each test, so no switch carries over
// into the next.
const char kDebugKey[] = "SYSTEM\\CurrentControlSet\\Services\\VELMAR.DARUVI\\Debug\\";

class LogTest : public ::testing::Test {
 protected:
  void SetUp() override { ResetLoggingForTest(); }
  // Runs before the laptop member is destroyed, so logging is reset while its folders still exist.
  void TearDown() override { ResetLoggingForTest(); }
  std::filesystem::path LogFile() const {
    return laptop.DriveC() / "ProgramData" / "Velmar" / "DPR" / "Debug" / "Log.txt";
  }
  std::string DebuggerTrace() const { return testsupport::ReadFile(laptop.Root() / "trace" / "debugger.log"); }
  testsupport::Laptop laptop;
};

TEST_F(LogTest, WithoutSwitchesNothingIsWrittenAndNoFolderMade) {
  InitLogging();
  LogMessage("main", "hello", LOG_INFO);
  // Looks for the vendor folder, not just Log.txt, so a folder made too early also fails.
  EXPECT_FALSE(std::filesystem::exists(laptop.DriveC() / "ProgramData" / "Velmar"));
  EXPECT_EQ(DebuggerTrace().find("hello"), std::string::npos);
}

TEST_F(LogTest, FileSinkWritesStampedLinesWithCrLf) {
  testsupport::SetDword(kDebugKey, "Log", 1);
  InitLogging();
  LogMessage("main", "************* VELMAR.DARUVI START ***********", LOG_INFO);
  LogMessage("tag", "100% %s %d kept", LOG_ERROR);
  LogEntering("CSystem::GetBIOSID");
  LogExiting("CSystem::GetBIOSID");
  LogMessage("tag", "odd level", 7);
  std::string text = testsupport::ReadFile(LogFile());
  const std::string stamp = R"(\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2}\.\d{2,3} - )";
  // The whole file must match: percent signs stay as written, the exit line has no level, and the
  // unknown level 7 leaves an empty field before its tab.
  std::regex expected(stamp + "INFO\t\\*+ VELMAR\\.DARUVI START \\*+\r\n" + stamp + "ERROR\t100% %s %d kept\r\n" + stamp +
                      "DEBUG\tEntering CSystem::GetBIOSID\r\n" + stamp + "Exiting CSystem::GetBIOSID\r\n" + stamp +
                      "\todd level\r\n");
  EXPECT_TRUE(std::regex_match(text, expected)) << text;
}

TEST_F(LogTest, TraceSwitchPrefixesTagsOnMessagesOnly) {
  // Log is present but 0, and the file is still written. Entry lines get no tag even with Trace
  // set.
  testsupport::SetDword(kDebugKey, "Log", 0);
  testsupport::SetDword(kDebugKey, "Trace", 5);
  InitLogging();
  LogMessage("CDPRApplication::Run", "Inside Run()", LOG_DEBUG);
  LogEntering("X::Y");
  std::string text = testsupport::ReadFile(LogFile());
  EXPECT_NE(text.find(" - CDPRApplication::Run\tDEBUG\tInside Run()\r\n"), std::string::npos) << text;
  EXPECT_NE(text.find(" - DEBUG\tEntering X::Y\r\n"), std::string::npos) << text;
}

TEST_F(LogTest, ValueHoldingAllOnesCountsAsAbsent) {
  // With Log taken as missing, Trace alone does not open the file.
  testsupport::SetDword(kDebugKey, "Log", 0xFFFFFFFFu);
  testsupport::SetDword(kDebugKey, "Trace", 1);
  InitLogging();
  LogMessage("main", "x", LOG_INFO);
  EXPECT_FALSE(std::filesystem::exists(LogFile()));
}

TEST_F(LogTest, DebuggerSinkGetsTheLineWithoutStamp) {
  testsupport::SetDword(kDebugKey, "Debug", 1);
  InitLogging();
  LogMessage("main", "to the debugger", LOG_INFO);
  EXPECT_NE(DebuggerTrace().find("INFO\tto the debugger"), std::string::npos) << DebuggerTrace();
  EXPECT_FALSE(std::filesystem::exists(LogFile()));
}

// A fraction of 7 has to appear as 07, while 123 keeps its three digits.
TEST(LogTimestamp, NumbersHaveAtLeastTwoDigits) {
  std::string stamp = LogTimestamp();
  EXPECT_TRUE(std::regex_match(stamp, std::regex(R"(\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2}\.\d{2,3} - )"))) << stamp;
}

}  // namespace
