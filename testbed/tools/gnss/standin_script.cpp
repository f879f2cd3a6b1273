/*
 * Looks up the laptop folder afresh on each call; without one, scripts come back empty and runs go
 * unrecorded, but output still works.
 */
#include "standin_script.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "plat/files.h"

namespace gnss_standins {

std::filesystem::path LaptopRoot() {
  const char* root = std::getenv("TESTBED_ROOT");
  // A variable set to nothing also gives an empty path, so the callers' one empty() test covers
  // both cases.
  return root != nullptr ? std::filesystem::path(root) : std::filesystem::path();
}

testbed::IniFile LoadScript(const std::string& name) {
  const auto root = LaptopRoot();
  if (root.empty()) return {};
  return testbed::IniFile::Load(root / "gnss_standins" / (name + ".ini")).value_or(testbed::IniFile{});
}

void RecordRun(const std::string& tool, const std::string& commandLine) {
  const auto root = LaptopRoot();
  if (root.empty()) return;
  // Taking the error code keeps a failed folder creation from throwing, and the log line is then
  // silently dropped.
  std::error_code ec;
  std::filesystem::create_directories(root / "gnss_standins", ec);
  char folder[plat::MAX_PATH + 1] = {};
  plat::GetCurrentDirectoryA(plat::MAX_PATH, folder);
  std::ofstream(root / "gnss_standins" / "runs.log", std::ios::app) << tool << '|' << folder << '|' << commandLine << '\n';
}

void Say(const std::string& line) {
  std::fputs((line + "\n").c_str(), stdout);
  // Output sent to a file is normally block-buffered, so killing the tool would lose unflushed
  // lines.
  std::fflush(stdout);
}

}  // namespace gnss_standins
