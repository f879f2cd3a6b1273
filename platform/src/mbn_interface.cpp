// The interface manager, its interfaces (with their radio, registration and signal) and the
// subscriber information: proxies of the daemon's Mobile Broadband module.
#include <atomic>
#include <vector>

#include "internal/mbn_client.h"
#include "protocol/text.h"

namespace plat::detail::mbn {
namespace {

namespace wire = testbed::wire;

// Hands out a text as a new BSTR.
HRESULT GiveText(const std::string& text, BSTR* out) {
  // The caller owns the BSTR and frees it with SysFreeString.
  if (out == nullptr) return E_POINTER;
  *out = ToBstr(text);
  // An empty text still gives a non-null BSTR of length 0, so null here means the allocation
  // failed.
  return *out == nullptr ? E_OUTOFMEMORY : S_OK;
}

// A snapshot: the getters read the copy taken when GetSubscriberInformation ran and never ask the
// daemon. A later change, such as another SIM, shows only in a newly fetched object.
class SubscriberInformation final : public IMbnSubscriberInformation {
 public:
  explicit SubscriberInformation(wire::MbnInterfaceInfo info) : info_(std::move(info)) {}
  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    if (ppv == nullptr) return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IMbnSubscriberInformation) {
      *ppv = static_cast<IMbnSubscriberInformation*>(this);
      AddRef();
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  PLAT_MBN_REFCOUNT
  HRESULT get_SubscriberID(BSTR* subscriberID) override { return GiveText(info_.subscriberId, subscriberID); }
  HRESULT get_SimIccID(BSTR* simIccID) override { return GiveText(info_.simIccId, simIccID); }
  HRESULT get_TelephoneNumbers(SAFEARRAY** telephoneNumbers) override {
    if (telephoneNumbers == nullptr) return E_POINTER;
    *telephoneNumbers = SafeArrayCreateVector(VT_BSTR, 0, static_cast<ULONG>(info_.telephoneNumbers.size()));
    // With no numbers the caller still gets S_OK and an array of zero elements, not a null
    // pointer.
    if (*telephoneNumbers == nullptr) return E_OUTOFMEMORY;
    auto* slots = static_cast<BSTR*>((*telephoneNumbers)->pvData);
    // The array owns the strings put in its slots: SafeArrayDestroy frees each one, so they are
    // not freed here.
    for (std::size_t i = 0; i < info_.telephoneNumbers.size(); ++i) slots[i] = ToBstr(info_.telephoneNumbers[i]);
    return S_OK;
  }

 private:
  // Private, so that the object can't live on the stack or be deleted from outside; its lifetime
  // is ruled by its references.
  ~SubscriberInformation() override = default;
  const wire::MbnInterfaceInfo info_;
};

// Holds nothing but the id: each reading goes through InterfaceInfo, which answers from the hub's
// kept copy while that is current and otherwise asks the daemon. Two objects for one id are
// therefore interchangeable, though their COM identities differ.
class Interface final : public IMbnInterface, public IMbnRadio, public IMbnRegistration, public IMbnSignal {
 public:
  explicit Interface(std::string id) : id_(std::move(id)) {}

  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    if (ppv == nullptr) return E_POINTER;
    // IUnknown must give the same pointer on every call, since COM compares it to tell objects
    // apart. The four bases each have an IUnknown of their own, so one of them is fixed here, and
    // the casts below select the right base for each id.
    if (riid == IID_IUnknown || riid == IID_IMbnInterface) {
      *ppv = static_cast<IMbnInterface*>(this);
    } else if (riid == IID_IMbnRadio) {
      *ppv = static_cast<IMbnRadio*>(this);
    } else if (riid == IID_IMbnRegistration) {
      *ppv = static_cast<IMbnRegistration*>(this);
    } else if (riid == IMbnSignal::kIID) {
      *ppv = static_cast<IMbnSignal*>(this);
    } else {
      *ppv = nullptr;
      return E_NOINTERFACE;
    }
    // Reached only when an interface matched; the unknown-id branch has returned without taking a
    // reference.
    AddRef();
    return S_OK;
  }
  PLAT_MBN_REFCOUNT

  // IMbnInterface
  HRESULT get_InterfaceID(BSTR* interfaceID) override { return GiveText(id_, interfaceID); }
  HRESULT GetInterfaceCapability(MBN_INTERFACE_CAPS* caps) override {
    if (caps == nullptr) return E_POINTER;
    wire::MbnInterfaceInfo info;
    HRESULT hr = InterfaceInfo(id_, info);
    // On failure the caller's structure is left as it was, with no strings in it to free.
    if (FAILED(hr)) return hr;
    caps->cellularClass = static_cast<MBN_CELLULAR_CLASS>(info.cellularClass);
    caps->voiceClass = static_cast<MBN_VOICE_CLASS>(info.voiceClass);
    caps->dataClass = info.dataClass;
    // This and the other texts in the structure are separate BSTRs that pass to the caller, who
    // frees each.
    caps->customDataClass = ToBstr(info.customDataClass);
    caps->gsmBandClass = info.gsmBandClass;
    caps->cdmaBandClass = info.cdmaBandClass;
    caps->customBandClass = ToBstr(info.customBandClass);
    caps->smsCaps = info.smsCaps;
    caps->controlCaps = info.controlCaps;
    caps->deviceID = ToBstr(info.deviceId);
    caps->manufacturer = ToBstr(info.manufacturer);
    caps->model = ToBstr(info.model);
    caps->firmwareInfo = ToBstr(info.firmware);
    return S_OK;
  }
  HRESULT GetSubscriberInformation(IMbnSubscriberInformation** out) override {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    wire::MbnInterfaceInfo info;
    HRESULT hr = InterfaceInfo(id_, info);
    if (FAILED(hr)) return hr;
    // Only these two states refuse the object. In any other state, a locked SIM for example, the
    // caller gets whatever texts the daemon reported, which may be empty.
    if (info.readyState == MBN_READY_STATE_SIM_NOT_INSERTED) return E_MBN_SIM_NOT_INSERTED;
    if (info.readyState == MBN_READY_STATE_BAD_SIM) return E_MBN_BAD_SIM;
    *out = new SubscriberInformation(std::move(info));
    return S_OK;
  }
  HRESULT GetReadyState(MBN_READY_STATE* readyState) override {
    return Read(readyState, [](const wire::MbnInterfaceInfo& i) { return static_cast<MBN_READY_STATE>(i.readyState); });
  }

  // IMbnRadio
  HRESULT get_SoftwareRadioState(MBN_RADIO* state) override {
    return Read(state, [](const wire::MbnInterfaceInfo& i) { return static_cast<MBN_RADIO>(i.softwareRadio); });
  }
  HRESULT get_HardwareRadioState(MBN_RADIO* state) override {
    return Read(state, [](const wire::MbnInterfaceInfo& i) { return static_cast<MBN_RADIO>(i.hardwareRadio); });
  }
  // S_OK means only that the daemon took the request. The outcome arrives later as
  // OnSetSoftwareRadioStateComplete, carrying the same request id and its own status.
  HRESULT SetSoftwareRadioState(MBN_RADIO radioState, ULONG* requestID) override {
    if (requestID == nullptr) return E_POINTER;
    *requestID = 0;
    if (radioState != MBN_RADIO_OFF && radioState != MBN_RADIO_ON) return E_INVALIDARG;
    // Must come before the request: without a subscription in place the daemon's completion event
    // could pass unheard.
    EnsureEvents();
    // The client picks the id and sends it along, so the event can be matched to this call.
    // NextRequestId skips 0, which leaves the 0 stored above to mean that no request was made.
    const ULONG id = NextRequestId();
    // The completion is delivered on a callback thread, so a sink may be called with this id
    // before this method has returned.
    HRESULT hr = Call(wire::kMbnSetRadio,
                      wire::Writer().Str(id_).U32(static_cast<std::uint32_t>(radioState)).U32(id).Take());
    if (FAILED(hr)) return hr;
    *requestID = id;
    return S_OK;
  }

  // IMbnRegistration
  HRESULT GetRegisterState(MBN_REGISTER_STATE* v) override {
    return Read(v, [](const wire::MbnInterfaceInfo& i) { return static_cast<MBN_REGISTER_STATE>(i.registerState); });
  }
  HRESULT GetRegisterMode(MBN_REGISTER_MODE* v) override {
    return Read(v, [](const wire::MbnInterfaceInfo& i) { return static_cast<MBN_REGISTER_MODE>(i.registerMode); });
  }
  HRESULT GetProviderID(BSTR* v) override { return ReadText(v, &wire::MbnInterfaceInfo::providerId); }
  HRESULT GetProviderName(BSTR* v) override { return ReadText(v, &wire::MbnInterfaceInfo::providerName); }
  HRESULT GetRoamingText(BSTR* v) override { return ReadText(v, &wire::MbnInterfaceInfo::roamingText); }
  HRESULT GetAvailableDataClasses(ULONG* v) override { return ReadValue(v, &wire::MbnInterfaceInfo::availableDataClasses); }
  HRESULT GetCurrentDataClass(ULONG* v) override { return ReadValue(v, &wire::MbnInterfaceInfo::currentDataClass); }
  HRESULT GetRegistrationNetworkError(ULONG* v) override {
    return ReadValue(v, &wire::MbnInterfaceInfo::registrationError);
  }
  HRESULT GetPacketAttachNetworkError(ULONG* v) override {
    return ReadValue(v, &wire::MbnInterfaceInfo::packetAttachError);
  }

  // IMbnSignal
  HRESULT GetSignalStrength(ULONG* v) override { return ReadValue(v, &wire::MbnInterfaceInfo::signalStrength); }
  HRESULT GetSignalError(ULONG* v) override { return ReadValue(v, &wire::MbnInterfaceInfo::signalError); }

 private:
  ~Interface() override = default;

  // Common path of the plain-value getters: fetch the whole record, then let pick take one field
  // from it. When the fetch fails, *out keeps its old value and the error is passed on.
  template <class T, class Fn>
  HRESULT Read(T* out, Fn pick) {
    if (out == nullptr) return E_POINTER;
    wire::MbnInterfaceInfo info;
    HRESULT hr = InterfaceInfo(id_, info);
    if (SUCCEEDED(hr)) *out = pick(info);
    return hr;
  }
  HRESULT ReadValue(ULONG* out, std::uint32_t wire::MbnInterfaceInfo::*field) {
    return Read(out, [field](const wire::MbnInterfaceInfo& i) { return static_cast<ULONG>(i.*field); });
  }
  // Not built on Read, because making the BSTR can itself fail and that result has to reach the
  // caller. Unlike Read, it also leaves *out null on failure, so the caller never frees a stale
  // pointer.
  HRESULT ReadText(BSTR* out, std::string wire::MbnInterfaceInfo::*field) {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    wire::MbnInterfaceInfo info;
    HRESULT hr = InterfaceInfo(id_, info);
    if (FAILED(hr)) return hr;
    return GiveText(info.*field, out);
  }

  // Never changes after construction, so calls from several threads can read it without a lock.
  const std::string id_;
};

// The connection points an interface manager offers: the interface events the programs advise.
const IID* const kManagerEvents[] = {
    &IID_IMbnInterfaceManagerEvents, &IID_IMbnInterfaceEvents, &IID_IMbnRadioEvents, &IID_IMbnRegistrationEvents,
    &IID_IMbnSignalEvents,           &IID_IMbnSmsEvents,       &IID_IMbnPinManagerEvents, &IID_IMbnPinEvents,
};

// An object offering connection points for a fixed list of event interfaces.

class InterfaceManager final : public IMbnInterfaceManager, public PointContainer {
 public:
  // The table has to include the event interfaces the router fires, such as
  // IMbnInterfaceManagerEvents and IMbnRadioEvents, for programs to advise sinks for them on this
  // object.
  InterfaceManager() { MakePoints(kManagerEvents); }
  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    return QueryManager<IMbnInterfaceManager>(this, this, riid, ppv);
  }
  PLAT_MBN_REFCOUNT

  HRESULT GetInterface(BSTR interfaceID, IMbnInterface** mbnInterface) override {
    if (mbnInterface == nullptr) return E_POINTER;
    *mbnInterface = nullptr;
    // SysStringLen gives 0 for a null BSTR, so null and empty ids are both turned away here.
    if (SysStringLen(interfaceID) == 0) return E_INVALIDARG;
    std::vector<std::string> ids;
    HRESULT hr = List(ids);
    if (FAILED(hr)) return hr;
    const std::string wanted = FromBstr(interfaceID);
    for (const std::string& id : ids) {
      // Case is ignored in the match, but the object gets the daemon's spelling: asked for "{AB}"
      // when the list holds "{ab}", it reports "{ab}" as its InterfaceID.
      if (testbed::EqualsNoCase(id, wanted)) {
        *mbnInterface = NewInterface(id);
        return S_OK;
      }
    }
    // An id that was never present gets the same answer as one that has gone. A failure to get the
    // list has already returned its own error above.
    return E_MBN_INTERFACE_REMOVED;
  }

  HRESULT GetInterfaces(SAFEARRAY** mbnInterfaces) override {
    if (mbnInterfaces == nullptr) return E_POINTER;
    *mbnInterfaces = nullptr;
    std::vector<std::string> ids;
    HRESULT hr = List(ids);
    if (FAILED(hr)) return hr;
    // No interfaces is not an error: the result is S_OK with an array of zero elements.
    SAFEARRAY* array = SafeArrayCreateVector(VT_UNKNOWN, 0, static_cast<ULONG>(ids.size()));
    if (array == nullptr) return E_OUTOFMEMORY;
    auto* slots = static_cast<IUnknown**>(array->pvData);
    // Each new object's first reference moves into its slot without another AddRef;
    // SafeArrayDestroy releases it.
    for (std::size_t i = 0; i < ids.size(); ++i) slots[i] = NewInterface(ids[i]);  // the array's reference
    *mbnInterfaces = array;
    return S_OK;
  }

 private:
  ~InterfaceManager() override = default;
  static HRESULT List(std::vector<std::string>& ids) { return Interfaces(ids); }
};

// The connection manager and the connection-profile manager: created by the programs, not used
// further.
template <class Itf>
class PlainManager final : public Itf {
 public:
  // Only IUnknown and Itf itself are answered. Itf may have no further pure methods, or the class
  // would be abstract and Create could not instantiate it.
  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    if (ppv == nullptr) return E_POINTER;
    if (riid == IID_IUnknown || riid == Itf::kIID) {
      *ppv = static_cast<Itf*>(this);
      AddRef();
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  PLAT_MBN_REFCOUNT

 private:
  ~PlainManager() override = default;
};

// Class factory for the registrations below. The object starts with one reference, a successful
// QueryInterface makes it two, and Release leaves the caller's one. If the interface is refused,
// the count goes from one to zero and the object is freed, so both cases need no branch.
template <class Object>
HRESULT Create(REFIID riid, void** ppv) {
  Object* object = new Object();
  HRESULT hr = object->QueryInterface(riid, ppv);
  object->Release();
  return hr;
}


// The variable exists only so that its initialiser runs, which registers the classes during static
// initialisation, before a program can ask for them.
const bool registered = [] {
  RegisterComClass(CLSID_MbnInterfaceManager, Create<InterfaceManager>);
  RegisterComClass(CLSID_MbnConnectionManager, Create<PlainManager<IMbnConnectionManager>>);
  RegisterComClass(CLSID_MbnConnectionProfileManager, Create<PlainManager<IMbnConnectionProfileManager>>);
  return true;
}();

}  // namespace

// Doesn't check that the interface exists: the router also calls it for a removal event, when the
// id is no longer listed. The caller owns the one reference returned.
IMbnInterface* NewInterface(const std::string& interfaceId) { return new Interface(interfaceId); }

}  // namespace plat::detail::mbn
