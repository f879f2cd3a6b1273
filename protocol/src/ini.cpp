/*
 * Turns INI text into an ordered list of sections with key=value entries, answers lookups and
 * writes the list back as text. Load and ParseChecked both end in Parse, which skips lines it
 * can't use, while ParseChecked first walks the same text and refuses it with a line number.
 * Lookups and edits go through Find, so section names match without regard to case, and so do
 * keys. Comments and blank lines are not kept, so saving a parsed file writes headers and entries
 * only.
 */
#include "protocol/ini.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <unistd.h>

#include "protocol/text.h"

namespace testbed {

IniFile IniFile::Parse(std::string_view text) {
  IniFile ini;
  Section* current = nullptr;
  while (!text.empty()) {
    size_t end = text.find('\n');
    std::string_view line = Trim(text.substr(0, end), kWhitespace);
    // Without a newline `end` is npos, and npos + 1 would wrap to 0 and hand back the same text
    // forever.
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    if (line.empty() || line[0] == ';' || line[0] == '#') continue;
    if (line.front() == '[' && line.back() == ']') {
      std::string name(Trim(line.substr(1, line.size() - 2), kWhitespace));
      // A header seen before reopens its section, so later entries join the earlier ones.
      current = ini.Find(name);
      if (!current) {
        ini.sections_.push_back(Section{name, {}});
        // push_back may move the sections, so the pointer is taken afresh after it.
        current = &ini.sections_.back();
      }
      continue;
    }
    size_t eq = line.find('=');
    if (eq == std::string_view::npos || !current) continue;
    // Splits at the first '=' only: "a=b=c" gives key "a" and value "b=c". A repeated key is
    // stored again, and Get returns the first one.
    current->entries.emplace_back(std::string(Trim(line.substr(0, eq), kWhitespace)),
                                  std::string(Trim(line.substr(eq + 1), kWhitespace)));
  }
  return ini;
}

std::optional<IniFile> IniFile::ParseChecked(std::string_view text, std::string& problem) {
  bool inSection = false;
  std::string_view rest = text;
  for (int number = 1; !rest.empty(); ++number) {
    const size_t end = rest.find('\n');
    const std::string_view raw = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    const std::string where = "line " + std::to_string(number);
    for (const char c : raw) {
      const auto byte = static_cast<unsigned char>(c);
      // Tab and carriage return pass, so CRLF text is accepted; the unsigned cast keeps bytes from
      // 0x80 up out of the range below 0x20.
      if ((byte < 0x20 && c != '\t' && c != '\r') || byte == 0x7F) {
        problem = where + " holds a control byte";
        return std::nullopt;
      }
    }
    const std::string_view line = Trim(raw);
    if (line.empty() || line[0] == ';' || line[0] == '#') continue;
    if (line.front() == '[') {
      // A lone "[" ends here too, which keeps size() - 2 below from wrapping.
      if (line.back() != ']') {
        problem = where + " opens a [section] header it does not close";
        return std::nullopt;
      }
      if (Trim(line.substr(1, line.size() - 2)).empty()) {
        problem = where + " is a section header without a name";
        return std::nullopt;
      }
      inSection = true;
      continue;
    }
    const size_t eq = line.find('=');
    if (eq == std::string_view::npos) {
      problem = where + " is neither a [section] header, a key=value entry nor a comment";
      return std::nullopt;
    }
    if (Trim(line.substr(0, eq)).empty()) {
      problem = where + " is an entry without a key";
      return std::nullopt;
    }
    if (!inSection) {
      problem = where + " is an entry before the first [section]";
      return std::nullopt;
    }
  }
  return Parse(text);
}

std::optional<IniFile> IniFile::Load(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream text;
  text << in.rdbuf();
  return Parse(text.str());
}

IniFile::Section* IniFile::Find(std::string_view section) {
  for (auto& s : sections_) {
    if (EqualsNoCase(s.name, section)) return &s;
  }
  return nullptr;
}

const IniFile::Section* IniFile::Find(std::string_view section) const {
  for (const auto& s : sections_) {
    if (EqualsNoCase(s.name, section)) return &s;
  }
  return nullptr;
}

bool IniFile::HasSection(std::string_view section) const { return Find(section) != nullptr; }

std::optional<std::string> IniFile::Get(std::string_view section, std::string_view key) const {
  const Section* s = Find(section);
  if (!s) return std::nullopt;
  for (const auto& [k, v] : s->entries) {
    if (EqualsNoCase(k, key)) return v;
  }
  return std::nullopt;
}

std::string IniFile::GetOr(std::string_view section, std::string_view key, std::string_view fallback) const {
  auto v = Get(section, key);
  return v ? *v : std::string(fallback);
}

long long IniFile::GetInt(std::string_view section, std::string_view key, long long fallback) const {
  auto v = Get(section, key);
  if (!v || v->empty()) return fallback;
  char* end = nullptr;
  // Base 0 reads "0x10" as 16 and "010" as 8. Text left after the number, as in "12ab", gives the
  // fallback.
  long long n = std::strtoll(v->c_str(), &end, 0);
  return (end && *end == '\0') ? n : fallback;
}

// Changes the first match, the one Get returns, and keeps the key's stored spelling.
void IniFile::Set(std::string_view section, std::string_view key, std::string_view value) {
  Section* s = Find(section);
  if (!s) {
    sections_.push_back(Section{std::string(section), {}});
    s = &sections_.back();
  }
  for (auto& [k, v] : s->entries) {
    if (EqualsNoCase(k, key)) {
      v = std::string(value);
      return;
    }
  }
  s->entries.emplace_back(std::string(key), std::string(value));
}

std::string IniFile::ToText() const {
  std::string out;
  for (const auto& s : sections_) {
    out += "[" + s.name + "]\n";
    for (const auto& [k, v] : s.entries) out += k + "=" + v + "\n";
    out += "\n";
  }
  return out;
}

bool IniFile::SaveAtomically(const std::filesystem::path& path) const {
  std::error_code ec;
  std::filesystem::create_directories(path.parent_path(), ec);
  std::filesystem::path tmp = path;
  // Next to the target, so the rename stays within one folder; the pid separates processes saving
  // at once.
  tmp += ".tmp." + std::to_string(::getpid());
  {
    // The inner block closes the stream before the rename.
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    if (!out) return false;
    out << ToText();
    if (!out.flush()) return false;
  }
  std::filesystem::rename(tmp, path, ec);
  if (ec) {
    std::filesystem::remove(tmp, ec);
    return false;
  }
  return true;
}

}  // namespace testbed
