// The library's entry point: the version banner as it loads, a line as it unloads.
#include "dll_log.h"
#include "plat/compiler.h"
#include "plat/modules.h"

using namespace plat;

extern "C" PLAT_DLL_EXPORT BOOL DllMain(HINSTANCE, DWORD reason, LPVOID) {
  switch (reason) {
    case DLL_PROCESS_ATTACH:
      sarmbim::LogMessage("ZunSarDll version: %s\n", "1.2.4");
      sarmbim::LogMessage("DLL_PROCESS_ATTACH\n");
      break;
    case DLL_PROCESS_DETACH:
      sarmbim::LogMessage("DLL_PROCESS_DETACH\n");
      break;
    default:
      break;
  }
  return TRUE;
}
