// `testbed psensor`, `testbed coolvane` and `testbed driver`: change what the laptop's
// power-management driver reports and, as the power-management service does, flip the bit of its
// notification value that tells the change. A watcher sees a change of the bit between two
// readings as the event, so each event toggles the bit.
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "command.h"
#include "protocol/ini.h"
#include "protocol/layout.h"
#include "plat/registry.h"

namespace testbed::ctl {

namespace {

namespace fs = std::filesystem;

const char* const kSensorKey = "SYSTEM\\CurrentControlSet\\Services\\ZQXPMSVC\\Parameters\\Notification";
const char* const kCoolvaneKey = "SYSTEM\\CurrentControlSet\\Services\\ZQXPMSVC\\Parameters2\\Type20\\Notification";
constexpr plat::DWORD kNearBit = 0x02000000;      // bit 25: an object came near
constexpr plat::DWORD kGoneBit = 0x04000000;      // bit 26: the object left
constexpr plat::DWORD kCoolvaneBit = 0x00000080;  // bit 7: the Coolvane state changed

// The driver state file of the laptop folder, or nothing after a message.
std::optional<fs::path> DriverState(const char* command) {
  const std::string& folder = LaptopFolder();
  if (folder.empty()) {
    std::fprintf(stderr, "testbed %s: no laptop folder (give --root DIR or set TESTBED_ROOT)\n", command);
    return std::nullopt;
  }
  std::error_code ec;
  if (!fs::is_regular_file(testbed::layout::LaptopDescription(folder), ec)) {
    std::fprintf(stderr, "testbed %s: %s is not a laptop folder (run testbed init first)\n", command, folder.c_str());
    return std::nullopt;
  }
  fs::path file = testbed::layout::DriverStateFile(folder);
  if (!fs::is_regular_file(file, ec)) {
    std::fprintf(stderr, "testbed %s: the laptop has no power-management driver\n", command);
    return std::nullopt;
  }
  return file;
}

bool SetDriver(const char* command, const fs::path& file, const std::vector<std::pair<const char*, int>>& values) {
  auto state = IniFile::Load(file);
  if (!state) {
    std::fprintf(stderr, "testbed %s: cannot read %s\n", command, file.c_str());
    return false;
  }
  for (const auto& [key, value] : values) state->Set("driver", key, std::to_string(value));
  if (!state->SaveAtomically(file)) {
    std::fprintf(stderr, "testbed %s: cannot write %s\n", command, file.c_str());
    return false;
  }
  return true;
}

// Flips `bit` of the DWORD `name` (0 when missing) and prints the new value.
bool ToggleBit(const char* command, const char* keyPath, const char* name, plat::DWORD bit) {
  plat::HKEY key = nullptr;
  plat::LSTATUS status =
      plat::RegCreateKeyExA(plat::HKEY_LOCAL_MACHINE, keyPath, 0, nullptr, 0,
                            plat::KEY_READ | plat::KEY_WRITE | plat::KEY_WOW64_64KEY, nullptr, &key, nullptr);
  if (status == plat::ERROR_SUCCESS) {
    plat::DWORD value = 0, size = sizeof value, type = 0;
    if (plat::RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<plat::BYTE*>(&value), &size) !=
            plat::ERROR_SUCCESS ||
        type != plat::REG_DWORD || size != sizeof value) {
      value = 0;
    }
    value ^= bit;
    status = plat::RegSetValueExA(key, name, 0, plat::REG_DWORD, reinterpret_cast<const plat::BYTE*>(&value),
                                  sizeof value);
    plat::RegCloseKey(key);
    if (status == plat::ERROR_SUCCESS) {
      std::printf("%s = 0x%08X\n", name, value);
      return true;
    }
  }
  std::fprintf(stderr, "testbed %s: cannot update HKLM\\%s\\%s (error %d)\n", command, keyPath, name, status);
  return false;
}

int PSensor(const std::vector<std::string>& args) {
  if (args.size() != 1 || (args[0] != "near" && args[0] != "gone")) {
    std::fprintf(stderr, "usage: testbed psensor near|gone\n");
    return 2;
  }
  auto file = DriverState("psensor");
  if (!file) return 1;
  const bool near = args[0] == "near";
  // The driver first, so that a watcher woken by the notification reads the new state.
  if (!SetDriver("psensor", *file, {{"near", near ? 1 : 0}})) return 1;
  return ToggleBit("psensor", kSensorKey, "Type2", near ? kNearBit : kGoneBit) ? 0 : 1;
}

int Coolvane(const std::vector<std::string>& args) {
  if (args.size() != 1 || (args[0] != "stable" && args[0] != "unstable")) {
    std::fprintf(stderr, "usage: testbed coolvane stable|unstable\n");
    return 2;
  }
  auto file = DriverState("coolvane");
  if (!file) return 1;
  if (!SetDriver("coolvane", *file, {{"coolvane_unstable", args[0] == "unstable" ? 1 : 0}})) return 1;
  return ToggleBit("coolvane", kCoolvaneKey, "Type22", kCoolvaneBit) ? 0 : 1;
}

int Driver(const std::vector<std::string>& args) {
  if (args.size() != 1 || (args[0] != "fail-open" && args[0] != "fail-control" && args[0] != "ok")) {
    std::fprintf(stderr, "usage: testbed driver fail-open|fail-control|ok\n");
    return 2;
  }
  auto file = DriverState("driver");
  if (!file) return 1;
  std::vector<std::pair<const char*, int>> values;
  if (args[0] == "ok") {
    values = {{"fail_open", 0}, {"fail_control", 0}};
  } else {
    values = {{args[0] == "fail-open" ? "fail_open" : "fail_control", 1}};
  }
  if (!SetDriver("driver", *file, values)) return 1;
  std::printf("driver: %s\n", args[0] == "ok" ? "opens and answers" : args[0].c_str());
  return 0;
}

}  // namespace

TESTBED_COMMAND("psensor", "psensor near|gone", "an object comes near the proximity sensor or leaves it", PSensor);
TESTBED_COMMAND("coolvane", "coolvane stable|unstable", "the Coolvane state becomes stable or not", Coolvane);
TESTBED_COMMAND("driver", "driver fail-open|fail-control|ok", "make the power-management driver fail, or not",
                Driver);

}  // namespace testbed::ctl
