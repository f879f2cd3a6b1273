// The laptop's power-management driver, "\\.\ZQXPMDRV". Its state lives in
// <root>/driver/zqxpmdrv.ini and is read afresh at each open and each control, so `testbed
// psensor` and `testbed coolvane` change what the next query answers.
//
//   sensor query      0x222690, in 0: bit 0 a proximity sensor is present, bit 1 an object is near
//   Coolvane query    0x22270C, in 3: bit 17 the Coolvane feature is present
//                               in 2: bit 17 the Coolvane state is not stable
//
// Each control takes exactly 4 bytes in and at least 4 bytes out (it writes 4).
#include <cstring>
#include <optional>

#include "protocol/ini.h"
#include "protocol/layout.h"
#include "internal/io_object.h"
#include "internal/laptop.h"
#include "plat/ioctl.h"

namespace plat::detail {

namespace {

constexpr DWORD kSensorPresent = 0x1;
constexpr DWORD kObjectNear = 0x2;
constexpr DWORD kCoolvaneBit = 0x20000;
constexpr DWORD kCoolvaneStateInput = 2;
constexpr DWORD kCoolvaneCapabilityInput = 3;

std::optional<testbed::IniFile> LoadDriverState() {
  auto root = LaptopRoot();
  if (!root) return std::nullopt;
  return testbed::IniFile::Load(testbed::layout::DriverStateFile(*root));
}

bool Flag(const testbed::IniFile& state, const char* key) { return state.GetInt("driver", key, 0) != 0; }

class PowerDriver : public IoObject {
 public:
  BOOL Control(DWORD code, const void* in, DWORD inSize, void* out, DWORD outSize, DWORD* returned,
               OVERLAPPED*) override {
    if (returned) *returned = 0;
    auto state = LoadDriverState();
    if (!state) {
      // The laptop folder went away under an open handle.
      SetLastError(ERROR_DEVICE_NOT_CONNECTED);
      return FALSE;
    }
    if (Flag(*state, "fail_control")) {
      SetLastError(ERROR_GEN_FAILURE);
      return FALSE;
    }
    if (code != IOCTL_ZQXPM_SENSOR_QUERY && code != IOCTL_ZQXPM_COOLVANE_QUERY) {
      SetLastError(ERROR_INVALID_FUNCTION);
      return FALSE;
    }
    if (in == nullptr || inSize != sizeof(DWORD) || out == nullptr || outSize < sizeof(DWORD)) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return FALSE;
    }
    DWORD input = 0;
    std::memcpy(&input, in, sizeof input);
    DWORD answer = 0;
    const bool sensor = Flag(*state, "sensor_present");
    const bool coolvane = Flag(*state, "coolvane_present");
    if (code == IOCTL_ZQXPM_SENSOR_QUERY) {
      if (input != 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
      }
      if (sensor) answer = kSensorPresent | (Flag(*state, "near") ? kObjectNear : 0);
    } else if (input == kCoolvaneCapabilityInput) {
      if (coolvane) answer = kCoolvaneBit;
    } else if (input == kCoolvaneStateInput) {
      // A driver without the feature refuses the state query rather than report a state.
      if (!coolvane) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return FALSE;
      }
      if (Flag(*state, "coolvane_unstable")) answer = kCoolvaneBit;
    } else {
      SetLastError(ERROR_INVALID_PARAMETER);
      return FALSE;
    }
    std::memcpy(out, &answer, sizeof answer);
    if (returned) *returned = sizeof answer;
    return TRUE;
  }
};

}  // namespace

std::shared_ptr<IoObject> OpenPowerDriver(DWORD& error) {
  auto state = LoadDriverState();
  if (!state) {
    error = ERROR_FILE_NOT_FOUND;
    return nullptr;
  }
  if (Flag(*state, "fail_open")) {
    error = ERROR_ACCESS_DENIED;
    return nullptr;
  }
  error = ERROR_SUCCESS;
  return std::make_shared<PowerDriver>();
}

}  // namespace plat::detail
