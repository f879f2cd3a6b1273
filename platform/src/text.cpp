// ANSI (Windows-1252), UTF-8 and UTF-16 text, and the string calls of the Windows API and C
// runtime that the programs use.
#include "plat/text.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits>
#include <type_traits>

#include "plat/errors.h"
#include "protocol/text.h"

namespace plat {

namespace {

// Windows-1252 bytes 0x80 to 0x9F; the five bytes the code page leaves undefined map to the
// control characters of the same value, as Windows maps them.
constexpr char16_t kCp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// Outside 0x80 to 0x9F a byte and its UTF-16 unit have the same value, so the table is needed just
// for that range: 0x99 takes entry 25, U+2122, while 0xE9 stays U+00E9. The parameter is unsigned
// because a negative char would miss the range test, so callers cast first.
char16_t Cp1252ToUnit(unsigned char b) {
  if (b >= 0x80 && b <= 0x9F) return kCp1252High[b - 0x80];
  return b;
}

// The byte for a UTF-16 unit, or -1 when Windows-1252 has none.
int UnitToCp1252(char16_t u) {
  // U+0080 to U+009F must not pass straight through, since those byte values mostly stand for
  // other characters. U+0081 is found in the table and gives 0x81, but U+0080 is not there and
  // gives -1, because byte 0x80 belongs to U+20AC. Every byte that went through Cp1252ToUnit comes
  // back unchanged.
  if (u < 0x80 || (u >= 0xA0 && u <= 0xFF)) return u;
  for (int i = 0; i < 32; ++i) {
    if (kCp1252High[i] == u) return 0x80 + i;
  }
  return -1;
}

// These page names share the one Windows-1252 table, the OEM page included, so results do not
// depend on the locale of the host.
bool IsAnsiPage(UINT cp) { return cp == CP_ACP || cp == CP_OEMCP || cp == CP_THREAD_ACP || cp == 1252; }

// Decodes UTF-8; returns false on an invalid sequence (replaced by U+FFFD in `out`).
bool DecodeUtf8(const unsigned char* s, size_t n, std::u16string& out) {
  // Decoding carries on after an error, so `out` is filled to the end even when the result is
  // false. The caller decides whether to refuse the text or keep it with its replacements.
  bool valid = true;
  size_t i = 0;
  while (i < n) {
    unsigned char b = s[i];
    char32_t cp;
    size_t len;
    // The lead byte fixes the length and leaves its payload bits in cp. 0xC0 and 0xC1 could start
    // only overlong forms and 0xF5 upwards only values past U+10FFFF, so they fall to the last
    // branch with stray continuation bytes, each replaced singly.
    if (b < 0x80) {
      cp = b;
      len = 1;
    } else if (b >= 0xC2 && b <= 0xDF) {
      cp = b & 0x1F;
      len = 2;
    } else if (b >= 0xE0 && b <= 0xEF) {
      cp = b & 0x0F;
      len = 3;
    } else if (b >= 0xF0 && b <= 0xF4) {
      cp = b & 0x07;
      len = 4;
    } else {
      out += u'\uFFFD';
      valid = false;
      ++i;
      continue;
    }
    size_t j = 1;
    // Each continuation byte adds six bits: E2 82 AC starts with 2, becomes 0x82, then 0x20AC. The
    // loop stops early at the end of the input or at a byte that is no continuation, leaving j as
    // the number of bytes that did belong together.
    for (; j < len && i + j < n; ++j) {
      if ((s[i + j] & 0xC0) != 0x80) break;
      cp = (cp << 6) | (s[i + j] & 0x3F);
    }
    // Rejects cut-off sequences, overlong three- and four-byte forms, values above U+10FFFF and
    // encoded surrogates.
    if (j < len || (len == 3 && cp < 0x800) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)) ||
        (cp >= 0xD800 && cp <= 0xDFFF)) {
      out += u'\uFFFD';
      valid = false;
      // Skips only the bytes accepted so far, so the byte that broke the sequence is decoded
      // afresh: E2 82 41 gives one U+FFFD and then 'A'.
      i += (j > 0 ? j : 1);
      continue;
    }
    if (cp >= 0x10000) {
      // UTF-16 needs two units here. U+1F600 less 0x10000 is 0xF600; its upper ten bits, 0x3D,
      // give 0xD83D and its lower ten, 0x200, give 0xDE00.
      cp -= 0x10000;
      out += static_cast<char16_t>(0xD800 + (cp >> 10));
      out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
    } else {
      out += static_cast<char16_t>(cp);
    }
    i += len;
  }
  return valid;
}

// Appends to `out` and cannot fail, because anything that is not a proper pair becomes U+FFFD. The
// length is explicit, so zero units inside the text are encoded like any other.
void EncodeUtf8(const char16_t* s, size_t n, std::string& out) {
  for (size_t i = 0; i < n; ++i) {
    char32_t cp = s[i];
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < n && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
      // Reverses the split made in DecodeUtf8: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600,
      // written below as F0 9F 98 80. The extra step of i keeps the low half from being read again
      // as a lone surrogate.
      cp = 0x10000 + ((cp - 0xD800) << 10) + (s[i + 1] - 0xDC00);
      ++i;
    } else if (cp >= 0xD800 && cp <= 0xDFFF) {
      cp = 0xFFFD;  // a lone surrogate
    }
    if (cp < 0x80) {
      out += static_cast<char>(cp);
    } else if (cp < 0x800) {
      out += static_cast<char>(0xC0 | (cp >> 6));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
      out += static_cast<char>(0xE0 | (cp >> 12));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (cp >> 18));
      out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    }
  }
}

template <class C>
size_t Length(const C* s) {
  if (s == nullptr) return 0;
  size_t n = 0;
  while (s[n] != 0) ++n;
  return n;
}

// Compares as unsigned units, optionally folded, for at most `count` units.
template <class C>
int Compare(const C* a, const C* b, size_t count, bool fold) {
  using U = std::make_unsigned_t<C>;
  // A null string compares as an empty one, so two nulls are equal and null sorts before any text.
  static const C empty[1] = {0};
  if (a == nullptr) a = empty;
  if (b == nullptr) b = empty;
  for (size_t i = 0; i < count; ++i) {
    // The unsigned cast decides the order of bytes above 0x7F: 0xE9 sorts after 'z', whereas a
    // signed char would put it first. Both sides are folded before the cast so that the difference
    // test sees the same form.
    U x = static_cast<U>(fold ? testbed::ToLowerAscii(a[i]) : a[i]);
    U y = static_cast<U>(fold ? testbed::ToLowerAscii(b[i]) : b[i]);
    if (x != y) return x < y ? -1 : 1;
    // Equal zeros end both strings. Without this stop, callers that pass _TRUNCATE as an unlimited
    // count would read past the terminators.
    if (x == 0) return 0;
  }
  return 0;
}

template <class C>
C* CopyN(C* dst, const C* src, int max) {
  // `max` counts the terminator, so with 4 "abcdef" becomes "abc". A `max` of zero or less leaves
  // the buffer untouched, as there is no room even for the zero; a null source gives an empty
  // string.
  if (dst == nullptr || max <= 0) return dst;
  size_t n = 0;
  if (src != nullptr) {
    while (static_cast<int>(n) < max - 1 && src[n] != 0) {
      dst[n] = src[n];
      ++n;
    }
  }
  dst[n] = 0;
  return dst;
}

// Shared core of the checked copies and appends; writing starts at `offset`, which must be below
// `size`. A count of _TRUNCATE means to keep what fits, whereas _TRUNCATE - 1 serves as a count no
// string reaches, so that too long a text is an error instead.
template <class C>
errno_t CopyS(C* dest, size_t size, const C* src, size_t count, size_t offset) {
  if (dest == nullptr || size == 0) return EINVAL;
  if (src == nullptr) {
    dest[0] = 0;
    return EINVAL;
  }
  size_t n = 0;
  const bool truncate = count == _TRUNCATE;
  // The count is tested before src[n] is read, so a source of exactly `count` units needs no
  // terminator.
  while ((truncate || n < count) && src[n] != 0) {
    // One place is held back for the terminator: with size 4 and offset 0, "abc" fits, but at the
    // 'd' of "abcd" n is 3 and 3 + 1 reaches the size.
    if (offset + n + 1 >= size) {
      if (truncate) {
        dest[offset + n] = 0;
        return STRUNCATE;
      }
      // Clears from the start and not from `offset`, so a failed append also loses the text that
      // was there before.
      dest[0] = 0;
      return ERANGE;
    }
    dest[offset + n] = src[n];
    ++n;
  }
  dest[offset + n] = 0;
  return 0;
}

template <class C>
errno_t CatS(C* dest, size_t size, const C* src) {
  if (dest == nullptr || size == 0) return EINVAL;
  size_t len = 0;
  while (len < size && dest[len] != 0) ++len;
  // The scan never looks beyond `size`, and this test also ensures that the offset handed to CopyS
  // lies inside the buffer.
  if (len == size) {  // the destination is not terminated inside its size
    dest[0] = 0;
    return EINVAL;
  }
  return CopyS(dest, size, src, _TRUNCATE - 1, len);
}

template <class C>
const C* Find(const C* s, C c) {
  if (s == nullptr) return nullptr;
  for (;; ++s) {
    // The match is tested before the terminator, so a search for zero finds the terminator itself.
    // FindLast keeps the same order for the same reason.
    if (*s == c) return s;
    if (*s == 0) return nullptr;
  }
}

template <class C>
const C* FindLast(const C* s, C c) {
  if (s == nullptr) return nullptr;
  const C* last = nullptr;
  for (;; ++s) {
    if (*s == c) last = s;
    if (*s == 0) return last;
  }
}

}  // namespace

// Converts into a temporary string first and touches the caller's buffer only once the whole
// result is known to fit. Failures return 0 with the last error set; success returns a count of
// UTF-16 units, not bytes.
int MultiByteToWideChar(UINT CodePage, DWORD dwFlags, LPCSTR lpMultiByteStr, int cbMultiByte,
                        LPWSTR lpWideCharStr, int cchWideChar) {
  if (lpMultiByteStr == nullptr || cbMultiByte == 0 || cbMultiByte < -1 || cchWideChar < 0 ||
      (cchWideChar > 0 && lpWideCharStr == nullptr) ||
      (lpWideCharStr != nullptr && static_cast<const void*>(lpWideCharStr) == static_cast<const void*>(lpMultiByteStr))) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  // With -1 the terminator is part of the input, so "abc" gives 4 and the output is terminated.
  // With an explicit length no zero is added.
  const size_t n = cbMultiByte == -1 ? std::strlen(lpMultiByteStr) + 1 : static_cast<size_t>(cbMultiByte);
  const auto* bytes = reinterpret_cast<const unsigned char*>(lpMultiByteStr);
  std::u16string out;
  if (CodePage == CP_UTF8) {
    if (!DecodeUtf8(bytes, n, out) && (dwFlags & MB_ERR_INVALID_CHARS) != 0) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return 0;
    }
  } else if (IsAnsiPage(CodePage)) {
    out.reserve(n);
    for (size_t i = 0; i < n; ++i) out += Cp1252ToUnit(bytes[i]);
  } else {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  if (out.size() > static_cast<size_t>(std::numeric_limits<int>::max())) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  // A size of 0 asks for the needed length only. It comes after decoding, so invalid UTF-8 is
  // refused here too when MB_ERR_INVALID_CHARS is set.
  if (cchWideChar == 0) return static_cast<int>(out.size());
  if (out.size() > static_cast<size_t>(cchWideChar)) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  std::memcpy(lpWideCharStr, out.data(), out.size() * sizeof(char16_t));
  return static_cast<int>(out.size());
}

int WideCharToMultiByte(UINT CodePage, DWORD dwFlags, LPCWSTR lpWideCharStr, int cchWideChar,
                        LPSTR lpMultiByteStr, int cbMultiByte, LPCSTR lpDefaultChar, LPBOOL lpUsedDefaultChar) {
  // UTF-8 can represent every character, so a default character makes no sense there, and passing
  // either of those two pointers is an error.
  if (lpWideCharStr == nullptr || cchWideChar == 0 || cchWideChar < -1 || cbMultiByte < 0 ||
      (cbMultiByte > 0 && lpMultiByteStr == nullptr) ||
      (CodePage == CP_UTF8 && (lpDefaultChar != nullptr || lpUsedDefaultChar != nullptr))) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  const size_t n = cchWideChar == -1 ? Length(lpWideCharStr) + 1 : static_cast<size_t>(cchWideChar);
  std::string out;
  if (CodePage == CP_UTF8) {
    EncodeUtf8(lpWideCharStr, n, out);
  } else if (IsAnsiPage(CodePage)) {
    // Only the first byte of the caller's default string is used.
    const char fallback = lpDefaultChar != nullptr ? lpDefaultChar[0] : '?';
    bool used = false;
    out.reserve(n);
    for (size_t i = 0; i < n; ++i) {
      const char16_t u = lpWideCharStr[i];
      const int b = UnitToCp1252(u);
      if (b >= 0) {
        out += static_cast<char>(b);
        continue;
      }
      used = true;
      out += fallback;
      // A surrogate pair is one character: one default byte for both units.
      if (u >= 0xD800 && u <= 0xDBFF && i + 1 < n && lpWideCharStr[i + 1] >= 0xDC00 && lpWideCharStr[i + 1] <= 0xDFFF) ++i;
    }
    // Written before the size checks, so the flag is also filled in by a call that only asks for
    // the length or whose buffer turns out too small.
    if (lpUsedDefaultChar != nullptr) *lpUsedDefaultChar = used ? TRUE : FALSE;
  } else {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  if (out.size() > static_cast<size_t>(std::numeric_limits<int>::max())) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  if (cbMultiByte == 0) return static_cast<int>(out.size());
  if (out.size() > static_cast<size_t>(cbMultiByte)) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  std::memcpy(lpMultiByteStr, out.data(), out.size());
  return static_cast<int>(out.size());
}

std::u16string ToWide(std::string_view ansi) {
  std::u16string out;
  out.reserve(ansi.size());
  for (char c : ansi) out += Cp1252ToUnit(static_cast<unsigned char>(c));
  return out;
}

// Same replacement rule as WideCharToMultiByte with no default given: '?' once for a character
// outside the page, also when it takes two units. Zeros inside the view are kept.
std::string ToAnsi(std::u16string_view wide) {
  std::string out;
  out.reserve(wide.size());
  for (size_t i = 0; i < wide.size(); ++i) {
    const int b = UnitToCp1252(wide[i]);
    if (b >= 0) {
      out += static_cast<char>(b);
      continue;
    }
    out += '?';
    if (wide[i] >= 0xD800 && wide[i] <= 0xDBFF && i + 1 < wide.size() && wide[i + 1] >= 0xDC00 && wide[i + 1] <= 0xDFFF) ++i;
  }
  return out;
}

std::u16string Utf8ToWide(std::string_view utf8) {
  std::u16string out;
  // The validity result is dropped on purpose of this form: bad sequences simply show up as U+FFFD
  // in the returned text.
  DecodeUtf8(reinterpret_cast<const unsigned char*>(utf8.data()), utf8.size(), out);
  return out;
}

std::string WideToUtf8(std::u16string_view wide) {
  std::string out;
  EncodeUtf8(wide.data(), wide.size(), out);
  return out;
}

int lstrlenA(LPCSTR lpString) { return static_cast<int>(Length(lpString)); }
int lstrlenW(LPCWSTR lpString) { return static_cast<int>(Length(lpString)); }
LPSTR lstrcpynA(LPSTR lpString1, LPCSTR lpString2, int iMaxLength) { return CopyN(lpString1, lpString2, iMaxLength); }
LPWSTR lstrcpynW(LPWSTR lpString1, LPCWSTR lpString2, int iMaxLength) { return CopyN(lpString1, lpString2, iMaxLength); }
int lstrcmpA(LPCSTR a, LPCSTR b) { return Compare(a, b, _TRUNCATE, false); }
int lstrcmpiA(LPCSTR a, LPCSTR b) { return Compare(a, b, _TRUNCATE, true); }
int lstrcmpW(LPCWSTR a, LPCWSTR b) { return Compare(a, b, _TRUNCATE, false); }
int lstrcmpiW(LPCWSTR a, LPCWSTR b) { return Compare(a, b, _TRUNCATE, true); }

int _stricmp(const char* a, const char* b) { return Compare(a, b, _TRUNCATE, true); }
int _strnicmp(const char* a, const char* b, size_t count) { return Compare(a, b, count, true); }
int _wcsicmp(const WCHAR* a, const WCHAR* b) { return Compare(a, b, _TRUNCATE, true); }
int _wcsnicmp(const WCHAR* a, const WCHAR* b, size_t count) { return Compare(a, b, count, true); }

std::string ToLowerAscii(std::string_view text) { return testbed::ToLowerAscii(text); }
std::string ToUpperAscii(std::string_view text) { return testbed::ToUpperAscii(text); }
bool EqualsNoCase(std::string_view a, std::string_view b) { return testbed::EqualsNoCase(a, b); }
std::string_view TrimBlanks(std::string_view text) { return testbed::Trim(text, testbed::kBlanks); }

// Folds in place up to the terminator and returns the same pointer; null comes back as null. The
// three functions after it follow the same pattern.
char* _strlwr(char* s) {
  for (char* p = s; p != nullptr && *p != 0; ++p) *p = testbed::ToLowerAscii(*p);
  return s;
}
char* _strupr(char* s) {
  for (char* p = s; p != nullptr && *p != 0; ++p) *p = testbed::ToUpperAscii(*p);
  return s;
}
WCHAR* _wcslwr(WCHAR* s) {
  for (WCHAR* p = s; p != nullptr && *p != 0; ++p) *p = testbed::ToLowerAscii(*p);
  return s;
}
WCHAR* _wcsupr(WCHAR* s) {
  for (WCHAR* p = s; p != nullptr && *p != 0; ++p) *p = testbed::ToUpperAscii(*p);
  return s;
}

size_t wcslen(const WCHAR* s) { return Length(s); }
// The limit is tested before the unit is read, so an unterminated buffer of maxCount units is
// never overrun.
size_t wcsnlen(const WCHAR* s, size_t maxCount) {
  size_t n = 0;
  while (s != nullptr && n < maxCount && s[n] != 0) ++n;
  return n;
}
int wcscmp(const WCHAR* a, const WCHAR* b) { return Compare(a, b, _TRUNCATE, false); }
int wcsncmp(const WCHAR* a, const WCHAR* b, size_t count) { return Compare(a, b, count, false); }
const WCHAR* wcschr(const WCHAR* s, WCHAR c) { return Find(s, c); }
WCHAR* wcschr(WCHAR* s, WCHAR c) { return const_cast<WCHAR*>(Find<WCHAR>(s, c)); }
const WCHAR* wcsrchr(const WCHAR* s, WCHAR c) { return FindLast(s, c); }
WCHAR* wcsrchr(WCHAR* s, WCHAR c) { return const_cast<WCHAR*>(FindLast<WCHAR>(s, c)); }
const WCHAR* wcsstr(const WCHAR* haystack, const WCHAR* needle) {
  if (haystack == nullptr || needle == nullptr) return nullptr;
  std::u16string_view h(haystack), n(needle);
  // An empty needle is found at position 0, so the haystack itself is returned.
  const size_t at = h.find(n);
  return at == std::u16string_view::npos ? nullptr : haystack + at;
}
WCHAR* wcsstr(WCHAR* haystack, const WCHAR* needle) {
  // The cast selects the const overload above; without it this function would call itself without
  // end.
  return const_cast<WCHAR*>(wcsstr(static_cast<const WCHAR*>(haystack), needle));
}

errno_t strcpy_s(char* dest, size_t size, const char* src) { return CopyS(dest, size, src, _TRUNCATE - 1, 0); }
errno_t strcat_s(char* dest, size_t size, const char* src) { return CatS(dest, size, src); }
errno_t strncpy_s(char* dest, size_t size, const char* src, size_t count) { return CopyS(dest, size, src, count, 0); }
errno_t wcscpy_s(WCHAR* dest, size_t size, const WCHAR* src) { return CopyS(dest, size, src, _TRUNCATE - 1, 0); }
errno_t wcscat_s(WCHAR* dest, size_t size, const WCHAR* src) { return CatS(dest, size, src); }
errno_t wcsncpy_s(WCHAR* dest, size_t size, const WCHAR* src, size_t count) { return CopyS(dest, size, src, count, 0); }

int vsprintf_s(char* buffer, size_t size, const char* format, va_list args) {
  if (buffer == nullptr || size == 0) return -1;
  if (format == nullptr) {
    buffer[0] = 0;
    return -1;
  }
  // vsnprintf returns the length the full text would need. With size 4, "abcd" leaves "abc" in the
  // buffer and returns 4, which is reported below as -1; callers therefore can't tell truncation
  // from a format error by the result alone.
  const int n = std::vsnprintf(buffer, size, format, args);
  if (n < 0) {
    buffer[0] = 0;
    return -1;
  }
  return static_cast<size_t>(n) >= size ? -1 : n;
}

int sprintf_s(char* buffer, size_t size, const char* format, ...) {
  va_list args;
  va_start(args, format);
  const int n = vsprintf_s(buffer, size, format, args);
  va_end(args);
  return n;
}

int _snprintf_s(char* buffer, size_t size, size_t count, const char* format, ...) {
  if (buffer == nullptr || size == 0) return -1;
  // `count` leaves out the terminator while the limit includes it: size 10 and count 3 give a
  // limit of 4. _TRUNCATE is tested first, and the sum is formed only for a count below `size`, so
  // it can't wrap to 0.
  const size_t limit = (count == _TRUNCATE || count >= size) ? size : count + 1;
  va_list args;
  va_start(args, format);
  const int n = vsprintf_s(buffer, limit, format, args);
  va_end(args);
  return n;
}

}  // namespace plat
