// The laptop image that the build stages from the install rules of component laptop
// (testbed/laptop_image.cmake), read from its manifest `laptop-image.manifest` beside the
// `testbed` executable:
//
//   # comment
//   image /abs/path/of/the/image
//   file drive_c/Program Files/Velmar/DPR/VELMAR.DARUVI.exe
//   file laptops/wendrick-k416.ini
//
// Files under drive_c/ go onto every laptop (`testbed install`); those under laptops/ are the laptop
// descriptions `testbed init` chooses from.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace testbed::ctl {

struct LaptopImage {
  std::filesystem::path manifest;
  std::filesystem::path folder;    // the image folder
  std::vector<std::string> files;  // relative to the folder, '/'-separated, each under drive_c/ or laptops/

  // The files whose path begins with `top` ("drive_c/", "laptops/").
  std::vector<std::string> Under(std::string_view top) const;
};

// The folder of the running `testbed` executable.
std::filesystem::path ExecutableFolder();

// The manifest beside the `testbed` executable.
std::filesystem::path LaptopImageManifest();

// Reads a manifest. On failure returns nothing and `problem` says what is wrong, naming the file
// (and the line).
std::optional<LaptopImage> ReadLaptopImage(const std::filesystem::path& manifest, std::string& problem);

}  // namespace testbed::ctl
