// Debugger output, message boxes, the Windows version and the known folders.
//
// Traces in the laptop folder (one line per call, appended):
//   trace/debugger.log    "[<pid>] <text>"  (a newline is added when the text has none)
//   trace/messagebox.log  "[<pid>] caption=<caption>\ttext=<text>\ttype=0x<uType hex>\tanswer=<id>"
//                         with "\r", "\n", "\t" and "\\" in caption and text written as \r \n \t \\.
// Without a laptop (TESTBED_ROOT unset) both go to standard error only.
#pragma once

#include "plat/compiler.h"
#include "plat/errors.h"
#include "plat/types.h"

namespace plat {

// Debugger output: never blocks, never fails.
PLAT_API void OutputDebugStringA(LPCSTR lpOutputString);
PLAT_API void OutputDebugStringW(LPCWSTR lpOutputString);
PLAT_API BOOL IsDebuggerPresent();

// Message boxes never wait for anyone: the box is recorded, printed to standard error and
// answered at once with its default button (IDOK for MB_OK and MB_OKCANCEL, IDYES for MB_YESNO
// and MB_YESNOCANCEL, IDABORT, IDRETRY; MB_DEFBUTTONn picks the n-th button).
inline constexpr UINT MB_OK = 0x00000000;
inline constexpr UINT MB_OKCANCEL = 0x00000001;
inline constexpr UINT MB_ABORTRETRYIGNORE = 0x00000002;
inline constexpr UINT MB_YESNOCANCEL = 0x00000003;
inline constexpr UINT MB_YESNO = 0x00000004;
inline constexpr UINT MB_RETRYCANCEL = 0x00000005;
inline constexpr UINT MB_CANCELTRYCONTINUE = 0x00000006;
inline constexpr UINT MB_ICONHAND = 0x00000010;
inline constexpr UINT MB_ICONERROR = 0x00000010;
inline constexpr UINT MB_ICONSTOP = 0x00000010;
inline constexpr UINT MB_ICONQUESTION = 0x00000020;
inline constexpr UINT MB_ICONEXCLAMATION = 0x00000030;
inline constexpr UINT MB_ICONWARNING = 0x00000030;
inline constexpr UINT MB_ICONASTERISK = 0x00000040;
inline constexpr UINT MB_ICONINFORMATION = 0x00000040;
inline constexpr UINT MB_DEFBUTTON1 = 0x00000000;
inline constexpr UINT MB_DEFBUTTON2 = 0x00000100;
inline constexpr UINT MB_DEFBUTTON3 = 0x00000200;
inline constexpr UINT MB_APPLMODAL = 0x00000000;
inline constexpr UINT MB_SYSTEMMODAL = 0x00001000;
inline constexpr UINT MB_TASKMODAL = 0x00002000;
inline constexpr UINT MB_SETFOREGROUND = 0x00010000;
inline constexpr UINT MB_TOPMOST = 0x00040000;
inline constexpr UINT MB_SERVICE_NOTIFICATION = 0x00200000;

inline constexpr int IDOK = 1;
inline constexpr int IDCANCEL = 2;
inline constexpr int IDABORT = 3;
inline constexpr int IDRETRY = 4;
inline constexpr int IDIGNORE = 5;
inline constexpr int IDYES = 6;
inline constexpr int IDNO = 7;
inline constexpr int IDTRYAGAIN = 10;
inline constexpr int IDCONTINUE = 11;

PLAT_API int MessageBoxA(HWND hWnd, LPCSTR lpText, LPCSTR lpCaption, UINT uType);
PLAT_API int MessageBoxW(HWND hWnd, LPCWSTR lpText, LPCWSTR lpCaption, UINT uType);

// The Windows version, from the laptop description laptop.ini, section [windows], keys "major",
// "minor", "build", "sp" (default 10.0.19045, service pack 0). Programs see it as a program whose
// manifest declares no supported operating systems does: Windows 8 and every later version
// report 6.2 (build 9200), in GetVersionExA and in VerifyVersionInfoA alike.
struct OSVERSIONINFOA {
  DWORD dwOSVersionInfoSize;
  DWORD dwMajorVersion;
  DWORD dwMinorVersion;
  DWORD dwBuildNumber;
  DWORD dwPlatformId;
  CHAR szCSDVersion[128];
};
using LPOSVERSIONINFOA = OSVERSIONINFOA*;

struct OSVERSIONINFOEXA {
  DWORD dwOSVersionInfoSize;
  DWORD dwMajorVersion;
  DWORD dwMinorVersion;
  DWORD dwBuildNumber;
  DWORD dwPlatformId;
  CHAR szCSDVersion[128];
  WORD wServicePackMajor;
  WORD wServicePackMinor;
  WORD wSuiteMask;
  BYTE wProductType;
  BYTE wReserved;
};
using LPOSVERSIONINFOEXA = OSVERSIONINFOEXA*;

inline constexpr DWORD VER_PLATFORM_WIN32_NT = 2;
inline constexpr BYTE VER_NT_WORKSTATION = 1;

inline constexpr DWORD VER_MINORVERSION = 0x0000001;
inline constexpr DWORD VER_MAJORVERSION = 0x0000002;
inline constexpr DWORD VER_BUILDNUMBER = 0x0000004;
inline constexpr DWORD VER_PLATFORMID = 0x0000008;
inline constexpr DWORD VER_SERVICEPACKMINOR = 0x0000010;
inline constexpr DWORD VER_SERVICEPACKMAJOR = 0x0000020;
inline constexpr DWORD VER_SUITENAME = 0x0000040;
inline constexpr DWORD VER_PRODUCT_TYPE = 0x0000080;

inline constexpr BYTE VER_EQUAL = 1;
inline constexpr BYTE VER_GREATER = 2;
inline constexpr BYTE VER_GREATER_EQUAL = 3;
inline constexpr BYTE VER_LESS = 4;
inline constexpr BYTE VER_LESS_EQUAL = 5;
inline constexpr BYTE VER_AND = 6;
inline constexpr BYTE VER_OR = 7;

// The error of a VerifyVersionInfoA test that the system does not pass.
inline constexpr DWORD ERROR_OLD_WIN_VERSION = 1150;

// FALSE with ERROR_INVALID_PARAMETER when the size field is neither structure's size.
PLAT_API BOOL GetVersionExA(LPOSVERSIONINFOA lpVersionInformation);
PLAT_API ULONGLONG VerSetConditionMask(ULONGLONG ConditionMask, DWORD TypeMask, BYTE Condition);
// TRUE when the system passes every test of dwTypeMask; FALSE with ERROR_OLD_WIN_VERSION when
// not, ERROR_INVALID_PARAMETER for an empty mask. Major, minor and service-pack numbers are
// compared together, most significant first, with the condition of the most significant one.
PLAT_API BOOL VerifyVersionInfoA(LPOSVERSIONINFOEXA lpVersionInformation, DWORD dwTypeMask, ULONGLONG dwlConditionMask);

PLAT_API bool IsWindowsVersionOrGreater(WORD wMajorVersion, WORD wMinorVersion, WORD wServicePackMajor);
PLAT_API bool IsWindowsXPOrGreater();
PLAT_API bool IsWindowsVistaOrGreater();
PLAT_API bool IsWindows7OrGreater();
PLAT_API bool IsWindows7SP1OrGreater();
PLAT_API bool IsWindows8OrGreater();
PLAT_API bool IsWindows8Point1OrGreater();
PLAT_API bool IsWindows10OrGreater();

// Known folders (Windows paths on the laptop's drive).
inline constexpr int CSIDL_DESKTOP = 0x0000;
inline constexpr int CSIDL_PERSONAL = 0x0005;  // C:\Users\<user>\Documents
inline constexpr int CSIDL_APPDATA = 0x001A;   // C:\Users\<user>\AppData\Roaming
inline constexpr int CSIDL_LOCAL_APPDATA = 0x001C;
inline constexpr int CSIDL_COMMON_APPDATA = 0x0023;  // C:\ProgramData
inline constexpr int CSIDL_WINDOWS = 0x0024;         // C:\Windows
inline constexpr int CSIDL_SYSTEM = 0x0025;          // C:\Windows\System32
inline constexpr int CSIDL_PROGRAM_FILES = 0x0026;   // C:\Program Files
inline constexpr int CSIDL_SYSTEMX86 = 0x0029;       // C:\Windows\SysWOW64
inline constexpr int CSIDL_PROGRAM_FILESX86 = 0x002A;  // C:\Program Files (x86)
inline constexpr int CSIDL_COMMON_DOCUMENTS = 0x002E;  // C:\Users\Public\Documents
inline constexpr int CSIDL_FLAG_CREATE = 0x8000;       // create the folder when missing
inline constexpr DWORD SHGFP_TYPE_CURRENT = 0;
inline constexpr DWORD SHGFP_TYPE_DEFAULT = 1;

// pszPath receives up to MAX_PATH characters. S_OK; E_INVALIDARG for an unknown CSIDL or a null
// buffer; with CSIDL_FLAG_CREATE, HRESULT_FROM_WIN32 of the error when the folder cannot be made.
PLAT_API HRESULT SHGetFolderPathA(HWND hwnd, int csidl, HANDLE hToken, DWORD dwFlags, LPSTR pszPath);
PLAT_API BOOL SHGetSpecialFolderPathA(HWND hwndOwner, LPSTR lpszPath, int csidl, BOOL fCreate);

// "C:\Windows" and "C:\Windows\System32". The length copied without the NUL, or, when uSize is
// too small, the size needed with the NUL (buffer untouched).
PLAT_API UINT GetWindowsDirectoryA(LPSTR lpBuffer, UINT uSize);
PLAT_API UINT GetSystemDirectoryA(LPSTR lpBuffer, UINT uSize);
PLAT_API UINT GetSystemWow64DirectoryA(LPSTR lpBuffer, UINT uSize);

}  // namespace plat
