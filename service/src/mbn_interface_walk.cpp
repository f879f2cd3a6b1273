/*
 * Lists the Mobile Broadband interfaces through COM and hands each one's id and network adapter
 * instance id to the callback. A failure of the manager or of the array bounds ends the walk; a
 * failure on one interface only skips that interface.
 */
#include "mbn_interface_walk.h"

#include <cstring>

#include "plat/atl.h"
#include "plat/bstr.h"
#include "plat/com.h"
#include "plat/mbn.h"
#include "plat/safearray.h"
#include "plat/text.h"
#include "service_log.h"
#include "service_utilities.h"

using namespace plat;

void WalkMbnInterfaces(const char* tag,
                       const std::function<void(const std::u16string& interfaceId, const char* adapterId)>& onInterface) {
  CComPtr<IMbnInterfaceManager> manager;
  if (FAILED(CoCreateInstance(CLSID_MbnInterfaceManager, nullptr, CLSCTX_ALL, uuidof<IMbnInterfaceManager>(),
                              reinterpret_cast<void**>(&manager)))) {
    LogMessage(tag, "Creating COM Instance of IMbnInterfaceManager Failed.", LOG_ERROR);
    return;
  }
  SAFEARRAY* interfaces = nullptr;
  HRESULT hr = manager->GetInterfaces(&interfaces);
  if (FAILED(hr)) {
    LogMessage(tag, "IMbnInterfaceManager::GetInterfaces Failed.", LOG_ERROR);
    LogMessage(tag, "m_gInterfaceMgr->GetInterfaces returned: " + std::to_string(hr), LOG_ERROR);
    return;
  }
  LONG lower = 0;
  LONG upper = -1;
  if (FAILED(SafeArrayGetLBound(interfaces, 1, &lower))) {
    LogMessage(tag, "SafeArrayGetLBound Failed.", LOG_ERROR);
  } else if (FAILED(SafeArrayGetUBound(interfaces, 1, &upper))) {
    LogMessage(tag, "SafeArrayGetUBound Failed.", LOG_ERROR);
  } else {
    // Both bounds are inclusive. An empty array has an upper bound one below the lower (0 and -1),
    // so the body does not run.
    for (LONG index = lower; index <= upper; ++index) {
      IMbnInterface* element = nullptr;
      if (FAILED(SafeArrayGetElement(interfaces, &index, &element)) || !element) continue;
      CComPtr<IMbnInterface> mbnInterface;
      // SafeArrayGetElement hands out an added reference; Attach takes it over without another
      // AddRef, so it is released at the end of each pass.
      mbnInterface.Attach(element);
      BSTR id = nullptr;
      if (FAILED(mbnInterface->get_InterfaceID(&id)) || !id) continue;
      std::u16string wideId(id);
      // The caller owns the returned BSTR, so it is freed as soon as its text is copied.
      SysFreeString(id);
      // The narrow copy holds a braced GUID (38 characters) and its NUL.
      char narrowId[40] = {};
      std::string converted = ToAnsi(wideId);
      std::strncpy(narrowId, converted.c_str(), sizeof(narrowId) - 1);
      std::unique_ptr<char[]> adapter = GetNetAdapterInstanceId(narrowId);
      if (!adapter) {
        LogMessage(tag, "GetHardwareId function failed...", LOG_ERROR);
        continue;
      }
      LogMessage(tag, std::string("pc hardwareid = ") + adapter.get(), LOG_DEBUG);
      onInterface(wideId, adapter.get());
    }
  }
  // Also releases the interface references the array holds, and is reached when a bound could not
  // be read.
  SafeArrayDestroy(interfaces);
}
