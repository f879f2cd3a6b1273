// `testbed psensor`, `testbed coolvane` and `testbed driver`: change what the laptop's
// power-management driver reports and, as the power-management service does, flip the bit of its
// notification value that tells the change. A watcher sees a change of the bit between two
// readings as the event, so each event toggles the bit.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include <unistd.h>

#include "command.h"
#include "protocol/ini.h"
#include "protocol/layout.h"
#include "protocol/registry_store.h"
#include "protocol/win32_codes.h"

namespace testbed::ctl {

namespace {

namespace fs = std::filesystem;

const char* const kSensorKey = "SYSTEM\\CurrentControlSet\\Services\\ZQXPMSVC\\Parameters\\Notification";
const char* const kCoolvaneKey = "SYSTEM\\CurrentControlSet\\Services\\ZQXPMSVC\\Parameters2\\Type20\\Notification";
constexpr std::uint32_t kNearBit = 0x02000000;      // bit 25: an object came near
constexpr std::uint32_t kGoneBit = 0x04000000;      // bit 26: the object left
constexpr std::uint32_t kCoolvaneBit = 0x00000080;  // bit 7: the Coolvane state changed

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

// The driver state as it is on disk, kept so that a command that fails later can put it back.
struct DriverFile {
  fs::path path;
  std::string bytes;
};

std::optional<DriverFile> ReadDriver(const char* command, const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream bytes;
  if (!in) {
    std::fprintf(stderr, "testbed %s: cannot read %s\n", command, file.c_str());
    return std::nullopt;
  }
  bytes << in.rdbuf();  // (an empty file sets the fail bit of `bytes`: nothing to copy)
  return DriverFile{file, bytes.str()};
}

bool SetDriver(const char* command, const DriverFile& file, const std::vector<std::pair<const char*, int>>& values) {
  IniFile state = IniFile::Parse(file.bytes);
  for (const auto& [key, value] : values) state.Set("driver", key, std::to_string(value));
  if (!state.SaveAtomically(file.path)) {
    std::fprintf(stderr, "testbed %s: cannot write %s\n", command, file.path.c_str());
    return false;
  }
  return true;
}

// Puts the driver state back as it was read (written beside it and renamed over it).
void RestoreDriver(const char* command, const DriverFile& file) {
  fs::path temp = file.path;
  temp += ".restore." + std::to_string(::getpid());
  std::error_code ec;
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    out << file.bytes;
    if (!out.flush()) ec = std::make_error_code(std::errc::io_error);
  }
  if (!ec) fs::rename(temp, file.path, ec);
  if (ec) {
    fs::remove(temp, ec);
    std::fprintf(stderr, "testbed %s: cannot put %s back as it was\n", command, file.path.c_str());
  }
}

// The notification value an event flips: read before anything changes, so that a key that
// cannot be read or written stops the command while the driver state is still untouched.
class Notification {
 public:
  Notification(const char* command, const char* keyPath, const char* name)
      : command_(command), keyPath_(keyPath), name_(name) {}
  Notification(const Notification&) = delete;
  Notification& operator=(const Notification&) = delete;

  // Opens the key (made when missing) and reads the value (0 when missing).
  bool Read() {
    const auto registryDir = registry::RegistryDir(LaptopFolder());
    registry::Status status = win32::ERROR_PATH_NOT_FOUND;
    if (registryDir) {
      status = registry::OpenOrCreateKey(registry::RootKey(*registryDir, registry::Root::LocalMachine), keyPath_,
                                         false, key_);
    }
    if (status == win32::ERROR_SUCCESS) {
      registry::Value value;
      status = registry::QueryValue(key_, name_, value);
      if (status == win32::ERROR_SUCCESS && value.type == win32::REG_DWORD && value.data.size() == 4) {
        value_ = value.data[0] | (value.data[1] << 8) | (value.data[2] << 16) |
                 (static_cast<std::uint32_t>(value.data[3]) << 24);
      } else if (status == win32::ERROR_SUCCESS || status == win32::ERROR_FILE_NOT_FOUND) {
        value_ = 0;  // missing, or not a DWORD: the flipped bit starts from nothing
        status = win32::ERROR_SUCCESS;
      }
    }
    return Report(status);
  }

  // Flips `bit` and prints the new value.
  bool Toggle(std::uint32_t bit) {
    const std::uint32_t value = value_ ^ bit;
    if (!Report(registry::SetValue(key_.registryDir, key_.dir, name_, win32::REG_DWORD,
                                   {static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8),
                                    static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 24)}))) {
      return false;
    }
    std::printf("%s = 0x%08X\n", name_, value);
    return true;
  }

 private:
  bool Report(registry::Status status) const {
    if (status == win32::ERROR_SUCCESS) return true;
    std::fprintf(stderr, "testbed %s: cannot update HKLM\\%s\\%s (error %u); nothing was changed\n", command_,
                 keyPath_, name_, status);
    return false;
  }

  const char* const command_;
  const char* const keyPath_;
  const char* const name_;
  registry::Key key_;
  std::uint32_t value_ = 0;
};

// One event: the driver state first, so that a watcher woken by the notification reads the new
// state, then the notification bit. A command that fails changes neither.
int RaiseEvent(const char* command, const std::vector<std::pair<const char*, int>>& driverValues,
               const char* keyPath, const char* name, std::uint32_t bit) {
  auto path = DriverState(command);
  if (!path) return 1;
  auto driver = ReadDriver(command, *path);
  if (!driver) return 1;
  Notification notification(command, keyPath, name);
  if (!notification.Read()) return 1;
  if (!SetDriver(command, *driver, driverValues)) return 1;
  if (!notification.Toggle(bit)) {
    RestoreDriver(command, *driver);
    return 1;
  }
  return 0;
}

int PSensor(const std::vector<std::string>& args) {
  if (args.size() != 1 || (args[0] != "near" && args[0] != "gone")) {
    std::fprintf(stderr, "usage: testbed psensor near|gone\n");
    return 2;
  }
  const bool near = args[0] == "near";
  return RaiseEvent("psensor", {{"near", near ? 1 : 0}}, kSensorKey, "Type2", near ? kNearBit : kGoneBit);
}

int Coolvane(const std::vector<std::string>& args) {
  if (args.size() != 1 || (args[0] != "stable" && args[0] != "unstable")) {
    std::fprintf(stderr, "usage: testbed coolvane stable|unstable\n");
    return 2;
  }
  return RaiseEvent("coolvane", {{"coolvane_unstable", args[0] == "unstable" ? 1 : 0}}, kCoolvaneKey, "Type22",
                    kCoolvaneBit);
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
  auto driver = ReadDriver("driver", *file);
  if (!driver || !SetDriver("driver", *driver, values)) return 1;
  std::printf("driver: %s\n", args[0] == "ok" ? "opens and answers" : args[0].c_str());
  return 0;
}

}  // namespace

TESTBED_COMMAND("psensor", "psensor near|gone", "an object comes near the proximity sensor or leaves it", PSensor);
TESTBED_COMMAND("coolvane", "coolvane stable|unstable", "the Coolvane state becomes stable or not", Coolvane);
TESTBED_COMMAND("driver", "driver fail-open|fail-control|ok", "make the power-management driver fail, or not",
                Driver);

}  // namespace testbed::ctl
