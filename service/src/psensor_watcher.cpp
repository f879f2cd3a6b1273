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

void CWatcherPSensor::Stop(bool wait) {
  if (!m_bRunning) return;
  CThread::Stop(wait);
  m_bRunning = false;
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

void CWatcherPSensor::Notify(int state) {
  ForEachObserver([state](IObsvrPSensor* observer) { observer->OnStateChange(state); });
}

DWORD CWatcherPSensor::Run(ULONG_PTR) {
  const char tag[] = "CWatcherPSensor::Run";
  HKEY key = nullptr;
  HANDLE changeEvent = nullptr;
  DWORD result = 0;
  try {
    if (!CSystem().HasPSensor()) {
      LogMessage(tag, "PSensorWatcher thread cannot be started. System has no PSensor installed.", LOG_ERROR);
      return 1;
    }
    LogMessage(tag, " cSystemInfoObj.HasPSensor() ", LOG_ERROR);
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kPSensorNotificationKey, 0, KEY_READ, &key) != ERROR_SUCCESS) return 0;
    changeEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    HANDLE waits[] = {changeEvent, GetStopEvent(), GetPauseEvent(), GetResumeEvent()};
    if (waits[0] && waits[1] && waits[2] && waits[3]) {
      ReadNotificationValue(key, kPSensorNotificationValue, m_dwPrevious);
      for (;;) {
        if (RegNotifyChangeKeyValue(key, TRUE, 0xF, changeEvent, TRUE) != ERROR_SUCCESS) break;
        DWORD wait = WaitForMultipleObjects(4, waits, FALSE, INFINITE);
        if (wait == WAIT_OBJECT_0) {
          if (ReadNotificationValue(key, kPSensorNotificationValue, m_dwCurrent)) {
            HandlePSensorNotificationEvent();
            m_dwPrevious = m_dwCurrent;
          }
        } else if (wait == WAIT_OBJECT_0 + 3) {
          LogMessage(tag, "PSensorWatcher thread Reset Resume Event.", LOG_DEBUG);
          ResetEvent(GetResumeEvent());
        } else if (wait == WAIT_OBJECT_0 + 2) {
          if (!HandlePauseEvent()) {
            LogMessage(tag, "PSensorWatcher thread Handle Pause Event failed.", LOG_ERROR);
            break;
          }
        }
        ResetEvent(changeEvent);
        if (wait == WAIT_FAILED || wait == WAIT_OBJECT_0 + 1) break;
      }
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

bool CWatcherPSensor::HandlePauseEvent() { return WaitOutPause(*this, "CWatcherPSensor::HandlePauseEvent"); }
