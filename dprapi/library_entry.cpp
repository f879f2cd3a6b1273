// The library's entry point: the handle it keeps to the own channel's machine-wide mutex. Built
// into troxDPRApi.dll only.
#include "dpr_exports.h"
#include "mbim_channel.h"
#include "plat/handles.h"
#include "plat/modules.h"
#include "plat/sync.h"

using namespace plat;

namespace {
HANDLE g_hChannelMutex = nullptr;
}

extern "C" DPRAPI_EXPORT BOOL DllMain(HINSTANCE, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) {
    g_hChannelMutex = CreateMutexA(nullptr, FALSE, kChannelMutexName);
  } else if (reason == DLL_PROCESS_DETACH) {
    if (g_hChannelMutex != nullptr) CloseHandle(g_hChannelMutex);
    g_hChannelMutex = nullptr;
  }
  return TRUE;
}
