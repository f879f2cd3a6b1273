// CDPRZelt1DeviceFactory: the device factory of the Wendrick and Bellhorn laptops.
#pragma once

#include <string>

#include "device_factory.h"

class CDPRZelt1DeviceFactory : public CDPRDeviceFactory {
 public:
  explicit CDPRZelt1DeviceFactory(const std::string& systemId) : m_strSystemId(systemId) {}
  std::string GetSystemId() override { return m_strSystemId; }
  // Waits 5 s, then makes a back-end for the last interface whose adapter is the modem's.
  CWWANDevice* CreateWWANDevice() override;
  // True when the hardware id begins with the pattern, compared without regard to case.
  static bool IsSupportedMBNDevice(const char* hardwareId, const char* pattern);

 private:
  std::string m_strSystemId;
};
