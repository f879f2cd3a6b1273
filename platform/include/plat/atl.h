// The COM helper classes the programs use: CComPtr and CComQIPtr (counted interface pointers),
// CComBSTR (an owned BSTR) and _bstr_t (a shared BSTR that also gives its text as ANSI).
#pragma once

#include <cstring>
#include <memory>
#include <string>
#include <utility>

#include "plat/bstr.h"
#include "plat/com.h"
#include "plat/text.h"

namespace plat {

template <class T>
class CComPtr {
 public:
  CComPtr() noexcept = default;
  CComPtr(T* lp) noexcept : p(lp) {  // NOLINT: implicit, as in ATL
    if (p != nullptr) p->AddRef();
  }
  CComPtr(const CComPtr& other) noexcept : CComPtr(other.p) {}
  CComPtr(CComPtr&& other) noexcept : p(other.p) { other.p = nullptr; }
  ~CComPtr() { Release(); }

  CComPtr& operator=(T* lp) noexcept {
    if (lp != nullptr) lp->AddRef();
    T* old = p;
    p = lp;
    if (old != nullptr) old->Release();
    return *this;
  }
  CComPtr& operator=(const CComPtr& other) noexcept { return *this = other.p; }
  CComPtr& operator=(CComPtr&& other) noexcept {
    if (this != std::addressof(other)) {
      T* old = p;
      p = other.p;
      other.p = nullptr;
      if (old != nullptr) old->Release();
    }
    return *this;
  }

  operator T*() const noexcept { return p; }  // NOLINT: implicit, as in ATL
  T& operator*() const noexcept { return *p; }
  T* operator->() const noexcept { return p; }
  // The address of the pointer, to receive an out argument. A pointer still held is released
  // first, so filling it again never leaks a reference.
  T** operator&() noexcept {
    Release();
    return &p;
  }
  bool operator!() const noexcept { return p == nullptr; }

  void Release() noexcept {
    T* old = p;
    if (old != nullptr) {
      p = nullptr;
      old->Release();
    }
  }
  // Takes over a reference without adding one.
  void Attach(T* lp) noexcept {
    if (p != nullptr) p->Release();
    p = lp;
  }
  // Gives up the reference without releasing it.
  T* Detach() noexcept {
    T* out = p;
    p = nullptr;
    return out;
  }
  HRESULT CopyTo(T** out) const noexcept {
    if (out == nullptr) return E_POINTER;
    *out = p;
    if (p != nullptr) p->AddRef();
    return S_OK;
  }
  template <class Q>
  HRESULT QueryInterface(Q** out) const noexcept {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    if (p == nullptr) return E_POINTER;
    return p->QueryInterface(uuidof<Q>(), reinterpret_cast<void**>(out));
  }
  HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer = nullptr, DWORD context = CLSCTX_ALL) noexcept {
    Release();
    return ::plat::CoCreateInstance(clsid, outer, context, uuidof<T>(), reinterpret_cast<void**>(&p));
  }

  T* p = nullptr;
};

// A CComPtr that queries what it is given for T.
template <class T>
class CComQIPtr : public CComPtr<T> {
 public:
  CComQIPtr() noexcept = default;
  CComQIPtr(T* lp) noexcept : CComPtr<T>(lp) {}  // NOLINT
  CComQIPtr(IUnknown* unknown) noexcept {        // NOLINT
    if (unknown != nullptr) unknown->QueryInterface(uuidof<T>(), reinterpret_cast<void**>(&this->p));
  }
  CComQIPtr& operator=(T* lp) noexcept {
    CComPtr<T>::operator=(lp);
    return *this;
  }
};

class CComBSTR {
 public:
  CComBSTR() noexcept = default;
  CComBSTR(LPCOLESTR text) : m_str(SysAllocString(text)) {}  // NOLINT
  CComBSTR(int length, LPCOLESTR text) : m_str(SysAllocStringLen(text, length < 0 ? 0u : static_cast<UINT>(length))) {}
  // Narrow text in the ANSI code page.
  explicit CComBSTR(LPCSTR text) {
    if (text != nullptr) {
      std::u16string wide = ToWide(text);
      m_str = SysAllocStringLen(wide.data(), static_cast<UINT>(wide.size()));
    }
  }
  CComBSTR(const CComBSTR& other) : m_str(other.Copy()) {}
  CComBSTR(CComBSTR&& other) noexcept : m_str(other.m_str) { other.m_str = nullptr; }
  ~CComBSTR() { SysFreeString(m_str); }

  CComBSTR& operator=(const CComBSTR& other) {
    if (this != std::addressof(other)) {
      BSTR copy = other.Copy();
      SysFreeString(m_str);
      m_str = copy;
    }
    return *this;
  }
  CComBSTR& operator=(CComBSTR&& other) noexcept {
    if (this != std::addressof(other)) {
      SysFreeString(m_str);
      m_str = other.m_str;
      other.m_str = nullptr;
    }
    return *this;
  }
  CComBSTR& operator=(LPCOLESTR text) {
    BSTR copy = SysAllocString(text);
    SysFreeString(m_str);
    m_str = copy;
    return *this;
  }

  operator BSTR() const noexcept { return m_str; }  // NOLINT
  // The address of the string, to receive an out argument; a string still held is freed first.
  BSTR* operator&() noexcept {
    Empty();
    return &m_str;
  }
  bool operator!() const noexcept { return m_str == nullptr; }
  bool operator==(const CComBSTR& other) const noexcept {
    return Length() == other.Length() && (Length() == 0 || std::memcmp(m_str, other.m_str, ByteLength()) == 0);
  }

  unsigned int Length() const noexcept { return SysStringLen(m_str); }
  unsigned int ByteLength() const noexcept { return SysStringByteLen(m_str); }
  BSTR Copy() const { return m_str == nullptr ? nullptr : SysAllocStringLen(m_str, SysStringLen(m_str)); }
  HRESULT CopyTo(BSTR* out) const {
    if (out == nullptr) return E_POINTER;
    *out = Copy();
    return (*out == nullptr && m_str != nullptr) ? E_OUTOFMEMORY : S_OK;
  }
  void Attach(BSTR src) noexcept {
    if (m_str != src) {
      SysFreeString(m_str);
      m_str = src;
    }
  }
  BSTR Detach() noexcept {
    BSTR out = m_str;
    m_str = nullptr;
    return out;
  }
  void Empty() noexcept {
    SysFreeString(m_str);
    m_str = nullptr;
  }
  HRESULT Append(LPCOLESTR text, int length) {
    if (text == nullptr || length <= 0) return S_OK;
    const UINT have = Length();
    BSTR joined = SysAllocStringLen(nullptr, have + static_cast<UINT>(length));
    if (joined == nullptr) return E_OUTOFMEMORY;
    if (have != 0) std::memcpy(joined, m_str, have * sizeof(OLECHAR));
    std::memcpy(joined + have, text, static_cast<std::size_t>(length) * sizeof(OLECHAR));
    Attach(joined);
    return S_OK;
  }
  HRESULT Append(LPCOLESTR text) {
    if (text == nullptr) return S_OK;
    int n = 0;
    while (text[n] != 0) ++n;
    return Append(text, n);
  }
  CComBSTR& operator+=(LPCOLESTR text) {
    Append(text);
    return *this;
  }

  BSTR m_str = nullptr;
};

// A reference-counted wide string that converts to ANSI on demand, as the compiler's COM support
// class does. Copies share one string.
class _bstr_t {
 public:
  _bstr_t() noexcept = default;
  _bstr_t(const char* text) {  // NOLINT
    if (text != nullptr) data_ = Data::FromWide(ToWide(text));
  }
  _bstr_t(const WCHAR* text) {  // NOLINT
    if (text != nullptr) data_ = Data::Take(SysAllocString(text));
  }
  // Copies `bstr`, or takes it over when `copy` is false.
  _bstr_t(BSTR bstr, bool copy) {
    if (bstr == nullptr) return;
    data_ = Data::Take(copy ? SysAllocStringLen(bstr, SysStringLen(bstr)) : bstr);
  }

  operator const WCHAR*() const noexcept { return data_ ? data_->wide : nullptr; }  // NOLINT
  operator WCHAR*() const noexcept { return data_ ? data_->wide : nullptr; }        // NOLINT
  // The text in the ANSI code page; valid while this string (or a copy sharing it) lives.
  operator const char*() const { return data_ ? data_->Narrow() : nullptr; }  // NOLINT
  operator char*() const { return data_ ? data_->Narrow() : nullptr; }        // NOLINT

  unsigned int length() const noexcept { return data_ ? SysStringLen(data_->wide) : 0; }
  BSTR copy(bool fCopy = true) const {
    if (!data_) return nullptr;
    return fCopy ? SysAllocStringLen(data_->wide, SysStringLen(data_->wide)) : data_->wide;
  }
  BSTR GetBSTR() const noexcept { return data_ ? data_->wide : nullptr; }
  // Frees the string held and hands out the address for an out argument.
  BSTR* GetAddress() {
    data_ = std::make_shared<Data>();
    return &data_->wide;
  }
  void Attach(BSTR s) { data_ = s == nullptr ? nullptr : Data::Take(s); }
  BSTR Detach() {
    if (!data_) return nullptr;
    // Taken out of a shared string, the caller gets a copy of its own.
    BSTR out = data_.use_count() == 1 ? std::exchange(data_->wide, nullptr) : copy(true);
    data_.reset();
    return out;
  }
  bool operator!() const noexcept { return !data_ || data_->wide == nullptr; }
  _bstr_t& operator+=(const _bstr_t& other) {
    std::u16string joined = Wide() + other.Wide();
    data_ = Data::FromWide(joined);
    return *this;
  }
  friend _bstr_t operator+(const _bstr_t& a, const _bstr_t& b) {
    _bstr_t out(a.Wide().c_str());
    out += b;
    return out;
  }
  bool operator==(const _bstr_t& other) const { return Wide() == other.Wide(); }
  bool operator!=(const _bstr_t& other) const { return !(*this == other); }

 private:
  std::u16string Wide() const {
    return data_ && data_->wide ? std::u16string(data_->wide, SysStringLen(data_->wide)) : std::u16string();
  }
  struct Data {
    BSTR wide = nullptr;
    std::unique_ptr<std::string> narrow;
    ~Data() { SysFreeString(wide); }
    static std::shared_ptr<Data> Take(BSTR s) {
      auto d = std::make_shared<Data>();
      d->wide = s;
      return d;
    }
    static std::shared_ptr<Data> FromWide(const std::u16string& w) {
      return Take(SysAllocStringLen(w.data(), static_cast<UINT>(w.size())));
    }
    char* Narrow() {
      if (wide == nullptr) return nullptr;
      if (!narrow) narrow = std::make_unique<std::string>(ToAnsi(std::u16string_view(wide, SysStringLen(wide))));
      return narrow->data();
    }
  };
  std::shared_ptr<Data> data_;
};

}  // namespace plat
