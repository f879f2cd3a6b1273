// "SAR.ini" of the tool's folder: the body-SAR (DPR) and TAS tables the table items write into the
// module and compare with the module's own copy.
//
// One section per table, "<table>_PARAM" (K414_DPR_PARAM, BODYSAR_DPR_PARAM, K416_TAS_PARAM, ...),
// one key per band: "<prefix>_B<n>" with the prefixes WCDMA, LTE, T0_WCDMA, T1_WCDMA, T0_LTE,
// T1_LTE; WCDMA bands 1 to 8, LTE bands 1 to 66. A band's value is a decimal text in the range the
// driver set for its technology (m_iWcdmaMin..m_iWcdmaMax, m_iLteMin..m_iLteMax), or 32767 (the
// module's cleared entry). The TAS sections also hold TAS_CHECK_PERIOD, TAS_ROLL_PERIOD,
// DPR_OFF_OFFSET and DPR_ON_OFFSET.
//
// The table text a load gives follows the set command ("AT+BODYSAR=", "AT+GTTAS=", ...): the
// technology number (1 WCDMA, 2 LTE), then per band in rising order the value as written and the
// band mask in double quotes, all separated by commas: 1,230,"0x1",200,"0x80".
#pragma once

#include <cstdint>

#include "core/globals.h"

inline constexpr int kSarTableTextSize = 512;    // a table text and its NUL
inline constexpr int kSarCommandSize = 512;      // a set command with its table text and its NUL
inline constexpr int kSarValueSize = 260;        // one value as read from the file
inline constexpr int kBandMaskTextSize = 24;     // "0x20000000000000000" and its NUL
inline constexpr int kBandLineSize = 100;        // one band's line of the module's table answer
inline constexpr int kWcdmaBandCount = 8;
inline constexpr int kLteBandCount = 66;
inline constexpr int kClearedBandValue = 32767;  // accepted in every range
inline constexpr int kK414TasWcdmaCeiling = 230; // a K414 TAS WCDMA value above it is written as it

enum SarTechnology { SAR_WCDMA = 1, SAR_LTE = 2 };

// Loads one technology's part of a table: szTableName "K414_DPR", "BODYSAR_DPR", "K416_TAS", ...;
// szKeyPrefix "WCDMA", "LTE" or a T0_/T1_ form (a prefix holding "LTE" loads LTE, else one holding
// "WCDMA" loads WCDMA). Returns 0 with the table text in szOut, or 1 with szOut "Error":
// - "SAR.ini" missing: the box "SAR.ini FILE NOT FOUND" (caption "ERROR"), m_strErrorMessage left;
// - a prefix of neither technology;
// - a value out of its range and not 32767: "The LTE B%d Value Should Be %d~%d From SAR.ini!" (or
//   WCDMA) in a box and in m_strErrorMessage; the bands after it are not read;
// - no usable band;
// - a table text longer than its buffer: "The LTE Table From SAR.ini Is Too Long!" (or WCDMA) in
//   m_strErrorMessage.
// A key that is absent or holds "ERROR" is left out; an empty or not all-digit value is left out
// and its band appended ("n,") to m_strWcdmaSkippedBands or m_strLteSkippedBands. A WCDMA load of
// a K414 TAS table on a K414 module writes a value above 230 as "230" and lists the band in
// m_strWcdmaClampedBands, which holds the clamped bands of that table alone. A WCDMA load of a
// K416 TAS double table keeps its band-5 value (m_strT0WcdmaB5, m_strT1WcdmaB5; empty when the
// table gave none); a WCDMA load of a TAS table reads its four parameters (default "N/A") into
// m_strTasCheckPeriod, m_strTasRollPeriod, m_strDprOffOffset and m_strDprOnOffset, also when no
// band was usable.
int LoadSarBandTable(const char* szTableName, const char* szKeyPrefix, char (&szOut)[kSarTableTextSize]);

// 1 shifted left by the index (bit n-1 for band n); 0 for an index of 64 or more.
std::uint64_t GetBandMask(unsigned int uIndex);
// The band's mask as the table texts write it: "0x" and lower-case hex digits ("0x1", "0x80",
// "0x10000000000"); bands 65 and 66 "0x10000000000000000" and "0x20000000000000000". Empty for a
// band outside 1..66.
void FormatBandMask(int iBand, char (&szMask)[kBandMaskTextSize]);
// One band's line of the module's table answer: technology number, value, mask in double quotes
// (2,230,"0x40"). False (szLine empty) for a band outside 1..66.
bool FormatBandLine(SarTechnology technology, int iValue, int iBand, char (&szLine)[kBandLineSize]);

// True when one of the list's "n," entries, read as a decimal number, is the band.
bool IsBandListed(const plat::CString& strList, int iBand);
// The skipped-band lists and the clamped-band list emptied, and the failed sets forgotten, as the
// driver does before the set steps of a run.
void EmptySarBandLists();

// The module tables the set steps write: the body-SAR table of the DPR items, the TAS table of
// the TAS items.
enum SarModuleTable { SAR_TABLE_NONE, SAR_TABLE_BODYSAR, SAR_TABLE_TAS };
// A set step's outcome: a failed one is kept for its table and technology until a later set of
// both passes (or EmptySarBandLists), so that a compare of the table after it never passes.
void NoteSarSet(SarModuleTable table, SarTechnology technology, bool bPassed);
// True with the technology (WCDMA before LTE) when a set of the table failed and stands.
bool FindFailedSarSet(SarModuleTable table, SarTechnology* pTechnology);

// "<m_szCurrentDir>\SAR.ini"; false when the path does not fit.
bool GetSarIniPath(char (&szPath)[kPathSize]);
bool SarIniExists();

// szCommand = szStart + szTableText when it fits kSarCommandSize; otherwise szCommand is emptied,
// m_strErrorMessage says the technology's table is too long and the result is false.
bool BuildSarCommand(const char* szStart, const char* szTableText, SarTechnology technology,
                     char (&szCommand)[kSarCommandSize]);
