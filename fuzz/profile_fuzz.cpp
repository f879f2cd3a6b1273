// INI files read and written with the private-profile calls: every section and key the file
// lists is read with buffers large and small (and through the wide calls), every text returned
// fits its buffer with its NUL, and a value written to a listed key reads back as written.
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "plat/profile.h"
#include "plat/text.h"

using namespace plat;

namespace {

constexpr const char* kFile = "C:\\Windows\\fuzz.ini";

// A NUL-separated list as the calls return it.
std::vector<std::string> Names(const char* list, DWORD length) {
  std::vector<std::string> names;
  for (DWORD at = 0; at < length;) {
    const std::string name(list + at);
    names.push_back(name);
    at += static_cast<DWORD>(name.size()) + 1;
  }
  return names;
}

void CheckCut(DWORD returned, DWORD size, const char* buffer) {
  if (returned >= size) fuzz::Broken("a call returned more characters than its buffer holds");
  if (buffer[returned] != '\0') fuzz::Broken("a returned text does not end with a NUL");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::filesystem::path file = fuzz::Laptop() / "drive_c" / "Windows" / "fuzz.ini";
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  fuzz::WriteFile(file, text);
  // A small buffer size, from the input, for the cut texts.
  const DWORD small = 1 + static_cast<DWORD>(size % 11);

  static std::vector<char> big(1 << 17);
  std::vector<char> tiny(small);
  const DWORD bigSize = static_cast<DWORD>(big.size());

  DWORD n = GetPrivateProfileSectionNamesA(big.data(), bigSize, kFile);
  CheckCut(n, bigSize, big.data());
  const std::vector<std::string> sections = Names(big.data(), n);
  CheckCut(GetPrivateProfileSectionNamesA(tiny.data(), small, kFile), small, tiny.data());

  std::size_t reads = 0;
  for (const std::string& section : sections) {
    if (++reads > 16) break;
    CheckCut(GetPrivateProfileSectionA(section.c_str(), tiny.data(), small, kFile), small, tiny.data());
    n = GetPrivateProfileSectionA(section.c_str(), big.data(), bigSize, kFile);
    CheckCut(n, bigSize, big.data());
    n = GetPrivateProfileStringA(section.c_str(), nullptr, "", big.data(), bigSize, kFile);
    CheckCut(n, bigSize, big.data());
    const std::vector<std::string> keys = Names(big.data(), n);
    for (const std::string& key : keys) {
      if (++reads > 64) break;
      CheckCut(GetPrivateProfileStringA(section.c_str(), key.c_str(), "default", tiny.data(), small, kFile), small,
               tiny.data());
      CheckCut(GetPrivateProfileStringA(section.c_str(), key.c_str(), "default", big.data(), bigSize, kFile), bigSize,
               big.data());
      (void)GetPrivateProfileIntA(section.c_str(), key.c_str(), -1, kFile);
    }
  }

  // The wide calls, with buffers of exactly their size, so a write past one is caught.
  const std::u16string wideFile = ToWide(kFile);
  auto wide = std::make_unique<WCHAR[]>(small);
  n = GetPrivateProfileStringW(nullptr, nullptr, u"", wide.get(), small, wideFile.c_str());
  if (n >= small) fuzz::Broken("a wide list longer than its buffer");
  if (!sections.empty()) {
    const std::u16string section = ToWide(sections.front());
    n = GetPrivateProfileStringW(section.c_str(), nullptr, u"", wide.get(), small, wideFile.c_str());
    if (n >= small) fuzz::Broken("a wide list longer than its buffer");
    n = GetPrivateProfileStringA(sections.front().c_str(), nullptr, "", big.data(), bigSize, kFile);
    const std::vector<std::string> keys = Names(big.data(), n);
    if (!keys.empty()) {
      const std::u16string key = ToWide(keys.front());
      n = GetPrivateProfileStringW(section.c_str(), key.c_str(), u"default", wide.get(), small, wideFile.c_str());
      if (n >= small || wide[n] != 0) fuzz::Broken("a wide value without its NUL");
      (void)GetPrivateProfileIntW(section.c_str(), key.c_str(), 7, wideFile.c_str());
    }
  }

  // A value written to the first listed key (or a new one) reads back as written.
  const std::string section = sections.empty() ? "fuzz" : sections.front();
  n = GetPrivateProfileStringA(section.c_str(), nullptr, "", big.data(), bigSize, kFile);
  const std::vector<std::string> keys = Names(big.data(), n);
  const std::string key = keys.empty() ? "written" : keys.front();
  const char* const value = "written value";
  if (WritePrivateProfileStringA(section.c_str(), key.c_str(), value, kFile)) {
    n = GetPrivateProfileStringA(section.c_str(), key.c_str(), "", big.data(), bigSize, kFile);
    if (std::string(big.data(), n) != value) fuzz::Broken("a written value does not read back");
    (void)WritePrivateProfileStringA(section.c_str(), key.c_str(), nullptr, kFile);
    (void)WritePrivateProfileStringA(section.c_str(), nullptr, nullptr, kFile);
  }
  return 0;
}
