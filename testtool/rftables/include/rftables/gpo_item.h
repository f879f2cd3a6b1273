// The K416 antenna GPO item: per band the GD and GE values of AntConfigTable.ini
// [K416_ANT_CONFIG_TABLE_PARAM] into the module's GPO table 0, 1 or both ("AT+GTANTGPOCFG="), read
// back with "AT+GTANTGPOCFG?" and compared with what was written.
#pragma once

#include "core/test_record.h"

// Parameter text "<mode>,<TABLE0|TABLE1|DOUBLETABLE>" (the mode word only names the item):
// 0 pass, 1 fail, 1101 for an empty text, 0 without a record when a word is missing. A missing
// AntConfigTable.ini ends the tool.
int TEST_K416_ANT_CONFIG_TABLE(const char* szParam, TEST_RECORD* pTest);

// Switches the antenna tuning on when it is off, writes the table(s) of m_strAntConfigTable and
// compares the read-back; false with the value and error code set.
bool WriteK416GpoTable(TEST_RECORD* pTest);
