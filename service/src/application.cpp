#include "application.h"

#include <cstdio>
#include <cstring>
#include <exception>
#include <initializer_list>
#include <memory>
#include <vector>

#include "coolvane_watcher.h"
#include "dpr_api_client.h"
#include "plat/crt.h"
#include "plat/files.h"
#include "psensor_watcher.h"
#include "service_stop.h"
#include "service_utilities.h"
#include "test_tool_runner.h"
#include "wireless_device_mgr.h"
#include "wwan_zeredi.h"
#include "zelt1_device_factory.h"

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
const char kSarIni[] = "C:\\Windows\\SysWOW64\\DPR\\tessari\\SAR.ini";
const char kSarIniNew[] = "C:\\Windows\\SysWOW64\\DPR\\tessari\\SAR.ini.new";
const char kWendrickSarIni[] = "C:\\Windows\\SysWOW64\\DPR\\tessari\\WSAR.ini";
const char kBellhornSarIni[] = "C:\\Windows\\SysWOW64\\DPR\\tessari\\BSAR.ini";
constexpr DWORD kDeviceRetryMs = 5000;
constexpr int kTableLoadAttempts = 3;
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

CDPRApplication::CDPRApplication() {
  m_hResumeEvent = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  ClearServiceStop();  // a new application begins with no stop request
}

CDPRApplication::~CDPRApplication() {
  // The application thread may still be using what the application owns: let it end first.
  CThread::Stop(true);
  WaitForThreadEnd();
  if (m_pFactory) {
    // Watchers started while a stop was under way may still notify the application: detach them
    // before the back-end goes.
    StopWatchers();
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
    delete m_pFactory.exchange(nullptr);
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
    if (CDPRDeviceFactory* factory = m_pFactory) {
      m_pDevice = factory->CreateWWANDevice();
      if (!m_pDevice && WaitUnlessStopped(kDeviceRetryMs)) m_pDevice = factory->CreateWWANDevice();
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

int CDPRApplication::WatcherState(CWatcher* const& watcher, int absent) {
  std::lock_guard<std::mutex> hold(m_watcherLock);
  return watcher ? watcher->GetState() : absent;
}

void CDPRApplication::Evaluate(int state) {
  std::lock_guard<std::mutex> deciding(m_evaluateLock);
  if (state == 2) state = WatcherState(m_pPSensorWatcher, 0);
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
  if (WatcherState(m_pCoolvaneWatcher, -1) == 1 || m_bDisplayOff) state = 0;
  Decide(state);
}

void CDPRApplication::Decide(int state) {
  // The decision is kept in the order the back-end gets it.
  std::lock_guard<std::mutex> hold(m_decisionLock);
  if (state == 0 || state == 1) m_lastDecision = state;
  m_pDevice->RunDPRHandler(static_cast<BYTE>(state));
}

void CDPRApplication::OnNotify() {
  if (!m_pFactory) return;
  if (!m_bStartupDone) {
    // Start-up makes the back-end itself and evaluates afterwards.
    m_bEvaluationDeferred = true;
    return;
  }
  if (!m_pDevice) return;
  // The modem came back (a module restart, the adapter's return, the radio on): what it holds may
  // differ from what was last decided, whichever way the sensor reads. The decision is made
  // again and sent whatever the modem was last known to hold.
  m_pDevice->ForgetModemState();
  const int near = WatcherState(m_pPSensorWatcher, 0);
  if (near == 0 || near == 1) {
    Evaluate(near);
    return;
  }
  // The sensor cannot be read: the modem gets the last state decided (a set of it may have failed
  // while the modem was away).
  const int last = m_lastDecision.load();
  if (last == 0 || last == 1) {
    LogMessage("CDPRApplication::OnNotify", "P-sensor cannot be read: the last decision is sent again", LOG_DEBUG);
    Evaluate(last);
  }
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
    Decide(state);
  }
}

void CDPRApplication::StartWatchers() {
  if (!m_pFactory) return;
  CWatcher* psensor = NewPSensorWatcher();
  CWatcher* coolvane = NewCoolvaneWatcher();
  CWirelessNotifier* manager = GetWirelessDeviceMgr();
  if (psensor) {
    psensor->AddObserver(this);
    psensor->Start();
  }
  if (coolvane) {
    coolvane->AddObserver(this);
    coolvane->Start();
  }
  if (manager) {
    manager->AddObserver(this);
    manager->Start();
  }
  // Other threads see them once they run (a notification walk holds a subject's lock while it
  // evaluates, so m_watcherLock is never held around AddObserver).
  std::lock_guard<std::mutex> hold(m_watcherLock);
  m_pPSensorWatcher = psensor;
  m_pCoolvaneWatcher = coolvane;
  m_pWirelessMgr = manager;
}

void CDPRApplication::StopWatchers() {
  if (!m_pFactory) return;
  std::lock_guard<std::mutex> replacing(m_replaceLock);
  CWatcher* psensor = nullptr;
  CWatcher* coolvane = nullptr;
  CWirelessNotifier* manager = nullptr;
  {
    std::lock_guard<std::mutex> hold(m_watcherLock);
    psensor = m_pPSensorWatcher;
    coolvane = m_pCoolvaneWatcher;
    manager = m_pWirelessMgr;
  }
  // Removing the application waits for a notification that is under way on another thread, so
  // that none reaches the application once this returns.
  if (psensor) {
    psensor->RemoveObserver(this);
    psensor->Stop();
  }
  if (coolvane) {
    coolvane->RemoveObserver(this);
    coolvane->Stop();
  }
  if (manager) {
    manager->RemoveObserver(this);
    manager->Stop();
  }
}

void CDPRApplication::ReplaceWatcher(CWatcher*& watcher, CWatcher* (CDPRApplication::*make)()) {
  std::lock_guard<std::mutex> replacing(m_replaceLock);
  // Once the service is stopping, the watchers are Stop's to detach: none is replaced any more.
  if (!watcher || ServiceStopRequested()) return;
  // The old watcher no longer notifies the application and its thread ends at its next wait.
  CWatcher* old = watcher;
  old->RemoveObserver(this);
  old->Stop();
  CWatcher* fresh = (this->*make)();
  if (fresh) {
    fresh->AddObserver(this);
    fresh->Start();
  }
  {
    // Readings on other threads switch from the old watcher to the new one here; one under way
    // ends first.
    std::lock_guard<std::mutex> hold(m_watcherLock);
    watcher = fresh;
  }
  // Nothing reaches the old watcher any more: its thread deletes it when it ends.
  old->ReleaseWhenEnded();
}

void CDPRApplication::OnResume() {
  if (!WaitUnlessStopped(kResumePauseMs)) return;
  ReplaceWatcher(m_pPSensorWatcher, &CDPRApplication::NewPSensorWatcher);
  ReplaceWatcher(m_pCoolvaneWatcher, &CDPRApplication::NewCoolvaneWatcher);
}

void CDPRApplication::Stop() {
  SignalServiceStop();  // long start-up steps and test tool waits end now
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

CDPRDeviceFactory* CDPRApplication::NewDeviceFactory(const std::string& biosId) {
  return new CDPRZelt1DeviceFactory(biosId);
}

void CDPRApplication::InitializeBodySar() {
  if (IsDevicePresent(kK416InstanceIdPrefix)) {
    LogMessage(kRunTag, "TessariK416_HW_ID detected", LOG_DEBUG);
    try {
      InitDPRK416();
    } catch (const std::exception& e) {
      LogMessage(kRunTag, e.what(), LOG_DEBUG);
    }
    return;
  }
  LogMessage(kRunTag, "TessariK414_HW_ID detected. EnterSaren1", LOG_DEBUG);
  InitSarIni();
  if (!RunTestTool("-at:[at+bodysaren=1#ok#5000]")) {
    LogMessage(kRunTag, "Sarset Fail", LOG_DEBUG);
    return;
  }
  LogMessage(kRunTag, "Sarset OK", LOG_DEBUG);
  LogMessage(kRunTag, "EnterSar", LOG_DEBUG);
  if (ServiceStopRequested()) return;
  LogMessage(kRunTag, RunTestTool("-f:BODYSAR") ? "Sar table OK" : "Sar table Fail", LOG_DEBUG);
}

void CDPRApplication::InitDPRK416() {
  const char tag[] = "CDPRApplication::InitDPRK416";
  CTroxDPRApi* api = CTroxDPRApi::GetInstance();
  if (api->CheckMBIM() != 0) return;
  api->SetBodySarEn(1);
  INT mode = 0;
  api->GetBodySarMode(mode);
  if (mode == 0 && api->SetBodySarMode(1) == 0) LogMessage(tag, "BodySarMode: SW Control", LOG_DEBUG);
  if (!IsSameImei()) WriteImeiInfo();
  // The table is loaded until the module reports it, a few times at most: a module (or library)
  // that never reports it must not keep the watchers from starting. A stop ends the loads too.
  for (int load = 0; load <= kTableLoadAttempts && !ServiceStopRequested(); ++load) {
    if (api->VerifySarTable(IsWendrick() ? 0 : 1)) break;
    if (load == kTableLoadAttempts) break;
    LogMessage(tag, "SAR Table is not correct. Initializing values.", LOG_DEBUG);
    api->SetSarTable(IsWendrick() ? 0 : 1);
  }
  char table[CTroxDPRApi::kTableBufferSize] = {};
  api->GetBOdySarVal(table);
  table[sizeof(table) - 1] = '\0';
  LogMessage(tag, std::string("\n") + table + "\n", LOG_DEBUG);
}

bool CDPRApplication::CheckSarIniDummy() {
  FILE* file = plat::fopen(kSarIni, "r");
  if (!file) {
    LogMessage("CDPRApplication::CheckSarIniDummy", "SAR.ini cannot be accessed", LOG_DEBUG);
    return false;
  }
  char line[64] = {};
  bool dummy = std::fgets(line, sizeof(line), file) != nullptr && std::strcmp(line, "dummy\n") == 0;
  if (!dummy) dummy = std::strcmp(line, "dummy") == 0 && std::feof(file);
  std::fclose(file);
  return dummy;
}

void CDPRApplication::InitSarIni() {
  const char tag[] = "CDPRApplication::InitSarIni";
  try {
    if (!CheckSarIniDummy()) return;
    LogMessage(tag, "Initialize SAR.ini with Wendrick or Bellhorn values", LOG_DEBUG);
    const char* source = IsWendrick() ? kWendrickSarIni : kBellhornSarIni;
    // The model's lines are written beside "SAR.ini" and put in its place in one step, and only
    // when the model file could be read and holds something: "SAR.ini" is never left half written.
    std::vector<std::string> lines;
    bool readable = false;
    if (FILE* in = plat::fopen(source, "r")) {
      std::string line;
      char chunk[512];
      readable = true;
      while (std::fgets(chunk, sizeof(chunk), in)) {
        line += chunk;
        if (!line.empty() && line.back() == '\n') {
          line.pop_back();
          lines.push_back(line);
          line.clear();
        }
      }
      if (!line.empty()) lines.push_back(line);
      if (std::ferror(in)) readable = false;
      std::fclose(in);
    }
    bool written = false;
    if (readable && !lines.empty()) {
      if (FILE* out = plat::fopen(kSarIniNew, "w")) {
        bool ok = true;
        for (const std::string& line : lines) ok = std::fprintf(out, "%s\n", line.c_str()) >= 0 && ok;
        ok = std::fclose(out) == 0 && ok;
        written = ok && MoveFileExA(kSarIniNew, kSarIni, MOVEFILE_REPLACE_EXISTING);
        if (!written) DeleteFileA(kSarIniNew);
      }
    }
    if (!written) LogMessage(tag, "Can't copy Wendrick or Bellhorn values to SAR.ini", LOG_DEBUG);
  } catch (const std::exception& e) {
    LogMessage(tag, e.what(), LOG_ERROR);
  }
}

bool CDPRApplication::IsSameImei() {
  m_strModuleImei = CTroxDPRApi::GetInstance()->GetImeiInformation();
  std::string stored = ReadImeiInfo();
  return stored.substr(0, m_strModuleImei.size()) == m_strModuleImei;
}

void CDPRApplication::WriteImeiInfo() {
  const char tag[] = "CDPRApplication::WriteImeiInfo";
  try {
    // The IMEI IsSameImei read is stored, and only a whole one: an empty or broken text never
    // replaces a good record.
    const std::string& imei = m_strModuleImei;
    if (imei.size() != 15 || imei.find_first_not_of("0123456789") != std::string::npos) return;
    HKEY key = nullptr;
    if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, kImeiKey, 0, nullptr, REG_OPTION_NON_VOLATILE,
                        KEY_WRITE | KEY_WOW64_64KEY, nullptr, &key, nullptr) != ERROR_SUCCESS) {
      LogMessage(tag, "RegCreateEx fail: ", LOG_ERROR);
      return;
    }
    if (RegSetValueExA(key, "IMEI", 0, REG_SZ, reinterpret_cast<const BYTE*>(imei.data()),
                       static_cast<DWORD>(imei.size())) != ERROR_SUCCESS) {
      LogMessage(tag, "IMEI write registry fail", LOG_ERROR);
    } else {
      LogMessage(tag, "IMEI write registry success", LOG_DEBUG);
    }
    RegCloseKey(key);
  } catch (const std::exception& e) {
    LogMessage(tag, e.what(), LOG_ERROR);
  }
}
