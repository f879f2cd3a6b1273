/*
 * Answers questions about the modem through the Windows Mobile Broadband COM interfaces, and reads
 * the service's settings from the registry. Each query enters COM, opens the interface afresh by
 * its stored id, asks it for the part it needs and releases everything on return, so no COM
 * pointer is kept between calls or shared by threads. A step that fails ends the query with -1 or
 * an empty text.
 */
#include "device_backend.h"

#include "plat/atl.h"
#include "plat/bstr.h"
#include "plat/com.h"
#include "plat/mbn.h"
#include "plat/text.h"
#include "registry_key.h"

using namespace plat;

namespace {

// Initialises COM for the multithreaded apartment for one operation and ends it again when this
// thread's initialisation was its own.
class ComScope {
 public:
  ComScope() : result_(CoInitializeEx(nullptr, COINIT_MULTITHREADED)) {}
  ~ComScope() {
    // S_FALSE, COM already initialised on this thread, is a success and needs its own
    // CoUninitialize. RPC_E_CHANGED_MODE took no reference, so it must not be balanced, though COM
    // can still be used.
    if (SUCCEEDED(result_)) CoUninitialize();
  }
  bool Usable() const { return SUCCEEDED(result_) || result_ == RPC_E_CHANGED_MODE; }

 private:
  HRESULT result_;
};

CComPtr<IMbnInterface> OpenInterface(const WCHAR* interfaceId) {
  CComPtr<IMbnInterfaceManager> manager;
  if (FAILED(CoCreateInstance(CLSID_MbnInterfaceManager, nullptr, CLSCTX_ALL, uuidof<IMbnInterfaceManager>(),
                              reinterpret_cast<void**>(&manager)))) {
    return {};
  }
  CComPtr<IMbnInterface> mbnInterface;
  BSTR id = SysAllocString(interfaceId);
  HRESULT hr = manager->GetInterface(id, &mbnInterface);
  // Freed before the result is looked at, so that both outcomes release it.
  SysFreeString(id);
  if (FAILED(hr)) return {};
  return mbnInterface;
}

}  // namespace

CWWANDevice::CWWANDevice(const WCHAR* interfaceId) {
  if (!interfaceId) return;
  // Copies at most 38 characters; the last element keeps its initial zero, so the id is terminated
  // even when the input is longer.
  for (size_t i = 0; i + 1 < kInterfaceIdChars && interfaceId[i] != 0; ++i) m_szInterfaceId[i] = interfaceId[i];
}

INT CWWANDevice::GetHardwareRadioState() {
  // Declared before the COM pointers so that it is destroyed after them: they must be released
  // before CoUninitialize runs.
  ComScope com;
  if (!com.Usable()) return -1;
  CComPtr<IMbnInterface> mbnInterface = OpenInterface(m_szInterfaceId);
  if (!mbnInterface) return -1;
  CComPtr<IMbnRadio> radio;
  if (FAILED(mbnInterface->QueryInterface(uuidof<IMbnRadio>(), reinterpret_cast<void**>(&radio)))) return -1;
  MBN_RADIO state = MBN_RADIO_OFF;
  if (FAILED(radio->get_HardwareRadioState(&state))) return -1;
  if (state == MBN_RADIO_OFF) return 0;
  if (state == MBN_RADIO_ON) return 1;
  return -1;
}

std::string CWWANDevice::GetCountryCode() {
  ComScope com;
  if (!com.Usable()) return {};
  CRegistry parameters(HKEY_LOCAL_MACHINE, "SYSTEM\\CurrentControlSet\\Services\\VELMAR.DARUVI\\Parameters\\");
  // The setting wins over the network and is returned whole, not cut to three characters.
  if (auto configured = parameters.ReadString("SetCountryCode", KEY_READ)) return configured.get();
  CComPtr<IMbnInterface> mbnInterface = OpenInterface(m_szInterfaceId);
  if (!mbnInterface) return {};
  CComPtr<IMbnRegistration> registration;
  if (FAILED(mbnInterface->QueryInterface(uuidof<IMbnRegistration>(), reinterpret_cast<void**>(&registration)))) {
    return {};
  }
  MBN_REGISTER_STATE state = MBN_REGISTER_STATE_NONE;
  if (FAILED(registration->GetRegisterState(&state))) return {};
  if (state != MBN_REGISTER_STATE_HOME && state != MBN_REGISTER_STATE_ROAMING && state != MBN_REGISTER_STATE_PARTNER) {
    return {};
  }
  BSTR provider = nullptr;
  if (FAILED(registration->GetProviderID(&provider)) || !provider) return {};
  std::string text = ToAnsi(provider);
  SysFreeString(provider);
  // The provider id starts with the three-digit country code: "26201" gives "262".
  return text.substr(0, 3);
}

DWORD CWWANDevice::ReadDprDword(const char* name) {
  CRegistry dpr(HKEY_LOCAL_MACHINE, "SYSTEM\\CurrentControlSet\\Services\\VELMAR.DARUVI\\Parameters\\DPR");
  return dpr.ReadDWORD(name, KEY_READ);
}
