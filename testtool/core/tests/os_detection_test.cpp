// The Windows the tool runs on: the name by the version the laptop reports, and the OS type main
// chooses the link by.
#include <gtest/gtest.h>

#include <fstream>
#include <ostream>
#include <string>

#include "core/os_detection.h"
#include "core/globals.h"
#include "laptop.h"
#include "tool_folder.h"

namespace {

// One row of the version table: the version the laptop is given, and the name and type code the
// tool must derive from it. The test writes the version into laptop.ini, then asks for both. The
// second table in this file skips that step and checks the type alone on ready-made laptop
// definitions.
struct OsCase {
  const char* name;
  int major;
  int minor;
  const char* osName;
  int osType;
};
// googletest finds this by argument lookup and uses it in failure messages; without it a row would
// be shown as raw bytes.
void PrintTo(const OsCase& c, std::ostream* os) { *os << c.name; }

class OsVersions : public ToolFolder, public ::testing::WithParamInterface<OsCase> {};

TEST_P(OsVersions, NameAndTypeFollowTheReportedVersion) {
  const OsCase& c = GetParam();
  // The temporary stream closes at the end of the statement, so the file is complete on disk
  // before the calls below.
  std::ofstream(root_ / "laptop.ini") << "[windows]\nmajor=" << c.major << "\nminor=" << c.minor << "\nbuild=1000\n";
  // 42 is none of the expected types (-1, 0, 1, 2), so the last check fails if the type is
  // returned without being stored, for the -1 rows too.
  m_iOsType = 42;
  EXPECT_EQ(std::string(GetOsName().GetString()), c.osName);
  EXPECT_EQ(AUTO_DETECT_OS(), c.osType);
  EXPECT_EQ(m_iOsType, c.osType);
}

// Windows 8 and later report 6.2 to the tool, whose manifest names no supported systems.
INSTANTIATE_TEST_SUITE_P(Table, OsVersions,
                         ::testing::Values(OsCase{"Windows10", 10, 0, "Microsoft Windows 10", 0},
                                           OsCase{"Windows81", 6, 3, "Microsoft Windows 10", 0},
                                           OsCase{"Windows8", 6, 2, "Microsoft Windows 10", 0},
                                           OsCase{"Windows7", 6, 1, "Microsoft Windows 7", 1},
                                           OsCase{"Vista", 6, 0, "Microsoft Windows Vista", -1},
                                           OsCase{"Server2003", 5, 2, "", -1},
                                           OsCase{"WindowsXP", 5, 1, "Microsoft Windows XP", 2},
                                           OsCase{"Windows2000", 5, 0, "Microsoft Windows 2000", -1},
                                           OsCase{"WindowsMe", 4, 90, "Microsoft Windows Me", -1},
                                           OsCase{"Windows98", 4, 10, "Microsoft Windows 98", -1},
                                           OsCase{"WindowsNT4", 4, 0, "Microsoft Windows NT 4.0", -1},
                                           OsCase{"Unknown", 3, 51, "ERROR", -1}),
                         [](const auto& info) { return std::string(info.param.name); });

// The testbed's laptops: the Windows 10 ones and the Windows 7 one.
struct LaptopOs {
  const char* laptop;
  int osType;
};
void PrintTo(const LaptopOs& c, std::ostream* os) { *os << c.laptop; }

class LaptopOsTypes : public ::testing::TestWithParam<LaptopOs> {};

TEST_P(LaptopOsTypes, ReportTheirWindows) {
  testsupport::Laptop laptop(GetParam().laptop);
  // Stops here when the laptop did not come up; otherwise the failure would look like a wrong OS
  // type.
  ASSERT_TRUE(laptop.Ok());
  EXPECT_EQ(AUTO_DETECT_OS(), GetParam().osType);
}

INSTANTIATE_TEST_SUITE_P(Laptops, LaptopOsTypes,
                         ::testing::Values(LaptopOs{"wendrick-k414", 0}, LaptopOs{"wendrick-k416", 0},
                                           LaptopOs{"wendrick-k414-win7", 1}),
                         [](const auto& info) {
                           std::string name = info.param.laptop;
                           // googletest allows letters, digits and underscores in a test name, so
                           // "-win7" has to become "_win7".
                           for (char& ch : name) {
                             if (ch == '-') ch = '_';
                           }
                           return name;
                         });

}  // namespace
