/*
 * Finds the modem among the Mobile Broadband interfaces and builds the CWWANZeredi back-end for
 * it. CreateWWANDevice starts COM through InitCom, waits, then walks the interfaces and lets
 * IsSupportedMBNDevice judge each adapter id. The caller owns the returned object and gets null
 * when nothing matched, COM failed or the service is stopping.
 */
#include "zelt1_device_factory.h"

#include <cstring>
#include <exception>
#include <memory>

#include "mbn_interface_walk.h"
#include "plat/com.h"
#include "plat/modules.h"
#include "plat/text.h"
#include "service_log.h"
#include "service_stop.h"
#include "service_utilities.h"
#include "wwan_zeredi.h"

using namespace plat;

HRESULT CDPRDeviceFactory::InitCom() {
  const char tag[] = "CDPRDeviceFactory::InitCom";
  LogEntering(tag);
  // A success, S_FALSE included, must be balanced by the caller with CoUninitialize on the same
  // thread.
  HRESULT hr = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  if (FAILED(hr)) {
    const char* name = "UNKNOWN.";
    if (hr == E_INVALIDARG) name = "E_INVALIDARG.";
    if (hr == E_OUTOFMEMORY) name = "E_OUTOFMEMORY.";
    if (hr == E_UNEXPECTED) name = "E_UNEXPECTED.";
    if (hr == RPC_E_CHANGED_MODE) name = "RPC_E_CHANGED_MODE.";
    LogMessage(tag, std::string("COM Initialization failed with status = ") + name, LOG_ERROR);
  }
  LogExiting(tag);
  return hr;
}

bool CDPRZelt1DeviceFactory::IsSupportedMBNDevice(const char* hardwareId, const char* pattern) {
  if (!hardwareId || !pattern) return false;
  size_t length = std::strlen(pattern);
  // A prefix match that ignores case, so a hardware id may carry more text after the pattern.
  if (std::strlen(hardwareId) >= length && _strnicmp(hardwareId, pattern, length) == 0) {
    LogMessage("CDPRZelt1DeviceFactory::IsSupportedMBNDevice", "hardwareid = \"USB\\VID_5A3D&PID_0D27\"", LOG_DEBUG);
    return true;
  }
  // Goes on only when the pattern is a leading part of "EM7565", 1 to 6 characters long, such as
  // "EM75"; the hardware id plays no part from here.
  if (length == 0 || length > 6 || _strnicmp("EM7565", pattern, length) != 0) return false;
  // The Gobi road: supported when the Gobi library connects.
  HMODULE gobi = LoadGobiApi();
  if (!gobi) return false;
  using ConnectFn = ULONG (*)();
  auto connect = reinterpret_cast<ConnectFn>(GetProcAddress(gobi, "QCWWANConnect"));
  auto disconnect = reinterpret_cast<ConnectFn>(GetProcAddress(gobi, "QCWWANDisconnect"));
  bool connected = connect && connect() == 0;
  // Only a connection that was made is closed, and before the library holding both functions is
  // freed.
  if (connected && disconnect) disconnect();
  FreeLibrary(gobi);
  return connected;
}

CWWANDevice* CDPRZelt1DeviceFactory::CreateWWANDevice() {
  const char tag[] = "CDPRZelt1DeviceFactory::CreateWWANDevice";
  LogEntering(tag);
  std::unique_ptr<CWWANDevice> result;
  HRESULT init = S_OK;
  try {
    init = InitCom();
    LogMessage(tag, "Start Sleep", LOG_DEBUG);
    // False from the wait means the service is stopping, and the walk is then skipped.
    bool stopped = !WaitUnlessServiceStops(5000);
    LogMessage(tag, "End Sleep.", LOG_DEBUG);
    if (FAILED(init) && init != RPC_E_CHANGED_MODE) {
      LogMessage(tag, "Creating COM Instance Failed.", LOG_DEBUG);
    } else if (!stopped) {
      WalkMbnInterfaces(tag, [&](const std::u16string& interfaceId, const char* adapterId) {
        if (IsSupportedMBNDevice(adapterId, kModemAdapterPattern)) {
          result = std::make_unique<CWWANZeredi>(interfaceId.c_str());  // the last match wins
        }
      });
    }
  } catch (const std::exception& e) {
    LogMessage(tag, e.what(), LOG_ERROR);
  }
  // Reached after an exception as well, because init lives outside the try; RPC_E_CHANGED_MODE is
  // a failure code and so is not balanced.
  if (SUCCEEDED(init)) CoUninitialize();
  LogExiting(tag);
  return result.release();
}
