// The K414 antenna-data item: one word per band from AntConfigTable.ini
// [K414_ANT_CONFIG_TABLE_PARAM] merged into the module's 204-word antenna-data table
// (sr_ci_rfc_ant_data_lut of fix_rf_antdata_comp and fix_rf_antdata_main), after a fixed set of
// antenna defaults (GPO mode); both copies stored, read back and compared. Over the COM port a
// copy is written and read whole; over the AT tunnel in ranges, the writes in commands that fit
// the tunnel's request and the reads in ranges whose answers fit its answer area, joined in order.
#pragma once

#include "core/test_record.h"
#include "plat/afx_string.h"
#include "rftables/ant_config_table.h"

// The module's words as read from the comp copy, by LUT position.
extern char m_szAntDataOldValues[kAntDataWords][kAntValueSize];
// The band codes of the item (100 + band, each followed by a comma) and their LUT positions.
extern plat::CString m_strAntBandCodes;
extern plat::CString m_strAntLutPositions;

// Parameter text "<mode>,<table>" ("GPO,MAIN"): 0 pass, 1 fail, 1101 for an empty text, 0 without
// a record when a word is missing. A missing AntConfigTable.ini ends the tool.
int TEST_K414_ANT_CONFIG_TABLE(const char* szParam, TEST_RECORD* pTest);

// The steps, each true (1) when it succeeded; else the value and error code are set.
int GetK414AntBands(TEST_RECORD* pTest);
bool WriteK414AntDataDefaults(TEST_RECORD* pTest);
int ReadK414AntDataLut(TEST_RECORD* pTest);
bool WriteK414AntDataLut(TEST_RECORD* pTest);

// The merged table, each word followed by a comma: the file's word at a band's position, the GPO
// word at position 0 in GPO mode, the module's word elsewhere.
plat::CString MergeK414AntDataLut();
// A word the module's table takes: one to ten decimal digits, at most 4294967295.
bool IsAntDataWord(const char* szText);
// The write commands of one copy for a command limit: the whole table in one command when it
// fits, else consecutive ranges of positions, each command within the limit. Empty when a single
// position does not fit.
plat::CStringArray AntDataWrites(const char* szCopy, const plat::CString& strMerged, int iLimit);
