// `testbed reg` changes the laptop's registry without the platform layer, on the store the
// platform's registry calls use: what it writes the programs read through those calls (in the view
// it was written in), a change it makes wakes their change notification, what they write it shows
// as reg.exe does, and it refuses and reports as reg.exe does.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>

#include "laptop_test.h"
#include "plat/handles.h"
#include "plat/registry.h"
#include "plat/sync.h"
#include "registry.h"
#include "testbed_command.h"
#include "wait.h"

namespace {

using namespace plat;
using ::testing::HasSubstr;
namespace fs = std::filesystem;

constexpr const char* kKey = "SOFTWARE\\Velmar\\RegCommand";
constexpr const char* kDone = "The operation completed successfully.";
constexpr const char* kNotFound = "ERROR: The system was unable to find the specified registry key or value.";

class RegCommand : public testsupport::LaptopTest {
 protected:
  RegCommand() : LaptopTest({"", "1"}) {}  // the waits on events below are real milliseconds
  testsupport::TestbedRun Reg(const std::string& args) { return testsupport::RunTestbed(root_, "reg " + args); }
};

struct TypeCase {
  const char* name;
  const char* type;   // /t
  const char* data;   // /d, as the shell passes it
  DWORD regType;
  std::string bytes;  // what the platform reads
  const char* shown;  // what `reg query` shows
};

void PrintTo(const TypeCase& c, std::ostream* out) { *out << c.name; }

class RegCommandTypes : public RegCommand, public ::testing::WithParamInterface<TypeCase> {};

// Each type goes both ways: written by the command and read by the platform, written by the
// platform and shown by the command.
TEST_P(RegCommandTypes, ValuesTravelBetweenTheCommandAndThePlatform) {
  const TypeCase& c = GetParam();
  const std::string key = std::string("'HKLM\\") + kKey + "'";
  auto added = Reg("add " + key + " /v Written /t " + c.type + " /d " + c.data + " /f");
  ASSERT_EQ(added.code, 0) << added.out;
  EXPECT_THAT(added.out, HasSubstr(kDone));
  std::string bytes;
  DWORD type = 0;
  ASSERT_TRUE(testsupport::ReadValue(kKey, "Written", bytes, type));
  EXPECT_EQ(type, c.regType);
  EXPECT_EQ(bytes, c.bytes);

  ASSERT_TRUE(testsupport::SetBytes(kKey, "FromPlatform", c.regType, c.bytes));
  auto shown = Reg("query " + key + " /v FromPlatform");
  ASSERT_EQ(shown.code, 0) << shown.out;
  EXPECT_THAT(shown.out, HasSubstr(std::string("    FromPlatform    ") + c.type + "    " + c.shown + "\n"));
}

INSTANTIATE_TEST_SUITE_P(
    Types, RegCommandTypes,
    ::testing::Values(
        TypeCase{"Sz", "REG_SZ", "'two words'", REG_SZ, std::string("two words\0", 10), "two words"},
        TypeCase{"ExpandSz", "REG_EXPAND_SZ", "'%X%\\y'", REG_EXPAND_SZ, std::string("%X%\\y\0", 6), "%X%\\y"},
        TypeCase{"MultiSz", "REG_MULTI_SZ", "'a\\0bc'", REG_MULTI_SZ, std::string("a\0bc\0\0", 6), "a\\0bc"},
        TypeCase{"Dword", "REG_DWORD", "0x1F", REG_DWORD, std::string("\x1F\0\0\0", 4), "0x1f"},
        TypeCase{"Qword", "REG_QWORD", "4294967296", REG_QWORD, std::string("\0\0\0\0\1\0\0\0", 8),
                 "0x100000000"},
        TypeCase{"Binary", "REG_BINARY", "01ff", REG_BINARY, std::string("\x01\xff", 2), "01FF"}),
    [](const auto& info) { return std::string(info.param.name); });

// /reg:32 reaches HKLM\SOFTWARE through WOW6432Node, as a 32-bit program's calls do.
TEST_F(RegCommand, TheThirtyTwoBitViewIsTheOneThePlatformSees) {
  auto added = Reg(std::string("add 'HKLM\\") + kKey + "' /v Viewed /t REG_DWORD /d 7 /reg:32 /f");
  ASSERT_EQ(added.code, 0) << added.out;
  const struct {
    const char* path;
    REGSAM view;
    bool found;
  } reads[] = {
      {kKey, KEY_WOW64_32KEY, true},
      {"SOFTWARE\\WOW6432Node\\Velmar\\RegCommand", KEY_WOW64_64KEY, true},
      {kKey, KEY_WOW64_64KEY, false},
  };
  for (const auto& r : reads) {
    SCOPED_TRACE(std::string(r.path) + (r.view == KEY_WOW64_32KEY ? " (32-bit view)" : " (64-bit view)"));
    HKEY key = nullptr;
    const LSTATUS opened = RegOpenKeyExA(HKEY_LOCAL_MACHINE, r.path, 0, KEY_READ | r.view, &key);
    ASSERT_EQ(opened, r.found ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND);
    if (!r.found) continue;
    DWORD value = 0, size = sizeof value, type = 0;
    EXPECT_EQ(RegQueryValueExA(key, "Viewed", nullptr, &type, reinterpret_cast<BYTE*>(&value), &size), ERROR_SUCCESS);
    EXPECT_EQ(value, 7u);
    RegCloseKey(key);
  }
  EXPECT_THAT(Reg(std::string("query 'HKLM\\") + kKey + "' /v Viewed /reg:32").out, HasSubstr("REG_DWORD    0x7"));
  auto missing = Reg(std::string("query 'HKLM\\") + kKey + "' /v Viewed");
  EXPECT_EQ(missing.code, 1);
  EXPECT_THAT(missing.out, HasSubstr(kNotFound));
}

// A program waiting for a change under a key is woken by each kind of change the command makes.
TEST_F(RegCommand, ItsChangesWakeAPlatformNotification) {
  ASSERT_EQ(Reg(std::string("add 'HKLM\\") + kKey + "' /v First /d 1 /f").code, 0);
  HKEY key = nullptr;
  ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, kKey, 0, KEY_READ | KEY_NOTIFY, &key), ERROR_SUCCESS);
  HANDLE event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  ASSERT_NE(event, nullptr);
  const struct {
    const char* change;
    DWORD filter;
    bool subtree;
    std::string args;
  } changes[] = {
      {"a value set", REG_NOTIFY_CHANGE_LAST_SET, false, std::string("add 'HKLM\\") + kKey + "' /v First /d 2 /f"},
      {"a value deleted", REG_NOTIFY_CHANGE_LAST_SET, false, std::string("delete 'HKLM\\") + kKey + "' /v First /f"},
      {"a subkey made", REG_NOTIFY_CHANGE_NAME, false, std::string("add 'HKLM\\") + kKey + "\\Sub' /f"},
      {"a value set in the subkey", REG_NOTIFY_CHANGE_LAST_SET, true,
       std::string("add 'HKLM\\") + kKey + "\\Sub' /v Deep /d 1 /f"},
      {"the subkey deleted", REG_NOTIFY_CHANGE_NAME, false, std::string("delete 'HKLM\\") + kKey + "\\Sub' /f"},
  };
  for (const auto& c : changes) {
    SCOPED_TRACE(c.change);
    ASSERT_TRUE(ResetEvent(event));
    ASSERT_EQ(RegNotifyChangeKeyValue(key, c.subtree ? TRUE : FALSE, c.filter, event, TRUE), ERROR_SUCCESS);
    auto r = Reg(c.args);
    ASSERT_EQ(r.code, 0) << r.out;
    EXPECT_TRUE(testsupport::WaitUntil([&] { return WaitForSingleObject(event, 0) == WAIT_OBJECT_0; }));
  }
  RegCloseKey(key);
  CloseHandle(event);
}

struct RefusalCase {
  const char* name;
  std::string args;
  const char* message;
  bool corruptValues = false;  // the key's values file is damaged first
};

void PrintTo(const RefusalCase& c, std::ostream* out) { *out << c.name; }

class RegCommandRefusals : public RegCommand, public ::testing::WithParamInterface<RefusalCase> {
 protected:
  void SetUp() override {
    RegCommand::SetUp();
    ASSERT_TRUE(testsupport::SetDword(kKey, "Here", 1));
  }
};

// A refusal is exit code 1 with reg.exe's message, and changes nothing.
TEST_P(RegCommandRefusals, AnswerAsRegExeAndChangeNothing) {
  const RefusalCase& c = GetParam();
  const fs::path values = root_ / "registry/HKLM/SOFTWARE/Velmar/RegCommand/.values";
  if (c.corruptValues) std::ofstream(values, std::ios::trunc) << "no values here\n";
  const std::string before = testsupport::ReadFile(values);
  auto r = Reg(c.args);
  EXPECT_EQ(r.code, 1) << r.out;
  EXPECT_THAT(r.out, HasSubstr(c.message));
  EXPECT_EQ(testsupport::ReadFile(values), before);
  EXPECT_FALSE(fs::exists(root_ / "registry/HKLM/SOFTWARE/Velmar/Nothing"));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RegCommandRefusals,
    ::testing::Values(
        RefusalCase{"QueryMissingKey", "query 'HKLM\\SOFTWARE\\Velmar\\Nothing'", kNotFound},
        RefusalCase{"QueryMissingValue", std::string("query 'HKLM\\") + kKey + "' /v Nothing", kNotFound},
        RefusalCase{"DeleteMissingValue", std::string("delete 'HKLM\\") + kKey + "' /v Nothing /f", kNotFound},
        RefusalCase{"EmptyNameInThePath", "add 'HKLM\\SOFTWARE\\\\Velmar' /f", "ERROR: Invalid key name."},
        RefusalCase{"KeyNameTooLong", "add 'HKLM\\SOFTWARE\\" + std::string(256, 'k') + "' /f",
                    "ERROR: Invalid key name."},
        RefusalCase{"ValueNameTooLong", std::string("add 'HKLM\\") + kKey + "' /v " + std::string(16384, 'v') + " /f",
                    "ERROR: Invalid key name."},
        RefusalCase{"DwordTooLarge", std::string("add 'HKLM\\") + kKey + "' /v Here /t REG_DWORD /d 0x100000000 /f",
                    "ERROR: Invalid syntax."},
        RefusalCase{"CorruptValuesFile", std::string("add 'HKLM\\") + kKey + "' /v Here /d 2 /f",
                    "ERROR: The configuration registry database is corrupt.", true}),
    [](const auto& info) { return std::string(info.param.name); });

// `reg delete KEY` takes the key with everything under it; the platform then finds none of it.
TEST_F(RegCommand, DeletingAKeyTakesItsSubtree) {
  ASSERT_TRUE(testsupport::SetDword((std::string(kKey) + "\\Sub\\Deeper").c_str(), "Deep", 1));
  auto r = Reg(std::string("delete 'HKLM\\") + kKey + "' /f");
  ASSERT_EQ(r.code, 0) << r.out;
  HKEY key = nullptr;
  EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, kKey, 0, KEY_READ, &key), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Velmar", 0, KEY_READ, &key), ERROR_SUCCESS);
  RegCloseKey(key);
}

}  // namespace
