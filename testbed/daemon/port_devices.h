// The module's COM port devices in the laptop's device list (devices/devices.ini): the "Ports"
// devices whose friendly name ends in "(COMn)" for one of the module's port numbers.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace testbed::daemon {

// Sets present=1 or 0 on each such device; the file is rewritten only when a value changes.
// False (with `error`) when the list cannot be read or written.
bool SetPortDevicesPresent(const std::filesystem::path& root, const std::vector<int>& numbers, bool present,
                           std::string& error);

}  // namespace testbed::daemon
