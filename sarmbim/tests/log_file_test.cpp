// The library's log-file sink: a time-stamped file in its folder, at most three kept, and log
// messages reaching it as well as standard output while it is open.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "dll_log.h"
#include "files.h"
#include "laptop.h"
#include "registry.h"

namespace fs = std::filesystem;

namespace {

std::string Read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::vector<fs::path> LogFiles(const fs::path& folder) {
  std::vector<fs::path> files;
  for (const auto& entry : fs::directory_iterator(folder)) files.push_back(entry.path());
  std::sort(files.begin(), files.end());
  return files;
}

TEST(DllLogFile, WithoutAnOpenFileNothingIsWritten) { EXPECT_EQ(sarmbim::WriteLogFile("x"), -1); }

TEST(DllLogFile, OpensATimeStampedFileKeepsThreeAndTakesLogLines) {
  testsupport::Laptop laptop{"", "0.001"};
  const fs::path folder = laptop.DriveC() / "Velmar" / "Dll_log";
  // Three earlier logs and a file of another kind.
  fs::create_directories(folder);
  for (const char* old : {"2026-01-01_10_00_00.txt", "2026-01-02_10_00_00.txt", "2026-01-03_10_00_00.txt", "notes.txt"}) {
    std::ofstream(folder / old) << "old";
  }
  ASSERT_EQ(sarmbim::OpenDllLogIn("C:\\Velmar\\Dll_log\\"), 0);
  sarmbim::LogMessage("into %s\n", "both");
  EXPECT_EQ(sarmbim::WriteLogFile("direct %d\n", 7), 0);
  sarmbim::CloseDllLog();
  EXPECT_EQ(sarmbim::WriteLogFile("x"), -1);

  auto files = LogFiles(folder);
  // The oldest time-stamped file made room for the new one; other files stay.
  ASSERT_EQ(files.size(), 4u);
  EXPECT_FALSE(fs::exists(folder / "2026-01-01_10_00_00.txt"));
  EXPECT_TRUE(fs::exists(folder / "notes.txt"));
  std::string text;
  for (const auto& file : files) {
    if (file.filename().string().size() == 23 && file.filename() != "2026-01-02_10_00_00.txt" &&
        file.filename() != "2026-01-03_10_00_00.txt") {
      text = Read(file);
    }
  }
  EXPECT_NE(text.find("\tinto both\r\n"), std::string::npos) << text;
  EXPECT_NE(text.find("direct 7\r\n"), std::string::npos) << text;
}

TEST(DllLogFile, AMissingFolderIsMadeAndAnUnusableOneFailsCleanly) {
  testsupport::Laptop laptop{"", "0.001"};
  ASSERT_EQ(sarmbim::OpenDllLogIn("C:\\NewLogs\\"), 0);
  sarmbim::CloseDllLog();
  EXPECT_EQ(LogFiles(laptop.DriveC() / "NewLogs").size(), 1u);
  EXPECT_EQ(sarmbim::OpenDllLogIn("C:\\No\\Such\\Deep\\Folder\\"), -1);
  EXPECT_EQ(sarmbim::OpenDllLogIn(std::string(300, 'x')), -1);
}

}  // namespace
