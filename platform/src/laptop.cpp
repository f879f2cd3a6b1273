// The laptop this process runs on (TESTBED_ROOT and TESTBED_TIME_SCALE as it knows them), and its
// Windows paths: mapped by protocol/windows_paths.h against this process's current directory.
#include "internal/laptop.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>

#include "plat/errors.h"
#include "plat/testbed_environment.h"
#include "protocol/folder_cache.h"
#include "protocol/windows_paths.h"

namespace plat::detail {

namespace fs = std::filesystem;

namespace {

std::optional<fs::path> HostCurrentDirectory() {
  std::error_code ec;
  fs::path cwd = fs::current_path(ec);
  if (ec) return std::nullopt;
  return cwd;
}

struct TestbedVariables {
  std::mutex lock;
  std::optional<std::string> root;
  std::optional<std::string> timeScale;
};

std::optional<std::string> FromEnvironment(const char* name) {
  const char* value = std::getenv(name);
  return value == nullptr ? std::nullopt : std::optional<std::string>(value);
}

TestbedVariables& Variables() {
  static TestbedVariables* variables = [] {
    auto* v = new TestbedVariables;
    v->root = FromEnvironment("TESTBED_ROOT");
    v->timeScale = FromEnvironment("TESTBED_TIME_SCALE");
    return v;
  }();
  return *variables;
}

}  // namespace

std::optional<std::string> TestbedRootVariable() {
  TestbedVariables& v = Variables();
  std::lock_guard<std::mutex> guard(v.lock);
  return v.root;
}

std::optional<std::string> TimeScaleVariable() {
  TestbedVariables& v = Variables();
  std::lock_guard<std::mutex> guard(v.lock);
  return v.timeScale;
}

std::optional<fs::path> LaptopRoot() {
  const auto root = TestbedRootVariable();
  if (!root || root->empty()) return std::nullopt;
  return fs::path(*root);
}

fs::path LaptopRootOrExit() {
  if (auto root = LaptopRoot()) return *root;
  std::fprintf(stderr,
               "TESTBED_ROOT is not set: this program needs a testbed laptop folder "
               "(see `testbed --help`).\n");
  std::fflush(stderr);
  std::exit(3);
}

namespace {

// The laptop's drive folder of an absolute laptop root, worked out once per root (a relative root
// depends on the current folder and is worked out at every call).
fs::path DriveFolderOf(const fs::path& root) {
  if (!root.is_absolute()) return testbed::paths::DriveFolder(root);
  struct Kept {
    std::mutex lock;
    fs::path root, drive;
  };
  static auto* kept = new Kept;  // never destroyed, as the folders below
  std::lock_guard guard(kept->lock);
  if (kept->root.native() != root.native() || kept->drive.empty()) {
    kept->drive = testbed::paths::DriveFolder(root);
    kept->root = root;
  }
  return kept->drive;
}

}  // namespace

std::optional<fs::path> ResolveWindowsPath(std::string_view windowsPath, DWORD& error) {
  const auto root = LaptopRoot();
  std::optional<fs::path> drive;
  if (root) drive = DriveFolderOf(*root);
  // What the process read of the laptop's folders is kept for all its paths (never destroyed:
  // threads may still map paths during static destruction).
  static auto* folders = new testbed::paths::FolderCache;
  return testbed::paths::MapWindowsPath(windowsPath, drive, HostCurrentDirectory(), error, folders);
}

std::string ToWindowsPath(const fs::path& hostPath) {
  auto root = LaptopRoot();
  if (!root) return {};
  const fs::path drive = testbed::paths::DriveFolder(*root);
  auto parts = testbed::paths::ComponentsUnderDrive(fs::absolute(hostPath), drive);
  if (!parts) return {};
  std::string out = "C:\\";
  for (size_t i = 0; i < parts->size(); ++i) {
    if (i != 0) out += '\\';
    out += (*parts)[i];
  }
  return out;
}

}  // namespace plat::detail

namespace plat {

void SetTestbedEnvironment(const char* root, const char* timeScale) {
  detail::TestbedVariables& v = detail::Variables();
  std::lock_guard<std::mutex> guard(v.lock);
  v.root = root == nullptr ? std::nullopt : std::optional<std::string>(root);
  v.timeScale = timeScale == nullptr ? std::nullopt : std::optional<std::string>(timeScale);
}

}  // namespace plat
