// The service's Mobile Broadband event sinks: COM objects advised at the API's connection points
// that pass the events on to their observers. Each starts with a reference count of 0 and deletes
// itself at its last Release.
#pragma once

#include <atomic>

#include "observers.h"
#include "plat/com.h"
#include "plat/mbn.h"
#include "watch_service.h"

// Reference counting and QueryInterface for a sink answering IUnknown and `Interface`.
template <class Interface, class Observer>
class CMbnSinkBase : public Interface, public CWatchService<Observer> {
 public:
  using EventInterface = Interface;

  // Answers both supported ids with the same pointer and an added reference, which the caller must
  // Release. For another id the out pointer is cleared, so a caller that ignores the result does
  // not use a stale pointer.
  plat::HRESULT QueryInterface(plat::REFIID riid, void** object) override {
    if (!object) return plat::E_POINTER;
    // The cast picks the event interface among the two bases; a pointer to the CWatchService part
    // would not lead to the COM methods.
    if (riid == plat::IID_IUnknown || riid == plat::uuidof<Interface>()) {
      *object = static_cast<Interface*>(this);
      AddRef();
      return plat::S_OK;
    }
    *object = nullptr;
    return plat::E_NOINTERFACE;
  }
  // The count is atomic because COM references may be taken and dropped on different threads.
  plat::ULONG AddRef() override { return ++m_refCount; }
  plat::ULONG Release() override {
    // The new count is kept in a local, because m_refCount is gone once the object has deleted
    // itself.
    plat::ULONG count = --m_refCount;
    if (count == 0) {
      // Observers are dropped while the complete object still exists. The `this->` is needed
      // because the base class depends on a template parameter.
      this->ClearObservers();
      delete this;
    }
    return count;
  }

 protected:
  // Virtual through a base, so `delete this` in Release destroys the complete derived sink.
  // Protected, so outside code cannot delete through a CMbnSinkBase pointer.
  ~CMbnSinkBase() override = default;

 private:
  // A new sink belongs to nobody until the first AddRef. A passing AddRef and Release before that
  // takes the count from 0 to 1 and back to 0 and deletes the sink, so the creator takes a
  // reference before handing it on.
  std::atomic<plat::ULONG> m_refCount{0};
};

// Only the completion of a software radio state change reaches the observers; the plain state
// change is answered and dropped.
class CSinkMbnRadioEvent : public CMbnSinkBase<plat::IMbnRadioEvents, IObsvrMbnRadioEvents> {
 public:
  plat::HRESULT OnRadioStateChange(plat::IMbnRadio* radio) override;
  plat::HRESULT OnSetSoftwareRadioStateComplete(plat::IMbnRadio* radio, plat::ULONG requestID,
                                                plat::HRESULT status) override;
};

class CSinkMbnInterfaceMgrEvent : public CMbnSinkBase<plat::IMbnInterfaceManagerEvents, IObsvrMbnInterfaceMgrEvents> {
 public:
  plat::HRESULT OnInterfaceArrival(plat::IMbnInterface* newInterface) override;
  plat::HRESULT OnInterfaceRemoval(plat::IMbnInterface* oldInterface) override;
};

// Registration events are subscribed to but nobody listens to them.
class IObsvrNone {};
// IObsvrNone has no methods and merely fills the Observer parameter, so that this sink can use the
// common base.
class CSinkMbnRegistrationEvents : public CMbnSinkBase<plat::IMbnRegistrationEvents, IObsvrNone> {
 public:
  plat::HRESULT OnRegisterModeAvailable(plat::IMbnRegistration*) override { return 0; }
  plat::HRESULT OnRegisterStateChange(plat::IMbnRegistration*) override { return 0; }
  plat::HRESULT OnPacketServiceStateChange(plat::IMbnRegistration*) override { return 0; }
  plat::HRESULT OnSetRegisterModeComplete(plat::IMbnRegistration*, plat::ULONG, plat::HRESULT) override { return 0; }
};

// Completions of command sessions, sets and queries are passed on. The remaining handlers just
// return 0; they exist because a class with an unimplemented pure virtual method could not be
// created.
class CSinkMbnEvents : public CMbnSinkBase<plat::IMbnDeviceServicesEvents, IObsvrMbnSink> {
 public:
  plat::HRESULT OnQuerySupportedCommandsComplete(plat::IMbnDeviceService*, plat::SAFEARRAY*, plat::HRESULT,
                                                 plat::ULONG) override {
    return 0;
  }
  plat::HRESULT OnOpenCommandSessionComplete(plat::IMbnDeviceService* deviceService, plat::HRESULT status,
                                             plat::ULONG requestID) override;
  plat::HRESULT OnCloseCommandSessionComplete(plat::IMbnDeviceService* deviceService, plat::HRESULT status,
                                              plat::ULONG requestID) override;
  plat::HRESULT OnSetCommandComplete(plat::IMbnDeviceService* deviceService, plat::ULONG responseID,
                                     plat::SAFEARRAY* deviceServiceData, plat::HRESULT status,
                                     plat::ULONG requestID) override;
  plat::HRESULT OnQueryCommandComplete(plat::IMbnDeviceService* deviceService, plat::ULONG responseID,
                                       plat::SAFEARRAY* deviceServiceData, plat::HRESULT status,
                                       plat::ULONG requestID) override;
  plat::HRESULT OnEventNotification(plat::IMbnDeviceService*, plat::ULONG, plat::SAFEARRAY*) override { return 0; }
  plat::HRESULT OnOpenDataSessionComplete(plat::IMbnDeviceService*, plat::HRESULT, plat::ULONG) override { return 0; }
  plat::HRESULT OnCloseDataSessionComplete(plat::IMbnDeviceService*, plat::HRESULT, plat::ULONG) override {
    return 0;
  }
  plat::HRESULT OnWriteDataComplete(plat::IMbnDeviceService*, plat::HRESULT, plat::ULONG) override { return 0; }
  plat::HRESULT OnReadData(plat::IMbnDeviceService*, plat::SAFEARRAY*) override { return 0; }
  plat::HRESULT OnInterfaceStateChange(plat::BSTR, plat::MBN_DEVICE_SERVICES_INTERFACE_STATE) override { return 0; }
};
