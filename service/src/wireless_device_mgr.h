// CWirelessDeviceMgr: the process-wide subscriber to the Mobile Broadband API's interface, radio
// and registration events. It tells its observers when a Mobile Broadband interface arrived or a
// software radio change completed while the hardware radio is on.
#pragma once

#include "mbn_sinks.h"
#include "observers.h"
#include "plat/atl.h"
#include "watch_service.h"

class CWirelessDeviceMgr : public CWatchService<IObsvrWlanAndMbnNotification>,
                           public IObsvrMbnRadioEvents,
                           public IObsvrMbnInterfaceMgrEvents {
 public:
  static CWirelessDeviceMgr* GetInstance();
  ~CWirelessDeviceMgr() override;

  using CWatchService<IObsvrWlanAndMbnNotification>::Stop;
  void Start() override;
  void Stop() override;

  plat::HRESULT OnSetSoftwareRadioStateComplete(plat::IMbnRadio* radio, plat::ULONG requestID,
                                                plat::HRESULT status) override;
  plat::HRESULT OnInterfaceArrival(plat::IMbnInterface* newInterface) override;
  plat::HRESULT OnInterfaceRemoval(plat::IMbnInterface* oldInterface) override;

 private:
  // One subscription: the sink, the connection point and the cookie.
  struct Subscription {
    plat::CComPtr<plat::IUnknown> sink;
    plat::CComPtr<plat::IConnectionPoint> connectionPoint;
    plat::DWORD cookie = 0;
    // Empties the sink's observer list; set while the sink is advised.
    void (*detach)(plat::IUnknown* sink) = nullptr;
  };

  CWirelessDeviceMgr() = default;
  void NotifyObservers();
  template <class Sink, class Events>
  void Subscribe(Subscription& record, void (*attach)(Sink*, CWirelessDeviceMgr*));
  void Unsubscribe(Subscription& record);

  Subscription m_radio;
  Subscription m_interfaceMgr;
  Subscription m_registration;
  bool m_bComInitialized = false;
};
