// BSTR: a UTF-16 string with its length in bytes stored in the four bytes before the first
// character and a NUL after the last, as Windows lays it out. A null BSTR is the empty string.
#pragma once

#include "plat/compiler.h"
#include "plat/types.h"

namespace plat {

using OLECHAR = WCHAR;
using BSTR = OLECHAR*;
using VARIANT_BOOL = short;
inline constexpr VARIANT_BOOL VARIANT_TRUE = -1;
inline constexpr VARIANT_BOOL VARIANT_FALSE = 0;

// Copies a NUL-terminated string; null for a null argument or when memory runs out.
PLAT_API BSTR SysAllocString(const OLECHAR* psz);
// Copies `ui` characters of `strIn` (which may hold NULs); a null `strIn` gives `ui` zero
// characters. Null when the length is too large or memory runs out.
PLAT_API BSTR SysAllocStringLen(const OLECHAR* strIn, UINT ui);
// Copies `len` bytes (an odd count is allowed); a null `psz` gives zero bytes.
PLAT_API BSTR SysAllocStringByteLen(LPCSTR psz, UINT len);
// Replaces *pbstr with a copy of psz; FALSE when memory runs out (the old string stays).
PLAT_API INT SysReAllocString(BSTR* pbstr, const OLECHAR* psz);
PLAT_API INT SysReAllocStringLen(BSTR* pbstr, const OLECHAR* psz, UINT len);
PLAT_API void SysFreeString(BSTR bstrString);
// Length in characters and in bytes; 0 for a null BSTR.
PLAT_API UINT SysStringLen(BSTR pbstr);
PLAT_API UINT SysStringByteLen(BSTR bstr);

}  // namespace plat
