// Where the testbed laptop lives on this machine, and how Windows paths map onto it.
// Internal to the platform layer.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "plat/compiler.h"
#include "plat/types.h"

namespace plat::detail {

// TESTBED_ROOT and TESTBED_TIME_SCALE as this process knows them: read from the environment at
// first use, changed only through SetTestbedEnvironment. Nothing: unset.
std::optional<std::string> TestbedRootVariable();
std::optional<std::string> TimeScaleVariable();

// The laptop folder named by TESTBED_ROOT, or nothing when it is unset or empty.
PLAT_INTERNAL std::optional<std::filesystem::path> LaptopRoot();

// The laptop folder; when TESTBED_ROOT is unset, prints a clear message to stderr and ends the
// process with exit code 3. For calls that cannot report an error any other way.
PLAT_INTERNAL std::filesystem::path LaptopRootOrExit();

// Resolves a Windows path ("C:\Dir\File.txt", "\\.\COM3" is not a file path, ".\x", "x\y",
// "C:/x") to a host path. Drive C: lies under <root>/drive_c; relative paths resolve against the
// current directory; existing components are matched without regard to case, missing ones keep
// their spelling. Returns nothing and sets `error` (ERROR_PATH_NOT_FOUND, ERROR_INVALID_NAME,
// ERROR_INVALID_DRIVE) when the path cannot be mapped.
PLAT_INTERNAL std::optional<std::filesystem::path> ResolveWindowsPath(std::string_view windowsPath, DWORD& error);

// The Windows path of a host path inside the laptop's drive ("C:\..."), or an empty string for a
// path outside it.
PLAT_INTERNAL std::string ToWindowsPath(const std::filesystem::path& hostPath);

}  // namespace plat::detail
