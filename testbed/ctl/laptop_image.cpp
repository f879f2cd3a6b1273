/*
 * Turns the text manifest into an image folder and a list of paths relative to it. ReadLaptopImage
 * goes line by line and gives up at the first bad one, so a caller gets a complete image or none.
 * Paths pass ValidEntry before they are stored, and Under later picks from them by prefix. Whether
 * the listed files exist is not checked here.
 */
#include "laptop_image.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <system_error>

namespace testbed::ctl {

namespace fs = std::filesystem;

namespace {

// A relative '/'-separated path under drive_c/ or laptops/ that cannot climb out of its folder.
bool ValidEntry(const std::string& entry) {
  if (entry.rfind("drive_c/", 0) != 0 && entry.rfind("laptops/", 0) != 0) return false;
  // The prefix test above has already turned away an empty entry, on which back() would be
  // undefined.
  if (entry.back() == '/' || entry.find('\\') != std::string::npos) return false;
  size_t start = 0;
  // For "laptops/a" (size 9) the parts are [0,7) and [8,9); start then becomes 10 and the loop
  // ends.
  while (start <= entry.size()) {
    size_t end = entry.find('/', start);
    if (end == std::string::npos) end = entry.size();
    std::string_view part(entry.data() + start, end - start);
    if (part.empty() || part == "." || part == "..") return false;
    start = end + 1;
  }
  return true;
}

}  // namespace

std::vector<std::string> LaptopImage::Under(std::string_view top) const {
  std::vector<std::string> found;
  for (const auto& file : files) {
    if (std::string_view(file).substr(0, top.size()) == top) found.push_back(file);
  }
  return found;
}

fs::path ExecutableFolder() {
  std::error_code ec;
  fs::path self = fs::read_symlink("/proc/self/exe", ec);
  // When the link cannot be read, the current directory stands in.
  return ec ? fs::current_path(ec) : self.parent_path();
}

fs::path LaptopImageManifest() { return ExecutableFolder() / "laptop-image.manifest"; }

std::optional<LaptopImage> ReadLaptopImage(const fs::path& manifest, std::string& problem) {
  std::ifstream in(manifest, std::ios::binary);
  if (!in) {
    problem = "cannot read the install manifest " + manifest.string() + ": " + std::strerror(errno) +
              " (build the project: it writes the manifest)";
    return std::nullopt;
  }
  LaptopImage image;
  image.manifest = manifest;
  std::string line;
  int number = 0;
  // Holds number by reference, so the message names the line reached at the time of the call.
  auto bad = [&](const std::string& what) {
    problem = manifest.string() + ":" + std::to_string(number) + ": " + what;
    return std::nullopt;
  };
  while (std::getline(in, line)) {
    ++number;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == '#') continue;
    if (line.rfind("image ", 0) == 0) {
      // A folder still empty means no image line so far; "image " with nothing after it fails the
      // absolute-path test below.
      if (!image.folder.empty()) return bad("a second image line");
      image.folder = line.substr(6);
      if (!image.folder.is_absolute()) return bad("the image folder '" + line.substr(6) + "' is not an absolute path");
    } else if (line.rfind("file ", 0) == 0) {
      std::string entry = line.substr(5);
      if (!ValidEntry(entry)) {
        return bad("'" + entry + "' is not a path under drive_c/ or laptops/ of the image");
      }
      image.files.push_back(entry);
    } else {
      return bad("expected 'image FOLDER' or 'file PATH', not '" + line + "'");
    }
  }
  if (image.folder.empty()) {
    problem = manifest.string() + ": no 'image FOLDER' line";
    return std::nullopt;
  }
  return image;
}

}  // namespace testbed::ctl
