// Device enumeration against a laptop's devices/devices.ini.
#include "plat/devices.h"

#include "laptop_test.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace plat;
namespace fs = std::filesystem;

// The tests below expect this code when cbSize is wrong, and when a null buffer comes with a
// nonzero size.
constexpr DWORD kErrorInvalidUserBuffer = 1784;
constexpr DWORD kRegSz = 1;
constexpr DWORD kRegMultiSz = 7;

// These ids must match the instance_id lines of kDevices character for character, because listings
// are compared as exact strings; a changed id has to be changed in both places.
const char* const kNetAdapter = "USB\\VID_5A3D&PID_0D27&MI_00\\6&2A1B3C4D&0&0000";
const char* const kWlan = "PCI\\VEN_1B4D&DEV_2725\\4&2B6C11F0&0&00A3";
const char* const kModemPci = "PCI\\VEN_5A3C&DEV_D5F6&SUBSYS_C4A94B7E&REV_01\\4&1F2E3D4C&0&00E4";
const char* const kComPort = "USB\\VID_5A3D&PID_0D28&MI_02\\6&2A1B3C4D&0&0002";
const char* const kGonePort = "USB\\VID_0B3A&PID_1201\\7&1C2D3E4F&0&1";
const char* const kKeyboard = "ACPI\\PNP0303\\4&1D401FB5&0";

// Listings follow the order of the sections, so moving one breaks the expected vectors and the
// fixed indexes used below. Five devices are present and device.6 is absent, which gives listings
// of five or six. device.3 has no friendly_name or driver_key, has its GUID in lower case and a
// blank after a comma; tests rely on all of these. The text ends inside [devices], so a key
// appended to it lands in that section.
const char* const kDevices = R"([device.1]
instance_id=ACPI\PNP0303\4&1D401FB5&0
hardware_ids=ACPI\PNP0303,*PNP0303
friendly_name=Standard PS/2 Keyboard
class=Keyboard
class_guid={4D36E96B-E325-11CE-BFC1-08002BE10318}
present=1

[device.2]
instance_id=PCI\VEN_1B4D&DEV_2725\4&2B6C11F0&0&00A3
hardware_ids=PCI\VEN_1B4D&DEV_2725
friendly_name=Wireless LAN Adapter
class=Net
class_guid={4D36E972-E325-11CE-BFC1-08002BE10318}
driver_key={4D36E972-E325-11CE-BFC1-08002BE10318}\0001
interfaces={CAC88484-7515-4C03-82E6-71A87ABAC361}
present=1

[device.3]
instance_id=PCI\VEN_5A3C&DEV_D5F6&SUBSYS_C4A94B7E&REV_01\4&1F2E3D4C&0&00E4
hardware_ids=PCI\VEN_5A3C&DEV_D5F6&SUBSYS_C4A94B7E&REV_01, PCI\VEN_5A3C&DEV_D5F6
class=System
class_guid={4d36e97d-e325-11ce-bfc1-08002be10318}
present=1

[device.4]
instance_id=USB\VID_5A3D&PID_0D27&MI_00\6&2A1B3C4D&0&0000
hardware_ids=USB\VID_5A3D&PID_0D27&REV_0318&MI_00,USB\VID_5A3D&PID_0D27&MI_00
friendly_name=Tessari K416 D5F6 LTE-A Mobile Broadband Adapter (MBIM)
class=Net
class_guid={4D36E972-E325-11CE-BFC1-08002BE10318}
driver_key={4D36E972-E325-11CE-BFC1-08002BE10318}\0012
interfaces={CAC88484-7515-4C03-82E6-71A87ABAC361}
present=1

[device.5]
instance_id=USB\VID_5A3D&PID_0D28&MI_02\6&2A1B3C4D&0&0002
hardware_ids=USB\VID_5A3D&PID_0D28&REV_0318&MI_02,USB\VID_5A3D&PID_0D28&MI_02
friendly_name=Tessari K416 D5F6 LTE-A AT Port (COM7)
class=Ports
class_guid={4D36E978-E325-11CE-BFC1-08002BE10318}
driver_key={4D36E978-E325-11CE-BFC1-08002BE10318}\0002
interfaces={86E0D1E0-8089-11D0-9CE4-08003E301F73}
present=1

[device.6]
instance_id=USB\VID_0B3A&PID_1201\7&1C2D3E4F&0&1
hardware_ids=USB\VID_0B3A&PID_1201
friendly_name=USB Serial Device (COM12)
class=Ports
class_guid={4D36E978-E325-11CE-BFC1-08002BE10318}
interfaces={86E0D1E0-8089-11D0-9CE4-08003E301F73}
present=0

; not devices: no id, a repeated id, another kind of section
[device.7]
friendly_name=Nameless
class_guid={4D36E978-E325-11CE-BFC1-08002BE10318}

[device.8]
instance_id=acpi\pnp0303\4&1d401fb5&0
friendly_name=Second keyboard with the same id

[devices]
note=settings
)";

// Fixture that puts kDevices on disk before a test starts. Tests may rewrite or remove the file
// afterwards, since a new listing reads it again.
class DevicesTest : public testsupport::LaptopTest {
 protected:
  // The base setup runs first because root_, which the paths here build on, comes from it.
  void SetUp() override {
    LaptopTest::SetUp();
    fs::create_directories(root_ / "devices");
    WriteDevices(kDevices);
  }
  // Opening the stream truncates the file, so a call replaces the whole content. The temporary
  // stream closes at the end of the statement, so the text is on disk before the next listing.
  // Writing a std::string also keeps embedded NULs.
  void WriteDevices(const std::string& text) { std::ofstream(root_ / "devices" / "devices.ini") << text; }

  // Instance ids of a listing, in order; destroys the list.
  static std::vector<std::string> List(const GUID* guid, DWORD flags, const char* enumerator = nullptr) {
    HDEVINFO set = SetupDiGetClassDevsA(guid, enumerator, nullptr, flags);
    // ASSERT_NE needs a function returning void, so the failure is recorded here and the early
    // return below keeps a bad handle out of the loop.
    EXPECT_NE(set, INVALID_HANDLE_VALUE) << GetLastError();
    std::vector<std::string> ids;
    if (set == INVALID_HANDLE_VALUE) return ids;
    SP_DEVINFO_DATA data{};
    // cbSize has to be set before the first call; a record with another size is refused.
    data.cbSize = sizeof data;
    for (DWORD i = 0; SetupDiEnumDeviceInfo(set, i, &data); ++i) {
      // Large enough for the ids in kDevices. The test with a 5000-character id asks for the size
      // first instead of using this helper.
      char id[260] = {};
      EXPECT_TRUE(SetupDiGetDeviceInstanceIdA(set, &data, id, sizeof id, nullptr));
      ids.push_back(id);
    }
    // The loop stops at any failure, so this tells running out of devices apart from a refused
    // handle or record.
    EXPECT_EQ(GetLastError(), ERROR_NO_MORE_ITEMS);
    EXPECT_TRUE(SetupDiDestroyDeviceInfoList(set));
    return ids;
  }

};

// One call of List and the ids it should return, in order. A null guid or enumerator is passed on
// as null.
struct ListingCase {
  const char* what;
  const GUID* guid;
  DWORD flags;
  const char* enumerator;
  std::vector<std::string> ids;
};

// The GUID is matched against class_guid, or against interfaces when DIGCF_DEVICEINTERFACE is set.
// Leaving out DIGCF_PRESENT adds absent devices: the ports class with flags 0 gives kComPort and
// then kGonePort. Asking for all interfaces drops the keyboard and kModemPci, which list none. The
// enumerator is the part of the id before the first backslash, so "usb" matches USB\VID_5A3D but
// "US" does not.
TEST_F(DevicesTest, ListingsSelectByClassInterfacePresenceAndEnumerator) {
  const std::vector<ListingCase> cases = {
      {"all classes, present", nullptr, DIGCF_ALLCLASSES | DIGCF_PRESENT, nullptr,
       {kKeyboard, kWlan, kModemPci, kNetAdapter, kComPort}},
      {"all classes, also absent", nullptr, DIGCF_ALLCLASSES, nullptr,
       {kKeyboard, kWlan, kModemPci, kNetAdapter, kComPort, kGonePort}},
      {"class guid ignored with all classes", &GUID_DEVCLASS_PORTS, DIGCF_ALLCLASSES | DIGCF_PRESENT, nullptr,
       {kKeyboard, kWlan, kModemPci, kNetAdapter, kComPort}},
      {"net setup class", &GUID_DEVCLASS_NET, DIGCF_PRESENT, nullptr, {kWlan, kNetAdapter}},
      {"ports setup class with absent ones", &GUID_DEVCLASS_PORTS, 0, nullptr, {kComPort, kGonePort}},
      {"class guid written in lower case", &GUID_DEVCLASS_SYSTEM, DIGCF_PRESENT, nullptr, {kModemPci}},
      {"net interface", &GUID_DEVINTERFACE_NET, DIGCF_DEVICEINTERFACE | DIGCF_PRESENT, nullptr, {kWlan, kNetAdapter}},
      {"comport interface, present", &GUID_DEVINTERFACE_COMPORT, DIGCF_DEVICEINTERFACE | DIGCF_PRESENT, nullptr,
       {kComPort}},
      {"a setup class is no interface class", &GUID_DEVCLASS_NET, DIGCF_DEVICEINTERFACE | DIGCF_PRESENT, nullptr, {}},
      {"every interface", nullptr, DIGCF_DEVICEINTERFACE | DIGCF_ALLCLASSES | DIGCF_PRESENT, nullptr,
       {kWlan, kNetAdapter, kComPort}},
      {"enumerator, any case", nullptr, DIGCF_ALLCLASSES | DIGCF_PRESENT, "usb", {kNetAdapter, kComPort}},
      {"enumerator is a whole component", nullptr, DIGCF_ALLCLASSES, "US", {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(List(c.guid, c.flags, c.enumerator), c.ids) << c.what;
  }
}

TEST_F(DevicesTest, EachListingReadsTheDeviceFileAfresh) {
  // Made before the file changes and kept open, to compare with a listing made afterwards.
  HDEVINFO before = SetupDiGetClassDevsA(&GUID_DEVCLASS_NET, nullptr, nullptr, DIGCF_PRESENT);
  ASSERT_NE(before, INVALID_HANDLE_VALUE);
  std::string text = kDevices;
  // Including the next header in the search text picks device.4's flag and not an earlier one. 9
  // is the length of "present=1", so the blank line and the header stay.
  text.replace(text.find("present=1\n\n[device.5]"), 9, "present=0");  // the modem's adapter leaves
  WriteDevices(text);
  EXPECT_EQ(List(&GUID_DEVCLASS_NET, DIGCF_PRESENT), std::vector<std::string>{kWlan});
  // A list already made keeps what it had.
  SP_DEVINFO_DATA data{};
  data.cbSize = sizeof data;
  // Index 1 is the modem's adapter, after kWlan at 0. If the open list followed the file it would
  // now have one entry and this call would fail.
  EXPECT_TRUE(SetupDiEnumDeviceInfo(before, 1, &data));
  EXPECT_TRUE(SetupDiDestroyDeviceInfoList(before));
}

TEST_F(DevicesTest, ListingFailures) {
  struct Case {
    const char* what;
    const char* file;  // null: no devices.ini
    const GUID* guid;
    DWORD flags;
    DWORD error;
  };
  // The added line falls into the closing [devices] section, so the switch belongs to the whole
  // listing and not to one device.
  const std::string failing = std::string(kDevices) + "fail_list=1\n";
  const std::vector<Case> cases = {
      {"switched to fail", failing.c_str(), nullptr, DIGCF_ALLCLASSES | DIGCF_PRESENT, ERROR_GEN_FAILURE},
      {"no device file", nullptr, nullptr, DIGCF_ALLCLASSES, ERROR_FILE_NOT_FOUND},
      {"no class and not all classes", kDevices, nullptr, DIGCF_PRESENT, ERROR_INVALID_PARAMETER},
      {"no interface class and not all classes", kDevices, nullptr, DIGCF_DEVICEINTERFACE, ERROR_INVALID_PARAMETER},
      {"unknown flag", kDevices, nullptr, DIGCF_ALLCLASSES | 0x100, 1004},
  };
  for (const auto& c : cases) {
    // Starts each case without a file, so the case with a null file really has none. Removing a
    // file that is already gone is not an error for fs::remove.
    fs::remove(root_ / "devices" / "devices.ini");
    if (c.file) WriteDevices(c.file);
    // Clears the code left by the previous case, so the check below sees what this call set.
    SetLastError(0);
    EXPECT_EQ(SetupDiGetClassDevsA(c.guid, nullptr, nullptr, c.flags), INVALID_HANDLE_VALUE) << c.what;
    EXPECT_EQ(GetLastError(), c.error) << c.what;
  }
  // The last case left a good devices.ini in place, so this failure comes from the missing root
  // variable and not from a missing file.
  laptop().SetRootVariable(std::nullopt);
  EXPECT_EQ(SetupDiGetClassDevsA(nullptr, nullptr, nullptr, DIGCF_ALLCLASSES), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_BAD_ENVIRONMENT);
}

TEST_F(DevicesTest, HandlesAndMemberRecordsAreChecked) {
  HDEVINFO set = SetupDiGetClassDevsA(nullptr, nullptr, nullptr, DIGCF_ALLCLASSES | DIGCF_PRESENT);
  ASSERT_NE(set, INVALID_HANDLE_VALUE);
  SP_DEVINFO_DATA data{};
  data.cbSize = sizeof data;
  ASSERT_TRUE(SetupDiEnumDeviceInfo(set, 0, &data));
  // Index 0 is the keyboard; enumeration turns the text of its class_guid into the binary GUID of
  // the record.
  EXPECT_TRUE(data.ClassGuid == (GUID{0x4D36E96B, 0xE325, 0x11CE, {0xBF, 0xC1, 0x08, 0x00, 0x2B, 0xE1, 0x03, 0x18}}));
  char id[260];

  // Copied from a valid record so that the size is the one thing wrong with it. Both enumeration
  // and the id query must check it.
  SP_DEVINFO_DATA wrongSize = data;
  wrongSize.cbSize = sizeof data - 8;
  EXPECT_FALSE(SetupDiEnumDeviceInfo(set, 0, &wrongSize));
  EXPECT_EQ(GetLastError(), kErrorInvalidUserBuffer);
  EXPECT_FALSE(SetupDiGetDeviceInstanceIdA(set, &wrongSize, id, sizeof id, nullptr));
  EXPECT_EQ(GetLastError(), kErrorInvalidUserBuffer);
  EXPECT_FALSE(SetupDiEnumDeviceInfo(set, 0, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  EXPECT_FALSE(SetupDiGetDeviceInstanceIdA(set, nullptr, id, sizeof id, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);

  SP_DEVINFO_DATA forged = data;  // a record that no enumeration filled
  // The other fields still describe a real member, so the refusal comes from Reserved alone.
  forged.Reserved = 99;
  EXPECT_FALSE(SetupDiGetDeviceInstanceIdA(set, &forged, id, sizeof id, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  // A correct cbSize is not enough either: a zeroed record is not taken for the first member.
  SP_DEVINFO_DATA blank{};
  blank.cbSize = sizeof blank;
  EXPECT_FALSE(SetupDiGetDeviceRegistryPropertyA(set, &blank, SPDRP_FRIENDLYNAME, nullptr, nullptr, 0, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);

  // The five present devices have indexes 0 to 4, so 5 is the first one past the end.
  EXPECT_FALSE(SetupDiEnumDeviceInfo(set, 5, &data));
  EXPECT_EQ(GetLastError(), ERROR_NO_MORE_ITEMS);
  EXPECT_TRUE(SetupDiDestroyDeviceInfoList(set));

  int notAList = 0;
  // By now set has been destroyed, so it stands for a stale handle. The last value points to
  // readable memory that is no list, so a handle has to be recognised as a live list and not just
  // be non-null.
  for (HDEVINFO bad : {set, static_cast<HDEVINFO>(nullptr), INVALID_HANDLE_VALUE, static_cast<HDEVINFO>(&notAList)}) {
    SetLastError(0);
    EXPECT_FALSE(SetupDiEnumDeviceInfo(bad, 0, &data));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_FALSE(SetupDiDestroyDeviceInfoList(bad));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  }
}

// Damage must not make the listing itself fail: it succeeds with whatever devices have a usable
// id, possibly none.
TEST_F(DevicesTest, DamagedDeviceFilesGiveWhatCanBeRead) {
  struct Case {
    const char* what;
    std::string text;
    std::vector<std::string> all;
    // Only the number of these is compared with the ports listing. Being empty also means that the
    // class GUID property cannot be read, which holds because no case mixes devices with and
    // without a valid GUID.
    std::vector<std::string> ports;
  };
  // The explicit length is needed because the text starts with a NUL, where a plain C string would
  // end.
  const std::string binary("\0\xff\x01[device.1\n=\n\xfe=instance_id\n", 24);
  const std::vector<Case> cases = {
      {"empty file", "", {}, {}},
      {"binary noise", binary, {}, {}},
      {"keys before any section", "instance_id=A\\B\\0\n", {}, {}},
      {"broken class GUID", "[device.1]\ninstance_id=A\\B\\0\nclass_guid={4D36E978-E325-11CE-BFC1}\n", {"A\\B\\0"}, {}},
      {"long id", "[device.1]\ninstance_id=" + std::string(5000, 'X') + "\nclass_guid={4D36E978-E325-11CE-BFC1-08002BE10318}\n",
       {std::string(5000, 'X')}, {std::string(5000, 'X')}},
  };
  for (const auto& c : cases) {
    WriteDevices(c.text);
    // These files have no present key, so both listings leave out DIGCF_PRESENT.
    HDEVINFO set = SetupDiGetClassDevsA(nullptr, nullptr, nullptr, DIGCF_ALLCLASSES);
    ASSERT_NE(set, INVALID_HANDLE_VALUE) << c.what;
    std::vector<std::string> ids;
    SP_DEVINFO_DATA data{};
    data.cbSize = sizeof data;
    for (DWORD i = 0; SetupDiEnumDeviceInfo(set, i, &data); ++i) {
      DWORD required = 0;
      // A null buffer of size 0 fails but reports the size needed, including the NUL: 5001 for the
      // id of 5000 characters.
      EXPECT_FALSE(SetupDiGetDeviceInstanceIdA(set, &data, nullptr, 0, &required));
      std::vector<char> id(required);
      ASSERT_TRUE(SetupDiGetDeviceInstanceIdA(set, &data, id.data(), required, nullptr)) << c.what;
      ids.push_back(id.data());
      // A GUID in braces takes 38 characters and a NUL, so 64 bytes are enough.
      BYTE guid[64];
      EXPECT_EQ(SetupDiGetDeviceRegistryPropertyA(set, &data, SPDRP_CLASSGUID, nullptr, guid, sizeof guid, nullptr),
                c.ports.empty() ? FALSE : TRUE)
          << c.what;
    }
    SetupDiDestroyDeviceInfoList(set);
    EXPECT_EQ(ids, c.all) << c.what;
    HDEVINFO ports = SetupDiGetClassDevsA(&GUID_DEVCLASS_PORTS, nullptr, nullptr, 0);
    ASSERT_NE(ports, INVALID_HANDLE_VALUE);
    DWORD count = 0;
    // The body counts successful calls, so count is both the next index and, at the end, the
    // number of devices.
    for (SP_DEVINFO_DATA d{sizeof(SP_DEVINFO_DATA), {}, 0, 0}; SetupDiEnumDeviceInfo(ports, count, &d);) ++count;
    EXPECT_EQ(count, c.ports.size()) << c.what;
    SetupDiDestroyDeviceInfoList(ports);
  }
}

TEST_F(DevicesTest, ListsFromSeveralThreadsAtOnce) {
  std::vector<std::thread> threads;
  // Sized before the threads start and never resized. A thread writes just its own element, so no
  // lock is needed.
  std::vector<int> failures(4, 0);
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([t, &failures] {
      for (int round = 0; round < 50; ++round) {
        HDEVINFO set = SetupDiGetClassDevsA(nullptr, nullptr, nullptr, DIGCF_ALLCLASSES | DIGCF_PRESENT);
        if (set == INVALID_HANDLE_VALUE) {
          ++failures[t];
          continue;
        }
        SP_DEVINFO_DATA data{};
        data.cbSize = sizeof data;
        DWORD n = 0;
        for (; SetupDiEnumDeviceInfo(set, n, &data); ++n) {
          ULONG length = 0;
          if (CM_Get_Device_ID_Size(&length, data.DevInst, 0) != CR_SUCCESS || length == 0) ++failures[t];
        }
        // kDevices has five present devices; another number would mean that a listing was
        // disturbed by its neighbours.
        if (n != 5) ++failures[t];
        if (!SetupDiDestroyDeviceInfoList(set)) ++failures[t];
      }
    });
  }
  // Joining first makes it valid to read failures, and keeps the vector alive while the threads
  // hold a reference to it.
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(failures, std::vector<int>(4, 0));
}

// Fixture for tests of a single device. It keeps a list of the present net interfaces open and a
// record of its second member, the modem's adapter.
class DeviceMemberTest : public DevicesTest {
 protected:
  void SetUp() override {
    DevicesTest::SetUp();
    set_ = SetupDiGetClassDevsA(&GUID_DEVINTERFACE_NET, nullptr, nullptr, DIGCF_DEVICEINTERFACE | DIGCF_PRESENT);
    ASSERT_NE(set_, INVALID_HANDLE_VALUE);
    modem_.cbSize = sizeof modem_;
    // kWlan is index 0 and kNetAdapter index 1, following the order of the file. A failed ASSERT
    // in SetUp keeps the test body from running.
    ASSERT_TRUE(SetupDiEnumDeviceInfo(set_, 1, &modem_));
  }
  void TearDown() override {
    // Also reached when SetUp failed; destroying an invalid handle just returns FALSE.
    SetupDiDestroyDeviceInfoList(set_);
    DevicesTest::TearDown();
  }
  HDEVINFO set_ = nullptr;
  // Filled from set_, so it is to be used with that list.
  SP_DEVINFO_DATA modem_{};
};

TEST_F(DeviceMemberTest, InstanceIdBufferSizes) {
  // The size counts the NUL: the id has 45 characters, so 46 bytes fit and 45 do not.
  const DWORD needed = static_cast<DWORD>(std::strlen(kNetAdapter) + 1);
  struct Case {
    DWORD size;
    bool fits;
  };
  for (const Case c : {Case{0, false}, Case{needed - 1, false}, Case{needed, true}, Case{260, true}}) {
    // One byte more than the size passed on, so that buffer[0] exists even for size 0.
    std::vector<char> buffer(c.size + 1, 'x');
    DWORD required = 0;
    SetLastError(0);
    BOOL ok = SetupDiGetDeviceInstanceIdA(set_, &modem_, c.size ? buffer.data() : nullptr, c.size, &required);
    EXPECT_EQ(ok, c.fits ? TRUE : FALSE) << c.size;
    // The needed size is reported on success as well as on failure.
    EXPECT_EQ(required, needed) << c.size;
    if (c.fits) {
      EXPECT_STREQ(buffer.data(), kNetAdapter);
    } else {
      EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER) << c.size;
      EXPECT_EQ(buffer[0], 'x') << "nothing written on failure";
    }
  }
  char id[8];
  // A null buffer that claims a size is an invalid buffer, not a short one, and gets a different
  // error from the size 0 query above.
  EXPECT_FALSE(SetupDiGetDeviceInstanceIdA(set_, &modem_, nullptr, sizeof id, nullptr));
  EXPECT_EQ(GetLastError(), kErrorInvalidUserBuffer);
}

TEST_F(DeviceMemberTest, PropertiesWithTheirTypes) {
  struct Case {
    DWORD property;
    DWORD type;
    std::string value;  // with its NULs
  };
  // In a multi-string value each id ends with a NUL and one more NUL ends the list.
  const std::string hardwareIds = std::string("USB\\VID_5A3D&PID_0D27&REV_0318&MI_00") + '\0' +
                                  "USB\\VID_5A3D&PID_0D27&MI_00" + '\0' + '\0';
  // The class GUID comes back in lower case although the file has it in upper case, while the
  // driver key keeps the file's spelling.
  const std::vector<Case> cases = {
      {SPDRP_HARDWAREID, kRegMultiSz, hardwareIds},
      {SPDRP_FRIENDLYNAME, kRegSz, std::string("Tessari K416 D5F6 LTE-A Mobile Broadband Adapter (MBIM)") + '\0'},
      {SPDRP_DRIVER, kRegSz, std::string("{4D36E972-E325-11CE-BFC1-08002BE10318}\\0012") + '\0'},
      {SPDRP_CLASS, kRegSz, std::string("Net") + '\0'},
      {SPDRP_CLASSGUID, kRegSz, std::string("{4d36e972-e325-11ce-bfc1-08002be10318}") + '\0'},
  };
  for (const auto& c : cases) {
    DWORD type = 0, required = 0;
    BYTE probe[1];
    // One byte is too small for all of these values; even "Net" takes 4. The call fails but still
    // has to give the type and the full size, which the second call uses.
    EXPECT_FALSE(SetupDiGetDeviceRegistryPropertyA(set_, &modem_, c.property, &type, probe, 1, &required));
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER) << c.property;
    EXPECT_EQ(required, c.value.size()) << c.property;
    EXPECT_EQ(type, c.type) << c.property;

    std::vector<BYTE> buffer(required);
    ASSERT_TRUE(SetupDiGetDeviceRegistryPropertyA(set_, &modem_, c.property, &type, buffer.data(), required, &required))
        << c.property;
    // Built from iterators, so embedded NULs are compared too.
    EXPECT_EQ(std::string(buffer.begin(), buffer.end()), c.value) << c.property;
  }
}

TEST_F(DeviceMemberTest, MissingAndUnknownProperties) {
  // Despite its name, the list holds just kModemPci, the one device of the system class.
  HDEVINFO all = SetupDiGetClassDevsA(&GUID_DEVCLASS_SYSTEM, nullptr, nullptr, DIGCF_PRESENT);
  ASSERT_NE(all, INVALID_HANDLE_VALUE);
  SP_DEVINFO_DATA pci{};
  pci.cbSize = sizeof pci;
  ASSERT_TRUE(SetupDiEnumDeviceInfo(all, 0, &pci));
  BYTE buffer[256];
  DWORD required = 0;
  // These are known properties for which device.3 has no value, so the error is
  // ERROR_INVALID_DATA; the unknown property number further down gets a different code.
  for (DWORD property : {SPDRP_FRIENDLYNAME, SPDRP_DRIVER, SPDRP_DEVICEDESC, SPDRP_COMPATIBLEIDS}) {
    EXPECT_FALSE(SetupDiGetDeviceRegistryPropertyA(all, &pci, property, nullptr, buffer, sizeof buffer, &required));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_DATA) << property;
  }
  // Ids listed with blanks after the commas come back trimmed.
  ASSERT_TRUE(SetupDiGetDeviceRegistryPropertyA(all, &pci, SPDRP_HARDWAREID, nullptr, buffer, sizeof buffer, &required));
  // Steps over the first id and its NUL to reach the second one, which follows ", " in the file.
  EXPECT_STREQ(reinterpret_cast<char*>(buffer) + std::strlen(reinterpret_cast<char*>(buffer)) + 1,
               "PCI\\VEN_5A3C&DEV_D5F6");
  EXPECT_FALSE(SetupDiGetDeviceRegistryPropertyA(all, &pci, 0x1000, nullptr, buffer, sizeof buffer, &required));
  EXPECT_EQ(GetLastError(), 521u);
  EXPECT_FALSE(SetupDiGetDeviceRegistryPropertyA(all, &pci, SPDRP_HARDWAREID, nullptr, nullptr, 16, &required));
  EXPECT_EQ(GetLastError(), kErrorInvalidUserBuffer);
  SetupDiDestroyDeviceInfoList(all);
}

TEST_F(DevicesTest, ClassGuidsFromName) {
  struct Case {
    const char* name;
    std::vector<GUID> guids;
  };
  // A class GUID found only in the device.9 section added below, so "Sensor" can be resolved from
  // the file alone.
  const GUID laptopOnly = {0x11223344, 0x5566, 0x7788, {0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF, 0x00}};
  WriteDevices(std::string(kDevices) +
               "[device.9]\ninstance_id=ROOT\\SENSOR\\0000\nclass=Sensor\n"
               "class_guid={11223344-5566-7788-99AA-BBCCDDEEFF00}\n");
  const std::vector<Case> cases = {
      {"Ports", {GUID_DEVCLASS_PORTS}},
      {"ports", {GUID_DEVCLASS_PORTS}},
      {"Net", {GUID_DEVCLASS_NET}},
      {"Sensor", {laptopOnly}},
      {"NoSuchClass", {}},
      {"", {}},
  };
  for (const auto& c : cases) {
    GUID guids[4] = {};
    // Preset to a value that no case expects, so a call that leaves it untouched is noticed. An
    // unknown or empty name succeeds with a count of 0.
    DWORD required = 77;
    ASSERT_TRUE(SetupDiClassGuidsFromNameA(c.name, guids, 4, &required)) << c.name;
    // "Ports" is the class of two devices and a built-in one too, yet it counts once. Stopping
    // here on a mismatch also keeps the loop below within the array.
    ASSERT_EQ(required, c.guids.size()) << c.name;
    for (size_t i = 0; i < c.guids.size(); ++i) EXPECT_TRUE(guids[i] == c.guids[i]) << c.name;
  }
  DWORD required = 0;
  // With no room for the result the call fails but still reports how many GUIDs there are.
  EXPECT_FALSE(SetupDiClassGuidsFromNameA("Ports", nullptr, 0, &required));
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  EXPECT_EQ(required, 1u);
  EXPECT_FALSE(SetupDiClassGuidsFromNameA(nullptr, nullptr, 0, &required));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  // The built-in classes are known even without a device file.
  fs::remove(root_ / "devices" / "devices.ini");
  GUID guid{};
  ASSERT_TRUE(SetupDiClassGuidsFromNameA("PORTS", &guid, 1, &required));
  EXPECT_TRUE(guid == GUID_DEVCLASS_PORTS);
}

TEST_F(DeviceMemberTest, ConfigurationManagerDeviceIds) {
  ULONG length = 0;
  ASSERT_EQ(CM_Get_Device_ID_Size(&length, modem_.DevInst, 0), CR_SUCCESS);
  // This length leaves out the NUL, unlike the size from SetupDiGetDeviceInstanceIdA, so callers
  // have to add 1 for the buffer.
  EXPECT_EQ(length, std::strlen(kNetAdapter));

  std::vector<char> buffer(length + 1, 'x');
  EXPECT_EQ(CM_Get_Device_IDA(modem_.DevInst, buffer.data(), length - 1, 0), CR_BUFFER_SMALL);
  EXPECT_EQ(buffer[0], 'x');
  ASSERT_EQ(CM_Get_Device_IDA(modem_.DevInst, buffer.data(), length + 1, 0), CR_SUCCESS);
  EXPECT_STREQ(buffer.data(), kNetAdapter);

  // The same device keeps its node in a later listing.
  HDEVINFO again = SetupDiGetClassDevsA(nullptr, nullptr, nullptr, DIGCF_ALLCLASSES | DIGCF_PRESENT);
  ASSERT_NE(again, INVALID_HANDLE_VALUE);
  SP_DEVINFO_DATA data{};
  data.cbSize = sizeof data;
  // The adapter is index 3 here but index 1 in set_, so an equal DevInst shows that the node
  // depends on the device and not on its position.
  ASSERT_TRUE(SetupDiEnumDeviceInfo(again, 3, &data));
  EXPECT_EQ(data.DevInst, modem_.DevInst);
  SetupDiDestroyDeviceInfoList(again);

  struct Case {
    const char* what;
    CONFIGRET result;
    CONFIGRET expected;
  };
  char small[4];
  // The calls run while this vector is built; the loop below just compares the stored results.
  const std::vector<Case> cases = {
      {"size of node 0", CM_Get_Device_ID_Size(&length, 0, 0), CR_INVALID_DEVNODE},
      {"size of unknown node", CM_Get_Device_ID_Size(&length, 0x7FFFFFFF, 0), CR_INVALID_DEVNODE},
      {"size without out value", CM_Get_Device_ID_Size(nullptr, modem_.DevInst, 0), CR_INVALID_POINTER},
      {"size with flags", CM_Get_Device_ID_Size(&length, modem_.DevInst, 1), CR_INVALID_FLAG},
      {"id of unknown node", CM_Get_Device_IDA(0x7FFFFFFF, small, sizeof small, 0), CR_INVALID_DEVNODE},
      {"id without buffer", CM_Get_Device_IDA(modem_.DevInst, nullptr, 100, 0), CR_INVALID_POINTER},
  };
  for (const auto& c : cases) EXPECT_EQ(c.result, c.expected) << c.what;
}

}  // namespace
