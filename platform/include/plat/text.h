// Text: ANSI strings are bytes, wide strings UTF-16 (WCHAR is char16_t), as on Windows, so every
// buffer keeps its Windows size. The ANSI code page (CP_ACP) is Windows-1252; CP_UTF8 is UTF-8.
// Case-insensitive compares fold ASCII letters only.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <string>
#include <string_view>

#include "plat/compiler.h"
#include "plat/types.h"

namespace plat {

using errno_t = int;

inline constexpr UINT CP_ACP = 0;
inline constexpr UINT CP_OEMCP = 1;
inline constexpr UINT CP_THREAD_ACP = 3;
inline constexpr UINT CP_UTF8 = 65001;

inline constexpr DWORD MB_PRECOMPOSED = 0x00000001;
inline constexpr DWORD MB_ERR_INVALID_CHARS = 0x00000008;
inline constexpr DWORD WC_NO_BEST_FIT_CHARS = 0x00000400;

// Secure-CRT results and the truncation request of strncpy_s.
inline constexpr errno_t STRUNCATE = 80;
inline constexpr std::size_t _TRUNCATE = static_cast<std::size_t>(-1);

// Converts `cbMultiByte` bytes (-1: up to and including the NUL) to UTF-16. With cchWideChar 0
// returns the characters needed; a buffer too small fails with ERROR_INSUFFICIENT_BUFFER.
// CP_ACP, CP_OEMCP and CP_THREAD_ACP are Windows-1252. Invalid UTF-8 becomes U+FFFD, or fails
// with ERROR_INVALID_PARAMETER under MB_ERR_INVALID_CHARS.
PLAT_API int MultiByteToWideChar(UINT CodePage, DWORD dwFlags, LPCSTR lpMultiByteStr, int cbMultiByte,
                                 LPWSTR lpWideCharStr, int cchWideChar);
// Converts UTF-16 to bytes. Characters the ANSI code page lacks become lpDefaultChar's first
// byte ('?' when null) and set *lpUsedDefaultChar; for CP_UTF8 both must be null.
PLAT_API int WideCharToMultiByte(UINT CodePage, DWORD dwFlags, LPCWSTR lpWideCharStr, int cchWideChar,
                                 LPSTR lpMultiByteStr, int cbMultiByte, LPCSTR lpDefaultChar, LPBOOL lpUsedDefaultChar);

// ANSI (Windows-1252) <-> UTF-16.
PLAT_API std::u16string ToWide(std::string_view ansi);
PLAT_API std::string ToAnsi(std::u16string_view wide);
// UTF-8 <-> UTF-16.
PLAT_API std::u16string Utf8ToWide(std::string_view utf8);
PLAT_API std::string WideToUtf8(std::u16string_view wide);

// The Windows string calls. A null string counts as empty.
PLAT_API int lstrlenA(LPCSTR lpString);
PLAT_API int lstrlenW(LPCWSTR lpString);
// Copies at most iMaxLength - 1 characters and a NUL; returns lpString1 (null for bad arguments).
PLAT_API LPSTR lstrcpynA(LPSTR lpString1, LPCSTR lpString2, int iMaxLength);
PLAT_API LPWSTR lstrcpynW(LPWSTR lpString1, LPCWSTR lpString2, int iMaxLength);
PLAT_API int lstrcmpA(LPCSTR lpString1, LPCSTR lpString2);
PLAT_API int lstrcmpiA(LPCSTR lpString1, LPCSTR lpString2);
PLAT_API int lstrcmpW(LPCWSTR lpString1, LPCWSTR lpString2);
PLAT_API int lstrcmpiW(LPCWSTR lpString1, LPCWSTR lpString2);

// The C runtime's case-insensitive compares (both sides folded to lower case) and in-place case
// changes.
PLAT_API int _stricmp(const char* a, const char* b);
PLAT_API int _strnicmp(const char* a, const char* b, std::size_t count);
PLAT_API int _wcsicmp(const WCHAR* a, const WCHAR* b);
PLAT_API int _wcsnicmp(const WCHAR* a, const WCHAR* b, std::size_t count);
PLAT_API char* _strlwr(char* s);
PLAT_API char* _strupr(char* s);
PLAT_API WCHAR* _wcslwr(WCHAR* s);
PLAT_API WCHAR* _wcsupr(WCHAR* s);

// ASCII case folding and blank trimming, by the rules the testbed reads its own files with: only the
// letters A-Z and a-z change case, whatever the code page; blanks are spaces and tabs.
PLAT_API std::string ToLowerAscii(std::string_view text);
PLAT_API std::string ToUpperAscii(std::string_view text);
PLAT_API bool EqualsNoCase(std::string_view a, std::string_view b);
PLAT_API std::string_view TrimBlanks(std::string_view text);

// C string calls on UTF-16 text (the host's wchar_t is 32 bits wide, so these take WCHAR).
PLAT_API std::size_t wcslen(const WCHAR* s);
PLAT_API std::size_t wcsnlen(const WCHAR* s, std::size_t maxCount);
PLAT_API int wcscmp(const WCHAR* a, const WCHAR* b);
PLAT_API int wcsncmp(const WCHAR* a, const WCHAR* b, std::size_t count);
PLAT_API const WCHAR* wcschr(const WCHAR* s, WCHAR c);
PLAT_API WCHAR* wcschr(WCHAR* s, WCHAR c);
PLAT_API const WCHAR* wcsrchr(const WCHAR* s, WCHAR c);
PLAT_API WCHAR* wcsrchr(WCHAR* s, WCHAR c);
PLAT_API const WCHAR* wcsstr(const WCHAR* haystack, const WCHAR* needle);
PLAT_API WCHAR* wcsstr(WCHAR* haystack, const WCHAR* needle);

// Bounded copies of the secure C runtime. They never write past `size` elements: a source that
// does not fit empties the destination and returns ERANGE (strncpy_s with _TRUNCATE copies what
// fits and returns STRUNCATE); null or zero-sized arguments return EINVAL.
PLAT_API errno_t strcpy_s(char* dest, std::size_t size, const char* src);
PLAT_API errno_t strcat_s(char* dest, std::size_t size, const char* src);
PLAT_API errno_t strncpy_s(char* dest, std::size_t size, const char* src, std::size_t count);
PLAT_API errno_t wcscpy_s(WCHAR* dest, std::size_t size, const WCHAR* src);
PLAT_API errno_t wcscat_s(WCHAR* dest, std::size_t size, const WCHAR* src);
PLAT_API errno_t wcsncpy_s(WCHAR* dest, std::size_t size, const WCHAR* src, std::size_t count);

// Formatted output bounded by the buffer: the text is cut to size - 1 characters and always ends
// with a NUL. Returns the characters written, or -1 when the text was cut (or arguments are bad).
PLAT_API int sprintf_s(char* buffer, std::size_t size, const char* format, ...) PLAT_PRINTF_FORMAT(3, 4);
PLAT_API int vsprintf_s(char* buffer, std::size_t size, const char* format, va_list args);
PLAT_API int _snprintf_s(char* buffer, std::size_t size, std::size_t count, const char* format, ...)
             PLAT_PRINTF_FORMAT(4, 5);

}  // namespace plat
