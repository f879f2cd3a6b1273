/*
 * Receives the Mobile Broadband callbacks and hands the four that matter to waiting requests. The
 * open, close, set and query completions each store their status in g_MbnStatus and then call
 * Complete on the slot of their kind, which lets the thread blocked in the session layer continue.
 * Other callbacks at most log, print or store a status, and return S_OK. Creation, QueryInterface,
 * AddRef and Release manage the object's lifetime through one shared reference count.
 */
#include "mbn_sinks.h"

#include "dll_log.h"
#include "mbn_completion.h"
#include "plat/safearray.h"
#include "plat/text.h"

using namespace plat;

namespace sarmbim {

// Atomic because callbacks may run on other threads than the one that resets it. Completions of
// different kinds overwrite one another here, so the session functions take their status from the
// slot's result instead.
std::atomic<HRESULT> g_MbnStatus{S_OK};

namespace {

// "%02X " for each byte of a VT_UI1 array, up to the query answer's size.
void PrintBytes(SAFEARRAY* data) {
  std::vector<BYTE> bytes;
  std::size_t total = 0;
  // Prints nothing for a null array or one whose bounds cannot be read. The limit affects only the
  // output, not the bytes given to the slot.
  if (data == nullptr || !ReadArrayBytes(data, 4096, &bytes, &total)) return;
  DirectPrint("%s", HexBytes(bytes.data(), bytes.size()).c_str());
}

}  // namespace

// The count starts at 0, so this AddRef makes it 1. The creator gives that reference back with
// Release and must not delete the object itself.
CMbnSinks* CMbnSinks::Create() {
  auto* sink = new CMbnSinks;
  sink->AddRef();
  return sink;
}

CMbnSinks::CMbnSinks() { lstrcpynW(name_, u"Unknown", 64); }

CMbnSinks::~CMbnSinks() = default;

// A null name keeps the previous text. Longer names are cut to 63 characters plus the terminator.
void CMbnSinks::SetName(const WCHAR* name) {
  if (name != nullptr) lstrcpynW(name_, name, 64);
}

// Each interface is a separate base with its own address inside the object, so every branch casts
// to exactly the type asked for; returning a plain this would hand out the wrong table of methods.
// IUnknown is answered through IMbnRadioEvents each time, because COM compares IUnknown pointers
// to tell whether two objects are the same. An unknown id leaves the output null and adds no
// reference.
HRESULT CMbnSinks::QueryInterface(REFIID riid, void** ppv) {
  if (ppv == nullptr) return E_POINTER;
  *ppv = nullptr;
  if (riid == IID_IUnknown || riid == IID_IMbnRadioEvents) {
    *ppv = static_cast<IMbnRadioEvents*>(this);
  } else if (riid == IID_IMbnRegistrationEvents) {
    *ppv = static_cast<IMbnRegistrationEvents*>(this);
  } else if (riid == IID_IMbnSignalEvents) {
    *ppv = static_cast<IMbnSignalEvents*>(this);
  } else if (riid == IID_IMbnInterfaceEvents) {
    *ppv = static_cast<IMbnInterfaceEvents*>(this);
  } else if (riid == IID_IMbnInterfaceManagerEvents) {
    *ppv = static_cast<IMbnInterfaceManagerEvents*>(this);
  } else if (riid == IID_IMbnConnectionManagerEvents) {
    *ppv = static_cast<IMbnConnectionManagerEvents*>(this);
  } else if (riid == IID_IMbnConnectionEvents) {
    *ppv = static_cast<IMbnConnectionEvents*>(this);
  } else if (riid == IID_IMbnDeviceServicesEvents) {
    *ppv = static_cast<IMbnDeviceServicesEvents*>(this);
  } else {
    return E_NOINTERFACE;
  }
  AddRef();
  return S_OK;
}

ULONG CMbnSinks::AddRef() { return ++refs_; }

// The new count is kept in a local because no member may be read after delete this. The decrement
// is atomic, so just one thread sees 0 and deletes.
ULONG CMbnSinks::Release() {
  const ULONG left = --refs_;
  if (left == 0) delete this;
  return left;
}

// Device-service completions.

HRESULT CMbnSinks::OnQuerySupportedCommandsComplete(IMbnDeviceService*, SAFEARRAY*, HRESULT status, ULONG) {
  // No operation asks for the supported commands; the list is not kept.
  g_MbnStatus = status;
  return S_OK;
}

HRESULT CMbnSinks::OnOpenCommandSessionComplete(IMbnDeviceService* deviceService, HRESULT status, ULONG requestID) {
  LogMessage("\t *****Received OnOpenCommandSessionComplete Event\n");
  // Stored before Complete, so a thread that the completion wakes already finds this status in
  // g_MbnStatus.
  g_MbnStatus = status;
  Slot(CompletionKind::Open).Complete(requestID, status, nullptr, deviceService);
  return S_OK;
}

HRESULT CMbnSinks::OnCloseCommandSessionComplete(IMbnDeviceService* deviceService, HRESULT status, ULONG requestID) {
  LogMessage("\t *****Received OnCloseCommandSessionComplete Event\n");
  g_MbnStatus = status;
  // Reported to the slot for failures too; otherwise CloseCommandSession would sit out its whole
  // wait before learning of them.
  Slot(CompletionKind::Close).Complete(requestID, status, nullptr, deviceService);
  return S_OK;
}

HRESULT CMbnSinks::OnSetCommandComplete(IMbnDeviceService* deviceService, ULONG, SAFEARRAY* deviceServiceData,
                                        HRESULT status, ULONG requestID) {
  LogMessage("\t *****Received OnSetCommandComplete Event\n");
  g_MbnStatus = status;
  // The slot keeps at most the number of bytes RunCommand armed it with, which is 0 when the
  // caller gave no response buffer.
  Slot(CompletionKind::Set).Complete(requestID, status, deviceServiceData, deviceService);
  return S_OK;
}

HRESULT CMbnSinks::OnQueryCommandComplete(IMbnDeviceService* deviceService, ULONG, SAFEARRAY* deviceServiceData,
                                          HRESULT status, ULONG requestID) {
  // Only the printing depends on success and data. The completion below is passed on in each case,
  // with a null array meaning that no data came.
  if (status == S_OK && deviceServiceData != nullptr) {
    DirectPrint("Query command data: ");
    PrintBytes(deviceServiceData);
    DirectPrint("\n");
  }
  g_MbnStatus = status;
  Slot(CompletionKind::Query).Complete(requestID, status, deviceServiceData, deviceService);
  return S_OK;
}

HRESULT CMbnSinks::OnEventNotification(IMbnDeviceService*, ULONG, SAFEARRAY*) { return S_OK; }

// Data sessions have no completion slot, so only the shared status changes and no waiting request
// is released.
HRESULT CMbnSinks::OnOpenDataSessionComplete(IMbnDeviceService*, HRESULT status, ULONG) {
  g_MbnStatus = status;
  return S_OK;
}

HRESULT CMbnSinks::OnCloseDataSessionComplete(IMbnDeviceService*, HRESULT status, ULONG) {
  g_MbnStatus = status;
  return S_OK;
}

HRESULT CMbnSinks::OnWriteDataComplete(IMbnDeviceService*, HRESULT, ULONG) { return S_OK; }

// Unsolicited data goes to the debug output and is not stored. At most 4096 bytes are printed,
// while NumElements shows the separate total from ReadArrayBytes.
HRESULT CMbnSinks::OnReadData(IMbnDeviceService*, SAFEARRAY* deviceServiceData) {
  LogMessage("\t *****Received OnReadData Event\n");
  std::vector<BYTE> bytes;
  std::size_t total = 0;
  if (deviceServiceData != nullptr && ReadArrayBytes(deviceServiceData, 4096, &bytes, &total)) {
    DirectPrint("\t Response = %s\t NumElements = %d\n", HexBytes(bytes.data(), bytes.size()).c_str(),
                static_cast<int>(total));
  }
  return S_OK;
}

HRESULT CMbnSinks::OnInterfaceStateChange(BSTR, MBN_DEVICE_SERVICES_INTERFACE_STATE) { return S_OK; }

// The other event interfaces: the library does not subscribe to them.

HRESULT CMbnSinks::OnRadioStateChange(IMbnRadio*) {
  LogMessage("\t *****Received OnRadioStateChange Event\n");
  return S_OK;
}

// Like the other status-only completions below, this ignores the request id, since no slot waits
// for it.
HRESULT CMbnSinks::OnSetSoftwareRadioStateComplete(IMbnRadio*, ULONG, HRESULT status) {
  LogMessage("\t *****Received OnSetSoftwareRadioStateComplete Event\n");
  g_MbnStatus = status;
  return S_OK;
}

HRESULT CMbnSinks::OnRegisterModeAvailable(IMbnRegistration*) { return S_OK; }
HRESULT CMbnSinks::OnRegisterStateChange(IMbnRegistration*) { return S_OK; }
HRESULT CMbnSinks::OnPacketServiceStateChange(IMbnRegistration*) { return S_OK; }
HRESULT CMbnSinks::OnSetRegisterModeComplete(IMbnRegistration*, ULONG, HRESULT status) {
  g_MbnStatus = status;
  return S_OK;
}
HRESULT CMbnSinks::OnSignalStateChange(IMbnSignal*) { return S_OK; }
HRESULT CMbnSinks::OnInterfaceCapabilityAvailable(IMbnInterface*) { return S_OK; }
HRESULT CMbnSinks::OnSubscriberInformationChange(IMbnInterface*) { return S_OK; }
HRESULT CMbnSinks::OnReadyStateChange(IMbnInterface*) { return S_OK; }
HRESULT CMbnSinks::OnEmergencyModeChange(IMbnInterface*) { return S_OK; }
HRESULT CMbnSinks::OnHomeProviderAvailable(IMbnInterface*) { return S_OK; }
HRESULT CMbnSinks::OnPreferredProvidersChange(IMbnInterface*) { return S_OK; }
HRESULT CMbnSinks::OnSetPreferredProvidersComplete(IMbnInterface*, ULONG, HRESULT status) {
  g_MbnStatus = status;
  return S_OK;
}
HRESULT CMbnSinks::OnScanNetworkComplete(IMbnInterface*, ULONG, HRESULT status) {
  g_MbnStatus = status;
  return S_OK;
}
HRESULT CMbnSinks::OnInterfaceArrival(IMbnInterface*) { return S_OK; }
HRESULT CMbnSinks::OnInterfaceRemoval(IMbnInterface*) { return S_OK; }
HRESULT CMbnSinks::OnConnectionArrival(IMbnConnection*) { return S_OK; }
HRESULT CMbnSinks::OnConnectionRemoval(IMbnConnection*) { return S_OK; }
HRESULT CMbnSinks::OnConnectComplete(IMbnConnection*, ULONG, HRESULT status) {
  g_MbnStatus = status;
  return S_OK;
}
// Concerns a data connection of the device, not DisconnectInterface; neither the session table nor
// the subscription is touched.
HRESULT CMbnSinks::OnDisconnectComplete(IMbnConnection*, ULONG, HRESULT status) {
  LogMessage("\t *****Received OnDisconnectComplete Event\n");
  g_MbnStatus = status;
  return S_OK;
}
HRESULT CMbnSinks::OnConnectStateChange(IMbnConnection*) { return S_OK; }
HRESULT CMbnSinks::OnVoiceCallStateChange(IMbnConnection*) { return S_OK; }

}  // namespace sarmbim
