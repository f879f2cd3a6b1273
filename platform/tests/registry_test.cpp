// The registry calls: results and error codes, exact value data, names without regard to case,
// the 32-bit view, the values file on disk, damaged files, several writing processes.
#include "plat/registry.h"

#include "laptop_test.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace plat;
namespace fs = std::filesystem;

using Bytes = std::vector<BYTE>;

// One byte for each character, with no NUL added. A plain literal ends at its first NUL, so cases
// with NULs inside pass a std::string with an explicit length.
Bytes B(std::string_view s) { return Bytes(s.begin(), s.end()); }
// Low byte first, as a DWORD lies in memory on Windows: 0x02000000 becomes 00 00 00 02.
Bytes Dword(DWORD v) { return Bytes{BYTE(v), BYTE(v >> 8), BYTE(v >> 16), BYTE(v >> 24)}; }

// A fresh laptop folder as TESTBED_ROOT for each test.
class Registry : public testsupport::LaptopTest {
 protected:
  Registry() : LaptopTest({"", "0.01", {}}) {}  // nothing in the laptop folder but what the registry makes
  void SetUp() override {
    LaptopTest::SetUp();
    // The flag belongs to the process, not to a test. It is cleared both before and after, so a
    // test that stops halfway through a 32-bit case does not change the view of the next one.
    detail::SetProcessIs32Bit(false);
  }
  void TearDown() override {
    detail::SetProcessIs32Bit(false);
    LaptopTest::TearDown();
  }

  // sam may also carry a view flag. The caller closes the handle; a failure is recorded and null
  // is returned.
  HKEY Create(const char* path, REGSAM sam = KEY_ALL_ACCESS) {
    HKEY key = nullptr;
    EXPECT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, path, 0, nullptr, REG_OPTION_NON_VOLATILE, sam, nullptr, &key,
                              nullptr),
              ERROR_SUCCESS)
        << path;
    return key;
  }
  LONG Open(const char* path, REGSAM sam, HKEY& key) {
    // Cleared first, so that a key still null after a failed call shows the call did not hand out
    // a handle.
    key = nullptr;
    return RegOpenKeyExA(HKEY_LOCAL_MACHINE, path, 0, sam, &key);
  }
  // Any error counts as absent, not just ERROR_FILE_NOT_FOUND. The view can be chosen through sam.
  bool Exists(const char* path, REGSAM sam = KEY_READ) {
    HKEY key = nullptr;
    if (Open(path, sam, key) != ERROR_SUCCESS) return false;
    RegCloseKey(key);
    return true;
  }
  void Set(HKEY key, const char* name, DWORD type, const Bytes& data) {
    // A fatal assertion in a helper leaves only the helper; the test that called it goes on.
    ASSERT_EQ(RegSetValueExA(key, name, 0, type, data.data(), static_cast<DWORD>(data.size())), ERROR_SUCCESS);
  }
  // Reads a value the way the programs do: size first, then the data.
  LONG Get(HKEY key, const char* name, DWORD& type, Bytes& data) {
    DWORD size = 0;
    const LONG r = RegQueryValueExA(key, name, nullptr, &type, nullptr, &size);
    if (r != ERROR_SUCCESS) return r;
    // The filler makes bytes that the second call did not write show up when the data is compared.
    data.assign(size, 0xCC);
    // The two calls are separate, so a value that grows between them gives ERROR_MORE_DATA, which
    // is returned without another try.
    const LONG r2 = RegQueryValueExA(key, name, nullptr, &type, data.data(), &size);
    data.resize(size);
    return r2;
  }
  // Each key is a folder under registry/HKLM. The path is given in the spelling stored on disk,
  // with forward slashes.
  fs::path KeyDir(const std::string& relative) { return root_ / "registry" / "HKLM" / relative; }
  // Binary mode keeps line ends and NULs as they are. A file that cannot be opened reads as an
  // empty string.
  std::string ReadFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  void WriteFile(const fs::path& p, const std::string& text) {
    // Since a key is a folder, writing its values file by hand also brings the key into being.
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
  }

};

// ---- keys ----

TEST_F(Registry, OpenFindsKeysWithoutRegardToCaseAndRefusesBadPaths) {
  // One call makes the whole chain of keys, which is why Parameters can be opened below as well.
  RegCloseKey(Create("SYSTEM\\CurrentControlSet\\Services\\ZQXPMSVC\\Parameters\\Notification"));
  // One backslash at the end is accepted, but one at the start or two in a row make a bad path.
  // Parameters2 checks that a name which merely starts like an existing key is not found.
  struct Case {
    const char* path;
    LONG expected;
  } cases[] = {
      {"SYSTEM\\CurrentControlSet\\Services\\ZQXPMSVC\\Parameters\\Notification", ERROR_SUCCESS},
      {"system\\currentcontrolset\\services\\zqxpmsvc\\parameters\\notification", ERROR_SUCCESS},
      {"SYSTEM\\CurrentControlSet\\Services\\ZQXPMSVC\\Parameters\\Notification\\", ERROR_SUCCESS},
      {"SYSTEM\\CurrentControlSet\\Services\\ZQXPMSVC\\Parameters", ERROR_SUCCESS},
      {"SYSTEM\\CurrentControlSet\\Services\\ZQXPMSVC\\Parameters2", ERROR_FILE_NOT_FOUND},
      {"SYSTEM\\CurrentControlSet\\Services\\VELMAR.DARUVI\\Debug\\", ERROR_FILE_NOT_FOUND},
      {"\\SYSTEM", ERROR_BAD_PATHNAME},
      {"SYSTEM\\\\CurrentControlSet", ERROR_BAD_PATHNAME},
  };
  for (const Case& c : cases) {
    HKEY key = nullptr;
    EXPECT_EQ(Open(c.path, KEY_READ, key), c.expected) << c.path;
    EXPECT_EQ(key != nullptr, c.expected == ERROR_SUCCESS) << c.path;
    if (key) {
      EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
    }
  }
}

TEST_F(Registry, CreateReportsNewOrExistingAndKeepsTheFirstSpelling) {
  HKEY key = nullptr;
  DWORD disposition = 0;
  ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\OEM\\Tessari\\SAR", 0, nullptr, REG_OPTION_NON_VOLATILE,
                            KEY_ALL_ACCESS, nullptr, &key, &disposition),
            ERROR_SUCCESS);
  EXPECT_EQ(disposition, REG_CREATED_NEW_KEY);
  RegCloseKey(key);
  // The same path in other letter case must open the first key and not make a second one.
  ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, "software\\oem\\TESSARI\\sar", 0, nullptr, REG_OPTION_NON_VOLATILE,
                            KEY_ALL_ACCESS, nullptr, &key, &disposition),
            ERROR_SUCCESS);
  EXPECT_EQ(disposition, REG_OPENED_EXISTING_KEY);
  RegCloseKey(key);

  HKEY oem = nullptr;
  ASSERT_EQ(Open("SOFTWARE\\OEM", KEY_READ, oem), ERROR_SUCCESS);
  char name[64];
  // The count goes in as the size of the buffer and comes out as the length without the NUL, 7 for
  // "Tessari". It therefore has to be set again before the next call.
  DWORD cch = sizeof name;
  ASSERT_EQ(RegEnumKeyExA(oem, 0, name, &cch, nullptr, nullptr, nullptr, nullptr), ERROR_SUCCESS);
  EXPECT_EQ(std::string(name, cch), "Tessari");
  cch = sizeof name;
  // One entry only: the two spellings did not become two keys.
  EXPECT_EQ(RegEnumKeyExA(oem, 1, name, &cch, nullptr, nullptr, nullptr, nullptr), ERROR_NO_MORE_ITEMS);
  RegCloseKey(oem);
  // The folders carry the spelling of the first call.
  EXPECT_TRUE(fs::is_directory(KeyDir("SOFTWARE/OEM/Tessari/SAR")));
}

TEST_F(Registry, KeyNamesNeverLeaveTheRegistryFolder) {
  // "..", "." and "/" are ordinary characters of key names.
  for (const char* name : {"..", ".", "a/b", "..%2F..", ".values", "%"}) {
    const std::string path = std::string("SOFTWARE\\Odd\\") + name;
    HKEY key = Create(path.c_str());
    ASSERT_NE(key, nullptr) << name;
    // Writing a value makes each odd name work for the values file as well as for the key's
    // folder.
    Set(key, "V", REG_DWORD, Dword(7));
    RegCloseKey(key);
    DWORD type = 0;
    Bytes data;
    ASSERT_EQ(Open(path.c_str(), KEY_READ, key), ERROR_SUCCESS) << name;
    EXPECT_EQ(Get(key, "V", type, data), ERROR_SUCCESS) << name;
    RegCloseKey(key);
  }
  HKEY odd = nullptr;
  ASSERT_EQ(Open("SOFTWARE\\Odd", KEY_READ, odd), ERROR_SUCCESS);
  DWORD subKeys = 0;
  ASSERT_EQ(RegQueryInfoKeyA(odd, nullptr, nullptr, nullptr, &subKeys, nullptr, nullptr, nullptr, nullptr, nullptr,
                             nullptr, nullptr),
            ERROR_SUCCESS);
  // One subkey for each of the six names. Had "." or ".." been taken as a path step, or "a/b" been
  // split in two, the count or the names found here would differ.
  EXPECT_EQ(subKeys, 6u);
  RegCloseKey(odd);
  // Nothing was written beside the registry folder, nor into the Odd key's own values.
  for (const auto& entry : fs::directory_iterator(root_)) EXPECT_EQ(entry.path().filename(), "registry");
  // A key named "." taken as a path step would have put its value into the file of Odd itself.
  EXPECT_FALSE(fs::exists(KeyDir("SOFTWARE/Odd/.values")));
  EXPECT_FALSE(fs::exists(KeyDir("SOFTWARE/V")));
}

TEST_F(Registry, HandlesThatAreNotOpenAreRefused) {
  HKEY key = Create("SYSTEM\\A");
  ASSERT_EQ(RegCloseKey(key), ERROR_SUCCESS);
  DWORD size = 0;
  // Three kinds of bad handle are tried: one just closed, a made-up number, and null. No key is
  // opened after the close, so the closed handle's number has not been reused.
  HKEY bogus = reinterpret_cast<HKEY>(static_cast<UINT_PTR>(0x12345678));
  for (HKEY h : {key, bogus, static_cast<HKEY>(nullptr)}) {
    EXPECT_EQ(RegQueryValueExA(h, "x", nullptr, nullptr, nullptr, &size), ERROR_INVALID_HANDLE);
    EXPECT_EQ(RegSetValueExA(h, "x", 0, REG_DWORD, Dword(1).data(), 4), ERROR_INVALID_HANDLE);
    EXPECT_EQ(RegCloseKey(h), ERROR_INVALID_HANDLE);
  }
  // Closing a predefined key is harmless and leaves it usable.
  EXPECT_EQ(RegCloseKey(HKEY_LOCAL_MACHINE), ERROR_SUCCESS);
  EXPECT_TRUE(Exists("SYSTEM\\A"));
  // The path is good; the missing place for the result is what is refused.
  EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SYSTEM", 0, KEY_READ, nullptr), ERROR_INVALID_PARAMETER);
}

TEST_F(Registry, RightsOfTheHandleAreEnforced) {
  RegCloseKey(Create("SYSTEM\\Rights"));
  struct Case {
    REGSAM sam;
    // set and create are compared exactly. For query and enumKeys only the difference between
    // denied and not denied counts.
    LONG query, set, enumKeys, create;
  } cases[] = {
      {KEY_READ, ERROR_SUCCESS, ERROR_ACCESS_DENIED, ERROR_SUCCESS, ERROR_ACCESS_DENIED},
      {KEY_WRITE, ERROR_ACCESS_DENIED, ERROR_SUCCESS, ERROR_ACCESS_DENIED, ERROR_SUCCESS},
      {KEY_QUERY_VALUE, ERROR_SUCCESS, ERROR_ACCESS_DENIED, ERROR_ACCESS_DENIED, ERROR_ACCESS_DENIED},
      {KEY_ALL_ACCESS, ERROR_SUCCESS, ERROR_SUCCESS, ERROR_SUCCESS, ERROR_SUCCESS},
  };
  // A new subkey name for each row, so that the call has to create a key and cannot succeed by
  // opening one left by an earlier row.
  int n = 0;
  for (const Case& c : cases) {
    HKEY key = nullptr;
    ASSERT_EQ(Open("SYSTEM\\Rights", c.sam, key), ERROR_SUCCESS);
    const Bytes one = Dword(1);
    EXPECT_EQ(RegSetValueExA(key, "V", 0, REG_DWORD, one.data(), 4), c.set) << std::hex << c.sam;
    DWORD size = 0;
    const LONG q = RegQueryValueExA(key, "V", nullptr, nullptr, nullptr, &size);
    // In the KEY_READ row the write was refused, so V does not exist yet and the query reports it
    // missing. That is still not a denial, which is all this line asks about.
    EXPECT_EQ(q == ERROR_ACCESS_DENIED, c.query == ERROR_ACCESS_DENIED) << std::hex << c.sam;
    char name[32];
    DWORD cch = sizeof name;
    const LONG e = RegEnumKeyExA(key, 0, name, &cch, nullptr, nullptr, nullptr, nullptr);
    // Likewise, the first row has no subkey to list, so running out of items counts as allowed.
    EXPECT_EQ(e == ERROR_ACCESS_DENIED, c.enumKeys == ERROR_ACCESS_DENIED) << std::hex << c.sam;
    HKEY sub = nullptr;
    const std::string subName = "Sub" + std::to_string(n++);
    EXPECT_EQ(RegCreateKeyExA(key, subName.c_str(), 0, nullptr, 0, KEY_READ, nullptr, &sub, nullptr), c.create)
        << std::hex << c.sam;
    if (sub) RegCloseKey(sub);
    RegCloseKey(key);
  }
}

TEST_F(Registry, DeletingKeysFollowsWindows) {
  RegCloseKey(Create("SYSTEM\\Del\\Child\\Grandchild"));
  // This handle stays open while its key is deleted, for the checks further down.
  HKEY child = Create("SYSTEM\\Del\\Child");
  Set(child, "V", REG_DWORD, Dword(1));

  HKEY del = nullptr;
  ASSERT_EQ(Open("SYSTEM\\Del", KEY_ALL_ACCESS, del), ERROR_SUCCESS);
  EXPECT_EQ(RegDeleteKeyA(del, "Child"), ERROR_ACCESS_DENIED);  // it has a subkey
  EXPECT_EQ(RegDeleteKeyA(del, "Missing"), ERROR_FILE_NOT_FOUND);
  // A path of several names works, in any letter case. With the grandchild gone, Child can be
  // deleted although it still holds a value: only subkeys stand in the way.
  EXPECT_EQ(RegDeleteKeyA(del, "child\\GRANDCHILD"), ERROR_SUCCESS);
  EXPECT_EQ(RegDeleteKeyA(del, "Child"), ERROR_SUCCESS);
  EXPECT_FALSE(Exists("SYSTEM\\Del\\Child"));
  EXPECT_EQ(RegDeleteKeyA(HKEY_LOCAL_MACHINE, ""), ERROR_ACCESS_DENIED);  // never a root

  // The handle to the deleted key now fails; so does writing through it, which creates nothing.
  DWORD size = 0;
  EXPECT_EQ(RegQueryValueExA(child, "V", nullptr, nullptr, nullptr, &size), ERROR_KEY_DELETED);
  EXPECT_EQ(RegSetValueExA(child, "W", 0, REG_DWORD, Dword(2).data(), 4), ERROR_KEY_DELETED);
  // The refused write must not have brought the key's folder back.
  EXPECT_FALSE(Exists("SYSTEM\\Del\\Child"));
  RegCloseKey(child);

  RegCloseKey(Create("SYSTEM\\Del\\A\\B\\C"));
  Set(del, "Top", REG_DWORD, Dword(3));
  // With no subkey name the call empties the key, subkeys and values alike, but leaves the key
  // itself, so the handle still works.
  EXPECT_EQ(RegDeleteTreeA(del, nullptr), ERROR_SUCCESS);
  EXPECT_TRUE(Exists("SYSTEM\\Del"));
  EXPECT_FALSE(Exists("SYSTEM\\Del\\A"));
  EXPECT_EQ(RegQueryValueExA(del, "Top", nullptr, nullptr, nullptr, &size), ERROR_FILE_NOT_FOUND);
  RegCloseKey(del);
}

TEST_F(Registry, AHandleToARootWorksOnAFreshLaptop) {
  HKEY root = nullptr;
  // A null path gives a new handle to the root itself. Nothing has been created yet in this test,
  // so the write below has to make whatever it needs on disk.
  ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, nullptr, 0, KEY_ALL_ACCESS, &root), ERROR_SUCCESS);
  Set(root, "AtRoot", REG_DWORD, Dword(9));
  RegCloseKey(root);
  DWORD type = 0;
  Bytes data;
  // The predefined handle can be used for reading without being opened, and it sees what was
  // written through the other handle.
  EXPECT_EQ(Get(HKEY_LOCAL_MACHINE, "atroot", type, data), ERROR_SUCCESS);
  EXPECT_EQ(data, Dword(9));
}

// ---- values ----

TEST_F(Registry, ValuesComeBackByteForByte) {
  // Type and data are stored as given and not checked against each other: a REG_DWORD may have
  // three bytes and a type may be a number with no name. The explicit lengths count the NULs, so
  // "one\0two\0\0" is 3+1+3+1+1 = 9 bytes.
  struct Case {
    const char* name;
    DWORD type;
    Bytes data;
  } cases[] = {
      {"IMEI", REG_SZ, B("359000000000001")},  // stored without a NUL, as the service stores it
      {"Text", REG_SZ, B(std::string("C:\\Windows\\\"x\"\0", 15))},
      {"Empty", REG_SZ, {}},
      {"Expand", REG_EXPAND_SZ, B(std::string("%SystemRoot%\0", 13))},
      {"Multi", REG_MULTI_SZ, B(std::string("one\0two\0\0", 9))},
      {"Binary", REG_BINARY, Bytes{0x00, 0xFF, 0x0A, 0x0D, 0x22, 0x5C, 0x80}},
      {"Type2", REG_DWORD, Dword(0x02000000)},
      {"Short", REG_DWORD, Bytes{1, 2, 3}},
      {"Qword", REG_QWORD, Bytes{1, 2, 3, 4, 5, 6, 7, 8}},
      {"None", REG_NONE, {}},
      {"Odd", 0x12345, Bytes{9}},
      {"Controls", REG_SZ, B("tab\there\nline\r\x01\x7f\xe9")},
      {"name with \"quotes\" and \\ = ;", REG_DWORD, Dword(5)},
  };
  HKEY key = Create("SOFTWARE\\Values");
  // All are written before any is read, so quotes, line ends or control bytes in one value must
  // not disturb the others in the same key.
  for (const Case& c : cases) Set(key, c.name, c.type, c.data);
  RegCloseKey(key);
  HKEY again = nullptr;
  // Reads go through a new handle, opened in another spelling, and not through the one that wrote.
  ASSERT_EQ(Open("software\\values", KEY_READ, again), ERROR_SUCCESS);
  for (const Case& c : cases) {
    DWORD type = 0;
    Bytes data;
    ASSERT_EQ(Get(again, c.name, type, data), ERROR_SUCCESS) << c.name;
    EXPECT_EQ(type, c.type) << c.name;
    EXPECT_EQ(data, c.data) << c.name;
  }
  RegCloseKey(again);
}

TEST_F(Registry, QuerySizesAndShortBuffers) {
  HKEY key = Create("SYSTEM\\Sizes");
  // 20 characters and a NUL, hence the 21 in the table below.
  Set(key, "Family", REG_SZ, B(std::string("Quorbook Z7 Vexa 4th\0", 21)));
  Set(key, "Type2", REG_DWORD, Dword(0x04000000));
  // capacity goes in as the size and reportedSize must come out. A missing value leaves the size
  // as it was, 260, while a buffer that is too short gets the size it needs.
  struct Case {
    const char* name;
    DWORD capacity;
    bool withBuffer;
    LONG expected;
    DWORD reportedSize;
  } cases[] = {
      {"Family", 0, false, ERROR_SUCCESS, 21},    // size only
      {"Family", 20, true, ERROR_MORE_DATA, 21},  // one short: the size needed
      {"Family", 21, true, ERROR_SUCCESS, 21},
      {"Family", 260, true, ERROR_SUCCESS, 21},
      {"family", 260, true, ERROR_SUCCESS, 21},  // value names ignore case
      {"Type2", 3, true, ERROR_MORE_DATA, 4},
      {"Type2", 4, true, ERROR_SUCCESS, 4},
      {"Missing", 260, true, ERROR_FILE_NOT_FOUND, 260},
  };
  for (const Case& c : cases) {
    // Larger than the biggest capacity in the table, so the byte just past the data can be checked
    // even when the whole capacity is used.
    Bytes buffer(300, 0xAB);
    DWORD size = c.capacity;
    DWORD type = 0xFFFF;
    EXPECT_EQ(RegQueryValueExA(key, c.name, nullptr, &type, c.withBuffer ? buffer.data() : nullptr, &size),
              c.expected)
        << c.name << " " << c.capacity;
    EXPECT_EQ(size, c.reportedSize) << c.name << " " << c.capacity;
    if (c.expected == ERROR_MORE_DATA) {
      EXPECT_EQ(buffer[0], 0xAB) << "a short buffer is left alone";
    }
    if (c.expected == ERROR_SUCCESS && c.withBuffer) {
      EXPECT_EQ(buffer[c.reportedSize], 0xAB) << "nothing written past the data";
    }
  }
  BYTE one[4];
  // A data buffer without a size is refused, since the call could not know how much room there is.
  EXPECT_EQ(RegQueryValueExA(key, "Type2", nullptr, nullptr, one, nullptr), ERROR_INVALID_PARAMETER);
  DWORD reserved = 0, size = 4;
  // The reserved argument must be null, even when everything else is in order.
  EXPECT_EQ(RegQueryValueExA(key, "Type2", &reserved, nullptr, one, &size), ERROR_INVALID_PARAMETER);
  DWORD type = 0;
  // With neither buffer nor size the call is still valid and reports just the type.
  EXPECT_EQ(RegQueryValueExA(key, "Type2", nullptr, &type, nullptr, nullptr), ERROR_SUCCESS);
  EXPECT_EQ(type, REG_DWORD);
  RegCloseKey(key);
}

TEST_F(Registry, SettingAnExistingValueReplacesItAndKeepsItsSpelling) {
  HKEY key = Create("SOFTWARE\\OEM\\Tessari\\SAR");
  Set(key, "Body_Sar_ON", REG_DWORD, Dword(1));
  Set(key, "Body_Sar_Profile", REG_DWORD, Dword(1));
  // Same name in other letter case: the data changes to 0, while the spelling and the place in the
  // list stay those of the first write.
  Set(key, "BODY_SAR_ON", REG_DWORD, Dword(0));
  Set(key, nullptr, REG_SZ, B("default"));  // the default value
  DWORD count = 0, maxName = 0, maxData = 0;
  // Three values, since the third write replaced the first. The longest name is "Body_Sar_Profile"
  // with 16 characters, not counting a NUL, and the largest data is "default" with 7 bytes.
  ASSERT_EQ(RegQueryInfoKeyA(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &count, &maxName, &maxData,
                             nullptr, nullptr),
            ERROR_SUCCESS);
  EXPECT_EQ(count, 3u);
  EXPECT_EQ(maxName, 16u);
  EXPECT_EQ(maxData, 7u);
  std::vector<std::pair<std::string, Bytes>> seen;
  // Name and data sizes are both input and output, so they are set afresh in each round. The loop
  // ends when the index passes the last value.
  for (DWORD i = 0;; ++i) {
    char name[64];
    DWORD cch = sizeof name;
    Bytes data(16);
    DWORD size = 16;
    DWORD type = 0;
    const LONG r = RegEnumValueA(key, i, name, &cch, nullptr, &type, data.data(), &size);
    if (r == ERROR_NO_MORE_ITEMS) break;
    ASSERT_EQ(r, ERROR_SUCCESS);
    data.resize(size);
    seen.emplace_back(std::string(name, cch), data);
  }
  // Values come in the order in which they were first set, with the default value under an empty
  // name.
  const std::vector<std::pair<std::string, Bytes>> expected = {
      {"Body_Sar_ON", Dword(0)}, {"Body_Sar_Profile", Dword(1)}, {"", B("default")}};
  EXPECT_EQ(seen, expected);
  char tiny[5];
  DWORD cch = sizeof tiny;
  // Index 1 is the 16-character name, which cannot fit into five bytes.
  EXPECT_EQ(RegEnumValueA(key, 1, tiny, &cch, nullptr, nullptr, nullptr, nullptr), ERROR_MORE_DATA);

  EXPECT_EQ(RegDeleteValueA(key, "body_sar_on"), ERROR_SUCCESS);
  // The second deletion uses the original spelling, so it fails because the value is gone and not
  // because of its case.
  EXPECT_EQ(RegDeleteValueA(key, "Body_Sar_ON"), ERROR_FILE_NOT_FOUND);
  DWORD size = 0;
  EXPECT_EQ(RegQueryValueExA(key, "Body_Sar_ON", nullptr, nullptr, nullptr, &size), ERROR_FILE_NOT_FOUND);
  // A null pointer with a size of 4 is an error of its own, reported before anything is stored
  // under that name.
  EXPECT_EQ(RegSetValueExA(key, "Null", 0, REG_BINARY, nullptr, 4), ERROR_NOACCESS);
  RegCloseKey(key);
}

TEST_F(Registry, SubKeysAreListedInNameOrder) {
  // Created out of order, and with mixed case, so that neither creation order nor plain byte order
  // gives the expected list.
  for (const char* name : {"beta", "Alpha", "gamma", "ALPHA2"}) {
    RegCloseKey(Create((std::string("SYSTEM\\List\\") + name).c_str()));
  }
  HKEY list = nullptr;
  ASSERT_EQ(Open("SYSTEM\\List", KEY_READ, list), ERROR_SUCCESS);
  std::vector<std::string> names;
  for (DWORD i = 0;; ++i) {
    char name[16];
    DWORD cch = sizeof name;
    const LONG r = RegEnumKeyExA(list, i, name, &cch, nullptr, nullptr, nullptr, nullptr);
    if (r == ERROR_NO_MORE_ITEMS) break;
    ASSERT_EQ(r, ERROR_SUCCESS);
    names.emplace_back(name, cch);
  }
  // Order without regard to case: "alpha" comes before "alpha2". Compared byte by byte, "ALPHA2"
  // would come first, because a capital L sorts before a small one.
  EXPECT_EQ(names, (std::vector<std::string>{"Alpha", "ALPHA2", "beta", "gamma"}));
  char small[6];  // "ALPHA2" needs 7 with its NUL
  DWORD cch = sizeof small;
  EXPECT_EQ(RegEnumKeyExA(list, 1, small, &cch, nullptr, nullptr, nullptr, nullptr), ERROR_MORE_DATA);
  DWORD subKeys = 0, maxSubKey = 0;
  ASSERT_EQ(RegQueryInfoKeyA(list, nullptr, nullptr, nullptr, &subKeys, &maxSubKey, nullptr, nullptr, nullptr,
                             nullptr, nullptr, nullptr),
            ERROR_SUCCESS);
  EXPECT_EQ(subKeys, 4u);
  // The length of "ALPHA2" without its NUL; a buffer for the name needs one more.
  EXPECT_EQ(maxSubKey, 6u);
  RegCloseKey(list);
}

// ---- views ----

TEST_F(Registry, TheThirtyTwoBitViewSeesWow6432Node) {
  // The view comes from the process unless the flag in the call overrides it. Only SOFTWARE is
  // redirected here: the SYSTEM row keeps its path, and a path that already names WOW6432Node is
  // not redirected a second time.
  struct Case {
    bool process32;
    REGSAM viewFlag;
    const char* created;
    const char* storedAt;  // folder below HKLM
  } cases[] = {
      {false, 0, "SOFTWARE\\OEM\\Tessari\\SAR", "SOFTWARE/OEM/Tessari/SAR"},
      {false, KEY_WOW64_64KEY, "SOFTWARE\\A64", "SOFTWARE/A64"},
      {false, KEY_WOW64_32KEY, "SOFTWARE\\A32", "SOFTWARE/WOW6432Node/A32"},
      {false, KEY_WOW64_32KEY, "software\\a32lower", "SOFTWARE/WOW6432Node/a32lower"},
      {true, 0, "SOFTWARE\\Tool", "SOFTWARE/WOW6432Node/Tool"},
      {true, KEY_WOW64_64KEY, "SOFTWARE\\Tool64", "SOFTWARE/Tool64"},
      {true, 0, "SOFTWARE\\WOW6432Node\\Direct", "SOFTWARE/WOW6432Node/Direct"},
      {true, 0, "SYSTEM\\CurrentControlSet\\Services\\X", "SYSTEM/CurrentControlSet/Services/X"},
  };
  for (const Case& c : cases) {
    // Set before the key is opened, since this is what decides the view when no flag is given.
    detail::SetProcessIs32Bit(c.process32);
    HKEY key = Create(c.created, KEY_ALL_ACCESS | c.viewFlag);
    ASSERT_NE(key, nullptr);
    // A relative open from that handle stays in its view.
    HKEY sub = nullptr;
    // No view flag is passed here. In the rows where a 64-bit process asked for the 32-bit view,
    // Sub can land in the right place only if the parent handle remembers its view.
    ASSERT_EQ(RegCreateKeyExA(key, "Sub", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &sub, nullptr), ERROR_SUCCESS);
    RegCloseKey(sub);
    RegCloseKey(key);
    detail::SetProcessIs32Bit(false);
    // Looks at the folder on disk and not through the registry calls, so a mistake in choosing the
    // view cannot hide itself.
    EXPECT_TRUE(fs::is_directory(KeyDir(std::string(c.storedAt) + "/Sub"))) << c.created;
  }
  detail::SetProcessIs32Bit(false);
  // The same path gives different answers in the two views: A32 exists only in the 32-bit one, A64
  // only in the 64-bit one.
  EXPECT_TRUE(Exists("SOFTWARE\\A32", KEY_READ | KEY_WOW64_32KEY));
  EXPECT_FALSE(Exists("SOFTWARE\\A32", KEY_READ));
  EXPECT_FALSE(Exists("SOFTWARE\\A64", KEY_READ | KEY_WOW64_32KEY));
  HKEY key = nullptr;
  // The two view flags contradict each other, so the call is refused although SOFTWARE exists.
  EXPECT_EQ(Open("SOFTWARE", KEY_READ | KEY_WOW64_32KEY | KEY_WOW64_64KEY, key), ERROR_INVALID_PARAMETER);
}

// ---- the values file ----

TEST_F(Registry, TheValuesFileIsTextAPersonCanReadAndWrite) {
  HKEY key = Create("SYSTEM\\CurrentControlSet\\Services\\ZQXPMSVC\\Parameters\\Notification");
  Set(key, "Type2", REG_DWORD, Dword(0x02000000));
  Set(key, "IMEI", REG_SZ, B("359000000000001"));
  RegCloseKey(key);
  const std::string text =
      ReadFile(KeyDir("SYSTEM/CurrentControlSet/Services/ZQXPMSVC/Parameters/Notification/.values"));
  // The exact text is part of the contract: values in the order they were set, a DWORD as eight
  // hex digits with the high digits first, and a string without a closing NUL shown without one.
  EXPECT_EQ(text, "\"Type2\"=dword:02000000\n\"IMEI\"=sz:\"359000000000001\"\n");

  // A file written by hand (comments, blank lines, CR LF line ends) reads as its values.
  WriteFile(KeyDir("HARDWARE/DESCRIPTION/System/BIOS/.values"),
            "; laptop BIOS\r\n\r\n\"BIOSVersion\"=sz:\"R4MXT 1.02\\0\"\r\n"
            "\"SystemFamily\"=sz:\"Quorbook Z7 Vexa 4th Gen\\0\"\r\n@=hex(b):01,02\r\n");
  // No registry call created this key. It exists because its folder does.
  ASSERT_EQ(Open("HARDWARE\\DESCRIPTION\\System\\BIOS\\", KEY_READ, key), ERROR_SUCCESS);
  DWORD type = 0;
  Bytes data;
  ASSERT_EQ(Get(key, "BIOSVersion", type, data), ERROR_SUCCESS);
  // The file holds a backslash and a zero, which stand for one NUL byte: ten characters and the
  // NUL make 11.
  EXPECT_EQ(data, B(std::string("R4MXT 1.02\0", 11)));
  ASSERT_EQ(Get(key, "SystemFamily", type, data), ERROR_SUCCESS);
  EXPECT_EQ(type, REG_SZ);
  // An empty name asks for the default value, written @ in the file. Its hex(b) gives the type in
  // hexadecimal, 11, which is REG_QWORD; two bytes are accepted, as the size is not checked
  // against the type.
  ASSERT_EQ(Get(key, "", type, data), ERROR_SUCCESS);
  EXPECT_EQ(type, REG_QWORD);
  EXPECT_EQ(data, (Bytes{1, 2}));
  RegCloseKey(key);
}

TEST_F(Registry, ADamagedValuesFileIsAnErrorForItsKeyOnly) {
  // Each text has a single kind of fault. In the row with two names, "A" and "a" clash because
  // value names ignore case. The last row needs its explicit length of 20, or the string would end
  // at the NUL.
  const std::string damaged[] = {
      "\"A\"=dword:123\n",            // too few digits
      "\"A\"=dword:0000000g\n",       // not hexadecimal
      "\"A\"=sz:\"unterminated\n",    // no closing quote
      "\"A\"=sz:\"bad \\q escape\"\n",
      "\"A\"=sz:\"\\x4\"\n",          // short \x escape
      "\"A\"=hex:0,1\n",
      "\"A\"=hex(4:01\n",
      "\"A\"=hex(123456789):01\n",    // type wider than 32 bits
      "\"A\"=text:\"x\"\n",           // unknown kind
      "\"A\" dword:00000001\n",       // no '='
      "A=dword:00000001\n",           // name not quoted
      "\"\"=dword:00000001\n",        // empty name (the default value is written @)
      "\"A\"=dword:00000001\n\"a\"=dword:00000002\n",  // the same name twice
      std::string("\"A\"=sz:\"x\"\0garbage\xff\n", 20),
  };
  RegCloseKey(Create("SYSTEM\\Good"));
  HKEY good = Create("SYSTEM\\Good");
  // A healthy neighbour, read again after all the damaged keys to show that the harm stays with
  // each key.
  Set(good, "Fine", REG_DWORD, Dword(1));
  int n = 0;
  for (const std::string& text : damaged) {
    const std::string name = "Bad" + std::to_string(n++);
    RegCloseKey(Create(("SYSTEM\\" + name).c_str()));
    const fs::path file = KeyDir("SYSTEM/" + name + "/.values");
    // Replaces the file after the key was made, so what is tested is reading the values and not
    // creating the key.
    WriteFile(file, text);
    HKEY key = nullptr;
    // Opening succeeds all the same; the damage shows only when the values are needed.
    ASSERT_EQ(Open(("SYSTEM\\" + name).c_str(), KEY_ALL_ACCESS, key), ERROR_SUCCESS) << text;
    DWORD size = 0;
    EXPECT_EQ(RegQueryValueExA(key, "A", nullptr, nullptr, nullptr, &size), ERROR_REGISTRY_CORRUPT) << text;
    char vname[8];
    DWORD cch = sizeof vname;
    EXPECT_EQ(RegEnumValueA(key, 0, vname, &cch, nullptr, nullptr, nullptr, nullptr), ERROR_REGISTRY_CORRUPT);
    // A write must not replace what it could not read.
    EXPECT_EQ(RegSetValueExA(key, "B", 0, REG_DWORD, Dword(2).data(), 4), ERROR_REGISTRY_CORRUPT) << text;
    // The file must be the same byte for byte, so that a person can still repair it by hand.
    EXPECT_EQ(ReadFile(file), text);
    RegCloseKey(key);
  }
  DWORD type = 0;
  Bytes data;
  EXPECT_EQ(Get(good, "Fine", type, data), ERROR_SUCCESS);
  RegCloseKey(good);
}

TEST_F(Registry, WithoutALaptopFolderEveryCallFailsCleanly) {
  // Opened while the laptop folder is still set, so that closing it without one can be tried
  // below.
  HKEY key = Create("SYSTEM\\Before");
  // From here on there is no root folder, so even the predefined handles have nothing to work on.
  laptop().SetRootVariable(std::nullopt);
  HKEY other = nullptr;
  EXPECT_EQ(Open("SYSTEM\\Before", KEY_READ, other), ERROR_PATH_NOT_FOUND);
  EXPECT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, "SYSTEM\\X", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &other, nullptr),
            ERROR_PATH_NOT_FOUND);
  // The failed calls must leave no handle behind.
  EXPECT_EQ(other, nullptr);
  DWORD size = 0;
  EXPECT_EQ(RegQueryValueExA(HKEY_LOCAL_MACHINE, "x", nullptr, nullptr, nullptr, &size), ERROR_PATH_NOT_FOUND);
  EXPECT_EQ(RegSetValueExA(HKEY_LOCAL_MACHINE, "x", 0, REG_DWORD, Dword(1).data(), 4), ERROR_PATH_NOT_FOUND);
  EXPECT_EQ(RegDeleteKeyA(HKEY_LOCAL_MACHINE, "SYSTEM\\Before"), ERROR_PATH_NOT_FOUND);
  // Closing needs only the handle, not the folder.
  EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
  // A laptop folder that does not exist is not made.
  const fs::path missing = root_ / "no-such-laptop";
  // Now a root is set, but it names a folder that is not there.
  laptop().SetRootVariable(missing.string());
  EXPECT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, "SYSTEM\\X", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &other, nullptr),
            ERROR_PATH_NOT_FOUND);
  EXPECT_FALSE(fs::exists(missing));
}

// ---- several writers ----

TEST_F(Registry, WritersInTwoProcessesAndTwoThreadsLoseNoValue) {
  // Values written by each of the four writers, under names made of the writer's letter and a
  // number, so no two writers use the same name.
  constexpr int kEach = 60;
  RegCloseKey(Create("SYSTEM\\Shared"));
  // The command holds two backslashes in the path, not in quotes, and the shell turns them into
  // one.
  auto run = [&](const char* prefix) {
    const std::string command = testsupport::ShellPrefix() + (testsupport::BinDir() / "plat_reg_writer").string() + " many SYSTEM\\\\Shared " + prefix + " " +
                                std::to_string(kEach);
    return std::system(command.c_str());
  };
  // Each is written by one thread and read only after that thread is joined.
  int rcA = -1, rcB = -1;
  std::thread a([&] { rcA = run("A"); });
  std::thread b([&] { rcB = run("B"); });
  // Two threads of this process write too.
  std::vector<std::thread> locals;
  for (const char* prefix : {"C", "D"}) {
    // prefix is captured by value because the loop moves on while the thread runs.
    locals.emplace_back([this, prefix] {
      HKEY key = nullptr;
      // Each thread opens a handle of its own. A fatal assertion ends only this thread's function,
      // not the test.
      ASSERT_EQ(Open("SYSTEM\\Shared", KEY_ALL_ACCESS, key), ERROR_SUCCESS);
      for (int i = 0; i < kEach; ++i) {
        const Bytes v = Dword(static_cast<DWORD>(i));
        ASSERT_EQ(RegSetValueExA(key, (prefix + std::to_string(i)).c_str(), 0, REG_DWORD, v.data(), 4),
                  ERROR_SUCCESS);
      }
      RegCloseKey(key);
    });
  }
  // All writers must have finished before the values are counted.
  a.join();
  b.join();
  for (auto& t : locals) t.join();
  ASSERT_EQ(rcA, 0);
  ASSERT_EQ(rcB, 0);
  HKEY key = nullptr;
  ASSERT_EQ(Open("SYSTEM\\Shared", KEY_READ, key), ERROR_SUCCESS);
  DWORD count = 0;
  ASSERT_EQ(RegQueryInfoKeyA(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &count, nullptr, nullptr,
                             nullptr, nullptr),
            ERROR_SUCCESS);
  // 4 times 60 is 240. All of them live in one values file, so a writer working from an old copy
  // would drop what another had just added, and the count would fall short.
  EXPECT_EQ(count, 4u * kEach);
  for (const char* prefix : {"A", "B", "C", "D"}) {
    // Checks a sample of the contents, numbers 0, 7, 14 up to 56, or nine values for each writer.
    for (int i = 0; i < kEach; i += 7) {
      DWORD type = 0;
      Bytes data;
      EXPECT_EQ(Get(key, (prefix + std::to_string(i)).c_str(), type, data), ERROR_SUCCESS) << prefix << i;
      EXPECT_EQ(data, Dword(static_cast<DWORD>(i)));
    }
  }
  RegCloseKey(key);
  // No temporary file is left behind.
  for (const auto& entry : fs::directory_iterator(KeyDir("SYSTEM/Shared"))) {
    EXPECT_EQ(entry.path().filename(), ".values");
  }
}

TEST_F(Registry, ReadersNeverSeeAHalfWrittenFile) {
  HKEY key = Create("SYSTEM\\Busy");
  // Large and uniform, so data cut short or mixed with something else fails the comparison.
  const Bytes big(4000, 0x5A);
  Set(key, "Big", REG_BINARY, big);
  std::atomic<bool> stop{false};
  // Counter belongs to the same key as Big and so to the same values file. The thread keeps
  // changing that file while the loop below reads from it.
  std::thread writer([&] {
    for (DWORD i = 0; !stop; ++i) {
      const Bytes v = Dword(i);
      RegSetValueExA(key, "Counter", 0, REG_DWORD, v.data(), 4);
    }
  });
  // A separate handle, so the reads do not share the writer's.
  HKEY reader = nullptr;
  ASSERT_EQ(Open("SYSTEM\\Busy", KEY_READ, reader), ERROR_SUCCESS);
  for (int i = 0; i < 300; ++i) {
    DWORD type = 0;
    Bytes data;
    // Get makes two calls, and the file may change between them. Big itself keeps its size, so
    // both must still agree.
    ASSERT_EQ(Get(reader, "Big", type, data), ERROR_SUCCESS);
    ASSERT_EQ(data, big);
  }
  // The order matters: the writer uses key until it has seen stop, so it must be joined before the
  // key is closed.
  stop = true;
  writer.join();
  RegCloseKey(reader);
  RegCloseKey(key);
}

}  // namespace

namespace {

// `testbed reg`, run as a user runs it.
class TestbedReg : public Registry {
 protected:
  struct Run {
    int exitCode = -1;
    std::string out, err;
  };
  // Runs the tool through the shell with its three streams tied to files in the laptop folder.
  // args goes into the command as it is, so the caller does the quoting.
  Run Reg(const std::string& args, const std::string& input = "") {
    const fs::path tool = testsupport::BinDir() / "testbed";
    const fs::path in = root_ / "in", out = root_ / "out", err = root_ / "err", rc = root_ / "rc";
    WriteFile(in, input);
    // The shell writes the tool's exit code to a file of its own, so the result of std::system is
    // not needed and its encoding does not matter.
    const std::string command = testsupport::ShellPrefix() + "'" + tool.string() + "' reg " + args + " <'" + in.string() + "' >'" + out.string() +
                                "' 2>'" + err.string() + "'; echo $? >'" + rc.string() + "'";
    std::system(command.c_str());
    Run run;
    // exitCode stays -1 if that file cannot be opened, which matches none of the expected codes.
    std::ifstream(rc) >> run.exitCode;
    run.out = ReadFile(out);
    run.err = ReadFile(err);
    return run;
  }
};

TEST_F(TestbedReg, SpeaksAsRegExeDoes) {
  if (!fs::exists(testsupport::BinDir() / "testbed")) GTEST_SKIP() << "the testbed command is not built";
  const std::string done = "The operation completed successfully.\n";
  const std::string notFound = "ERROR: The system was unable to find the specified registry key or value.\n";
  // The single quotes belong to the string and keep the backslashes from the shell. Where a step
  // adds Sub after the closing quote, it writes two backslashes, which the shell makes into one.
  const std::string key = "'HKLM\\SYSTEM\\CurrentControlSet\\Services\\ZQXPMSVC\\Parameters\\Notification'";
  // Keys may be given with the short root name, but the tool prints the long one.
  const std::string shown = "HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Services\\ZQXPMSVC\\Parameters\\Notification";
  // The steps run in order on one registry, and each builds on those before it. After the answer
  // "n" the query must still show 0x2000000, and after "yes" it shows 0x4. 4294967296 is one more
  // than a DWORD can hold, so it is refused as bad syntax.
  struct Step {
    std::string args, input;
    int exitCode;
    std::string out, err;  // err: the start of standard error
  } steps[] = {
      {"add " + key + " /v Type2 /t REG_DWORD /d 0x2000000 /f", "", 0, done, ""},
      {"add " + key + " /v Name /d 'a \"b\"' /f", "", 0, done, ""},
      {"add " + key + " /v Bin /t REG_BINARY /d 00ff10", "", 0, done, ""},
      {"add " + key + " /v List /t REG_MULTI_SZ /d 'x\\0yz'", "", 0, done, ""},
      {"add " + key + "\\\\Sub /f", "", 0, done, ""},
      {"query " + key, "", 0,
       "\n" + shown + "\n    Type2    REG_DWORD    0x2000000\n    Name    REG_SZ    a \"b\"\n"
       "    Bin    REG_BINARY    00FF10\n    List    REG_MULTI_SZ    x\\0yz\n\n" + shown + "\\Sub\n",
       ""},
      {"query 'HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Services\\ZQXPMSVC\\Parameters\\Notification' /V TYPE2",
       "", 0, "\n" + shown + "\n    Type2    REG_DWORD    0x2000000\n\n", ""},
      {"query " + key + " /v Missing", "", 1, "", notFound},
      {"query 'HKLM\\SYSTEM\\Nothing'", "", 1, "", notFound},
      {"query 'HKXX\\SYSTEM'", "", 1, "", "ERROR: Invalid key name."},
      {"add " + key + " /v Type2 /t REG_DWORD /d 12x /f", "", 1, "", "ERROR: Invalid syntax."},
      {"add " + key + " /v Type2 /t REG_DWORD /d 4294967296 /f", "", 1, "", "ERROR: Invalid syntax."},
      {"add " + key + " /v Bin /t REG_BINARY /d 0g /f", "", 1, "", "ERROR: Invalid syntax."},
      {"add " + key + " /v Type2 /t REG_DWORD /d 4", "n\n", 1,
       "Value Type2 exists, overwrite (Yes/No)? The operation was cancelled by the user.\n", ""},
      {"query " + key + " /v Type2", "", 0, "\n" + shown + "\n    Type2    REG_DWORD    0x2000000\n\n", ""},
      {"add " + key + " /v Type2 /t REG_DWORD /d 4", "yes\n", 0, "Value Type2 exists, overwrite (Yes/No)? " + done,
       ""},
      {"query " + key + " /v Type2", "", 0, "\n" + shown + "\n    Type2    REG_DWORD    0x4\n\n", ""},
      {"delete " + key + " /v Name /f", "", 0, done, ""},
      {"delete " + key + " /v Name /f", "", 1, "", notFound},
      {"delete 'HKLM\\SYSTEM\\CurrentControlSet' /f", "", 0, done, ""},
      {"query " + key, "", 1, "", notFound},
  };
  for (const Step& step : steps) {
    const Run run = Reg(step.args, step.input);
    EXPECT_EQ(run.exitCode, step.exitCode) << step.args << "\n" << run.err;
    EXPECT_EQ(run.out, step.out) << step.args;
    // Compares only the start, so a step can give just the first words of a message. An empty err
    // therefore matches whatever was written there.
    EXPECT_EQ(run.err.substr(0, step.err.size()), step.err) << step.args;
  }
  // The last delete took the whole tree below CurrentControlSet with it, but not the parent key.
  EXPECT_FALSE(Exists("SYSTEM\\CurrentControlSet"));
  EXPECT_TRUE(Exists("SYSTEM"));
}

}  // namespace
