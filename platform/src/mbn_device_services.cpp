// The device-services manager, its contexts and device services: proxies of the daemon's Mobile
// Broadband module. Each operation returns at once with a request id; its completion reaches
// every sink advised for IMbnDeviceServicesEvents on a callback thread.
#include <atomic>
#include <cstring>
#include <vector>

#include "internal/mbn_client.h"
#include "protocol/text.h"

namespace plat::detail::mbn {
namespace {

namespace wire = testbed::wire;

HRESULT FetchServices(const std::string& interfaceId, ServiceList& list) { return Services(interfaceId, list); }

// MBN_DEVICE_SERVICE elements of EnumerateDeviceServices' array.
HRESULT CopyService(void* dst, const void* src) {
  auto* d = static_cast<MBN_DEVICE_SERVICE*>(dst);
  const auto* s = static_cast<const MBN_DEVICE_SERVICE*>(src);
  *d = *s;
  // The assignment above copied the source's string pointer too. It is dropped before the
  // allocation, so that a failure leaves null here and not a string that both elements would free.
  d->deviceServiceID = nullptr;
  if (s->deviceServiceID != nullptr) {
    // Copied by its stored length, so a NUL inside the string does not cut it short.
    d->deviceServiceID = SysAllocStringLen(s->deviceServiceID, SysStringLen(s->deviceServiceID));
    if (d->deviceServiceID == nullptr) return E_OUTOFMEMORY;
  }
  return S_OK;
}
// Frees the string the element owns (SysFreeString accepts null) and resets the element, so
// clearing it a second time does no harm.
void ClearService(void* element) {
  auto* e = static_cast<MBN_DEVICE_SERVICE*>(element);
  SysFreeString(e->deviceServiceID);
  *e = MBN_DEVICE_SERVICE{};
}
const SafeArrayRecordType kServiceRecord{sizeof(MBN_DEVICE_SERVICE), CopyService, ClearService};

// Holds only the two ids and no session state of its own, so separate objects for the same service
// are interchangeable. The operations differ only in what they pass to Start.
class DeviceService final : public IMbnDeviceService {
 public:
  DeviceService(std::string interfaceId, std::string serviceId)
      : interfaceId_(std::move(interfaceId)), serviceId_(std::move(serviceId)) {}
  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    if (ppv == nullptr) return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IMbnDeviceService) {
      *ppv = static_cast<IMbnDeviceService*>(this);
      AddRef();
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  PLAT_MBN_REFCOUNT

  HRESULT QuerySupportedCommands(ULONG* requestID) override {
    return Start(wire::ServiceOp::kQuerySupported, 0, nullptr, requestID);
  }
  HRESULT OpenCommandSession(ULONG* requestID) override {
    return Start(wire::ServiceOp::kOpenCommandSession, 0, nullptr, requestID);
  }
  HRESULT CloseCommandSession(ULONG* requestID) override {
    return Start(wire::ServiceOp::kCloseCommandSession, 0, nullptr, requestID);
  }
  HRESULT SetCommand(ULONG commandID, SAFEARRAY* data, ULONG* requestID) override {
    return Start(wire::ServiceOp::kSet, commandID, data, requestID);
  }
  HRESULT QueryCommand(ULONG commandID, SAFEARRAY* data, ULONG* requestID) override {
    return Start(wire::ServiceOp::kQuery, commandID, data, requestID);
  }
  HRESULT OpenDataSession(ULONG* requestID) override {
    return Start(wire::ServiceOp::kOpenDataSession, 0, nullptr, requestID);
  }
  HRESULT CloseDataSession(ULONG* requestID) override {
    return Start(wire::ServiceOp::kCloseDataSession, 0, nullptr, requestID);
  }
  HRESULT WriteData(SAFEARRAY* data, ULONG* requestID) override {
    return Start(wire::ServiceOp::kWriteData, 0, data, requestID);
  }
  HRESULT get_InterfaceID(BSTR* interfaceID) override { return Give(interfaceId_, interfaceID); }
  HRESULT get_DeviceServiceID(BSTR* deviceServiceID) override { return Give(serviceId_, deviceServiceID); }
  HRESULT get_IsCommandSessionOpen(BOOL* value) override { return SessionState(value, true); }
  HRESULT get_IsDataSessionOpen(BOOL* value) override { return SessionState(value, false); }

 private:
  // Private, so outside code can neither delete the object directly nor put it on the stack; its
  // life is governed by the reference count.
  ~DeviceService() override = default;

  static HRESULT Give(const std::string& text, BSTR* out) {
    if (out == nullptr) return E_POINTER;
    *out = ToBstr(text);
    return *out == nullptr ? E_OUTOFMEMORY : S_OK;
  }

  // Sends one operation to the daemon and returns the id under which its completion will be
  // reported. S_OK means only that the request was taken; the outcome comes later through
  // FireServiceCompletion. On failure after the null check, *requestID stays 0, so the caller has
  // no id to wait for.
  HRESULT Start(wire::ServiceOp op, ULONG commandID, SAFEARRAY* data, ULONG* requestID) {
    if (requestID == nullptr) return E_POINTER;
    *requestID = 0;
    std::vector<std::uint8_t> bytes;
    HRESULT hr = BytesOf(data, bytes);
    if (FAILED(hr)) return hr;
    // Half the message limit is kept free for the other fields that travel in the same message:
    // both ids, the operation, the command id and the request id.
    if (bytes.size() > wire::kMaxMessageSize / 2) return E_INVALIDARG;
    // Done before the request goes out, since its completion can follow as soon as the daemon has
    // it.
    EnsureEvents();
    // Chosen on this side and sent along, so that the completion can name it. A call that fails
    // uses up its id.
    const ULONG id = NextRequestId();
    wire::Writer w;
    // The order and widths of these fields are the message format; the daemon must read them the
    // same way.
    w.Str(interfaceId_).Str(serviceId_).U32(static_cast<std::uint32_t>(op)).U32(commandID).Bytes(bytes).U32(id);
    const bool session = op == wire::ServiceOp::kOpenCommandSession || op == wire::ServiceOp::kCloseCommandSession ||
                         op == wire::ServiceOp::kOpenDataSession || op == wire::ServiceOp::kCloseDataSession;
    // Must be taken before the call, because SessionDone gets it afterwards as the point where the
    // operation began. Operations that neither open nor close a session use 0 and never reach
    // SessionDone.
    const std::uint64_t started = session ? SessionStarting() : 0;
    hr = Call(wire::kMbnServiceCall, w.Take());
    if (FAILED(hr)) return hr;
    // Reached only when the call succeeded, so a refused open or close is not recorded as done.
    if (session) SessionDone(interfaceId_, serviceId_, static_cast<std::uint32_t>(op), started);
    *requestID = id;
    return S_OK;
  }

  // `command` picks the session asked about: true for the command session, false for the data
  // session.
  HRESULT SessionState(BOOL* value, bool command) {
    if (value == nullptr) return E_POINTER;
    return SessionOpen(interfaceId_, serviceId_, command, value);
  }

  const std::string interfaceId_;
  const std::string serviceId_;
};

// Keeps only the interface id. Each method fetches the service list again, so its answer follows
// the list at the time of the call, and a failed fetch is returned as it is.
class DeviceServicesContext final : public IMbnDeviceServicesContext {
 public:
  explicit DeviceServicesContext(std::string interfaceId) : interfaceId_(std::move(interfaceId)) {}
  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    if (ppv == nullptr) return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IMbnDeviceServicesContext) {
      *ppv = static_cast<IMbnDeviceServicesContext*>(this);
      AddRef();
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  PLAT_MBN_REFCOUNT

  HRESULT EnumerateDeviceServices(SAFEARRAY** deviceServices) override {
    if (deviceServices == nullptr) return E_POINTER;
    *deviceServices = nullptr;
    ServiceList list;
    HRESULT hr = FetchServices(interfaceId_, list);
    if (FAILED(hr)) return hr;
    SAFEARRAY* array = SafeArrayCreateRecordVector(&kServiceRecord, 0, static_cast<ULONG>(list.services.size()));
    if (array == nullptr) return E_OUTOFMEMORY;
    // The elements are filled in place. The strings put here belong to the array, and ClearService
    // is what frees them.
    auto* slots = static_cast<MBN_DEVICE_SERVICE*>(array->pvData);
    for (std::size_t i = 0; i < list.services.size(); ++i) {
      slots[i].deviceServiceID = ToBstr(list.services[i].id);
      // VARIANT_TRUE is -1, not 1, so the bool cannot simply be assigned.
      slots[i].dataWriteSupported = list.services[i].dataWrite ? VARIANT_TRUE : VARIANT_FALSE;
      slots[i].dataReadSupported = list.services[i].dataRead ? VARIANT_TRUE : VARIANT_FALSE;
    }
    *deviceServices = array;
    return S_OK;
  }

  HRESULT GetDeviceService(BSTR deviceServiceID, IMbnDeviceService** mbnDeviceService) override {
    if (mbnDeviceService == nullptr) return E_POINTER;
    *mbnDeviceService = nullptr;
    // SysStringLen gives 0 for a null BSTR as well as for an empty one, so this one test refuses
    // both.
    if (SysStringLen(deviceServiceID) == 0) return E_INVALIDARG;
    ServiceList list;
    HRESULT hr = FetchServices(interfaceId_, list);
    if (FAILED(hr)) return hr;
    const std::string wanted = FromBstr(deviceServiceID);
    for (const wire::MbnServiceEntry& e : list.services) {
      // The new object gets the id as the list spells it, not as the caller typed it, so later
      // requests carry one spelling whatever case was asked for.
      if (testbed::EqualsNoCase(e.id, wanted)) {
        *mbnDeviceService = NewDeviceService(interfaceId_, e.id);
        return S_OK;
      }
    }
    return E_MBN_SERVICE_NOT_SUPPORTED;
  }

  HRESULT get_MaxCommandSize(ULONG* maxCommandSize) override {
    if (maxCommandSize == nullptr) return E_POINTER;
    ServiceList list;
    HRESULT hr = FetchServices(interfaceId_, list);
    // The output is left untouched when the fetch fails.
    if (SUCCEEDED(hr)) *maxCommandSize = list.maxCommand;
    return hr;
  }
  HRESULT get_MaxDataSize(ULONG* maxDataSize) override {
    if (maxDataSize == nullptr) return E_POINTER;
    ServiceList list;
    HRESULT hr = FetchServices(interfaceId_, list);
    if (SUCCEEDED(hr)) *maxDataSize = list.maxData;
    return hr;
  }

 private:
  ~DeviceServicesContext() override = default;
  const std::string interfaceId_;
};

// The event interfaces a client can advise a sink for on the manager; the constructor makes the
// connection points from this list.
const IID* const kServicesEvents[] = {&IID_IMbnDeviceServicesEvents, &IID_IMbnDeviceServiceStateEvents};

class DeviceServicesManager final : public IMbnDeviceServicesManager, public PointContainer {
 public:
  DeviceServicesManager() { MakePoints(kServicesEvents); }
  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    return QueryManager<IMbnDeviceServicesManager>(this, this, riid, ppv);
  }
  PLAT_MBN_REFCOUNT

  HRESULT GetDeviceServicesContext(BSTR networkInterfaceID, IMbnDeviceServicesContext** context) override {
    if (context == nullptr) return E_POINTER;
    *context = nullptr;
    if (SysStringLen(networkInterfaceID) == 0) return E_INVALIDARG;
    const std::string wanted = FromBstr(networkInterfaceID);
    std::vector<std::string> ids;
    HRESULT hr = Interfaces(ids);
    if (FAILED(hr)) return hr;
    // As with services, case is ignored and the context keeps the listed spelling. An id that is
    // not in the list is answered as a removed interface, whether or not it ever existed.
    for (const std::string& id : ids) {
      if (testbed::EqualsNoCase(id, wanted)) {
        *context = new DeviceServicesContext(id);
        return S_OK;
      }
    }
    return E_MBN_INTERFACE_REMOVED;
  }
};

// The manager starts with one reference, held here. QueryInterface adds the caller's, and Release
// then drops the first one, so a failed query destroys the object and a successful one leaves the
// caller as sole owner.
HRESULT CreateManager(REFIID riid, void** ppv) {
  auto* manager = new DeviceServicesManager();
  HRESULT hr = manager->QueryInterface(riid, ppv);
  manager->Release();
  return hr;
}

// The initialiser runs during static initialisation and is there for its side effect: it makes the
// class known under its CLSID.
const bool registered = [] {
  RegisterComClass(CLSID_MbnDeviceServicesManager, CreateManager);
  return true;
}();

// A data array lent to the sinks: locked while they run, so a sink that destroys what it was lent
// gets an error instead of freeing it under the other sinks.
struct LentArray {
  // A null array, from a failed allocation, is accepted and passed on to the sink as null.
  explicit LentArray(SAFEARRAY* a) : array(a) {
    if (array != nullptr) SafeArrayLock(array);
  }
  ~LentArray() {
    if (array != nullptr) {
      // Unlocked first, because SafeArrayDestroy refuses an array that is still locked.
      SafeArrayUnlock(array);
      SafeArrayDestroy(array);
    }
  }
  SAFEARRAY* array;
};

}  // namespace

// The caller owns the one reference the new object starts with and must release it or hand it on.
IMbnDeviceService* NewDeviceService(const std::string& interfaceId, const std::string& serviceId) {
  return new DeviceService(interfaceId, serviceId);
}

// Turns one completion from the daemon into the matching callback on each advised sink. The
// service object is made anew from the ids, so a sink should match completions by request id, not
// by comparing pointers with the object it called. An operation outside the enumeration calls no
// sink.
void FireServiceCompletion(const std::string& interfaceId, const std::string& serviceId, std::uint32_t op,
                           ULONG requestId, HRESULT status, ULONG responseId, const std::vector<std::uint8_t>& data) {
  IMbnDeviceService* service = NewDeviceService(interfaceId, serviceId);
  const auto kind = static_cast<wire::ServiceOp>(op);
  FireAll<IMbnDeviceServicesEvents>([&](IMbnDeviceServicesEvents* sink) {
    switch (kind) {
      case wire::ServiceOp::kQuerySupported: {
        // The command ids, 32-bit little-endian each.
        SAFEARRAY* ids = SafeArrayCreateVector(VT_UI4, 0, static_cast<ULONG>(data.size() / 4));
        // Whole ids only: 10 bytes of data give 2 ids and copy 8 bytes, and the last 2 are
        // dropped. With fewer than 4 bytes the array has no elements and nothing is copied. The
        // plain copy relies on a little-endian host.
        if (ids != nullptr && data.size() >= 4) std::memcpy(ids->pvData, data.data(), data.size() / 4 * 4);
        LentArray lent(ids);
        sink->OnQuerySupportedCommandsComplete(service, lent.array, status, requestId);
        break;
      }
      case wire::ServiceOp::kOpenCommandSession:
        sink->OnOpenCommandSessionComplete(service, status, requestId);
        break;
      case wire::ServiceOp::kCloseCommandSession:
        sink->OnCloseCommandSessionComplete(service, status, requestId);
        break;
      case wire::ServiceOp::kSet: {
        // Made inside the lambda, so each sink gets its own array and changes made by one do not
        // reach the next. It is destroyed when the callback returns, so a sink that needs the
        // bytes later must copy them.
        LentArray lent(ByteArray(data));
        sink->OnSetCommandComplete(service, responseId, lent.array, status, requestId);
        break;
      }
      case wire::ServiceOp::kQuery: {
        LentArray lent(ByteArray(data));
        sink->OnQueryCommandComplete(service, responseId, lent.array, status, requestId);
        break;
      }
      case wire::ServiceOp::kOpenDataSession:
        sink->OnOpenDataSessionComplete(service, status, requestId);
        break;
      case wire::ServiceOp::kCloseDataSession:
        sink->OnCloseDataSessionComplete(service, status, requestId);
        break;
      case wire::ServiceOp::kWriteData:
        sink->OnWriteDataComplete(service, status, requestId);
        break;
    }
  });
  // Drops this function's reference once the sinks have run; a sink that called AddRef keeps the
  // service alive.
  service->Release();
}

void FireInterfaceStateChange(const std::string& interfaceId, bool arrival) {
  // One string serves all sinks and is freed after the last has run, so a sink must copy it to
  // keep it.
  BSTR id = ToBstr(interfaceId);
  FireAll<IMbnDeviceServicesEvents>([&](IMbnDeviceServicesEvents* sink) {
    sink->OnInterfaceStateChange(id, arrival ? MBN_DEVICE_SERVICES_CAPABLE_INTERFACE_ARRIVAL
                                             : MBN_DEVICE_SERVICES_CAPABLE_INTERFACE_REMOVAL);
  });
  SysFreeString(id);
}

}  // namespace plat::detail::mbn
