// The test tool's configuration files (System.ini, Skeleton.ini, bodysar.ini, Driver.ini, the id
// lists) and its checked number parsing: any file gives every setting a value, every id list
// fits its slots, and a number is taken only when it is one.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/config_files.h"
#include "core/globals.h"
#include "core/text_helpers.h"
#include "fuzz_support.h"

namespace {

constexpr const char* kFile = "C:\\TestTool\\config.ini";

bool NulWithin(const char* text, std::size_t size) { return std::memchr(text, '\0', size) != nullptr; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::filesystem::path folder = fuzz::Laptop() / "drive_c" / "TestTool";
  std::filesystem::create_directories(folder);
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  fuzz::WriteFile(folder / "config.ini", text);

  LoadSystemIni(kFile);
  if (m_iDelayAfterOpenComPort < 0 || m_iDelayAfterOpenComPort > kMaxDelayAfterOpenComPortMs) {
    fuzz::Broken("a wait setting outside its range");
  }
  LoadSkeletonIni(kFile);
  LoadK412AcmPortFlag(kFile);
  CopyText(m_szDriverIni, kFile);
  LoadDriverIni();
  if (!NulWithin(m_szLogDir, sizeof m_szLogDir) || !NulWithin(m_szModel, sizeof m_szModel) ||
      !NulWithin(m_szCategory, sizeof m_szCategory)) {
    fuzz::Broken("a setting left its buffer without a NUL");
  }
  for (const char* section : {"COM_VIDPID", "MBIM_VIDPID"}) {
    const int count = LoadVidPidList(kFile, section, m_szComVidPid);
    if (count < 0 || count > kVidPidKeys) fuzz::Broken("an id list longer than its keys");
    for (const auto& slot : m_szComVidPid) {
      if (!NulWithin(slot, sizeof slot)) fuzz::Broken("an id left its slot without a NUL");
    }
  }

  // The input as one text for the helpers.
  const std::string copy(text.data(), strnlen(text.data(), text.size()));
  int value = 12345;
  if (ParseInt32(copy.c_str(), &value)) {
    const long long wide = std::strtoll(copy.c_str(), nullptr, 10);
    if (wide != value) fuzz::Broken("a number parsed to another value");
  } else if (value != 12345) {
    fuzz::Broken("a refused number changed the value");
  }
  (void)IsValueInRange(copy.c_str(), -100, 100);
  (void)IsAllDigits(copy.c_str());
  std::string trimmed = copy;
  (void)Trim(trimmed.data());
  const std::size_t half = copy.size() / 2;
  (void)StripEcho(plat::CString(copy.substr(0, half).c_str()), plat::CString(copy.substr(half).c_str()));
  char small[8];
  if (CopyText(small, copy.c_str()) != (copy.size() < sizeof small)) fuzz::Broken("a copy misreports its cut");
  return 0;
}
