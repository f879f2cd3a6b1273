/*
 * Loads a laptop description from an INI file and accepts it only when its fields pass a fixed set
 * of checks. LoadLaptopDescription reads the file, has IniFile::ParseChecked judge the syntax and
 * then CheckLaptopDescription judge the content. An empty problem text stands for success between
 * these steps, and the first problem found ends the work.
 */
#include "protocol/laptop_description.h"

#include <cctype>
#include <fstream>
#include <sstream>

#include "protocol/text.h"

namespace testbed {

namespace {
const char* const kKnownModels[] = {"K412", "K414", "K416", "P270"};
}  // namespace

bool IsGuidText(std::string_view text) {
  if (text.size() != 38 || text.front() != '{' || text.back() != '}') return false;
  for (size_t i = 1; i + 1 < text.size(); ++i) {
    // With the brace at index 0, the dashes split the digits into groups of 8, 4, 4, 4 and 12.
    const bool dash = i == 9 || i == 14 || i == 19 || i == 24;
    if (dash ? text[i] != '-' : !std::isxdigit(static_cast<unsigned char>(text[i]))) return false;
  }
  return true;
}

// Needs a name after the dot: "device." itself has 7 characters and doesn't count.
bool IsDeviceSection(std::string_view name) { return name.size() > 7 && EqualsNoCase(name.substr(0, 7), "device."); }

std::string CheckLaptopDescription(const IniFile& d) {
  if (!d.Get("bios", "BIOSVersion")) return "[bios] has no BIOSVersion";
  std::string model = d.GetOr("module", "model", "");
  bool known = false;
  for (const char* m : kKnownModels) known = known || model == m;
  if (!known) return "[module] model '" + model + "' is not one of K412, K414, K416, P270";
  if (d.Get("module", "com_port")) {
    // Text that is not a number, or is empty, becomes -1 and fails the range check.
    long long port = d.GetInt("module", "com_port", -1);
    if (port < 0 || port > 255) return "[module] com_port must be a number from 0 (no port) to 255";
  }
  if (d.Get("module", "acm_port")) {
    long long port = d.GetInt("module", "acm_port", -1);
    if (port < 0 || port > 255) return "[module] acm_port must be a number from 0 (no port) to 255";
    // Zero means no port, so both may be zero.
    if (port != 0 && port == d.GetInt("module", "com_port", 0)) return "[module] acm_port must differ from com_port";
  }
  if (auto imei = d.Get("module", "imei");
      imei && (imei->size() != 15 || imei->find_first_not_of("0123456789") != std::string::npos)) {
    return "[module] imei must be 15 digits";
  }
  if (auto id = d.Get("module", "interface_id"); id && !IsGuidText(*id)) return "[module] interface_id is not a {GUID}";
  for (const auto& s : d.Sections()) {
    if (!IsDeviceSection(s.name)) continue;
    if (d.GetOr(s.name, "instance_id", "").empty()) return "[" + s.name + "] has no instance_id";
    for (const char* key : {"class_guid", "net_cfg_instance_id"}) {
      // An empty value passes this check as if the key were absent.
      if (auto v = d.Get(s.name, key); v && !v->empty() && !IsGuidText(*v)) {
        return "[" + s.name + "] " + key + " is not a {GUID}";
      }
    }
    if (d.Get(s.name, "net_cfg_instance_id") && d.GetOr(s.name, "driver_key", "").empty()) {
      return "[" + s.name + "] has a net_cfg_instance_id but no driver_key";
    }
    std::string key = d.GetOr(s.name, "driver_key", "");
    // Refuses ".." anywhere, so "a..b" fails too, and a leading backslash. An empty key passes.
    if (key.find("..") != std::string::npos || (!key.empty() && key[0] == '\\')) {
      return "[" + s.name + "] driver_key is not a key name";
    }
  }
  return "";
}

std::optional<IniFile> LoadLaptopDescription(const std::filesystem::path& file, std::string& problem) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream text;
  if (!in) {
    problem = "cannot read " + file.string();
    return std::nullopt;
  }
  text << in.rdbuf();  // (an empty file sets the fail bit of `text`: nothing to copy)
  std::string why;
  auto description = IniFile::ParseChecked(text.str(), why);
  if (description) why = CheckLaptopDescription(*description);
  // ParseChecked fills `why` on each failure, so this covers bad syntax and bad content alike.
  if (!why.empty()) {
    problem = file.string() + ": " + why;
    return std::nullopt;
  }
  return description;
}

}  // namespace testbed
