// SAFEARRAY: arrays with bounds that the COM calls pass, of bytes, 32-bit values, BSTRs,
// interface pointers and records. The array owns its elements: destroying it frees the BSTRs,
// releases the interfaces and clears the records; SafeArrayGetElement hands out copies (a new
// BSTR, an added reference, a deep copy of a record) that the caller frees.
#pragma once

#include "plat/compiler.h"
#include "plat/errors.h"
#include "plat/types.h"

namespace plat {

using VARTYPE = std::uint16_t;
enum VARENUM : VARTYPE {
  VT_EMPTY = 0,
  VT_I2 = 2,
  VT_I4 = 3,
  VT_BSTR = 8,
  VT_DISPATCH = 9,
  VT_BOOL = 11,
  VT_VARIANT = 12,
  VT_UNKNOWN = 13,
  VT_I1 = 16,
  VT_UI1 = 17,
  VT_UI2 = 18,
  VT_UI4 = 19,
  VT_I8 = 20,
  VT_UI8 = 21,
  VT_INT = 22,
  VT_UINT = 23,
  VT_RECORD = 36,
  VT_ARRAY = 0x2000,
};

struct SAFEARRAYBOUND {
  ULONG cElements;
  LONG lLbound;
};
using LPSAFEARRAYBOUND = SAFEARRAYBOUND*;

inline constexpr USHORT FADF_AUTO = 0x1;
inline constexpr USHORT FADF_STATIC = 0x2;
inline constexpr USHORT FADF_FIXEDSIZE = 0x10;
inline constexpr USHORT FADF_RECORD = 0x20;
inline constexpr USHORT FADF_HAVEVARTYPE = 0x80;
inline constexpr USHORT FADF_BSTR = 0x100;
inline constexpr USHORT FADF_UNKNOWN = 0x200;
inline constexpr USHORT FADF_DISPATCH = 0x400;

// rgsabound holds cDims entries, the last dimension first (as Windows keeps them); for the
// one-dimensional arrays the programs use, rgsabound[0] is the dimension.
struct SAFEARRAY {
  USHORT cDims;
  USHORT fFeatures;
  ULONG cbElements;
  ULONG cLocks;
  PVOID pvData;
  SAFEARRAYBOUND rgsabound[1];
};
using LPSAFEARRAY = SAFEARRAY*;

inline constexpr HRESULT DISP_E_ARRAYISLOCKED_ = DISP_E_ARRAYISLOCKED;

// Null for an unsupported type, no dimensions, or a size that overflows.
PLAT_API SAFEARRAY* SafeArrayCreate(VARTYPE vt, UINT cDims, SAFEARRAYBOUND* rgsabound);
PLAT_API SAFEARRAY* SafeArrayCreateVector(VARTYPE vt, LONG lLbound, ULONG cElements);
// E_INVALIDARG for a null array; DISP_E_ARRAYISLOCKED while locked or accessed.
PLAT_API HRESULT SafeArrayDestroy(SAFEARRAY* psa);
PLAT_API UINT SafeArrayGetDim(SAFEARRAY* psa);
PLAT_API UINT SafeArrayGetElemsize(SAFEARRAY* psa);
PLAT_API HRESULT SafeArrayGetVartype(SAFEARRAY* psa, VARTYPE* pvt);
// nDim counts from 1; DISP_E_BADINDEX outside 1..cDims.
PLAT_API HRESULT SafeArrayGetLBound(SAFEARRAY* psa, UINT nDim, LONG* plLbound);
PLAT_API HRESULT SafeArrayGetUBound(SAFEARRAY* psa, UINT nDim, LONG* plUbound);
// rgIndices holds one index per dimension, the first dimension first; DISP_E_BADINDEX outside
// the bounds.
PLAT_API HRESULT SafeArrayGetElement(SAFEARRAY* psa, LONG* rgIndices, void* pv);
PLAT_API HRESULT SafeArrayPutElement(SAFEARRAY* psa, LONG* rgIndices, void* pv);
PLAT_API HRESULT SafeArrayAccessData(SAFEARRAY* psa, void** ppvData);
// E_UNEXPECTED when the array is not accessed.
PLAT_API HRESULT SafeArrayUnaccessData(SAFEARRAY* psa);
PLAT_API HRESULT SafeArrayLock(SAFEARRAY* psa);
PLAT_API HRESULT SafeArrayUnlock(SAFEARRAY* psa);
PLAT_API HRESULT SafeArrayCopy(SAFEARRAY* psa, SAFEARRAY** ppsaOut);

// Records: the platform creates arrays of structures (MBN_DEVICE_SERVICE) with the operations
// that copy and clear one element.
struct SafeArrayRecordType {
  ULONG size;
  // Deep-copies *src into *dst (dst holds no value yet); returns S_OK or a failure.
  HRESULT (*copy)(void* dst, const void* src);
  // Frees what the element owns and leaves it zeroed.
  void (*clear)(void* element);
};
PLAT_API SAFEARRAY* SafeArrayCreateRecordVector(const SafeArrayRecordType* type, LONG lLbound, ULONG cElements);

}  // namespace plat
