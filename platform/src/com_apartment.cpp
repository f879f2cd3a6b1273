// Apartments per thread, the class table behind CoCreateInstance, and task memory.
#include <atomic>
#include <cstdlib>
#include <map>
#include <mutex>
#include <tuple>

#include "plat/com.h"

namespace plat {
namespace {

// Keeps each thread's apartment membership, a process-wide count of multithreaded members and a
// locked table from class ids to factories. CoInitializeEx joins or nests, and CoUninitialize
// undoes one successful call. CoCreateInstance needs the caller's own apartment or at least one
// multithreaded member anywhere, then looks up the factory and calls it. Task memory is plain
// malloc memory.
enum class Apartment { None, Multi, Single };

struct ThreadApartment {
  Apartment kind = Apartment::None;
  // Successful joins not yet undone; the thread leaves when it reaches 0.
  ULONG count = 0;
  ~ThreadApartment();
};

// Threads now in the multithreaded apartment; while there is one, every thread that joined
// nothing counts as a member too (the implicit multithreaded apartment).
std::atomic<int> g_mtaThreads{0};

ThreadApartment::~ThreadApartment() {
  // A thread that ends without leaving still stops counting.
  if (kind == Apartment::Multi) g_mtaThreads.fetch_sub(1);
}

ThreadApartment& Current() {
  thread_local ThreadApartment apartment;
  return apartment;
}

struct GuidLess {
  bool operator()(const GUID& a, const GUID& b) const {
    auto key = [](const GUID& g) {
      std::uint64_t tail = 0;
      // Packs the first byte highest, so comparing the numbers compares the bytes in order.
      for (std::uint8_t byte : g.Data4) tail = (tail << 8) | byte;
      return std::make_tuple(g.Data1, g.Data2, g.Data3, tail);
    };
    return key(a) < key(b);
  }
};

struct ClassTable {
  std::mutex lock;
  std::map<GUID, ComClassFactory, GuidLess> classes;
};

ClassTable& Classes() {
  static ClassTable* table = new ClassTable;  // lives as long as the process
  return *table;
}

}  // namespace

HRESULT CoInitializeEx(LPVOID pvReserved, DWORD dwCoInit) {
  if (pvReserved != nullptr) return E_INVALIDARG;
  const DWORD known = COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE | COINIT_SPEED_OVER_MEMORY;
  if ((dwCoInit & ~known) != 0) return E_INVALIDARG;
  const Apartment wanted = (dwCoInit & COINIT_APARTMENTTHREADED) ? Apartment::Single : Apartment::Multi;
  ThreadApartment& mine = Current();
  if (mine.kind == Apartment::None) {
    mine.kind = wanted;
    mine.count = 1;
    if (wanted == Apartment::Multi) g_mtaThreads.fetch_add(1);
    return S_OK;
  }
  // The count stays as it was, so this failure must not be paired with CoUninitialize.
  if (mine.kind != wanted) return RPC_E_CHANGED_MODE;
  ++mine.count;
  // S_FALSE is still a success and needs its own CoUninitialize.
  return S_FALSE;
}

HRESULT CoInitialize(LPVOID pvReserved) { return CoInitializeEx(pvReserved, COINIT_APARTMENTTHREADED); }

void CoUninitialize() {
  ThreadApartment& mine = Current();
  if (mine.kind == Apartment::None) return;  // unbalanced call: Windows ignores it too
  if (--mine.count == 0) {
    if (mine.kind == Apartment::Multi) g_mtaThreads.fetch_sub(1);
    mine.kind = Apartment::None;
  }
}

void RegisterComClass(REFCLSID clsid, ComClassFactory factory) {
  ClassTable& table = Classes();
  std::lock_guard<std::mutex> hold(table.lock);
  // Registering a class id again replaces its factory.
  table.classes[clsid] = factory;
}

void UnregisterComClass(REFCLSID clsid) {
  ClassTable& table = Classes();
  std::lock_guard<std::mutex> hold(table.lock);
  table.classes.erase(clsid);
}

HRESULT CoCreateInstance(REFCLSID rclsid, IUnknown* pUnkOuter, DWORD dwClsContext, REFIID riid, LPVOID* ppv) {
  if (ppv == nullptr) return E_POINTER;
  *ppv = nullptr;
  if (Current().kind == Apartment::None && g_mtaThreads.load() == 0) return CO_E_NOTINITIALIZED;
  if ((dwClsContext & CLSCTX_ALL) == 0) return E_INVALIDARG;
  ComClassFactory factory = nullptr;
  {
    // Only the lookup holds the lock; the factory runs after it, so it may itself create or
    // register classes without deadlock.
    ClassTable& table = Classes();
    std::lock_guard<std::mutex> hold(table.lock);
    auto found = table.classes.find(rclsid);
    if (found != table.classes.end()) factory = found->second;
  }
  if (factory == nullptr) return REGDB_E_CLASSNOTREG;
  if (pUnkOuter != nullptr) return CLASS_E_NOAGGREGATION;
  HRESULT hr = factory(riid, ppv);
  // The caller sees null on failure, whatever the factory left there.
  if (FAILED(hr)) *ppv = nullptr;
  return hr;
}

// malloc(0) may return null, so one byte is asked for; null then means only failure.
LPVOID CoTaskMemAlloc(SIZE_T cb) { return std::malloc(cb == 0 ? 1 : cb); }

// A size of 0 could free the block in realloc, so it shrinks to one byte instead.
LPVOID CoTaskMemRealloc(LPVOID pv, SIZE_T cb) { return std::realloc(pv, cb == 0 ? 1 : cb); }

void CoTaskMemFree(LPVOID pv) { std::free(pv); }

}  // namespace plat
