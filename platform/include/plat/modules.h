// Dynamic loading: libraries by path or by name, export look-up, the host executable's path.
//
// Libraries keep their Windows file names ("troxDPRApi.dll"). A library may export a C-linkage
// `DllMain` (BOOL (HINSTANCE, DWORD, LPVOID)): it is called with DLL_PROCESS_ATTACH when the
// library is first loaded (FALSE unloads it again and the load fails with ERROR_DLL_INIT_FAILED)
// and with DLL_PROCESS_DETACH when the last FreeLibrary unloads it (reserved argument null), or,
// for a library still loaded when the process exits, at exit, the last loaded first (reserved
// argument non-null). Loading and unloading are serialised, as under the Windows loader lock; a
// DllMain may load other libraries.
#pragma once

#include "plat/compiler.h"
#include "plat/errors.h"
#include "plat/types.h"

namespace plat {

inline constexpr DWORD DLL_PROCESS_DETACH = 0;
inline constexpr DWORD DLL_PROCESS_ATTACH = 1;
inline constexpr DWORD DLL_THREAD_ATTACH = 2;
inline constexpr DWORD DLL_THREAD_DETACH = 3;

// LoadLibraryExA flags. The LOAD_LIBRARY_SEARCH_* flags narrow the search of a bare name to the
// folders they name (the current folder is never among them); the others are accepted and ignored.
inline constexpr DWORD DONT_RESOLVE_DLL_REFERENCES = 0x00000001;
inline constexpr DWORD LOAD_LIBRARY_AS_DATAFILE = 0x00000002;
inline constexpr DWORD LOAD_WITH_ALTERED_SEARCH_PATH = 0x00000008;
inline constexpr DWORD LOAD_LIBRARY_SEARCH_APPLICATION_DIR = 0x00000200;
inline constexpr DWORD LOAD_LIBRARY_SEARCH_SYSTEM32 = 0x00000800;
inline constexpr DWORD LOAD_LIBRARY_SEARCH_DEFAULT_DIRS = 0x00001000;

using DLLMAIN_ROUTINE = BOOL (*)(HINSTANCE hinstDLL, DWORD fdwReason, LPVOID lpvReserved);

// Loads a library. A name with a folder is a Windows path (or a host path starting with "/"); a
// bare name is searched in the host executable's folder, then the current folder, then
// C:\Windows\System32 (".dll" is added to a name without extension; names match without regard
// to case). Each load counts; FreeLibrary releases one. Null with ERROR_MOD_NOT_FOUND (no such
// file or a library it needs is missing) or ERROR_BAD_EXE_FORMAT (not a library).
PLAT_API HMODULE LoadLibraryA(LPCSTR lpLibFileName);
PLAT_API HMODULE LoadLibraryExA(LPCSTR lpLibFileName, HANDLE hFile, DWORD dwFlags);

// An export by name (ordinals are not supported): null with ERROR_PROC_NOT_FOUND when missing,
// ERROR_INVALID_HANDLE for a module handle that is not loaded. Null hModule: the host executable.
PLAT_API FARPROC GetProcAddress(HMODULE hModule, LPCSTR lpProcName);

PLAT_API BOOL FreeLibrary(HMODULE hLibModule);

// Null: the host executable. A name: a library loaded by LoadLibraryA (no reference is added).
PLAT_API HMODULE GetModuleHandleA(LPCSTR lpModuleName);

// The full path of a module: the host executable for null, as a Windows path ("C:\...") when it
// lies on the laptop's drive, else its host path. Returns the length copied; when the buffer is
// too small the path is cut to nSize - 1 characters and a NUL, nSize is returned and the last
// error is ERROR_INSUFFICIENT_BUFFER. 0 with ERROR_MOD_NOT_FOUND for an unknown handle.
PLAT_API DWORD GetModuleFileNameA(HMODULE hModule, LPSTR lpFilename, DWORD nSize);
PLAT_API DWORD GetModuleFileNameW(HMODULE hModule, LPWSTR lpFilename, DWORD nSize);

}  // namespace plat
