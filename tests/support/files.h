// Files of a test: read whole, written whole (folders made), split into lines.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace testsupport {

// The file's bytes; empty for a missing file.
std::string ReadFile(const std::filesystem::path& path);

// Writes the bytes, replacing the file and making its folders.
void WriteFile(const std::filesystem::path& path, const std::string& bytes);

// The lines of a text (without their "\n").
std::vector<std::string> Lines(const std::string& text);

// The folder of the running test program, where every program of the build lies.
std::filesystem::path BinDir();

// A word quoted for the shell.
std::string ShellQuote(const std::string& word);

}  // namespace testsupport
