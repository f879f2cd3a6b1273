// Shared by the file areas of the platform layer (files, find, C runtime, profile): mapping host
// errors to Win32 codes and resolving a Windows path argument. Internal to the platform layer.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "plat/types.h"

struct stat;

namespace plat::detail {

// The Win32 code for a failed host call on `path`: ENOENT is ERROR_FILE_NOT_FOUND when the
// parent folder exists and ERROR_PATH_NOT_FOUND when it does not.
DWORD Win32ErrorFromErrno(int err, const std::filesystem::path& path);

// Opens a host file like open(2), without ever blocking: anything but a regular file (a pipe, a
// socket, a device) fails with EACCES, a folder with EISDIR. The descriptor is close-on-exec.
// `info`, when given, receives the opened file's status.
int OpenRegularFile(const std::filesystem::path& path, int flags, unsigned mode = 0666, struct stat* info = nullptr);

// Resolves a path argument of a file call (null is ERROR_PATH_NOT_FOUND); on failure sets the
// last error and returns nothing.
std::optional<std::filesystem::path> ResolveArgument(const char* windowsPath);

// The Windows form of a host path: "C:\..." inside the laptop's drive, otherwise the host path
// with "\" separators (for processes working outside a laptop).
std::string WindowsFormOf(const std::filesystem::path& hostPath);

// Writes `text` into a caller's buffer of `size` characters as the Windows path calls do: the
// length without the NUL when it fits, else the size needed with the NUL (buffer untouched).
DWORD CopyPathOut(const std::string& text, char* buffer, DWORD size);

// Replaces `target` by `content` atomically: written to a temporary file beside it, then renamed
// over it. Keeps the permission bits of an existing target, unless `permissions` gives the bits
// the file is to have (a copy takes those of its source). Returns 0 or a Win32 error.
DWORD ReplaceFileContent(const std::filesystem::path& target, std::string_view content,
                         std::optional<unsigned> permissions = std::nullopt);

}  // namespace plat::detail
