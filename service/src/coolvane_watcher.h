// CWatcherCoolvane: follows the Coolvane cooling state through the power-management service's
// "Type22" notification value and reads the state from the driver, with the start-up rule.
#pragma once

#include "watcher.h"

class CWatcherCoolvane : public CWatcher {
 public:
  // The start-up rule: for this long the state reads "not stable".
  static constexpr plat::DWORD kStartupOverrideMs = 90000;
  // How long the watcher waits (scaled) before asking a driver that did not answer again.
  static constexpr plat::DWORD kDriverRetryMs = 1000;

  CWatcherCoolvane() = default;
  ~CWatcherCoolvane() override;

  void Start() override;
  // 1 stable, 0 not stable (also during the start-up override), -1 the reading failed.
  int GetState() override;

 protected:
  plat::DWORD Run(plat::ULONG_PTR parameter) override;

 private:
  void HandleCoolvaneNotificationEvent();
  std::atomic<bool> m_bStartupOverride{false};  // set on the watcher thread, read by GetState on any
};
