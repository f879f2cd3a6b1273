// What the module's NVM fields hold beyond their factory contents (nvm_layout.h). A write goes
// to the working copy; "store_nvm(<item>)" (or "store_nvm_sync") moves the item's written
// elements into the stored copy. A restart of the module starts again from the stored copy, so a
// value written but never stored is gone after it.
//
// Elements are named by their full path with one index per array, lower case
// ("cal_ta_sar.dpr_table[1].dpr_3g.overridevals[5]"); their words are decimal numbers joined by
// commas ("6,0,230,230,230,230").
//
// Kept in modem/state.ini: [nvm_stored] and [nvm_unstored] with one "<element>=<words>" entry
// each, and [nvm_fields] unstored_mark.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "protocol/ini.h"

namespace testbed::modem {

struct NvmFieldStore {
  std::map<std::string, std::string> stored;
  std::map<std::string, std::string> unstored;  // written since their item was last stored
  // The module's restart time (ModemState::restartUntilMs) when `unstored` was written: once the
  // module has restarted since, the unstored values are gone.
  int64_t unstoredMark = 0;
};

// Element names and words as the store keeps them; anything else in the file is refused.
bool IsNvmElementName(std::string_view name);
bool IsNvmWordList(std::string_view words);

void LoadNvmFieldStore(const IniFile& ini, NvmFieldStore& store, std::vector<std::string>& problems);
void SaveNvmFieldStore(IniFile& ini, const NvmFieldStore& store);

}  // namespace testbed::modem
