// The walk over the Mobile Broadband interfaces that finds the modem: for each interface, the
// device instance id of its network adapter, logged with the caller's tag.
#pragma once

#include <functional>
#include <string>

#include "plat/types.h"

inline constexpr char kModemAdapterPattern[] = "USB\\VID_5A3D&PID_0D27";

// Calls `onInterface(interfaceId, adapterInstanceId)` for every interface whose adapter is found,
// in the manager's order. The caller has initialised COM. Logs failures under `tag`.
void WalkMbnInterfaces(const char* tag,
                       const std::function<void(const std::u16string& interfaceId, const char* adapterId)>& onInterface);
