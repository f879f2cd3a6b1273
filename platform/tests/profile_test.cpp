/*
 * Checks the private profile calls, which read and write INI files, through their ANSI and wide
 * forms against real files on a fresh laptop's drive. Tests put a file on the drive, call the API
 * with a Windows path, and compare the returned length, the buffer and, after writes, the exact
 * bytes of the file. The Profile fixture supplies a sample file holding the awkward cases, and its
 * Get helper reads through a guarded buffer. ProfileBlanks runs one write-and-read round for each
 * spelling of a name with blanks. Later steps of a test often build on the file its earlier steps
 * left.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <ctime>

#include <cstring>
#include <string>
#include <vector>

#include "plat/errors.h"
#include "plat/profile.h"
#include "laptop_test.h"
#include "wait.h"

using namespace plat;
namespace fs = std::filesystem;

namespace {

// A literal with embedded NULs, as a string of all its characters but the final NUL.
template <size_t N>
std::string List(const char (&s)[N]) {
  // The array size counts the NUL the compiler adds, so N - 1 drops just that one: "a\0" has N = 3
  // and gives two characters. The explicit length keeps the string from ending at the first
  // embedded NUL.
  return std::string(s, N - 1);
}

class Profile : public testsupport::LaptopTest {
 protected:
  void SetUp() override {
    LaptopTest::SetUp();
    // The traps are deliberate: a key repeated in other case, a section name repeated in other
    // case and with inner blanks, and a last line without a line end. Tests compare exact lists
    // and lengths from this text, so a change here changes their numbers.
    Put("tool/Skeleton.ini",
        "; scenario settings\r\n"
        "[DEVICE_INFO]\r\n"
        "MODEL = K414 \r\n"
        "\tCATEGORY\t=\tQorv\t\r\n"
        "LOG_PATH=\r\n"
        "QUOTED = \"  spaced  \"\r\n"
        "HALFQUOTE=\"open\r\n"
        "model=second\r\n"
        ";COMMENTED=1\r\n"
        "no equals sign\r\n"
        "[ device_info ]\r\n"
        "EXTRA=from the second section\r\n"
        "[NUMBERS]\r\n"
        "plain=42\r\n"
        "negative=-7\r\n"
        "signed=+12abc\r\n"
        "text=abc\r\n"
        "empty=\r\n"
        "huge=99999999999\r\n"
        "[LAST]\r\n"
        "tail=no line end");
    file_ = (drive_ / "tool/Skeleton.ini").string();
    // Spelled in other letter case than the file on the drive, so each read through it also
    // depends on the lookup ignoring case.
    windowsFile_ = "C:\\tool\\skeleton.INI";
  }
  // Reads through a buffer one byte longer than the size it declares; that last byte must still be
  // '#' afterwards. The result is built from the returned count, not up to the first NUL, so lists
  // of names keep their separators.
  std::string Get(const char* app, const char* key, const char* fallback, DWORD size = 256, DWORD* count = nullptr) {
    std::vector<char> buffer(size + 1, '#');
    const DWORD n = GetPrivateProfileStringA(app, key, fallback, buffer.data(), size, windowsFile_.c_str());
    if (count != nullptr) *count = n;
    EXPECT_EQ(buffer[size], '#') << "wrote past the buffer";
    return std::string(buffer.data(), n);
  }
  std::string file_;
  std::string windowsFile_;
};

TEST_F(Profile, ReadsValuesWithWindowsRules) {
  const struct {
    const char* app;
    const char* key;
    const char* fallback;
    const char* expected;
  } cases[] = {
      {"DEVICE_INFO", "MODEL", "", "K414"},          // trimmed, first match wins
      {"device_info", "model", "", "K414"},          // names without regard to case
      {"DEVICE_INFO", "CATEGORY", "", "Qorv"},       // tabs are blanks too
      {"DEVICE_INFO", "LOG_PATH", "dflt", ""},       // present but empty is a value
      {"DEVICE_INFO", "QUOTED", "", "  spaced  "},   // one pair of quotes removed
      {"DEVICE_INFO", "HALFQUOTE", "", "\"open"},    // a lone quote stays
      {"DEVICE_INFO", "EXTRA", "none", "none"},      // only the first section of a name counts
      {"DEVICE_INFO", "COMMENTED", "none", "none"},  // comments are not keys
      {"DEVICE_INFO", ";COMMENTED", "none", "none"},
      {"DEVICE_INFO", "no equals sign", "none", "none"},
      {"DEVICE_INFO", "MISSING", "Error", "Error"},
      {"DEVICE_INFO", "MISSING", "keep  inner  ", "keep  inner"},  // default's trailing blanks go
      {"DEVICE_INFO", "MISSING", nullptr, ""},
      {"NO_SECTION", "MODEL", "Error", "Error"},
      {"LAST", "tail", "", "no line end"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Get(c.app, c.key, c.fallback), c.expected) << c.app << "/" << c.key;
  }
  // A file that is not there gives the default.
  char buffer[16];
  // The returned count is the length without the NUL: 4 for dflt.
  EXPECT_EQ(GetPrivateProfileStringA("A", "B", "dflt", buffer, sizeof buffer, "C:\\tool\\none.ini"), 4u);
  EXPECT_STREQ(buffer, "dflt");
}

TEST_F(Profile, CutsValuesToTheBuffer) {
  DWORD n = 0;
  // A size of 5 leaves room for four characters and the NUL, so "no line end" becomes "no l" and
  // the count is 4.
  EXPECT_EQ(Get("LAST", "tail", "", 5, &n), "no l");
  EXPECT_EQ(n, 4u);
  // One byte holds just the NUL, which gives an empty string and a count of 0.
  EXPECT_EQ(Get("LAST", "tail", "", 1, &n), "");
  EXPECT_EQ(n, 0u);
  // A default is cut by the same rule as a value from the file.
  EXPECT_EQ(Get("LAST", "missing", "Error", 3, &n), "Er");
  char untouched = '#';
  // With a size of 0 not even a NUL may be written.
  EXPECT_EQ(GetPrivateProfileStringA("LAST", "tail", "", &untouched, 0, windowsFile_.c_str()), 0u);
  EXPECT_EQ(untouched, '#');
}

TEST_F(Profile, ListsSectionAndKeyNames) {
  DWORD n = 0;
  // A null section asks for all section names, and a null key with a section asks for that
  // section's keys. The default plays no part while there are names to list.
  const std::string sections = Get(nullptr, nullptr, "ignored", 256, &n);
  // Both spellings of the device section are listed, although lookups by name only ever use the
  // first.
  const std::string expected = List("DEVICE_INFO\0device_info\0NUMBERS\0LAST\0");
  EXPECT_EQ(sections, expected);
  EXPECT_EQ(n, expected.size());
  EXPECT_EQ(Get("numbers", nullptr, "", 256), List("plain\0negative\0signed\0text\0empty\0huge\0"));
  EXPECT_EQ(Get("NO_SECTION", nullptr, "", 256), "");
  // A list that does not fit is cut and ends with two NULs.
  std::vector<char> small(10, '#');
  // A cut list reports the size less two: 9 - 2 = 7 characters, followed by the two NULs that end
  // the list.
  EXPECT_EQ(GetPrivateProfileStringA(nullptr, nullptr, "", small.data(), 9, windowsFile_.c_str()), 7u);
  EXPECT_EQ(std::string(small.data(), 9), List("DEVICE_\0\0"));
  EXPECT_EQ(small[9], '#');
  char names[64];
  // Each name counts with its own NUL, but the NUL closing the list does not: 12 + 12 + 8 + 5 =
  // 37.
  EXPECT_EQ(GetPrivateProfileSectionNamesA(names, sizeof names, windowsFile_.c_str()), expected.size());
  // The entry has 16 characters and its NUL makes 17; the list's closing NUL is again left out.
  EXPECT_EQ(GetPrivateProfileSectionA("LAST", names, sizeof names, windowsFile_.c_str()), 17u);
  EXPECT_STREQ(names, "tail=no line end");
}

// The fallback is for a missing key only: a value that is present but holds no number gives 0.
// Digits are read up to the first other character, so +12abc is 12. A negative number comes back
// as its unsigned bit pattern, and one too large stops at 0xFFFFFFFF instead of wrapping.
TEST_F(Profile, ReadsIntegers) {
  const struct {
    const char* key;
    INT fallback;
    UINT expected;
  } cases[] = {
      {"plain", 5, 42},  {"negative", 5, static_cast<UINT>(-7)}, {"signed", 5, 12},
      {"text", 5, 0},    {"empty", 5, 0},                        {"missing", -1, static_cast<UINT>(-1)},
      {"huge", 0, 0xFFFFFFFFu},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(GetPrivateProfileIntA("NUMBERS", c.key, c.fallback, windowsFile_.c_str()), c.expected) << c.key;
  }
  EXPECT_EQ(GetPrivateProfileIntA("NUMBERS", "plain", 9, "C:\\tool\\none.ini"), 9u);
}

TEST_F(Profile, BareFileNamesLieInTheWindowsFolder) {
  Put("Windows/qz.ini", "[BASE_CONFIG]\r\nLOG_LV=2\r\n");
  EXPECT_EQ(GetPrivateProfileIntA("BASE_CONFIG", "LOG_LV", -1, "qz.ini"), 2u);
  // The other letter case must lead to the existing file; the bytes below show the key added there
  // and not in a second file.
  EXPECT_TRUE(WritePrivateProfileStringA("BASE_CONFIG", "LOG_PATH", "x", "QZ.INI"));
  EXPECT_EQ(FileBytes(drive_ / "Windows/qz.ini"), "[BASE_CONFIG]\r\nLOG_LV=2\r\nLOG_PATH=x\r\n");
}

// Each read sees the file as it is at that moment, whatever earlier reads found: a value changed
// in place or by a replacement, a file gone, another file of the same name in other case, a folder
// where the file was.
TEST_F(Profile, EveryReadSeesTheFileAsItIsNow) {
  const char* name = "C:\\Tool\\Level.ini";
  // The fallback of -1 stands for "not found" throughout, and each version of the file holds a
  // different level, so every result tells which version answered.
  EXPECT_EQ(GetPrivateProfileIntA("BASE_CONFIG", "LOG_LV", -1, name), static_cast<UINT>(-1));
  Put("tool/Level.ini", "[BASE_CONFIG]\r\nLOG_LV=1\r\n");
  EXPECT_EQ(GetPrivateProfileIntA("BASE_CONFIG", "LOG_LV", -1, name), 1u);
  Put("tool/Level.ini", "[BASE_CONFIG]\r\nLOG_LV=3\r\n");  // rewritten in place
  EXPECT_EQ(GetPrivateProfileIntA("BASE_CONFIG", "LOG_LV", -1, name), 3u);
  Put("tool/Level.new", "[BASE_CONFIG]\r\nLOG_LV=4\r\n");
  fs::rename(drive_ / "tool/Level.new", drive_ / "tool/Level.ini");  // replaced
  EXPECT_EQ(GetPrivateProfileIntA("BASE_CONFIG", "LOG_LV", -1, name), 4u);
  // Removed before the upper-case file is made, so that on a host that tells letter case apart
  // only one file can match the name.
  fs::remove(drive_ / "tool/Level.ini");
  EXPECT_EQ(GetPrivateProfileIntA("BASE_CONFIG", "LOG_LV", -1, name), static_cast<UINT>(-1));
  Put("tool/LEVEL.INI", "[BASE_CONFIG]\r\nLOG_LV=5\r\n");
  EXPECT_EQ(GetPrivateProfileIntA("BASE_CONFIG", "LOG_LV", -1, name), 5u);
  fs::remove(drive_ / "tool/LEVEL.INI");
  fs::create_directory(drive_ / "tool/Level.ini");
  EXPECT_EQ(GetPrivateProfileIntA("BASE_CONFIG", "LOG_LV", -1, name), static_cast<UINT>(-1));
  char value[16];
  // A folder in the file's place gives the string default too, here of length 1.
  EXPECT_EQ(GetPrivateProfileStringA("BASE_CONFIG", "LOG_LV", "d", value, sizeof value, name), 1u);
  EXPECT_STREQ(value, "d");
}

// A file that has not changed for a while is parsed once and its parse used again, until the file
// changes in any way: rewritten in place with the same size, even with its modification time put
// back (its change time still moves), or replaced.
TEST_F(Profile, ASettledFileIsReadAgainOnceItChanges) {
  const char* name = "C:\\Tool\\Settled.ini";
  const fs::path file = drive_ / "tool/Settled.ini";
  Put("tool/Settled.ini", "[BASE_CONFIG]\r\nLOG_LV=1\r\n");
  // True once the file's last change lies more than 200 ms back: changed at 10.900 s and checked
  // at 11.150 s gives 250, which is enough. It goes by the change time, which a program cannot set
  // back as it can the modification time. A failing stat counts as not settled, so the wait goes
  // on.
  auto settled = [&] {
    struct stat st {};
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    return ::stat(file.c_str(), &st) == 0 && now.tv_sec * 1000 + now.tv_nsec / 1000000 -
                                                    (st.st_ctim.tv_sec * 1000 + st.st_ctim.tv_nsec / 1000000) > 200;
  };
  ASSERT_TRUE(testsupport::WaitUntil(settled));
  EXPECT_EQ(GetPrivateProfileIntA("BASE_CONFIG", "LOG_LV", -1, name), 1u);
  // Repeated with nothing changed in between, so a parse that was kept must give the same answer
  // as the first read.
  EXPECT_EQ(GetPrivateProfileIntA("BASE_CONFIG", "LOG_LV", -1, name), 1u);

  // Same length as before, so the file's size cannot give the change away.
  Put("tool/Settled.ini", "[BASE_CONFIG]\r\nLOG_LV=2\r\n");
  EXPECT_EQ(GetPrivateProfileIntA("BASE_CONFIG", "LOG_LV", -1, name), 2u);

  ASSERT_TRUE(testsupport::WaitUntil(settled));
  // Reads the settled file first, so that there is a parse to go stale before the change below.
  EXPECT_EQ(GetPrivateProfileIntA("BASE_CONFIG", "LOG_LV", -1, name), 2u);
  // Must be taken before the rewrite, as these are the times to be put back.
  struct stat before {};
  ASSERT_EQ(::stat(file.c_str(), &before), 0);
  Put("tool/Settled.ini", "[BASE_CONFIG]\r\nLOG_LV=3\r\n");
  // utimensat expects the access time first and the modification time second.
  const timespec times[2] = {before.st_atim, before.st_mtim};
  ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
  EXPECT_EQ(GetPrivateProfileIntA("BASE_CONFIG", "LOG_LV", -1, name), 3u);

  ASSERT_TRUE(testsupport::WaitUntil(settled));
  EXPECT_EQ(GetPrivateProfileIntA("BASE_CONFIG", "LOG_LV", -1, name), 3u);
  Put("tool/Settled.new", "[BASE_CONFIG]\r\nLOG_LV=4\r\n");
  // The rename puts a different file under the old name, again with the same size.
  fs::rename(drive_ / "tool/Settled.new", file);
  EXPECT_EQ(GetPrivateProfileIntA("BASE_CONFIG", "LOG_LV", -1, name), 4u);
  fs::remove(file);
  EXPECT_EQ(GetPrivateProfileIntA("BASE_CONFIG", "LOG_LV", -1, name), static_cast<UINT>(-1));
}

TEST_F(Profile, WritesChangeOnlyWhatTheyMust) {
  const std::string ini = drive_ / "tool/w.ini";
  Put("tool/w.ini", "; keep me\r\n[A]\r\nx = 1\r\ny=2\r\n\r\n[B]\r\nz=3\r\n");
  const char* file = "C:\\tool\\w.ini";
  const struct {
    const char* app;
    const char* key;
    const char* value;
    const char* after;
  } steps[] = {
      {"a", "X", "10", "; keep me\r\n[A]\r\nx=10\r\ny=2\r\n\r\n[B]\r\nz=3\r\n"},             // replaced
      {"A", "new", "v", "; keep me\r\n[A]\r\nx=10\r\ny=2\r\nnew=v\r\n\r\n[B]\r\nz=3\r\n"},   // added to its section
      {"C", "k", " spaced ", "; keep me\r\n[A]\r\nx=10\r\ny=2\r\nnew=v\r\n\r\n[B]\r\nz=3\r\n[C]\r\nk= spaced \r\n"},
      {"A", "Y", nullptr, "; keep me\r\n[A]\r\nx=10\r\nnew=v\r\n\r\n[B]\r\nz=3\r\n[C]\r\nk= spaced \r\n"},  // key deleted
      {"b", nullptr, nullptr, "; keep me\r\n[A]\r\nx=10\r\nnew=v\r\n\r\n[C]\r\nk= spaced \r\n"},            // section deleted
      {"none", "k", nullptr, "; keep me\r\n[A]\r\nx=10\r\nnew=v\r\n\r\n[C]\r\nk= spaced \r\n"},             // nothing to delete
  };
  // The steps build on each other: each row's expected text is the starting point of the next, so
  // the order of rows matters. A replaced entry keeps the key's spelling from the file but loses
  // the blanks around the equals sign, so "x = 1" written as X becomes "x=10". A new key goes
  // before the blank line that ends its section, and a deleted section leaves the blank line in
  // front of it alone.
  for (const auto& s : steps) {
    // Success is expected in the last row as well: deleting what does not exist is no error.
    EXPECT_TRUE(WritePrivateProfileStringA(s.app, s.key, s.value, file)) << s.app;
    EXPECT_EQ(FileBytes(ini), s.after) << s.app << "/" << (s.key ? s.key : "null");
  }
  char value[16];
  GetPrivateProfileStringA("C", "k", "", value, sizeof value, file);
  // The blanks were stored as given, as the bytes above show, and are trimmed only when the value
  // is read.
  EXPECT_STREQ(value, "spaced");

  // A file without line ends or with LF only.
  Put("tool/lf.ini", "[A]\nx=1");
  EXPECT_TRUE(WritePrivateProfileStringA("A", "y", "2", "C:\\tool\\lf.ini"));
  // The unfinished last line gets its line end before the new key is added; otherwise both would
  // run together as x=1y=2. The new line ends follow the file's LF style.
  EXPECT_EQ(FileBytes(drive_ / "tool/lf.ini"), "[A]\nx=1\ny=2\n");
  // A new file, then a missing folder.
  EXPECT_TRUE(WritePrivateProfileStringA("S", "k", "v", "C:\\tool\\created.ini"));
  EXPECT_EQ(FileBytes(drive_ / "tool/created.ini"), "[S]\r\nk=v\r\n");
  // A missing file is created, but a missing folder is not.
  EXPECT_FALSE(WritePrivateProfileStringA("S", "k", "v", "C:\\nowhere\\x.ini"));
  EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
  // Deleting from a missing file creates nothing.
  EXPECT_TRUE(WritePrivateProfileStringA("S", "k", nullptr, "C:\\tool\\ghost.ini"));
  EXPECT_FALSE(fs::exists(drive_ / "tool/ghost.ini"));
  // No temporary files are left behind.
  size_t files = 0;
  // Counts the names that begin with a dot, each comparison adding 1 or 0.
  for (const auto& e : fs::directory_iterator(drive_ / "tool")) files += e.path().filename().string()[0] == '.';
  EXPECT_EQ(files, 0u);
}

TEST_F(Profile, WideCallsReadAndWriteTheSameFile) {
  const char16_t* file = u"C:\\tool\\skeleton.ini";
  WCHAR value[8];
  // Filled with a marker so that the check of value[4] can tell whether anything was written past
  // the declared four characters.
  for (auto& w : value) w = u'#';
  // The wide calls count characters, not bytes: a size of 4 holds three of Qorv's letters and the
  // NUL.
  EXPECT_EQ(GetPrivateProfileStringW(u"DEVICE_INFO", u"CATEGORY", u"", value, 4, file), 3u);
  EXPECT_EQ(std::u16string(value), u"Qor");
  EXPECT_EQ(value[4], u'#');
  EXPECT_EQ(GetPrivateProfileIntW(u"NUMBERS", u"plain", 0, file), 42u);
  EXPECT_TRUE(WritePrivateProfileStringW(u"NUMBERS", u"plain", u"43", file));
  // Read back through the ANSI call, so it must see what the wide call has just written.
  EXPECT_EQ(GetPrivateProfileIntA("NUMBERS", "plain", 0, windowsFile_.c_str()), 43u);
  WCHAR names[8];
  // The name and its NUL make 5; the second NUL that closes the list lies at index 5 and is
  // checked below.
  EXPECT_EQ(GetPrivateProfileStringW(u"LAST", nullptr, u"", names, 8, file), 5u);
  EXPECT_EQ(std::u16string(names, 6), std::u16string(u"tail\0\0", 6));
}

TEST_F(Profile, AFileThatIsNoPlainFileGivesTheDefaultAtOnce) {
  // Opening a pipe for reading normally blocks until a writer comes, and here none does, so a read
  // that simply opened it would hang the test. Mode 0600 lets the owner read and write, so
  // permissions are not what causes the refusal.
  ASSERT_EQ(mkfifo((drive_ / "tool/pipe.ini").c_str(), 0600), 0);
  char value[16];
  EXPECT_EQ(GetPrivateProfileStringA("A", "b", "dflt", value, sizeof value, "C:\\tool\\pipe.ini"), 4u);
  EXPECT_STREQ(value, "dflt");
  EXPECT_FALSE(WritePrivateProfileStringA("A", "b", "v", "C:\\tool\\pipe.ini"));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
}

// Blanks around a section or key name do not count, neither when a value is written nor when it
// is read: what one call writes, the other finds under the same name.
struct BlankCase {
  // Becomes the last part of the test's name, so it must be unique and made of letters and digits.
  const char* name;
  const char* app;
  const char* key;
  const char* file;  // what the write leaves in the file
};
void PrintTo(const BlankCase& c, std::ostream* os) { *os << c.name; }

class ProfileBlanks : public testsupport::LaptopTest, public ::testing::WithParamInterface<BlankCase> {};

TEST_P(ProfileBlanks, WriteAndReadAgreeOnTheName) {
  const BlankCase& c = GetParam();
  const char* file = "C:\\tool\\blanks.ini";
  // The write creates the file but not the folder it lies in.
  fs::create_directories(drive_ / "tool");
  ASSERT_TRUE(WritePrivateProfileStringA(c.app, c.key, "v", file));
  EXPECT_EQ(FileBytes(drive_ / "tool/blanks.ini"), c.file);
  char value[16] = {};
  EXPECT_EQ(GetPrivateProfileStringA(c.app, c.key, "none", value, sizeof value, file), 1u);
  EXPECT_STREQ(value, "v");
  // The value v is no number, so a found key gives 0, while a missed one would give the fallback
  // 9.
  EXPECT_EQ(GetPrivateProfileIntA(c.app, c.key, 9, file), 0u) << "found, and no number";
  // Takes the trimmed key from the expected file text, since the key in the case may still carry
  // blanks.
  const std::string keyName = std::string(c.file).find("key=") != std::string::npos ? "key" : "k";
  char names[32] = {};
  // The list holds a single name, counted with its NUL: 2 for k and 4 for key.
  EXPECT_EQ(GetPrivateProfileStringA(c.app, nullptr, "", names, sizeof names, file), keyName.size() + 1);
  EXPECT_EQ(names, keyName);
  char section[32] = {};
  EXPECT_GT(GetPrivateProfileSectionA(c.app, section, sizeof section, file), 0u);
  // A second write finds the entry the first one made.
  ASSERT_TRUE(WritePrivateProfileStringA(c.app, c.key, "w", file));
  EXPECT_EQ(GetPrivateProfileStringA(c.app, c.key, "none", value, sizeof value, file), 1u);
  EXPECT_STREQ(value, "w");
  std::string once = c.file;
  // Only the value differs from the first write; a key or section added a second time would make
  // the file longer than this.
  once.replace(once.find("=v"), 2, "=w");
  EXPECT_EQ(FileBytes(drive_ / "tool/blanks.ini"), once);
}

INSTANTIATE_TEST_SUITE_P(
    Names, ProfileBlanks,
    ::testing::Values(BlankCase{"TabAfterSection", "a\t", "k", "[a]\r\nk=v\r\n"},
                      BlankCase{"BlankBeforeSection", " b", "k", "[b]\r\nk=v\r\n"},
                      BlankCase{"BlankAfterSection", "c ", "k", "[c]\r\nk=v\r\n"},
                      BlankCase{"BlanksAroundSection", " \td\t ", "k", "[d]\r\nk=v\r\n"},
                      BlankCase{"TabAfterKey", "s", "key\t", "[s]\r\nkey=v\r\n"},
                      BlankCase{"BlankBeforeKey", "s", " key", "[s]\r\nkey=v\r\n"}),
    [](const ::testing::TestParamInfo<BlankCase>& info) { return std::string(info.param.name); });

TEST_F(Profile, NamesWithBlanksFindTheTrimmedEntries) {
  // The file's own names are trimmed; a caller's blanks around a name are ignored on every call.
  EXPECT_EQ(Get("DEVICE_INFO\t", "MODEL ", "", 256), "K414");
  EXPECT_EQ(Get(" NUMBERS", "\tplain", "", 256), "42");
  // The list has five characters, the name and its NUL, so Get's count is compared along with the
  // text.
  EXPECT_EQ(Get("LAST ", nullptr, "", 256), List("tail\0"));
  EXPECT_EQ(GetPrivateProfileIntA("NUMBERS ", " plain", 0, windowsFile_.c_str()), 42u);
  EXPECT_TRUE(WritePrivateProfileStringA(" numbers", "plain\t", "43", windowsFile_.c_str()));
  EXPECT_EQ(GetPrivateProfileIntA("NUMBERS", "plain", 0, windowsFile_.c_str()), 43u);
  EXPECT_EQ(Get("NUMBERS", nullptr, "", 256), List("plain\0negative\0signed\0text\0empty\0huge\0"))
      << "the entry was changed, not added again";
}

// A byte-order mark at the start is no part of the first line and stays in the file; a second
// one after it is part of the line, for reads and writes alike, so what is written reads back.
TEST_F(Profile, AByteOrderMarkIsKeptAndASecondOneIsPartOfTheLine) {
  const std::string bom = "\xEF\xBB\xBF";
  const char* file = "C:\\tool\\bom.ini";
  // After the first mark is taken off, the first line still begins with the second one and so is
  // not a section header. The new key therefore has to land under the second [A], at the end of
  // the file.
  Put("tool/bom.ini", bom + bom + "[A]\r\n[A]\r\n");
  EXPECT_TRUE(WritePrivateProfileStringA("A", "k", "v", file));
  EXPECT_EQ(FileBytes(drive_ / "tool/bom.ini"), bom + bom + "[A]\r\n[A]\r\nk=v\r\n");
  char value[16] = {};
  GetPrivateProfileStringA("A", "k", "", value, sizeof value, file);
  EXPECT_STREQ(value, "v");

  // With a single mark the first line is a proper header, and the write changes the entry in place
  // while the mark stays in front.
  Put("tool/bom.ini", bom + "[A]\r\nk=1\r\n");
  EXPECT_EQ(GetPrivateProfileIntA("A", "k", 0, file), 1u);
  EXPECT_TRUE(WritePrivateProfileStringA("A", "k", "2", file));
  EXPECT_EQ(FileBytes(drive_ / "tool/bom.ini"), bom + "[A]\r\nk=2\r\n");
  EXPECT_EQ(GetPrivateProfileIntA("A", "k", 0, file), 2u);
}

TEST_F(Profile, ANameHoldingANulEndsThere) {
  // Built with List because a plain literal would end at the first NUL and leave most of the file
  // out.
  Put("tool/nul.ini", List("[ab\0cd]\r\nk\0ey=1\r\n[next]\r\nx=2\r\n"));
  const char* file = "C:\\tool\\nul.ini";
  char names[32];
  // Filled with a marker so that the closing NULs checked below must have been written by the
  // call.
  std::memset(names, '#', sizeof names);
  // "ab" and "next" with a NUL each make 3 + 5 = 8. If the rest of the first name had been kept,
  // cd would show up as a name of its own and shift the list.
  EXPECT_EQ(GetPrivateProfileSectionNamesA(names, sizeof names, file), 8u);
  EXPECT_EQ(std::string(names, 9), List("ab\0next\0\0")) << "one name per section";
  EXPECT_EQ(GetPrivateProfileIntA("ab", "k", 0, file), 1u);
  std::memset(names, '#', sizeof names);
  EXPECT_EQ(GetPrivateProfileStringA("ab", nullptr, "", names, sizeof names, file), 2u);
  EXPECT_EQ(std::string(names, 3), List("k\0\0"));
  // The NULs further up must not stop the parser from reaching later sections.
  EXPECT_EQ(GetPrivateProfileIntA("next", "x", 0, file), 2u);
}

// Each row would be read back as something other than the one entry it names: a line break starts
// a new line, an equals sign in the key moves the split, a leading bracket or semicolon makes the
// line a header or a comment, and a closing bracket ends the section name early. A null section
// names no place to write to.
TEST_F(Profile, RefusesNamesAndValuesThatWouldRewriteOtherEntries) {
  Put("tool/safe.ini", "[A]\r\nx=1\r\n");
  const char* file = "C:\\tool\\safe.ini";
  const struct {
    const char* app;
    const char* key;
    const char* value;
  } cases[] = {
      {"A", "x", "1\r\n[Injected]\r\nk=v"}, {"A", "x", "a\nb"},   {"A", "x=y", "v"},
      {"A", "[B]", "v"},                   {"A", ";c", "v"},     {"A]x", "k", "v"},
      {"A\n", "k", "v"},                   {nullptr, "k", "v"},
  };
  for (const auto& c : cases) {
    // Cleared for each row, so the error left by the previous one cannot pass for this one's.
    SetLastError(0);
    EXPECT_FALSE(WritePrivateProfileStringA(c.app, c.key, c.value, file)) << (c.key ? c.key : "");
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  }
  // Compared once after all rows: a refused write must leave the bytes of the file alone.
  EXPECT_EQ(FileBytes(drive_ / "tool/safe.ini"), "[A]\r\nx=1\r\n");
}

}  // namespace
