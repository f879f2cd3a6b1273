/*
 * Decides which Mobile Broadband module the machine has and whether requests can go through the
 * library in the host's folder. The readiness check reads model and firmware text from the
 * interface capabilities, falls back to device instance ids when there is no model text, and
 * derives ntype from the texts. Types 1 and 2 count as ready at once, while type 3 must also pass
 * a firmware test, the binding and a trial "at" line. The results live in globals that later calls
 * overwrite. A separate detection combines device ids with an exchange on the own channel.
 */
#include "module_state.h"

#include <cstdlib>
#include <cstring>
#include <vector>

#include "host_paths.h"
#include "library_log.h"
#include "own_channel.h"
#include "plat/bstr.h"
#include "plat/com.h"
#include "plat/devices.h"
#include "plat/mbn.h"
#include "plat/modules.h"
#include "plat/safearray.h"
#include "plat/text.h"

using namespace plat;

int ntype = 0;
MoblieBandInfo g_MoblieBandInfo;
// Starts at 1, a value the readiness check does not return (it gives 0, 2, 3 or 50), so a logged 1
// means that no check has finished yet.
LONG g_ulRetValue = 1;

namespace {

IMbnInterfaceManager* g_pInterfaceManager = nullptr;
HMODULE g_hOrvikSarDll = nullptr;
AtSendInterfaceFn g_pAtSendInterface = nullptr;

std::string Narrow(BSTR text) { return text == nullptr ? std::string() : ToAnsi(std::u16string_view(text)); }

// The caller owns the strings that GetInterfaceCapability fills in. The fields keep their old
// pointers after this, so call it once for each filled structure.
void FreeCaps(MBN_INTERFACE_CAPS& caps) {
  for (BSTR text : {caps.customDataClass, caps.customBandClass, caps.deviceID, caps.manufacturer, caps.model,
                    caps.firmwareInfo}) {
    if (text != nullptr) SysFreeString(text);
  }
}

// Upper-cased instance ids of the present devices, in enumeration order; false when the list
// cannot be made.
bool PresentDeviceIds(std::vector<std::string>& ids) {
  // No class filter is given, so devices of every setup class are listed, limited to those present
  // now.
  HDEVINFO set = SetupDiGetClassDevsA(nullptr, nullptr, nullptr, DIGCF_PRESENT | DIGCF_ALLCLASSES);
  if (set == INVALID_HANDLE_VALUE || set == nullptr) {
    GetDebugLog()->Write(LOG_LEVEL_ERROR, "[Information][GetDeviceInfo]SetupDiGetClassDevs Failed! GetLastError=%d",
                         static_cast<int>(GetLastError()));
    return false;
  }
  for (DWORD index = 0;; ++index) {
    SP_DEVINFO_DATA data{};
    // SetupAPI checks cbSize to learn the structure's version and refuses the call when it is not
    // set.
    data.cbSize = sizeof data;
    if (!SetupDiEnumDeviceInfo(set, index, &data)) break;
    // One char longer than the size passed on and zero-filled, so the id is terminated even at
    // full length.
    char id[MAX_PATH + 1] = {};
    if (!SetupDiGetDeviceInstanceIdA(set, &data, id, MAX_PATH, nullptr)) {
      GetDebugLog()->Write(LOG_LEVEL_INFO, "[Information][GetDeviceInfo] SetupDiGetDeviceInstanceId Failed! GetLastError=%d",
                           static_cast<int>(GetLastError()));
      continue;
    }
    // Contains is case-sensitive and the searched parts are in capitals: "ven_5a3c&dev_d3f6" would
    // be missed without this step.
    _strupr(id);
    ids.emplace_back(id);
  }
  SetupDiDestroyDeviceInfoList(set);
  return true;
}

bool Contains(const std::string& text, const char* part) { return text.find(part) != std::string::npos; }

}  // namespace

// Walks the interfaces and copies the capability texts of each into g_MoblieBandInfo, so with
// several interfaces the last one read wins. Nothing is cleared first: a run that stops early
// leaves the values of an earlier call in place.
int GetMobilebandInfo() {
  IGlobalTools::ILogEx* log = GetDebugLog();
  log->Write(LOG_LEVEL_INFO, "[normallog]GetMobilebandInfo enter");
  if (g_pInterfaceManager == nullptr) {
    HRESULT hr = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    // RPC_E_CHANGED_MODE means that the thread already runs COM in the other apartment model. COM
    // is usable then, so the creation goes ahead.
    if (SUCCEEDED(hr) || hr == RPC_E_CHANGED_MODE) {
      hr = CoCreateInstance(CLSID_MbnInterfaceManager, nullptr, CLSCTX_ALL, IID_IMbnInterfaceManager,
                            reinterpret_cast<void**>(&g_pInterfaceManager));
    }
    if (FAILED(hr) || g_pInterfaceManager == nullptr) {
      g_pInterfaceManager = nullptr;
      log->Write(LOG_LEVEL_ERROR, "[Fail][GetMobilebandInfo] CoInitializeEx Fail. Error Code %d",
                 static_cast<int>(GetLastError()));
      log->Write(LOG_LEVEL_INFO, "[normallog]GetMobilebandInfo done");
      return 0;
    }
  }
  SAFEARRAY* interfaces = nullptr;
  HRESULT hr = g_pInterfaceManager->GetInterfaces(&interfaces);
  if (FAILED(hr) || interfaces == nullptr) {
    log->Write(LOG_LEVEL_INFO, "[error][GetMobilebandInfo] Get All Interface Fail.Return value hr=0x%x",
               static_cast<unsigned>(hr));
    log->Write(LOG_LEVEL_INFO, "[normallog]GetMobilebandInfo done");
    return 0;
  }
  // With these starting values the loop runs zero times if the bounds cannot be read.
  LONG lower = 0, upper = -1;
  SafeArrayGetLBound(interfaces, 1, &lower);
  SafeArrayGetUBound(interfaces, 1, &upper);
  IMbnInterface* last = nullptr;
  for (LONG index = lower; index <= upper; ++index) {
    IMbnInterface* element = nullptr;
    hr = SafeArrayGetElement(interfaces, &index, &element);
    if (FAILED(hr) || element == nullptr) {
      log->Write(LOG_LEVEL_INFO, "[error][GetMobilebandInfo] SafeArrayGetElement Fail. Error Result hr=0x%x",
                 static_cast<unsigned>(hr));
      break;
    }
    // SafeArrayGetElement adds a reference to the element it returns. Only the newest is kept: of
    // three interfaces the first two are released here and the third after the SIM card's id has
    // been read from it.
    if (last != nullptr) last->Release();
    last = element;
    MBN_READY_STATE ready = MBN_READY_STATE_OFF;
    hr = element->GetReadyState(&ready);
    // A failure ends the walk, but last already points to this element, so the subscriber
    // information is still asked from it.
    if (FAILED(hr)) {
      log->Write(LOG_LEVEL_INFO, "[error][GetMobilebandInfo] GetReadyState Fail.Error Result hr=0x%x",
                 static_cast<unsigned>(hr));
      break;
    }
    MBN_INTERFACE_CAPS caps{};
    hr = element->GetInterfaceCapability(&caps);
    if (FAILED(hr)) {
      log->Write(LOG_LEVEL_INFO, "[error][GetMobilebandInfo] GetInterfaceCapability Fail. Result hr=0x%x",
                 static_cast<unsigned>(hr));
      FreeCaps(caps);
      break;
    }
    g_MoblieBandInfo.strFirmwareInfo = Narrow(caps.firmwareInfo);
    g_MoblieBandInfo.strImeiInfo = Narrow(caps.deviceID);
    g_MoblieBandInfo.strModem = Narrow(caps.model);
    log->Write(LOG_LEVEL_INFO,
               "[normal][GetMobilebandInfo] GetInterfaceCapability success.caps.firmwareInfo=%s caps.manufacturer=%s "
               "strImeiInfo=%s caps.customDataClass=%s MoblieBandInfo.strModem=%s",
               g_MoblieBandInfo.strFirmwareInfo.c_str(), Narrow(caps.manufacturer).c_str(),
               g_MoblieBandInfo.strImeiInfo.c_str(), Narrow(caps.customDataClass).c_str(),
               g_MoblieBandInfo.strModem.c_str());
    FreeCaps(caps);
  }
  if (last == nullptr) {
    log->Write(LOG_LEVEL_ERROR, "[error][CStateWork::GetSimInfo] Get mbim interface fail.");
  } else {
    IMbnSubscriberInformation* subscriber = nullptr;
    if (FAILED(last->GetSubscriberInformation(&subscriber)) || subscriber == nullptr) {
      log->Write(LOG_LEVEL_ERROR, "[error][CStateWork::GetSimInfo] GetSubscriberInformation Fail.");
    } else {
      BSTR iccid = nullptr;
      if (SUCCEEDED(subscriber->get_SimIccID(&iccid)) && iccid != nullptr) {
        g_MoblieBandInfo.strSimIccId = Narrow(iccid);
        SysFreeString(iccid);
      }
      subscriber->Release();
    }
    last->Release();
  }
  SafeArrayDestroy(interfaces);
  log->Write(LOG_LEVEL_INFO, "[normallog]GetMobilebandInfo done");
  return 0;
}

// Stores the first matching instance id as the model text and leaves ntype alone. The readiness
// check then classifies that text like a model name: an id with "VEN_5A3C&DEV_D5F6" contains
// "D5F6" and gives type 3.
void GetDeviceInfo() {
  std::vector<std::string> ids;
  if (!PresentDeviceIds(ids)) {
    ntype = 0;
    return;
  }
  for (const std::string& id : ids) {
    if (Contains(id, "VEN_5A3C&DEV_D3F6") || Contains(id, "VEN_5A3C&DEV_D5F6")) {
      g_MoblieBandInfo.strModem = id;
      return;
    }
  }
  // No module among the devices: nothing is recognised, and the model text stays empty.
  ntype = 0;
}

// With result 50 the ready value is left as the caller passed it, so callers must set their own
// flag for that case, as IsMsSarInterface does.
LONG get_IsMBIMReadyV2Ex(DWORD* ready) {
  IGlobalTools::ILogEx* log = GetDebugLog();
  DWORD ignored = 0;
  // A null pointer is redirected to a local, so the writes further down need no check of their
  // own.
  if (ready == nullptr) ready = &ignored;
  log->Write(LOG_LEVEL_INFO, "[Information] get_IsMBIMReadyV2Ex-ntype=%d g_ulRetValue=%d Enter.", ntype,
             static_cast<int>(g_ulRetValue));
  GetMobilebandInfo();
  if (g_MoblieBandInfo.strModem.empty()) GetDeviceInfo();
  LONG result = 0;
  const std::string& modem = g_MoblieBandInfo.strModem;
  const std::string& firmware = g_MoblieBandInfo.strFirmwareInfo;
  // The order matters: an empty model text ends the check even if firmware text exists, and the
  // type 2 names are tried before the firmware text is looked at. A model with "K414" therefore
  // stays type 2 even when the firmware contains "52930".
  if (modem.empty()) {
    *ready = 0;
    log->Write(LOG_LEVEL_INFO, "[Information]get_IsMBIMReadyV2Ex-g_MoblieBandInfo.strModem is null.");
    result = 2;
  } else if (Contains(modem, "D3F6") || Contains(modem, "K414")) {
    ntype = 2;
  } else if (Contains(modem, "D5F6") || Contains(modem, "K416") || Contains(firmware, "52930")) {
    log->Write(LOG_LEVEL_INFO, "[Information]get_IsMBIMReadyV2Ex-g_MoblieBandInfo.strModem =%s.", modem.c_str());
    ntype = 3;
  } else {
    ntype = 1;
  }
  if (result == 0 && (ntype == 1 || ntype == 2)) {
    *ready = 1;
    log->Write(LOG_LEVEL_INFO, "[Information] get_IsMBIMReadyV2Ex-module ntype=%d Done.", ntype);
  } else if (result == 0) {
    // The firmware's sign: "01" before its last "." and at least 13 after it.
    const size_t dot = firmware.rfind('.');
    // Two characters must stand before the last dot, or dot - 2 would wrap around. For "A.01.15"
    // the last dot is at index 4, the sign is "01" from index 2 and the number is "15", which
    // passes.
    if (dot == std::string::npos || dot < 2) {
      result = kSarMbimNotAvailable;
    } else {
      const std::string sign = firmware.substr(dot - 2, 2);
      log->Write(LOG_LEVEL_INFO, "[Information]get_IsMBIMReadyV2Ex-strV2FWSign=%s.", sign.c_str());
      if (sign != "01") {
        result = kSarMbimNotAvailable;
      } else {
        // At most two characters are taken: "130" counts as 13 and passes, "9" is refused. A dot
        // at the very end gives an empty text, hence value 0 and a refusal.
        const std::string number = firmware.substr(dot + 1, 2);
        log->Write(LOG_LEVEL_INFO, "[Information]get_IsMBIMReadyV2Ex-strV2FWSignNum=%s.", number.c_str());
        int value = 0;
        for (char c : number) {
          if (c < '0' || c > '9') break;
          value = value * 10 + (c - '0');
        }
        if (value < 13) result = kSarMbimNotAvailable;
      }
    }
    if (result == 0) {
      // Binding has to come before the trial line, because OrvikAtSend returns E_FAIL while no
      // function is bound.
      const int bound = GetOrvikAtFun();
      if (bound != 0) {
        *ready = 0;
        log->Write(LOG_LEVEL_INFO, "[Information]get_IsMBIMReadyV2Ex-orvikAtSendFun-fail-ErrorCode=%d.",
                   static_cast<int>(GetLastError()));
        result = 2;
      } else {
        std::string answer;
        DWORD length = 0;
        // The probe has three outcomes: 0 makes the module ready, 50 is passed on so that callers
        // can turn to the own channel, and anything else becomes result 3.
        const LONG probe = OrvikAtSend("at\r\n", answer, length, nullptr);
        if (probe == 0) {
          *ready = 1;
          log->Write(LOG_LEVEL_INFO, "[Information]get_IsMBIMReadyV2Ex-orvikAtSendFun-OK-WOutIno=%s-len=%d.",
                     answer.c_str(), static_cast<int>(length));
          log->Write(LOG_LEVEL_INFO, "[Information] get_IsMBIMReadyV2Ex-module ntype=%d Done.", ntype);
        } else if (probe == kSarMbimNotAvailable) {
          log->Write(LOG_LEVEL_INFO,
                     "[Information]get_IsMBIMReadyV2Ex-orvikAtSendFun-ERROR_NOT_SUPPORTED-WOutIno=%s-len=%d.",
                     answer.c_str(), static_cast<int>(length));
          result = kSarMbimNotAvailable;
        } else {
          *ready = 0;
          log->Write(LOG_LEVEL_INFO,
                     "[Information]get_IsMBIMReadyV2Ex-orvikAtSendFun-fail-hr=%d, WOutIno=%s-len=%d-ErrorCode=%d.",
                     static_cast<int>(probe), answer.c_str(), static_cast<int>(length),
                     static_cast<int>(GetLastError()));
          result = 3;
        }
      }
    }
  }
  g_ulRetValue = result;
  return result;
}

// Turns result 50 into success with path flag 0, which sends the caller to the own channel. The
// pointer must not be null here, since the flag is written through it.
LONG IsMsSarInterface(DWORD* pathFlag) {
  GetDebugLog()->Write(LOG_LEVEL_INFO, "[Infomation][IsMsSarInterface] begin");
  LONG result = get_IsMBIMReadyV2Ex(pathFlag);
  if (result == kSarMbimNotAvailable) {
    result = 0;
    *pathFlag = 0;
  }
  GetDebugLog()->Write(LOG_LEVEL_INFO, "[Infomation][IsMsSarInterface] done");
  return result;
}

// Any device that does not match sets type 1 provisionally, and a later match replaces it and ends
// the loop. With an empty list ntype keeps its earlier value, which get_IsMBIMReady sets to 0
// beforehand.
void DetectModuleByDeviceId() {
  std::vector<std::string> ids;
  if (!PresentDeviceIds(ids)) {
    ntype = 0;
    return;
  }
  for (const std::string& id : ids) {
    if (Contains(id, "VEN_5A3C&DEV_D3F6")) {
      ntype = 2;
      break;
    }
    if (Contains(id, "VEN_5A3C&DEV_D5F6")) {
      ntype = 3;
      break;
    }
    ntype = 1;
  }
  std::string answer;
  // An empty answer (result 4) also counts as failure, so a type found by device id lasts only if
  // the module replied.
  if (SendAtCommand("AT\r\n", answer) != 0) ntype = 0;
}

int GetOrvikAtFun() {
  IGlobalTools::ILogEx* log = GetDebugLog();
  log->Write(LOG_LEVEL_INFO, "[Information] GetOrvikAtFun Enter");
  if (g_hOrvikSarDll != nullptr && g_pAtSendInterface != nullptr) {
    log->Write(LOG_LEVEL_INFO, "[Information] GetOrvikAtFun done");
    return 0;
  }
  const std::string folder = HostFolder();
  std::string path = folder + "OrvikSarDll.dll";
  // MAX_PATH includes the terminating zero, so 259 characters are the longest path accepted. The
  // error code is set by hand because no system call has failed here, yet the log line and the
  // readiness check read GetLastError.
  if (folder.empty() || path.size() >= MAX_PATH) {
    SetLastError(ERROR_FILENAME_EXCED_RANGE);
    log->Write(LOG_LEVEL_INFO, "[Information] NULL == dllHandle ErrorCode =%d dllpath=%s",
               static_cast<int>(GetLastError()), path.c_str());
    return 2;
  }
  // If an earlier call loaded the library but did not find the export, the handle is reused and
  // only the lookup is repeated, so the load count does not grow.
  if (g_hOrvikSarDll == nullptr) {
    g_hOrvikSarDll = LoadLibraryA(path.c_str());
    if (g_hOrvikSarDll == nullptr) {
      log->Write(LOG_LEVEL_INFO, "[Information] NULL == dllHandle ErrorCode =%d dllpath=%s",
                 static_cast<int>(GetLastError()), path.c_str());
      return 2;
    }
  }
  g_pAtSendInterface = reinterpret_cast<AtSendInterfaceFn>(GetProcAddress(g_hOrvikSarDll, kAtSendInterfaceExport));
  if (g_pAtSendInterface == nullptr) {
    log->Write(LOG_LEVEL_INFO, "[Information] NULL == orvikAtSendFun ErrorCode =%d dllpath=%s",
               static_cast<int>(GetLastError()), path.c_str());
    return 2;
  }
  log->Write(LOG_LEVEL_INFO, "[Information] GetOrvikAtFun done");
  return 0;
}

LONG OrvikAtSend(const std::string& line, std::string& answer, DWORD& length, BodySarPowerTable* table) {
  if (g_pAtSendInterface == nullptr) return E_FAIL;
  const std::u16string wide = ToWide(line);
  std::vector<WCHAR> buffer(sarmbim::kAnswerChars, 0);
  length = 0;
  const LONG result = g_pAtSendInterface(wide.c_str(), buffer.data(), &length, table);
  // The text ends at the first zero or at the end of the buffer, independent of the reported
  // length. The answer is assigned even when the call failed, and the readiness check logs it in
  // that case.
  answer = ToAnsi(std::u16string_view(buffer.data(), wcsnlen(buffer.data(), buffer.size())));
  return result;
}
