// Appending lines to the laptop's trace files. Internal to the platform layer.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace plat::detail {

// Appends `line` to `file` with one write, so lines of several processes never interleave;
// creates the folder when needed. False when the file cannot be written.
bool AppendTraceLine(const std::filesystem::path& file, std::string_view line);

// UTF-16 text as UTF-8 (unpaired surrogates become U+FFFD).
std::string Utf8FromWide(const char16_t* text);

}  // namespace plat::detail
