// The Mobile Broadband client's shared parts: requests to the daemon, request ids, the registry
// of connection points, the callback threads, and the router that turns the daemon's events into
// sink calls.
#include <atomic>
#include <cstring>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "internal/mbn_client.h"
#include "internal/testbedd_client.h"
#include "plat/text.h"

namespace plat::detail::mbn {
namespace {

namespace wire = testbed::wire;

// Callback threads: a task runs on an idle thread, or on a new one when all are busy (a sink may
// block for long, and a completion must never wait behind it). Threads are kept for reuse.
class CallbackPool {
 public:
  void Post(std::function<void()> task) {
    std::lock_guard<std::mutex> hold(lock_);
    queue_.push_back(std::move(task));
    if (queue_.size() > idle_ && threads_ < kMaxThreads) {
      ++threads_;
      std::thread([this] { Work(); }).detach();
    } else {
      wake_.notify_one();
    }
  }

 private:
  static constexpr std::size_t kMaxThreads = 64;
  void Work() {
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);  // callbacks run in the multithreaded apartment
    std::unique_lock<std::mutex> hold(lock_);
    for (;;) {
      while (queue_.empty()) {
        ++idle_;
        wake_.wait(hold);
        --idle_;
      }
      std::function<void()> task = std::move(queue_.front());
      queue_.pop_front();
      hold.unlock();
      task();
      task = nullptr;
      hold.lock();
    }
  }
  std::mutex lock_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> queue_;
  std::size_t idle_ = 0;
  std::size_t threads_ = 0;
};

// Ids as the daemon keys them: without regard to case.
std::string Lower(const std::string& text) {
  std::string out = text;
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// What the process knows of the module from its answers and events (see Interfaces()).
struct Kept {
  std::uint64_t generation = 1;  // advances at every event or loss that may make what is kept stale
  bool interfacesKept = false;
  std::vector<std::string> interfaces;
  std::map<std::string, ServiceList> services;  // by interface id in lower case
  bool sessionsExact = true;  // the sets below are the daemon's sessions of this connection
  std::set<std::pair<std::string, std::string>> commandSessions;  // (interface, service) in lower case
  std::set<std::pair<std::string, std::string>> dataSessions;
  // What the interfaces report, by id in lower case; its own generation advances at every event
  // that may change it (so that such events leave the session records exact).
  std::uint64_t infoGeneration = 1;
  std::map<std::string, wire::MbnInterfaceInfo> infos;
};

struct Hub {
  std::mutex keptLock;
  Kept kept;  // under keptLock
  std::mutex lock;
  std::vector<std::pair<IID, ConnectionPoint*>> points;  // each with the registry's reference
  std::atomic<bool> handlersAdded{false};
  std::atomic<bool> subscribed{false};
  std::mutex subscribeLock;
  CallbackPool pool;
};

Hub& TheHub() {
  static Hub* hub = new Hub;  // lives as long as the process: its threads may outlive statics
  return *hub;
}

// With keptLock held: what the interfaces reported is asked for again.
void ForgetInfosLocked(Kept& kept) {
  ++kept.infoGeneration;
  kept.infos.clear();
}

// With keptLock held: the interface and device-service lists, and what the interfaces reported,
// are asked for again.
void ForgetListsLocked(Kept& kept) {
  ++kept.generation;
  kept.interfacesKept = false;
  kept.interfaces.clear();
  kept.services.clear();
  ForgetInfosLocked(kept);
}

// Takes out the points that only the registry still holds; the caller releases them after
// letting the lock go (a point's last release frees its sinks, whose code must not run under it).
std::vector<ConnectionPoint*> PruneLocked(Hub& hub) {
  std::vector<ConnectionPoint*> dropped;
  for (auto it = hub.points.begin(); it != hub.points.end();) {
    ConnectionPoint* p = it->second;
    p->AddRef();
    if (p->Release() == 1) {
      dropped.push_back(p);
      it = hub.points.erase(it);
    } else {
      ++it;
    }
  }
  return dropped;
}

void ReleaseAll(const std::vector<ConnectionPoint*>& points) {
  for (ConnectionPoint* p : points) p->Release();
}

void Route(const wire::Message& event) {
  wire::Reader r(event.payload);
  switch (event.type) {
    case wire::kEvMbnInterfaceArrival:
    case wire::kEvMbnInterfaceRemoval: {
      std::string id = r.Str();
      if (!r.Done()) return;
      const bool arrival = event.type == wire::kEvMbnInterfaceArrival;
      {
        // The lists are asked for again; a removed interface takes its sessions with it.
        Hub& hub = TheHub();
        std::lock_guard<std::mutex> hold(hub.keptLock);
        Kept& kept = hub.kept;
        ForgetListsLocked(kept);
        if (!arrival) {
          const std::string lower = Lower(id);
          std::erase_if(kept.commandSessions, [&](const auto& k) { return k.first == lower; });
          std::erase_if(kept.dataSessions, [&](const auto& k) { return k.first == lower; });
        }
      }
      Post([id, arrival] {
        IMbnInterface* itf = NewInterface(id);
        if (itf == nullptr) return;
        FireAll<IMbnInterfaceManagerEvents>([&](IMbnInterfaceManagerEvents* sink) {
          if (arrival) {
            sink->OnInterfaceArrival(itf);
          } else {
            sink->OnInterfaceRemoval(itf);
          }
        });
        itf->Release();
        FireInterfaceStateChange(id, arrival);
      });
      return;
    }
    case wire::kEvMbnRadioStateChange:
    case wire::kEvMbnSetRadioComplete: {
      std::string id = r.Str();
      ULONG requestId = 0;
      HRESULT status = S_OK;
      const bool complete = event.type == wire::kEvMbnSetRadioComplete;
      if (complete) {
        requestId = r.U32();
        status = r.I32();
      }
      if (!r.Done()) return;
      {
        Hub& hub = TheHub();
        std::lock_guard<std::mutex> hold(hub.keptLock);
        ForgetInfosLocked(hub.kept);
      }
      Post([id, complete, requestId, status] {
        IMbnInterface* itf = NewInterface(id);
        if (itf == nullptr) return;
        IMbnRadio* radio = nullptr;
        if (SUCCEEDED(itf->QueryInterface(IID_IMbnRadio, reinterpret_cast<void**>(&radio)))) {
          FireAll<IMbnRadioEvents>([&](IMbnRadioEvents* sink) {
            if (complete) {
              sink->OnSetSoftwareRadioStateComplete(radio, requestId, status);
            } else {
              sink->OnRadioStateChange(radio);
            }
          });
          radio->Release();
        }
        itf->Release();
      });
      return;
    }
    case wire::kEvMbnServiceComplete: {
      std::string id = r.Str();
      std::string service = r.Str();
      std::uint32_t op = r.U32();
      ULONG requestId = r.U32();
      HRESULT status = r.I32();
      ULONG responseId = r.U32();
      std::vector<std::uint8_t> data = r.Bytes();
      if (!r.Done() || !wire::ValidServiceOp(op)) return;
      Post([=] { FireServiceCompletion(id, service, op, requestId, status, responseId, data); });
      return;
    }
    case wire::kEvMbnInterfaceChange: {
      if (!r.Done()) return;
      Hub& hub = TheHub();
      std::lock_guard<std::mutex> hold(hub.keptLock);
      ForgetInfosLocked(hub.kept);
      return;
    }
    default:
      return;
  }
}

}  // namespace

HRESULT Call(std::uint16_t type, const std::vector<std::uint8_t>& payload, std::vector<std::uint8_t>* fields) {
  TestbeddReply reply;
  if (!TestbeddClient::Instance().Call(type, payload, reply)) return kServerUnavailable;
  // After the connection was lost and made again, a process that listens for events subscribes
  // anew on its next call.
  Hub& hub = TheHub();
  if (!hub.subscribed.load() && hub.handlersAdded.load()) EnsureEvents();
  if (reply.status != 0) return HRESULT_FROM_WIN32(reply.status);
  if (fields != nullptr) *fields = std::move(reply.fields);
  return S_OK;
}

void EnsureEvents() {
  Hub& hub = TheHub();
  if (hub.subscribed.load()) return;
  std::lock_guard<std::mutex> hold(hub.subscribeLock);
  if (hub.subscribed.load()) return;
  TestbeddClient& client = TestbeddClient::Instance();
  if (!hub.handlersAdded) {
    hub.handlersAdded = true;
    for (std::uint16_t type : {wire::kEvMbnInterfaceArrival, wire::kEvMbnInterfaceRemoval, wire::kEvMbnRadioStateChange,
                               wire::kEvMbnSetRadioComplete, wire::kEvMbnServiceComplete,
                               wire::kEvMbnInterfaceChange}) {
      client.AddInlineEventHandler(type, Route);  // Route only reads the event and posts the sink calls
    }
    // A new connection starts without subscriptions: subscribe again on the next use. Nothing
    // kept holds for it (its sessions are asked for from now on).
    client.AddDisconnectHandler([] {
      Hub& h = TheHub();
      h.subscribed = false;
      std::lock_guard<std::mutex> hold(h.keptLock);
      const std::uint64_t generation = h.kept.generation + 1;
      const std::uint64_t infoGeneration = h.kept.infoGeneration + 1;
      h.kept = Kept{};
      h.kept.generation = generation;
      h.kept.infoGeneration = infoGeneration;
      h.kept.sessionsExact = false;
    });
  }
  TestbeddReply reply;
  if (client.Call(wire::kSubscribe, wire::Writer().U32(wire::kTopicMbn).Take(), reply) && reply.status == 0) {
    hub.subscribed = true;
    // Events missed before this may have changed the lists.
    std::lock_guard<std::mutex> hold(hub.keptLock);
    ForgetListsLocked(hub.kept);
  }
}

namespace {

bool EqualNoCase(const std::string& a, const std::string& b) { return a.size() == b.size() && Lower(a) == Lower(b); }

// True when what is kept is current: events arrive and every message sent so far is handled.
bool KeptIsCurrent() { return TheHub().subscribed.load() && TestbeddClient::Instance().Drained(); }

// The generation an answer about to be asked for may be kept under; 0 when it may not.
std::uint64_t KeepableGeneration() {
  Hub& hub = TheHub();
  std::lock_guard<std::mutex> hold(hub.keptLock);
  return hub.subscribed.load() ? hub.kept.generation : 0;
}

HRESULT FetchInterfaces(std::vector<std::string>& ids) {
  std::vector<std::uint8_t> fields;
  HRESULT hr = Call(wire::kMbnListInterfaces, {}, &fields);
  if (FAILED(hr)) return hr;
  wire::Reader r(fields);
  std::uint32_t n = r.Count(4);
  for (std::uint32_t i = 0; i < n && r.Ok(); ++i) ids.push_back(r.Str());
  return r.Done() ? S_OK : E_UNEXPECTED;
}

HRESULT FetchServices(const std::string& interfaceId, ServiceList& list) {
  std::vector<std::uint8_t> fields;
  HRESULT hr = Call(wire::kMbnListServices, wire::Writer().Str(interfaceId).Take(), &fields);
  if (FAILED(hr)) return hr;
  wire::Reader r(fields);
  std::uint32_t n = r.Count(6);
  for (std::uint32_t i = 0; i < n && r.Ok(); ++i) {
    wire::MbnServiceEntry e;
    e.id = r.Str();
    e.dataWrite = r.U8() != 0;
    e.dataRead = r.U8() != 0;
    list.services.push_back(std::move(e));
  }
  list.maxCommand = r.U32();
  list.maxData = r.U32();
  return r.Done() ? S_OK : E_UNEXPECTED;
}

bool Listed(const std::vector<std::string>& ids, const std::string& id) {
  for (const std::string& each : ids) {
    if (EqualNoCase(each, id)) return true;
  }
  return false;
}

HRESULT InterfacesImpl(bool current, std::vector<std::string>& ids) {
  Hub& hub = TheHub();
  if (current) {
    std::lock_guard<std::mutex> hold(hub.keptLock);
    if (hub.kept.interfacesKept) {
      ids = hub.kept.interfaces;
      return S_OK;
    }
  }
  const std::uint64_t generation = KeepableGeneration();
  HRESULT hr = FetchInterfaces(ids);
  if (hr == S_OK && generation != 0) {
    std::lock_guard<std::mutex> hold(hub.keptLock);
    if (hub.kept.generation == generation) {
      hub.kept.interfacesKept = true;
      hub.kept.interfaces = ids;
    }
  }
  return hr;
}

HRESULT ServicesImpl(bool current, const std::string& interfaceId, ServiceList& list) {
  Hub& hub = TheHub();
  const std::string key = Lower(interfaceId);
  if (current) {
    std::lock_guard<std::mutex> hold(hub.keptLock);
    if (hub.kept.interfacesKept && !Listed(hub.kept.interfaces, interfaceId)) return E_MBN_INTERFACE_REMOVED;
    auto it = hub.kept.services.find(key);
    if (it != hub.kept.services.end()) {
      list = it->second;
      return S_OK;
    }
  }
  const std::uint64_t generation = KeepableGeneration();
  HRESULT hr = FetchServices(interfaceId, list);
  if (hr == S_OK && generation != 0) {
    std::lock_guard<std::mutex> hold(hub.keptLock);
    if (hub.kept.generation == generation) hub.kept.services[key] = list;
  }
  return hr;
}

}  // namespace

HRESULT Interfaces(std::vector<std::string>& ids) {
  ids.clear();
  return InterfacesImpl(KeptIsCurrent(), ids);
}

HRESULT Services(const std::string& interfaceId, ServiceList& list) {
  list = ServiceList{};
  return ServicesImpl(KeptIsCurrent(), interfaceId, list);
}

HRESULT InterfaceInfo(const std::string& interfaceId, wire::MbnInterfaceInfo& info) {
  Hub& hub = TheHub();
  const std::string key = Lower(interfaceId);
  if (KeptIsCurrent()) {
    std::lock_guard<std::mutex> hold(hub.keptLock);
    auto it = hub.kept.infos.find(key);
    if (it != hub.kept.infos.end()) {
      info = it->second;
      return S_OK;
    }
  }
  std::uint64_t generation = 0;
  std::uint64_t infoGeneration = 0;
  {
    std::lock_guard<std::mutex> hold(hub.keptLock);
    if (hub.subscribed.load()) {
      generation = hub.kept.generation;
      infoGeneration = hub.kept.infoGeneration;
    }
  }
  std::vector<std::uint8_t> fields;
  HRESULT hr = Call(wire::kMbnInterfaceInfo, wire::Writer().Str(interfaceId).Take(), &fields);
  if (FAILED(hr)) return hr;
  wire::Reader r(fields);
  info = wire::GetInterfaceInfo(r);
  const bool lasting = r.U8() != 0;
  if (!r.Done()) return E_UNEXPECTED;
  if (lasting && generation != 0) {
    std::lock_guard<std::mutex> hold(hub.keptLock);
    if (hub.kept.generation == generation && hub.kept.infoGeneration == infoGeneration) hub.kept.infos[key] = info;
  }
  return S_OK;
}

HRESULT SessionOpen(const std::string& interfaceId, const std::string& serviceId, bool command, BOOL* open) {
  Hub& hub = TheHub();
  const std::uint64_t generation = KeepableGeneration();
  if (generation != 0 && KeptIsCurrent()) {
    // The daemon's order: the interface, then the service, then the session.
    std::vector<std::string> ids;
    HRESULT hr = InterfacesImpl(true, ids);
    if (FAILED(hr)) return hr;
    if (!Listed(ids, interfaceId)) return E_MBN_INTERFACE_REMOVED;
    ServiceList list;
    hr = ServicesImpl(true, interfaceId, list);
    if (FAILED(hr)) return hr;
    bool offered = false;
    for (const wire::MbnServiceEntry& e : list.services) offered = offered || EqualNoCase(e.id, serviceId);
    if (!offered) return E_MBN_SERVICE_NOT_SUPPORTED;
    std::lock_guard<std::mutex> hold(hub.keptLock);
    if (hub.kept.sessionsExact && hub.kept.generation == generation) {
      const auto& sessions = command ? hub.kept.commandSessions : hub.kept.dataSessions;
      *open = sessions.count({Lower(interfaceId), Lower(serviceId)}) != 0 ? TRUE : FALSE;
      return S_OK;
    }
  }
  std::vector<std::uint8_t> fields;
  HRESULT hr = Call(wire::kMbnServiceState, wire::Writer().Str(interfaceId).Str(serviceId).Take(), &fields);
  if (FAILED(hr)) return hr;
  wire::Reader r(fields);
  BOOL commandOpen = r.U8() ? TRUE : FALSE;
  BOOL dataOpen = r.U8() ? TRUE : FALSE;
  if (!r.Done()) return E_UNEXPECTED;
  *open = command ? commandOpen : dataOpen;
  return S_OK;
}

std::uint64_t SessionStarting() { return KeepableGeneration(); }

void SessionDone(const std::string& interfaceId, const std::string& serviceId, std::uint32_t op, std::uint64_t started) {
  Hub& hub = TheHub();
  std::lock_guard<std::mutex> hold(hub.keptLock);
  Kept& kept = hub.kept;
  if (started == 0 || kept.generation != started || !hub.subscribed.load()) {
    // An event or a lost connection came between: the daemon is asked from now on.
    kept.sessionsExact = false;
    return;
  }
  const std::pair<std::string, std::string> key{Lower(interfaceId), Lower(serviceId)};
  switch (static_cast<wire::ServiceOp>(op)) {
    case wire::ServiceOp::kOpenCommandSession: kept.commandSessions.insert(key); break;
    case wire::ServiceOp::kCloseCommandSession: kept.commandSessions.erase(key); break;
    case wire::ServiceOp::kOpenDataSession: kept.dataSessions.insert(key); break;
    case wire::ServiceOp::kCloseDataSession: kept.dataSessions.erase(key); break;
    default: break;
  }
}

ULONG NextRequestId() {
  static std::atomic<ULONG> next{1};
  ULONG id = next.fetch_add(1);
  while (id == 0) id = next.fetch_add(1);
  return id;
}

void RegisterPoint(ConnectionPoint* point) {
  Hub& hub = TheHub();
  IID iid{};
  point->GetConnectionInterface(&iid);
  point->AddRef();
  std::vector<ConnectionPoint*> dropped;
  {
    std::lock_guard<std::mutex> hold(hub.lock);
    dropped = PruneLocked(hub);
    hub.points.emplace_back(iid, point);
  }
  ReleaseAll(dropped);
}

std::vector<ConnectionPoint*> PointsFor(REFIID eventIid) {
  Hub& hub = TheHub();
  std::vector<ConnectionPoint*> dropped;
  std::vector<ConnectionPoint*> out;
  {
    std::lock_guard<std::mutex> hold(hub.lock);
    dropped = PruneLocked(hub);
    for (auto& [iid, point] : hub.points) {
      if (iid == eventIid) {
        point->AddRef();
        out.push_back(point);
      }
    }
  }
  ReleaseAll(dropped);
  return out;
}

void Post(std::function<void()> task) { TheHub().pool.Post(std::move(task)); }

BSTR ToBstr(const std::string& text) {
  std::u16string wide = Utf8ToWide(text);
  return SysAllocStringLen(wide.data(), static_cast<UINT>(wide.size()));
}

std::string FromBstr(BSTR text) {
  if (text == nullptr) return {};
  return WideToUtf8(std::u16string_view(text, SysStringLen(text)));
}

SAFEARRAY* ByteArray(const std::vector<std::uint8_t>& bytes) {
  SAFEARRAY* array = SafeArrayCreateVector(VT_UI1, 0, static_cast<ULONG>(bytes.size()));
  if (array == nullptr) return nullptr;
  if (!bytes.empty()) std::memcpy(array->pvData, bytes.data(), bytes.size());
  return array;
}

HRESULT BytesOf(SAFEARRAY* array, std::vector<std::uint8_t>& out) {
  out.clear();
  if (array == nullptr) return S_OK;
  VARTYPE vt = VT_EMPTY;
  if (FAILED(SafeArrayGetVartype(array, &vt)) || (vt != VT_UI1 && vt != VT_I1) || SafeArrayGetDim(array) != 1) {
    return E_INVALIDARG;
  }
  const ULONG count = array->rgsabound[0].cElements;
  const auto* bytes = static_cast<const std::uint8_t*>(array->pvData);
  out.assign(bytes, bytes + count);
  return S_OK;
}

}  // namespace plat::detail::mbn
