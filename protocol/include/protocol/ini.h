// A small reader and writer for the testbed's own INI files (laptop descriptions, driver state,
// modem state). Sections and keys are matched without regard to case; order is kept.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace testbed {

class IniFile {
 public:
  struct Section {
    std::string name;
    std::vector<std::pair<std::string, std::string>> entries;
  };

  // Parses text: "[section]" lines, "key=value" lines (both trimmed), ';' and '#' comment lines.
  static IniFile Parse(std::string_view text);
  // Reads a file; nothing when it cannot be read.
  static std::optional<IniFile> Load(const std::filesystem::path& path);
  // As Parse, but refuses text that is not an INI file: a line that is no section header, entry,
  // comment or blank line, an entry before the first section, a control byte. Nothing then, with
  // `problem` naming the first such line ("line 3: ...").
  static std::optional<IniFile> ParseChecked(std::string_view text, std::string& problem);

  std::optional<std::string> Get(std::string_view section, std::string_view key) const;
  std::string GetOr(std::string_view section, std::string_view key, std::string_view fallback) const;
  long long GetInt(std::string_view section, std::string_view key, long long fallback) const;
  void Set(std::string_view section, std::string_view key, std::string_view value);
  bool HasSection(std::string_view section) const;
  const std::vector<Section>& Sections() const { return sections_; }

  std::string ToText() const;
  // Writes beside the target and renames it over, so readers never see half a file.
  bool SaveAtomically(const std::filesystem::path& path) const;

 private:
  Section* Find(std::string_view section);
  const Section* Find(std::string_view section) const;
  std::vector<Section> sections_;
};

}  // namespace testbed
