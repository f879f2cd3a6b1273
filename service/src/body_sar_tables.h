// The laptop models' body-SAR tables: for each model the 29 check entries and the 4 rows written
// to the modem, in the body-SAR table text form (table number, value, quoted band mask).
#pragma once

#include <string>
#include <vector>

struct BodySarEntry {
  int table;  // 1 WCDMA, 2 LTE
  int band;
  int wendrick;
  int bellhorn;
  int row;  // 1..4
};

struct BodySarModelTable {
  std::vector<std::string> checkEntries;  // 29 texts like 1,180,"0x1"
  std::vector<std::string> rows;          // 4 texts like 1,180,"0x1",120,"0x2",...
};

// The band mask text: "0x" and the lower-case hexadecimal of 1 << (band - 1).
std::string BandMaskText(int band);

// The table of model 0 (Wendrick) or 1 (Bellhorn); null for any other model.
const BodySarModelTable* BodySarTableFor(int model);
