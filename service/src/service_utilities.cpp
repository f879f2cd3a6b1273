/*
 * Gives the service stateless helpers around Windows calls and text. The searches for a device
 * take a list of present devices, walk it by index up to a match and destroy the list before
 * returning. Wide numbers are converted by way of the narrow functions. Impersonation changes the
 * identity of the calling thread only and lasts until it is reverted, so a successful call needs
 * RevertImpersonation later on the same thread.
 */
#include "service_utilities.h"

#include <cstring>
#include <sstream>

#include "plat/devices.h"
#include "plat/handles.h"
#include "plat/modules.h"
#include "plat/session.h"
#include "plat/text.h"
#include "registry_key.h"

using namespace plat;

namespace {
const GUID kNetAdapterClass = {0x4D36E972, 0xE325, 0x11CE, {0xBF, 0xC1, 0x08, 0x00, 0x2B, 0xE1, 0x03, 0x18}};

std::unique_ptr<char[]> ReadInstanceId(SP_DEVINFO_DATA& device) {
  ULONG size = 0;
  if (CM_Get_Device_ID_Size(&size, device.DevInst, 0) != CR_SUCCESS) return nullptr;
  // The size reported does not count the terminator, hence the extra byte here and in the call
  // below.
  auto id = std::make_unique<char[]>(size + 1);
  std::memset(id.get(), 0, size + 1);
  if (CM_Get_Device_IDA(device.DevInst, id.get(), size + 1, 0) != CR_SUCCESS) return nullptr;
  return id;
}
}  // namespace

std::unique_ptr<char[]> GetNetAdapterInstanceId(const char* interfaceId) {
  if (!interfaceId) return nullptr;
  HDEVINFO list = SetupDiGetClassDevsA(&GUID_DEVINTERFACE_NET, nullptr, nullptr, DIGCF_DEVICEINTERFACE | DIGCF_PRESENT);
  if (list == INVALID_HANDLE_VALUE) return nullptr;
  std::unique_ptr<char[]> result;
  size_t idLength = std::strlen(interfaceId);
  SP_DEVINFO_DATA device{};
  device.cbSize = sizeof(device);
  for (DWORD index = 0; SetupDiEnumDeviceInfo(list, index, &device); ++index) {
    if (!IsEqualGUID(device.ClassGuid, kNetAdapterClass)) continue;
    char driverKey[MAX_PATH + 1] = {};
    if (!SetupDiGetDeviceRegistryPropertyA(list, &device, SPDRP_DRIVER, nullptr, reinterpret_cast<BYTE*>(driverKey),
                                           MAX_PATH, nullptr)) {
      break;
    }
    // The driver property is the adapter's subkey below Class, in the form "{class GUID}\0007";
    // that key holds the NetCfgInstanceId, which links the device to the interface id.
    std::string classKey = std::string("System\\CurrentControlSet\\Control\\Class\\") + driverKey;
    CRegistry key(HKEY_LOCAL_MACHINE, classKey);
    auto netCfgId = key.ReadString("NetCfgInstanceId", KEY_READ);
    // Compares only as many characters as the caller gave, so a shortened id takes the first
    // adapter that fits, and an empty one takes the first that has a NetCfgInstanceId.
    if (netCfgId && std::strncmp(netCfgId.get(), interfaceId, idLength) == 0) {
      result = ReadInstanceId(device);
      break;
    }
  }
  SetupDiDestroyDeviceInfoList(list);
  return result;
}

int IsDevicePresent(const char* prefix) {
  if (!prefix) return 0;
  HDEVINFO list = SetupDiGetClassDevsA(nullptr, nullptr, nullptr, DIGCF_ALLCLASSES | DIGCF_PRESENT);
  if (list == INVALID_HANDLE_VALUE) return 0;
  int found = 0;
  size_t length = std::strlen(prefix);
  SP_DEVINFO_DATA device{};
  device.cbSize = sizeof(device);
  for (DWORD index = 0; !found && SetupDiEnumDeviceInfo(list, index, &device); ++index) {
    auto id = ReadInstanceId(device);
    // A device whose id cannot be read is passed over. An empty prefix matches the first readable
    // id.
    if (id && _strnicmp(id.get(), prefix, length) == 0) found = 1;
  }
  SetupDiDestroyDeviceInfoList(list);
  return found;
}

bool IsNetInterfaceClassPresent() {
  HDEVINFO list = SetupDiGetClassDevsA(&GUID_DEVINTERFACE_NET, nullptr, nullptr, DIGCF_DEVICEINTERFACE | DIGCF_PRESENT);
  if (list == INVALID_HANDLE_VALUE) return false;
  SetupDiDestroyDeviceInfoList(list);
  return true;
}

HMODULE LoadGobiApi() {
  char path[MAX_PATH + 1] = {};
  DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
  // A length equal to the buffer size means the path was cut, and a cut path would name the wrong
  // folder.
  if (length == 0 || length >= MAX_PATH) return nullptr;
  char* slash = std::strrchr(path, '\\');
  if (!slash) return nullptr;
  // Cuts just after the last backslash: "C:\Svc\a.exe" becomes "C:\Svc\". The full path then keeps
  // LoadLibraryA from searching other folders for the library.
  slash[1] = '\0';
  std::string library = std::string(path) + "GobiApi.dll";
  if (library.size() >= MAX_PATH) return nullptr;
  return LoadLibraryA(library.c_str());
}

std::string NumberToText(LONG value) {
  std::ostringstream text;
  text << value;
  return text.str();
}

std::string UnsignedToText(DWORD value) {
  std::ostringstream text;
  text << value;
  return text.str();
}

std::u16string NumberToWideText(LONG value) { return ToWide(NumberToText(value)); }

// Reads leading digits and ignores the rest: "12ab" gives 12. Text that does not start with a
// number gives 0, so -1 can mean either no text or a real "-1".
LONG NarrowTextToNumber(const char* text) {
  if (!text) return -1;
  std::istringstream in(text);
  LONG value = 0;
  in >> value;
  return value;
}

LONG TextToNumber(const WCHAR* text) {
  if (!text) return -1;
  return NarrowTextToNumber(ToAnsi(text).c_str());
}

namespace {
// Always yields at least one piece. For "a;;b" split at ';' the separators at 1 and 2 give "a" and
// "", and the rest from 3 gives "b"; an empty text gives one empty piece.
template <class Text>
std::vector<Text> SplitAt(const Text& text, typename Text::value_type separator) {
  std::vector<Text> pieces;
  size_t start = 0;
  for (size_t pos = text.find(separator); pos != Text::npos; pos = text.find(separator, start)) {
    pieces.push_back(text.substr(start, pos - start));
    start = pos + 1;
  }
  pieces.push_back(text.substr(start));
  return pieces;
}
}  // namespace

std::vector<std::string> SplitText(const std::string& text, char separator) { return SplitAt(text, separator); }

std::vector<std::u16string> SplitWideText(const std::u16string& text, WCHAR separator) {
  return SplitAt(text, separator);
}

bool ImpersonateConsoleUser() {
  HANDLE token = nullptr;
  DWORD session = WTSGetActiveConsoleSessionId();
  // With no console session the id is 0xFFFFFFFF and the query fails, as it does when nobody is
  // logged on.
  if (!WTSQueryUserToken(session, &token) || !token) return false;
  BOOL ok = ImpersonateLoggedOnUser(token);
  // The thread keeps its own reference to the impersonated identity, so the handle can be closed
  // at once.
  CloseHandle(token);
  return ok != FALSE;
}

bool ImpersonateSessionUser(DWORD sessionId) {
  HANDLE token = nullptr;
  WTSQueryUserToken(sessionId, &token);
  BOOL ok = ImpersonateLoggedOnUser(token);
  if (token) CloseHandle(token);
  return ok != FALSE;
}

bool RevertImpersonation() { return RevertToSelf() != FALSE; }

int AlwaysTrue() { return 1; }
