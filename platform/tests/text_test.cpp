/*
 * Checks the text functions of namespace plat against literal expectations: conversion between
 * Windows-1252, UTF-8 and UTF-16, comparison without regard to ASCII case, and copying, joining
 * and formatting into sized buffers. Several tests loop over a local table whose rows pair an
 * input with its result. Where a write past the stated size must show, the buffer is filled with
 * '#' first. The tests share no variables, but order counts inside them, since later steps reuse
 * the buffers filled by earlier ones.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "plat/errors.h"
#include "plat/text.h"

using namespace plat;

namespace {

TEST(Text, ConvertsBetweenCodePagesAndUtf16) {
  const struct {
    UINT codePage;
    std::string bytes;
    std::u16string wide;
  } cases[] = {
      {CP_ACP, "AT+BODYSAR?\r\n", u"AT+BODYSAR?\r\n"},
      {CP_ACP, "\x80 \xE9 \x9F \x81", u"\u20AC \u00E9 \u0178 \u0081"},  // Windows-1252 high half
      {CP_UTF8, "caf\xC3\xA9 \xE2\x82\xAC", u"caf\u00E9 \u20AC"},
      {CP_UTF8, "\xF0\x9F\x98\x80", u"\U0001F600"},  // a surrogate pair
  };
  for (const auto& c : cases) {
    WCHAR wide[64] = {};
    // The explicit length leaves out the terminating NUL, so n counts text alone: the last row
    // turns four UTF-8 bytes into two UTF-16 units, and the way back reverses that.
    const int n = MultiByteToWideChar(c.codePage, 0, c.bytes.data(), static_cast<int>(c.bytes.size()), wide, 64);
    EXPECT_EQ(std::u16string(wide, n), c.wide) << c.bytes;
    char back[64] = {};
    const int m = WideCharToMultiByte(c.codePage, 0, c.wide.data(), static_cast<int>(c.wide.size()), back, 64,
                                      nullptr, nullptr);
    EXPECT_EQ(std::string(back, m), c.bytes);
  }
  EXPECT_EQ(ToWide("COM3 \xE9"), u"COM3 \u00E9");
  EXPECT_EQ(ToAnsi(u"K414 \u00E9"), "K414 \xE9");
  EXPECT_EQ(Utf8ToWide("\xC3\xA9"), u"\u00E9");
  EXPECT_EQ(WideToUtf8(u"\u00E9"), "\xC3\xA9");
}

TEST(Text, CountsIncludeTheNulForMinusOneAndBuffersAreNeverOverrun) {
  // A count of -1 takes the source up to and including its NUL, and a target size of 0 asks for
  // the space needed: three letters plus NUL here, three UTF-8 bytes plus NUL for the euro sign.
  EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, "abc", -1, nullptr, 0), 4);
  EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, u"\u20AC", -1, nullptr, 0, nullptr, nullptr), 4);

  WCHAR small[4];
  for (auto& w : small) w = u'#';
  SetLastError(0);
  EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, "abcdef", -1, small, 3), 0);
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  EXPECT_EQ(small[3], u'#');

  char bytes[3] = {'#', '#', '#'};
  // A count of 1 keeps the NUL out, yet the sign still needs three bytes and two are offered.
  EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, u"\u20AC", 1, bytes, 2, nullptr, nullptr), 0);
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  EXPECT_EQ(bytes[2], '#');
}

TEST(Text, RejectsBadArgumentsAndMarksUnmappableText) {
  WCHAR wide[8];
  const struct {
    UINT codePage;
    const char* bytes;
    int count;
  } bad[] = {{CP_ACP, nullptr, 3}, {CP_ACP, "abc", 0}, {CP_ACP, "abc", -2}, {12345, "abc", 3}};
  for (const auto& c : bad) {
    SetLastError(0);
    EXPECT_EQ(MultiByteToWideChar(c.codePage, 0, c.bytes, c.count, wide, 8), 0);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  }
  // Invalid UTF-8: replaced, or refused when asked.
  EXPECT_EQ(Utf8ToWide("a\xFF" "b\xC3"), u"a\uFFFDb\uFFFD");
  // C0 AF is an overlong form of '/', which strict decoding must refuse although its bits spell an
  // ASCII character.
  EXPECT_EQ(MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, "a\xC0\xAF", 3, wide, 8), 0);
  // Not in Windows-1252: the default character, and the flag says so.
  char out[8] = {};
  BOOL used = FALSE;
  // Four UTF-16 units go in and three bytes come out, because the surrogate pair counts as one
  // character. A counted conversion adds no NUL; the zeroed array supplies the one EXPECT_STREQ
  // needs.
  EXPECT_EQ(WideCharToMultiByte(CP_ACP, 0, u"a\u4E2D\U0001F600", 4, out, 8, nullptr, &used), 3);
  EXPECT_STREQ(out, "a??");
  EXPECT_TRUE(used);
  EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, u"a", 1, out, 8, "?", nullptr), 0);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

TEST(Text, ComparesFoldOnlyAsciiLetters) {
  const struct {
    const char* a;
    const char* b;
    int sign;
  } cases[] = {
      {"K414", "k414", 0}, {"-f:BODYSAR", "-F:bodysar", 0}, {"abc", "abd", -1}, {"abc", "ab", 1},
      {"_", "A", -1},  // compared as lower case: '_' (0x5F) before 'a' (0x61)
      {"\xC9", "\xE9", -1},  // non-ASCII letters are not folded
      {nullptr, "", 0},
  };
  // Reduces a result to -1, 0 or 1, since callers may rely on its sign but not on its size.
  auto sign = [](int v) { return (v > 0) - (v < 0); };
  for (const auto& c : cases) {
    EXPECT_EQ(sign(_stricmp(c.a, c.b)), c.sign) << (c.a ? c.a : "null") << " / " << c.b;
    EXPECT_EQ(sign(lstrcmpiA(c.a, c.b)), c.sign);
  }
  EXPECT_NE(lstrcmpA("K414", "k414"), 0);
  EXPECT_EQ(_strnicmp("WINPE-x", "winpe-y", 5), 0);
  EXPECT_NE(_strnicmp("WINPE-x", "winpe-y", 7), 0);
  EXPECT_EQ(_wcsicmp(u"Velmar", u"VELMAR"), 0);
  EXPECT_LT(_wcsicmp(u"a", u"b"), 0);
  EXPECT_EQ(_wcsnicmp(u"QorvX", u"qorvY", 4), 0);

  char text[] = "Mixed Case 123 \xC9";
  EXPECT_STREQ(_strlwr(text), "mixed case 123 \xC9");
  EXPECT_STREQ(_strupr(text), "MIXED CASE 123 \xC9");
}

TEST(Text, StringCallsStayInsideTheirBuffers) {
  EXPECT_EQ(lstrlenA(nullptr), 0);
  EXPECT_EQ(lstrlenA("abc"), 3);
  EXPECT_EQ(lstrlenW(u"abcd"), 4);
  EXPECT_EQ(wcslen(u"abcd"), 4u);
  EXPECT_EQ(wcsnlen(u"abcd", 2), 2u);

  char dst[6];
  std::memset(dst, '#', sizeof dst);
  EXPECT_EQ(lstrcpynA(dst, "abcdefgh", 5), dst);
  EXPECT_STREQ(dst, "abcd");
  EXPECT_EQ(dst[5], '#');

  const struct {
    const char* src;
    size_t size;
    errno_t result;
    const char* after;
  } copies[] = {{"abc", 4, 0, "abc"}, {"abcd", 4, ERANGE, ""}, {"", 1, 0, ""}};
  for (const auto& c : copies) {
    char buf[8];
    // Refilled for each row so that buf[c.size] reveals a write past the given size. The four
    // letters of the second row need five bytes, hence ERANGE and an emptied buffer.
    std::memset(buf, '#', sizeof buf);
    EXPECT_EQ(strcpy_s(buf, c.size, c.src), c.result) << c.src;
    EXPECT_STREQ(buf, c.after);
    EXPECT_EQ(buf[c.size], '#');
  }
  char buf[8] = "ab";
  EXPECT_EQ(strcat_s(buf, sizeof buf, "cdef"), 0);
  EXPECT_STREQ(buf, "abcdef");
  EXPECT_EQ(strcat_s(buf, sizeof buf, "gh"), ERANGE);
  // _TRUNCATE keeps what fits, seven characters and the NUL, and reports STRUNCATE. The count of 3
  // further down is a requested length, so stopping there is a success.
  EXPECT_EQ(strncpy_s(buf, sizeof buf, "0123456789", _TRUNCATE), STRUNCATE);
  EXPECT_STREQ(buf, "0123456");
  EXPECT_EQ(strncpy_s(buf, sizeof buf, "0123456789", 3), 0);
  EXPECT_STREQ(buf, "012");
  EXPECT_EQ(strcpy_s(nullptr, 4, "a"), EINVAL);
  EXPECT_EQ(strcpy_s(buf, 0, "a"), EINVAL);

  WCHAR wbuf[5];
  EXPECT_EQ(wcscpy_s(wbuf, 5, u"abcd"), 0);
  EXPECT_EQ(wcscmp(wbuf, u"abcd"), 0);
  // Needs six units where five exist. The failure empties wbuf, so it has to be refilled before
  // the searches below.
  EXPECT_EQ(wcscat_s(wbuf, 5, u"e"), ERANGE);
  EXPECT_EQ(wbuf[0], u'\0');
  EXPECT_EQ(wcsncpy_s(wbuf, 5, u"abcdefg", _TRUNCATE), STRUNCATE);
  EXPECT_EQ(std::u16string(wbuf), u"abcd");
  EXPECT_EQ(wcschr(wbuf, u'c'), wbuf + 2);
  EXPECT_EQ(wcsrchr(u"a\\b\\c", u'\\') - u"a\\b\\c", 3);
  EXPECT_EQ(wcsstr(wbuf, u"cd"), wbuf + 2);
  EXPECT_EQ(wcsstr(wbuf, u"x"), nullptr);

  char out[8];
  EXPECT_EQ(sprintf_s(out, sizeof out, "%d-%s", 42, "ab"), 5);
  EXPECT_STREQ(out, "42-ab");
  // Ten characters do not fit: the result is -1, but the first seven stay, followed by a NUL.
  EXPECT_EQ(sprintf_s(out, sizeof out, "%s", "0123456789"), -1);
  EXPECT_STREQ(out, "0123456");
  EXPECT_EQ(_snprintf_s(out, sizeof out, 3, "%s", "abcdef"), -1);
  EXPECT_STREQ(out, "abc");
  EXPECT_EQ(_snprintf_s(out, sizeof out, _TRUNCATE, "%s", "abc"), 3);
}

}  // namespace
