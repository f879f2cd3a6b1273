// BSTR layout and lengths, and the string helper classes built on it.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "plat/atl.h"
#include "plat/bstr.h"

namespace plat {
namespace {

// Checks the memory layout of BSTRs first, then the two wrapper classes that own them. The raw
// tests allocate strings in several ways and compare the reported character and byte lengths with
// the 32-bit byte count stored just before the characters, which PrefixOf copies out. The wrapper
// tests then follow ownership: CComBSTR gives each copy its own string, while _bstr_t copies share
// one buffer and convert between wide and narrow text on request. Whatever a Detach call returns
// is freed by hand.
std::uint32_t PrefixOf(BSTR s) {
  std::uint32_t v = 0;
  std::memcpy(&v, reinterpret_cast<const char*>(s) - 4, 4);
  return v;
}

TEST(BstrTest, LengthsPrefixAndTerminator) {
  const struct {
    const char* name;
    BSTR (*make)();
    UINT chars;
    UINT bytes;
  } cases[] = {
      {"plain", [] { return SysAllocString(u"IMEI"); }, 4, 8},
      {"empty", [] { return SysAllocString(u""); }, 0, 0},
      {"embedded NUL", [] { return SysAllocStringLen(u"a\0b", 3); }, 3, 6},
      {"uninitialised of length", [] { return SysAllocStringLen(nullptr, 5); }, 5, 10},
      {"odd byte count", [] { return SysAllocStringByteLen("abc", 3); }, 1, 3},
  };
  for (const auto& c : cases) {
    BSTR s = c.make();
    ASSERT_NE(s, nullptr) << c.name;
    EXPECT_EQ(SysStringLen(s), c.chars) << c.name;
    EXPECT_EQ(SysStringByteLen(s), c.bytes) << c.name;
    EXPECT_EQ(PrefixOf(s), c.bytes) << c.name;
    // The index rounds up past an odd trailing byte: 3 bytes give 3 / 2 + 1 = 2, so s[2] is read,
    // while 6 bytes give s[3].
    EXPECT_EQ(s[c.bytes / 2 + (c.bytes % 2)], 0) << c.name << ": terminated after the data";
    SysFreeString(s);
  }
}

TEST(BstrTest, NullAndOversizedInputs) {
  EXPECT_EQ(SysAllocString(nullptr), nullptr);
  EXPECT_EQ(SysStringLen(nullptr), 0u);
  EXPECT_EQ(SysStringByteLen(nullptr), 0u);
  SysFreeString(nullptr);
  // Twice 0xFFFFFFFF bytes cannot be held in the 32-bit prefix, so the call must fail rather than
  // wrap round to a small block.
  EXPECT_EQ(SysAllocStringLen(u"x", 0xFFFFFFFFu), nullptr);
  EXPECT_EQ(SysAllocStringByteLen(nullptr, 0xFFFFFFF0u), nullptr);

  BSTR s = SysAllocString(u"old");
  ASSERT_TRUE(SysReAllocString(&s, u"newer"));
  EXPECT_EQ(std::u16string(s, SysStringLen(s)), u"newer");
  // The length argument limits what is taken from the source, so only the first two of its six
  // characters arrive.
  ASSERT_TRUE(SysReAllocStringLen(&s, u"abcdef", 2));
  EXPECT_EQ(std::u16string(s, SysStringLen(s)), u"ab");
  EXPECT_FALSE(SysReAllocStringLen(&s, u"x", 0xFFFFFFFFu));
  EXPECT_EQ(std::u16string(s, SysStringLen(s)), u"ab") << "a failed reallocation keeps the old string";
  SysFreeString(s);
}

TEST(CComBstrTest, OwnsItsStringAcrossCopiesAndOutArguments) {
  CComBSTR a(u"{BDFEE05B-4418-11DD-90ED-001C257CCFF1}");
  EXPECT_EQ(a.Length(), 38u);
  CComBSTR b = a;
  EXPECT_NE(static_cast<BSTR>(a), static_cast<BSTR>(b));
  EXPECT_TRUE(a == b);
  b.Append(u"!");
  EXPECT_EQ(std::u16string(b, b.Length()), u"{BDFEE05B-4418-11DD-90ED-001C257CCFF1}!");
  // Used as an out argument while holding a string: the old one is freed, not leaked (ASan).
  BSTR* slot = &b;
  *slot = SysAllocString(u"fresh");
  EXPECT_EQ(b.Length(), 5u);
  // The single byte 0xE9 must widen to the one character U+00E9, so high bytes are not read as
  // UTF-8.
  CComBSTR narrow("K416 caf\xe9");
  EXPECT_EQ(std::u16string(narrow, narrow.Length()), u"K416 caf\u00e9");
  BSTR taken = narrow.Detach();
  EXPECT_TRUE(!narrow);
  SysFreeString(taken);
  CComBSTR moved = std::move(a);
  EXPECT_TRUE(!a);
  EXPECT_EQ(moved.Length(), 38u);
}

TEST(BstrTTest, GivesWideAndAnsiTextOfOneSharedString) {
  _bstr_t wide(u"firmware 52930");
  EXPECT_STREQ(static_cast<const char*>(wide), "firmware 52930");
  _bstr_t narrow("K416");
  EXPECT_EQ(std::u16string(static_cast<const WCHAR*>(narrow)), u"K416");
  EXPECT_EQ(narrow.length(), 4u);
  _bstr_t shared = narrow;
  EXPECT_EQ(static_cast<const WCHAR*>(shared), static_cast<const WCHAR*>(narrow));
  BSTR own = shared.Detach();  // shared with `narrow`: the caller gets its own copy
  EXPECT_EQ(std::u16string(static_cast<const WCHAR*>(narrow)), u"K416");
  SysFreeString(own);
  _bstr_t joined = narrow + _bstr_t(" module");
  EXPECT_STREQ(static_cast<const char*>(joined), "K416 module");
  // Passing false makes the wrapper take over the allocated string instead of copying it, so the
  // test does not free it.
  _bstr_t taken(SysAllocString(u"taken"), false);
  EXPECT_EQ(taken.length(), 5u);
  _bstr_t empty;
  EXPECT_TRUE(!empty);
  EXPECT_EQ(static_cast<const char*>(empty), nullptr);
}

}  // namespace
}  // namespace plat
