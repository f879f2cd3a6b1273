// The `testbed` command's laptop set-up and sensor events, run as a user runs them, checked
// through the platform layer the programs use (registry, device enumeration, driver).
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <ostream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "files.h"
#include "laptop.h"
#include "protocol/ini.h"
#include "plat/devices.h"
#include "plat/files.h"
#include "plat/handles.h"
#include "plat/registry.h"

namespace {

using namespace plat;
namespace fs = std::filesystem;
using testsupport::BinDir;
using testsupport::ReadFile;

// Registry paths below HKEY_LOCAL_MACHINE, since RegString and RegDword open that root themselves.
// The tests read Type2 under the first path for psensor events and Type22 under the second for
// coolvane events.
const char* const kSensorKey = "SYSTEM\\CurrentControlSet\\Services\\ZQXPMSVC\\Parameters\\Notification";
const char* const kCoolvaneKey = "SYSTEM\\CurrentControlSet\\Services\\ZQXPMSVC\\Parameters2\\Type20\\Notification";

// What one command run left behind. The code is the exit status, or -1 when the run did not end in
// a normal exit; out and err are read back from files after the command has finished.
struct Result {
  int code;
  std::string out;
  std::string err;
};

// Wraps an argument in single quotes for the shell, where nothing inside is expanded. A single
// quote cannot appear inside such a string, so it closes the string, adds an escaped quote and
// opens the string again: it's becomes 'it'\''s'. An empty argument becomes '' and so still counts
// as an argument.
std::string Quote(const std::string& arg) {
  std::string q = "'";
  for (char c : arg) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

class TestbedCommandTest : public ::testing::Test {
 protected:
  // A folder for the laptops the test makes; no laptop in force until the test names one.
  void SetUp() override {
    folder_ = std::make_unique<testsupport::Laptop>(testsupport::Laptop::Options{"", "0.01", {}});
    // A fatal failure in SetUp keeps the test body from running, so no test builds paths from an
    // unset temp_.
    ASSERT_TRUE(folder_->Ok());
    temp_ = folder_->Root();
    UseRoot(std::nullopt);
  }
  void TearDown() override { folder_.reset(); }

  // The laptop the platform calls of this test reach from now on.
  void UseRoot(std::optional<std::string> root) { folder_->SetRootVariable(std::move(root)); }

  // Runs `program` (the built `testbed` unless given) with the arguments, no TESTBED_ROOT and no
  // TESTBED_LAPTOPS but for "NAME=value" assignments in `environment`.
  Result Run(const std::vector<std::string>& args, const fs::path& program = BinDir() / "testbed",
             const std::string& environment = "") {
    // env removes the two variables first and then applies the assignments, so a value in
    // `environment` wins over the removal. That text goes into the shell command as it is, so a
    // caller must quote values that may hold spaces or quotes.
    std::string command = "env -u TESTBED_ROOT -u TESTBED_LAPTOPS " + environment + " " + Quote(program.string());
    for (const auto& a : args) command += " " + Quote(a);
    // Both output files are overwritten by the next run, which is why the Result carries their
    // contents rather than their paths. Input comes from /dev/null, so a command that reads it
    // sees the end at once instead of waiting on the terminal.
    command += " >" + Quote((temp_ / "out").string()) + " 2>" + Quote((temp_ / "err").string()) + " </dev/null";
    int status = std::system(command.c_str());
    // The status of std::system is a wait status and must be unpacked before it can be compared
    // with an exit code. If the shell could not be started the status is -1, which WIFEXITED
    // rejects, so the code is -1 as well.
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, ReadFile(temp_ / "out"), ReadFile(temp_ / "err")};
  }

  // Makes a laptop whose folder under temp_ has the same name as its description. A second call
  // with the same name in one test needs the folder removed first, because init refuses a folder
  // that is not empty. A failure is recorded here but does not stop the calling test.
  fs::path Init(const std::string& laptop) {
    fs::path dir = temp_ / laptop;
    Result r = Run({"init", dir.string(), "--laptop", laptop});
    EXPECT_EQ(r.code, 0) << r.err;
    return dir;
  }

  // Reads a string value through the registry calls of the laptop in force, so UseRoot must come
  // first. A missing key, a missing value, a value of another type and one too long for the buffer
  // all give nullopt.
  static std::optional<std::string> RegString(const char* keyPath, const char* name) {
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, keyPath, 0, KEY_READ, &key) != ERROR_SUCCESS) return std::nullopt;
    char buffer[512] = {};
    // One byte of the zeroed buffer is held back from the query, so the text stays terminated even
    // if the stored value has no terminator of its own.
    DWORD size = sizeof buffer - 1, type = 0;
    LSTATUS status = RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size);
    RegCloseKey(key);
    if (status != ERROR_SUCCESS || type != REG_SZ) return std::nullopt;
    return std::string(buffer);
  }
  // The DWORD counterpart of RegString. Callers compare the optional directly with a number, and
  // nullopt equals no number, so a missing value cannot pass for a stored 0.
  static std::optional<DWORD> RegDword(const char* keyPath, const char* name) {
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, keyPath, 0, KEY_READ, &key) != ERROR_SUCCESS) return std::nullopt;
    DWORD value = 0, size = sizeof value, type = 0;
    LSTATUS status = RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(&value), &size);
    RegCloseKey(key);
    if (status != ERROR_SUCCESS || type != REG_DWORD) return std::nullopt;
    return value;
  }

  // Present devices of a listing: instance id and friendly name.
  static std::vector<std::pair<std::string, std::string>> Devices(const GUID* guid, DWORD flags) {
    std::vector<std::pair<std::string, std::string>> found;
    // DIGCF_PRESENT is added whatever the caller passes. A null guid goes with DIGCF_ALLCLASSES to
    // list the devices of all classes; a class guid with no further flag lists that class.
    HDEVINFO set = SetupDiGetClassDevsA(guid, nullptr, nullptr, flags | DIGCF_PRESENT);
    // ASSERT_NE would need a function returning void, so the failure is recorded with EXPECT_NE
    // and the empty list is returned by hand.
    EXPECT_NE(set, INVALID_HANDLE_VALUE);
    if (set == INVALID_HANDLE_VALUE) return found;
    SP_DEVINFO_DATA data{};
    // The enumeration call checks cbSize to learn which structure it was given, so it must be set
    // before the first call.
    data.cbSize = sizeof data;
    for (DWORD i = 0; SetupDiEnumDeviceInfo(set, i, &data); ++i) {
      // The buffers are fresh and zeroed for each device. One without a friendly name therefore
      // yields an empty string and not the name of the device before it.
      char id[260] = {}, name[260] = {};
      SetupDiGetDeviceInstanceIdA(set, &data, id, sizeof id, nullptr);
      SetupDiGetDeviceRegistryPropertyA(set, &data, SPDRP_FRIENDLYNAME, nullptr, reinterpret_cast<BYTE*>(name),
                                        sizeof name - 1, nullptr);
      found.emplace_back(id, name);
    }
    SetupDiDestroyDeviceInfoList(set);
    return found;
  }

  // A bin folder of our own, with the testbed command (which needs no platform library) and no
  // image manifest, inside a folder that looks like a source tree (testbed/laptops holds a
  // description): the command must not look for one there.
  fs::path OwnBin() {
    const fs::path bin = temp_ / "tree" / "build" / "bin";
    fs::create_directories(bin);
    fs::create_directories(temp_ / "tree" / "testbed" / "laptops");
    // The copied command finds its manifest beside itself, so running this copy lets a test choose
    // the manifest, or have none, without touching the build's own.
    fs::copy_file(BinDir() / "testbed", bin / "testbed");
    fs::copy_file(ImageFolder() / "laptops" / "wendrick-k416.ini",
                  temp_ / "tree" / "testbed" / "laptops" / "wendrick-k416.ini");
    return bin;
  }

  // An image of our own in temp_/image holding `files` (path in the image, content), and its
  // manifest beside the testbed command in `bin`, naming them.
  void WriteImage(const fs::path& bin, const std::vector<std::pair<std::string, std::string>>& files) {
    // The manifest has one item to a line: comments after #, one image line with an absolute
    // folder, and file lines with paths relative to that folder. The stream is closed when this
    // method returns, so the manifest is complete before a command reads it.
    std::ofstream manifest(bin / "laptop-image.manifest");
    manifest << "# written by the test\nimage " << (temp_ / "image").string() << "\n";
    for (const auto& [path, content] : files) {
      fs::create_directories((temp_ / "image" / path).parent_path());
      // The temporary stream closes at the end of the statement, so the content is on disk before
      // the next file is written. An existing file is replaced.
      std::ofstream(temp_ / "image" / path) << content;
      manifest << "file " << path << "\n";
    }
  }

  // The image the build staged, and the files its manifest names.
  static fs::path ImageFolder() { return ManifestLine("image ").at(0); }
  // Returns the rest of each manifest line that starts with the keyword, in file order. Callers
  // pass the keyword with its trailing space, so "file laptops/k412.ini" gives "laptops/k412.ini",
  // and spaces within a path survive. If there is no image line, the at(0) in ImageFolder throws
  // and the test fails.
  static std::vector<std::string> ManifestLine(const std::string& keyword) {
    std::vector<std::string> values;
    std::ifstream in(BinDir() / "laptop-image.manifest");
    for (std::string line; std::getline(in, line);) {
      if (line.rfind(keyword, 0) == 0) values.push_back(line.substr(keyword.size()));
    }
    return values;
  }

  // Owns the test's folder and switches the laptop the platform calls see. SetUp creates it and
  // TearDown drops it, so UseRoot works between those two.
  std::unique_ptr<testsupport::Laptop> folder_;
  // The root of folder_, copied in SetUp. It holds the laptops the test makes, its input files,
  // and the out and err files that Run reuses.
  fs::path temp_;
};

// What one shipped description must lead to after init. The name is passed to --laptop and also
// becomes the test's name through CamelName.
struct LaptopCase {
  const char* name;
  const char* biosId;  // first five characters of BIOSVersion
  // Whether SystemFamily in the BIOS key must begin with the family text that SetsItUp looks for;
  // false means it must not.
  bool wendrick;
  const char* model;
  // Whether the matching PCI device must be listed as present. The test compares both flags
  // exactly, so a device that turns up unexpectedly fails as well as one that is absent.
  bool k416Device;
  bool k414Device;
  bool sarMbimSign;  // firmware with "01" before its last '.' and at least 13 after it
};

// GoogleTest finds this overload by argument type and prints the laptop's name in failure messages
// instead of the raw bytes of the struct.
void PrintTo(const LaptopCase& c, std::ostream* out) { *out << c.name; }

class InitLaptop : public TestbedCommandTest, public ::testing::WithParamInterface<LaptopCase> {};

// Runs once for each row of the table below. It first checks the files init wrote, then puts the
// laptop in force and checks that the registry and device calls give a view that agrees with the
// same laptop.ini, and last checks the driver's starting state.
TEST_P(InitLaptop, SetsItUp) {
  const LaptopCase& c = GetParam();
  fs::path dir = Init(c.name);
  auto description = testbed::IniFile::Load(dir / "laptop.ini");
  ASSERT_TRUE(description);
  EXPECT_EQ(description->GetOr("laptop", "name", ""), c.name) << "laptop.ini is the description";
  for (const char* sub : {"drive_c/Windows/System32", "drive_c/Windows/SysWOW64", "drive_c/ProgramData", "trace"}) {
    EXPECT_TRUE(fs::is_directory(dir / sub)) << sub;
  }
  EXPECT_EQ(description->GetOr("module", "model", ""), c.model);
  EXPECT_EQ(description->GetInt("windows", "major", 0), 10);

  UseRoot(dir.string());
  auto bios = RegString("HARDWARE\\DESCRIPTION\\System\\BIOS", "BIOSVersion");
  ASSERT_TRUE(bios);
  EXPECT_EQ(bios->substr(0, 5), c.biosId);
  auto family = RegString("HARDWARE\\DESCRIPTION\\System\\BIOS", "SystemFamily");
  ASSERT_TRUE(family);
  // rfind with position 0 can match only at the start, so comparing its result with 0 is a
  // starts-with test. The outer comparison with the flag checks both directions: the prefix must
  // be there for some laptops and absent for the others.
  EXPECT_EQ(family->rfind("Quorbook Z7 Vexa 4th", 0) == 0, c.wendrick) << *family;
  // Both notification values must exist from the start with the value 0. The toggling test counts
  // on that when it works out its first expected value.
  EXPECT_EQ(RegDword(kSensorKey, "Type2"), DWORD{0});
  EXPECT_EQ(RegDword(kCoolvaneKey, "Type22"), DWORD{0});

  // The modem's network adapter, found the way the service finds it: behind the network
  // interface, by its class key's NetCfgInstanceId.
  const std::string interfaceId = description->GetOr("module", "interface_id", "");
  HDEVINFO set = SetupDiGetClassDevsA(&GUID_DEVINTERFACE_NET, nullptr, nullptr, DIGCF_DEVICEINTERFACE | DIGCF_PRESENT);
  ASSERT_NE(set, INVALID_HANDLE_VALUE);
  SP_DEVINFO_DATA data{};
  data.cbSize = sizeof data;
  std::string adapter;
  for (DWORD i = 0; SetupDiEnumDeviceInfo(set, i, &data); ++i) {
    // A device can offer a network interface and still belong to another setup class, so those are
    // skipped before their driver key is read.
    if (!(data.ClassGuid == GUID_DEVCLASS_NET)) continue;
    char driverKey[260] = {};
    ASSERT_TRUE(SetupDiGetDeviceRegistryPropertyA(set, &data, SPDRP_DRIVER, nullptr,
                                                  reinterpret_cast<BYTE*>(driverKey), sizeof driverKey, nullptr));
    // SPDRP_DRIVER gives the device's key relative to the Class key, in the form {class
    // guid}\number, so joining the two gives the key that holds NetCfgInstanceId.
    std::string classKey = std::string("System\\CurrentControlSet\\Control\\Class\\") + driverKey;
    auto netCfg = RegString(classKey.c_str(), "NetCfgInstanceId");
    ASSERT_TRUE(netCfg) << classKey;
    if (*netCfg == interfaceId) {
      ULONG length = 0;
      ASSERT_EQ(CM_Get_Device_ID_Size(&length, data.DevInst, 0), CR_SUCCESS);
      // CM_Get_Device_ID_Size reports the length without the terminating null, so the buffer and
      // the length passed on need one more.
      std::vector<char> id(length + 1);
      ASSERT_EQ(CM_Get_Device_IDA(data.DevInst, id.data(), length + 1, 0), CR_SUCCESS);
      adapter = id.data();
    }
  }
  SetupDiDestroyDeviceInfoList(set);
  // For the two models named here the adapter must carry this USB id, and for K412 and P270 it
  // must not. If no adapter matched the interface id, the string is empty and fails the prefix
  // test, which is right for those two and an error for K414 and K416.
  const bool serviceModule = std::string(c.model) == "K414" || std::string(c.model) == "K416";
  EXPECT_EQ(adapter.rfind("USB\\VID_5A3D&PID_0D27", 0) == 0, serviceModule) << adapter;

  bool k416 = false, k414 = false;
  for (const auto& [id, name] : Devices(nullptr, DIGCF_ALLCLASSES)) {
    // The flags are accumulated over the whole listing, so neither the order of the devices nor
    // other devices between them matters.
    k416 = k416 || id.rfind("PCI\\VEN_5A3C&DEV_D5F6&SUBSYS_C4A94B7E", 0) == 0;
    k414 = k414 || id.rfind("PCI\\VEN_5A3C&DEV_D3F6", 0) == 0;
  }
  EXPECT_EQ(k416, c.k416Device);
  EXPECT_EQ(k414, c.k414Device);

  // The module's COM port, as the test tool finds it by class name.
  GUID ports{};
  DWORD count = 0;
  // There is room for one GUID, which is enough as long as the name "Ports" stands for a single
  // class.
  ASSERT_TRUE(SetupDiClassGuidsFromNameA("Ports", &ports, 1, &count));
  auto portDevices = Devices(&ports, 0);
  // This is fatal because the checks below read the first element, which does not exist in an
  // empty list.
  ASSERT_EQ(portDevices.size(), 1u);
  // The friendly name must end in the port in brackets: com_port=7 in laptop.ini calls for
  // "(COM7)". Comparing the end with its brackets keeps COM7 from matching COM77.
  const std::string suffix = "(COM" + description->GetOr("module", "com_port", "") + ")";
  EXPECT_TRUE(portDevices[0].second.ends_with(suffix)) << portDevices[0].second;
  EXPECT_EQ(portDevices[0].first.rfind("USB\\VID_", 0), 0u);

  const std::string firmware = description->GetOr("module", "firmware", "");
  size_t dot = firmware.rfind('.');
  // Works out the flag from the firmware text. With "A01.13" the dot is at 3, the two characters
  // before it are "01" and 13 is at least 13, so the result is true; "A01.12" gives false. The
  // test for dot >= 2 must come before the substr, or dot - 2 would wrap round to a huge position.
  bool sign = dot != std::string::npos && dot >= 2 && firmware.substr(dot - 2, 2) == "01" &&
              std::atoi(firmware.substr(dot + 1, 2).c_str()) >= 13;
  EXPECT_EQ(sign, c.sarMbimSign) << firmware;

  auto driver = testbed::IniFile::Load(dir / "driver" / "zqxpmdrv.ini");
  ASSERT_TRUE(driver);
  // The default of -1 matches neither 0 nor 1, so a key absent from the driver file fails here
  // instead of passing as a default.
  for (const char* key : {"sensor_present", "coolvane_present"}) EXPECT_EQ(driver->GetInt("driver", key, -1), 1);
  for (const char* key : {"near", "coolvane_unstable", "fail_open", "fail_control"}) {
    EXPECT_EQ(driver->GetInt("driver", key, -1), 0) << key;
  }
  UseRoot(std::nullopt);
}

// "wendrick-k416" names its case WendrickK416.
std::string CamelName(const ::testing::TestParamInfo<LaptopCase>& info) {
  std::string name;
  bool upper = true;
  for (const char* p = info.param.name; *p != '\0'; ++p) {
    // GoogleTest accepts only letters, digits and underscores in the name of a parameterised test,
    // so a hyphen is dropped and the next character is raised instead: wendrick-k416-oldfw becomes
    // WendrickK416Oldfw.
    if (*p == '-') {
      upper = true;
      continue;
    }
    // toupper is undefined for negative values, and a plain char may be negative, hence the cast
    // to unsigned char first.
    name += upper ? static_cast<char>(std::toupper(static_cast<unsigned char>(*p))) : *p;
    upper = false;
  }
  return name;
}

// After the model, the three flags in each row are the K416 device, the K414 device and the
// firmware sign. The row wendrick-k416-oldfw differs from wendrick-k416 in the sign alone. The row
// "unsupported" has the K416 module and its device, but a BIOS id that no other row has.
INSTANTIATE_TEST_SUITE_P(Laptops, InitLaptop,
                         ::testing::Values(LaptopCase{"wendrick-k416", "R4MXT", true, "K416", true, false, true},
                                           LaptopCase{"bellhorn-k416", "R4NXT", false, "K416", true, false, true},
                                           LaptopCase{"wendrick-k414", "R4MXT", true, "K414", false, true, false},
                                           LaptopCase{"bellhorn-k414", "R4NXT", false, "K414", false, true, false},
                                           LaptopCase{"wendrick-k416-oldfw", "R4MXT", true, "K416", true, false, false},
                                           LaptopCase{"wendrick-k414-oldfw", "R4MXT", true, "K414", false, true, false},
                                           LaptopCase{"k412", "R4MXT", true, "K412", false, false, false},
                                           LaptopCase{"p270", "R4NXT", false, "P270", false, false, false},
                                           LaptopCase{"unsupported", "N1KAB", false, "K416", true, false, true}),
                         CamelName);

// Puts bad descriptions and occupied folders in place, runs init against each, and looks at the
// disk once all have been refused.
TEST_F(TestbedCommandTest, InitRefusesBadInputAndLeavesNothingBehind) {
  fs::create_directories(temp_ / "full");
  std::ofstream(temp_ / "full" / "keep.txt") << "mine";
  std::ofstream(temp_ / "bad-model.ini") << "[bios]\nBIOSVersion=R4MXT\n[module]\nmodel=K999\ncom_port=3\n"
                                            "imei=123456789012345\n";
  std::ofstream(temp_ / "bad-guid.ini") << "[bios]\nBIOSVersion=R4MXT\n[module]\nmodel=K416\ncom_port=3\n"
                                           "imei=123456789012345\n[device.1]\ninstance_id=X\\Y\\0\n"
                                           "net_cfg_instance_id={not-a-guid}\ndriver_key=a\\0001\n";
  // This file has no imei and bad-imei.ini has no com_port, yet each must draw the message about
  // the value it does hold. The absence of the other key must not hide that message.
  std::ofstream(temp_ / "bad-port.ini") << "[bios]\nBIOSVersion=R4MXT\n[module]\nmodel=K416\ncom_port=256\n";
  std::ofstream(temp_ / "bad-imei.ini") << "[bios]\nBIOSVersion=R4MXT\n[module]\nmodel=K416\nimei=12345\n";
  // The exit code separates two kinds of refusal: 2 for a command line that does not fit the
  // usage, and 1 for a well-formed request that cannot be carried out.
  struct Case {
    const char* what;
    std::vector<std::string> args;
    int code;
    const char* message;
  };
  // Many cases name this same folder. Since each of them must fail without creating it, one check
  // after the loop covers them all, and no case depends on the one before.
  const std::string fresh = (temp_ / "fresh").string();
  const std::vector<Case> cases = {
      {"unknown laptop", {"init", fresh, "--laptop", "no-such-laptop"}, 1, "unknown laptop 'no-such-laptop'"},
      {"name that walks out", {"init", fresh, "--laptop", "..."}, 1, "unknown laptop"},
      {"no laptop", {"init", fresh}, 2, "usage: testbed init DIR --laptop NAME"},
      {"--laptop without a name", {"init", fresh, "--laptop"}, 2, "--laptop needs a name"},
      {"no folder", {"init", "--laptop", "wendrick-k416"}, 2, "usage"},
      {"extra argument", {"init", fresh, "other", "--laptop", "wendrick-k416"}, 2, "unexpected argument 'other'"},
      {"folder not empty", {"init", (temp_ / "full").string(), "--laptop", "wendrick-k416"}, 1, "already exists"},
      {"folder is a file", {"init", (temp_ / "full" / "keep.txt").string(), "--laptop", "k412"}, 1, "already exists"},
      {"parent missing", {"init", (temp_ / "a" / "b").string(), "--laptop", "k412"}, 1, "does not exist"},
      {"bad model", {"init", fresh, "--laptop", (temp_ / "bad-model.ini").string()}, 1, "model 'K999'"},
      {"bad GUID", {"init", fresh, "--laptop", (temp_ / "bad-guid.ini").string()}, 1, "is not a {GUID}"},
      {"bad COM port", {"init", fresh, "--laptop", (temp_ / "bad-port.ini").string()}, 1, "com_port must be"},
      {"short IMEI", {"init", fresh, "--laptop", (temp_ / "bad-imei.ini").string()}, 1, "imei must be 15 digits"},
  };
  for (const auto& c : cases) {
    Result r = Run(c.args);
    EXPECT_EQ(r.code, c.code) << c.what;
    // Just a fragment of the error output is compared, so a case can fix the part that matters
    // without repeating the full text or the temporary path.
    EXPECT_NE(r.err.find(c.message), std::string::npos) << c.what << ": " << r.err;
  }
  EXPECT_FALSE(fs::exists(fresh));
  EXPECT_FALSE(fs::exists(temp_ / "a"));
  EXPECT_EQ(ReadFile(temp_ / "full" / "keep.txt"), "mine");
  // temp_ is the parent of the requested folders, so an entry with ".init-" in its name that was
  // left next to them would be found here.
  for (const auto& entry : fs::directory_iterator(temp_)) {
    EXPECT_EQ(entry.path().filename().string().find(".init-"), std::string::npos) << entry.path();
  }
}

// A laptop description that is no INI file, or lacks what the testbed needs, is refused with the
// same words by `init` (as the description), and by `status`, `up` and the daemon (as laptop.ini).
struct BadDescription {
  const char* name;
  std::string text;
  const char* message;
};
void PrintTo(const BadDescription& c, std::ostream* os) { *os << c.name; }

class TestbedBadDescription : public TestbedCommandTest, public ::testing::WithParamInterface<BadDescription> {};

// Feeds the same bad text in by two routes: first as a description for init, then as the
// laptop.ini of a laptop that was set up properly. The second route is needed because init would
// never write such a file itself.
TEST_P(TestbedBadDescription, IsRefusedEverywhere) {
  const BadDescription& c = GetParam();
  const fs::path file = temp_ / "bad.ini";
  std::ofstream(file, std::ios::binary) << c.text;
  Result init = Run({"init", (temp_ / "fresh").string(), "--laptop", file.string()});
  EXPECT_EQ(init.code, 1);
  // The whole error output is compared, so a second message or a different file name fails the
  // test.
  EXPECT_EQ(init.err, "testbed init: " + file.string() + ": " + c.message + "\n");
  EXPECT_FALSE(fs::exists(temp_ / "fresh"));

  // A laptop whose description was replaced afterwards.
  fs::path dir = Init("wendrick-k416");
  // Init has already written laptop.ini, and copy_file reports an error for an existing target
  // unless told to overwrite it.
  fs::copy_file(file, dir / "laptop.ini", fs::copy_options::overwrite_existing);
  const std::string expected = (dir / "laptop.ini").string() + ": " + c.message + "\n";
  Result status = Run({"--root", dir.string(), "status"});
  EXPECT_EQ(status.code, 1);
  EXPECT_EQ(status.err, "testbed status: " + expected);
  EXPECT_EQ(status.out, "");
  Result up = Run({"--root", dir.string(), "up", "--no-autostart"});
  EXPECT_EQ(up.code, 1);
  EXPECT_EQ(up.err, "testbed up: " + expected);
  // The daemon, started by hand, refuses it as well and never listens.
  Result daemon = Run({"--root", dir.string()}, BinDir() / "testbedd");
  EXPECT_EQ(daemon.code, 1);
  // The daemon's error output is searched rather than compared as a whole, so it may print other
  // lines around the refusal.
  EXPECT_NE(daemon.err.find("testbedd: " + expected), std::string::npos) << daemon.err;
  EXPECT_FALSE(fs::exists(dir / "testbedd.sock"));
  EXPECT_FALSE(fs::exists(dir / "testbedd.pid"));
  EXPECT_FALSE(fs::exists(dir / "dev" / "COM7"));
}

INSTANTIATE_TEST_SUITE_P(
    Descriptions, TestbedBadDescription,
    ::testing::Values(
        BadDescription{"PlainText", "This is no laptop description.\nJust some words.\n",
                       "line 1 is neither a [section] header, a key=value entry nor a comment"},
        BadDescription{"BinaryBytes", std::string("\x7f" "ELF\x02\x01\x01\0\0\0[bios]\n", 14),
                       "line 1 holds a control byte"},
        BadDescription{"GarbageAfterGoodLines",
                       "[bios]\nBIOSVersion=R4MXT\n[module]\nmodel=K416\ncom_port=7\n%$#@!\n",
                       "line 6 is neither a [section] header, a key=value entry nor a comment"},
        BadDescription{"EntryBeforeAnySection", "BIOSVersion=R4MXT\n[module]\nmodel=K416\n",
                       "line 1 is an entry before the first [section]"},
        BadDescription{"UnclosedSection", "[bios\nBIOSVersion=R4MXT\n", "line 1 opens a [section] header it does not close"},
        BadDescription{"EntryWithoutKey", "[bios]\nBIOSVersion=R4MXT\n=7\n", "line 3 is an entry without a key"},
        BadDescription{"Empty", "", "[bios] has no BIOSVersion"},
        BadDescription{"NoModel", "[bios]\nBIOSVersion=R4MXT\n", "[module] model '' is not one of K412, K414, K416, P270"}),
    [](const ::testing::TestParamInfo<BadDescription>& info) { return std::string(info.param.name); });

// The counterpart of the "folder not empty" refusal: a folder that already exists is accepted as
// long as there is nothing in it.
TEST_F(TestbedCommandTest, InitTakesAnEmptyFolder) {
  fs::create_directories(temp_ / "empty");
  Result r = Run({"init", (temp_ / "empty").string(), "--laptop", "bellhorn-k414"});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_TRUE(fs::is_regular_file(temp_ / "empty" / "devices" / "devices.ini"));
}

// An event flips its bit instead of setting it, so the stored value depends on the history. Type2
// starts at 0: near flips 0x02000000, gone flips 0x04000000 to give 0x06000000, and near then
// leaves 0x04000000. Both coolvane events flip the same bit, 0x80, so the bit signals that
// something happened and the driver file tells which state holds.
TEST_F(TestbedCommandTest, SensorEventsToggleTheirBitEachTime) {
  fs::path dir = Init("wendrick-k416");
  const std::string root = dir.string();
  struct Step {
    std::vector<std::string> args;
    const char* key;
    const char* name;
    DWORD value;
    const char* driverKey;
    int driverValue;
  };
  // The order of the steps is part of the test, as each expected value builds on the one before.
  // The repeated near and the repeated stable show that an event flips its bit even when the
  // driver state stays the same.
  const std::vector<Step> steps = {
      {{"psensor", "near"}, kSensorKey, "Type2", 0x02000000, "near", 1},
      {{"psensor", "gone"}, kSensorKey, "Type2", 0x06000000, "near", 0},
      {{"psensor", "near"}, kSensorKey, "Type2", 0x04000000, "near", 1},
      {{"psensor", "near"}, kSensorKey, "Type2", 0x06000000, "near", 1},
      {{"psensor", "gone"}, kSensorKey, "Type2", 0x02000000, "near", 0},
      {{"coolvane", "unstable"}, kCoolvaneKey, "Type22", 0x80, "coolvane_unstable", 1},
      {{"coolvane", "stable"}, kCoolvaneKey, "Type22", 0x00, "coolvane_unstable", 0},
      {{"coolvane", "stable"}, kCoolvaneKey, "Type22", 0x80, "coolvane_unstable", 0},
  };
  for (const auto& s : steps) {
    // --root is an option of testbed itself and comes before the command word, so the step's own
    // words are appended after it.
    std::vector<std::string> args = {"--root", root};
    args.insert(args.end(), s.args.begin(), s.args.end());
    Result r = Run(args);
    ASSERT_EQ(r.code, 0) << s.args[0] << " " << s.args[1] << ": " << r.err;
    UseRoot(root);
    EXPECT_EQ(RegDword(s.key, s.name), s.value) << s.args[0] << " " << s.args[1];
    auto driver = testbed::IniFile::Load(dir / "driver" / "zqxpmdrv.ini");
    ASSERT_TRUE(driver);
    EXPECT_EQ(driver->GetInt("driver", s.driverKey, -1), s.driverValue) << s.args[0] << " " << s.args[1];
  }
  // The other value stays as it was.
  EXPECT_EQ(RegDword(kSensorKey, "Type2"), DWORD{0x02000000});
}

// A notification value whose key is damaged stops the event before the driver state changes:
// a watcher never sees a new driver state without its event, and a failed command changes nothing.
TEST_F(TestbedCommandTest, AnEventOnADamagedNotificationKeyChangesNothing) {
  const struct {
    std::vector<std::string> args;
    // Two runs of the same event would leave the driver file equal with or without a fault, and
    // the comparison below would prove nothing.
    const char* other;  // the opposite event, raised first
    const char* keyFolder;
  } cases[] = {
      {{"psensor", "near"}, "gone", "registry/HKLM/SYSTEM/CurrentControlSet/Services/ZQXPMSVC/Parameters/Notification"},
      {{"psensor", "gone"}, "near", "registry/HKLM/SYSTEM/CurrentControlSet/Services/ZQXPMSVC/Parameters/Notification"},
      {{"coolvane", "unstable"}, "stable",
       "registry/HKLM/SYSTEM/CurrentControlSet/Services/ZQXPMSVC/Parameters2/Type20/Notification"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + c.args[1]);
    fs::path dir = Init("wendrick-k416");
    // Start from the other state, so that the command would change the driver file.
    ASSERT_EQ(Run({"--root", dir.string(), c.args[0], c.other}).code, 0);
    // The values of a registry key are kept in a .values file in the key's folder. The check that
    // it exists guards against a wrong path, where the next line would create a stray file and
    // damage nothing.
    const fs::path values = dir / c.keyFolder / ".values";
    ASSERT_TRUE(fs::is_regular_file(values));
    std::ofstream(values, std::ios::trunc) << "this is no values line\n";
    // Taken after the opposite event and before the one that must fail, so it holds the state the
    // failing command would have changed.
    const std::string driverBefore = ReadFile(dir / "driver" / "zqxpmdrv.ini");

    std::vector<std::string> args = {"--root", dir.string()};
    args.insert(args.end(), c.args.begin(), c.args.end());
    Result r = Run(args);
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find("cannot update HKLM\\"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("error 1015"), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(ReadFile(dir / "driver" / "zqxpmdrv.ini"), driverBefore) << "the driver state is untouched";
    // The damaged file must also stay as it is, neither repaired nor replaced by a fresh one.
    EXPECT_EQ(ReadFile(values), "this is no values line\n");
    // The cases use the same laptop name, and init would refuse the folder left by the previous
    // case.
    fs::remove_all(dir);
  }
}

TEST_F(TestbedCommandTest, DriverFailuresSwitchOnAndOff) {
  fs::path dir = Init("bellhorn-k416");
  const std::string root = dir.string();
  // Tries the driver the way a program does, by opening its device name, and reports whether that
  // worked. The handle is closed again so that one probe cannot influence the next.
  auto opens = [&] {
    UseRoot(root);
    HANDLE h = CreateFileA("\\\\.\\ZQXPMDRV", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                           0, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    CloseHandle(h);
    return true;
  };
  EXPECT_TRUE(opens());
  ASSERT_EQ(Run({"--root", root, "driver", "fail-open"}).code, 0);
  EXPECT_FALSE(opens());
  // "ok" must clear the failure set before it. Without this step the later check that fail_open is
  // 0 could not tell a switch-off from the effect of fail-control.
  ASSERT_EQ(Run({"--root", root, "driver", "ok"}).code, 0);
  EXPECT_TRUE(opens());
  ASSERT_EQ(Run({"--root", root, "driver", "fail-control"}).code, 0);
  auto driver = testbed::IniFile::Load(dir / "driver" / "zqxpmdrv.ini");
  // The defaults are the opposite of what is expected: 0 where 1 must be stored and 1 where 0 must
  // be. A missing key therefore fails both checks.
  EXPECT_EQ(driver->GetInt("driver", "fail_control", 0), 1);
  EXPECT_EQ(driver->GetInt("driver", "fail_open", 1), 0);
}

TEST_F(TestbedCommandTest, EventCommandsRefuseBadInput) {
  fs::path dir = Init("k412");
  // A description may declare that there is no driver. Init must accept it, and the event commands
  // must then refuse that laptop.
  std::ofstream(temp_ / "no-driver.ini") << "[bios]\nBIOSVersion=R4MXT\n[driver]\npresent=0\n[module]\nmodel=K416\n"
                                            "com_port=3\nimei=123456789012345\n";
  ASSERT_EQ(Run({"init", (temp_ / "bare").string(), "--laptop", (temp_ / "no-driver.ini").string()}).code, 0);
  struct Case {
    std::vector<std::string> args;
    int code;
    const char* message;
  };
  const std::string root = dir.string();
  // Code 2 again marks wrong usage and code 1 a laptop that cannot take the command. "psensor near
  // gone" begins with a valid event and must still be refused as a whole. The case without --root
  // has no laptop to fall back on, because Run removes TESTBED_ROOT.
  const std::vector<Case> cases = {
      {{"--root", root, "psensor"}, 2, "usage: testbed psensor near|gone"},
      {{"--root", root, "psensor", "far"}, 2, "usage"},
      {{"--root", root, "psensor", "near", "gone"}, 2, "usage"},
      {{"--root", root, "coolvane", "hot"}, 2, "usage: testbed coolvane stable|unstable"},
      {{"--root", root, "driver", "explode"}, 2, "usage: testbed driver"},
      {{"psensor", "near"}, 1, "no laptop folder"},
      {{"--root", (temp_ / "missing").string(), "psensor", "near"}, 1, "is not a laptop folder"},
      {{"--root", (temp_ / "missing").string(), "status"}, 1, "is not a laptop folder"},
      {{"--root", (temp_ / "missing").string(), "install"}, 1, "is not a laptop folder"},
      {{"--root", (temp_ / "bare").string(), "psensor", "near"}, 1, "no power-management driver"},
      {{"--root", (temp_ / "bare").string(), "coolvane", "stable"}, 1, "no power-management driver"},
  };
  for (const auto& c : cases) {
    Result r = Run(c.args);
    EXPECT_EQ(r.code, c.code) << c.args.back();
    EXPECT_NE(r.err.find(c.message), std::string::npos) << c.args.back() << ": " << r.err;
  }
  // The refused commands aimed at this laptop, so its value must still be the 0 that init wrote.
  UseRoot(root);
  EXPECT_EQ(RegDword(kSensorKey, "Type2"), DWORD{0}) << "no refused command changed anything";
  // A refused event must not create the driver file on a laptop that has no driver.
  EXPECT_FALSE(fs::exists(temp_ / "bare" / "driver" / "zqxpmdrv.ini"));
}

TEST_F(TestbedCommandTest, InstallCopiesTheImageAndStatusShowsIt) {
  fs::path dir = Init("wendrick-k416");
  // A testbed command of our own with an image of our own: a fake service, a library and the
  // platform library.
  fs::path bin = OwnBin();
  const std::string service = "drive_c/Program Files/Velmar/DPR/VELMAR.DARUVI.exe";
  WriteImage(bin, {{service, "service v1"},
                   {"drive_c/Program Files/Velmar/DPR/troxDPRApi.dll", "library"},
                   {"drive_c/Program Files/Velmar/DPR/libplat.so", "platform"}});
  // A file written through a stream is normally not executable, so the bit is set here for the
  // install to carry over to the laptop.
  fs::permissions(temp_ / "image" / service, fs::perms::owner_all);

  Result r = Run({"--root", dir.string(), "install"}, bin / "testbed");
  ASSERT_EQ(r.code, 0) << r.err;
  const fs::path folder = dir / "drive_c" / "Program Files" / "Velmar" / "DPR";
  EXPECT_EQ(ReadFile(folder / "VELMAR.DARUVI.exe"), "service v1");
  EXPECT_NE(fs::status(folder / "VELMAR.DARUVI.exe").permissions() & fs::perms::owner_exec, fs::perms::none);
  EXPECT_EQ(ReadFile(folder / "troxDPRApi.dll"), "library");
  EXPECT_TRUE(fs::is_regular_file(folder / "libplat.so"));
  // A library that the image does not name must not appear on the laptop, nor may the folder under
  // SysWOW64, for which this image has no file.
  EXPECT_FALSE(fs::exists(folder / "OrvikSarDll.dll"));
  EXPECT_FALSE(fs::exists(dir / "drive_c" / "Windows" / "SysWOW64" / "DPR"));
  EXPECT_NE(r.out.find("installed C:\\Program Files\\Velmar\\DPR\\VELMAR.DARUVI.exe"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("installed C:\\Program Files\\Velmar\\DPR\\troxDPRApi.dll"), std::string::npos) << r.out;

  // Installing again over an existing copy must bring the new content. Rewriting the file in the
  // image keeps its permissions.
  std::ofstream(temp_ / "image" / service) << "service v2";
  ASSERT_EQ(Run({"--root", dir.string(), "install"}, bin / "testbed").code, 0);
  EXPECT_EQ(ReadFile(folder / "VELMAR.DARUVI.exe"), "service v2");

  // This number is far above the highest process id Linux gives out, so no process can have it and
  // the pid file must be reported as stale.
  std::ofstream(dir / "testbedd.pid") << 999999999 << "\n";
  r = Run({"--root", dir.string(), "status"});
  ASSERT_EQ(r.code, 0) << r.err;
  for (const char* text : {"wendrick-k416", "K416", "R4MXT27W", "not running (stale pid file",
                           "nothing near, Coolvane stable", "USB\\VID_5A3D&PID_0D27", "(1 more not present)",
                           "yes       C:\\Program Files\\Velmar\\DPR\\VELMAR.DARUVI.exe",
                           "no        C:\\Program Files\\Velmar\\DPR\\OrvikSarDll.dll"}) {
    EXPECT_NE(r.out.find(text), std::string::npos) << text << "\n" << r.out;
  }
  // The test's own process is certain to exist while status runs, so its id serves as a live one
  // without starting a daemon.
  std::ofstream(dir / "testbedd.pid") << ::getpid() << "\n";
  r = Run({"--root", dir.string(), "status"});
  EXPECT_NE(r.out.find("daemon    running (pid " + std::to_string(::getpid()) + ")"), std::string::npos) << r.out;
}

// The image the build staged from its install rules, put on a laptop: every file it names arrives
// with its bytes and permissions, and the system's programs are among them.
TEST_F(TestbedCommandTest, InstallPutsEveryFileOfTheBuiltImageOnTheLaptop) {
  fs::path dir = Init("wendrick-k414");
  Result r = Run({"--root", dir.string(), "install"});
  ASSERT_EQ(r.code, 0) << r.err;

  const fs::path image = ImageFolder();
  const std::vector<std::string> files = ManifestLine("file ");
  for (const char* expected :
       {"drive_c/Program Files/Velmar/DPR/VELMAR.DARUVI.exe", "drive_c/Program Files/Velmar/DPR/troxDPRApi.dll",
        "drive_c/Program Files/Velmar/DPR/OrvikSarDll.dll", "drive_c/Program Files/Velmar/DPR/libplat.so",
        "drive_c/Program Files/Velmar/DPR/qzconfig.ini", "laptops/wendrick-k416.ini", "laptops/bellhorn-k414.ini"}) {
    // The two descriptions are looked for as well, although they must not reach the laptop: init
    // needs them in the image, while the loop below checks that install leaves them there.
    EXPECT_NE(std::find(files.begin(), files.end(), expected), files.end()) << expected;
  }
  int onDrive = 0;
  for (const auto& file : files) {
    // The drive_c/ prefix decides whether a file belongs on the laptop. Anything else must be
    // absent there and is not counted.
    if (file.rfind("drive_c/", 0) != 0) {
      EXPECT_FALSE(fs::exists(dir / file)) << file << " is not for the laptop's drive";
      continue;
    }
    ++onDrive;
    ASSERT_TRUE(fs::is_regular_file(dir / file)) << file << "\n" << r.out;
    // The test tool's Skeleton.ini names the laptop's module (below).
    if (file != "drive_c/Windows/SysWOW64/DPR/tessari/Skeleton.ini") {
      EXPECT_EQ(ReadFile(dir / file), ReadFile(image / file)) << file;
    }
    EXPECT_EQ(fs::status(dir / file).permissions(), fs::status(image / file).permissions()) << file;
    // "drive_c" is seven characters long, so the rest starts at the slash: drive_c/Windows/x
    // becomes C:/Windows/x and, after the replacement, C:\Windows\x.
    std::string windowsPath = "C:" + file.substr(7);
    std::replace(windowsPath.begin(), windowsPath.end(), '/', '\\');
    // The newline is part of the search, so a path that is just the beginning of a longer one does
    // not count as reported.
    EXPECT_NE(r.out.find("installed " + windowsPath + "\n"), std::string::npos) << windowsPath << "\n" << r.out;
    // A program or library finds the platform library in its own folder.
    if (file.ends_with(".exe") || file.ends_with(".dll")) {
      const std::string beside = fs::path(file).replace_filename("libplat.so").string();
      EXPECT_NE(std::find(files.begin(), files.end(), beside), files.end()) << file;
    }
  }
  // Keeps the loop from passing on a manifest with next to nothing for the drive. Five is the
  // number of drive_c/ paths in the list of expected files above.
  EXPECT_GE(onDrive, 5);
  const fs::path service = dir / "drive_c" / "Program Files" / "Velmar" / "DPR" / "VELMAR.DARUVI.exe";
  EXPECT_NE(fs::status(service).permissions() & fs::perms::owner_exec, fs::perms::none);
}

// The test tool's station is set up for the module it tests: the installed Skeleton.ini names the
// laptop's module model; its scenario lines and other settings stay as shipped.
TEST_F(TestbedCommandTest, InstallNamesTheLaptopsModuleInTheToolsSkeleton) {
  // This laptop has a K412 module while the shipped file says K414, so the installed file has to
  // differ. On a K414 laptop a plain copy would pass too.
  fs::path dir = Init("k412");
  ASSERT_EQ(Run({"--root", dir.string(), "install"}).code, 0);
  const std::string skeleton = "drive_c/Windows/SysWOW64/DPR/tessari/Skeleton.ini";
  const std::string shipped = ReadFile(ImageFolder() / skeleton);
  const std::string installed = ReadFile(dir / skeleton);
  ASSERT_NE(shipped.find("\r\nMODEL=K414\r\n"), std::string::npos) << shipped;
  std::string expected = shipped;
  // 14 is the length of the text replaced: two characters of line ending, ten of MODEL=K414 and
  // two more of line ending. With both line endings included, the match is a complete line and not
  // part of a longer one.
  expected.replace(expected.find("\r\nMODEL=K414\r\n"), 14, "\r\nMODEL=K412\r\n");
  EXPECT_EQ(installed, expected);
}

// One way for an image or its manifest to be wrong, with the message it must cause. The name also
// becomes the test's name, so it has to be letters and digits.
struct BrokenImageCase {
  const char* name;
  const char* manifest;  // nullptr: no manifest at all
  const char* message;   // in what the command prints on its error output
  // In both, @IMAGE@ stands for the image folder and @BIN@ for the folder of the command.
};
void PrintTo(const BrokenImageCase& c, std::ostream* os) { *os << c.name; }

class InstallRefusesTest : public TestbedCommandTest, public ::testing::WithParamInterface<BrokenImageCase> {};

// The image holds only the service; a manifest naming anything else, or a malformed manifest,
// stops the install before it copies anything.
TEST_P(InstallRefusesTest, ABrokenImageLoudlyAndInstallsNothing) {
  const BrokenImageCase& c = GetParam();
  fs::path dir = Init("wendrick-k416");
  fs::path bin = OwnBin();
  const std::string imageFolder = (temp_ / "image").string();
  // Writes a correct image and manifest first. The case then replaces or removes just the
  // manifest, so the cause of the failure lies there.
  WriteImage(bin, {{"drive_c/Program Files/Velmar/DPR/VELMAR.DARUVI.exe", "service"}});
  auto expand = [&](std::string text) {
    // Each round searches from the start again, so the loop ends only because the inserted folder
    // does not itself contain the placeholder. 7 and 5 are the lengths of the two placeholders.
    for (size_t at; (at = text.find("@IMAGE@")) != std::string::npos;) text.replace(at, 7, imageFolder);
    for (size_t at; (at = text.find("@BIN@")) != std::string::npos;) text.replace(at, 5, bin.string());
    return text;
  };
  if (c.manifest) {
    std::ofstream(bin / "laptop-image.manifest") << expand(c.manifest);
  } else {
    fs::remove(bin / "laptop-image.manifest");
  }

  Result r = Run({"--root", dir.string(), "install"}, bin / "testbed");
  EXPECT_EQ(r.code, 1) << r.out;
  EXPECT_NE(r.err.find(expand(c.message)), std::string::npos) << r.err;
  EXPECT_EQ(r.out.find("installed"), std::string::npos) << r.out;
  // Init makes no Program Files folder, so finding one would mean that the install had started
  // copying before it had checked the whole manifest.
  EXPECT_FALSE(fs::exists(dir / "drive_c" / "Program Files")) << "nothing is copied";
}

// DeletedFile lists the good service before the absent library, so a command that copied as it
// read would already have installed something. ClimbsOutOfTheImage starts with drive_c/ as
// required, so the prefix alone is not enough to accept a path. The description named by
// NothingForTheDrive is not in the test's image either, yet the message must be about the drive.
// Numbers after the manifest's name are line numbers.
const BrokenImageCase kBrokenImages[] = {
    {"NoManifest", nullptr, "cannot read the install manifest @BIN@/laptop-image.manifest"},
    {"DeletedFile",
     "image @IMAGE@\nfile drive_c/Program Files/Velmar/DPR/VELMAR.DARUVI.exe\n"
     "file drive_c/Program Files/Velmar/DPR/troxDPRApi.dll\n",
     "@IMAGE@/drive_c/Program Files/Velmar/DPR/troxDPRApi.dll is missing (named by @BIN@/laptop-image.manifest"},
    {"ClimbsOutOfTheImage", "image @IMAGE@\nfile drive_c/../../etc/passwd\n",
     "laptop-image.manifest:2: 'drive_c/../../etc/passwd' is not a path under drive_c/ or laptops/"},
    {"NotOnTheDrive", "image @IMAGE@\nfile Program Files/Velmar/DPR/VELMAR.DARUVI.exe\n",
     "laptop-image.manifest:2: 'Program Files/Velmar/DPR/VELMAR.DARUVI.exe' is not a path under drive_c/"},
    {"AbsoluteFile", "image @IMAGE@\nfile /etc/passwd\n", "laptop-image.manifest:2:"},
    {"NoImageLine", "# nothing\nfile drive_c/Program Files/Velmar/DPR/VELMAR.DARUVI.exe\n",
     "@BIN@/laptop-image.manifest: no 'image FOLDER' line"},
    {"RelativeImage", "image image\nfile drive_c/Program Files/Velmar/DPR/VELMAR.DARUVI.exe\n",
     "laptop-image.manifest:1: the image folder 'image' is not an absolute path"},
    {"UnknownLine", "image @IMAGE@\ncopy drive_c/x\n", "laptop-image.manifest:2: expected 'image FOLDER' or 'file PATH'"},
    {"NothingForTheDrive", "image @IMAGE@\nfile laptops/wendrick-k416.ini\n",
     "laptop-image.manifest names no file on drive C:"},
};
INSTANTIATE_TEST_SUITE_P(Manifests, InstallRefusesTest, ::testing::ValuesIn(kBrokenImages),
                         [](const auto& info) { return std::string(info.param.name); });

// `init` finds the laptop descriptions through the image's manifest beside the command (or
// $TESTBED_LAPTOPS), never in a source tree above it.
TEST_F(TestbedCommandTest, InitTakesTheDescriptionsFromTheImage) {
  fs::path bin = OwnBin();
  const fs::path manifest = bin / "laptop-image.manifest";
  // The tree above this command does hold a description of that name, so success here would mean
  // that it had been taken from the tree.
  Result r = Run({"init", (temp_ / "a").string(), "--laptop", "wendrick-k416"}, bin / "testbed");
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("cannot read the install manifest " + manifest.string()), std::string::npos) << r.err;
  EXPECT_FALSE(fs::exists(temp_ / "a"));

  fs::create_directories(temp_ / "image" / "laptops");
  fs::copy_file(ImageFolder() / "laptops" / "wendrick-k416.ini", temp_ / "image" / "laptops" / "wendrick-k416.ini");
  // Names two laptops although just the first was copied into the image. The runs below use this
  // to tell a file that is named but missing from a name that is not listed.
  std::ofstream(manifest) << "image " << (temp_ / "image").string()
                          << "\nfile laptops/wendrick-k416.ini\nfile laptops/bellhorn-k416.ini\n";
  r = Run({"init", (temp_ / "b").string(), "--laptop", "wendrick-k416"}, bin / "testbed");
  EXPECT_EQ(r.code, 0) << r.err;
  // laptop.ini must be the description byte for byte, and not a rewritten form of it.
  EXPECT_EQ(ReadFile(temp_ / "b" / "laptop.ini"), ReadFile(ImageFolder() / "laptops" / "wendrick-k416.ini"));

  r = Run({"init", (temp_ / "c").string(), "--laptop", "bellhorn-k416"}, bin / "testbed");
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find((temp_ / "image" / "laptops" / "bellhorn-k416.ini").string() + " is missing (named by " +
                       manifest.string()),
            std::string::npos)
      << r.err;
  // The list of known laptops comes from the manifest, so it includes the one whose file is
  // missing. It is sorted by name, whereas the manifest has wendrick first.
  r = Run({"init", (temp_ / "c").string(), "--laptop", "k412"}, bin / "testbed");
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("unknown laptop 'k412'; known laptops: bellhorn-k416 wendrick-k416"), std::string::npos)
      << r.err;
  EXPECT_FALSE(fs::exists(temp_ / "c"));

  // Without the manifest the first run failed, so success now can come only from the folder given
  // in TESTBED_LAPTOPS. The value is quoted because Run puts this text into the shell command
  // unchanged.
  fs::remove(manifest);
  r = Run({"init", (temp_ / "d").string(), "--laptop", "wendrick-k416"}, bin / "testbed",
          "TESTBED_LAPTOPS=" + Quote((temp_ / "image" / "laptops").string()));
  EXPECT_EQ(r.code, 0) << r.err;
}

}  // namespace
