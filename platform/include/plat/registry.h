// The registry: keys and values under the predefined roots, 32/64-bit views and change
// notification. Results are Win32 codes, as Windows returns them.
#pragma once

#include "plat/compiler.h"
#include "plat/errors.h"
#include "plat/types.h"
#include "protocol/win32_codes.h"

// The numbers the testbed speaks too (the `using win32::` names below) are defined once, in
// protocol/win32_codes.h.
namespace plat {

using HKEY = struct HKEY__*;
using PHKEY = HKEY*;
using REGSAM = DWORD;
using LSTATUS = LONG;

// Predefined keys carry their Windows values (a LONG widened with its sign, as Windows does).
inline const HKEY HKEY_CLASSES_ROOT = reinterpret_cast<HKEY>(static_cast<LONG_PTR>(static_cast<LONG>(0x80000000u)));
inline const HKEY HKEY_CURRENT_USER = reinterpret_cast<HKEY>(static_cast<LONG_PTR>(static_cast<LONG>(0x80000001u)));
inline const HKEY HKEY_LOCAL_MACHINE = reinterpret_cast<HKEY>(static_cast<LONG_PTR>(static_cast<LONG>(0x80000002u)));
inline const HKEY HKEY_USERS = reinterpret_cast<HKEY>(static_cast<LONG_PTR>(static_cast<LONG>(0x80000003u)));

// Access rights (the standard rights inside KEY_READ and friends are READ_CONTROL 0x20000 and
// DELETE 0x10000).
inline constexpr REGSAM KEY_QUERY_VALUE = 0x0001;
inline constexpr REGSAM KEY_SET_VALUE = 0x0002;
inline constexpr REGSAM KEY_CREATE_SUB_KEY = 0x0004;
inline constexpr REGSAM KEY_ENUMERATE_SUB_KEYS = 0x0008;
inline constexpr REGSAM KEY_NOTIFY = 0x0010;
inline constexpr REGSAM KEY_CREATE_LINK = 0x0020;
inline constexpr REGSAM KEY_WOW64_64KEY = 0x0100;
inline constexpr REGSAM KEY_WOW64_32KEY = 0x0200;
inline constexpr REGSAM KEY_WOW64_RES = 0x0300;
inline constexpr REGSAM KEY_READ = 0x00020019;
inline constexpr REGSAM KEY_EXECUTE = KEY_READ;
inline constexpr REGSAM KEY_WRITE = 0x00020006;
inline constexpr REGSAM KEY_ALL_ACCESS = 0x000F003F;

// Value types.
using win32::REG_NONE;
using win32::REG_SZ;
using win32::REG_EXPAND_SZ;
using win32::REG_BINARY;
using win32::REG_DWORD;
using win32::REG_DWORD_LITTLE_ENDIAN;
using win32::REG_DWORD_BIG_ENDIAN;
using win32::REG_LINK;
using win32::REG_MULTI_SZ;
using win32::REG_QWORD;
using win32::REG_QWORD_LITTLE_ENDIAN;

// Change notification filter.
using win32::REG_NOTIFY_CHANGE_NAME;
using win32::REG_NOTIFY_CHANGE_ATTRIBUTES;
using win32::REG_NOTIFY_CHANGE_LAST_SET;
using win32::REG_NOTIFY_CHANGE_SECURITY;
using win32::REG_NOTIFY_THREAD_AGNOSTIC;

// Key creation.
inline constexpr DWORD REG_OPTION_RESERVED = 0x00000000;
inline constexpr DWORD REG_OPTION_NON_VOLATILE = 0x00000000;
inline constexpr DWORD REG_OPTION_VOLATILE = 0x00000001;
inline constexpr DWORD REG_CREATED_NEW_KEY = 0x00000001;
inline constexpr DWORD REG_OPENED_EXISTING_KEY = 0x00000002;

// Limits of names, in characters without the terminating NUL.
using win32::MAX_REG_KEY_NAME;
using win32::MAX_REG_VALUE_NAME;

PLAT_API LSTATUS RegOpenKeyExA(HKEY hKey, LPCSTR lpSubKey, DWORD ulOptions, REGSAM samDesired, PHKEY phkResult);
PLAT_API LSTATUS RegCreateKeyExA(HKEY hKey, LPCSTR lpSubKey, DWORD Reserved, LPSTR lpClass, DWORD dwOptions,
                                 REGSAM samDesired, const SECURITY_ATTRIBUTES* lpSecurityAttributes, PHKEY phkResult,
                                 LPDWORD lpdwDisposition);
PLAT_API LSTATUS RegCloseKey(HKEY hKey);

PLAT_API LSTATUS RegQueryValueExA(HKEY hKey, LPCSTR lpValueName, LPDWORD lpReserved, LPDWORD lpType, LPBYTE lpData,
                                  LPDWORD lpcbData);
PLAT_API LSTATUS RegSetValueExA(HKEY hKey, LPCSTR lpValueName, DWORD Reserved, DWORD dwType, const BYTE* lpData,
                                DWORD cbData);
PLAT_API LSTATUS RegDeleteValueA(HKEY hKey, LPCSTR lpValueName);

// A key that still has subkeys is not deleted (ERROR_ACCESS_DENIED, as Windows answers).
PLAT_API LSTATUS RegDeleteKeyA(HKEY hKey, LPCSTR lpSubKey);
PLAT_API LSTATUS RegDeleteKeyExA(HKEY hKey, LPCSTR lpSubKey, REGSAM samDesired, DWORD Reserved);
// Deletes the subkey's subkeys and values (the subkey itself stays); a null subkey means hKey.
PLAT_API LSTATUS RegDeleteTreeA(HKEY hKey, LPCSTR lpSubKey);

PLAT_API LSTATUS RegEnumKeyExA(HKEY hKey, DWORD dwIndex, LPSTR lpName, LPDWORD lpcchName, LPDWORD lpReserved,
                               LPSTR lpClass, LPDWORD lpcchClass, FILETIME* lpftLastWriteTime);
PLAT_API LSTATUS RegEnumValueA(HKEY hKey, DWORD dwIndex, LPSTR lpValueName, LPDWORD lpcchValueName, LPDWORD lpReserved,
                               LPDWORD lpType, LPBYTE lpData, LPDWORD lpcbData);
PLAT_API LSTATUS RegQueryInfoKeyA(HKEY hKey, LPSTR lpClass, LPDWORD lpcchClass, LPDWORD lpReserved, LPDWORD lpcSubKeys,
                                  LPDWORD lpcbMaxSubKeyLen, LPDWORD lpcbMaxClassLen, LPDWORD lpcValues,
                                  LPDWORD lpcbMaxValueNameLen, LPDWORD lpcbMaxValueLen, LPDWORD lpcbSecurityDescriptor,
                                  FILETIME* lpftLastWriteTime);

// Asks for one notification of a change under the key: the next change that matches the filter
// sets hEvent (fAsynchronous) or ends the call (synchronous). Each call arms one notification;
// call again after it fired. Closing the key ends a pending notification and sets its event.
PLAT_API LSTATUS RegNotifyChangeKeyValue(HKEY hKey, BOOL bWatchSubtree, DWORD dwNotifyFilter, HANDLE hEvent,
                                         BOOL fAsynchronous);

namespace detail {
// A 32-bit program calls this at start: its default registry view becomes the 32-bit one, so
// HKLM\SOFTWARE resolves to HKLM\SOFTWARE\WOW6432Node unless KEY_WOW64_64KEY is asked for.
PLAT_API void SetProcessIs32Bit(bool is32Bit);
bool ProcessIs32Bit();
}  // namespace detail

}  // namespace plat
