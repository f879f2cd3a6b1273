// The K414 MIPI tuner item: antenna tuning on, MIPI tune mode, software or hardware control, each
// tuner's USID, start-up time and PM trigger, then the tuners' per-band value tables for the
// module's table 0 and table 1 from AntConfigTable.ini
// [K414_ANT_CONFIG_DOUBLE_TABLE_FOR_MIPI_PARAM]; the tuner set-up and table 1 read back.
#pragma once

#include "core/test_record.h"
#include "plat/afx_string.h"

// Parameter text "MIPI,<SW_CONTROL|HW_CONTROL>,<1TUNER|2TUNER>,DOUBLETABLE": 0 pass, 1 fail, 1101
// for an empty text, 0 without a record when a word is missing.
int TEST_K414_ANT_CONFIG_TABLE_MIPI(const char* szParam, TEST_RECORD* pTest);

// The parameter words and the write commands of the current table.
extern plat::CString m_strTuneMode;
extern plat::CString m_strControlMode;
extern plat::CStringArray m_arrMipiCommands;

// The write commands of the loaded table into m_arrMipiCommands, the slots turned into their
// decimal texts; false (after the value's message box) for a value that is not eight binary
// digits.
bool BuildMipiAntCommands();
bool SetupMipiTuners(TEST_RECORD* pTest);
bool SendMipiAntCommands(TEST_RECORD* pTest);
bool CheckMipiAntConfig(TEST_RECORD* pTest);

// Exactly eight characters, each "0" or "1".
bool IsBinaryByteString(const char* szText);
// The binary digits' value in decimal ("00010011" gives "19"); any character but "0" counts as 1.
plat::CString BinaryStringToDecimal(const char* szText);
