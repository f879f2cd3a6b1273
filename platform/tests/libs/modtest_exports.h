// The exports both module-test libraries share: WhoAmI, AttachCount, and DllMain, which counts
// DLL_PROCESS_ATTACH calls and reports DLL_PROCESS_DETACH through a counter the test hands over.
#pragma once

#define MODTEST_EXPORT extern "C" __attribute__((visibility("default")))

#define MODTEST_LIBRARY(NAME)                                                            \
  namespace {                                                                            \
  int g_attached = 0;                                                                    \
  int* g_detachCounter = nullptr;                                                        \
  }                                                                                      \
  MODTEST_EXPORT const char* WhoAmI() { return NAME; }                                   \
  MODTEST_EXPORT int AttachCount() { return g_attached; }                                \
  MODTEST_EXPORT void SetDetachCounter(int* counter) { g_detachCounter = counter; }      \
  MODTEST_EXPORT int DllMain(void*, unsigned reason, void*) {                            \
    if (reason == 1) ++g_attached;                                                       \
    if (reason == 0 && g_detachCounter != nullptr) ++*g_detachCounter;                   \
    return 1;                                                                            \
  }
