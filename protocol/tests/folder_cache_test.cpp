// Names matched without regard to case from what a process keeps of its folders: every change made
// to a folder (by this process or any other) is seen by the very next lookup, as a fresh look at
// the folder would see it, whether the name is looked for spelling by spelling (few letters) or in
// the folder's listing (kept once the folder has not changed for a while).
#include "protocol/folder_cache.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "protocol/text.h"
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
  // The folder as one not changed for an hour: its listing is kept.
  static void Settle(const fs::path& dir) {
    fs::last_write_time(dir, fs::file_time_type::clock::now() - std::chrono::hours(1));
  }
  // What the cache answers, as MapWindowsPath asks it.
  std::optional<std::string> Cached(const fs::path& dir, const std::string& name) { return cache.Match(dir, name); }
  fs::path root;
  FolderCache cache;
};

// Short names (looked for spelling by spelling) and long ones (looked for in the listing), in a
// folder that has just changed and in one that has not changed for a while.
struct NameCase {
  const char* name;
  std::string first, second;  // two spellings of one name, `first` smaller in byte order
  bool settled;
  bool kept;  // the folder's listing is kept at the end
};

class FolderCacheNames : public FolderCacheTest, public ::testing::WithParamInterface<NameCase> {};

TEST_P(FolderCacheNames, ARenameANewFileAndARemovedFileAreSeenAtOnce) {
  const fs::path log = root / "LOG";
  const std::string first = GetParam().first, second = GetParam().second;
  const std::string upper = ToUpperAscii(first), lower = ToLowerAscii(first);
  auto settle = [&] {
    if (GetParam().settled) Settle(log);
  };
  Touch(log / second);
  settle();
  EXPECT_EQ(Cached(log, upper), second);
  EXPECT_EQ(Cached(log, upper + "2"), std::nullopt);

  fs::rename(log / second, log / (second + "2"));
  settle();
  EXPECT_EQ(Cached(log, upper), std::nullopt) << "the old name is gone";
  EXPECT_EQ(Cached(log, lower + "2"), second + "2") << "the new name is there";

  fs::rename(log / (second + "2"), log / second);
  Touch(log / first);
  settle();
  EXPECT_EQ(Cached(log, first), first) << "the exact spelling, new, wins";
  EXPECT_EQ(Cached(log, upper == first ? lower : upper), first) << "else the smallest in byte order";

  fs::remove(log / first);
  settle();
  EXPECT_EQ(Cached(log, upper == second ? lower : upper), second);
  fs::remove(log / second);
  settle();
  EXPECT_EQ(Cached(log, upper == second ? lower : upper), std::nullopt);
  EXPECT_EQ(cache.Folders(), GetParam().kept ? 1u : 0u) << "a listing is kept only of a folder that has settled";
}

INSTANTIATE_TEST_SUITE_P(
    Table, FolderCacheNames,
    ::testing::Values(NameCase{"ShortName", "RUN_1.txt", "Run_1.txt", true, false},
                      NameCase{"LongNameInAChangingFolder", "COMMON_output.xml", "Common_Output.xml", false, false},
                      NameCase{"LongNameInASettledFolder", "COMMON_output.xml", "Common_Output.xml", true, true}),
    [](const auto& info) { return std::string(info.param.name); });

// A folder that has settled is listed once; a change to it is seen at the next lookup.
TEST_F(FolderCacheTest, ASettledFolderIsListedOnceAndReadAgainAfterAChange) {
  const fs::path log = root / "LOG";
  for (int i = 0; i < 50; ++i) Touch(log / ("Run_" + std::to_string(i) + ".txt"));
  Settle(log);
  EXPECT_EQ(Cached(log, "common_output.xml"), std::nullopt);
  EXPECT_EQ(cache.Folders(), 1u);
  EXPECT_EQ(Cached(log, "COMMON_OUTPUT.XML"), std::nullopt);
  Touch(log / "Common_Output.xml");
  EXPECT_EQ(Cached(log, "common_output.xml"), "Common_Output.xml");
  EXPECT_EQ(cache.Folders(), 0u) << "the folder has just changed: not kept";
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
  const std::vector<std::string> names = {"a",   "A",   "b.TXT",         "B.txt",         "b.txt",
                                          "Dir", "dir", "Long.Name.txt", "LONG.name.TXT", "long.name.txt"};
  std::mt19937 random(29);
  auto pick = [&](const std::vector<std::string>& from) { return from[random() % from.size()]; };
  // Parents before children, as a path is mapped.
  const std::vector<fs::path> folders = {root, root / "Dir", root / "dir", root / "Dir" / "a"};
  for (int step = 0; step < 300; ++step) {
    const fs::path folder = folders[random() % folders.size()];
    const fs::path target = folder / pick(names);
    std::string command;
    switch (random() % 5) {
      case 0: command = "mkdir -p '" + target.string() + "'"; break;
      case 1: command = "touch '" + target.string() + "'"; break;
      case 2: command = "rm -rf '" + target.string() + "'"; break;
      case 3: command = "touch -m -d '1 hour ago' '" + folder.string() + "'"; break;  // settled: kept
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
