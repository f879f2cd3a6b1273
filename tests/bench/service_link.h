// What the bench programs share: a device service of the modem reached through the platform's
// Mobile Broadband API, each call waited for until its completion comes.
#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <vector>

#include "plat/atl.h"
#include "plat/com.h"
#include "plat/mbn.h"

namespace bench {

using namespace std::chrono;

// Completions of device-service calls, by request id. Counted as a COM object is: a callback
// thread holds a reference while it calls, so the sink outlives a call that ends while its link
// goes away.
class ProbeSink final : public plat::IMbnDeviceServicesEvents {
 public:
  plat::HRESULT QueryInterface(plat::REFIID riid, void** ppv) override {
    if (riid == plat::IID_IUnknown || riid == plat::IID_IMbnDeviceServicesEvents) {
      *ppv = this;
      return plat::S_OK;
    }
    *ppv = nullptr;
    return plat::E_NOINTERFACE;
  }
  plat::ULONG AddRef() override { return refs_.fetch_add(1) + 1; }
  plat::ULONG Release() override {
    const plat::ULONG left = refs_.fetch_sub(1) - 1;
    if (left == 0) delete this;
    return left;
  }
  plat::HRESULT OnQuerySupportedCommandsComplete(plat::IMbnDeviceService*, plat::SAFEARRAY*, plat::HRESULT,
                                                 plat::ULONG) override {
    return plat::S_OK;
  }
  plat::HRESULT OnOpenCommandSessionComplete(plat::IMbnDeviceService*, plat::HRESULT status, plat::ULONG id) override {
    return Done(id, status);
  }
  plat::HRESULT OnCloseCommandSessionComplete(plat::IMbnDeviceService*, plat::HRESULT status, plat::ULONG id) override {
    return Done(id, status);
  }
  plat::HRESULT OnSetCommandComplete(plat::IMbnDeviceService*, plat::ULONG, plat::SAFEARRAY*, plat::HRESULT status,
                                     plat::ULONG id) override {
    return Done(id, status);
  }
  plat::HRESULT OnQueryCommandComplete(plat::IMbnDeviceService*, plat::ULONG, plat::SAFEARRAY*, plat::HRESULT,
                                       plat::ULONG) override {
    return plat::S_OK;
  }
  plat::HRESULT OnEventNotification(plat::IMbnDeviceService*, plat::ULONG, plat::SAFEARRAY*) override {
    return plat::S_OK;
  }
  plat::HRESULT OnOpenDataSessionComplete(plat::IMbnDeviceService*, plat::HRESULT, plat::ULONG) override {
    return plat::S_OK;
  }
  plat::HRESULT OnCloseDataSessionComplete(plat::IMbnDeviceService*, plat::HRESULT, plat::ULONG) override {
    return plat::S_OK;
  }
  plat::HRESULT OnWriteDataComplete(plat::IMbnDeviceService*, plat::HRESULT, plat::ULONG) override {
    return plat::S_OK;
  }
  plat::HRESULT OnReadData(plat::IMbnDeviceService*, plat::SAFEARRAY*) override { return plat::S_OK; }
  plat::HRESULT OnInterfaceStateChange(plat::BSTR, plat::MBN_DEVICE_SERVICES_INTERFACE_STATE) override {
    return plat::S_OK;
  }

  // Waits up to 5 s for the completion of `id`; true when it came with success.
  bool Wait(plat::ULONG id) {
    std::unique_lock lock(mutex_);
    if (!cv_.wait_for(lock, seconds(5), [&] { return std::find(done_.begin(), done_.end(), id) != done_.end(); })) {
      return false;
    }
    return std::find(failed_.begin(), failed_.end(), id) == failed_.end();
  }

 private:
  plat::HRESULT Done(plat::ULONG id, plat::HRESULT status) {
    {
      std::lock_guard lock(mutex_);
      done_.push_back(id);
      if (plat::FAILED(status)) failed_.push_back(id);
    }
    cv_.notify_all();
    return plat::S_OK;
  }
  ~ProbeSink() = default;
  std::atomic<plat::ULONG> refs_{1};
  std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<plat::ULONG> done_;
  std::vector<plat::ULONG> failed_;
};

// A device service of the modem's first interface, as a program reaches it: its sessions and set
// commands, each waited for until its completion.
class ServiceLink {
 public:
  ServiceLink() = default;
  ServiceLink(const ServiceLink&) = delete;
  ServiceLink& operator=(const ServiceLink&) = delete;
  bool Open(const char16_t* serviceId) {
    plat::BSTR interfaceId = nullptr;
    bool ok = interfaces_.CoCreateInstance(plat::CLSID_MbnInterfaceManager) == plat::S_OK && FirstInterface(&interfaceId);
    if (ok) {
      plat::CComPtr<plat::IConnectionPointContainer> container;
      ok = services_.CoCreateInstance(plat::CLSID_MbnDeviceServicesManager) == plat::S_OK &&
           services_.QueryInterface(&container) == plat::S_OK &&
           container->FindConnectionPoint(plat::IID_IMbnDeviceServicesEvents, &point_.p) == plat::S_OK &&
           point_->Advise(sink_, &cookie_) == plat::S_OK &&
           services_->GetDeviceServicesContext(interfaceId, &context_.p) == plat::S_OK &&
           context_->GetDeviceService(plat::CComBSTR(serviceId), &service_.p) == plat::S_OK;
    }
    plat::SysFreeString(interfaceId);
    return ok;
  }
  ~ServiceLink() {
    if (point_) point_->Unadvise(cookie_);
    sink_->Release();
  }
  // The interface list and the first interface's id, as a program finds its modem before a call.
  bool FirstInterface(plat::BSTR* id) {
    plat::SAFEARRAY* list = nullptr;
    bool ok = interfaces_->GetInterfaces(&list) == plat::S_OK && list != nullptr && list->rgsabound[0].cElements > 0;
    if (ok) {
      auto* first = static_cast<plat::IUnknown**>(list->pvData)[0];
      plat::CComPtr<plat::IMbnInterface> itf;
      ok = first->QueryInterface(plat::IID_IMbnInterface, reinterpret_cast<void**>(&itf.p)) == plat::S_OK &&
           itf->get_InterfaceID(id) == plat::S_OK;
    }
    if (list != nullptr) plat::SafeArrayDestroy(list);
    return ok;
  }
  bool Session(bool open) {
    plat::ULONG id = 0;
    return (open ? service_->OpenCommandSession(&id) : service_->CloseCommandSession(&id)) == plat::S_OK && sink_->Wait(id);
  }
  // Set command `cid` with `bytes`; true when it completed with success.
  bool Set(plat::ULONG cid, const void* bytes, std::size_t size) {
    plat::SAFEARRAY* set = plat::SafeArrayCreateVector(plat::VT_UI1, 0, static_cast<plat::ULONG>(size));
    std::memcpy(set->pvData, bytes, size);
    plat::ULONG id = 0;
    const bool ok = service_->SetCommand(cid, set, &id) == plat::S_OK && sink_->Wait(id);
    plat::SafeArrayDestroy(set);
    return ok;
  }

 private:
  plat::CComPtr<plat::IMbnInterfaceManager> interfaces_;
  plat::CComPtr<plat::IMbnDeviceServicesManager> services_;
  plat::CComPtr<plat::IMbnDeviceServicesContext> context_;
  plat::CComPtr<plat::IMbnDeviceService> service_;
  plat::CComPtr<plat::IConnectionPoint> point_;
  ProbeSink* sink_ = new ProbeSink;
  plat::DWORD cookie_ = 0;
};

}  // namespace bench
