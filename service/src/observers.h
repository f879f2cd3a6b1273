// The service's observer interfaces: what subjects tell the objects that watch them.
#pragma once

#include "plat/errors.h"
#include "plat/types.h"

#include "plat/mbn.h"

using plat::IMbnDeviceService;
using plat::IMbnInterface;
using plat::IMbnRadio;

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

// Events of the Mobile Broadband API, passed on unchanged by the service's event sinks.
class IObsvrMbnRadioEvents {
 public:
  virtual ~IObsvrMbnRadioEvents() = default;
  virtual plat::HRESULT OnSetSoftwareRadioStateComplete(IMbnRadio* radio, plat::ULONG requestID,
                                                        plat::HRESULT status) = 0;
};

class IObsvrMbnInterfaceMgrEvents {
 public:
  virtual ~IObsvrMbnInterfaceMgrEvents() = default;
  virtual plat::HRESULT OnInterfaceArrival(IMbnInterface* newInterface) = 0;
  virtual plat::HRESULT OnInterfaceRemoval(IMbnInterface* oldInterface) = 0;
};

class IObsvrMbnSink {
 public:
  virtual plat::HRESULT OnOpenCommandSessionComplete(IMbnDeviceService* deviceService, plat::HRESULT status,
                                                     plat::ULONG requestID) = 0;
  virtual plat::HRESULT OnSetCommandComplete(IMbnDeviceService* deviceService, plat::ULONG responseID,
                                             plat::SAFEARRAY* deviceServiceData, plat::HRESULT status,
                                             plat::ULONG requestID) = 0;
  virtual plat::HRESULT OnQueryCommandComplete(IMbnDeviceService* deviceService, plat::ULONG responseID,
                                               plat::SAFEARRAY* deviceServiceData, plat::HRESULT status,
                                               plat::ULONG requestID) = 0;
  virtual plat::HRESULT OnCloseCommandSessionComplete(IMbnDeviceService* deviceService, plat::HRESULT status,
                                                      plat::ULONG requestID) = 0;

 protected:
  ~IObsvrMbnSink() = default;
};
