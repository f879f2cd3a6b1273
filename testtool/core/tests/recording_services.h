// Records the request bytes of every set command sent to a Mobile Broadband device service in
// this process: the platform's device-services manager is wrapped (its contexts and services
// too) and the wrapper registered in its place; everything else goes to the real objects.
#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "plat/bstr.h"
#include "plat/com.h"
#include "plat/mbn.h"
#include "plat/safearray.h"
#include "plat/text.h"

// One recorded step. The path to it runs from the wrapped manager to a wrapped context to a
// wrapped service, which adds a step for each set, open and close call before passing the call on.
// Open and close steps have no bytes.
struct SentCommand {
  std::string service;  // the service id as the device service reports it
  std::vector<unsigned char> bytes;
  std::string op = "set";  // "set", "open" (command session) or "close"
};

// The list is shared by the whole process and outlives a test, so a test calls Take() first to
// drop what earlier work left there.
class SentCommands {
 public:
  static void Add(SentCommand command) {
    std::lock_guard lock(mutex_);
    sent_.push_back(std::move(command));
  }
  static std::vector<SentCommand> Take() {
    std::lock_guard lock(mutex_);
    std::vector<SentCommand> out;
    // Swapping under the lock empties the list in the same step, so a command added by another
    // thread is neither lost nor returned twice.
    out.swap(sent_);
    return out;
  }

 private:
  // Inline statics let several source files include this header and still share one mutex and one
  // list.
  static inline std::mutex mutex_;
  static inline std::vector<SentCommand> sent_;
};

// A COM object that stands in front of a real one. It takes over the caller's reference to the
// real object without an AddRef and gives it back in the destructor. The derived classes forward
// the interface's own methods.
template <typename Interface>
class Wrapper : public Interface {
 public:
  explicit Wrapper(Interface* real) : real_(real) {}
  plat::HRESULT QueryInterface(plat::REFIID riid, void** ppv) override {
    if (ppv == nullptr) return plat::E_POINTER;
    // The wrapper answers for its own interface and for IUnknown, so callers stay on the recording
    // path. A request for another interface goes to the real object and returns that object's
    // pointer.
    if (riid == Interface::kIID || riid == plat::IUnknown::kIID) {
      *ppv = static_cast<Interface*>(this);
      AddRef();
      return plat::S_OK;
    }
    return real_->QueryInterface(riid, ppv);
  }
  plat::ULONG AddRef() override { return ++refs_; }
  plat::ULONG Release() override {
    // The count is kept in a local because the member no longer exists after the delete, and a
    // second read could see another thread's change.
    const plat::ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
  }

 protected:
  // Protected, so outside code can end the object only through Release; virtual, so "delete this"
  // also destroys the derived part.
  virtual ~Wrapper() { real_->Release(); }
  Interface* real_;

 private:
  // Starts at 1 for the creator, which is why a new wrapper can be handed out below without an
  // AddRef.
  std::atomic<plat::ULONG> refs_{1};
};

class RecordingService final : public Wrapper<plat::IMbnDeviceService> {
 public:
  using Wrapper::Wrapper;
  plat::HRESULT QuerySupportedCommands(plat::ULONG* id) override { return real_->QuerySupportedCommands(id); }
  plat::HRESULT OpenCommandSession(plat::ULONG* id) override {
    // Recorded before the real call, so the list keeps the order of the calls and holds the step
    // even when the call fails.
    SentCommands::Add({ServiceId(), {}, "open"});
    return real_->OpenCommandSession(id);
  }
  plat::HRESULT CloseCommandSession(plat::ULONG* id) override {
    SentCommands::Add({ServiceId(), {}, "close"});
    return real_->CloseCommandSession(id);
  }
  plat::HRESULT SetCommand(plat::ULONG cid, plat::SAFEARRAY* data, plat::ULONG* id) override {
    SentCommand sent;
    sent.service = ServiceId();
    // These bounds describe an empty array. With null data or a failed bounds call the command is
    // still recorded, with no bytes.
    plat::LONG lower = 0, upper = -1;
    void* bytes = nullptr;
    if (data != nullptr && plat::SUCCEEDED(plat::SafeArrayGetLBound(data, 1, &lower)) &&
        plat::SUCCEEDED(plat::SafeArrayGetUBound(data, 1, &upper)) && upper >= lower &&
        plat::SUCCEEDED(plat::SafeArrayAccessData(data, &bytes))) {
      const auto* p = static_cast<const unsigned char*>(bytes);
      // Both bounds are inclusive: 0 to 1023 gives 1023 - 0 + 1 = 1024 bytes. The elements are
      // taken to be single bytes.
      sent.bytes.assign(p, p + (upper - lower + 1));
      // Gives back the lock taken by SafeArrayAccessData before the array goes on to the real
      // service; an array that stays locked cannot be destroyed.
      plat::SafeArrayUnaccessData(data);
    }
    SentCommands::Add(std::move(sent));
    return real_->SetCommand(cid, data, id);
  }
  plat::HRESULT QueryCommand(plat::ULONG cid, plat::SAFEARRAY* data, plat::ULONG* id) override {
    return real_->QueryCommand(cid, data, id);
  }
  plat::HRESULT OpenDataSession(plat::ULONG* id) override { return real_->OpenDataSession(id); }
  plat::HRESULT CloseDataSession(plat::ULONG* id) override { return real_->CloseDataSession(id); }
  plat::HRESULT WriteData(plat::SAFEARRAY* data, plat::ULONG* id) override { return real_->WriteData(data, id); }
  plat::HRESULT get_InterfaceID(plat::BSTR* id) override { return real_->get_InterfaceID(id); }
  plat::HRESULT get_DeviceServiceID(plat::BSTR* id) override { return real_->get_DeviceServiceID(id); }
  plat::HRESULT get_IsCommandSessionOpen(plat::BOOL* value) override { return real_->get_IsCommandSessionOpen(value); }
  plat::HRESULT get_IsDataSessionOpen(plat::BOOL* value) override { return real_->get_IsDataSessionOpen(value); }

 private:
  std::string ServiceId() {
    std::string id;
    plat::BSTR service = nullptr;
    if (plat::SUCCEEDED(real_->get_DeviceServiceID(&service))) {
      // The BSTR belongs to this caller, so it is copied by its stored length and then freed. If
      // the getter fails, the id stays empty.
      id = plat::ToAnsi(std::u16string_view(service, plat::SysStringLen(service)));
      plat::SysFreeString(service);
    }
    return id;
  }
};

// The set commands of what was recorded, in order.
inline std::vector<SentCommand> SetCommandsOf(const std::vector<SentCommand>& recorded) {
  std::vector<SentCommand> sets;
  for (const SentCommand& c : recorded) {
    if (c.op == "set") sets.push_back(c);
  }
  return sets;
}

// The session steps and set commands of what was recorded, as "open set close ...".
inline std::string StepsOf(const std::vector<SentCommand>& recorded) {
  std::string steps;
  // The blank goes in front of each step but the first, so a single step gives "open" and two give
  // "open set", with no blank at either end.
  for (const SentCommand& c : recorded) steps += (steps.empty() ? "" : " ") + c.op;
  return steps;
}

class RecordingContext final : public Wrapper<plat::IMbnDeviceServicesContext> {
 public:
  using Wrapper::Wrapper;
  plat::HRESULT EnumerateDeviceServices(plat::SAFEARRAY** services) override {
    return real_->EnumerateDeviceServices(services);
  }
  plat::HRESULT GetDeviceService(plat::BSTR id, plat::IMbnDeviceService** service) override {
    plat::IMbnDeviceService* real = nullptr;
    // The reference received here passes to the new wrapper. On failure the caller gets a null
    // pointer together with the real object's own result code.
    const plat::HRESULT hr = real_->GetDeviceService(id, &real);
    *service = plat::SUCCEEDED(hr) && real != nullptr ? new RecordingService(real) : nullptr;
    return hr;
  }
  plat::HRESULT get_MaxCommandSize(plat::ULONG* size) override { return real_->get_MaxCommandSize(size); }
  plat::HRESULT get_MaxDataSize(plat::ULONG* size) override { return real_->get_MaxDataSize(size); }
};

class RecordingManager final : public Wrapper<plat::IMbnDeviceServicesManager> {
 public:
  using Wrapper::Wrapper;
  plat::HRESULT GetDeviceServicesContext(plat::BSTR id, plat::IMbnDeviceServicesContext** context) override {
    plat::IMbnDeviceServicesContext* real = nullptr;
    const plat::HRESULT hr = real_->GetDeviceServicesContext(id, &real);
    *context = plat::SUCCEEDED(hr) && real != nullptr ? new RecordingContext(real) : nullptr;
    return hr;
  }

  // Puts the wrapper in the place of the platform's class for the rest of the process.
  static void Install() {
    // COM has to be initialised on the calling thread before an object is created. This comes
    // before the early return, so a later call from another thread initialises that thread too.
    plat::CoInitializeEx(nullptr, plat::COINIT_MULTITHREADED);
    // A second pass would fetch the registered wrapper as the "real" manager and record each
    // command twice.
    if (real_manager_ != nullptr) return;
    // Must come before the registration: afterwards this class id creates the wrapper, which needs
    // real_manager_ to be set already.
    plat::CoCreateInstance(plat::CLSID_MbnDeviceServicesManager, nullptr, plat::CLSCTX_ALL,
                           plat::IID_IMbnDeviceServicesManager, reinterpret_cast<void**>(&real_manager_));
    plat::RegisterComClass(plat::CLSID_MbnDeviceServicesManager, [](plat::REFIID riid, void** ppv) -> plat::HRESULT {
      // Each wrapper releases one reference when it dies; this one pays for that, so the shared
      // pointer stays valid for the next creation.
      real_manager_->AddRef();
      auto* wrapper = new RecordingManager(real_manager_);
      const plat::HRESULT hr = wrapper->QueryInterface(riid, ppv);
      // Drops the creator's reference. After a successful query for the wrapper the count goes
      // from 2 to 1, held by the caller; if the query did not hand out the wrapper, it is
      // destroyed here.
      wrapper->Release();
      return hr;
    });
  }

 private:
  static inline plat::IMbnDeviceServicesManager* real_manager_ = nullptr;
};

// Closes this process's command session of the service on the first interface when it is open
// (a session belongs to the process's connection to the daemon, whichever object opened it).
inline void CloseCommandSessionOf(const char16_t* serviceId) {
  plat::IMbnInterfaceManager* interfaces = nullptr;
  plat::IMbnDeviceServicesManager* services = nullptr;
  plat::CoCreateInstance(plat::CLSID_MbnInterfaceManager, nullptr, plat::CLSCTX_ALL, plat::IID_IMbnInterfaceManager,
                         reinterpret_cast<void**>(&interfaces));
  // After Install() this creates the recording wrapper, so the close below is recorded like the
  // tool's own.
  plat::CoCreateInstance(plat::CLSID_MbnDeviceServicesManager, nullptr, plat::CLSCTX_ALL,
                         plat::IID_IMbnDeviceServicesManager, reinterpret_cast<void**>(&services));
  plat::SAFEARRAY* list = nullptr;
  if (interfaces != nullptr && services != nullptr && plat::SUCCEEDED(interfaces->GetInterfaces(&list))) {
    plat::LONG first = 0;
    plat::IMbnInterface* mbn = nullptr;
    if (plat::SUCCEEDED(plat::SafeArrayGetElement(list, &first, &mbn)) && mbn != nullptr) {
      plat::BSTR id = nullptr;
      plat::IMbnDeviceServicesContext* context = nullptr;
      plat::IMbnDeviceService* service = nullptr;
      plat::BSTR wanted = plat::SysAllocString(serviceId);
      // The calls run left to right and stop at the first failure, so context is used only once it
      // is set, and the service is released only where it was obtained.
      if (plat::SUCCEEDED(mbn->get_InterfaceID(&id)) && plat::SUCCEEDED(services->GetDeviceServicesContext(id, &context)) &&
          plat::SUCCEEDED(context->GetDeviceService(wanted, &service))) {
        plat::BOOL open = plat::FALSE;
        plat::ULONG request = 0;
        if (plat::SUCCEEDED(service->get_IsCommandSessionOpen(&open)) && open) service->CloseCommandSession(&request);
        service->Release();
      }
      // The context can exist although the service lookup failed, so it is released outside the
      // block. SysFreeString accepts null, so id needs no check.
      if (context != nullptr) context->Release();
      plat::SysFreeString(wanted);
      plat::SysFreeString(id);
      mbn->Release();
    }
    plat::SafeArrayDestroy(list);
  }
  if (services != nullptr) services->Release();
  if (interfaces != nullptr) interfaces->Release();
  // Discards the "close" just recorded and everything before it, so the next Take() begins with
  // the steps under test.
  SentCommands::Take();
}
