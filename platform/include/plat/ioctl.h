// Device I/O control codes: the CTL_CODE layout and the codes of the laptop's power-management
// driver ("\\.\ZQXPMDRV"). DeviceIoControl itself is declared with the file calls.
#pragma once

#include "plat/types.h"

namespace plat {

inline constexpr DWORD METHOD_BUFFERED = 0;
inline constexpr DWORD METHOD_IN_DIRECT = 1;
inline constexpr DWORD METHOD_OUT_DIRECT = 2;
inline constexpr DWORD METHOD_NEITHER = 3;
inline constexpr DWORD FILE_ANY_ACCESS = 0;
inline constexpr DWORD FILE_READ_ACCESS = 1;
inline constexpr DWORD FILE_WRITE_ACCESS = 2;
inline constexpr DWORD FILE_DEVICE_UNKNOWN = 0x00000022;

inline constexpr DWORD CTL_CODE(DWORD deviceType, DWORD function, DWORD method, DWORD access) {
  return (deviceType << 16) | (access << 14) | (function << 2) | method;
}

// Power-management driver: 4-byte input, 4-byte output.
// Sensor query (input 0): bit 0 a proximity sensor is present, bit 1 an object is near.
inline constexpr DWORD IOCTL_ZQXPM_SENSOR_QUERY = CTL_CODE(FILE_DEVICE_UNKNOWN, 0x9A4, METHOD_BUFFERED, FILE_ANY_ACCESS);
// Coolvane query (input 3: bit 17 the feature is present; input 2: bit 17 the state is not stable).
inline constexpr DWORD IOCTL_ZQXPM_COOLVANE_QUERY = CTL_CODE(FILE_DEVICE_UNKNOWN, 0x9C3, METHOD_BUFFERED, FILE_ANY_ACCESS);
static_assert(IOCTL_ZQXPM_SENSOR_QUERY == 0x222690);
static_assert(IOCTL_ZQXPM_COOLVANE_QUERY == 0x22270C);

}  // namespace plat
