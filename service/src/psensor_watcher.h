// CWatcherPSensor: follows the proximity sensor through the power-management service's "Type2"
// notification value and reads the sensor from the driver.
#pragma once

#include "watcher.h"

class CWatcherPSensor : public CWatcher {
 public:
  CWatcherPSensor() = default;
  ~CWatcherPSensor() override;

  void Start() override;
  // 1 object near, 0 not near, -1 the reading failed.
  int GetState() override;

  // How long the watcher waits (scaled) before asking a driver that did not answer again.
  static constexpr plat::DWORD kDriverRetryMs = 1000;

 protected:
  plat::DWORD Run(plat::ULONG_PTR parameter) override;

 private:
  void HandlePSensorNotificationEvent();
};
