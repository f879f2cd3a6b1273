/*
 * Turns one list of body-SAR entries into texts for each laptop model: single entries to look for
 * in the table read from the modem, and longer rows to send to it. Both come from the same pass
 * over the list, so the check and the load agree. The tables are built once, on the first request,
 * and handed out by pointer after that.
 */
#include "body_sar_tables.h"

#include <cstdio>

namespace {

const BodySarEntry kEntries[] = {
    {1, 1, 180, 205, 1},  {1, 2, 120, 170, 1},  {1, 4, 120, 170, 1},  {1, 5, 135, 215, 1},  {1, 8, 205, 235, 1},
    {2, 1, 180, 195, 2},  {2, 2, 125, 170, 2},  {2, 3, 180, 200, 2},  {2, 4, 130, 160, 2},  {2, 5, 140, 200, 2},
    {2, 7, 125, 155, 2},  {2, 8, 205, 230, 2},  {2, 12, 180, 215, 2}, {2, 13, 180, 210, 2}, {2, 14, 180, 210, 2},
    {2, 17, 180, 215, 3}, {2, 18, 230, 230, 3}, {2, 19, 230, 230, 3}, {2, 20, 200, 230, 3}, {2, 25, 120, 170, 3},
    {2, 26, 140, 200, 3}, {2, 28, 230, 230, 3}, {2, 30, 120, 155, 3}, {2, 38, 155, 170, 3}, {2, 39, 195, 210, 3},
    {2, 40, 195, 230, 4}, {2, 41, 145, 160, 4}, {2, 42, 170, 210, 4}, {2, 66, 130, 160, 4},
};

BodySarModelTable Build(int model) {
  BodySarModelTable table;
  int currentRow = 0;
  for (const auto& e : kEntries) {
    std::string value = std::to_string(model == 0 ? e.wendrick : e.bellhorn);
    std::string pair = value + ",\"" + BandMaskText(e.band) + "\"";
    table.checkEntries.push_back(std::to_string(e.table) + "," + pair);
    // A change of row number opens a new text, so entries of one row must stay adjacent in
    // kEntries. Rows 2 to 4 each open with table number 2.
    if (e.row != currentRow) {
      table.rows.push_back(std::to_string(e.table));
      currentRow = e.row;
    }
    table.rows.back() += "," + pair;
  }
  return table;
}

}  // namespace

std::string BandMaskText(int band) {
  // Bands above 64 do not fit a 64-bit mask: 65 and 66 are written as their fixed texts.
  if (band == 65) return "0x10000000000000000";
  if (band == 66) return "0x20000000000000000";
  if (band < 1 || band > 64) return "0x0";
  char text[24];
  // Band 5 shifts by 4 and gives 0x10; 1ULL leaves room for band 64, a shift of 63.
  std::snprintf(text, sizeof(text), "0x%llx", 1ULL << (band - 1));
  return text;
}

const BodySarModelTable* BodySarTableFor(int model) {
  static const BodySarModelTable wendrick = Build(0);
  static const BodySarModelTable bellhorn = Build(1);
  if (model == 0) return &wendrick;
  if (model == 1) return &bellhorn;
  return nullptr;
}
