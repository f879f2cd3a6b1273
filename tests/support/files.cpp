/*
 * Reads and writes whole files as bytes, with no change to line ends, and offers small helpers for
 * lines, the program folder and shell words.
 */
#include "files.h"

#include <fstream>
#include <iterator>
#include <sstream>

namespace testsupport {

namespace fs = std::filesystem;

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteFile(const fs::path& path, const std::string& bytes) {
  if (path.has_parent_path()) fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  // "a\n\nb\n" gives "a", "" and "b": an empty line counts, the end of the last one adds nothing,
  // and a "\r" stays.
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

fs::path BinDir() { return fs::read_symlink("/proc/self/exe").parent_path(); }

std::string ShellQuote(const std::string& word) {
  std::string out = "'";
  for (char c : word) {
    if (c == '\'') {
      // Closes the quotes, adds an escaped quote and opens them again: it's becomes 'it'\''s'.
      out += "'\\''";
    } else {
      out += c;
    }
  }
  return out + "'";
}

}  // namespace testsupport
