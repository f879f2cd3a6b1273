// Device enumeration: the setup API's device information lists (present devices with their
// instance ids, hardware ids, friendly names, setup classes, driver keys and device interfaces)
// and the configuration manager's device-id calls.
#pragma once

#include "plat/compiler.h"
#include "plat/errors.h"
#include "plat/types.h"

namespace plat {

using HDEVINFO = void*;
using DEVINST = DWORD;
using DEVNODE = DWORD;
using CONFIGRET = DWORD;
using PCSTR = const char*;
using PSTR = char*;
using LPGUID = GUID*;

struct SP_DEVINFO_DATA {
  DWORD cbSize;  // must be sizeof(SP_DEVINFO_DATA)
  GUID ClassGuid;
  DWORD DevInst;
  ULONG_PTR Reserved;
};
using PSP_DEVINFO_DATA = SP_DEVINFO_DATA*;

// SetupDiGetClassDevsA flags.
inline constexpr DWORD DIGCF_DEFAULT = 0x00000001;
inline constexpr DWORD DIGCF_PRESENT = 0x00000002;
inline constexpr DWORD DIGCF_ALLCLASSES = 0x00000004;
inline constexpr DWORD DIGCF_PROFILE = 0x00000008;
inline constexpr DWORD DIGCF_DEVICEINTERFACE = 0x00000010;

// Device registry properties.
inline constexpr DWORD SPDRP_DEVICEDESC = 0x00000000;
inline constexpr DWORD SPDRP_HARDWAREID = 0x00000001;
inline constexpr DWORD SPDRP_COMPATIBLEIDS = 0x00000002;
inline constexpr DWORD SPDRP_SERVICE = 0x00000004;
inline constexpr DWORD SPDRP_CLASS = 0x00000007;
inline constexpr DWORD SPDRP_CLASSGUID = 0x00000008;
inline constexpr DWORD SPDRP_DRIVER = 0x00000009;
inline constexpr DWORD SPDRP_MFG = 0x0000000B;
inline constexpr DWORD SPDRP_FRIENDLYNAME = 0x0000000C;

// Configuration manager results.
inline constexpr CONFIGRET CR_SUCCESS = 0x00000000;
inline constexpr CONFIGRET CR_DEFAULT = 0x00000001;
inline constexpr CONFIGRET CR_OUT_OF_MEMORY = 0x00000002;
inline constexpr CONFIGRET CR_INVALID_POINTER = 0x00000003;
inline constexpr CONFIGRET CR_INVALID_FLAG = 0x00000004;
inline constexpr CONFIGRET CR_INVALID_DEVNODE = 0x00000005;
inline constexpr CONFIGRET CR_INVALID_DEVINST = CR_INVALID_DEVNODE;
inline constexpr CONFIGRET CR_NO_SUCH_DEVNODE = 0x0000000D;
inline constexpr CONFIGRET CR_FAILURE = 0x00000013;
inline constexpr CONFIGRET CR_BUFFER_SMALL = 0x0000001A;

// Setup classes and device interface classes.
inline constexpr GUID GUID_DEVCLASS_NET = {0x4D36E972, 0xE325, 0x11CE, {0xBF, 0xC1, 0x08, 0x00, 0x2B, 0xE1, 0x03, 0x18}};
inline constexpr GUID GUID_DEVCLASS_PORTS = {0x4D36E978, 0xE325, 0x11CE, {0xBF, 0xC1, 0x08, 0x00, 0x2B, 0xE1, 0x03, 0x18}};
inline constexpr GUID GUID_DEVCLASS_SYSTEM = {0x4D36E97D, 0xE325, 0x11CE, {0xBF, 0xC1, 0x08, 0x00, 0x2B, 0xE1, 0x03, 0x18}};
inline constexpr GUID GUID_DEVCLASS_MODEM = {0x4D36E96D, 0xE325, 0x11CE, {0xBF, 0xC1, 0x08, 0x00, 0x2B, 0xE1, 0x03, 0x18}};
inline constexpr GUID GUID_DEVCLASS_USB = {0x36FC9E60, 0xC465, 0x11CF, {0x80, 0x56, 0x44, 0x45, 0x53, 0x54, 0x00, 0x00}};
inline constexpr GUID GUID_DEVINTERFACE_NET = {0xCAC88484, 0x7515, 0x4C03, {0x82, 0xE6, 0x71, 0xA8, 0x7A, 0xBA, 0xC3, 0x61}};
inline constexpr GUID GUID_DEVINTERFACE_COMPORT = {0x86E0D1E0, 0x8089, 0x11D0, {0x9C, 0xE4, 0x08, 0x00, 0x3E, 0x30, 0x1F, 0x73}};

// Lists devices. ClassGuid selects a setup class, or with DIGCF_DEVICEINTERFACE a device
// interface class; DIGCF_ALLCLASSES takes every class (ClassGuid is then ignored); DIGCF_PRESENT
// keeps only present devices; Enumerator ("USB", "PCI", ...) keeps devices whose instance id
// begins with it. Returns INVALID_HANDLE_VALUE and sets the last error when the list cannot be
// made.
PLAT_API HDEVINFO SetupDiGetClassDevsA(const GUID* ClassGuid, PCSTR Enumerator, HWND hwndParent, DWORD Flags);
PLAT_API BOOL SetupDiDestroyDeviceInfoList(HDEVINFO DeviceInfoSet);
// Fills DeviceInfoData (whose cbSize must be set) for member MemberIndex; ERROR_NO_MORE_ITEMS past
// the end.
PLAT_API BOOL SetupDiEnumDeviceInfo(HDEVINFO DeviceInfoSet, DWORD MemberIndex, PSP_DEVINFO_DATA DeviceInfoData);
// RequiredSize (optional) receives the id's size including its NUL; ERROR_INSUFFICIENT_BUFFER when
// the buffer is smaller.
PLAT_API BOOL SetupDiGetDeviceInstanceIdA(HDEVINFO DeviceInfoSet, PSP_DEVINFO_DATA DeviceInfoData, PSTR DeviceInstanceId,
                                          DWORD DeviceInstanceIdSize, PDWORD RequiredSize);
// Reads a property: SPDRP_HARDWAREID (REG_MULTI_SZ), SPDRP_FRIENDLYNAME, SPDRP_DEVICEDESC,
// SPDRP_DRIVER, SPDRP_CLASS, SPDRP_CLASSGUID (REG_SZ). ERROR_INVALID_DATA when the device has no
// such property, ERROR_INSUFFICIENT_BUFFER (RequiredSize set) when the buffer is too small.
PLAT_API BOOL SetupDiGetDeviceRegistryPropertyA(HDEVINFO DeviceInfoSet, PSP_DEVINFO_DATA DeviceInfoData, DWORD Property,
                                                PDWORD PropertyRegDataType, PBYTE PropertyBuffer, DWORD PropertyBufferSize,
                                                PDWORD RequiredSize);
// The setup classes of a name ("Ports", "Net", ...). An unknown name succeeds with RequiredSize 0.
PLAT_API BOOL SetupDiClassGuidsFromNameA(PCSTR ClassName, LPGUID ClassGuidList, DWORD ClassGuidListSize, PDWORD RequiredSize);

// Length of a device's instance id without its NUL.
PLAT_API CONFIGRET CM_Get_Device_ID_Size(ULONG* pulLen, DEVINST dnDevInst, ULONG ulFlags);
// Copies the instance id; a NUL follows when it fits. CR_BUFFER_SMALL when the id is longer than
// BufferLen.
PLAT_API CONFIGRET CM_Get_Device_IDA(DEVINST dnDevInst, PSTR Buffer, ULONG BufferLen, ULONG ulFlags);

}  // namespace plat
