// get_IsMBIMReady: recognises the module and tells whether it can take requests.
#include "crash_dump_filter.h"
#include "dpr_exports.h"
#include "library_log.h"
#include "module_state.h"
#include "plat/clock.h"
#include "plat/crashdump.h"
#include "plat/handles.h"

using namespace plat;

extern "C" INT get_IsMBIMReady(DWORD* ready) {
  SetUnhandledExceptionFilter(&WriteMiniDumpFilter);
  IGlobalTools::ILogEx* log = GetDebugLog();
  log->Write(LOG_LEVEL_INFO, "[Information] get_IsMBIMReady processId =%d enter.", static_cast<int>(GetCurrentProcessId()));
  DWORD flag = ready != nullptr ? *ready : 0;
  const LONG result = get_IsMBIMReadyV2Ex(&flag);
  if (result == kSarMbimNotAvailable) {
    // No path through the SAR MBIM library: give the module time, then find it by its device.
    Sleep(10000);
    ntype = 0;
    DetectModuleByDeviceId();
    flag = ntype != 0 ? 1 : 0;
    log->Write(LOG_LEVEL_INFO, "[Information] get_IsMBIMReady done. ");
  } else {
    log->Write(LOG_LEVEL_INFO, "[Information] get_IsMBIMReady ulret=%d, bValue=%d done.", static_cast<int>(result),
               static_cast<int>(flag));
  }
  if (ready != nullptr) *ready = flag;
  return 0;
}
