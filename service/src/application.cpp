#include "application.h"

#include "coolvane_watcher.h"
#include "psensor_watcher.h"
#include "wireless_device_mgr.h"

#include <exception>
#include <initializer_list>
#include <memory>

#include "plat/handles.h"
#include "plat/registry.h"
#include "plat/sync.h"
#include "service_log.h"
#include "system_info.h"

using namespace plat;

namespace {

const char kRunTag[] = "CDPRApplication::Run";
const char kBiosKey[] = "HARDWARE\\DESCRIPTION\\System\\BIOS\\";
const char kImeiKey[] = "SYSTEM\\CurrentControlSet\\Services\\VELMAR.DARUVI\\Parameters\\WWAN";
const char kWendrickFamily[] = "Quorbook Z7 Vexa 4th";
constexpr DWORD kDeviceRetryMs = 5000;
constexpr DWORD kResumePauseMs = 10000;

std::atomic<DWORD> g_previousReadyState{0};

// Reads a string value (size first, then the text); empty when the key or value is missing.
std::string ReadStringValue(const char* subKey, const char* valueName) {
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, subKey, 0, KEY_READ, &key) != ERROR_SUCCESS) return {};
  std::string text;
  DWORD size = 0;
  if (RegQueryValueExA(key, valueName, nullptr, nullptr, nullptr, &size) == ERROR_SUCCESS && size > 0) {
    std::string buffer(size, '\0');
    if (RegQueryValueExA(key, valueName, nullptr, nullptr, reinterpret_cast<BYTE*>(buffer.data()), &size) ==
        ERROR_SUCCESS) {
      buffer.resize(size);
      // A value stored with its NUL ends there; one stored without it is taken whole.
      text = buffer.c_str();
    }
  }
  RegCloseKey(key);
  return text;
}

}  // namespace

CDPRApplication::CDPRApplication() { m_hResumeEvent = CreateEventA(nullptr, FALSE, FALSE, nullptr); }

CDPRApplication::~CDPRApplication() {
  // The application thread may still be using what the application owns: let it end first.
  CThread::Stop(true);
  WaitForThreadEnd();
  if (m_pFactory) {
    delete m_pDevice;
    m_pDevice = nullptr;
    for (CWatcher** watcher : {&m_pPSensorWatcher, &m_pCoolvaneWatcher}) {
      if (*watcher) {
        (*watcher)->Stop(true);
        (*watcher)->WaitForThreadEnd();
        delete *watcher;
        *watcher = nullptr;
      }
    }
    delete m_pWirelessMgr;
    m_pWirelessMgr = nullptr;
    delete m_pFactory;
    m_pFactory = nullptr;
  }
  if (m_hResumeEvent) CloseHandle(m_hResumeEvent);
}

DWORD CDPRApplication::PreviousReadyState() { return g_previousReadyState.load(); }
void CDPRApplication::ResetPreviousReadyStateForTest() { g_previousReadyState = 0; }

bool CDPRApplication::WaitUnlessStopped(DWORD ms) {
  return WaitForSingleObject(GetStopEvent(), ms) == WAIT_TIMEOUT;
}

DWORD CDPRApplication::Run(ULONG_PTR) {
  LogMessage(kRunTag, "Inside Run()", LOG_DEBUG);
  try {
    m_pFactory = CreateDeviceSpecificFactory();
    if (!m_pFactory) LogMessage(kRunTag, "Unsupported device.", LOG_ERROR);
    if (m_pFactory) {
      m_pDevice = m_pFactory->CreateWWANDevice();
      if (!m_pDevice && WaitUnlessStopped(kDeviceRetryMs)) m_pDevice = m_pFactory->CreateWWANDevice();
      if (!m_pDevice) LogMessage(kRunTag, "WWANDevice not found.", LOG_ERROR);
    }
    if (m_pDevice) {
      std::lock_guard<std::mutex> hold(m_startupLock);
      InitializeBodySar();
    }
    if (m_pFactory && m_pDevice) {
      {
        std::lock_guard<std::mutex> hold(m_startupLock);
        StartWatchers();
        ApplyInitialState();
        m_bStartupDone = true;
      }
      // Anything that asked for an evaluation while start-up ran gets it now, from fresh readings.
      if (m_bEvaluationDeferred.exchange(false)) Evaluate(2);
      if (m_pPSensorWatcher) {
        m_pPSensorWatcher->Resume();
      } else {
        LogMessage(kRunTag, "Does not have P-sensor Object.", LOG_ERROR);
      }
      if (m_pCoolvaneWatcher) {
        m_pCoolvaneWatcher->Resume();
      } else {
        LogMessage(kRunTag, "Does not have Coolvane Object.", LOG_ERROR);
      }
      HANDLE waits[] = {GetStopEvent(), m_hResumeEvent};
      while (WaitForMultipleObjects(2, waits, FALSE, INFINITE) == WAIT_OBJECT_0 + 1) {
        OnResume();
      }
    }
  } catch (const std::exception& e) {
    LogMessage(kRunTag, e.what(), LOG_ERROR);
  }
  return 0;
}

CDPRDeviceFactory* CDPRApplication::CreateDeviceSpecificFactory() {
  const char tag[] = "CDPRApplication::CreateDeviceSpecificFactory";
  LogMessage(tag, "Inside Inside device factory", LOG_DEBUG);
  CSystem system;
  std::string biosId = system.GetBIOSID();
  if (!system.IsWindows7OrLater()) return nullptr;
  if (biosId == "R4MXT" || biosId == "R4NXT") {
    LogMessage(tag, "Create device factory for Wendrick/Bellhorn", LOG_DEBUG);
    LogMessage(tag, IsWendrick() ? "Machine is Wendrick" : "Machine is Bellhorn", LOG_DEBUG);
    return NewDeviceFactory(biosId);
  }
  LogMessage(tag, "Does not find target system on Windows 7 or later", LOG_DEBUG);
  return nullptr;
}

void CDPRApplication::OnStateChange(int state) {
  if (!m_bStartupDone) {
    m_bEvaluationDeferred = true;
    return;
  }
  Evaluate(state);
}

void CDPRApplication::Evaluate(int state) {
  if (state == 2) state = m_pPSensorWatcher ? m_pPSensorWatcher->GetState() : 0;
  if (!m_pFactory || !m_pDevice) return;
  DWORD ready = static_cast<DWORD>(m_pDevice->IsReady());
  if (ready == 0 && g_previousReadyState.load() != 0) {
    // The back-end stopped being ready: one last call switches DPR off.
    ready = 1;
    state = 0;
    g_previousReadyState = 0;
  } else {
    g_previousReadyState = ready;
  }
  if (ready == 0) return;
  if ((m_pCoolvaneWatcher && m_pCoolvaneWatcher->GetState() == 1) || m_bDisplayOff) state = 0;
  m_pDevice->RunDPRHandler(static_cast<BYTE>(state));
}

void CDPRApplication::OnNotify() {
  if (!m_pFactory) return;
  if (!m_bStartupDone) {
    // Start-up makes the back-end itself and evaluates afterwards.
    m_bEvaluationDeferred = true;
    return;
  }
  if (m_pDevice && m_pPSensorWatcher && m_pPSensorWatcher->GetState() == 1) Evaluate(1);
}

void CDPRApplication::MonitorPowerOn() {
  m_bDisplayOff = false;
  LogMessage("CDPRApplication::MonitorPowerOn", "Monitor On", LOG_DEBUG);
  OnStateChange(2);
}

void CDPRApplication::MonitorPowerOff() {
  m_bDisplayOff = true;
  LogMessage("CDPRApplication::MonitorPowerOff", "Monitor Off, send DPR Off", LOG_DEBUG);
  OnStateChange(2);
}

void CDPRApplication::SignalResume() {
  if (m_pFactory) SetEvent(m_hResumeEvent);
}

void CDPRApplication::ApplyInitialState() {
  m_bDisplayOff = false;
  LogMessage("CDPRApplication::MonitorPowerOn", "Monitor On", LOG_DEBUG);
  Evaluate(2);
  if (m_pFactory && m_pDevice) {
    int state = 0;
    if (m_pPSensorWatcher && m_pDevice->IsReady()) state = m_pPSensorWatcher->GetState();
    m_pDevice->RunDPRHandler(static_cast<BYTE>(state));
  }
}

void CDPRApplication::StartWatchers() {
  if (!m_pFactory) return;
  m_pPSensorWatcher = NewPSensorWatcher();
  m_pCoolvaneWatcher = NewCoolvaneWatcher();
  m_pWirelessMgr = GetWirelessDeviceMgr();
  if (m_pPSensorWatcher) {
    m_pPSensorWatcher->AddObserver(this);
    m_pPSensorWatcher->Start();
  }
  if (m_pCoolvaneWatcher) {
    m_pCoolvaneWatcher->AddObserver(this);
    m_pCoolvaneWatcher->Start();
  }
  if (m_pWirelessMgr) {
    m_pWirelessMgr->AddObserver(this);
    m_pWirelessMgr->Start();
  }
}

void CDPRApplication::StopWatchers() {
  if (!m_pFactory) return;
  // Removing the application waits for a notification that is under way on another thread, so
  // that none reaches the application once this returns.
  if (m_pPSensorWatcher) {
    m_pPSensorWatcher->RemoveObserver(this);
    m_pPSensorWatcher->Stop();
  }
  if (m_pCoolvaneWatcher) {
    m_pCoolvaneWatcher->RemoveObserver(this);
    m_pCoolvaneWatcher->Stop();
  }
  if (m_pWirelessMgr) {
    m_pWirelessMgr->RemoveObserver(this);
    m_pWirelessMgr->Stop();
  }
}

void CDPRApplication::RetireWatcher(CWatcher*& watcher) {
  // The old watcher no longer notifies the application; its thread ends at its next wait and
  // deletes it.
  watcher->RemoveObserver(this);
  CWatcher* old = watcher;
  watcher = nullptr;
  old->Stop();
  old->ReleaseWhenEnded();
}

void CDPRApplication::OnResume() {
  if (!WaitUnlessStopped(kResumePauseMs)) return;
  if (m_pPSensorWatcher) {
    RetireWatcher(m_pPSensorWatcher);
    m_pPSensorWatcher = NewPSensorWatcher();
    if (m_pPSensorWatcher) {
      m_pPSensorWatcher->AddObserver(this);
      m_pPSensorWatcher->Start();
    }
  }
  if (m_pCoolvaneWatcher) {
    RetireWatcher(m_pCoolvaneWatcher);
    m_pCoolvaneWatcher = NewCoolvaneWatcher();
    if (m_pCoolvaneWatcher) {
      m_pCoolvaneWatcher->AddObserver(this);
      m_pCoolvaneWatcher->Start();
    }
  }
}

void CDPRApplication::Stop() {
  try {
    if (m_pFactory) StopWatchers();
    CThread::Stop(false);
  } catch (const std::exception& e) {
    LogMessage("CDPRApplication::Stop", e.what(), LOG_ERROR);
  }
}

std::string CDPRApplication::ReadImeiInfo() {
  try {
    return ReadStringValue(kImeiKey, "IMEI");
  } catch (const std::exception& e) {
    LogMessage("CDPRApplication::ReadImeiInfo", e.what(), LOG_ERROR);
    return {};
  }
}

bool CDPRApplication::IsWendrick() {
  try {
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kBiosKey, 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
    RegCloseKey(key);
    std::string family = ReadStringValue(kBiosKey, "SystemFamily");
    LogMessage("CDPRApplication::IsWendrick", family, LOG_DEBUG);
    return family.compare(0, sizeof(kWendrickFamily) - 1, kWendrickFamily) == 0;
  } catch (const std::exception& e) {
    LogMessage("CDPRApplication::IsWendrick", e.what(), LOG_ERROR);
    return false;
  }
}

CWatcher* CDPRApplication::NewPSensorWatcher() { return new CWatcherPSensor(); }
CWatcher* CDPRApplication::NewCoolvaneWatcher() { return new CWatcherCoolvane(); }
CWirelessNotifier* CDPRApplication::GetWirelessDeviceMgr() { return CWirelessDeviceMgr::GetInstance(); }

// Until the device factory is in place the application makes none; tests supply their own.
CDPRDeviceFactory* CDPRApplication::NewDeviceFactory(const std::string&) { return nullptr; }
void CDPRApplication::InitializeBodySar() {}
