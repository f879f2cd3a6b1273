// SAFEARRAY: one allocation holding a hidden header (element type and record operations), the
// descriptor with its bounds, and a separate block with the elements.
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <new>

#include "plat/bstr.h"
#include "plat/com.h"
#include "plat/safearray.h"

namespace plat {
namespace {

// Creates, reads, writes, copies and destroys typed arrays whose elements may own BSTRs, interface
// references or records. The Create functions go through Allocate, which stores the element type
// and record callbacks in front of the descriptor it hands out; HiddenOf steps back to them, so
// the element functions accept only arrays made here. CopyElement and ClearElement hold the
// ownership rules, and Get, Put, Copy and Destroy are built on them. Bounds arrive with the first
// dimension first and are kept in reverse, so access by dimension has to turn the index round.
struct Hidden {
  VARTYPE vt;
  const SafeArrayRecordType* record;
};
// The hidden header sits right before the descriptor, padded to keep it aligned.
constexpr std::size_t kHiddenSize = (sizeof(Hidden) + alignof(std::max_align_t) - 1) / alignof(std::max_align_t) *
                                    alignof(std::max_align_t);
// Arrays larger than this are refused rather than risk overflowing size arithmetic.
constexpr std::uint64_t kMaxDataBytes = std::uint64_t{1} << 31;

Hidden* HiddenOf(SAFEARRAY* psa) {
  return reinterpret_cast<Hidden*>(reinterpret_cast<unsigned char*>(psa) - kHiddenSize);
}

// Returns 0 for a type not listed, which makes Allocate refuse it. VT_RECORD is one of these, as a
// record's size comes from its SafeArrayRecordType.
ULONG ElementSize(VARTYPE vt) {
  switch (vt) {
    case VT_I1:
    case VT_UI1:
      return 1;
    case VT_I2:
    case VT_UI2:
    case VT_BOOL:
      return 2;
    case VT_I4:
    case VT_UI4:
    case VT_INT:
    case VT_UINT:
      return 4;
    case VT_I8:
    case VT_UI8:
      return 8;
    case VT_BSTR:
      return sizeof(BSTR);
    case VT_UNKNOWN:
    case VT_DISPATCH:
      return sizeof(IUnknown*);
    default:
      return 0;
  }
}

std::uint64_t ElementCount(const SAFEARRAY* psa) {
  std::uint64_t n = 1;
  for (USHORT d = 0; d < psa->cDims; ++d) n *= psa->rgsabound[d].cElements;
  return n;
}

SAFEARRAY* Allocate(VARTYPE vt, const SafeArrayRecordType* record, UINT cDims, const SAFEARRAYBOUND* bounds) {
  if (cDims == 0 || cDims > 0xFFFF || bounds == nullptr) return nullptr;
  const ULONG size = record != nullptr ? record->size : ElementSize(vt);
  if (size == 0) return nullptr;
  std::uint64_t count = 1;
  for (UINT d = 0; d < cDims; ++d) {
    count *= bounds[d].cElements;
    // Tested after every dimension, not once at the end: the running size is at most 2^31 bytes
    // when the next bound, below 2^32, multiplies it, so the 64-bit product cannot wrap before it
    // is checked.
    if (count * size > kMaxDataBytes) return nullptr;
  }
  // SAFEARRAY already holds one bound, so three dimensions need room for two more.
  const std::size_t descriptor = sizeof(SAFEARRAY) + (cDims - 1) * sizeof(SAFEARRAYBOUND);
  auto* block = static_cast<unsigned char*>(std::calloc(1, kHiddenSize + descriptor));
  if (block == nullptr) return nullptr;
  auto* hidden = reinterpret_cast<Hidden*>(block);
  hidden->vt = vt;
  hidden->record = record;
  auto* psa = reinterpret_cast<SAFEARRAY*>(block + kHiddenSize);
  psa->cDims = static_cast<USHORT>(cDims);
  psa->cbElements = size;
  psa->fFeatures = FADF_HAVEVARTYPE;
  if (vt == VT_BSTR) psa->fFeatures |= FADF_BSTR;
  if (vt == VT_UNKNOWN) psa->fFeatures |= FADF_UNKNOWN;
  if (vt == VT_DISPATCH) psa->fFeatures |= FADF_DISPATCH;
  if (record != nullptr) psa->fFeatures = FADF_RECORD;
  // Kept with the last dimension first, as Windows keeps them.
  for (UINT d = 0; d < cDims; ++d) psa->rgsabound[cDims - 1 - d] = bounds[d];
  // An empty array still gets room for one element, so a null pointer here means out of memory.
  // The zeroed block gives null BSTRs and interfaces; a record's clear callback must likewise
  // accept an all-zero record, since SafeArrayDestroy also clears slots never written.
  psa->pvData = std::calloc(count == 0 ? 1 : static_cast<std::size_t>(count), size);
  if (psa->pvData == nullptr) {
    std::free(block);
    return nullptr;
  }
  return psa;
}

// Clears one element: frees a BSTR, releases an interface, clears a record.
void ClearElement(SAFEARRAY* psa, void* element) {
  Hidden* hidden = HiddenOf(psa);
  if (hidden->record != nullptr) {
    hidden->record->clear(element);
  } else if (hidden->vt == VT_BSTR) {
    SysFreeString(*static_cast<BSTR*>(element));
    *static_cast<BSTR*>(element) = nullptr;
  } else if (hidden->vt == VT_UNKNOWN || hidden->vt == VT_DISPATCH) {
    if (IUnknown* unk = *static_cast<IUnknown**>(element)) unk->Release();
    *static_cast<IUnknown**>(element) = nullptr;
  }
}

// Copies one element into `dst` (which holds nothing yet) the way SafeArrayGetElement hands it out.
HRESULT CopyElement(SAFEARRAY* psa, void* dst, const void* src) {
  Hidden* hidden = HiddenOf(psa);
  if (hidden->record != nullptr) return hidden->record->copy(dst, src);
  if (hidden->vt == VT_BSTR) {
    BSTR from = *static_cast<const BSTR*>(src);
    BSTR copy = nullptr;
    if (from != nullptr) {
      // Copied by length, so embedded null characters survive; a null BSTR stays null.
      copy = SysAllocStringLen(from, SysStringLen(from));
      if (copy == nullptr) return E_OUTOFMEMORY;
    }
    *static_cast<BSTR*>(dst) = copy;
    return S_OK;
  }
  if (hidden->vt == VT_UNKNOWN || hidden->vt == VT_DISPATCH) {
    IUnknown* unk = *static_cast<IUnknown* const*>(src);
    // The receiver gets its own reference and must release it.
    if (unk != nullptr) unk->AddRef();
    *static_cast<IUnknown**>(dst) = unk;
    return S_OK;
  }
  std::memcpy(dst, src, psa->cbElements);
  return S_OK;
}

// The element at the indices (first dimension first), or null when an index is out of bounds.
void* ElementAt(SAFEARRAY* psa, const LONG* indices) {
  // The first dimension varies fastest. With 3 elements from 1 and 4 from 0, indices {2, 3} give 1
  // * 1 + 3 * 3 = 10, the eleventh element.
  std::uint64_t offset = 0;
  std::uint64_t stride = 1;
  for (USHORT d = 0; d < psa->cDims; ++d) {
    const SAFEARRAYBOUND& bound = psa->rgsabound[psa->cDims - 1 - d];
    // Taken in 64 bits, because an index and a lower bound at opposite ends of LONG differ by more
    // than 32 bits can hold.
    const std::int64_t index = static_cast<std::int64_t>(indices[d]) - bound.lLbound;
    if (index < 0 || index >= static_cast<std::int64_t>(bound.cElements)) return nullptr;
    offset += static_cast<std::uint64_t>(index) * stride;
    stride *= bound.cElements;
  }
  return static_cast<unsigned char*>(psa->pvData) + offset * psa->cbElements;
}

}  // namespace

// Returns null for VT_RECORD, whose size is unknown here; such arrays come from
// SafeArrayCreateRecordVector.
SAFEARRAY* SafeArrayCreate(VARTYPE vt, UINT cDims, SAFEARRAYBOUND* rgsabound) {
  return Allocate(vt, nullptr, cDims, rgsabound);
}

SAFEARRAY* SafeArrayCreateVector(VARTYPE vt, LONG lLbound, ULONG cElements) {
  SAFEARRAYBOUND bound{cElements, lLbound};
  return Allocate(vt, nullptr, 1, &bound);
}

SAFEARRAY* SafeArrayCreateRecordVector(const SafeArrayRecordType* type, LONG lLbound, ULONG cElements) {
  // Checked once here because the element functions call both callbacks without a test. The array
  // keeps the pointer, not a copy, so the type must outlive it.
  if (type == nullptr || type->size == 0 || type->copy == nullptr || type->clear == nullptr) return nullptr;
  SAFEARRAYBOUND bound{cElements, lLbound};
  return Allocate(VT_RECORD, type, 1, &bound);
}

HRESULT SafeArrayDestroy(SAFEARRAY* psa) {
  if (psa == nullptr) return E_INVALIDARG;
  if (psa->cLocks > 0) return DISP_E_ARRAYISLOCKED;
  const std::uint64_t count = ElementCount(psa);
  auto* data = static_cast<unsigned char*>(psa->pvData);
  // Elements give up what they own before the block goes. The count comes from the bounds, so
  // those must be unchanged since creation.
  for (std::uint64_t i = 0; i < count; ++i) ClearElement(psa, data + i * psa->cbElements);
  std::free(psa->pvData);
  std::free(reinterpret_cast<unsigned char*>(psa) - kHiddenSize);
  return S_OK;
}

UINT SafeArrayGetDim(SAFEARRAY* psa) { return psa == nullptr ? 0 : psa->cDims; }

UINT SafeArrayGetElemsize(SAFEARRAY* psa) { return psa == nullptr ? 0 : psa->cbElements; }

HRESULT SafeArrayGetVartype(SAFEARRAY* psa, VARTYPE* pvt) {
  if (psa == nullptr || pvt == nullptr) return E_INVALIDARG;
  *pvt = HiddenOf(psa)->vt;
  return S_OK;
}

HRESULT SafeArrayGetLBound(SAFEARRAY* psa, UINT nDim, LONG* plLbound) {
  if (psa == nullptr || plLbound == nullptr) return E_INVALIDARG;
  // nDim counts from 1 while the bounds are stored last first: with three dimensions, 1 picks
  // entry 2 and 3 picks entry 0.
  if (nDim < 1 || nDim > psa->cDims) return DISP_E_BADINDEX;
  *plLbound = psa->rgsabound[psa->cDims - nDim].lLbound;
  return S_OK;
}

HRESULT SafeArrayGetUBound(SAFEARRAY* psa, UINT nDim, LONG* plUbound) {
  if (psa == nullptr || plUbound == nullptr) return E_INVALIDARG;
  if (nDim < 1 || nDim > psa->cDims) return DISP_E_BADINDEX;
  const SAFEARRAYBOUND& bound = psa->rgsabound[psa->cDims - nDim];
  // An empty dimension has its upper bound one below its lower bound. The sum is taken in 64
  // bits; a bound that does not fit a LONG is reported as an error instead of wrapping.
  const std::int64_t upper = static_cast<std::int64_t>(bound.lLbound) + bound.cElements - 1;
  if (upper > std::numeric_limits<LONG>::max() || upper < std::numeric_limits<LONG>::min()) return DISP_E_BADINDEX;
  *plUbound = static_cast<LONG>(upper);
  return S_OK;
}

HRESULT SafeArrayGetElement(SAFEARRAY* psa, LONG* rgIndices, void* pv) {
  if (psa == nullptr || rgIndices == nullptr || pv == nullptr) return E_INVALIDARG;
  void* element = ElementAt(psa, rgIndices);
  if (element == nullptr) return DISP_E_BADINDEX;
  // What pv held before is overwritten without being freed, and the caller owns the result: a BSTR
  // to free or a reference to release.
  return CopyElement(psa, pv, element);
}

HRESULT SafeArrayPutElement(SAFEARRAY* psa, LONG* rgIndices, void* pv) {
  if (psa == nullptr || rgIndices == nullptr) return E_INVALIDARG;
  void* element = ElementAt(psa, rgIndices);
  if (element == nullptr) return DISP_E_BADINDEX;
  Hidden* hidden = HiddenOf(psa);
  // BSTRs and interfaces are passed as the value itself, everything else by its address.
  if (hidden->record == nullptr && (hidden->vt == VT_BSTR || hidden->vt == VT_UNKNOWN || hidden->vt == VT_DISPATCH)) {
    unsigned char fresh[sizeof(void*)];
    // The address of pv is passed because the value sits in the parameter itself. The copy is made
    // before the old element is cleared, so a failure leaves the array unchanged, and storing the
    // very value the slot holds does not free it first.
    HRESULT hr = CopyElement(psa, fresh, &pv);
    if (FAILED(hr)) return hr;
    ClearElement(psa, element);
    std::memcpy(element, fresh, sizeof(void*));
    return S_OK;
  }
  if (pv == nullptr) return E_INVALIDARG;
  if (hidden->record != nullptr) {
    // Same order as above: copy, clear, move. The bytes carry the ownership into the slot, so only
    // the bare memory of fresh is freed; a record must therefore stand being moved by memcpy.
    unsigned char* fresh = static_cast<unsigned char*>(std::calloc(1, psa->cbElements));
    if (fresh == nullptr) return E_OUTOFMEMORY;
    HRESULT hr = CopyElement(psa, fresh, pv);
    if (SUCCEEDED(hr)) {
      ClearElement(psa, element);
      std::memcpy(element, fresh, psa->cbElements);
    }
    std::free(fresh);
    return hr;
  }
  std::memcpy(element, pv, psa->cbElements);
  return S_OK;
}

HRESULT SafeArrayLock(SAFEARRAY* psa) {
  if (psa == nullptr) return E_INVALIDARG;
  // Locks are only counted; SafeArrayDestroy is the one function that refuses a locked array.
  ++psa->cLocks;
  return S_OK;
}

HRESULT SafeArrayUnlock(SAFEARRAY* psa) {
  if (psa == nullptr) return E_INVALIDARG;
  if (psa->cLocks == 0) return E_UNEXPECTED;
  --psa->cLocks;
  return S_OK;
}

HRESULT SafeArrayAccessData(SAFEARRAY* psa, void** ppvData) {
  if (psa == nullptr || ppvData == nullptr) return E_INVALIDARG;
  ++psa->cLocks;
  *ppvData = psa->pvData;
  return S_OK;
}

HRESULT SafeArrayUnaccessData(SAFEARRAY* psa) { return SafeArrayUnlock(psa); }

HRESULT SafeArrayCopy(SAFEARRAY* psa, SAFEARRAY** ppsaOut) {
  if (ppsaOut == nullptr) return E_INVALIDARG;
  *ppsaOut = nullptr;
  if (psa == nullptr) return S_OK;
  Hidden* hidden = HiddenOf(psa);
  SAFEARRAYBOUND bounds[1];
  std::unique_ptr<SAFEARRAYBOUND[]> many;
  SAFEARRAYBOUND* ordered = bounds;
  if (psa->cDims > 1) {
    many.reset(new (std::nothrow) SAFEARRAYBOUND[psa->cDims]);
    if (!many) return E_OUTOFMEMORY;
    ordered = many.get();
  }
  // Back to first dimension first, because Allocate reverses the order again.
  for (USHORT d = 0; d < psa->cDims; ++d) ordered[d] = psa->rgsabound[psa->cDims - 1 - d];
  SAFEARRAY* copy = Allocate(hidden->vt, hidden->record, psa->cDims, ordered);
  if (copy == nullptr) return E_OUTOFMEMORY;
  const std::uint64_t count = ElementCount(psa);
  for (std::uint64_t i = 0; i < count; ++i) {
    HRESULT hr = CopyElement(psa, static_cast<unsigned char*>(copy->pvData) + i * copy->cbElements,
                             static_cast<unsigned char*>(psa->pvData) + i * psa->cbElements);
    if (FAILED(hr)) {
      // Works on a half-filled copy because the slots not reached are still zero. The caller's
      // output stays null.
      SafeArrayDestroy(copy);
      return hr;
    }
  }
  *ppsaOut = copy;
  return S_OK;
}

}  // namespace plat
