// Stands in for the Windows device console tool devcon on a testbed laptop. "devcon disable ID..."
// takes the matching devices out of the laptop's device list (devices/devices.ini: `present=0`,
// marked `disabled=1`) and "devcon enable ID..." puts them back, printing what devcon prints:
//
//   USB\VID_5A3D&PID_0D27&MI_00\6&2A1B3C4D&0&0000: Disabled
//   1 device(s) disabled.
//
// An ID is a hardware id, or with a leading "@" an instance id, matched whole without regard to
// case; "*" stands for any run of characters. Only devices attached to the laptop are matched:
// present ones and those this tool disabled. Exit codes: 0 done, 2 no device matched or the list
// could not be changed, 3 a command line it does not know.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "protocol/ini.h"
#include "protocol/layout.h"
#include "protocol/text.h"

namespace {

using testbed::IniFile;

// `pattern` matches all of `text`, "*" matching any run of characters, letters without regard to case.
bool Matches(std::string_view pattern, std::string_view text) {
  size_t p = 0, t = 0, star = std::string_view::npos, resume = 0;
  while (t < text.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      resume = t;
    } else if (p < pattern.size() && testbed::ToLowerAscii(pattern[p]) == testbed::ToLowerAscii(text[t])) {
      ++p;
      ++t;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      t = ++resume;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

std::vector<std::string> SplitIds(const std::string& text) {
  std::vector<std::string> ids;
  size_t start = 0;
  while (start <= text.size()) {
    size_t comma = text.find(',', start);
    if (comma == std::string::npos) comma = text.size();
    const std::string_view id = testbed::Trim(std::string_view(text).substr(start, comma - start));
    if (!id.empty()) ids.emplace_back(id);
    start = comma + 1;
  }
  return ids;
}

bool DeviceMatches(const IniFile& devices, const std::string& section, const std::vector<std::string>& patterns) {
  const std::string instanceId = devices.GetOr(section, "instance_id", "");
  for (const std::string& pattern : patterns) {
    if (!pattern.empty() && pattern[0] == '@') {
      if (Matches(std::string_view(pattern).substr(1), instanceId)) return true;
      continue;
    }
    for (const std::string& hardwareId : SplitIds(devices.GetOr(section, "hardware_ids", ""))) {
      if (Matches(pattern, hardwareId)) return true;
    }
  }
  return false;
}

int Usage() {
  std::fprintf(stderr, "devcon (testbed): usage: devcon disable|enable <id> [<id>...]\r\n");
  return 3;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return Usage();
  const std::string verb = testbed::ToLowerAscii(argv[1]);
  if (verb != "disable" && verb != "enable") return Usage();
  const bool disable = verb == "disable";
  const std::vector<std::string> patterns(argv + 2, argv + argc);

  const char* root = std::getenv("TESTBED_ROOT");
  if (root == nullptr || *root == '\0') {
    std::printf("devcon failed.\r\n");
    return 2;
  }
  const std::filesystem::path file = testbed::layout::DevicesFile(root);
  auto devices = IniFile::Load(file);
  if (!devices) {
    std::printf("devcon failed.\r\n");
    return 2;
  }

  std::vector<std::string> changed;
  for (const auto& section : devices->Sections()) {
    if (!testbed::EqualsNoCase(section.name.substr(0, 7), "device.")) continue;
    const bool attached = devices->GetInt(section.name, "present", 1) != 0 ||
                          devices->GetInt(section.name, "disabled", 0) != 0;
    if (attached && DeviceMatches(*devices, section.name, patterns)) changed.push_back(section.name);
  }
  if (changed.empty()) {
    std::printf("No matching devices found.\r\n");
    return 2;
  }
  for (const std::string& section : changed) {
    devices->Set(section, "present", disable ? "0" : "1");
    devices->Set(section, "disabled", disable ? "1" : "0");
  }
  if (!devices->SaveAtomically(file)) {
    std::printf("devcon failed.\r\n");
    return 2;
  }
  for (const std::string& section : changed) {
    std::printf("%s: %s\r\n", devices->GetOr(section, "instance_id", "").c_str(), disable ? "Disabled" : "Enabled");
  }
  if (disable) {
    std::printf("%zu device(s) disabled.\r\n", changed.size());
  } else {
    std::printf("%zu device(s) are enabled.\r\n", changed.size());
  }
  return 0;
}
