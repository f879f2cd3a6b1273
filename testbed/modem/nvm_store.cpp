/*
 * Checks, loads and saves NVM element values kept as text in an INI file. LoadNvmFieldStore fills
 * two maps, stored and unstored, from a section each, letting in only entries whose name and words
 * pass the checks here; SaveNvmFieldStore writes both maps and the mark back under the same
 * section names.
 */
#include "modem/nvm_store.h"

#include <algorithm>

#include "protocol/text.h"

namespace testbed::modem {

namespace {

constexpr std::string_view kFieldsSection = "nvm_fields";
constexpr std::string_view kStoredSection = "nvm_stored";
constexpr std::string_view kUnstoredSection = "nvm_unstored";

bool IsWord(std::string_view word) {
  // One leading minus is allowed and is not counted in the ten-digit limit; "-" alone fails
  // because nothing follows it.
  if (!word.empty() && word.front() == '-') word.remove_prefix(1);
  return !word.empty() && word.size() <= 10 &&
         std::all_of(word.begin(), word.end(), [](char c) { return c >= '0' && c <= '9'; });
}

void LoadSection(const IniFile& ini, std::string_view section, std::map<std::string, std::string>& into,
                 std::vector<std::string>& problems) {
  for (const auto& s : ini.Sections()) {
    if (!EqualsNoCase(s.name, section)) continue;
    for (const auto& [key, words] : s.entries) {
      // Lowered before the check, since IsNvmElementName refuses capitals. Keys that differ only
      // in case thus meet in one entry, where the last one read wins.
      const std::string name = ToLowerAscii(key);
      if (!IsNvmElementName(name) || !IsNvmWordList(words)) {
        problems.push_back("state " + std::string(section) + "." + name + " is no NVM element and words; ignored");
        continue;
      }
      into[name] = words;
    }
  }
}

}  // namespace

bool IsNvmElementName(std::string_view name) {
  if (name.empty() || name.size() > 256 || !(name.front() >= 'a' && name.front() <= 'z')) return false;
  return std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '.' || c == '[' || c == ']';
  });
}

bool IsNvmWordList(std::string_view words) {
  while (true) {
    const size_t comma = words.find(',');
    // Every piece between commas must be a word, so "1,0,230" passes, while "", "1,,2" and "1,"
    // fail on an empty piece.
    if (!IsWord(words.substr(0, comma))) return false;
    if (comma == std::string_view::npos) return true;
    words.remove_prefix(comma + 1);
  }
}

void LoadNvmFieldStore(const IniFile& ini, NvmFieldStore& store, std::vector<std::string>& problems) {
  LoadSection(ini, kStoredSection, store.stored, problems);
  LoadSection(ini, kUnstoredSection, store.unstored, problems);
  store.unstoredMark = ini.GetInt(kFieldsSection, "unstored_mark", 0);
}

// Only sets keys and removes none, so entries already in `ini` for elements no longer in the store
// stay there.
void SaveNvmFieldStore(IniFile& ini, const NvmFieldStore& store) {
  ini.Set(kFieldsSection, "unstored_mark", std::to_string(store.unstoredMark));
  for (const auto& [name, words] : store.stored) ini.Set(kStoredSection, name, words);
  for (const auto& [name, words] : store.unstored) ini.Set(kUnstoredSection, name, words);
}

}  // namespace testbed::modem
