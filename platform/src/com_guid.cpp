// GUID text in the registry form "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}".
#include <cstring>

#include "plat/com.h"

namespace plat {
namespace {

// Converts between GUIDs and their 38-character text. Parsing checks the length and punctuation
// before it reads any digits, and fills a local GUID that reaches the caller only when every field
// was read. Formatting writes upper-case digits into a buffer of at least 39 characters, either
// the caller's or one from CoTaskMemAlloc.
constexpr int kGuidChars = 38;

int HexValue(WCHAR c) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'a' && c <= u'f') return c - u'a' + 10;
  if (c >= u'A' && c <= u'F') return c - u'A' + 10;
  return -1;
}

// Reads `digits` hex digits at text[pos]; false when one is not a hex digit.
bool ReadHex(const WCHAR* text, int pos, int digits, std::uint64_t& value) {
  value = 0;
  for (int i = 0; i < digits; ++i) {
    int v = HexValue(text[pos + i]);
    if (v < 0) return false;
    value = (value << 4) | static_cast<std::uint64_t>(v);
  }
  return true;
}

bool ParseGuid(LPCOLESTR text, GUID& out) {
  if (text == nullptr) return false;
  // The text must be exactly 38 characters; look no further than that (and its NUL).
  for (int i = 0; i < kGuidChars; ++i) {
    // Stops at the first NUL, so a shorter text is never read past its end.
    if (text[i] == 0) return false;
  }
  if (text[kGuidChars] != 0) return false;
  if (text[0] != u'{' || text[37] != u'}' || text[9] != u'-' || text[14] != u'-' || text[19] != u'-' ||
      text[24] != u'-') {
    return false;
  }
  std::uint64_t v = 0;
  GUID g{};
  if (!ReadHex(text, 1, 8, v)) return false;
  g.Data1 = static_cast<std::uint32_t>(v);
  if (!ReadHex(text, 10, 4, v)) return false;
  g.Data2 = static_cast<std::uint16_t>(v);
  if (!ReadHex(text, 15, 4, v)) return false;
  g.Data3 = static_cast<std::uint16_t>(v);
  // Text positions of the eight Data4 bytes; the gap between 22 and 25 steps over the dash at 24.
  const int bytePos[8] = {20, 22, 25, 27, 29, 31, 33, 35};
  for (int i = 0; i < 8; ++i) {
    if (!ReadHex(text, bytePos[i], 2, v)) return false;
    g.Data4[i] = static_cast<std::uint8_t>(v);
  }
  out = g;
  return true;
}

void FormatGuid(REFGUID g, WCHAR* out) {
  static const char kHex[] = "0123456789ABCDEF";
  int pos = 0;
  auto put = [&](std::uint64_t value, int digits) {
    // Takes the highest digit first: 0x1F with 4 digits gives "001F".
    for (int i = digits - 1; i >= 0; --i) out[pos++] = static_cast<WCHAR>(kHex[(value >> (4 * i)) & 0xF]);
  };
  out[pos++] = u'{';
  put(g.Data1, 8);
  out[pos++] = u'-';
  put(g.Data2, 4);
  out[pos++] = u'-';
  put(g.Data3, 4);
  out[pos++] = u'-';
  put(g.Data4[0], 2);
  put(g.Data4[1], 2);
  out[pos++] = u'-';
  for (int i = 2; i < 8; ++i) put(g.Data4[i], 2);
  out[pos++] = u'}';
  out[pos] = 0;
}

// The caller owns the text and frees it with CoTaskMemFree.
HRESULT StringFromGuidAlloc(REFGUID g, LPOLESTR* out) {
  if (out == nullptr) return E_INVALIDARG;
  *out = static_cast<LPOLESTR>(CoTaskMemAlloc((kGuidChars + 1) * sizeof(WCHAR)));
  if (*out == nullptr) return E_OUTOFMEMORY;
  FormatGuid(g, *out);
  return S_OK;
}

}  // namespace

HRESULT IIDFromString(LPCOLESTR lpsz, LPIID lpiid) {
  if (lpiid == nullptr) return E_INVALIDARG;
  // A null text is GUID_NULL, as on Windows.
  if (lpsz == nullptr) {
    *lpiid = GUID_NULL;
    return S_OK;
  }
  // On a bad text the caller's IID keeps its old value, unlike in CLSIDFromString, which clears
  // it.
  return ParseGuid(lpsz, *lpiid) ? S_OK : E_INVALIDARG;
}

HRESULT CLSIDFromString(LPCOLESTR lpsz, LPCLSID pclsid) {
  if (pclsid == nullptr) return E_INVALIDARG;
  if (lpsz == nullptr) {
    *pclsid = GUID_NULL;
    return S_OK;
  }
  if (!ParseGuid(lpsz, *pclsid)) {
    *pclsid = GUID_NULL;
    return CO_E_CLASSSTRING;
  }
  return S_OK;
}

HRESULT StringFromIID(REFIID rclsid, LPOLESTR* lplpsz) { return StringFromGuidAlloc(rclsid, lplpsz); }

HRESULT StringFromCLSID(REFCLSID rclsid, LPOLESTR* lplpsz) { return StringFromGuidAlloc(rclsid, lplpsz); }

// Returns the characters written with the NUL, 39, or 0 when the buffer is too small; then nothing
// is written.
int StringFromGUID2(REFGUID rguid, LPOLESTR lpsz, int cchMax) {
  if (lpsz == nullptr || cchMax < kGuidChars + 1) return 0;
  FormatGuid(rguid, lpsz);
  return kGuidChars + 1;
}

}  // namespace plat
