// Device enumeration on the testbed laptop: every listing reads <root>/devices/devices.ini, so a
// device that arrives or leaves (its `present` key flipped) shows in the next listing.
#include "plat/devices.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "protocol/ini.h"
#include "protocol/text.h"
#include "protocol/layout.h"
#include "internal/device_list.h"
#include "internal/laptop.h"

namespace plat {

namespace {

// Win32 codes that only the setup API reports.
constexpr DWORD kErrorInvalidFlags = 1004;
constexpr DWORD kErrorInvalidRegProperty = 521;
constexpr DWORD kErrorInvalidUserBuffer = 1784;
constexpr DWORD kRegSz = 1;
constexpr DWORD kRegMultiSz = 7;
// Exclusive bound: SetupDiGetDeviceRegistryPropertyA accepts codes 0 to 0x24 and rejects 0x25 and
// above.
constexpr DWORD kLastProperty = 0x25;

// SetupDiGetClassDevsA refuses a call with a bit outside this mask. DIGCF_DEFAULT and
// DIGCF_PROFILE pass the check but do not change which devices are listed.
constexpr DWORD kKnownFlags = DIGCF_DEFAULT | DIGCF_PRESENT | DIGCF_ALLCLASSES | DIGCF_PROFILE | DIGCF_DEVICEINTERFACE;

using detail::DeviceRecord;

// A snapshot taken when the list is made; later edits to the ini file do not reach it. The two
// vectors run in parallel, so index i must mean the same device in both.
struct DevInfoSet {
  std::vector<DeviceRecord> devices;
  std::vector<DEVINST> devInst;  // per member
};

// Lists handed out and not yet destroyed: a handle is checked against this set before use.
std::mutex& SetsLock() {
  static std::mutex lock;
  return lock;
}
// Access this only with SetsLock held. The set holds plain pointers and frees nothing itself;
// SetupDiDestroyDeviceInfoList deletes what it takes out.
std::set<DevInfoSet*>& LiveSets() {
  static std::set<DevInfoSet*> sets;
  return sets;
}

// Device nodes: an instance id keeps its DEVINST for the life of the process (1-based).
std::mutex& NodesLock() {
  static std::mutex lock;
  return lock;
}
std::vector<std::string>& Nodes() {
  static std::vector<std::string> nodes;
  return nodes;
}

// Finds the id without regard to case, or appends it, and returns its position plus one: the first
// id seen gets 1, the next 2. Entries must not be removed or reordered, since that would change
// which device an issued DEVINST means. The spelling first seen is the one NodeId returns.
DEVINST NodeFor(const std::string& instanceId) {
  std::lock_guard<std::mutex> guard(NodesLock());
  auto& nodes = Nodes();
  for (size_t i = 0; i < nodes.size(); ++i) {
    if (testbed::EqualsNoCase(nodes[i], instanceId)) return static_cast<DEVINST>(i + 1);
  }
  nodes.push_back(instanceId);
  return static_cast<DEVINST>(nodes.size());
}

std::optional<std::string> NodeId(DEVINST node) {
  std::lock_guard<std::mutex> guard(NodesLock());
  const auto& nodes = Nodes();
  // Zero is not a node, and the largest valid number equals the size because numbering starts at
  // 1.
  if (node == 0 || node > nodes.size()) return std::nullopt;
  return nodes[node - 1];
}

// Runs `fn` on the live set behind `handle` with the set lock held; ERROR_INVALID_HANDLE when the
// handle is not a live list.
template <class Fn>
BOOL WithSet(HDEVINFO handle, Fn fn) {
  std::lock_guard<std::mutex> guard(SetsLock());
  // The cast pointer is only compared until the lookup succeeds, so a stale or made-up handle is
  // rejected without being dereferenced.
  auto* set = static_cast<DevInfoSet*>(handle);
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE || LiveSets().count(set) == 0) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  // Holding the lock here keeps another thread from destroying the set while fn uses it. The mutex
  // is not recursive, so fn must not call anything that takes SetsLock again, such as another
  // SetupDi function working on a list.
  return fn(*set);
}

// The member a SP_DEVINFO_DATA names (filled by SetupDiEnumDeviceInfo), or null with the last
// error set.
const DeviceRecord* MemberOf(const DevInfoSet& set, const SP_DEVINFO_DATA* data) {
  if (data == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  if (data->cbSize != sizeof(SP_DEVINFO_DATA)) {
    SetLastError(kErrorInvalidUserBuffer);
    return nullptr;
  }
  // Reserved holds the member index plus one, so a zeroed structure names no member. The DevInst
  // comparison also catches data from a different list: Reserved 2 is accepted only if devInst[1]
  // matches.
  ULONG_PTR member = data->Reserved;
  if (member == 0 || member > set.devices.size() || set.devInst[member - 1] != data->DevInst) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  // The pointer leads into the set, so it is valid only while WithSet holds the lock.
  return &set.devices[member - 1];
}

// Copies `value` (`size` bytes) out with the Windows size rules.
BOOL CopyOut(const char* value, DWORD size, PBYTE buffer, DWORD bufferSize, PDWORD requiredSize) {
  // The size is reported before the buffer checks, so a caller can ask with a null buffer and size
  // 0, get ERROR_INSUFFICIENT_BUFFER, and read the needed size. A null buffer with a non-zero size
  // is an error of its own.
  if (requiredSize) *requiredSize = size;
  if (buffer == nullptr && bufferSize != 0) {
    SetLastError(kErrorInvalidUserBuffer);
    return FALSE;
  }
  if (bufferSize < size) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  std::memcpy(buffer, value, size);
  return TRUE;
}

struct ClassName {
  const char* name;
  GUID guid;
};

// Setup classes every Windows machine knows, whether or not a device of the class is present.
constexpr ClassName kBuiltinClasses[] = {
    {"Net", GUID_DEVCLASS_NET},
    {"Ports", GUID_DEVCLASS_PORTS},
    {"System", GUID_DEVCLASS_SYSTEM},
    {"Modem", GUID_DEVCLASS_MODEM},
    {"USB", GUID_DEVCLASS_USB},
    {"Keyboard", {0x4D36E96B, 0xE325, 0x11CE, {0xBF, 0xC1, 0x08, 0x00, 0x2B, 0xE1, 0x03, 0x18}}},
    {"Mouse", {0x4D36E96F, 0xE325, 0x11CE, {0xBF, 0xC1, 0x08, 0x00, 0x2B, 0xE1, 0x03, 0x18}}},
    {"Display", {0x4D36E968, 0xE325, 0x11CE, {0xBF, 0xC1, 0x08, 0x00, 0x2B, 0xE1, 0x03, 0x18}}},
    {"DiskDrive", {0x4D36E967, 0xE325, 0x11CE, {0xBF, 0xC1, 0x08, 0x00, 0x2B, 0xE1, 0x03, 0x18}}},
    {"HIDClass", {0x745A17A0, 0x74D3, 0x11D0, {0xB6, 0xFE, 0x00, 0xA0, 0xC9, 0x0F, 0x57, 0xDA}}},
    {"Bluetooth", {0xE0CBF06C, 0xCD8B, 0x4647, {0xBB, 0x8A, 0x26, 0x3B, 0x43, 0xF0, 0xF9, 0x74}}},
};

}  // namespace

namespace detail {

// Accepts just the 38-character form with braces and dashes, in either letter case; other text
// gives nullopt rather than a partly filled GUID.
std::optional<GUID> ParseGuid(std::string_view text) {
  // {XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}
  if (text.size() != 38 || text.front() != '{' || text.back() != '}') return std::nullopt;
  auto hex = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  std::string digits;
  for (size_t i = 1; i + 1 < text.size(); ++i) {
    // Positions count the opening brace, so the groups of 8, 4, 4 and 4 digits end at 9, 14, 19
    // and 24. The next test rejects both a missing dash and a dash elsewhere.
    const bool dashHere = i == 9 || i == 14 || i == 19 || i == 24;
    if (dashHere != (text[i] == '-')) return std::nullopt;
    if (dashHere) continue;
    if (hex(text[i]) < 0) return std::nullopt;
    digits.push_back(text[i]);
  }
  // The digits now stand without dashes, 32 in all. Data1 takes 0 to 7, Data2 8 to 11, Data3 12 to
  // 15, and Data4 one byte per pair from 16 on. For example, the pair "C1" becomes 12 * 16 + 1 =
  // 193.
  auto value = [&](size_t from, size_t count) {
    std::uint64_t v = 0;
    for (size_t i = from; i < from + count; ++i) v = v * 16 + static_cast<std::uint64_t>(hex(digits[i]));
    return v;
  };
  GUID guid{};
  guid.Data1 = static_cast<std::uint32_t>(value(0, 8));
  guid.Data2 = static_cast<std::uint16_t>(value(8, 4));
  guid.Data3 = static_cast<std::uint16_t>(value(12, 4));
  for (size_t i = 0; i < 8; ++i) guid.Data4[i] = static_cast<std::uint8_t>(value(16 + 2 * i, 2));
  return guid;
}

std::string FormatGuid(const GUID& guid) {
  // 38 characters plus the terminating NUL.
  char text[39];
  std::snprintf(text, sizeof text, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", guid.Data1, guid.Data2,
                guid.Data3, guid.Data4[0], guid.Data4[1], guid.Data4[2], guid.Data4[3], guid.Data4[4], guid.Data4[5],
                guid.Data4[6], guid.Data4[7]);
  return text;
}

// Reads the file anew on each call and sets error only when it returns nullopt. A readable file
// without devices is a success with an empty vector.
std::optional<std::vector<DeviceRecord>> LoadDeviceList(DWORD& error) {
  auto root = LaptopRoot();
  if (!root) {
    error = ERROR_BAD_ENVIRONMENT;
    return std::nullopt;
  }
  auto ini = testbed::IniFile::Load(testbed::layout::DevicesFile(*root));
  if (!ini) {
    error = ERROR_FILE_NOT_FOUND;
    return std::nullopt;
  }
  // A non-zero fail_list in the ini file makes every listing fail, which lets a setup exercise the
  // callers' error path.
  if (ini->GetInt("devices", "fail_list", 0) != 0) {
    error = ERROR_GEN_FAILURE;
    return std::nullopt;
  }
  // Splits at commas, trims blanks and drops empty items, so "a, ,b" gives "a" and "b".
  auto split = [](const std::string& text) {
    std::vector<std::string> items;
    size_t start = 0;
    while (start <= text.size()) {
      size_t comma = text.find(',', start);
      if (comma == std::string::npos) comma = text.size();
      std::string item = text.substr(start, comma - start);
      // For an all-blank item the search returns npos and everything is erased. The next search
      // then returns npos too, and npos + 1 wraps to 0, which is a valid position in the empty
      // string.
      item.erase(0, item.find_first_not_of(" \t"));
      item.erase(item.find_last_not_of(" \t") + 1);
      if (!item.empty()) items.push_back(item);
      start = comma + 1;
    }
    return items;
  };
  std::vector<DeviceRecord> devices;
  for (const auto& section : ini->Sections()) {
    // Eight characters means "device." plus at least one more, so the general "devices" section
    // and a bare "device." are passed over.
    if (section.name.size() < 8 || !testbed::EqualsNoCase(section.name.substr(0, 7), "device.")) continue;
    auto get = [&](std::string_view key) { return ini->GetOr(section.name, key, ""); };
    DeviceRecord d;
    d.instanceId = get("instance_id");
    // A device without an id cannot be named by anyone; so is a second device with the same id.
    if (d.instanceId.empty()) continue;
    // The first section with an id wins, compared without case as in NodeFor; otherwise two
    // members of a list would share one DEVINST.
    bool duplicate = std::any_of(devices.begin(), devices.end(), [&](const DeviceRecord& other) {
      return testbed::EqualsNoCase(other.instanceId, d.instanceId);
    });
    if (duplicate) continue;
    d.hardwareIds = split(get("hardware_ids"));
    d.friendlyName = get("friendly_name");
    d.description = get("description");
    d.manufacturer = get("manufacturer");
    d.service = get("service");
    d.className = get("class");
    d.classGuid = ParseGuid(get("class_guid"));
    d.driverKey = get("driver_key");
    for (const auto& text : split(get("interfaces"))) {
      // An interface entry that is not a well-formed GUID is dropped, while the device itself
      // stays in the list.
      if (auto guid = ParseGuid(text)) d.interfaces.push_back(*guid);
    }
    // A device without the key counts as present.
    d.present = ini->GetInt(section.name, "present", 1) != 0;
    devices.push_back(std::move(d));
  }
  return devices;
}

}  // namespace detail

// Failure is reported as INVALID_HANDLE_VALUE, not null. A list with no matching devices is still
// a success, and its handle must be given to SetupDiDestroyDeviceInfoList. ClassGuid may be null
// only with DIGCF_ALLCLASSES, and it is compared with interfaces or with the setup class depending
// on DIGCF_DEVICEINTERFACE.
HDEVINFO SetupDiGetClassDevsA(const GUID* ClassGuid, PCSTR Enumerator, HWND, DWORD Flags) {
  if ((Flags & ~kKnownFlags) != 0) {
    SetLastError(kErrorInvalidFlags);
    return INVALID_HANDLE_VALUE;
  }
  const bool allClasses = (Flags & DIGCF_ALLCLASSES) != 0;
  const bool byInterface = (Flags & DIGCF_DEVICEINTERFACE) != 0;
  if (!allClasses && ClassGuid == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  DWORD error = ERROR_SUCCESS;
  auto devices = detail::LoadDeviceList(error);
  if (!devices) {
    SetLastError(error);
    return INVALID_HANDLE_VALUE;
  }
  // The added backslash makes the prefix match a whole path element: "USB" selects "USB\..." but
  // not "USBSTOR\...".
  std::string enumerator = Enumerator ? std::string(Enumerator) + "\\" : std::string();
  auto set = std::make_unique<DevInfoSet>();
  for (auto& d : *devices) {
    if ((Flags & DIGCF_PRESENT) && !d.present) continue;
    if (!enumerator.empty() &&
        (d.instanceId.size() < enumerator.size() ||
         !testbed::EqualsNoCase(std::string_view(d.instanceId).substr(0, enumerator.size()), enumerator))) {
      continue;
    }
    if (byInterface) {
      // In interface mode a device without interfaces is left out even when all classes are asked
      // for.
      if (d.interfaces.empty()) continue;
      if (!allClasses && std::find(d.interfaces.begin(), d.interfaces.end(), *ClassGuid) == d.interfaces.end()) {
        continue;
      }
    } else if (!allClasses && !(d.classGuid && *d.classGuid == *ClassGuid)) {
      continue;
    }
    // The node must be looked up before the record is moved on the next line, since the move may
    // leave instanceId empty.
    set->devInst.push_back(NodeFor(d.instanceId));
    set->devices.push_back(std::move(d));
  }
  std::lock_guard<std::mutex> guard(SetsLock());
  // The pointer is registered before release, so if insert throws, unique_ptr still owns the set
  // and frees it.
  LiveSets().insert(set.get());
  return set.release();
}

BOOL SetupDiDestroyDeviceInfoList(HDEVINFO DeviceInfoSet) {
  std::lock_guard<std::mutex> guard(SetsLock());
  auto* set = static_cast<DevInfoSet*>(DeviceInfoSet);
  // erase checks and removes in one step under the lock, so a second destroy of the same handle
  // fails here instead of deleting twice.
  if (DeviceInfoSet == nullptr || DeviceInfoSet == INVALID_HANDLE_VALUE || LiveSets().erase(set) == 0) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  delete set;
  return TRUE;
}

BOOL SetupDiEnumDeviceInfo(HDEVINFO DeviceInfoSet, DWORD MemberIndex, PSP_DEVINFO_DATA DeviceInfoData) {
  return WithSet(DeviceInfoSet, [&](DevInfoSet& set) -> BOOL {
    if (DeviceInfoData == nullptr) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return FALSE;
    }
    if (DeviceInfoData->cbSize != sizeof(SP_DEVINFO_DATA)) {
      SetLastError(kErrorInvalidUserBuffer);
      return FALSE;
    }
    // This is how a caller counting up from 0 learns that the list has ended; an empty list
    // reports it at index 0.
    if (MemberIndex >= set.devices.size()) {
      SetLastError(ERROR_NO_MORE_ITEMS);
      return FALSE;
    }
    const auto& d = set.devices[MemberIndex];
    DeviceInfoData->ClassGuid = d.classGuid.value_or(GUID{});
    DeviceInfoData->DevInst = set.devInst[MemberIndex];
    // MemberOf reads this back, together with DevInst, to find the member again.
    DeviceInfoData->Reserved = static_cast<ULONG_PTR>(MemberIndex) + 1;
    return TRUE;
  });
}

BOOL SetupDiGetDeviceInstanceIdA(HDEVINFO DeviceInfoSet, PSP_DEVINFO_DATA DeviceInfoData, PSTR DeviceInstanceId,
                                 DWORD DeviceInstanceIdSize, PDWORD RequiredSize) {
  return WithSet(DeviceInfoSet, [&](DevInfoSet& set) -> BOOL {
    const DeviceRecord* d = MemberOf(set, DeviceInfoData);
    if (!d) return FALSE;
    // The size includes the NUL, unlike the length that CM_Get_Device_ID_Size reports.
    return CopyOut(d->instanceId.c_str(), static_cast<DWORD>(d->instanceId.size() + 1),
                   reinterpret_cast<PBYTE>(DeviceInstanceId), DeviceInstanceIdSize, RequiredSize);
  });
}

BOOL SetupDiGetDeviceRegistryPropertyA(HDEVINFO DeviceInfoSet, PSP_DEVINFO_DATA DeviceInfoData, DWORD Property,
                                       PDWORD PropertyRegDataType, PBYTE PropertyBuffer, DWORD PropertyBufferSize,
                                       PDWORD RequiredSize) {
  return WithSet(DeviceInfoSet, [&](DevInfoSet& set) -> BOOL {
    const DeviceRecord* d = MemberOf(set, DeviceInfoData);
    if (!d) return FALSE;
    if (Property >= kLastProperty) {
      SetLastError(kErrorInvalidRegProperty);
      return FALSE;
    }
    std::string value;  // with its NULs
    DWORD type = kRegSz;
    // An empty property leaves value empty, which is reported below as ERROR_INVALID_DATA instead
    // of as an empty string.
    auto text = [&](const std::string& s) {
      if (!s.empty()) value = s + '\0';
    };
    switch (Property) {
      case SPDRP_HARDWAREID:
        type = kRegMultiSz;
        // Each id gets its own NUL and the list one more at the end: "A" and "BC" become A, NUL,
        // B, C, NUL, NUL, six bytes. With no ids nothing is added, so the property counts as
        // absent.
        for (const auto& id : d->hardwareIds) value += id + '\0';
        if (!value.empty()) value += '\0';
        break;
      case SPDRP_FRIENDLYNAME:
        text(d->friendlyName);
        break;
      case SPDRP_DEVICEDESC:
        // A device without a description reports its friendly name here.
        text(d->description.empty() ? d->friendlyName : d->description);
        break;
      case SPDRP_MFG:
        text(d->manufacturer);
        break;
      case SPDRP_SERVICE:
        text(d->service);
        break;
      case SPDRP_DRIVER:
        text(d->driverKey);
        break;
      case SPDRP_CLASS:
        text(d->className);
        break;
      case SPDRP_CLASSGUID:
        if (d->classGuid) text(testbed::ToLowerAscii(detail::FormatGuid(*d->classGuid)));
        break;
      default:
        break;
    }
    if (value.empty()) {
      SetLastError(ERROR_INVALID_DATA);
      return FALSE;
    }
    if (PropertyRegDataType) *PropertyRegDataType = type;
    // The data type is already stored at this point, so a size query learns both type and length.
    return CopyOut(value.data(), static_cast<DWORD>(value.size()), PropertyBuffer, PropertyBufferSize, RequiredSize);
  });
}

BOOL SetupDiClassGuidsFromNameA(PCSTR ClassName, LPGUID ClassGuidList, DWORD ClassGuidListSize, PDWORD RequiredSize) {
  if (ClassName == nullptr || RequiredSize == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (ClassGuidList == nullptr && ClassGuidListSize != 0) {
    SetLastError(kErrorInvalidUserBuffer);
    return FALSE;
  }
  std::vector<GUID> found;
  auto add = [&](const GUID& guid) {
    // A class can be both built in and named by several devices; each GUID is to be counted once.
    if (std::find(found.begin(), found.end(), guid) == found.end()) found.push_back(guid);
  };
  for (const auto& c : kBuiltinClasses) {
    if (testbed::EqualsNoCase(c.name, ClassName)) add(c.guid);
  }
  // Classes that only this laptop's devices name.
  DWORD ignored = 0;
  // A failed load is ignored, so the built-in names still resolve without a readable device file.
  if (auto devices = detail::LoadDeviceList(ignored)) {
    for (const auto& d : *devices) {
      if (d.classGuid && testbed::EqualsNoCase(d.className, ClassName)) add(*d.classGuid);
    }
  }
  *RequiredSize = static_cast<DWORD>(found.size());
  // An unknown name finds nothing, and 0 < 0 is false, so the call succeeds with a required size
  // of 0.
  if (ClassGuidListSize < found.size()) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  std::copy(found.begin(), found.end(), ClassGuidList);
  return TRUE;
}

// The CM functions report through their return value and do not set the last error. The length
// excludes the NUL, so a caller needs one byte more for a terminated string, and it is 0 after any
// failure past the null check.
CONFIGRET CM_Get_Device_ID_Size(ULONG* pulLen, DEVINST dnDevInst, ULONG ulFlags) {
  if (pulLen == nullptr) return CR_INVALID_POINTER;
  *pulLen = 0;
  if (ulFlags != 0) return CR_INVALID_FLAG;
  auto id = NodeId(dnDevInst);
  if (!id) return CR_INVALID_DEVNODE;
  *pulLen = static_cast<ULONG>(id->size());
  return CR_SUCCESS;
}

CONFIGRET CM_Get_Device_IDA(DEVINST dnDevInst, PSTR Buffer, ULONG BufferLen, ULONG ulFlags) {
  if (Buffer == nullptr) return CR_INVALID_POINTER;
  if (ulFlags != 0) return CR_INVALID_FLAG;
  auto id = NodeId(dnDevInst);
  if (!id) return CR_INVALID_DEVNODE;
  // An id that exactly fills the buffer is accepted, but then no NUL is written: a 10-character id
  // fits in 10 bytes unterminated and needs 11 to be terminated.
  if (id->size() > BufferLen) return CR_BUFFER_SMALL;
  std::memcpy(Buffer, id->data(), id->size());
  if (id->size() < BufferLen) Buffer[id->size()] = '\0';
  return CR_SUCCESS;
}

}  // namespace plat
