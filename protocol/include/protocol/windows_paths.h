// Windows paths on the laptop: drive C: is the laptop's drive_c folder, names are matched without
// regard to case, relative paths resolve against a current folder. The platform layer maps the
// programs' paths with it; the daemon maps the service programs' paths the same way.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace testbed::paths {

namespace fs = std::filesystem;

class FolderCache;

// `p` lexically normal, without trailing separators.
fs::path Normal(const fs::path& p);

// The laptop's drive C: folder, absolute and normal, as MapWindowsPath takes it.
fs::path DriveFolder(const fs::path& laptopRoot);

// The components of `path` below the drive folder `drive`, compared as written and, when the
// laptop folder is reached through a symbolic link, as the real folder (the current directory
// always comes back as the real one). Nothing for a path outside the drive.
std::optional<std::vector<std::string>> ComponentsUnderDrive(const fs::path& path, const fs::path& drive);

// Maps a Windows path ("C:\Dir\File.txt", ".\x", "x\y", "C:/x", "\\?\C:\x") to a host path.
// `drive` is the laptop's drive folder (DriveFolder; nothing without a laptop), `cwd` the host's
// current folder (nothing when unknown). Existing components are matched without regard to case
// (the exact spelling when it exists, else the smallest match in byte order); the first missing
// one and all after it keep their spelling. Nothing with `error` (a Win32 code:
// ERROR_PATH_NOT_FOUND, ERROR_BAD_PATHNAME, ERROR_INVALID_NAME, ERROR_FILENAME_EXCED_RANGE) when
// the path cannot be mapped. With `folders`, the folders' names are looked up in what it keeps.
std::optional<fs::path> MapWindowsPath(std::string_view windowsPath, const std::optional<fs::path>& drive,
                                       const std::optional<fs::path>& cwd, std::uint32_t& error,
                                       FolderCache* folders = nullptr);

}  // namespace testbed::paths
