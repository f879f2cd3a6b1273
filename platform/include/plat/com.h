// COM basics as the programs use them: IUnknown, interface ids, apartments per thread,
// CoCreateInstance over a class table that the platform fills, GUID text, task memory and
// connection points.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <type_traits>
#include <vector>

#include "plat/compiler.h"
#include "plat/errors.h"
#include "plat/types.h"

namespace plat {

using LPOLESTR = WCHAR*;
using LPCOLESTR = const WCHAR*;
using LPIID = IID*;
using LPCLSID = CLSID*;

// Builds a GUID from its parts: MakeGuid(0xBDFEE05B, 0x4418, 0x11DD, {0x90, 0xED, ...}).
constexpr GUID MakeGuid(std::uint32_t d1, std::uint16_t d2, std::uint16_t d3, std::uint8_t b0, std::uint8_t b1,
                        std::uint8_t b2, std::uint8_t b3, std::uint8_t b4, std::uint8_t b5, std::uint8_t b6,
                        std::uint8_t b7) {
  return GUID{d1, d2, d3, {b0, b1, b2, b3, b4, b5, b6, b7}};
}

inline constexpr GUID GUID_NULL{0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}};

// Declares the interface id of an interface class; plat::uuidof<T>() returns it, as __uuidof(T)
// does on Windows.
#define PLAT_INTERFACE_ID(d1, d2, d3, b0, b1, b2, b3, b4, b5, b6, b7) \
  static constexpr ::plat::IID kIID = ::plat::MakeGuid(d1, d2, d3, b0, b1, b2, b3, b4, b5, b6, b7)

template <class T>
constexpr const IID& uuidof() {
  return T::kIID;
}
template <class T>
constexpr const IID& uuidof(const T*) {
  return T::kIID;
}

class IUnknown {
 public:
  PLAT_INTERFACE_ID(0x00000000, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46);
  virtual HRESULT QueryInterface(REFIID riid, void** ppvObject) = 0;
  virtual ULONG AddRef() = 0;
  virtual ULONG Release() = 0;

 protected:
  // Virtual, so an object that deletes itself in its last Release destroys all of itself.
  virtual ~IUnknown() = default;
};
using LPUNKNOWN = IUnknown*;

inline constexpr IID IID_IUnknown = IUnknown::kIID;

// Typed QueryInterface, as IID_PPV_ARGS spells it on Windows.
template <class T>
HRESULT QueryInterfaceAs(IUnknown* object, T** out) {
  return object->QueryInterface(uuidof<T>(), reinterpret_cast<void**>(out));
}

// Apartments. Each thread joins one with CoInitializeEx; the first call answers S_OK, a further
// call in the same mode S_FALSE (each successful call needs its CoUninitialize), a call in the
// other mode RPC_E_CHANGED_MODE. A thread that never joined is in the process's multithreaded
// apartment while any thread has joined it, as on Windows.
inline constexpr DWORD COINIT_MULTITHREADED = 0x0;
inline constexpr DWORD COINIT_APARTMENTTHREADED = 0x2;
inline constexpr DWORD COINIT_DISABLE_OLE1DDE = 0x4;
inline constexpr DWORD COINIT_SPEED_OVER_MEMORY = 0x8;

PLAT_API HRESULT CoInitializeEx(LPVOID pvReserved, DWORD dwCoInit);
PLAT_API HRESULT CoInitialize(LPVOID pvReserved);
PLAT_API void CoUninitialize();

inline constexpr DWORD CLSCTX_INPROC_SERVER = 0x1;
inline constexpr DWORD CLSCTX_INPROC_HANDLER = 0x2;
inline constexpr DWORD CLSCTX_LOCAL_SERVER = 0x4;
inline constexpr DWORD CLSCTX_REMOTE_SERVER = 0x10;
inline constexpr DWORD CLSCTX_ALL = CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER | CLSCTX_LOCAL_SERVER |
                                    CLSCTX_REMOTE_SERVER;
inline constexpr DWORD CLSCTX_SERVER = CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER | CLSCTX_REMOTE_SERVER;

// Creates an object of a registered class. CO_E_NOTINITIALIZED when the calling thread is in no
// apartment, REGDB_E_CLASSNOTREG for an unknown class, CLASS_E_NOAGGREGATION with an outer object.
PLAT_API HRESULT CoCreateInstance(REFCLSID rclsid, IUnknown* pUnkOuter, DWORD dwClsContext, REFIID riid, LPVOID* ppv);

// The platform's class table. A factory creates a new object and queries it for `riid`. The
// platform's own areas register their classes when the library loads; tests may register more.
using ComClassFactory = HRESULT (*)(REFIID riid, void** ppv);
PLAT_API void RegisterComClass(REFCLSID clsid, ComClassFactory factory);
PLAT_API void UnregisterComClass(REFCLSID clsid);

// GUID text: "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}", upper case from the String* calls; the
// parsers take either case and need the braces.
inline constexpr HRESULT CO_E_CLASSSTRING = static_cast<HRESULT>(0x800401F3u);
inline constexpr HRESULT CO_E_IIDSTRING = static_cast<HRESULT>(0x800401F4u);
PLAT_API HRESULT IIDFromString(LPCOLESTR lpsz, LPIID lpiid);
PLAT_API HRESULT CLSIDFromString(LPCOLESTR lpsz, LPCLSID pclsid);
// Allocates the text with CoTaskMemAlloc; the caller frees it with CoTaskMemFree.
PLAT_API HRESULT StringFromIID(REFIID rclsid, LPOLESTR* lplpsz);
PLAT_API HRESULT StringFromCLSID(REFCLSID rclsid, LPOLESTR* lplpsz);
// Writes the text and its NUL into `lpsz` of `cchMax` characters; returns the characters written
// with the NUL (39), or 0 when the buffer is too small.
PLAT_API int StringFromGUID2(REFGUID rguid, LPOLESTR lpsz, int cchMax);

PLAT_API LPVOID CoTaskMemAlloc(SIZE_T cb);
PLAT_API LPVOID CoTaskMemRealloc(LPVOID pv, SIZE_T cb);
PLAT_API void CoTaskMemFree(LPVOID pv);

// Connection points.
inline constexpr HRESULT CONNECT_E_OVERRIDDEN = static_cast<HRESULT>(0x80040203u);

class IConnectionPointContainer;

class IConnectionPoint : public IUnknown {
 public:
  PLAT_INTERFACE_ID(0xB196B286, 0xBAB4, 0x101A, 0xB6, 0x9C, 0x00, 0xAA, 0x00, 0x34, 0x1D, 0x07);
  virtual HRESULT GetConnectionInterface(IID* pIID) = 0;
  virtual HRESULT GetConnectionPointContainer(IConnectionPointContainer** ppCPC) = 0;
  // Queries `pUnkSink` for the event interface and keeps that reference until Unadvise.
  virtual HRESULT Advise(IUnknown* pUnkSink, DWORD* pdwCookie) = 0;
  virtual HRESULT Unadvise(DWORD dwCookie) = 0;
};

class IConnectionPointContainer : public IUnknown {
 public:
  PLAT_INTERFACE_ID(0xB196B284, 0xBAB4, 0x101A, 0xB6, 0x9C, 0x00, 0xAA, 0x00, 0x34, 0x1D, 0x07);
  // CONNECT_E_NOCONNECTION when the object offers no connection point for `riid`.
  virtual HRESULT FindConnectionPoint(REFIID riid, IConnectionPoint** ppCP) = 0;
};

inline constexpr IID IID_IConnectionPoint = IConnectionPoint::kIID;
inline constexpr IID IID_IConnectionPointContainer = IConnectionPointContainer::kIID;

// A connection point that the platform's objects offer: keeps the advised sinks and calls them.
// Fire() takes a reference to each sink under the point's lock, lets the lock go, and then calls
// the sinks one after another, each while holding its reference; so a sink may Advise or
// Unadvise (itself or others) from inside its callback, and a sink unadvised during a round still
// completes the call it is in. Sinks advised during a round are called from the next one.
class PLAT_API ConnectionPoint final : public IConnectionPoint {
 public:
  // `container` is the owner that GetConnectionPointContainer answers; the point holds no
  // reference to it (the container owns its points), so the owner must outlive every use.
  static ConnectionPoint* Create(REFIID eventIid, IConnectionPointContainer* container);

  HRESULT QueryInterface(REFIID riid, void** ppvObject) override;
  ULONG AddRef() override;
  ULONG Release() override;
  HRESULT GetConnectionInterface(IID* pIID) override;
  HRESULT GetConnectionPointContainer(IConnectionPointContainer** ppCPC) override;
  HRESULT Advise(IUnknown* pUnkSink, DWORD* pdwCookie) override;
  HRESULT Unadvise(DWORD dwCookie) override;

  // Calls `call` for each advised sink as described above; `call` receives the sink's event
  // interface (the pointer its QueryInterface returned).
  template <class Sink, class Fn>
  void Fire(Fn&& call) {
    for (IUnknown* sink : Snapshot()) {
      call(static_cast<Sink*>(static_cast<void*>(sink)));
      sink->Release();
    }
  }
  // The event interface pointers held now, each with a reference the caller releases.
  std::vector<IUnknown*> Snapshot();
  std::size_t SinkCount();
  // Drops every sink (the owner going away).
  void Clear();
  // Detaches from the owner: GetConnectionPointContainer answers E_UNEXPECTED from then on.
  void DetachContainer();

 private:
  ConnectionPoint(REFIID eventIid, IConnectionPointContainer* container);
  ~ConnectionPoint();
  struct Entry {
    DWORD cookie;
    IUnknown* sink;
  };
  const IID eventIid_;
  std::atomic<ULONG> refs_{1};
  std::mutex lock_;
  IConnectionPointContainer* container_;
  std::vector<Entry> sinks_;
  DWORD nextCookie_ = 1;
};

}  // namespace plat
