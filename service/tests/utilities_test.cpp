// Registry key class, system queries and text helpers of the service.
#include <gtest/gtest.h>

#include <ostream>

#include "registry_key.h"
#include "service_utilities.h"
#include "system_info.h"
#include "files.h"
#include "laptop.h"
#include "registry.h"

using namespace plat;

namespace {

// Pins down what the registry, system and text helpers return for ordinary, missing, null and
// oversized input. Tests that store registry values build their own Laptop first, write through
// testsupport, then read through the service classes. Failures are expected as plain return values
// such as all ones, a null pointer, -1, false or an empty string, so callers have to check for
// them.
const char kKey[] = "SOFTWARE\\VelmarTest";
const char kBiosKey[] = "HARDWARE\\DESCRIPTION\\System\\BIOS\\";

TEST(RegistryKey, ReadsDwordOrAllOnes) {
  testsupport::Laptop laptop;
  testsupport::SetDword(kKey, "Value", 42);
  testsupport::SetBytes(kKey, "Short", REG_BINARY, std::string("\x01\x02", 2));
  CRegistry key(HKEY_LOCAL_MACHINE, kKey);
  EXPECT_EQ(key.ReadDWORD("Value", KEY_READ), 42u);
  // All ones is the answer for a missing value, a null name, a missing key and a null root alike,
  // so a stored 0xFFFFFFFF cannot be told from a failed read.
  EXPECT_EQ(key.ReadDWORD("Missing", KEY_READ), 0xFFFFFFFFu);
  EXPECT_EQ(key.ReadDWORD(nullptr, KEY_READ), 0xFFFFFFFFu);
  EXPECT_EQ(CRegistry(HKEY_LOCAL_MACHINE, "SOFTWARE\\Nowhere").ReadDWORD("Value", KEY_READ), 0xFFFFFFFFu);
  EXPECT_EQ(CRegistry(nullptr, kKey).ReadDWORD("Value", KEY_READ), 0xFFFFFFFFu);
  EXPECT_TRUE(key.KeyExists(KEY_READ));
  EXPECT_FALSE(CRegistry(HKEY_LOCAL_MACHINE, "").KeyExists(KEY_READ));
}

TEST(RegistryKey, StringsAreAlwaysTerminated) {
  testsupport::Laptop laptop;
  // A value stored without its NUL, exactly as long as the buffer.
  std::string full(CRegistry::kStringBufferSize, 'A');
  // SetBytes gets no terminator here, so the reader has to add one beyond kStringBufferSize
  // characters. Without it, building a std::string from the pointer would run past the text.
  testsupport::SetBytes(kKey, "Full", REG_SZ, full);
  testsupport::SetBytes(kKey, "NoNul", REG_SZ, "359123456789012");
  // One byte over the limit gives a null pointer, not a shortened string.
  testsupport::SetBytes(kKey, "TooLong", REG_SZ, std::string(CRegistry::kStringBufferSize + 1, 'B'));
  CRegistry key(HKEY_LOCAL_MACHINE, kKey);
  auto text = key.ReadString("Full", KEY_READ);
  ASSERT_TRUE(text);
  EXPECT_EQ(std::string(text.get()), full);
  auto imei = key.ReadString("NoNul", KEY_READ);
  ASSERT_TRUE(imei);
  EXPECT_STREQ(imei.get(), "359123456789012");
  EXPECT_FALSE(key.ReadString("TooLong", KEY_READ));
  EXPECT_FALSE(key.ReadString("Missing", KEY_READ));
}

TEST(RegistryKey, WritesOnlyWhenDifferent) {
  testsupport::Laptop laptop;
  testsupport::SetDword(kKey, "Seed", 1);
  CRegistry key(HKEY_LOCAL_MACHINE, kKey);
  EXPECT_TRUE(key.WriteString("Name", "abc"));
  // Writing the same text again also returns true, so the result does not tell a caller whether
  // anything changed.
  EXPECT_TRUE(key.WriteString("Name", "abc"));
  EXPECT_STREQ(key.ReadString("Name", KEY_READ).get(), "abc");
  EXPECT_TRUE(key.WriteDWORD("Count", 7));
  EXPECT_EQ(key.ReadDWORD("Count", KEY_READ), 7u);
}

struct BiosCase {
  const char* name;
  const char* version;
  const char* id;
};

// googletest finds this by argument lookup and prints the case name in failures instead of raw
// bytes.
void PrintTo(const BiosCase& c, std::ostream* out) { *out << c.name; }

class BiosId : public ::testing::TestWithParam<BiosCase> {};

// R4MXT123 gives R4MXT, while the shorter R4N comes back whole. Letter case is kept, so r4mxt999
// gives r4mxt.
TEST_P(BiosId, IsTheFirstFiveCharacters) {
  const BiosCase& c = GetParam();
  testsupport::Laptop laptop;
  testsupport::SetBytes(kBiosKey, "BIOSVersion", REG_SZ, std::string(c.version) + '\0');
  CSystem system;
  EXPECT_EQ(system.GetBIOSID(), c.id);
  // The held text stays cut and is not read again.
  testsupport::SetBytes(kBiosKey, "BIOSVersion", REG_SZ, std::string("XXXXXXXX") + '\0');
  EXPECT_EQ(system.GetBIOSID(), c.id);
}

// The names become part of the test names, so they must be unique and hold only letters, digits or
// underscores.
INSTANTIATE_TEST_SUITE_P(Versions, BiosId,
                         ::testing::Values(BiosCase{"LongerVersion", "R4MXT123", "R4MXT"},
                                           BiosCase{"ShorterVersion", "R4N", "R4N"},
                                           BiosCase{"LowerCase", "r4mxt999", "r4mxt"}),
                         [](const ::testing::TestParamInfo<BiosCase>& info) { return std::string(info.param.name); });

TEST(SystemQueries, WithoutBiosVersionTheIdIsEmpty) {
  testsupport::Laptop laptop;
  EXPECT_EQ(CSystem().GetBIOSID(), "");
}

TEST(SystemQueries, WithoutDriverThereIsNoSensorAndNoCoolvane) {
  testsupport::Laptop laptop;
  CSystem system;
  EXPECT_FALSE(system.HasPSensor());
  EXPECT_FALSE(system.HasCoolvane());
  EXPECT_TRUE(system.IsWindows7OrLater());
}

// The number of pieces is one more than the number of separators: three commas in "a,,b,c" give
// four pieces, and an empty text gives one empty piece.
TEST(TextHelpers, SplitKeepsEmptyPiecesAndTheTail) {
  EXPECT_EQ(SplitText("a,,b,c", ','), (std::vector<std::string>{"a", "", "b", "c"}));
  EXPECT_EQ(SplitText("a,", ','), (std::vector<std::string>{"a", ""}));
  EXPECT_EQ(SplitText("", ','), (std::vector<std::string>{""}));
  EXPECT_EQ(SplitWideText(u"x;y", u';'), (std::vector<std::u16string>{u"x", u"y"}));
}

TEST(TextHelpers, Numbers) {
  EXPECT_EQ(NumberToText(-5), "-5");
  // The top bit is set, so a signed conversion would print -2147467259 instead.
  EXPECT_EQ(UnsignedToText(0x80004005u), "2147500037");
  EXPECT_EQ(NumberToWideText(12), u"12");
  EXPECT_EQ(NarrowTextToNumber("123"), 123);
  EXPECT_EQ(NarrowTextToNumber(nullptr), -1);
  EXPECT_EQ(TextToNumber(u"77"), 77);
  EXPECT_EQ(TextToNumber(nullptr), -1);
}

TEST(Impersonation, ConsoleUserCanBeImpersonatedAndReverted) {
  EXPECT_TRUE(ImpersonateConsoleUser());
  // Reverting comes before the next attempt, so the refusal for session 77 is tested from the
  // process's own identity.
  EXPECT_TRUE(RevertImpersonation());
  EXPECT_FALSE(ImpersonateSessionUser(77));
  EXPECT_EQ(AlwaysTrue(), 1);
}

}  // namespace
