/*
 * Turns one table of SAR.ini into the argument text of a module command and keeps notes that later
 * checks rely on. LoadSarBandTable walks the band keys of a section, checks the values and joins
 * them with their masks; BuildSarCommand then puts the command's start before that text. The
 * skipped and clamped bands go into shared lists that the table compare consults, so the load has
 * to run before such a compare. Set results are kept separately per table and technology until
 * EmptySarBandLists clears them together with the lists.
 */
#include "rftables/sar_band_table.h"

#include <array>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/text_helpers.h"
#include "plat/afx_app.h"
#include "plat/files.h"
#include "plat/misc.h"
#include "plat/profile.h"

using namespace plat;

namespace {

// Doubles as the default of the profile read, so an absent key and a value containing this text
// both count as "no such band".
constexpr const char* kMissingKey = "ERROR";
constexpr const char* kLoadFailed = "Error";
// Bands 65 and 66 lie beyond the 64-bit mask; their texts carry the same rule past 64 bits.
constexpr const char* kBand65Mask = "0x10000000000000000";
constexpr const char* kBand66Mask = "0x20000000000000000";

// The failed set steps of the run, per module table (SarModuleTable) and technology (WCDMA, LTE).
std::array<std::array<bool, 2>, 3> g_failedSets{};

const char* TechnologyWord(SarTechnology technology) { return technology == SAR_LTE ? "LTE" : "WCDMA"; }

void ShowTooLong(SarTechnology technology) {
  m_strErrorMessage.Format("The %s Table From SAR.ini Is Too Long!", TechnologyWord(technology));
}

// Case-sensitive substring test: a check for "K414_TAS" also accepts longer table names that
// contain it.
bool Holds(const char* szText, const char* szPart) { return std::strstr(szText, szPart) != nullptr; }

// The range failure: message in m_strErrorMessage and in a box the operator closes.
int RangeFailure(SarTechnology technology, int iBand, char (&szOut)[kSarTableTextSize]) {
  const bool bLte = technology == SAR_LTE;
  m_strErrorMessage.Format("The %s B%d Value Should Be %d~%d From SAR.ini!", TechnologyWord(technology), iBand,
                           bLte ? m_iLteMin : m_iWcdmaMin, bLte ? m_iLteMax : m_iWcdmaMax);
  AfxMessageBox(m_strErrorMessage.GetString(), MB_OK);
  CopyText(szOut, kLoadFailed);
  return 1;
}

// An absent key stores "N/A", so no value of a previously loaded table stays behind.
void ReadTasParameters(const char* szSection, const char* szIni) {
  struct Parameter {
    const char* szKey;
    CString* pValue;
  };
  const Parameter parameters[] = {{"TAS_CHECK_PERIOD", &m_strTasCheckPeriod},
                                  {"TAS_ROLL_PERIOD", &m_strTasRollPeriod},
                                  {"DPR_OFF_OFFSET", &m_strDprOffOffset},
                                  {"DPR_ON_OFFSET", &m_strDprOnOffset}};
  for (const Parameter& parameter : parameters) {
    char szValue[kSarValueSize] = {};
    GetPrivateProfileStringA(szSection, parameter.szKey, "N/A", szValue, sizeof szValue, szIni);
    *parameter.pValue = szValue;
  }
}

}  // namespace

// The index counts from 0. The guard is needed because shifting a 64-bit value by 64 or more is
// undefined in C++.
std::uint64_t GetBandMask(unsigned int uIndex) { return uIndex >= 64 ? 0 : std::uint64_t{1} << uIndex; }

// Band n sets bit n - 1: band 5 gives index 4 and the text "0x10". A band outside 1 to 66 leaves
// the text empty, which FormatBandLine takes as failure.
void FormatBandMask(int iBand, char (&szMask)[kBandMaskTextSize]) {
  szMask[0] = '\0';
  if (iBand == 65) {
    CopyText(szMask, kBand65Mask);
  } else if (iBand == 66) {
    CopyText(szMask, kBand66Mask);
  } else if (iBand >= 1 && iBand <= 64) {
    FormatText(szMask, sizeof szMask, "%#llx",
               static_cast<unsigned long long>(GetBandMask(static_cast<unsigned int>(iBand - 1))));
  }
}

// The quotes close the mask on both sides, so a text search for band 1 ("0x1") cannot match the
// start of band 5 ("0x10").
bool FormatBandLine(SarTechnology technology, int iValue, int iBand, char (&szLine)[kBandLineSize]) {
  szLine[0] = '\0';
  char szMask[kBandMaskTextSize];
  FormatBandMask(iBand, szMask);
  if (szMask[0] == '\0') return false;
  return FormatText(szLine, sizeof szLine, "%d,%d,\"%s\"", static_cast<int>(technology), iValue, szMask);
}

// Compares whole numbers, so band 1 is not found in "12,". Tokenize passes over the empty piece
// after a trailing comma and sets iStart to -1 at the end.
bool IsBandListed(const CString& strList, int iBand) {
  int iStart = 0;
  for (CString strEntry = strList.Tokenize(",", iStart); iStart >= 0; strEntry = strList.Tokenize(",", iStart)) {
    int iListed = 0;
    if (ParseInt32(strEntry.GetString(), &iListed) && iListed == iBand) return true;
  }
  return false;
}

// The skipped lists are emptied only here; loads merely append to them, so without this call bands
// of earlier runs would still count as skipped.
void EmptySarBandLists() {
  m_strWcdmaSkippedBands.Empty();
  m_strLteSkippedBands.Empty();
  m_strWcdmaClampedBands.Empty();
  g_failedSets = {};
}

// The latest result wins: a later pass clears an earlier failure of the same table and technology.
void NoteSarSet(SarModuleTable table, SarTechnology technology, bool bPassed) {
  if (table == SAR_TABLE_NONE) return;
  g_failedSets[table][technology == SAR_LTE ? 1 : 0] = !bPassed;
}

// WCDMA is reported first when both failed; without a failure *pTechnology stays untouched.
bool FindFailedSarSet(SarModuleTable table, SarTechnology* pTechnology) {
  if (table == SAR_TABLE_NONE) return false;
  for (const SarTechnology technology : {SAR_WCDMA, SAR_LTE}) {
    if (g_failedSets[table][technology == SAR_LTE ? 1 : 0]) {
      *pTechnology = technology;
      return true;
    }
  }
  return false;
}

bool GetSarIniPath(char (&szPath)[kPathSize]) { return FormatText(szPath, sizeof szPath, "%s\\SAR.ini", m_szCurrentDir); }

bool SarIniExists() {
  char szPath[kPathSize];
  return GetSarIniPath(szPath) && GetFileAttributesA(szPath) != INVALID_FILE_ATTRIBUTES;
}

bool BuildSarCommand(const char* szStart, const char* szTableText, SarTechnology technology,
                     char (&szCommand)[kSarCommandSize]) {
  if (FormatText(szCommand, sizeof szCommand, "%s%s", szStart, szTableText)) return true;
  // Leaves no partly formatted command behind for a caller to send.
  szCommand[0] = '\0';
  ShowTooLong(technology);
  return false;
}

// Returns 0 with the table text, or 1 with "Error" in szOut. For WCDMA with only B1=200 and
// B5=210, both in range, the text is 1,200,"0x1",210,"0x10".
int LoadSarBandTable(const char* szTableName, const char* szKeyPrefix, char (&szOut)[kSarTableTextSize]) {
  const bool bLte = Holds(szKeyPrefix, "LTE");
  const bool bWcdma = !bLte && Holds(szKeyPrefix, "WCDMA");
  const SarTechnology technology = bLte ? SAR_LTE : SAR_WCDMA;
  // The clamped bands are those of the K414 TAS table being loaded, never of an earlier one.
  const bool bClampTable = bWcdma && Holds(szTableName, "K414_TAS");
  if (bClampTable) m_strWcdmaClampedBands.Empty();
  // Likewise the band-5 value of a K416 TAS double table is that of the table being loaded.
  const bool bKeepBand5 = bWcdma && Holds(szTableName, "K416_TAS_DOUBLE");
  if (bKeepBand5 && Holds(szKeyPrefix, "T0_WCDMA")) m_strT0WcdmaB5.Empty();
  if (bKeepBand5 && Holds(szKeyPrefix, "T1_WCDMA")) m_strT1WcdmaB5.Empty();

  char szIni[kPathSize];
  if (!GetSarIniPath(szIni) || GetFileAttributesA(szIni) == INVALID_FILE_ATTRIBUTES) {
    MessageBoxA(nullptr, "SAR.ini FILE NOT FOUND", "ERROR", MB_ICONERROR);
    CopyText(szOut, kLoadFailed);
    return 1;
  }
  if (!bLte && !bWcdma) {
    CopyText(szOut, kLoadFailed);
    return 1;
  }
  char szSection[kSarValueSize];
  FormatText(szSection, sizeof szSection, "%s_PARAM", szTableName);

  const bool bClamp = bClampTable && Holds(m_szModel, "K414");
  const int iBands = bLte ? kLteBandCount : kWcdmaBandCount;
  const int iMin = bLte ? m_iLteMin : m_iWcdmaMin;
  const int iMax = bLte ? m_iLteMax : m_iWcdmaMax;
  CString& strSkipped = bLte ? m_strLteSkippedBands : m_strWcdmaSkippedBands;

  std::string strText = bLte ? "2," : "1,";
  bool bAnyBand = false;
  for (int iBand = 1; iBand <= iBands; ++iBand) {
    char szKey[kSarValueSize];
    FormatText(szKey, sizeof szKey, "%s_B%d", szKeyPrefix, iBand);
    char szValue[kSarValueSize] = {};
    GetPrivateProfileStringA(szSection, szKey, kMissingKey, szValue, sizeof szValue, szIni);
    if (Holds(szValue, kMissingKey)) continue;
    // A value that is not a plain number leaves the band out without failing the load; the list
    // lets the compare pass over it too.
    if (!IsAllDigits(szValue)) {
      strSkipped.AppendFormat("%d,", iBand);
      continue;
    }
    // Checked: a number beyond 32 bits is out of every range, never a wrapped value.
    int iNumber = 0;
    if (!IsValueInRange(szValue, iMin, iMax) || !ParseInt32(szValue, &iNumber)) {
      return RangeFailure(technology, iBand, szOut);
    }
    // Comes after the range check, so a value above the maximum still fails instead of being
    // lowered.
    if (bClamp && iNumber > kK414TasWcdmaCeiling) {
      FormatText(szValue, sizeof szValue, "%d", kK414TasWcdmaCeiling);
      m_strWcdmaClampedBands.AppendFormat("%d,", iBand);
    }
    if (bKeepBand5 && iBand == 5) {
      if (Holds(szKeyPrefix, "T0_WCDMA")) m_strT0WcdmaB5 = szValue;
      if (Holds(szKeyPrefix, "T1_WCDMA")) m_strT1WcdmaB5 = szValue;
    }
    char szMask[kBandMaskTextSize];
    FormatBandMask(iBand, szMask);
    strText.append(Trim(szValue)).append(",\"").append(szMask).append("\",");
    bAnyBand = true;
  }

  int iResult = 0;
  if (!bAnyBand) {
    CopyText(szOut, kLoadFailed);
    iResult = 1;
  } else {
    // Drops the comma that the last band's pair left at the end.
    strText.pop_back();
    if (!CopyText(szOut, strText.c_str())) {
      ShowTooLong(technology);
      CopyText(szOut, kLoadFailed);
      iResult = 1;
    }
  }
  // The TAS parameters are read only with the WCDMA table, even when it held no band; a range
  // failure has already returned before this point.
  if (bLte) return iResult;
  if (Holds(szTableName, "K414_TAS") || Holds(szTableName, "K416_TAS")) ReadTasParameters(szSection, szIni);
  return iResult;
}
