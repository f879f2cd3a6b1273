// Power-setting notifications registered on a service status handle: the daemon delivers them to
// the service's control handler (SERVICE_CONTROL_POWEREVENT, PBT_POWERSETTINGCHANGE).
#include <array>
#include <cstring>
#include <string>

#include "internal/testbedd_client.h"
#include "plat/errors.h"
#include "plat/power.h"
#include "protocol/wire.h"

namespace plat {

namespace wire = testbed::wire;

namespace {
// Registration handles carry the daemon's registration id above this tag, so that no small
// integer or stray pointer passes for one.
constexpr std::uintptr_t kTag = 0x5057524E00000000ull;  // "PWRN"
}  // namespace

HPOWERNOTIFY RegisterPowerSettingNotification(HANDLE recipient, const GUID* setting, DWORD flags) {
  if (setting == nullptr || flags != DEVICE_NOTIFY_SERVICE_HANDLE) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  std::string name;
  if (!detail::ServiceNameForStatusHandle(recipient, name)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  std::array<std::uint8_t, 16> guid{};
  wire::Writer g;
  g.U32(setting->Data1).U16(setting->Data2).U16(setting->Data3);
  std::memcpy(guid.data(), g.Data().data(), 8);
  std::memcpy(guid.data() + 8, setting->Data4, 8);
  wire::Writer w;
  w.Str(name).Guid(guid);
  detail::TestbeddReply reply;
  if (!detail::TestbeddClient::Instance().Call(wire::kScRegisterPowerSetting, w.Take(), reply)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  if (reply.status != 0) {
    SetLastError(reply.status);
    return nullptr;
  }
  wire::Reader r(reply.fields);
  std::uint32_t id = r.U32();
  if (!r.Done() || id == 0) {
    SetLastError(ERROR_INVALID_DATA);
    return nullptr;
  }
  return reinterpret_cast<HPOWERNOTIFY>(kTag | id);
}

BOOL UnregisterPowerSettingNotification(HPOWERNOTIFY handle) {
  auto value = reinterpret_cast<std::uintptr_t>(handle);
  if ((value & ~std::uintptr_t{0xFFFFFFFF}) != kTag || (value & 0xFFFFFFFF) == 0) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  detail::TestbeddReply reply;
  if (!detail::TestbeddClient::Instance().Call(wire::kScUnregisterPowerSetting,
                                               wire::Writer().U32(static_cast<std::uint32_t>(value)).Take(), reply) ||
      reply.status != 0) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  return TRUE;
}

}  // namespace plat
