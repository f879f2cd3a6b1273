// The connection point the platform's COM objects offer for their event interfaces.
#include <algorithm>

#include "plat/com.h"

namespace plat {

// Keeps a list of event sinks, each under a cookie and each holding one reference. Advise asks the
// sink for the event interface and stores the result; Unadvise and Clear take entries out under
// the lock and release them after it. Whoever fires events takes a Snapshot and calls the sinks
// without the lock. The container pointer is not counted, so the container must call
// DetachContainer before it goes away.
ConnectionPoint* ConnectionPoint::Create(REFIID eventIid, IConnectionPointContainer* container) {
  return new ConnectionPoint(eventIid, container);
}

ConnectionPoint::ConnectionPoint(REFIID eventIid, IConnectionPointContainer* container)
    : eventIid_(eventIid), container_(container) {}

ConnectionPoint::~ConnectionPoint() { Clear(); }

HRESULT ConnectionPoint::QueryInterface(REFIID riid, void** ppvObject) {
  if (ppvObject == nullptr) return E_POINTER;
  if (riid == IID_IUnknown || riid == IID_IConnectionPoint) {
    *ppvObject = static_cast<IConnectionPoint*>(this);
    AddRef();
    return S_OK;
  }
  *ppvObject = nullptr;
  return E_NOINTERFACE;
}

ULONG ConnectionPoint::AddRef() { return refs_.fetch_add(1) + 1; }

// The count is kept in a local, because the object may be gone after the delete.
ULONG ConnectionPoint::Release() {
  ULONG left = refs_.fetch_sub(1) - 1;
  if (left == 0) delete this;
  return left;
}

HRESULT ConnectionPoint::GetConnectionInterface(IID* pIID) {
  if (pIID == nullptr) return E_POINTER;
  *pIID = eventIid_;
  return S_OK;
}

HRESULT ConnectionPoint::GetConnectionPointContainer(IConnectionPointContainer** ppCPC) {
  if (ppCPC == nullptr) return E_POINTER;
  *ppCPC = nullptr;
  std::lock_guard<std::mutex> hold(lock_);
  if (container_ == nullptr) return E_UNEXPECTED;
  // Referenced under the lock, so DetachContainer cannot clear the pointer between the test and
  // this call.
  container_->AddRef();
  *ppCPC = container_;
  return S_OK;
}

HRESULT ConnectionPoint::Advise(IUnknown* pUnkSink, DWORD* pdwCookie) {
  if (pdwCookie == nullptr) return E_POINTER;
  *pdwCookie = 0;
  if (pUnkSink == nullptr) return E_POINTER;
  // Asked outside the lock: the sink's QueryInterface is its own code.
  void* events = nullptr;
  if (FAILED(pUnkSink->QueryInterface(eventIid_, &events)) || events == nullptr) return CONNECT_E_CANNOTCONNECT;
  std::lock_guard<std::mutex> hold(lock_);
  DWORD cookie = nextCookie_++;
  if (nextCookie_ == 0) nextCookie_ = 1;  // 0 is never a cookie
  // The reference QueryInterface returned passes to the list; Unadvise or Clear gives it back.
  sinks_.push_back(Entry{cookie, static_cast<IUnknown*>(events)});
  *pdwCookie = cookie;
  return S_OK;
}

HRESULT ConnectionPoint::Unadvise(DWORD dwCookie) {
  IUnknown* sink = nullptr;
  {
    std::lock_guard<std::mutex> hold(lock_);
    auto found = std::find_if(sinks_.begin(), sinks_.end(), [&](const Entry& e) { return e.cookie == dwCookie; });
    if (dwCookie == 0 || found == sinks_.end()) return CONNECT_E_NOCONNECTION;
    sink = found->sink;
    sinks_.erase(found);
  }
  sink->Release();  // outside the lock: this may delete the sink
  return S_OK;
}

// Each returned pointer carries its own reference, which the caller must release; a sink unadvised
// meanwhile stays alive until then.
std::vector<IUnknown*> ConnectionPoint::Snapshot() {
  std::lock_guard<std::mutex> hold(lock_);
  std::vector<IUnknown*> held;
  held.reserve(sinks_.size());
  for (const Entry& e : sinks_) {
    e.sink->AddRef();
    held.push_back(e.sink);
  }
  return held;
}

std::size_t ConnectionPoint::SinkCount() {
  std::lock_guard<std::mutex> hold(lock_);
  return sinks_.size();
}

void ConnectionPoint::Clear() {
  std::vector<Entry> dropped;
  {
    std::lock_guard<std::mutex> hold(lock_);
    // The list is emptied first, so a sink that calls back during its release finds no entries and
    // no held lock.
    dropped.swap(sinks_);
  }
  for (const Entry& e : dropped) e.sink->Release();
}

void ConnectionPoint::DetachContainer() {
  std::lock_guard<std::mutex> hold(lock_);
  container_ = nullptr;
}

}  // namespace plat
