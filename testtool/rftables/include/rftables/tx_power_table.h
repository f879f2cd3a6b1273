// TxPower.ini: the maximum transmit power per WCDMA and LTE band that the TX power items program,
// one section per module model, and its two loaders. The tables live for the whole process.
//
//   [K414_TX_POWER_TUNE_PARAM]  WCDMA_B1 .. WCDMA_B8 (bands 1, 2, 4, 5, 8), LTE_B<n> for the K414
//                               set of the customer category
//   [K416_TX_POWER_TUNE_PARAM]  the WCDMA keys and, for the K416 set, LTE_B<n> or, for a band with
//                               sub-bands, one LTE_B<n>_<index> key per sub-band index
//
// A value is a decimal text within the radio's range or exactly 32767; it is kept as the file
// holds it (leading zeros included).
#pragma once

#include "core/globals.h"
#include "plat/afx_string.h"

inline constexpr int kTxPowerEntries = 100;
inline constexpr int kTxPowerValueSize = 100;

extern char m_szTxPowerIni[kPathSize];
// The file's value of WCDMA band n in entry n.
extern char m_szWcdmaTxPower[kTxPowerEntries][kTxPowerValueSize];
// The file's LTE values: band n in entry n; K414 keeps band 66 in entry 16, K416 keeps each
// sub-band index other than 0 in an entry of its own (K416LteRows).
extern char m_szLteTxPower[kTxPowerEntries][kTxPowerValueSize];
// The module's current K414 NVM lists: position i in entry i.
extern char m_szWcdmaNvmTxPower[kTxPowerEntries][kTxPowerValueSize];
extern char m_szLteNvmTxPower[kTxPowerEntries][kTxPowerValueSize];
// Band lists, each entry followed by a comma (LTE as 100 + band).
extern plat::CString m_strWcdmaTuneBands;
extern plat::CString m_strLteTuneBands;
extern plat::CString m_strWcdmaModuleBands;
extern plat::CString m_strLteModuleBands;

// One LTE row of the K416 table: band, sub-band index and the entry of m_szLteTxPower that holds
// its value, in reading and writing order.
struct K416LteRow {
  int iBand;
  int iSubIndex;
  int iEntry;
  bool bSubKey;  // read through "LTE_B<n>_<index>", else "LTE_B<n>"
};
inline constexpr int kK416LteRowCount = 45;
const K416LteRow* K416LteRows();
// The row's key into szKey (at least 16 bytes).
void K416LteKey(const K416LteRow& row, char* szKey, int iSize);

// The WCDMA bands both sections hold, in reading order.
inline constexpr int kTxPowerWcdmaBands[] = {1, 2, 4, 5, 8};
// The K416 LTE set, rising.
inline constexpr int kK416LteBands[] = {1,  2,  3,  4,  5,  7,  8,  12, 13, 14, 17, 18, 19, 20,
                                        21, 25, 26, 28, 29, 30, 32, 38, 39, 40, 41, 42, 46, 66};
// The K414 LTE set of the customer category (holding "Velmar" without regard to case, or not).
int K414LteBands(const int** ppBands);

// True when m_szCategory holds "Velmar", without regard to case.
bool IsVelmarCategory();

// The start both TX power items make before anything is sent: the four tables emptied, the
// ranges set to 0..384 (texts and numbers) and m_szTxPowerIni formed from the current directory.
// A file that is not there (or a path that does not fit) ends the tool after the message box
// "TxPower.ini Path Error,Please Check." with exit code 0.
void StartTxPowerItem();

// Each key of the model's section into the tables; false at the first absent key (its "Load ..."
// message box) or value out of range (the range message, kept in m_strErrorMessage and shown).
bool LoadK414TxPowerTable();
bool LoadK416TxPowerTable();
