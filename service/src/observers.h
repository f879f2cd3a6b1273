// The service's observer interfaces: what subjects tell the objects that watch them.
#pragma once

#include "plat/errors.h"
#include "plat/types.h"

struct IMbnRadio;
struct IMbnInterface;
struct IMbnDeviceService;

namespace plat {
struct SAFEARRAY;
}

// Proximity and Coolvane changes. State: 0 proximity off or DPR off, 1 proximity on, 2 evaluate
// again from the current readings.
class IObsvrPSensor {
 public:
  virtual ~IObsvrPSensor() = default;
  virtual void OnStateChange(int state) = 0;
};

// A Mobile Broadband interface arrived or the radio came on.
class IObsvrWlanAndMbnNotification {
 public:
  virtual ~IObsvrWlanAndMbnNotification() = default;
  virtual void OnNotify() = 0;
};
