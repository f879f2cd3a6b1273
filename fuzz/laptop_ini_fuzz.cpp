// The laptop description (laptop.ini) and the device list made from it: the testbed's INI reader,
// the module's settings with their checks, the Windows version programs see and the device list
// the setup API enumerates. Any text gives a module (unusable keys are noted as problems, never
// taken) and a version within its bounds.
#include <algorithm>
#include <cstdint>
#include <string>

#include "fuzz_support.h"
#include "internal/device_list.h"
#include "modem/module_config.h"
#include "plat/misc.h"
#include "protocol/ini.h"
#include "protocol/layout.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::filesystem::path& root = fuzz::Laptop();
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  const testbed::IniFile ini = testbed::IniFile::Parse(text);
  for (const auto& section : ini.Sections()) {
    for (const auto& [key, value] : section.entries) {
      (void)ini.GetInt(section.name, key, -1);
      if (!ini.Get(section.name, key)) fuzz::Broken("a key read from a section is not found in it");
    }
  }
  (void)testbed::IniFile::Parse(ini.ToText());

  const auto config = testbed::modem::ModuleConfig::FromIni(ini);
  if (config.imei.size() != 15 || !std::all_of(config.imei.begin(), config.imei.end(), ::isdigit)) {
    fuzz::Broken("the module took an IMEI that is not 15 digits");
  }
  if (config.comPort < 0 || config.comPort > 255) fuzz::Broken("the module took a COM port out of range");

  fuzz::WriteFile(testbed::layout::LaptopDescription(root), text);
  plat::OSVERSIONINFOA version{};
  version.dwOSVersionInfoSize = sizeof version;
  if (!plat::GetVersionExA(&version)) fuzz::Broken("the Windows version cannot be read");

  fuzz::WriteFile(testbed::layout::DevicesDir(root) / "devices.ini", text);
  plat::DWORD error = 0;
  if (const auto devices = plat::detail::LoadDeviceList(error)) {
    for (const auto& d : *devices) {
      if (d.instanceId.empty()) fuzz::Broken("a device without an instance id is listed");
    }
  }
  return 0;
}
