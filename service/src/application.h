// CDPRApplication: the service's application. Its thread recognises the laptop, makes the device
// back-end, runs the start-up body-SAR initialisation, starts the watchers and the wireless-device
// manager and then waits for resume and stop events; watchers, the manager and the control handler
// drive the DPR decision from their own threads.
#pragma once

#include <atomic>
#include <mutex>
#include <string>

#include "device_backend.h"
#include "device_factory.h"
#include "observers.h"
#include "watch_service.h"
#include "watcher.h"
#include "worker_thread.h"

using CWirelessNotifier = CWatchService<IObsvrWlanAndMbnNotification>;

class CDPRApplication : public IObsvrPSensor, public IObsvrWlanAndMbnNotification, public CThread {
 public:
  CDPRApplication();
  ~CDPRApplication() override;

  void Stop();

  // The decision rule: 0 switch off, 1 switch on, 2 evaluate again from the current readings.
  void OnStateChange(int state) override;
  // A Mobile Broadband interface arrived or the radio came on: the decision from the sensor's
  // reading goes to the modem.
  void OnNotify() override;

  // From the control handler.
  void MonitorPowerOn();
  void MonitorPowerOff();
  void SignalResume();

  // The stored IMEI, empty when none is stored.
  std::string ReadImeiInfo();
  // True for the Wendrick model ("SystemFamily" beginning "Quorbook Z7 Vexa 4th").
  bool IsWendrick();

  // The start-up body-SAR initialisation of each module.
  void InitDPRK416();
  void InitSarIni();
  // True when "SAR.ini" is still the placeholder (its first line is exactly "dummy").
  bool CheckSarIniDummy();
  // True when the stored IMEI matches the module's (an empty module IMEI always matches).
  bool IsSameImei();
  // Stores the module's IMEI read by IsSameImei, when it is 15 digits.
  void WriteImeiInfo();

  // The previous ready state the decision rule keeps for the whole process.
  static plat::DWORD PreviousReadyState();
  static void ResetPreviousReadyStateForTest();

 protected:
  plat::DWORD Run(plat::ULONG_PTR parameter) override;

  // How the application makes what it owns; tests put doubles in their place.
  virtual CDPRDeviceFactory* CreateDeviceSpecificFactory();
  virtual CDPRDeviceFactory* NewDeviceFactory(const std::string& biosId);
  virtual CWatcher* NewPSensorWatcher();
  virtual CWatcher* NewCoolvaneWatcher();
  virtual CWirelessNotifier* GetWirelessDeviceMgr();
  // The start-up body-SAR initialisation for the module found; runs once the back-end exists.
  virtual void InitializeBodySar();

  void StartWatchers();
  void StopWatchers();
  void ApplyInitialState();
  void OnResume();

  // Waits up to `ms` (scaled) unless the application is stopped first; false when stopped.
  bool WaitUnlessStopped(plat::DWORD ms);

  // Set by the application thread; the control handler and the Mobile Broadband callbacks ask
  // whether it exists.
  std::atomic<CDPRDeviceFactory*> m_pFactory{nullptr};
  CWWANDevice* m_pDevice = nullptr;
  // The two watchers and the manager change on the application thread (start-up, resume) while
  // evaluations and Stop read them on others: changes are made, and other threads' readings taken,
  // under m_watcherLock. A watcher's state is read under it too, so that a replaced watcher
  // (which deletes itself when its thread ends) is never read after it was handed over.
  CWatcher* m_pPSensorWatcher = nullptr;
  CWatcher* m_pCoolvaneWatcher = nullptr;
  CWirelessNotifier* m_pWirelessMgr = nullptr;
  std::mutex m_watcherLock;
  // Held while a watcher is replaced after a resume and while StopWatchers detaches them, so that
  // Stop never meets a watcher that is being handed over to its thread.
  std::mutex m_replaceLock;
  std::atomic<bool> m_bDisplayOff{false};
  plat::HANDLE m_hResumeEvent = nullptr;

 private:
  void Evaluate(int state);
  // Hands `state` to the back-end and keeps it as the last decision when it is 0 or 1.
  void Decide(int state);
  // The state of `watcher` (one of the two watcher pointers), or `absent` when there is none.
  int WatcherState(CWatcher* const& watcher, int absent);
  // Stops the watcher in `watcher`, puts a new one made by `make` in its place and hands the old
  // one over to its thread; nothing is replaced once the service is stopping.
  void ReplaceWatcher(CWatcher*& watcher, CWatcher* (CDPRApplication::*make)());

  // Evaluations are held back until the first evaluation after start-up has been made: until then
  // the DLLs and the test tool belong to the start-up initialisation, and the watchers may not
  // exist yet. An evaluation asked for meanwhile is made once start-up is over.
  std::atomic<bool> m_bStartupDone{false};
  // One evaluation at a time, from its readings to its command: evaluations that cross (a display
  // change and a sensor change, say, while a set is under way) reach the back-end in the order
  // they read the laptop, so the last command sent is made from the newest readings.
  std::mutex m_evaluateLock;
  std::atomic<bool> m_bEvaluationDeferred{false};
  std::mutex m_startupLock;
  // The last state of 0 or 1 handed to the back-end (-1 before the first); m_decisionLock keeps
  // it in the order the back-end gets the states.
  std::atomic<int> m_lastDecision{-1};
  std::mutex m_decisionLock;
  // The module's IMEI as IsSameImei read it.
  std::string m_strModuleImei;
};
