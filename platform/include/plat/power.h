// Power notifications for services: power-setting change notifications (the console display
// state) registered on a service status handle. They reach the service's control handler as
// SERVICE_CONTROL_POWEREVENT with event type PBT_POWERSETTINGCHANGE and a POWERBROADCAST_SETTING
// as event data; suspend and resume arrive as PBT_APMSUSPEND and PBT_APMRESUMEAUTOMATIC to every
// service that accepts SERVICE_ACCEPT_POWEREVENT.
#pragma once

#include "plat/compiler.h"
#include "plat/service.h"
#include "plat/types.h"
#include "protocol/win32_codes.h"

// The numbers the testbed speaks too (the `using win32::` names below) are defined once, in
// protocol/win32_codes.h.
namespace plat {

// Power events (the event type of SERVICE_CONTROL_POWEREVENT).
using win32::PBT_APMQUERYSUSPEND;
using win32::PBT_APMSUSPEND;
using win32::PBT_APMRESUMESUSPEND;
using win32::PBT_APMPOWERSTATUSCHANGE;
using win32::PBT_APMRESUMEAUTOMATIC;
using win32::PBT_POWERSETTINGCHANGE;

// Recipient kinds for the registration.
inline constexpr DWORD DEVICE_NOTIFY_WINDOW_HANDLE = 0x00000000;
inline constexpr DWORD DEVICE_NOTIFY_SERVICE_HANDLE = 0x00000001;

// The console display: data is a DWORD, 0 off, 1 on, 2 dimmed.
inline constexpr GUID GUID_CONSOLE_DISPLAY_STATE = {0x6FE69556, 0x704A, 0x47A0, {0x8F, 0x24, 0xC2, 0x8D, 0x93, 0x6F, 0xDA, 0x47}};
inline constexpr GUID GUID_MONITOR_POWER_ON = {0x02731015, 0x4510, 0x4526, {0x99, 0xE6, 0xE5, 0xA1, 0x7E, 0xBD, 0x1A, 0xEA}};

struct POWERBROADCAST_SETTING {
  GUID PowerSetting;
  DWORD DataLength;
  UCHAR Data[1];
};
using PPOWERBROADCAST_SETTING = POWERBROADCAST_SETTING*;

// Registers for changes of one power setting. With DEVICE_NOTIFY_SERVICE_HANDLE, hRecipient is
// the SERVICE_STATUS_HANDLE of a service of this process; the current value is delivered once at
// once, as Windows does, and every change after it. Window recipients are not supported here
// (ERROR_INVALID_PARAMETER); an unknown service handle gives ERROR_INVALID_HANDLE.
PLAT_API HPOWERNOTIFY RegisterPowerSettingNotification(HANDLE hRecipient, const GUID* PowerSettingGuid, DWORD Flags);
PLAT_API BOOL UnregisterPowerSettingNotification(HPOWERNOTIFY Handle);

}  // namespace plat
