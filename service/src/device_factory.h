// CDPRDeviceFactory: finds the laptop's modem among the Mobile Broadband interfaces and makes the
// device back-end for it.
#pragma once

#include <string>

#include "device_backend.h"
#include "plat/errors.h"

class CDPRDeviceFactory {
 public:
  virtual ~CDPRDeviceFactory() = default;
  virtual std::string GetSystemId() = 0;
  // A new back-end that the caller owns, or null.
  virtual CWWANDevice* CreateWWANDevice() = 0;

 protected:
  // Initialises COM on the calling thread for the multithreaded apartment; logs a failure by name.
  static plat::HRESULT InitCom();
};
