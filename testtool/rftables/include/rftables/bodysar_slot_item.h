// The P270 body-SAR item: the module's table per GSM/EDGE transmit-slot count and per WCDMA band,
// from "bodysar.ini" of the tool's folder (m_szBodySarIni):
//   [GPRS Max Pwr]   Slot<n>_00 .. Slot<n>_03   GPRS with n = 1 to 4 transmit slots
//   [EGPRS Max Pwr]  the same keys              EDGE
//   [WCDMA Max Pwr]  lineMaxPwr00 .. lineMaxPwr03
// Values go to the module as they stand (an absent key gives an empty entry).
#pragma once

#include "core/test_record.h"

inline constexpr int kSlotRowTextSize = 512;
// LoadBodySarSlotTable's results.
inline constexpr int kSlotRowLoaded = 0;
inline constexpr int kSlotRowError = 1;
inline constexpr int kSlotRowTooLong = 2;

// One row's argument text for "AT+BODYSAR=", for the step text "GPRS_<n>TX-SLOT",
// "EDGE_<n>TX-SLOT" or "WCDMA":
//   GPRS n slots  0,<v0>,"0x1",n,<v1>,"0x2",n,<v2>,"0x4",n,<v3>,"0x8",n
//   EDGE n slots  the same with "0x10000", "0x20000", "0x40000", "0x80000"
//   WCDMA         1,<v0>,"0x1",<v1>,"0x2",<v2>,"0x10",<v3>,"0x80"
// kSlotRowError with szOut starting "Error": "bodysar.ini" missing (the box "BodySar.ini FILE NOT
// FOUND", caption "ERROR"), a GSM step without its slot word, or any other step text.
// kSlotRowTooLong with szOut "Error": the row's values would not fit the buffer.
int LoadBodySarSlotTable(const char* szStep, char (&szOut)[kSlotRowTextSize]);

// Steps SWITCH_OFF (AT+BODYSARON=0), SWITCH_ON (AT+BODYSARON=1), both passing only on an answer
// with OK ("ERROR" otherwise), CHECK_VALUE (AT+BODYSAR?, every entry of every row of bodysar.ini
// must be held by the module as the file has it, else "Check <row> fail", e.g.
// "Check GPRS_2TX-SLOT fail") and the row writes SET_GPRS_<n>TX-SLOT, SET_EDGE_<n>TX-SLOT and
// SET_WCDMA. Returns 0 pass, 1 fail, 1101 for an empty parameter, a step it does not know or a
// row that cannot be loaded. Records in the P270 form (no result word, no error-code column); a
// failure counts for the run's verdict.
int TEST_BODYSAR(const char* szParam, TEST_RECORD* pTest);
