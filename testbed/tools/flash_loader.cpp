// Stands in for the chip maker's firmware download tool "cmdFlashLoader.exe" on a testbed laptop.
// It flashes nothing: each run appends one line to trace/flashloader.log of the laptop folder,
//
//   <the folder it ran in>|<its command line>|image present   (or: image missing)
//
// the image being the blank adaptation image the test tool puts in place for it, and prints what
// it did. Exit code 0, or 1 when the blank image is missing.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "plat/files.h"
#include "plat/process.h"
#include "protocol/layout.h"

namespace {

constexpr char kBlankImage[] = "C:\\Windows\\Firmware\\Firmwareflash\\Plain_adapt.001.001_sealed_full_empty.fls";

}  // namespace

int main() {
  char folder[plat::MAX_PATH + 1] = {};
  plat::GetCurrentDirectoryA(plat::MAX_PATH, folder);
  const bool imagePresent = plat::GetFileAttributesA(kBlankImage) != plat::INVALID_FILE_ATTRIBUTES;
  if (const char* root = std::getenv("TESTBED_ROOT"); root != nullptr && *root != '\0') {
    const std::filesystem::path trace = testbed::layout::TraceDir(root);
    std::error_code ec;
    std::filesystem::create_directories(trace, ec);
    std::ofstream(trace / "flashloader.log", std::ios::binary | std::ios::app)
        << folder << '|' << plat::GetCommandLineA() << '|' << (imagePresent ? "image present" : "image missing") << '\n';
  }
  if (!imagePresent) {
    std::printf("cmdFlashLoader (testbed): %s not found\r\n", kBlankImage);
    return 1;
  }
  std::printf("cmdFlashLoader (testbed): %s flashed\r\n", kBlankImage);
  return 0;
}
