// CMbnSinks: the library's Mobile Broadband event sink. The library advises it on the device
// services manager's connection point for IMbnDeviceServicesEvents only; the other event
// interfaces are implemented as the sink has always carried them. The object lives by its
// reference count: the library holds one reference from creation to DisconnectInterface, the
// connection point holds another while advised and one more around each callback, so a
// callback that is still running keeps the sink alive after the library let it go.
#pragma once

#include <atomic>

#include "plat/mbn.h"

namespace sarmbim {

// Each of the eight bases brings its own IUnknown, and the single QueryInterface, AddRef and
// Release below override all of them, so a reference taken through any interface counts for the
// whole object. Converting the sink to IUnknown directly is ambiguous; go through QueryInterface.
class CMbnSinks final : public plat::IMbnRadioEvents,
                        public plat::IMbnRegistrationEvents,
                        public plat::IMbnSignalEvents,
                        public plat::IMbnInterfaceEvents,
                        public plat::IMbnInterfaceManagerEvents,
                        public plat::IMbnConnectionManagerEvents,
                        public plat::IMbnConnectionEvents,
                        public plat::IMbnDeviceServicesEvents {
 public:
  // Created with one reference, the creator's.
  static CMbnSinks* Create();

  // Changes the name buffer without a lock. AdviseSink calls it before it subscribes, so no
  // callback of that subscription can be running yet.
  void SetName(const plat::WCHAR* name);

  // A new event interface needs both a base in the list above and a branch in this method; without
  // the branch, callers get E_NOINTERFACE although the methods exist.
  plat::HRESULT QueryInterface(plat::REFIID riid, void** ppv) override;
  plat::ULONG AddRef() override;
  // May delete the object, so the caller must not use its pointer afterwards unless it holds
  // another reference.
  plat::ULONG Release() override;

  // IMbnDeviceServicesEvents.
  plat::HRESULT OnQuerySupportedCommandsComplete(plat::IMbnDeviceService* deviceService, plat::SAFEARRAY* commandIDList,
                                                 plat::HRESULT status, plat::ULONG requestID) override;
  // Ends the wait in OpenCommandSession. No data array comes with this event, so the slot is
  // completed with null data.
  plat::HRESULT OnOpenCommandSessionComplete(plat::IMbnDeviceService* deviceService, plat::HRESULT status,
                                             plat::ULONG requestID) override;
  // Ends the wait in CloseCommandSession, which then marks the session's table entry as no longer
  // open.
  plat::HRESULT OnCloseCommandSessionComplete(plat::IMbnDeviceService* deviceService, plat::HRESULT status,
                                              plat::ULONG requestID) override;
  // Ends the wait of a SetCommand. The response id is not used; the request id alone ties the
  // answer to its request.
  plat::HRESULT OnSetCommandComplete(plat::IMbnDeviceService* deviceService, plat::ULONG responseID,
                                     plat::SAFEARRAY* deviceServiceData, plat::HRESULT status,
                                     plat::ULONG requestID) override;
  // Ends the wait of a QueryCommand and also prints the answer when the status is S_OK. As with a
  // set, the response id is not used.
  plat::HRESULT OnQueryCommandComplete(plat::IMbnDeviceService* deviceService, plat::ULONG responseID,
                                       plat::SAFEARRAY* deviceServiceData, plat::HRESULT status,
                                       plat::ULONG requestID) override;
  // Device-initiated events are accepted and dropped: nothing is logged, stored or completed.
  plat::HRESULT OnEventNotification(plat::IMbnDeviceService* deviceService, plat::ULONG eventID,
                                    plat::SAFEARRAY* deviceServiceData) override;
  plat::HRESULT OnOpenDataSessionComplete(plat::IMbnDeviceService* deviceService, plat::HRESULT status,
                                          plat::ULONG requestID) override;
  plat::HRESULT OnCloseDataSessionComplete(plat::IMbnDeviceService* deviceService, plat::HRESULT status,
                                           plat::ULONG requestID) override;
  // Unlike the data-session open and close completions, this one leaves g_MbnStatus alone.
  plat::HRESULT OnWriteDataComplete(plat::IMbnDeviceService* deviceService, plat::HRESULT status,
                                    plat::ULONG requestID) override;
  // Prints what arrived and keeps nothing, so the data cannot be fetched later through the
  // exports.
  plat::HRESULT OnReadData(plat::IMbnDeviceService* deviceService, plat::SAFEARRAY* deviceServiceData) override;
  plat::HRESULT OnInterfaceStateChange(plat::BSTR interfaceID,
                                       plat::MBN_DEVICE_SERVICES_INTERFACE_STATE stateChange) override;

  // IMbnRadioEvents.
  plat::HRESULT OnRadioStateChange(plat::IMbnRadio* newInterface) override;
  // Logs and stores the status, but completes no slot.
  plat::HRESULT OnSetSoftwareRadioStateComplete(plat::IMbnRadio* newInterface, plat::ULONG requestID,
                                                plat::HRESULT status) override;
  // IMbnRegistrationEvents.
  plat::HRESULT OnRegisterModeAvailable(plat::IMbnRegistration* newInterface) override;
  plat::HRESULT OnRegisterStateChange(plat::IMbnRegistration* newInterface) override;
  plat::HRESULT OnPacketServiceStateChange(plat::IMbnRegistration* newInterface) override;
  // Stores the status in g_MbnStatus, where the next completion of any kind replaces it.
  plat::HRESULT OnSetRegisterModeComplete(plat::IMbnRegistration* newInterface, plat::ULONG requestID,
                                          plat::HRESULT status) override;
  // IMbnSignalEvents.
  plat::HRESULT OnSignalStateChange(plat::IMbnSignal* newInterface) override;
  // IMbnInterfaceEvents.
  plat::HRESULT OnInterfaceCapabilityAvailable(plat::IMbnInterface* newInterface) override;
  plat::HRESULT OnSubscriberInformationChange(plat::IMbnInterface* newInterface) override;
  plat::HRESULT OnReadyStateChange(plat::IMbnInterface* newInterface) override;
  plat::HRESULT OnEmergencyModeChange(plat::IMbnInterface* newInterface) override;
  plat::HRESULT OnHomeProviderAvailable(plat::IMbnInterface* newInterface) override;
  plat::HRESULT OnPreferredProvidersChange(plat::IMbnInterface* newInterface) override;
  plat::HRESULT OnSetPreferredProvidersComplete(plat::IMbnInterface* newInterface, plat::ULONG requestID,
                                                plat::HRESULT status) override;
  // Stores the status only; the scan's results are not read from the interface object.
  plat::HRESULT OnScanNetworkComplete(plat::IMbnInterface* newInterface, plat::ULONG requestID,
                                      plat::HRESULT status) override;
  // IMbnInterfaceManagerEvents.
  plat::HRESULT OnInterfaceArrival(plat::IMbnInterface* newInterface) override;
  plat::HRESULT OnInterfaceRemoval(plat::IMbnInterface* oldInterface) override;
  // IMbnConnectionManagerEvents.
  plat::HRESULT OnConnectionArrival(plat::IMbnConnection* newConnection) override;
  plat::HRESULT OnConnectionRemoval(plat::IMbnConnection* oldConnection) override;
  // IMbnConnectionEvents.
  plat::HRESULT OnConnectComplete(plat::IMbnConnection* newConnection, plat::ULONG requestID,
                                  plat::HRESULT status) override;
  // Logs the event, which OnConnectComplete does not, and stores the status.
  plat::HRESULT OnDisconnectComplete(plat::IMbnConnection* newConnection, plat::ULONG requestID,
                                     plat::HRESULT status) override;
  plat::HRESULT OnConnectStateChange(plat::IMbnConnection* newConnection) override;
  plat::HRESULT OnVoiceCallStateChange(plat::IMbnConnection* newConnection) override;

 private:
  // Private, so Create is the one way to obtain a sink and no object starts without its first
  // reference.
  CMbnSinks();
  // Private, so outside code cannot delete the sink or place one on the stack; Release does the
  // deletion when the count reaches 0.
  ~CMbnSinks() override;

  // Atomic because the library and the connection point may add and drop references on different
  // threads. It starts at 0 and becomes 1 in Create.
  std::atomic<plat::ULONG> refs_{0};
  // Holds "Unknown" until SetName replaces it with the interface id. The size must match the 64
  // passed to lstrcpynW in the constructor and in SetName, which counts the terminating null.
  plat::WCHAR name_[64];
};

// The status that the last completion reported (0 after DisconnectInterface).
extern std::atomic<plat::HRESULT> g_MbnStatus;

}  // namespace sarmbim
