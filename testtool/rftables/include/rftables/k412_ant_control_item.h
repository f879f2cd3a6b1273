// The K412 antenna-control item: the pattern value of each band from AntConfigTable.ini
// [K412_ANT_CONFIG_TABLE_PARAM] into every entry of the band's group of
// fix_s45_lut.rfc.sr_rfc_antctrl_pattern_lut, after a fixed set of antenna-control defaults; both
// structures stored, every written entry read back and compared.
#pragma once

#include "core/test_record.h"

// Any non-empty parameter text runs it ("Reserve" from an option without a comma): 0 pass, 1 fail,
// 1101 for an empty text. A missing AntConfigTable.ini or a table that does not load ends the tool.
int TEST_K412_ANT_CONFIG_TABLE(const char* szParam, TEST_RECORD* pTest);

// The steps, each true (1) when it succeeded; else the value and error code are set.
int GetK412AntBands(TEST_RECORD* pTest);
bool WriteK412AntCtrlDefaults(TEST_RECORD* pTest);
// Writes the pattern groups and stores them, then CheckK412AntPatternLut.
bool WriteK412AntPatternLut(TEST_RECORD* pTest);
bool CheckK412AntPatternLut(TEST_RECORD* pTest);
