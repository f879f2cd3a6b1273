// BSTR: [4-byte byte length][characters][NUL], the pointer at the first character.
#include <cstdlib>
#include <cstring>
#include <limits>

#include "plat/bstr.h"

namespace plat {
namespace {

constexpr std::size_t kPrefix = sizeof(std::uint32_t);
// Longer strings are refused, as Windows refuses them: the length must stay a positive 32-bit value.
constexpr std::size_t kMaxBytes = std::numeric_limits<std::int32_t>::max() - kPrefix - sizeof(OLECHAR) - 1;

BSTR AllocBytes(const void* source, std::size_t bytes) {
  if (bytes > kMaxBytes) return nullptr;
  auto* block = static_cast<unsigned char*>(std::malloc(kPrefix + bytes + sizeof(OLECHAR) + 1));
  if (block == nullptr) return nullptr;
  const std::uint32_t length = static_cast<std::uint32_t>(bytes);
  std::memcpy(block, &length, kPrefix);
  if (source != nullptr) {
    std::memcpy(block + kPrefix, source, bytes);
  } else {
    std::memset(block + kPrefix, 0, bytes);
  }
  // Two NUL bytes after the data (three for an odd byte count, so the string ends on a whole
  // character).
  std::memset(block + kPrefix + bytes, 0, sizeof(OLECHAR) + 1);
  return reinterpret_cast<BSTR>(block + kPrefix);
}

std::size_t Length(const OLECHAR* psz) {
  std::size_t n = 0;
  while (psz[n] != 0) ++n;
  return n;
}

}  // namespace

BSTR SysAllocString(const OLECHAR* psz) {
  if (psz == nullptr) return nullptr;
  return AllocBytes(psz, Length(psz) * sizeof(OLECHAR));
}

BSTR SysAllocStringLen(const OLECHAR* strIn, UINT ui) {
  if (static_cast<std::size_t>(ui) > kMaxBytes / sizeof(OLECHAR)) return nullptr;
  return AllocBytes(strIn, static_cast<std::size_t>(ui) * sizeof(OLECHAR));
}

BSTR SysAllocStringByteLen(LPCSTR psz, UINT len) { return AllocBytes(psz, len); }

INT SysReAllocString(BSTR* pbstr, const OLECHAR* psz) {
  if (pbstr == nullptr) return FALSE;
  BSTR copy = nullptr;
  if (psz != nullptr) {
    copy = SysAllocString(psz);
    if (copy == nullptr) return FALSE;
  }
  SysFreeString(*pbstr);
  *pbstr = copy;
  return TRUE;
}

INT SysReAllocStringLen(BSTR* pbstr, const OLECHAR* psz, UINT len) {
  if (pbstr == nullptr) return FALSE;
  BSTR copy = SysAllocStringLen(psz, len);
  if (copy == nullptr) return FALSE;
  SysFreeString(*pbstr);
  *pbstr = copy;
  return TRUE;
}

void SysFreeString(BSTR bstrString) {
  if (bstrString == nullptr) return;
  std::free(reinterpret_cast<unsigned char*>(bstrString) - kPrefix);
}

UINT SysStringByteLen(BSTR bstr) {
  if (bstr == nullptr) return 0;
  std::uint32_t length = 0;
  std::memcpy(&length, reinterpret_cast<unsigned char*>(bstr) - kPrefix, kPrefix);
  return length;
}

UINT SysStringLen(BSTR pbstr) { return SysStringByteLen(pbstr) / sizeof(OLECHAR); }

}  // namespace plat
