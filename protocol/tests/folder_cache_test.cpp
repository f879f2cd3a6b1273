// Names matched without regard to case from what a process keeps of its folders: every change made
// to a folder (by this process or any other) is seen by the very next lookup, as a fresh look at
// the folder would see it.
#include "protocol/folder_cache.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "protocol/windows_paths.h"

namespace testbed::paths {
namespace {

namespace fs = std::filesystem;

class FolderCacheTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root = fs::temp_directory_path() / ("folder_cache_test." + std::to_string(::getpid()));
    fs::remove_all(root);
    fs::create_directories(root / "LOG");
  }
  void TearDown() override { fs::remove_all(root); }
  static void Touch(const fs::path& p) { std::ofstream(p) << "x"; }
  // What the cache answers, after taking in the changes, as MapWindowsPath asks it.
  std::optional<std::string> Cached(const fs::path& dir, const std::string& name) {
    cache.CatchUp();
    return cache.Match(dir, name);
  }
  fs::path root;
  FolderCache cache;
};

TEST_F(FolderCacheTest, ARenameANewFileAndARemovedFileAreSeenAtOnce) {
  const fs::path log = root / "LOG";
  Touch(log / "Run_1.txt");
  EXPECT_EQ(Cached(log, "run_1.TXT"), "Run_1.txt");
  EXPECT_EQ(Cached(log, "run_2.txt"), std::nullopt);

  fs::rename(log / "Run_1.txt", log / "Run_2.txt");
  EXPECT_EQ(Cached(log, "run_1.TXT"), std::nullopt) << "the old name is gone";
  EXPECT_EQ(Cached(log, "RUN_2.txt"), "Run_2.txt") << "the new name is there";

  Touch(log / "run_2.txt");
  EXPECT_EQ(Cached(log, "run_2.txt"), "run_2.txt") << "the exact spelling, new, wins";
  EXPECT_EQ(Cached(log, "RUN_2.TXT"), "Run_2.txt") << "else the smallest in byte order";

  fs::remove(log / "Run_2.txt");
  EXPECT_EQ(Cached(log, "RUN_2.TXT"), "run_2.txt");
  fs::remove(log / "run_2.txt");
  EXPECT_EQ(Cached(log, "RUN_2.TXT"), std::nullopt);
  EXPECT_EQ(cache.Folders(), 1u) << "the folder is listed once and kept";
}

// A folder renamed, removed or put back with other contents: nothing kept below the old name is
// answered from memory.
TEST_F(FolderCacheTest, AFolderRenamedOrReplacedIsReadAgain) {
  fs::create_directories(root / "A" / "B");
  Touch(root / "A" / "B" / "One.txt");
  // Looked up from the top down, as a path is mapped.
  EXPECT_EQ(Cached(root, "a"), "A");
  EXPECT_EQ(Cached(root / "A", "b"), "B");
  EXPECT_EQ(Cached(root / "A" / "B", "ONE.TXT"), "One.txt");
  fs::rename(root / "A", root / "Z");
  EXPECT_EQ(Cached(root, "a"), std::nullopt);
  EXPECT_EQ(Cached(root / "A" / "B", "ONE.TXT"), std::nullopt);
  fs::create_directories(root / "A" / "B");
  Touch(root / "A" / "B" / "Two.txt");
  EXPECT_EQ(Cached(root / "A" / "B", "one.txt"), std::nullopt);
  EXPECT_EQ(Cached(root / "A" / "B", "two.txt"), "Two.txt");
  fs::remove_all(root / "A");
  fs::create_directories(root / "A" / "B");
  EXPECT_EQ(Cached(root / "A" / "B", "two.txt"), std::nullopt);
  EXPECT_EQ(Cached(root / "Z", "b"), "B");
  EXPECT_EQ(Cached(root / "Z" / "B", "one.TXT"), "One.txt") << "the moved folder, under its new name";
}

// Any mix of changes, made by another process, answered as a fresh look answers, lookup by lookup.
TEST_F(FolderCacheTest, AnswersAsAFreshLookAfterEveryChangeOfAnotherProcess) {
  const std::vector<std::string> names = {"a", "A", "b.TXT", "B.txt", "b.txt", "Dir", "dir"};
  std::mt19937 random(29);
  auto pick = [&](const std::vector<std::string>& from) { return from[random() % from.size()]; };
  // Parents before children, as a path is mapped.
  const std::vector<fs::path> folders = {root, root / "Dir", root / "dir", root / "Dir" / "a"};
  for (int step = 0; step < 300; ++step) {
    const fs::path folder = folders[random() % folders.size()];
    const fs::path target = folder / pick(names);
    std::string command;
    switch (random() % 4) {
      case 0: command = "mkdir -p '" + target.string() + "'"; break;
      case 1: command = "touch '" + target.string() + "'"; break;
      case 2: command = "rm -rf '" + target.string() + "'"; break;
      default: command = "mv -T '" + target.string() + "' '" + (folder / pick(names)).string() + "'"; break;
    }
    ASSERT_NE(std::system((command + " 2>/dev/null; true").c_str()), -1);
    for (const fs::path& dir : folders) {
      for (const std::string& name : names) {
        ASSERT_EQ(Cached(dir, name), MatchInFolder(dir, name)) << "step " << step << " after `" << command
                                                              << "`, " << dir << " " << name;
      }
    }
  }
}

TEST_F(FolderCacheTest, MappedPathsMatchThoseMappedAfresh) {
  fs::create_directories(root / "drive_c" / "Program Files" / "Velmar");
  Touch(root / "drive_c" / "Program Files" / "Velmar" / "Tool.ini");
  const fs::path drive = Normal(root / "drive_c");
  for (const char* windows : {"C:\\PROGRAM FILES\\velmar\\tool.INI", "C:\\program files\\Velmar\\New\\x.txt",
                              "C:\\Program Files\\..\\PROGRAM FILES\\Velmar"}) {
    std::uint32_t cachedError = 1, freshError = 1;
    EXPECT_EQ(MapWindowsPath(windows, drive, std::nullopt, cachedError, &cache),
              MapWindowsPath(windows, drive, std::nullopt, freshError))
        << windows;
    EXPECT_EQ(cachedError, freshError);
  }
  fs::rename(root / "drive_c" / "Program Files" / "Velmar", root / "drive_c" / "Program Files" / "VELMAR2");
  std::uint32_t error = 1;
  EXPECT_EQ(MapWindowsPath("C:\\program files\\velmar2\\tool.ini", drive, std::nullopt, error, &cache),
            root / "drive_c" / "Program Files" / "VELMAR2" / "Tool.ini");
}

}  // namespace
}  // namespace testbed::paths
