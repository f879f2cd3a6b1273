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

// False (with the failure value) at the first band whose line is missing; each band compared
// counts in iCompared.
bool CompareBands(SarTechnology technology, const char* szSection, const char* szIni, const char* szAnswer,
                  const SarCompareForm& form, char (&szValue)[kSarCompareValueSize], int& iCompared) {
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
    ++iCompared;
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
  int iCompared = 0;
  if (!CompareBands(SAR_WCDMA, szSection, szIni, szAnswer, form, szValue, iCompared) ||
      !CompareBands(SAR_LTE, szSection, szIni, szAnswer, form, szValue, iCompared)) {
    return SAR_COMPARE_BAND_MISSING;
  }
  // A section without a band to compare (absent, or every band skipped) says nothing of the
  // module's table.
  if (iCompared == 0) {
    CopyText(szValue, "No Value To Check In SAR.ini");
    return SAR_COMPARE_NOTHING;
  }
  // The module may hold the file's values from an earlier run: the table of this run was not
  // written whole all the same.
  SarTechnology failed = SAR_WCDMA;
  if (FindFailedSarSet(form.setsOf, &failed)) {
    CopyText(szValue, failed == SAR_LTE ? "Set LTE fail" : "Set WCDMA fail");
    return SAR_COMPARE_SET_FAILED;
  }
  return SAR_COMPARE_MATCH;
}
