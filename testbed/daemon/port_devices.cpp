/*
 * Finds the device sections of class "Ports" whose friendly name ends in one of the given COM
 * numbers, switches their present value and saves the list atomically.
 */
#include "daemon/port_devices.h"

#include <mutex>

#include "protocol/ini.h"
#include "protocol/layout.h"
#include "protocol/text.h"

namespace testbed::daemon {

bool SetPortDevicesPresent(const std::filesystem::path& root, const std::vector<int>& numbers, bool present,
                           std::string& error) {
  // Load, change and save run under one lock, so that two calls in this process cannot overwrite
  // each other's edits.
  static std::mutex mutex;
  std::lock_guard lock(mutex);
  const auto file = layout::DevicesFile(root);
  auto ini = IniFile::Load(file);
  if (!ini) {
    error = "cannot read " + file.string();
    return false;
  }
  bool changed = false;
  std::vector<std::string> sections;
  for (const auto& section : ini->Sections()) sections.push_back(section.name);
  for (const std::string& name : sections) {
    if (ToLowerAscii(name).rfind("device.", 0) != 0 || !EqualsNoCase(ini->GetOr(name, "class", ""), "Ports")) continue;
    const std::string friendly = ini->GetOr(name, "friendly_name", "");
    bool ours = false;
    for (const int number : numbers) {
      const std::string tail = "(COM" + std::to_string(number) + ")";
      // The brackets are part of the match: number 1 gives "(COM1)", which a name ending in
      // "(COM11)" does not match.
      ours = ours || (friendly.size() >= tail.size() && friendly.compare(friendly.size() - tail.size(), tail.size(), tail) == 0);
    }
    if (!ours) continue;
    const std::string value = present ? "1" : "0";
    // A device without the key counts as present.
    if (ini->GetOr(name, "present", "1") == value) continue;
    ini->Set(name, "present", value);
    changed = true;
  }
  if (changed && !ini->SaveAtomically(file)) {
    error = "cannot write " + file.string();
    return false;
  }
  return true;
}

}  // namespace testbed::daemon
