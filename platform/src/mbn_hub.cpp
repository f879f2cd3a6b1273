// The Mobile Broadband client's shared parts: requests to the daemon, request ids, the registry
// of connection points, the callback threads, and the router that turns the daemon's events into
// sink calls.
#include <atomic>
#include <cstring>
#include <condition_variable>
#include <deque>
#include <mutex>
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

struct Hub {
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
                               wire::kEvMbnSetRadioComplete, wire::kEvMbnServiceComplete}) {
      client.AddEventHandler(type, Route);
    }
    // A new connection starts without subscriptions: subscribe again on the next use.
    client.AddDisconnectHandler([] { TheHub().subscribed = false; });
  }
  TestbeddReply reply;
  if (client.Call(wire::kSubscribe, wire::Writer().U32(wire::kTopicMbn).Take(), reply) && reply.status == 0) {
    hub.subscribed = true;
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
