// CWWANDevice: the device back-end through which the service switches the modem's body-SAR power
// reduction on or off.
#pragma once

#include <string>

#include "plat/types.h"

class CWWANDevice {
 public:
  // Interface ids are braced GUIDs: 38 characters and a NUL.
  static constexpr size_t kInterfaceIdChars = 39;

  explicit CWWANDevice(const plat::WCHAR* interfaceId);
  virtual ~CWWANDevice() = default;
  CWWANDevice(const CWWANDevice&) = delete;
  CWWANDevice& operator=(const CWWANDevice&) = delete;

  // The hardware radio of the interface: 1 on, 0 off, -1 not determined.
  virtual plat::INT GetHardwareRadioState();
  // The mobile country code of the registered network (or the "SetCountryCode" setting), or empty.
  virtual std::string GetCountryCode();
  // Non-zero when the back-end can take commands.
  virtual plat::INT IsReady() = 0;
  // Applies the state: 0 off, 1 on; any other value does nothing.
  virtual plat::INT RunDPRHandler(plat::BYTE state) = 0;
  virtual plat::INT DPRFunction() = 0;
  virtual plat::INT GetCAPUmts() = 0;
  virtual plat::INT GetCAPGprsEdge() = 0;
  virtual plat::INT GetCAPReserved() = 0;
  // The modem may have changed its power-reduction state by itself (its interface arrived again,
  // its radio came back): what the back-end knew of that state no longer counts.
  virtual void ForgetModemState() {}

  const plat::WCHAR* GetInterfaceId() const { return m_szInterfaceId; }

  // A DWORD under HKLM\SYSTEM\CurrentControlSet\Services\VELMAR.DARUVI\Parameters\DPR, or -1.
  static plat::DWORD ReadDprDword(const char* name);

 protected:
  plat::WCHAR m_szInterfaceId[kInterfaceIdChars] = {};
};
