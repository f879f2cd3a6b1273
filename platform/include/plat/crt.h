// The C runtime's file calls on Windows paths. fopen returns a real FILE*, so fprintf, fgets,
// fputs, fread, fwrite, fseek and fclose work on it. Text mode (the default, or "t") writes
// CR LF for each "\n" and reads CR LF back as "\n", and a Ctrl-Z byte ends the input, as the
// Windows C runtime does; "b" leaves the bytes alone.
//
// These share their names with the host C library's calls: call them as plat::fopen,
// plat::remove and so on.
#pragma once

#include <cstdio>

#include "plat/compiler.h"
#include "plat/text.h"
#include "plat/types.h"

namespace plat {

// Mode: "r", "w" or "a", then any of "+", "b", "t", "x" (fail when the file exists) and the
// Windows hints "c", "n", "N", "S", "R", "T", "D" (accepted, no effect). Anything else fails
// with EINVAL. A folder cannot be opened (EACCES). Sets errno and returns null on failure.
PLAT_API std::FILE* fopen(const char* path, const char* mode);
PLAT_API errno_t fopen_s(std::FILE** stream, const char* path, const char* mode);
PLAT_API std::FILE* _wfopen(const WCHAR* path, const WCHAR* mode);

// 0 when the path exists with the access asked (0 exists, 2 write, 4 read, 6 both), else -1
// and errno (ENOENT, EACCES, EINVAL).
PLAT_API int _access(const char* path, int mode);
// 0 or -1 with errno (EEXIST, ENOENT).
PLAT_API int _mkdir(const char* path);
PLAT_API int _rmdir(const char* path);
PLAT_API int _chdir(const char* path);
// The current directory as a Windows path; a null buffer gets one from malloc of at least
// `size` bytes. Null with errno ERANGE when the buffer is too small.
PLAT_API char* _getcwd(char* buffer, int size);
PLAT_API int remove(const char* path);
PLAT_API int _unlink(const char* path);
// Fails with EACCES (as the Windows C runtime does) when `newName` exists.
PLAT_API int rename(const char* oldName, const char* newName);

}  // namespace plat
