// The exports both module-test libraries share: WhoAmI, AttachCount, and DllMain, which counts
// DLL_PROCESS_ATTACH calls and reports DLL_PROCESS_DETACH through a counter the test hands over
// and to a report function (its name, and whether the process is ending) the loader hands over.
#pragma once

#define MODTEST_EXPORT extern "C" __attribute__((visibility("default")))

#define MODTEST_LIBRARY(NAME)                                                            \
  namespace {                                                                            \
  int g_attached = 0;                                                                    \
  int* g_detachCounter = nullptr;                                                        \
  void (*g_detachReport)(const char*, int) = nullptr;                                    \
  }                                                                                      \
  MODTEST_EXPORT const char* WhoAmI() { return NAME; }                                   \
  MODTEST_EXPORT int AttachCount() { return g_attached; }                                \
  MODTEST_EXPORT void SetDetachCounter(int* counter) { g_detachCounter = counter; }      \
  MODTEST_EXPORT void SetDetachReport(void (*report)(const char*, int)) {                \
    g_detachReport = report;                                                             \
  }                                                                                      \
  MODTEST_EXPORT int DllMain(void*, unsigned reason, void* reserved) {                   \
    if (reason == 1) ++g_attached;                                                       \
    if (reason == 0 && g_detachCounter != nullptr) ++*g_detachCounter;                   \
    if (reason == 0 && g_detachReport != nullptr) g_detachReport(NAME, reserved != nullptr); \
    return 1;                                                                            \
  }
