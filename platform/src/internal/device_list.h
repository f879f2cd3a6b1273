// The laptop's device list as the setup API reads it, for the platform areas that need a device's
// details without a device information list. Internal to the platform layer.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "plat/types.h"

namespace plat::detail {

struct DeviceRecord {
  std::string instanceId;
  std::vector<std::string> hardwareIds;
  std::string friendlyName;
  std::string description;
  std::string manufacturer;
  std::string service;
  std::string className;
  std::optional<GUID> classGuid;
  std::string driverKey;
  std::vector<GUID> interfaces;
  bool present = true;
};

// Reads <root>/devices/devices.ini afresh, in file order. Sections without an instance id, and
// later sections repeating an id, are left out. Sets `error` and returns nothing when TESTBED_ROOT
// is unset (ERROR_BAD_ENVIRONMENT), the file cannot be read (ERROR_FILE_NOT_FOUND) or the listing
// is made to fail ([devices] fail_list=1: ERROR_GEN_FAILURE).
std::optional<std::vector<DeviceRecord>> LoadDeviceList(DWORD& error);

// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" in either case; nothing for any other text.
std::optional<GUID> ParseGuid(std::string_view text);
// Upper-case braced form.
std::string FormatGuid(const GUID& guid);

}  // namespace plat::detail
