/*
 * Checks the translation of Windows paths to host paths and back, against a small folder tree that
 * stands for drive C:. Resolving yields a host path or an error code; the reverse yields an empty
 * string for anything outside the drive. Both depend on two settings of the whole process, the
 * current directory and the variable that names the laptop's root, so the tests change these first
 * and the order of steps matters.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>

#include "../src/internal/laptop.h"
#include "plat/errors.h"
#include "laptop_test.h"

using namespace plat;
namespace fs = std::filesystem;

namespace {

class LaptopPaths : public testsupport::LaptopTest {
 protected:
  // Adds folders with mixed-case names, so that a lookup in another case has a stored spelling to
  // come back with.
  void SetUp() override {
    LaptopTest::SetUp();
    fs::create_directories(drive_ / "Windows/SysWOW64/DPR/tessari");
    fs::create_directories(drive_ / "ProgramData");
    Put("Windows/SysWOW64/DPR/tessari/SAR.ini", "dummy\r\n");
  }
  std::optional<fs::path> Resolve(const std::string& windows, DWORD& error) {
    // A stale value, so that a later check for ERROR_SUCCESS shows the resolver sets the error on
    // success too.
    error = 12345;
    return detail::ResolveWindowsPath(windows, error);
  }
};

// A null cwd leaves the current directory as it is, and a directory set by one row stays for the
// next. Rows with null therefore have to come before those that set one.
struct PathCase {
  const char* cwd;  // relative to drive C:, or null to stay outside the laptop
  const char* windows;
  const char* expected;  // relative to drive C:
};

// The relative rows cover three forms: plain, from the drive's root ("\\ProgramData") and relative
// to the drive's current directory ("C:sysWOW64"). Four ".." from two folders deep stop at the
// drive, which gives "x.txt".
TEST_F(LaptopPaths, MapsWindowsPathsOntoTheDrive) {
  const PathCase cases[] = {
      {nullptr, "C:\\Windows\\SysWOW64\\DPR\\tessari\\SAR.ini", "Windows/SysWOW64/DPR/tessari/SAR.ini"},
      // Existing names match without regard to case and come back as stored.
      {nullptr, "c:\\WINDOWS\\syswow64\\dpr\\TESSARI\\sar.INI", "Windows/SysWOW64/DPR/tessari/SAR.ini"},
      {nullptr, "C:/windows/SysWow64/", "Windows/SysWOW64"},
      {nullptr, "C:\\Windows\\\\SysWOW64\\.\\DPR", "Windows/SysWOW64/DPR"},
      // Missing components keep their spelling, also below an existing one.
      {nullptr, "C:\\windows\\NewDir\\Sub\\New.TXT", "Windows/NewDir/Sub/New.TXT"},
      {nullptr, "\\\\?\\C:\\Windows", "Windows"},
      {nullptr, "C:\\", ""},
      // ".." never climbs above the drive.
      {nullptr, "C:\\..\\..\\etc\\passwd", "etc/passwd"},
      {nullptr, "C:\\Windows\\..\\..\\..\\ProgramData", "ProgramData"},
      // Relative forms against a current directory on the drive.
      {"Windows", ".\\SysWOW64", "Windows/SysWOW64"},
      {"Windows", "syswow64\\dpr", "Windows/SysWOW64/DPR"},
      {"Windows/SysWOW64", "..\\..\\..\\..\\x.txt", "x.txt"},
      {"Windows/SysWOW64", "\\ProgramData", "ProgramData"},
      {"Windows", "C:sysWOW64", "Windows/SysWOW64"},
      {"Windows/SysWOW64", "C:", "Windows/SysWOW64"},
  };
  for (const auto& c : cases) {
    if (c.cwd != nullptr) fs::current_path(drive_ / c.cwd);
    DWORD error;
    auto host = Resolve(c.windows, error);
    ASSERT_TRUE(host.has_value()) << c.windows << " error " << error;
    // Appending an empty string to a path adds a trailing separator, which would make the
    // comparison fail, so the drive itself is a separate case.
    const fs::path expected = *c.expected == '\0' ? drive_ : drive_ / c.expected;
    EXPECT_EQ(*host, expected) << c.windows;
    EXPECT_EQ(error, ERROR_SUCCESS);
  }
}

// Errors fall into three groups: another drive or an empty path is not found, a network share is a
// bad pathname, and wildcards, control characters, "|" or a stray colon make an invalid name.
TEST_F(LaptopPaths, RefusesPathsOffTheDriveOrMalformed) {
  const struct {
    const char* windows;
    DWORD error;
  } cases[] = {
      {"D:\\data\\x.txt", ERROR_PATH_NOT_FOUND},
      {"z:x", ERROR_PATH_NOT_FOUND},
      {"", ERROR_PATH_NOT_FOUND},
      {"\\\\server\\share\\x", ERROR_BAD_PATHNAME},
      {"C:\\Windows\\a*b.txt", ERROR_INVALID_NAME},
      {"C:\\Windows\\a?b", ERROR_INVALID_NAME},
      {"C:\\Win\x01dows", ERROR_INVALID_NAME},
      {"C:\\a\\b:c", ERROR_INVALID_NAME},
      {"C:\\a|b", ERROR_INVALID_NAME},
  };
  for (const auto& c : cases) {
    DWORD error;
    EXPECT_FALSE(Resolve(c.windows, error).has_value()) << c.windows;
    EXPECT_EQ(error, c.error) << c.windows;
  }
}

TEST_F(LaptopPaths, ChoosesTheSameEntryWhenSeveralDifferOnlyInCase) {
  fs::create_directories(drive_ / "abc");
  fs::create_directories(drive_ / "ABC");
  fs::create_directories(drive_ / "aBc");
  DWORD error;
  // Repeats the lookup because the answer must be stable and not follow the order in which the
  // host lists the folder. "ABC" is the first of the three in byte order.
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(Resolve("C:\\Abc", error), drive_ / "ABC");
  }
  // The exact spelling wins over the others.
  EXPECT_EQ(Resolve("C:\\abc", error), drive_ / "abc");
}

TEST_F(LaptopPaths, MapsHostPathsBackToWindowsPaths) {
  EXPECT_EQ(detail::ToWindowsPath(drive_ / "Windows" / "SysWOW64"), "C:\\Windows\\SysWOW64");
  EXPECT_EQ(detail::ToWindowsPath(drive_), "C:\\");
  EXPECT_EQ(detail::ToWindowsPath(drive_ / "Windows" / ".." / "ProgramData"), "C:\\ProgramData");
  // Lies in the laptop's folder but beside the drive, so it has no Windows path.
  EXPECT_EQ(detail::ToWindowsPath(root_ / "registry"), "");
  EXPECT_EQ(detail::ToWindowsPath("/etc/passwd"), "");
  // A sibling whose name only begins like the drive folder is outside it.
  EXPECT_EQ(detail::ToWindowsPath(root_ / "drive_cx" / "a"), "");
}

// The root is named through a link while the host reports the current directory by its real path.
// Comparing the two as text would take the process to be outside the drive.
TEST_F(LaptopPaths, ALaptopFolderReachedThroughALinkKeepsItsDrive) {
  const fs::path link = root_.string() + "-link";
  fs::create_directory_symlink(root_, link);
  laptop().SetRootVariable(link.string());
  fs::current_path(link / "drive_c" / "Windows");  // the process sees the real folder
  DWORD error;
  // The result is spelled through the link, as the root variable gives it, and not through the
  // real folder.
  EXPECT_EQ(Resolve("SysWOW64", error), link / "drive_c" / "Windows" / "SysWOW64");
  EXPECT_EQ(Resolve("..\\..\\..\\ProgramData", error), link / "drive_c" / "ProgramData");
  EXPECT_EQ(detail::ToWindowsPath(fs::current_path()), "C:\\Windows");
  EXPECT_EQ(detail::ToWindowsPath(link / "drive_c" / "x"), "C:\\x");
  // Removes the link alone; the folder it points to stays.
  fs::remove(link);
}

TEST_F(LaptopPaths, WithoutALaptopOnlyRelativePathsResolve) {
  laptop().SetRootVariable(std::nullopt);
  EXPECT_FALSE(detail::LaptopRoot().has_value());
  fs::current_path(root_);
  DWORD error;
  EXPECT_FALSE(Resolve("C:\\Windows", error).has_value());
  EXPECT_EQ(error, ERROR_PATH_NOT_FOUND);
  // Case is still ignored without a laptop: "DRIVE_C" finds the real folder "drive_c" under the
  // current directory.
  EXPECT_EQ(Resolve(".\\DRIVE_C\\windows", error), root_ / "drive_c" / "Windows");
  EXPECT_EQ(Resolve("x\\y.txt", error), root_ / "x" / "y.txt");
  // With no drive to start from, a leading backslash means the root of the host's file system.
  EXPECT_EQ(Resolve("\\tmp", error), fs::path("/tmp"));
  EXPECT_EQ(detail::ToWindowsPath(root_), "");
}

TEST_F(LaptopPaths, RootOrExitEndsTheProcessWithAMessageWhenUnset) {
  EXPECT_EQ(detail::LaptopRootOrExit(), root_);
  laptop().SetRootVariable(std::nullopt);
  // The call runs in a child process, so its exit does not end the test run. The variable must be
  // unset beforehand for the child to see it so, and the text is matched against the child's
  // standard error.
  EXPECT_EXIT(detail::LaptopRootOrExit(), ::testing::ExitedWithCode(3), "TESTBED_ROOT");
}

}  // namespace
