// The laptop description (testbed/laptops/NAME.ini, copied as <laptop>/laptop.ini): reading it and
// checking what the testbed's programs rely on, so that `testbed init`, `up`, `status` and the
// daemon refuse the same files with the same words.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "protocol/ini.h"

namespace testbed {

// Checks a parsed description; returns the first problem, or an empty text.
std::string CheckLaptopDescription(const IniFile& description);

// Reads and checks a description file. Nothing, with `problem` ("<file>: line 3 ...",
// "<file>: [bios] has no BIOSVersion"), when it cannot be read, is no INI file or fails the check.
std::optional<IniFile> LoadLaptopDescription(const std::filesystem::path& file, std::string& problem);

// "[device.N]": a device of the laptop.
bool IsDeviceSection(std::string_view name);

// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}".
bool IsGuidText(std::string_view text);

}  // namespace testbed
