// `testbed init`, `testbed install` and `testbed status`: set up a laptop folder from a laptop
// description, copy the laptop image the build staged onto the laptop, and show the laptop's state.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "command.h"
#include "laptop_image.h"
#include "protocol/ini.h"
#include "protocol/laptop_description.h"
#include "protocol/layout.h"
#include "protocol/registry_store.h"
#include "protocol/text.h"
#include "protocol/win32_codes.h"

namespace testbed::ctl {

namespace {

namespace fs = std::filesystem;

// Creates a laptop folder, fills its drive C: and reports on it, working on the folder's files
// without calling the daemon. Init resolves a description, has BuildLaptop write the device list,
// driver state and registry values into a temporary folder, and renames that into place. Install
// copies the image's drive_c files in and adapts one of them to the laptop's module; Status reads
// the same files back. Install and Status need a folder that already holds a description, so Init
// comes first. Helpers hand back a problem text, and the commands print it and return 1, or 2 for
// wrong usage.
const char* const kBiosKey = "HARDWARE\\DESCRIPTION\\System\\BIOS";
// Ends in a backslash because BuildLaptop appends a device's driver_key directly to it.
const char* const kClassKey = "SYSTEM\\CurrentControlSet\\Control\\Class\\";
// This key and the next are shared by BuildLaptop, which writes the first values, and Status,
// which shows them; both must keep using the same paths.
const char* const kSensorKey = "SYSTEM\\CurrentControlSet\\Services\\ZQXPMSVC\\Parameters\\Notification";
const char* const kCoolvaneKey = "SYSTEM\\CurrentControlSet\\Services\\ZQXPMSVC\\Parameters2\\Type20\\Notification";

// What `testbed status` reports as installed, under drive_c.
const char* const kPrograms[] = {
    "Program Files/Velmar/DPR/VELMAR.DARUVI.exe",
    "Program Files/Velmar/DPR/troxDPRApi.dll",
    "Program Files/Velmar/DPR/OrvikSarDll.dll",
    "Windows/SysWOW64/DPR/tessari/TESSARI_MT_V1.0.7.1.exe",
};

// "C:\..." for a '/'-separated path under drive_c.
std::string WindowsPath(const std::string& onDrive) {
  // Used for messages, not for opening files: "Windows/System32" becomes "C:\Windows\System32".
  std::string path = "C:\\" + onDrive;
  for (char& c : path) {
    if (c == '/') c = '\\';
  }
  return path;
}

// The laptop descriptions by name: the NAME.ini files of $TESTBED_LAPTOPS when it is set, else
// those of the laptop image. Nothing after a message when neither can be read.
std::optional<std::map<std::string, fs::path>> LaptopDescriptions() {
  std::map<std::string, fs::path> found;
  // A variable that is set but empty counts as unset, so the laptop image is used then.
  if (const char* env = std::getenv("TESTBED_LAPTOPS"); env && *env) {
    std::error_code ec;
    // If the folder cannot be opened the iterator equals the end, the loop body does not run, and
    // the check of ec after the loop reports it.
    for (const auto& entry : fs::directory_iterator(env, ec)) {
      if (entry.path().extension() == ".ini") found[entry.path().stem().string()] = entry.path();
    }
    if (ec) {
      std::fprintf(stderr, "testbed init: cannot read the laptop descriptions in %s (TESTBED_LAPTOPS): %s\n", env,
                   ec.message().c_str());
      return std::nullopt;
    }
    return found;
  }
  std::string problem;
  auto image = ReadLaptopImage(LaptopImageManifest(), problem);
  if (!image) {
    std::fprintf(stderr, "testbed init: %s\n", problem.c_str());
    return std::nullopt;
  }
  for (const auto& file : image->Under("laptops/")) {
    fs::path path(file);
    // Takes files directly in laptops/: "laptops/a.ini" is listed as "a", while
    // "laptops/old/a.ini" has the parent "laptops/old" and is passed over.
    if (path.parent_path() == "laptops" && path.extension() == ".ini") {
      found[path.stem().string()] = image->folder / path;
    }
  }
  return found;
}

// Registry writes of `init`, into the HKLM of the laptop folder `laptop` (64-bit view).
bool SetValue(const fs::path& laptop, const std::string& keyPath, const char* name, std::uint32_t type,
              const void* data, std::size_t size, std::string& problem) {
  const auto registryDir = registry::RegistryDir(laptop);
  registry::Key key;
  // Starts as an error, so a laptop without a registry folder falls through both steps below and
  // is reported like a failed write.
  registry::Status status = win32::ERROR_PATH_NOT_FOUND;
  if (registryDir) {
    status = registry::OpenOrCreateKey(registry::RootKey(*registryDir, registry::Root::LocalMachine), keyPath, false,
                                       key);
  }
  if (status == win32::ERROR_SUCCESS) {
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    // The value is copied byte for byte from the caller's memory, so data must point to at least
    // size readable bytes.
    status = registry::SetValue(key.registryDir, key.dir, name, type, std::vector<std::uint8_t>(bytes, bytes + size));
  }
  if (status != win32::ERROR_SUCCESS) {
    problem = "cannot write HKLM\\" + keyPath + "\\" + name + " (error " + std::to_string(status) + ")";
    return false;
  }
  return true;
}
bool SetString(const fs::path& laptop, const std::string& keyPath, const char* name, const std::string& value,
               std::string& problem) {
  // The size counts the terminating zero, as REG_SZ data usually does: "K416" is stored as 5
  // bytes.
  return SetValue(laptop, keyPath, name, win32::REG_SZ, value.c_str(), value.size() + 1, problem);
}
bool SetDword(const fs::path& laptop, const std::string& keyPath, const char* name, std::uint32_t value,
              std::string& problem) {
  // Stores the number's bytes as they lie in memory; ShowValue puts them together again with the
  // lowest byte first.
  return SetValue(laptop, keyPath, name, win32::REG_DWORD, &value, sizeof value, problem);
}

// Builds the laptop inside `dir` (an empty folder); returns an empty text or the problem.
std::string BuildLaptop(const fs::path& dir, const fs::path& descriptionFile, const IniFile& d) {
  namespace L = testbed::layout;
  std::error_code ec;
  // This copy is what ExistingLaptop later looks for, and what Install and Status read the
  // laptop's details from.
  fs::copy_file(descriptionFile, L::LaptopDescription(dir), ec);
  if (ec) return "cannot copy the description: " + ec.message();
  // The folders must exist before the files below are saved into them. For the driver it is the
  // parent of the state file that is made, so the folder is there even when no state file follows.
  for (const fs::path& sub : {L::DriveC(dir) / "Windows" / "System32", L::DriveC(dir) / "Windows" / "SysWOW64",
                              L::DriveC(dir) / "ProgramData", L::TraceDir(dir), L::RegistryDir(dir),
                              L::DevicesDir(dir), L::DriverStateFile(dir).parent_path(), L::PortsDir(dir)}) {
    fs::create_directories(sub, ec);
    if (ec) return "cannot create " + sub.string() + ": " + ec.message();
  }

  IniFile devices;
  int n = 0;
  for (const auto& s : d.Sections()) {
    if (!IsDeviceSection(s.name)) continue;
    // Devices are renumbered from 1 in the order of the description, and other sections use up no
    // number. With the sections bios, a device, module, a device, the result is device.1 and
    // device.2.
    std::string name = "device." + std::to_string(++n);
    for (const char* key : {"instance_id", "hardware_ids", "friendly_name", "class", "class_guid", "driver_key",
                            "interfaces", "present"}) {
      // Each of these keys is written even when the description leaves it out: present falls back
      // to "1", the others to an empty text.
      devices.Set(name, key, d.GetOr(s.name, key, std::string_view(key) == "present" ? "1" : ""));
    }
    for (const auto& [key, value] : s.entries) {  // anything else the description adds
      // The check keeps the values set above; a key outside the fixed list, such as
      // net_cfg_instance_id, is carried over unchanged.
      if (!devices.Get(name, key)) devices.Set(name, key, value);
    }
  }
  if (!devices.SaveAtomically(L::DevicesFile(dir))) return "cannot write devices/devices.ini";

  // A description that says present=0 gets no state file at all, which Status then shows as
  // "driver none". Without the key the driver counts as present.
  if (d.GetInt("driver", "present", 1) != 0) {
    IniFile driver;
    for (const char* key : {"sensor_present", "near", "coolvane_present", "coolvane_unstable", "fail_open",
                            "fail_control"}) {
      // Reduces each flag to 0 or 1: near=5 is stored as 1, and a missing key as 0.
      driver.Set("driver", key, std::to_string(d.GetInt("driver", key, 0) != 0 ? 1 : 0));
    }
    if (!driver.SaveAtomically(L::DriverStateFile(dir))) return "cannot write driver/zqxpmdrv.ini";
  }

  // The registry: BIOS values, the network adapters' class keys and the power-management
  // service's notification values.
  std::string problem;
  // Goes through the sections itself so the section name matches in any letter case; each entry
  // becomes one string value under the BIOS key.
  for (const auto& s : d.Sections()) {
    if (!EqualsNoCase(s.name, "bios")) continue;
    for (const auto& [key, value] : s.entries) {
      if (!SetString(dir, kBiosKey, key.c_str(), value, problem)) return problem;
    }
  }
  for (const auto& s : d.Sections()) {
    if (!IsDeviceSection(s.name)) continue;
    auto id = d.Get(s.name, "net_cfg_instance_id");
    // A device without this id is not treated as a network adapter and gets no class key.
    if (!id) continue;
    std::string key = kClassKey + d.GetOr(s.name, "driver_key", "");
    if (!SetString(dir, key, "NetCfgInstanceId", *id, problem)) return problem;
    // The description text is optional: without friendly_name the value is not written, and that
    // is no error.
    if (auto name = d.Get(s.name, "friendly_name"); name && !SetString(dir, key, "DriverDesc", *name, problem)) {
      return problem;
    }
  }
  // Both values start at 0, so they exist from the beginning and Status shows 0x00000000 rather
  // than "(none)". The second write is skipped when the first fails, which leaves the first
  // problem in the text.
  if (!SetDword(dir, kSensorKey, "Type2", 0, problem) || !SetDword(dir, kCoolvaneKey, "Type22", 0, problem)) {
    return problem;
  }
  return "";
}

int Init(const std::vector<std::string>& args) {
  std::string dirArg, laptop;
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--laptop") {
      if (i + 1 >= args.size()) {
        std::fprintf(stderr, "testbed init: --laptop needs a name\n");
        return 2;
      }
      // Takes the next argument whatever it looks like and steps over it; if the option is
      // repeated, the last name counts.
      laptop = args[++i];
    } else if (dirArg.empty() && !args[i].empty() && args[i][0] != '-') {
      dirArg = args[i];
    } else {
      // Reached by a second folder, an unknown option or an empty argument: in "init a b --laptop
      // x" it is b that is refused.
      std::fprintf(stderr, "testbed init: unexpected argument '%s'\n", args[i].c_str());
      return 2;
    }
  }
  // A folder on the command line goes before the general laptop folder setting, which serves when
  // DIR is left out.
  if (dirArg.empty()) dirArg = LaptopFolder();
  if (dirArg.empty() || laptop.empty()) {
    std::fprintf(stderr, "usage: testbed init DIR --laptop NAME\n");
    return 2;
  }

  fs::path descriptionFile;
  // A slash anywhere marks a path: "./my.ini" is opened as a file, while "my.ini" is looked up as
  // a name and has to be in the list.
  if (laptop.find('/') != std::string::npos) {
    descriptionFile = laptop;  // a description file of the caller's own
  } else {
    auto descriptions = LaptopDescriptions();
    if (!descriptions) return 1;
    auto it = descriptions->find(laptop);
    if (it == descriptions->end()) {
      std::string known;
      for (const auto& [name, path] : *descriptions) known += " " + name;
      std::fprintf(stderr, "testbed init: unknown laptop '%s'; known laptops:%s\n", laptop.c_str(), known.c_str());
      return 1;
    }
    descriptionFile = it->second;
    std::error_code ec;
    // The list can come from the manifest, which may name a file that is not there, so the file
    // itself is checked.
    if (!fs::is_regular_file(descriptionFile, ec)) {
      std::fprintf(stderr, "testbed init: %s is missing (named by %s; build the project again)\n",
                   descriptionFile.c_str(), LaptopImageManifest().c_str());
      return 1;
    }
  }
  std::string why;
  // Loaded before anything is created, so an unusable description leaves no trace on disk.
  auto description = LoadLaptopDescription(descriptionFile, why);
  if (!description) {
    std::fprintf(stderr, "testbed init: %s\n", why.c_str());
    return 1;
  }

  std::error_code ec;
  fs::path dir = fs::absolute(dirArg, ec).lexically_normal();
  // A trailing slash leaves an empty last component: "/tmp/k416/" becomes "/tmp/k416". Without
  // this the parent and the temporary name below would be worked out from the wrong part.
  if (dir.has_filename() == false) dir = dir.parent_path();
  // A missing folder and an existing empty one are both accepted; the final rename can deal with
  // either.
  if (fs::exists(dir, ec) && (!fs::is_directory(dir, ec) || !fs::is_empty(dir, ec))) {
    std::fprintf(stderr, "testbed init: %s already exists and is not an empty folder\n", dir.c_str());
    return 1;
  }
  // One level is created at most. The parent has to exist because the temporary folder is made in
  // it.
  if (!fs::is_directory(dir.parent_path(), ec)) {
    std::fprintf(stderr, "testbed init: the folder %s does not exist\n", dir.parent_path().c_str());
    return 1;
  }
  // Built beside the target and renamed into place, so nothing half-made is ever left there.
  std::string pattern = (dir.parent_path() / ("." + dir.filename().string() + ".init-XXXXXX")).string();
  // mkdtemp replaces the X characters in the buffer it is given, so it needs a writable,
  // zero-terminated copy.
  std::vector<char> temp(pattern.begin(), pattern.end());
  temp.push_back('\0');
  if (::mkdtemp(temp.data()) == nullptr) {
    std::fprintf(stderr, "testbed init: cannot create a folder beside %s: %s\n", dir.c_str(), std::strerror(errno));
    return 1;
  }
  fs::path work = temp.data();
  // mkdtemp makes the folder private; a laptop folder is as open as any other folder.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  // The mask can be read only by setting it, hence the two calls above. With a mask of 022 the
  // folder gets mode 0755.
  fs::permissions(work, static_cast<fs::perms>(0777 & ~mask), ec);
  std::string problem = BuildLaptop(work, descriptionFile, *description);
  if (problem.empty()) {
    fs::rename(work, dir, ec);  // replaces an empty folder
    if (ec) problem = "cannot move the laptop into place: " + ec.message();
  }
  if (!problem.empty()) {
    // Serves a failed build and a failed rename alike: the work folder still has its temporary
    // name in both cases. The problem text is already stored, so reusing ec loses nothing.
    fs::remove_all(work, ec);
    std::fprintf(stderr, "testbed init: %s\n", problem.c_str());
    return 1;
  }
  std::printf("laptop %s (%s %s) set up in %s\n", description->GetOr("laptop", "name", laptop).c_str(),
              description->GetOr("bios", "SystemFamily", "").c_str(),
              description->GetOr("module", "model", "").c_str(), dir.c_str());
  return 0;
}

// The laptop folder of the commands below, or nothing after a message.
std::optional<fs::path> ExistingLaptop(const char* command) {
  const std::string& folder = LaptopFolder();
  if (folder.empty()) {
    std::fprintf(stderr, "testbed %s: no laptop folder (give --root DIR or set TESTBED_ROOT)\n", command);
    return std::nullopt;
  }
  std::error_code ec;
  // The copied description is the mark of a laptop folder; a folder that merely exists is refused.
  if (!fs::is_regular_file(testbed::layout::LaptopDescription(folder), ec)) {
    std::fprintf(stderr, "testbed %s: %s is not a laptop folder (run testbed init first)\n", command,
                 folder.c_str());
    return std::nullopt;
  }
  return fs::path(folder);
}

// Copies `from` to `to` through a temporary file renamed over it, so a running program is never
// overwritten in place.
bool CopyInto(const fs::path& from, const fs::path& to, std::string& problem) {
  std::error_code ec;
  fs::create_directories(to.parent_path(), ec);
  fs::path temp = to;
  // The temporary name is beside the target, so the rename stays in one folder and swaps the file
  // in a single step. A program still running keeps the old file it has open.
  temp += ".installing";
  fs::copy_file(from, temp, fs::copy_options::overwrite_existing, ec);
  // Takes the mode from the image's file, so that an executable stays executable.
  if (!ec) fs::permissions(temp, fs::status(from, ec).permissions(), ec);
  if (!ec) fs::rename(temp, to, ec);
  if (ec) {
    // Saved before the clean-up, because remove overwrites ec.
    problem = ec.message();
    fs::remove(temp, ec);
    return false;
  }
  return true;
}

// The test tool's Skeleton.ini names the model its station tests: the installed one names the
// laptop's module. The MODEL line of [DEVICE_INFO] is rewritten in place (the file also holds
// the scenario lines, which are no INI entries); a file without that line is left as it is.
constexpr std::string_view kToolSkeleton = "Windows/SysWOW64/DPR/tessari/Skeleton.ini";

// Splits the file into lines and copies each to the output byte for byte, apart from the first
// MODEL line in [DEVICE_INFO]. With model K416, a line " Model = X" ending in CR LF becomes
// "MODEL=K416" with the same ending. Comments and scenario lines pass through untouched.
bool SetToolModel(const fs::path& skeleton, const std::string& model, std::string& problem) {
  std::ifstream in(skeleton, std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Reading through buffer iterators leaves the stream's flags alone, so this mainly catches a
  // file that could not be opened.
  if (!in.good() && !in.eof()) {
    problem = "cannot read it";
    return false;
  }
  std::string out;
  bool inDeviceInfo = false, done = false;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    // Moves past the line feed, or to the end of the text for a last line without one, so each
    // turn advances and the loop ends.
    end = end == std::string::npos ? text.size() : end + 1;
    std::string line = text.substr(at, end - at);
    at = end;
    std::string body = line;
    while (!body.empty() && (body.back() == '\n' || body.back() == '\r')) body.pop_back();
    // Keeps the line's own ending, be it CR LF, a lone line feed or nothing, for the rewritten
    // line.
    const std::string eol = line.substr(body.size());
    const size_t first = body.find_first_not_of(" \t");
    const std::string trimmed = first == std::string::npos ? "" : body.substr(first);
    if (!trimmed.empty() && trimmed.front() == '[') {
      const size_t close = trimmed.find(']');
      // Each header sets the flag anew, so the section ends at the next header. In "[DEVICE_INFO]"
      // the bracket closes at 12, and the 11 characters from 1 on are compared.
      inDeviceInfo = close != std::string::npos && EqualsNoCase(trimmed.substr(1, close - 1), "DEVICE_INFO");
    } else if (inDeviceInfo && !done) {
      const size_t eq = trimmed.find('=');
      std::string key = eq == std::string::npos ? "" : trimmed.substr(0, eq);
      while (!key.empty() && (key.back() == ' ' || key.back() == '\t')) key.pop_back();
      if (EqualsNoCase(key, "MODEL")) {
        out += "MODEL=" + model + eol;
        done = true;
        // Skips the append below; otherwise the old line would follow the new one.
        continue;
      }
    }
    out += line;
  }
  // Nothing was replaced, so the file is not written again, and this counts as success.
  if (!done) return true;
  fs::path temp = skeleton;
  temp += ".installing";
  std::ofstream(temp, std::ios::binary | std::ios::trunc) << out;
  std::error_code ec;
  fs::rename(temp, skeleton, ec);
  if (ec) {
    problem = ec.message();
    fs::remove(temp, ec);
    return false;
  }
  return true;
}

// Folders the installed programs write into that no file of the image lies in: the firmware
// folder where the test tool puts the blank adaptation image for the firmware download tool.
constexpr std::string_view kInstalledFolders[] = {"Windows/Firmware/Firmwareflash"};

int Install(const std::vector<std::string>& args) {
  if (!args.empty()) {
    std::fprintf(stderr, "usage: testbed install\n");
    return 2;
  }
  auto root = ExistingLaptop("install");
  if (!root) return 1;
  std::string problem;
  auto image = ReadLaptopImage(LaptopImageManifest(), problem);
  if (!image) {
    std::fprintf(stderr, "testbed install: %s\n", problem.c_str());
    return 1;
  }
  const auto files = image->Under("drive_c/");
  // An image without files for drive C: is an error, so the command cannot seem to succeed while
  // installing nothing.
  if (files.empty()) {
    std::fprintf(stderr, "testbed install: %s names no file on drive C: (drive_c/...)\n", image->manifest.c_str());
    return 1;
  }
  // Every file is checked before any is copied, so a broken image leaves the laptop as it was.
  std::error_code ec;
  // Counts instead of stopping at the first, so one run names all the missing files.
  int missing = 0;
  for (const auto& file : files) {
    const fs::path from = image->folder / file;
    if (!fs::is_regular_file(from, ec)) {
      std::fprintf(stderr, "testbed install: %s is missing (named by %s; build the project again)\n", from.c_str(),
                   image->manifest.c_str());
      ++missing;
    }
  }
  if (missing) return 1;

  int failed = 0;
  for (const auto& file : files) {
    // Cuts the prefix off: "drive_c/Windows/a.dll" becomes "Windows/a.dll", which is then placed
    // under the laptop's own drive folder.
    const std::string onDrive = file.substr(std::string_view("drive_c/").size());
    const std::string windowsPath = WindowsPath(onDrive);
    if (!CopyInto(image->folder / file, testbed::layout::DriveC(*root) / onDrive, problem)) {
      std::fprintf(stderr, "testbed install: cannot install %s: %s\n", windowsPath.c_str(), problem.c_str());
      // A failed file does not stop the others; the count makes the command return 1 at the end.
      ++failed;
      continue;
    }
    // Has to come after the copy, which puts the image's own file back on each install and so
    // undoes an earlier rewrite.
    if (EqualsNoCase(onDrive, kToolSkeleton)) {
      // A description that cannot be loaded and one without a module model both end in the same
      // default, K416.
      const std::string model =
          IniFile::Load(testbed::layout::LaptopDescription(*root)).value_or(IniFile()).GetOr("module", "model", "K416");
      if (!SetToolModel(testbed::layout::DriveC(*root) / onDrive, model, problem)) {
        std::fprintf(stderr, "testbed install: cannot set MODEL in %s: %s\n", windowsPath.c_str(), problem.c_str());
        ++failed;
        continue;
      }
    }
    std::printf("installed %s\n", windowsPath.c_str());
  }
  for (const std::string_view folder : kInstalledFolders) {
    // A folder that already exists is no error, so install can be run again.
    fs::create_directories(testbed::layout::DriveC(*root) / folder, ec);
    if (ec) {
      std::fprintf(stderr, "testbed install: cannot create %s: %s\n", WindowsPath(std::string(folder)).c_str(),
                   ec.message().c_str());
      ++failed;
    }
  }
  return failed ? 1 : 0;
}

void ShowValue(const fs::path& laptop, const char* keyPath, const char* name) {
  const auto registryDir = registry::RegistryDir(laptop);
  registry::Key key;
  registry::Value value;
  // A missing registry folder, key or value, another type and a wrong size all lead to "(none)";
  // Status carries on in each case.
  if (registryDir &&
      registry::OpenKey(registry::RootKey(*registryDir, registry::Root::LocalMachine), keyPath, false, key) ==
          win32::ERROR_SUCCESS &&
      registry::QueryValue(key, name, value) == win32::ERROR_SUCCESS && value.type == win32::REG_DWORD &&
      value.data.size() == 4) {
    // Lowest byte first: 78 56 34 12 is shown as 0x12345678. The top byte is widened to unsigned
    // before the shift, as a value from 0x80 up would otherwise reach the sign bit of an int.
    const std::uint32_t x = value.data[0] | (value.data[1] << 8) | (value.data[2] << 16) |
                            (static_cast<std::uint32_t>(value.data[3]) << 24);
    std::printf("  %-8s 0x%08X\n", name, x);
  } else {
    std::printf("  %-8s (none)\n", name);
  }
}

int Status(const std::vector<std::string>& args) {
  if (!args.empty()) {
    std::fprintf(stderr, "usage: testbed status\n");
    return 2;
  }
  auto root = ExistingLaptop("status");
  if (!root) return 1;
  namespace L = testbed::layout;
  std::string why;
  auto description = LoadLaptopDescription(L::LaptopDescription(*root), why);
  if (!description) {
    std::fprintf(stderr, "testbed status: %s\n", why.c_str());
    return 1;
  }
  const IniFile& d = *description;
  std::printf("laptop    %s: %s\n", d.GetOr("laptop", "name", "?").c_str(), d.GetOr("laptop", "title", "").c_str());
  std::printf("BIOS      %s, %s\n", d.GetOr("bios", "BIOSVersion", "?").c_str(),
              d.GetOr("bios", "SystemFamily", "?").c_str());
  std::printf("module    %s, firmware %s, IMEI %s, COM%s", d.GetOr("module", "model", "?").c_str(),
              d.GetOr("module", "firmware", "?").c_str(), d.GetOr("module", "imei", "?").c_str(),
              d.GetOr("module", "com_port", "?").c_str());
  if (d.GetInt("module", "acm_port", 0) > 0) std::printf(", ACM port COM%s", d.GetOr("module", "acm_port", "").c_str());
  std::printf("\n");

  std::string daemon = "not running";
  std::ifstream pidFile(L::DaemonPidFile(*root));
  long pid = 0;
  // A missing file, text that is no number, and zero or a negative number all leave "not running".
  // The last matters because kill gives such numbers a meaning for process groups.
  if (pidFile >> pid && pid > 0) {
    // Signal 0 sends nothing and just tests whether the process exists. EPERM means it exists but
    // belongs to another user, so it counts as running too.
    daemon = (::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM)
                 ? "running (pid " + std::to_string(pid) + ")"
                 : "not running (stale pid file, pid " + std::to_string(pid) + ")";
  }
  std::printf("daemon    %s\n", daemon.c_str());

  if (auto driver = IniFile::Load(L::DriverStateFile(*root))) {
    auto flag = [&](const char* key) { return driver->GetInt("driver", key, 0) != 0; };
    // Presence is tested first: with sensor_present=0 the near flag is ignored. The Coolvane text
    // below works the same way.
    std::string sensor = !flag("sensor_present") ? "no sensor" : flag("near") ? "object near" : "nothing near";
    std::string coolvane = !flag("coolvane_present") ? "no Coolvane"
                           : flag("coolvane_unstable") ? "Coolvane not stable"
                                                       : "Coolvane stable";
    std::string failures;
    // Each part brings its own comma, so the line reads "object near, Coolvane stable, open
    // fails", or ends after the Coolvane text when nothing fails.
    if (flag("fail_open")) failures += ", open fails";
    if (flag("fail_control")) failures += ", controls fail";
    std::printf("driver    %s, %s%s\n", sensor.c_str(), coolvane.c_str(), failures.c_str());
  } else {
    std::printf("driver    none\n");
  }

  std::printf("devices present:\n");
  int absent = 0;
  if (auto devices = IniFile::Load(L::DevicesFile(*root))) {
    for (const auto& s : devices->Sections()) {
      if (!IsDeviceSection(s.name)) continue;
      // A device without the key counts as present, which matches the default BuildLaptop writes.
      if (devices->GetInt(s.name, "present", 1) == 0) {
        ++absent;
        continue;
      }
      std::printf("  %-8s %-55s %s\n", devices->GetOr(s.name, "class", "").c_str(),
                  devices->GetOr(s.name, "friendly_name", "").c_str(),
                  devices->GetOr(s.name, "instance_id", "").c_str());
    }
  }
  if (absent) std::printf("  (%d more not present)\n", absent);

  std::printf("notification values:\n");
  ShowValue(*root, kSensorKey, "Type2");
  ShowValue(*root, kCoolvaneKey, "Type22");

  std::printf("installed programs:\n");
  const fs::path drive = L::DriveC(*root);
  std::error_code ec;
  for (const char* program : kPrograms) {
    // Looks at the files themselves and not at a record of installs, so a program deleted later
    // shows as "no".
    bool there = fs::is_regular_file(drive / program, ec);
    std::printf("  %-9s %s\n", there ? "yes" : "no", WindowsPath(program).c_str());
  }
  return 0;
}

}  // namespace

// Init accepts more than this usage shows: DIR may be left out when a laptop folder is set, and
// NAME may be a path with a slash.
TESTBED_COMMAND("init", "init DIR --laptop NAME", "set up a laptop folder from testbed/laptops/NAME.ini", Init);
TESTBED_COMMAND("install", "install", "copy the laptop image the build staged onto the laptop (drive C:)", Install);
TESTBED_COMMAND("status", "status", "show the laptop, its daemon, driver, devices and installed programs", Status);

}  // namespace testbed::ctl
