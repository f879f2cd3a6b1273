/*
 * Passes Mobile Broadband events to the observers of each sink. Apart from OnRadioStateChange,
 * which does nothing, the handlers give every argument on through ForEachObserver and drop what
 * the observers return, so an observer cannot change the result the API gets back.
 */
#include "mbn_sinks.h"

using namespace plat;

HRESULT CSinkMbnRadioEvent::OnRadioStateChange(IMbnRadio*) { return 0; }

// The interface pointer is only lent for the call: no reference is added here, so an observer that
// keeps it must AddRef it.
HRESULT CSinkMbnRadioEvent::OnSetSoftwareRadioStateComplete(IMbnRadio* radio, ULONG requestID, HRESULT status) {
  ForEachObserver([&](IObsvrMbnRadioEvents* o) { o->OnSetSoftwareRadioStateComplete(radio, requestID, status); });
  return 0;
}

HRESULT CSinkMbnInterfaceMgrEvent::OnInterfaceArrival(IMbnInterface* newInterface) {
  ForEachObserver([&](IObsvrMbnInterfaceMgrEvents* o) { o->OnInterfaceArrival(newInterface); });
  return 0;
}

HRESULT CSinkMbnInterfaceMgrEvent::OnInterfaceRemoval(IMbnInterface* oldInterface) {
  ForEachObserver([&](IObsvrMbnInterfaceMgrEvents* o) { o->OnInterfaceRemoval(oldInterface); });
  return 0;
}

HRESULT CSinkMbnEvents::OnOpenCommandSessionComplete(IMbnDeviceService* deviceService, HRESULT status,
                                                     ULONG requestID) {
  ForEachObserver([&](IObsvrMbnSink* o) { o->OnOpenCommandSessionComplete(deviceService, status, requestID); });
  return 0;
}

HRESULT CSinkMbnEvents::OnCloseCommandSessionComplete(IMbnDeviceService* deviceService, HRESULT status,
                                                      ULONG requestID) {
  ForEachObserver([&](IObsvrMbnSink* o) { o->OnCloseCommandSessionComplete(deviceService, status, requestID); });
  return 0;
}

// Observers are given the caller's own array; nothing here copies or destroys it.
HRESULT CSinkMbnEvents::OnSetCommandComplete(IMbnDeviceService* deviceService, ULONG responseID,
                                             SAFEARRAY* deviceServiceData, HRESULT status, ULONG requestID) {
  ForEachObserver([&](IObsvrMbnSink* o) {
    o->OnSetCommandComplete(deviceService, responseID, deviceServiceData, status, requestID);
  });
  return 0;
}

HRESULT CSinkMbnEvents::OnQueryCommandComplete(IMbnDeviceService* deviceService, ULONG responseID,
                                               SAFEARRAY* deviceServiceData, HRESULT status, ULONG requestID) {
  ForEachObserver([&](IObsvrMbnSink* o) {
    o->OnQueryCommandComplete(deviceService, responseID, deviceServiceData, status, requestID);
  });
  // The completion status itself goes back to the caller, where the other handlers return 0: a
  // failed query returns its own failure code.
  return status;
}
