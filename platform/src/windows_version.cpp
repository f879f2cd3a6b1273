// The Windows version a program sees, from the laptop description.
#include <cstdio>
#include <cstring>

#include "protocol/ini.h"
#include "protocol/layout.h"
#include "internal/laptop.h"
#include "plat/misc.h"

namespace plat {

namespace {

// The defaults stand when there is no laptop root or no readable description, and singly for each
// key that is absent or out of range.
struct Version {
  DWORD major = 10;
  DWORD minor = 0;
  DWORD build = 19045;
  DWORD servicePack = 0;
};

DWORD ReadNumber(const testbed::IniFile& ini, const char* key, DWORD fallback, long long limit) {
  // The value stays in the wider signed type until the range is checked, so a negative or
  // oversized number can't wrap into a plausible DWORD.
  const long long value = ini.GetInt("windows", key, fallback);
  // A value out of range is a damaged description: keep the default.
  return value < 0 || value > limit ? fallback : static_cast<DWORD>(value);
}

Version LaptopVersion() {
  Version v;
  auto root = detail::LaptopRoot();
  if (!root) return v;
  auto ini = testbed::IniFile::Load(testbed::layout::LaptopDescription(*root));
  if (!ini) return v;
  v.major = ReadNumber(*ini, "major", v.major, 255);
  v.minor = ReadNumber(*ini, "minor", v.minor, 255);
  v.build = ReadNumber(*ini, "build", v.build, 0x7FFFFFFF);
  // This limit matches the 16-bit service pack fields that GetVersionExA and VerifyVersionInfoA
  // work with, so nothing is cut off there.
  v.servicePack = ReadNumber(*ini, "sp", v.servicePack, 0xFFFF);
  return v;
}

// What a program without supported-OS entries in its manifest is told.
Version SeenVersion() {
  Version v = LaptopVersion();
  // Anything from 6.2 upwards is reported as 6.2 build 9200 without a service pack, while older
  // versions pass through unchanged. The default 10.0.19045 is thus seen as 6.2.9200, and a
  // described 6.1 with service pack 1 stays just that.
  if (v.major > 6 || (v.major == 6 && v.minor >= 2)) {
    v.major = 6;
    v.minor = 2;
    v.build = 9200;
    v.servicePack = 0;
  }
  return v;
}

// A condition mask holds three bits for each type bit, placed by the position of that bit. For
// type bit 0x20 the loop counts 5, so the condition sits at bits 15 to 17. VerSetConditionMask
// writes the same layout, and the two must change together.
BYTE ConditionOf(ULONGLONG mask, DWORD typeBit) {
  int index = 0;
  while (typeBit > 1) {
    typeBit >>= 1;
    ++index;
  }
  return static_cast<BYTE>((mask >> (3 * index)) & 0x7);
}

// Compares `have` with `want` under a condition; -1 when the condition is not valid.
template <class T>
int Holds(T have, T want, BYTE condition) {
  // The result has three values, so callers must test for 1 or for a negative number; taken as a
  // bool, -1 would count as a match.
  switch (condition) {
    case VER_EQUAL:
      return have == want;
    case VER_GREATER:
      return have > want;
    case VER_GREATER_EQUAL:
      return have >= want;
    case VER_LESS:
      return have < want;
    case VER_LESS_EQUAL:
      return have <= want;
    default:
      return -1;
  }
}

}  // namespace

BOOL GetVersionExA(LPOSVERSIONINFOA info) {
  // The caller states through the size field which of the two structures it passed. Any other size
  // is refused before a field is written.
  if (info == nullptr || (info->dwOSVersionInfoSize != sizeof(OSVERSIONINFOA) &&
                          info->dwOSVersionInfoSize != sizeof(OSVERSIONINFOEXA))) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const Version v = SeenVersion();
  info->dwMajorVersion = v.major;
  info->dwMinorVersion = v.minor;
  info->dwBuildNumber = v.build;
  info->dwPlatformId = VER_PLATFORM_WIN32_NT;
  std::memset(info->szCSDVersion, 0, sizeof info->szCSDVersion);
  if (v.servicePack > 0) {
    std::snprintf(info->szCSDVersion, sizeof info->szCSDVersion, "Service Pack %u", static_cast<unsigned>(v.servicePack));
  }
  // The extended fields lie beyond the end of the short structure, so they are written only when
  // the caller declared the long one.
  if (info->dwOSVersionInfoSize == sizeof(OSVERSIONINFOEXA)) {
    auto* ex = reinterpret_cast<LPOSVERSIONINFOEXA>(info);
    ex->wServicePackMajor = static_cast<WORD>(v.servicePack);
    ex->wServicePackMinor = 0;
    ex->wSuiteMask = 0x0100;  // single user
    ex->wProductType = VER_NT_WORKSTATION;
    ex->wReserved = 0;
  }
  return TRUE;
}

ULONGLONG VerSetConditionMask(ULONGLONG ConditionMask, DWORD TypeMask, BYTE Condition) {
  for (int index = 0; index < 8; ++index) {
    if ((TypeMask & (1u << index)) == 0) continue;
    // The old three bits are cleared first, so a second call for the same type replaces its
    // condition; a bare OR of 1 and 2 would yield 3, another condition.
    ConditionMask &= ~(static_cast<ULONGLONG>(0x7) << (3 * index));
    ConditionMask |= static_cast<ULONGLONG>(Condition & 0x7) << (3 * index);
  }
  return ConditionMask;
}

BOOL VerifyVersionInfoA(LPOSVERSIONINFOEXA want, DWORD typeMask, ULONGLONG conditions) {
  if (want == nullptr || typeMask == 0 || conditions == 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const Version v = SeenVersion();
  bool pass = true;
  // Major, minor, service pack major and minor form one number, compared most significant first
  // under the condition of the most significant part asked for.
  const DWORD parts[] = {VER_MAJORVERSION, VER_MINORVERSION, VER_SERVICEPACKMAJOR, VER_SERVICEPACKMINOR};
  const ULONGLONG haveParts[] = {v.major, v.minor, v.servicePack, 0};
  const ULONGLONG wantParts[] = {want->dwMajorVersion, want->dwMinorVersion, want->wServicePackMajor,
                                 want->wServicePackMinor};
  BYTE condition = 0;
  ULONGLONG have = 0;
  ULONGLONG wanted = 0;
  for (int i = 0; i < 4; ++i) {
    // Both numbers shift even for a part that was not asked for, which leaves zeros on both sides
    // and keeps the other parts aligned. Asking for at least 6.1 with service pack 1 on 6.2
    // compares 0x0006000200000000 with 0x0006000100010000 and passes, although the service pack
    // alone would not.
    have <<= 16;
    wanted <<= 16;
    if ((typeMask & parts[i]) == 0) continue;
    if (condition == 0) condition = ConditionOf(conditions, parts[i]);
    have |= haveParts[i] & 0xFFFF;
    wanted |= wantParts[i] & 0xFFFF;
  }
  if (condition != 0) {
    const int holds = Holds(have, wanted, condition);
    if (holds < 0) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return FALSE;
    }
    pass = pass && holds == 1;
  }
  if ((typeMask & VER_BUILDNUMBER) != 0) {
    // The build is compared on its own, outside the joined number, so a higher major version does
    // not make up for a lower build.
    const int holds = Holds<DWORD>(v.build, want->dwBuildNumber, ConditionOf(conditions, VER_BUILDNUMBER));
    if (holds < 0) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return FALSE;
    }
    pass = pass && holds == 1;
  }
  if ((typeMask & VER_PLATFORMID) != 0) {
    pass = pass && Holds<DWORD>(VER_PLATFORM_WIN32_NT, want->dwPlatformId, ConditionOf(conditions, VER_PLATFORMID)) == 1;
  }
  if ((typeMask & VER_PRODUCT_TYPE) != 0) {
    pass = pass && Holds<DWORD>(VER_NT_WORKSTATION, want->wProductType, ConditionOf(conditions, VER_PRODUCT_TYPE)) == 1;
  }
  if (!pass) {
    // This error means that the question was valid and the answer is no, which sets it apart from
    // ERROR_INVALID_PARAMETER.
    SetLastError(ERROR_OLD_WIN_VERSION);
    return FALSE;
  }
  return TRUE;
}

bool IsWindowsVersionOrGreater(WORD wMajorVersion, WORD wMinorVersion, WORD wServicePackMajor) {
  OSVERSIONINFOEXA want{};
  want.dwOSVersionInfoSize = sizeof(want);
  want.dwMajorVersion = wMajorVersion;
  want.dwMinorVersion = wMinorVersion;
  want.wServicePackMajor = wServicePackMajor;
  // Each nested call adds one condition to the mask, starting from 0. All three are the same
  // because the joined comparison applies a single condition to the whole number.
  const ULONGLONG mask = VerSetConditionMask(
      VerSetConditionMask(VerSetConditionMask(0, VER_MAJORVERSION, VER_GREATER_EQUAL), VER_MINORVERSION,
                          VER_GREATER_EQUAL),
      VER_SERVICEPACKMAJOR, VER_GREATER_EQUAL);
  return VerifyVersionInfoA(&want, VER_MAJORVERSION | VER_MINORVERSION | VER_SERVICEPACKMAJOR, mask) != FALSE;
}

bool IsWindowsXPOrGreater() { return IsWindowsVersionOrGreater(5, 1, 0); }
bool IsWindowsVistaOrGreater() { return IsWindowsVersionOrGreater(6, 0, 0); }
bool IsWindows7OrGreater() { return IsWindowsVersionOrGreater(6, 1, 0); }
// 6.2 without a service pack also passes, since the minor version outranks the service pack.
bool IsWindows7SP1OrGreater() { return IsWindowsVersionOrGreater(6, 1, 1); }
bool IsWindows8OrGreater() { return IsWindowsVersionOrGreater(6, 2, 0); }
// SeenVersion never goes above 6.2, so this and the Windows 10 check below are false whatever the
// laptop description says.
bool IsWindows8Point1OrGreater() { return IsWindowsVersionOrGreater(6, 3, 0); }
bool IsWindows10OrGreater() { return IsWindowsVersionOrGreater(10, 0, 0); }

}  // namespace plat
