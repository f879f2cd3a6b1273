// The compare of the module's table answer with a section of "SAR.ini": every band the section
// holds must stand in the answer as its band line (technology number, value, quoted mask).
#pragma once

#include "rftables/sar_band_table.h"

inline constexpr int kSarCompareValueSize = 100;  // a key name or a value of the compare

enum SarCompareResult {
  SAR_COMPARE_MATCH,         // every band's line is in the answer
  SAR_COMPARE_NO_FILE,       // "SAR.ini" is missing: value "SAR.ini not found"
  SAR_COMPARE_BAND_MISSING,  // value "Check WCDMA_B%d fail" / "Check LTE_B%d fail", first such band
  SAR_COMPARE_NOTHING,       // no band to compare: value "No Value To Check In SAR.ini"
  SAR_COMPARE_SET_FAILED,    // a set of the table failed in the run: "Set WCDMA fail" / "Set LTE fail"
};

// Compares WCDMA bands 1 to 8 ("WCDMA_B%d") and then LTE bands 1 to 66 ("LTE_B%d") of the section
// with the answer. A key that is absent or holds "ERROR" is not compared; with bPassOverSkipped a
// band in m_strWcdmaSkippedBands / m_strLteSkippedBands is not compared either. A value is read as
// its leading decimal number (0 when it has none); one beyond 32 bits matches no line. A compare
// that finds no band to compare has checked nothing and does not match. The failure value goes
// into szValue.
SarCompareResult CompareSarTable(const char* szSection, const char* szAnswer, bool bPassOverSkipped,
                                 char (&szValue)[kSarCompareValueSize]);

// How a table's keys are read and which bands are taken from elsewhere.
struct SarCompareForm {
  const char* szKeyStart = "";    // "" or a double table's "T0_" / "T1_": keys "<start>WCDMA_B%d", ...
  bool bPassOverSkipped = true;   // bands of the skipped-band lists are not compared
  bool bClampedAs230 = false;     // a WCDMA band in m_strWcdmaClampedBands is expected as 230,
                                  // without reading the file
  SarModuleTable setsOf = SAR_TABLE_NONE;  // a failed set of this table in the run (FindFailedSarSet)
                                           // fails a compare whose bands all matched
};
// The same compare with the form's keys; the failure values still name "WCDMA_B%d" / "LTE_B%d".
SarCompareResult CompareSarTable(const char* szSection, const char* szAnswer, const SarCompareForm& form,
                                 char (&szValue)[kSarCompareValueSize]);
