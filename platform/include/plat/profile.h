// Windows INI ("private profile") files. A file name without a folder lies in the Windows folder
// (C:\Windows). Section and key names match without regard to case and to blanks around them, the
// first match wins; values are trimmed of blanks and tabs and lose one pair of surrounding double
// quotes; lines beginning with ';' are comments.
#pragma once

#include "plat/compiler.h"
#include "plat/types.h"

namespace plat {

// Copies the value (or the default, its trailing blanks removed, when the file, section or key
// is missing) cut to nSize - 1 characters plus a NUL, and returns the characters copied.
// A null lpAppName lists the section names, a null lpKeyName the section's keys: each name ends
// with a NUL and the list with another; a list that does not fit is cut, ends with two NULs, and
// the call returns nSize - 2.
PLAT_API DWORD GetPrivateProfileStringA(LPCSTR lpAppName, LPCSTR lpKeyName, LPCSTR lpDefault, LPSTR lpReturnedString,
                                        DWORD nSize, LPCSTR lpFileName);
// The value read as an optional sign and the decimal digits that follow it (text that is not a
// number gives 0; beyond 32 bits the value saturates); nDefault when the key is missing.
PLAT_API UINT GetPrivateProfileIntA(LPCSTR lpAppName, LPCSTR lpKeyName, INT nDefault, LPCSTR lpFileName);
// The list of section names, as GetPrivateProfileStringA with a null section gives it.
PLAT_API DWORD GetPrivateProfileSectionNamesA(LPSTR lpszReturnBuffer, DWORD nSize, LPCSTR lpFileName);
// The section's "key=value" lines (comments left out), each ending with a NUL, the list with
// another; cut as above.
PLAT_API DWORD GetPrivateProfileSectionA(LPCSTR lpAppName, LPSTR lpReturnedString, DWORD nSize, LPCSTR lpFileName);

// Sets a value, creating the file, section or key as needed; a null lpString deletes the key,
// a null lpKeyName the whole section. Other lines keep their bytes; new lines end with CR LF
// (LF alone in a file that uses LF only). The file is replaced atomically. Names and values
// holding a line break (or a key holding '=', a section ']') are refused with
// ERROR_INVALID_PARAMETER, as they would change other entries of the file.
PLAT_API BOOL WritePrivateProfileStringA(LPCSTR lpAppName, LPCSTR lpKeyName, LPCSTR lpString, LPCSTR lpFileName);

// The same on UTF-16 text, converted through the ANSI code page (Windows-1252).
PLAT_API DWORD GetPrivateProfileStringW(LPCWSTR lpAppName, LPCWSTR lpKeyName, LPCWSTR lpDefault, LPWSTR lpReturnedString,
                                        DWORD nSize, LPCWSTR lpFileName);
PLAT_API UINT GetPrivateProfileIntW(LPCWSTR lpAppName, LPCWSTR lpKeyName, INT nDefault, LPCWSTR lpFileName);
PLAT_API BOOL WritePrivateProfileStringW(LPCWSTR lpAppName, LPCWSTR lpKeyName, LPCWSTR lpString, LPCWSTR lpFileName);

}  // namespace plat
