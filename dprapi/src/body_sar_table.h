// Body-SAR table text and the modem's power table: the band masks, text to table, table to text
// and the default table. Text values are tenths of a dB, table values 1/16 dB.
#pragma once

#include <string>
#include <vector>

#include "sarmbim/orvik_sar_api.h"

struct BandMaskEntry {
  int band;
  std::string mask;  // lower-case hexadecimal digits without "0x"
};

// The 29 bands in increasing order; band 6 carries band 5's mask "10".
std::vector<BandMaskEntry> BuildBandMaskTable();
// The band of the first entry whose mask equals `mask`.
bool GetBandFromMask(const std::vector<BandMaskEntry>& table, const std::string& mask, int& band);

struct BodySarItem {
  std::string mask;
  std::string value;
};

// The value and quoted mask pairs after the table number of a table text.
std::vector<BodySarItem> SplitBodySarValue(const std::string& text);

// Applies a caller's table text to `table` (as read from the modem): the group the text's table
// number names gets the text's values (3G above 235 or below 0 taken as 235, 4G as 230; x 16 / 10),
// a band-5 value also goes to the band-6 row; the counts become 6 and 45.
void ApplyBodySarText(const std::string& text, BodySarPowerTable& table);

// The table as text: "+BODYSAR:\r\n", one line per band and group ("1,235,\"0x1\""), then
// "\r\nOK\r\n". At most 30 3G and 90 4G rows are read.
std::string FormatBodySarTable(const BodySarPowerTable& table);

// The factory table: 6 3G rows at 376 and 45 4G rows at 368 (band 30 at 352).
void FillDefaultBodySarTable(BodySarPowerTable& table);

// value x 16 / 10 and value x 10 / 16, both truncating toward zero.
int TenthsToSixteenths(int tenths);
int SixteenthsToTenths(short sixteenths);
