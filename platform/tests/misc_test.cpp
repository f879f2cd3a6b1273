// Debugger output and message boxes in the laptop's traces, the Windows version programs see,
// version checks, and the known folders.
#include "plat/misc.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string>

#include "process_fixture.h"

using namespace plat;

namespace {

// Adds two helpers for tests that compare whole trace files. Each expected line starts with the
// process id, which changes per run, so expectations are built from Pid() instead of being fixed
// strings.
class MiscTest : public ProcessLaptop {
 protected:
  std::string Trace(const char* name) { return FileBytes(root_ / "trace" / name); }
  std::string Pid() { return "[" + std::to_string(getpid()) + "] "; }
};

// Four calls must give exactly four lines. A line end is added only when the text lacks one, a
// null pointer still leaves a line holding just the pid prefix, and wide text is written as UTF-8,
// so U+00E9 becomes the bytes C3 A9.
TEST_F(MiscTest, DebuggerOutputGoesToTheTraceWithThePid) {
  OutputDebugStringA("CRS232::CRS232()");
  OutputDebugStringA("line with its own end\n");
  OutputDebugStringA(nullptr);
  OutputDebugStringW(u"wide \u00e9");
  EXPECT_EQ(Trace("debugger.log"), Pid() + "CRS232::CRS232()\n" + Pid() + "line with its own end\n" + Pid() + "\n" +
                                       Pid() + "wide \xc3\xa9\n");
}

// The answer is the box's default button: the first one unless an MB_DEFBUTTON flag picks another.
// MB_YESNO alone gives IDYES, and with MB_DEFBUTTON2 it gives IDNO.
TEST_F(MiscTest, MessageBoxesAnswerAtOnceAndAreRecorded) {
  struct Case {
    UINT type;
    int answer;
  } cases[] = {
      {MB_OK, IDOK},
      {MB_OK | MB_ICONERROR, IDOK},
      {MB_OKCANCEL, IDOK},
      {MB_OKCANCEL | MB_DEFBUTTON2, IDCANCEL},
      {MB_YESNO, IDYES},
      {MB_YESNO | MB_DEFBUTTON2, IDNO},
      {MB_YESNOCANCEL | MB_DEFBUTTON3, IDCANCEL},
      {MB_RETRYCANCEL, IDRETRY},
      {0xF, IDOK},  // not a box type: answered OK
  };
  const auto before = std::chrono::steady_clock::now();
  for (const Case& c : cases) EXPECT_EQ(MessageBoxA(nullptr, "text", "caption", c.type), c.answer) << c.type;
  // No box waits for a user (that wait would never end); room for a busy machine.
  EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(10));

  // The table above has already logged its own boxes. Removing the log leaves only the three calls
  // below, so the whole file can be compared exactly.
  std::error_code ec;
  fs::remove(root_ / "trace" / "messagebox.log", ec);
  MessageBoxA(nullptr, "Can't Find KestrelCMD.exe File.", "Get KestrelCMD.exe Error", MB_OK);
  // Tabs separate the fields and a newline ends a record, so both are escaped inside the text, as
  // is the backslash itself. The null caption is recorded as "Error".
  MessageBoxA(nullptr, "two\nlines\twith \\ tab", nullptr, MB_ICONERROR);
  MessageBoxW(nullptr, u"GNSS Device not connected or driver not installed", u"ERROR", MB_ICONERROR);
  EXPECT_EQ(Trace("messagebox.log"),
            Pid() + "caption=Get KestrelCMD.exe Error\ttext=Can't Find KestrelCMD.exe File.\ttype=0x0\tanswer=1\n" +
                Pid() + "caption=Error\ttext=two\\nlines\\twith \\\\ tab\ttype=0x10\tanswer=1\n" + Pid() +
                "caption=ERROR\ttext=GNSS Device not connected or driver not installed\ttype=0x10\tanswer=1\n");
}

TEST_F(MiscTest, TracesFallBackToStandardErrorWithoutALaptop) {
  // From here there is no laptop root to write under. Both calls must then use standard error, and
  // the box must still answer without waiting.
  laptop().SetRootVariable(std::nullopt);
  testing::internal::CaptureStderr();
  OutputDebugStringA("no laptop");
  EXPECT_EQ(MessageBoxA(nullptr, "body", "title", MB_OK), IDOK);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find(Pid() + "no laptop\n"), std::string::npos);
  EXPECT_NE(err.find("title: body"), std::string::npos);
  // The fallback must not create a trace folder under the root that was in use before.
  EXPECT_FALSE(fs::exists(root_ / "trace"));
}

// One laptop.ini with the version a program should then see. The flags repeat the numbers as
// yes/no answers, so the IsWindows helpers are held to the same result as GetVersionExA.
struct VersionCase {
  const char* ini;  // laptop.ini content; null: no file
  DWORD major, minor, build;
  bool win7, win7sp1, win8, win10;
};

// The version seen is capped at 6.2.9200: an ini with 10.0.22631 still reports 6.2, while 6.1 or
// lower passes through unchanged. Section and key names match in any letter case. Without an sp
// key, 6.1 counts as Windows 7 but not as SP1.
TEST_F(MiscTest, VersionSeenByAProgramWithoutSupportedOsEntries) {
  const VersionCase cases[] = {
      {nullptr, 6, 2, 9200, true, true, true, false},
      {"[windows]\nmajor=10\nminor=0\nbuild=22631\n", 6, 2, 9200, true, true, true, false},
      {"[Windows]\nMAJOR=6\nminor=1\nbuild=7601\nsp=1\n", 6, 1, 7601, true, true, false, false},
      {"[windows]\nmajor=6\nminor=1\nbuild=7600\n", 6, 1, 7600, true, false, false, false},
      {"[windows]\nmajor=6\nminor=0\nbuild=6002\nsp=2\n", 6, 0, 6002, false, false, false, false},
      {"[windows]\nmajor=5\nminor=1\nbuild=2600\nsp=3\n", 5, 1, 2600, false, false, false, false},
      // Damaged values keep the defaults.
      {"[windows]\nmajor=-4\nminor=lots\nbuild=99999999999\n", 6, 2, 9200, true, true, true, false},
  };
  for (const VersionCase& c : cases) {
    std::error_code ec;
    // Removing the file first lets the null row run with no ini at all. The rows share one
    // process, so a version remembered from an earlier row would fail the next one.
    fs::remove(root_ / "laptop.ini", ec);
    // The temporary stream is closed at the end of this statement, so the text is on disk before
    // GetVersionExA runs.
    if (c.ini != nullptr) std::ofstream(root_ / "laptop.ini") << c.ini;
    OSVERSIONINFOA info{};
    info.dwOSVersionInfoSize = sizeof info;
    ASSERT_TRUE(GetVersionExA(&info));
    EXPECT_EQ(info.dwMajorVersion, c.major) << (c.ini ? c.ini : "none");
    EXPECT_EQ(info.dwMinorVersion, c.minor) << (c.ini ? c.ini : "none");
    EXPECT_EQ(info.dwBuildNumber, c.build) << (c.ini ? c.ini : "none");
    EXPECT_EQ(info.dwPlatformId, VER_PLATFORM_WIN32_NT);
    EXPECT_EQ(IsWindows7OrGreater(), c.win7) << (c.ini ? c.ini : "none");
    EXPECT_EQ(IsWindows7SP1OrGreater(), c.win7sp1) << (c.ini ? c.ini : "none");
    EXPECT_EQ(IsWindows8OrGreater(), c.win8) << (c.ini ? c.ini : "none");
    EXPECT_EQ(IsWindows10OrGreater(), c.win10) << (c.ini ? c.ini : "none");
  }
}

TEST_F(MiscTest, VersionCallsCheckTheirArguments) {
  // The laptop stays at 6.1.7601 SP1 for the whole test, and every row of the table below is
  // judged against it.
  std::ofstream(root_ / "laptop.ini") << "[windows]\nmajor=6\nminor=1\nbuild=7601\nsp=1\n";
  OSVERSIONINFOEXA ex{};
  ex.dwOSVersionInfoSize = sizeof ex;
  // The size field tells the call which structure it was given. With the larger size it also fills
  // in the service pack and product type.
  ASSERT_TRUE(GetVersionExA(reinterpret_cast<LPOSVERSIONINFOA>(&ex)));
  EXPECT_EQ(ex.wServicePackMajor, 1);
  EXPECT_EQ(ex.wProductType, VER_NT_WORKSTATION);
  EXPECT_STREQ(ex.szCSDVersion, "Service Pack 1");
  OSVERSIONINFOA bad{};
  // 12 is the size of neither structure, so the call must refuse it.
  bad.dwOSVersionInfoSize = 12;
  EXPECT_FALSE(GetVersionExA(&bad));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  EXPECT_FALSE(GetVersionExA(nullptr));

  // Each row asks whether the laptop's version meets the condition against the wanted one, in that
  // order. VER_LESS with major 7 passes because 6 < 7, and build 7601 fails VER_GREATER_EQUAL
  // against 7602.
  struct Case {
    DWORD major, minor, build;
    DWORD mask;
    BYTE condition;
    bool pass;
  } cases[] = {
      {6, 1, 0, VER_MAJORVERSION | VER_MINORVERSION, VER_GREATER_EQUAL, true},
      {6, 2, 0, VER_MAJORVERSION | VER_MINORVERSION, VER_GREATER_EQUAL, false},
      {5, 9, 0, VER_MAJORVERSION | VER_MINORVERSION, VER_GREATER_EQUAL, true},  // 6.1 > 5.9 as one number
      {6, 1, 0, VER_MAJORVERSION | VER_MINORVERSION, VER_EQUAL, true},
      {6, 0, 0, VER_MAJORVERSION | VER_MINORVERSION, VER_LESS, false},
      {0, 0, 7601, VER_BUILDNUMBER, VER_EQUAL, true},
      {0, 0, 7602, VER_BUILDNUMBER, VER_GREATER_EQUAL, false},
      {7, 0, 0, VER_MAJORVERSION, VER_LESS, true},
  };
  for (const Case& c : cases) {
    OSVERSIONINFOEXA want{};
    want.dwOSVersionInfoSize = sizeof want;
    want.dwMajorVersion = c.major;
    want.dwMinorVersion = c.minor;
    want.dwBuildNumber = c.build;
    const ULONGLONG mask = VerSetConditionMask(0, c.mask, c.condition);
    // Cleared for each row, so an error left by an earlier failing row cannot satisfy the check
    // below.
    SetLastError(0);
    EXPECT_EQ(VerifyVersionInfoA(&want, c.mask, mask) != FALSE, c.pass) << c.major << "." << c.minor << " " << c.build;
    if (!c.pass) {
      EXPECT_EQ(GetLastError(), ERROR_OLD_WIN_VERSION);
    }
  }
  OSVERSIONINFOEXA want{};
  // A malformed request reports ERROR_INVALID_PARAMETER, not ERROR_OLD_WIN_VERSION, so a caller
  // can tell it from a version that does not match.
  EXPECT_FALSE(VerifyVersionInfoA(&want, 0, 0));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  EXPECT_FALSE(VerifyVersionInfoA(&want, VER_MAJORVERSION, VerSetConditionMask(0, VER_MAJORVERSION, 0)));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  // Each field has its own three bits, minor version lowest and major version next.
  // VER_GREATER_EQUAL is 3, so the mask is 3 + (3 << 3) = 27 = 0x1B.
  EXPECT_EQ(VerSetConditionMask(0, VER_MAJORVERSION | VER_MINORVERSION, VER_GREATER_EQUAL), 0x1Bu);
}

TEST_F(MiscTest, KnownFolders) {
  struct Case {
    int csidl;
    const char* path;
  } cases[] = {
      {CSIDL_COMMON_APPDATA, "C:\\ProgramData"},
      {CSIDL_WINDOWS, "C:\\Windows"},
      {CSIDL_SYSTEM, "C:\\Windows\\System32"},
      {CSIDL_PROGRAM_FILESX86, "C:\\Program Files (x86)"},
  };
  for (const Case& c : cases) {
    char path[MAX_PATH] = {};
    EXPECT_EQ(SHGetFolderPathA(nullptr, c.csidl, nullptr, SHGFP_TYPE_CURRENT, path), S_OK);
    EXPECT_STREQ(path, c.path);
  }
  char path[MAX_PATH] = "untouched";
  EXPECT_EQ(SHGetFolderPathA(nullptr, 0x7777, nullptr, 0, path), E_INVALIDARG);
  EXPECT_EQ(SHGetFolderPathA(nullptr, CSIDL_COMMON_APPDATA, nullptr, 0, nullptr), E_INVALIDARG);
  // This check has to come before the next call: the look-ups so far only returned the path, while
  // TRUE below asks for the folder to be created.
  EXPECT_FALSE(fs::exists(drive_ / "ProgramData"));
  EXPECT_TRUE(SHGetSpecialFolderPathA(nullptr, path, CSIDL_COMMON_APPDATA, TRUE));
  EXPECT_STREQ(path, "C:\\ProgramData");
  EXPECT_TRUE(fs::is_directory(drive_ / "ProgramData"));

  char small[5] = "xxxx";
  // "C:\Windows" has 10 characters. A buffer that is too small gives 11 and is left as it was; a
  // successful call gives 10, without the NUL. A caller tells the two apart by comparing the
  // result with its buffer size.
  EXPECT_EQ(GetWindowsDirectoryA(small, sizeof small), 11u);  // the size needed, NUL included
  EXPECT_STREQ(small, "xxxx");
  char windows[MAX_PATH];
  EXPECT_EQ(GetWindowsDirectoryA(windows, MAX_PATH), 10u);
  EXPECT_STREQ(windows, "C:\\Windows");
  EXPECT_EQ(GetSystemDirectoryA(windows, MAX_PATH), 19u);
  EXPECT_STREQ(windows, "C:\\Windows\\System32");
}

}  // namespace
