#include "psensor_watcher.h"

#include <exception>

#include "plat/handles.h"
#include "plat/sync.h"
#include "service_log.h"
#include "system_info.h"

using namespace plat;

CWatcherPSensor::~CWatcherPSensor() {
  CThread::Stop(true);
  WaitForThreadEnd();
}

void CWatcherPSensor::Start() {
  LogMessage("CWatcherPSensor::Start", "PSensorWatcherobj->Start()", LOG_INFO);
  if (m_bRunning) return;
  if (CThread::Start(0) != 0) return;
  LogMessage("CWatcherPSensor::Start", "CWatcherPSensor running", LOG_INFO);
  m_bRunning = true;
}

int CWatcherPSensor::GetState() {
  const char tag[] = "CWatcherPSensor::GetState";
  try {
    DWORD out = 0;
    if (!QueryPowerDriver(kIoctlSensorQuery, 0, out)) return -1;
    if (out & 0x2) {
      LogMessage(tag, "PSENSOR Detection State is ON", LOG_DEBUG);
      return 1;
    }
    LogMessage(tag, "PSENSOR Detection State is OFF", LOG_DEBUG);
    return 0;
  } catch (const std::exception& e) {
    LogMessage(tag, e.what(), LOG_ERROR);
    return -1;
  }
}

DWORD CWatcherPSensor::Run(ULONG_PTR) {
  const char tag[] = "CWatcherPSensor::Run";
  HKEY key = nullptr;
  HANDLE changeEvent = nullptr;
  DWORD result = 0;
  try {
    // A driver that cannot be reached is not a laptop without a sensor: it is asked again, a pause
    // apart, until it answers or the watcher stops.
    bool waited = false;
    for (CSystem::Presence presence = CSystem().PSensorPresence(); presence != CSystem::Presence::Present;
         presence = CSystem().PSensorPresence()) {
      if (presence == CSystem::Presence::Absent) {
        LogMessage(tag, "PSensorWatcher thread cannot be started. System has no PSensor installed.", LOG_ERROR);
        return 1;
      }
      if (!waited) {
        LogMessage(tag, "PSensorWatcher: the power-management driver does not answer; asking it again.", LOG_ERROR);
        waited = true;
      }
      if (WaitForSingleObject(GetStopEvent(), kDriverRetryMs) != WAIT_TIMEOUT) return 0;
    }
    LogMessage(tag, " cSystemInfoObj.HasPSensor() ", LOG_ERROR);
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kPSensorNotificationKey, 0, KEY_READ, &key) != ERROR_SUCCESS) return 0;
    changeEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    if (changeEvent && GetStopEvent() && GetPauseEvent() && GetResumeEvent()) {
      ReadNotificationValue(key, kPSensorNotificationValue, m_dwPrevious);
      if (waited) {
        // Whatever the sensor did while the driver was away: its reading now is the decision's.
        LogMessage(tag, "PSensorWatcher: the power-management driver answers.", LOG_INFO);
        const int level = GetState();
        if (level == 0 || level == 1) Notify(level);
      }
      const LoopTexts texts = {tag,
                               nullptr,
                               nullptr,
                               nullptr,
                               "PSensorWatcher thread Reset Resume Event.",
                               nullptr,
                               "PSensorWatcher thread Handle Pause Event failed."};
      RunNotificationLoop(key, changeEvent, kPSensorNotificationValue, texts,
                          [this] { HandlePSensorNotificationEvent(); });
    }
  } catch (const std::exception& e) {
    LogMessage(tag, e.what(), LOG_ERROR);
    result = 1;
  }
  if (key) RegCloseKey(key);
  if (changeEvent) CloseHandle(changeEvent);
  return result;
}

void CWatcherPSensor::HandlePSensorNotificationEvent() {
  const char tag[] = "CWatcherPSensor::HandlePSensorNotificationEvent";
  LogMessage(tag, "HandlePSensorNotificationEvent", LOG_DEBUG);
  DWORD changed = m_dwPrevious ^ m_dwCurrent;
  int state;
  if (changed & kObjectNearBit) {
    LogMessage(tag, "P-Sensor detects the proximity of object.\n", LOG_DEBUG);
    state = 1;
  } else if (changed & kObjectGoneBit) {
    LogMessage(tag, "P-Sensor detects that object gets out from sensing area.\n", LOG_DEBUG);
    state = 0;
  } else {
    LogMessage(tag, "P-Sensor detects Unknown change.", LOG_DEBUG);
    return;
  }
  Notify(state);
  // Changes that came faster than this thread read them are seen as one, and the bits then cannot
  // tell which came last (an object that came and left reads as "came"). The driver knows where the
  // object is now: when it says otherwise, the decision follows the driver.
  int level = GetState();
  if ((level == 0 || level == 1) && level != state) Notify(level);
}
