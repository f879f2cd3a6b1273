// The client side of the Mobile Broadband API: what the mbn_*.cpp files share. The objects are
// proxies of testbedd's Mobile Broadband module; completions and notifications come back as
// daemon events and reach the advised sinks on callback threads of the process (never inside the
// call that started the operation). Internal to the platform layer.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "plat/com.h"
#include "plat/errors.h"
#include "plat/mbn.h"
#include "protocol/mbn_wire.h"

namespace plat::detail::mbn {

// The result a call gives when the daemon cannot be reached, as COM gives for a server that is
// gone.
inline constexpr HRESULT kServerUnavailable = HRESULT_FROM_WIN32(1722);

// A request to the daemon's Mobile Broadband module. S_OK with the reply fields, the daemon's
// status as an HRESULT, or kServerUnavailable.
HRESULT Call(std::uint16_t type, const std::vector<std::uint8_t>& payload, std::vector<std::uint8_t>* fields = nullptr);

// Makes sure this process receives the module's events (subscribes once per connection).
void EnsureEvents();

// What the process knows of the module without asking it again. The interface list, each present
// interface's device services, what each interface reports (while the module says it lasts: an
// interface, radio or interface-change event forgets it) and the state of the sessions this
// process opened are kept while
// the process receives the module's events, which keep them current (an arrival or removal
// forgets them, a lost connection forgets everything). A kept answer is used only when every
// message the daemon has sent so far has been handled; otherwise, and whenever nothing is kept,
// the daemon is asked. Results are exactly the daemon's.
struct ServiceList {
  std::vector<testbed::wire::MbnServiceEntry> services;
  std::uint32_t maxCommand = 0;
  std::uint32_t maxData = 0;
};
HRESULT Interfaces(std::vector<std::string>& ids);
// The device services of an interface; E_MBN_INTERFACE_REMOVED when it is not present.
HRESULT Services(const std::string& interfaceId, ServiceList& list);
// What the interface reports now: ready state, capabilities, subscriber, radio, registration.
HRESULT InterfaceInfo(const std::string& interfaceId, testbed::wire::MbnInterfaceInfo& info);
// Whether this process has a command (or data) session open on the service.
HRESULT SessionOpen(const std::string& interfaceId, const std::string& serviceId, bool command, BOOL* open);
// A session operation as it is sent: returns what SessionDone needs to record its outcome.
std::uint64_t SessionStarting();
// Records a session opened or closed by a call that succeeded (`op` as sent).
void SessionDone(const std::string& interfaceId, const std::string& serviceId, std::uint32_t op, std::uint64_t started);

// A new request id: unique in the process and never 0.
ULONG NextRequestId();

// Connection points of the live manager objects, by event interface. The registry keeps a
// reference to each point while anyone else does, so a sink advised on a point that its program
// kept stays advised after the manager itself was released.
void RegisterPoint(ConnectionPoint* point);
// Calls `call` for every sink advised on any registered point for `Sink`, each while holding a
// reference to it.
template <class Sink, class Fn>
void FireAll(Fn&& call);
std::vector<ConnectionPoint*> PointsFor(REFIID eventIid);  // each with a reference

// Runs `task` on a callback thread (which is in the multithreaded apartment).
void Post(std::function<void()> task);

// Text <-> BSTR.
BSTR ToBstr(const std::string& text);
std::string FromBstr(BSTR text);

// Proxy makers.
IMbnInterface* NewInterface(const std::string& interfaceId);  // one reference
IMbnDeviceService* NewDeviceService(const std::string& interfaceId, const std::string& serviceId);

// A VT_UI1 array of the bytes (null when memory runs out).
SAFEARRAY* ByteArray(const std::vector<std::uint8_t>& bytes);
// The bytes of a VT_UI1 (or VT_I1) one-dimensional array; E_INVALIDARG for any other array.
HRESULT BytesOf(SAFEARRAY* array, std::vector<std::uint8_t>& out);

// Completions and notifications, fired by the event router.
void FireServiceCompletion(const std::string& interfaceId, const std::string& serviceId, std::uint32_t op,
                           ULONG requestId, HRESULT status, ULONG responseId, const std::vector<std::uint8_t>& data);
void FireInterfaceStateChange(const std::string& interfaceId, bool arrival);

template <class Sink, class Fn>
void FireAll(Fn&& call) {
  for (ConnectionPoint* point : PointsFor(uuidof<Sink>())) {
    point->Fire<Sink>(call);
    point->Release();
  }
}

// Reference counting shared by the proxies: `Derived` implements QueryInterface.
#define PLAT_MBN_REFCOUNT                                  \
  ULONG AddRef() override { return refs_.fetch_add(1) + 1; } \
  ULONG Release() override {                               \
    ULONG left = refs_.fetch_sub(1) - 1;                   \
    if (left == 0) delete this;                            \
    return left;                                           \
  }                                                        \
  std::atomic<ULONG> refs_{1};

// QueryInterface of a manager: IUnknown and its own interface give `self`, the container gives
// `container`; both with a reference added.
template <class Main>
HRESULT QueryManager(Main* self, IConnectionPointContainer* container, REFIID riid, void** ppv) {
  if (ppv == nullptr) return E_POINTER;
  if (riid == IID_IUnknown || riid == uuidof<Main>()) {
    *ppv = self;
  } else if (riid == IID_IConnectionPointContainer) {
    *ppv = container;
  } else {
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  self->AddRef();
  return S_OK;
}

// The connection points of a manager object: FindConnectionPoint over the points it made, which
// lose their container (but keep their sinks) when it goes away.
class PointContainer : public IConnectionPointContainer {
 public:
  HRESULT FindConnectionPoint(REFIID riid, IConnectionPoint** ppCP) override {
    if (ppCP == nullptr) return E_POINTER;
    *ppCP = nullptr;
    for (ConnectionPoint* p : points_) {
      IID iid{};
      p->GetConnectionInterface(&iid);
      if (iid == riid) {
        p->AddRef();
        *ppCP = p;
        return S_OK;
      }
    }
    return CONNECT_E_NOCONNECTION;
  }

 protected:
  template <std::size_t N>
  void MakePoints(const IID* const (&iids)[N]) {
    for (const IID* iid : iids) {
      ConnectionPoint* p = ConnectionPoint::Create(*iid, this);
      RegisterPoint(p);
      points_.push_back(p);
    }
    EnsureEvents();
  }
  ~PointContainer() override {
    // Points the program still holds keep their sinks; they just lose their container.
    for (ConnectionPoint* p : points_) {
      p->DetachContainer();
      p->Release();
    }
  }
  std::vector<ConnectionPoint*> points_;
};

}  // namespace plat::detail::mbn
