// AntConfigTable.ini: the antenna tables of the four antenna items, one section per loader, and
// the process-wide tables in which each loader hands its values to its item.
//
//   [K414_ANT_CONFIG_TABLE_PARAM]                  B<n> per K414 band (B28B, B28A): antenna-data words
//   [K414_ANT_CONFIG_DOUBLE_TABLE_FOR_MIPI_PARAM]  TA<t>_TU<u>_B<n> per band and tuner, TUNER_USID_TU<u>,
//                                                  PM_TRIGGER_TU<u>, START_UP_TIME_TU<u>
//   [K416_ANT_CONFIG_TABLE_PARAM]                  T<t>_GD_B<n>, T<t>_GE_B<n> per band (B28A, B28B): GPO values
//   [K412_ANT_CONFIG_TABLE_PARAM]                  B1, B3, B5&B20, B7, B8, B28B, B28A: antenna-control patterns
//
// Every value is read with the default "Error" into 100 bytes; the value "Error" (exactly) counts
// as a missing key. The item forms m_szAntConfigTableIni and tests the file before it calls its
// loader, and clears its hand-over table first: a loader writes only the entries of its bands.
// A loader shows a message box (OK, no caption) on a missing key or a refused value and returns
// false; it never ends the tool.
#pragma once

#include "core/globals.h"
#include "plat/afx_string.h"

inline constexpr int kAntValueSize = 100;
inline constexpr int kAntDataWords = 204;
inline constexpr int kMipiSlots = 100;
inline constexpr int kTunerParamSize = 10;
inline constexpr int kGpoSlots = 105;
inline constexpr int kK412AntEntries = 30;

extern char m_szAntConfigTableIni[kPathSize];
// K414: the antenna-data word of each band at its LUT position.
extern char m_szAntDataNewValues[kAntDataWords][kAntValueSize];
// MIPI: per tuner the value text by band number (28B in slot 28, 28A in slot 27).
extern char m_szMipiTuner0Values[kMipiSlots][kAntValueSize];
extern char m_szMipiTuner1Values[kMipiSlots][kAntValueSize];
// MIPI: the tuner parameters, entry 0 tuner 0, entry 1 tuner 1.
extern char m_szTunerUsid[2][kTunerParamSize];
extern char m_szTunerPmTrigger[2][kTunerParamSize];
extern char m_szTunerStartUpTime[2][kTunerParamSize];
// K416: the GPO value under table index i in slot i + 1 (table 0) or i + 53 (table 1).
extern char m_szGpoValues[kGpoSlots][kAntValueSize];
// K412: the pattern value by band number (5 for B5&B20, 28 for B28B, 29 for B28A).
extern char m_szK412AntValues[kK412AntEntries][kAntValueSize];
// The keys read and values accepted by the K414, K416 and K412 loaders in this run, each followed
// by a comma (the K414 loader's last value without one); never emptied.
extern plat::CString m_strAntConfigKeyValues;
// What steers the MIPI loader: the table word ("TABLE0", "TABLE1") and the tuner word
// ("1TUNER", "2TUNER"), compared exactly.
extern plat::CString m_strMipiTable;
extern plat::CString m_strTunerNumber;
// The first two parameter words of the K414 antenna-data and K416 GPO items (mode, table word).
extern plat::CString m_strAntConfigMode;
extern plat::CString m_strAntConfigTable;

// m_szAntConfigTableIni formed from the current directory; true when the file is there.
bool FormAntConfigTableIni();

// The band words of the sections, in reading order: a number and the sub-band letter of band 28.
struct AntBand {
  int iBand;
  const char* szSub;  // "", "A" or "B"
};

// The K414 antenna-data LUT position of a band (28B: 90, 28A: 198); -1 for a band without one.
int K414AntLutPosition(int iBand, const char* szSub);

bool LoadK414AntConfigTable();
bool LoadK414MipiAntConfigTable();
bool LoadK416AntConfigTable();
bool LoadK412AntConfigTable();

// Exactly "0", "4096", "8192" or "12288".
bool IsAntConfigValue(const char* szText);
// A GPO value as the module's command takes it: "0" to "15" in plain decimal, nothing else (no
// sign, blank, leading zero or further characters), so a value can never carry a second field.
bool IsGpoValue(const char* szText);
// A MIPI tuner parameter: one to nine decimal digits, so it stays one field of its command.
bool IsTunerParam(const char* szText);
