#include "rftables/sar_table_compare.h"

#include <cstring>

#include "core/text_helpers.h"
#include "plat/profile.h"

using namespace plat;

namespace {

// The value's leading number as the compare reads it: an optional sign and the digits after it,
// 0 when there are none. False for a number beyond 32 bits.
bool LeadingNumber(const char* szValue, int* piValue) {
  const char* p = szValue;
  while (*p == ' ' || *p == '\t') ++p;
  const char* pDigits = (*p == '+' || *p == '-') ? p + 1 : p;
  std::size_t n = 0;
  while (pDigits[n] >= '0' && pDigits[n] <= '9') ++n;
  if (n == 0) {
    *piValue = 0;
    return true;
  }
  char szNumber[kSarCompareValueSize] = {};
  const std::size_t length = static_cast<std::size_t>(pDigits - p) + n;
  if (length >= sizeof szNumber) return false;
  std::memcpy(szNumber, p, length);
  return ParseInt32(szNumber, piValue);
}

// False (with the failure value) at the first band whose line is missing.
bool CompareBands(SarTechnology technology, const char* szSection, const char* szIni, const char* szAnswer,
                  const SarCompareForm& form, char (&szValue)[kSarCompareValueSize]) {
  const bool bLte = technology == SAR_LTE;
  const char* szPrefix = bLte ? "LTE" : "WCDMA";
  const int iBands = bLte ? kLteBandCount : kWcdmaBandCount;
  const CString& strSkipped = bLte ? m_strLteSkippedBands : m_strWcdmaSkippedBands;
  for (int iBand = 1; iBand <= iBands; ++iBand) {
    if (form.bPassOverSkipped && IsBandListed(strSkipped, iBand)) continue;
    int iExpected = 0;
    bool bNumber = true;
    if (!bLte && form.bClampedAs230 && IsBandListed(m_strWcdmaClampedBands, iBand)) {
      iExpected = kK414TasWcdmaCeiling;
    } else {
      char szKey[kSarCompareValueSize];
      FormatText(szKey, sizeof szKey, "%s%s_B%d", form.szKeyStart, szPrefix, iBand);
      char szRead[kSarCompareValueSize] = {};
      GetPrivateProfileStringA(szSection, szKey, "ERROR", szRead, sizeof szRead, szIni);
      if (std::strstr(szRead, "ERROR") != nullptr) continue;
      bNumber = LeadingNumber(szRead, &iExpected);
    }
    char szLine[kBandLineSize] = {};
    if (!bNumber || !FormatBandLine(technology, iExpected, iBand, szLine) ||
        std::strstr(szAnswer, szLine) == nullptr) {
      FormatText(szValue, sizeof szValue, "Check %s_B%d fail", szPrefix, iBand);
      return false;
    }
  }
  return true;
}

}  // namespace

SarCompareResult CompareSarTable(const char* szSection, const char* szAnswer, bool bPassOverSkipped,
                                 char (&szValue)[kSarCompareValueSize]) {
  SarCompareForm form;
  form.bPassOverSkipped = bPassOverSkipped;
  return CompareSarTable(szSection, szAnswer, form, szValue);
}

SarCompareResult CompareSarTable(const char* szSection, const char* szAnswer, const SarCompareForm& form,
                                 char (&szValue)[kSarCompareValueSize]) {
  szValue[0] = '\0';
  char szIni[kPathSize];
  if (!GetSarIniPath(szIni) || !SarIniExists()) {
    CopyText(szValue, "SAR.ini not found");
    return SAR_COMPARE_NO_FILE;
  }
  if (!CompareBands(SAR_WCDMA, szSection, szIni, szAnswer, form, szValue) ||
      !CompareBands(SAR_LTE, szSection, szIni, szAnswer, form, szValue)) {
    return SAR_COMPARE_BAND_MISSING;
  }
  return SAR_COMPARE_MATCH;
}
