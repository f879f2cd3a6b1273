// The NVM items that the module's "at@nvm:" commands reach by field path, per model: each item's
// fields with their array lengths, the words per element and the factory contents. The store
// (at_nvm.h) gives every element its factory words until a command writes it.
//
// A field is named below its item as the commands name it, lower case, each array with its length:
// "dpr_table[2].dpr_3g.overridevals[8]" is the field overridevals of the group dpr_3g of the two
// entries of dpr_table, eight elements each. An element is one array position of every array of
// the path (2 x 8 elements here); it holds `width` words (a record such as an override row of six
// words, or a single word). Adding an item for a model is adding its fields here.
#pragma once

#include <string>
#include <vector>

#include "modem/module_config.h"

namespace testbed::modem {

struct NvmFieldLayout {
  std::string item;   // "cal_ta_sar"
  std::string path;   // below the item, with array lengths
  size_t width = 1;   // words per element
  // The factory words: one word for every word of the field, the `width` words of one element
  // for every element, or every word of the field in element order (the last array fastest).
  std::vector<std::string> factory;
};

// The fields of every NVM item the model's "at@nvm:" commands know by path. Items the
// interpreter serves on its own (dyn_mbip, cal_mtpm) are not among them.
std::vector<NvmFieldLayout> NvmLayoutOf(const ModuleConfig& config);

}  // namespace testbed::modem
