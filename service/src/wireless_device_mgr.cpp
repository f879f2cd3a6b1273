/*
 * Subscribes one process-wide object to three Mobile Broadband event sources and passes selected
 * events on to its observers. Start fills a Subscription record for each source through Subscribe,
 * and Stop or the destructor empties the records through Unsubscribe. The radio and interface
 * sinks call back into the manager, which then decides whether NotifyObservers runs; the
 * registration sink gets no observer.
 */
#include "wireless_device_mgr.h"

using namespace plat;

namespace {
CWirelessDeviceMgr* g_instance = nullptr;
bool g_instanceExists = false;

template <class Sink>
void DetachSink(IUnknown* sink) {
  // The record holds the sink's IUnknown, which is the sink's event interface.
  static_cast<Sink*>(static_cast<typename Sink::EventInterface*>(sink))->ClearObservers();
}
}  // namespace

CWirelessDeviceMgr* CWirelessDeviceMgr::GetInstance() {
  if (!g_instanceExists) {
    g_instance = new CWirelessDeviceMgr();
    g_instanceExists = true;
  }
  return g_instance;
}

CWirelessDeviceMgr::~CWirelessDeviceMgr() {
  // Done without asking m_bRunning: after Stop the records are empty and Unsubscribe finds nothing
  // to do.
  for (Subscription* record : {&m_radio, &m_interfaceMgr, &m_registration}) Unsubscribe(*record);
  if (g_instance == this) {
    // Cleared so that a later GetInstance creates a new object instead of returning this one.
    g_instance = nullptr;
    g_instanceExists = false;
  }
}

template <class Sink, class Events>
void CWirelessDeviceMgr::Subscribe(Subscription& record, void (*attach)(Sink*, CWirelessDeviceMgr*)) {
  // COM is used for this step only, so initialisation and its end stay on one thread.
  HRESULT init = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  // RPC_E_CHANGED_MODE means the thread already uses COM in another mode. The work can go on, but
  // this call took no COM reference, so CoUninitialize is skipped at the end.
  if (FAILED(init) && init != RPC_E_CHANGED_MODE) return;
  if (SUCCEEDED(init)) m_bComInitialized = true;
  CComPtr<IMbnInterfaceManager> manager;
  if (SUCCEEDED(CoCreateInstance(CLSID_MbnInterfaceManager, nullptr, CLSCTX_ALL, uuidof<IMbnInterfaceManager>(),
                                 reinterpret_cast<void**>(&manager)))) {
    CComPtr<IConnectionPointContainer> container;
    CComPtr<IConnectionPoint> point;
    if (SUCCEEDED(manager->QueryInterface(IID_IConnectionPointContainer, reinterpret_cast<void**>(&container))) &&
        SUCCEEDED(container->FindConnectionPoint(uuidof<Events>(), &point))) {
      Sink* sink = new Sink();
      CComPtr<IUnknown> unknown;
      sink->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&unknown));
      DWORD cookie = 0;
      if (attach) attach(sink, this);  // observers first: an event may come as soon as it is advised
      if (SUCCEEDED(point->Advise(unknown, &cookie))) {
        record.sink = unknown;
        record.connectionPoint = point;
        record.cookie = cookie;
        record.detach = &DetachSink<Sink>;
      } else {
        // The record stays empty in this case, so Unsubscribe would never detach this sink later.
        sink->ClearObservers();
      }
    }
  }
  // The interface pointer has to go before CoUninitialize may close COM on this thread.
  manager.Release();
  if (SUCCEEDED(init)) {
    CoUninitialize();
    m_bComInitialized = false;
  }
}

// Each step copes with an empty record, so it may be called for a subscription that failed or was
// ended before.
void CWirelessDeviceMgr::Unsubscribe(Subscription& record) {
  // A callback under way ends before the sink lets go of the manager; none follows.
  if (record.detach && record.sink) record.detach(record.sink);
  if (record.connectionPoint) record.connectionPoint->Unadvise(record.cookie);
  record.sink.Release();
  record.connectionPoint.Release();
  record.cookie = 0;
  record.detach = nullptr;
}

void CWirelessDeviceMgr::Start() {
  if (m_bRunning) return;
  Subscribe<CSinkMbnRadioEvent, IMbnRadioEvents>(
      m_radio, [](CSinkMbnRadioEvent* sink, CWirelessDeviceMgr* self) { sink->AddObserver(self); });
  Subscribe<CSinkMbnInterfaceMgrEvent, IMbnInterfaceManagerEvents>(
      m_interfaceMgr, [](CSinkMbnInterfaceMgrEvent* sink, CWirelessDeviceMgr* self) { sink->AddObserver(self); });
  Subscribe<CSinkMbnRegistrationEvents, IMbnRegistrationEvents>(m_registration, nullptr);
  // Set even when a subscription failed: its record is then empty, and the others still deliver
  // events.
  m_bRunning = true;
}

void CWirelessDeviceMgr::Stop() {
  if (!m_bRunning) return;
  HRESULT init = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  for (Subscription* record : {&m_radio, &m_interfaceMgr, &m_registration}) Unsubscribe(*record);
  if (SUCCEEDED(init)) CoUninitialize();
  ClearObservers();
  m_bRunning = false;
}

void CWirelessDeviceMgr::NotifyObservers() {
  ForEachObserver([](IObsvrWlanAndMbnNotification* observer) { observer->OnNotify(); });
}

HRESULT CWirelessDeviceMgr::OnInterfaceArrival(IMbnInterface*) {
  NotifyObservers();
  return 0;
}

HRESULT CWirelessDeviceMgr::OnInterfaceRemoval(IMbnInterface*) { return 0; }

HRESULT CWirelessDeviceMgr::OnSetSoftwareRadioStateComplete(IMbnRadio* radio, ULONG, HRESULT) {
  if (!radio) return E_POINTER;
  // The hardware state is read afresh here. If it cannot be read, the error is returned and nobody
  // is notified.
  MBN_RADIO state = MBN_RADIO_OFF;
  HRESULT hr = radio->get_HardwareRadioState(&state);
  if (SUCCEEDED(hr) && state == MBN_RADIO_ON) NotifyObservers();
  return hr;
}
