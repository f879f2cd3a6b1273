// The Mobile Broadband classes without a daemon: what each class offers (its interfaces and the
// connection points the programs advise), and clean failures when the daemon is not there.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <string>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "file_environment.h"
#include "laptop.h"
#include "plat/atl.h"
#include "plat/mbn.h"
#include "wait.h"

namespace plat {
namespace {

// A laptop folder where no daemon runs.
class NoDaemonEnvironment : public ::testing::Environment {
 public:
  // Constructing the laptop makes the folder but Up is not called here, so no daemon starts. Ok is
  // asserted at once because without the folder the failures the tests expect would prove nothing.
  void SetUp() override {
    laptop_ = std::make_unique<testsupport::Laptop>();
    ASSERT_TRUE(laptop_->Ok());
  }
  void TearDown() override { laptop_.reset(); }

 private:
  std::unique_ptr<testsupport::Laptop> laptop_;
};
// The variable exists for its initializer, which registers the environment before the tests run;
// nothing reads the pointer.
const auto* const g_mbnClientEnvironment = testsupport::AddFileEnvironment(new NoDaemonEnvironment);

// HRESULT_FROM_WIN32 sets the failure bit and the Win32 facility: 1722 is 0x6BA, so the value is
// 0x800706BA.
constexpr HRESULT kServerUnavailable = HRESULT_FROM_WIN32(1722);

class MbnClientTest : public ::testing::Test {
 protected:
  // Only S_OK passes: S_FALSE would mean the thread was already initialized, so some earlier call
  // was left without its CoUninitialize. Pointers local to a test body are released before
  // TearDown ends the apartment.
  void SetUp() override { ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK); }
  void TearDown() override { CoUninitialize(); }
};

TEST_F(MbnClientTest, EachClassAnswersItsInterfaces) {
  const struct {
    CLSID clsid;
    IID iid;
  } classes[] = {
      {CLSID_MbnInterfaceManager, IID_IMbnInterfaceManager},
      {CLSID_MbnDeviceServicesManager, IID_IMbnDeviceServicesManager},
      {CLSID_MbnConnectionManager, IID_IMbnConnectionManager},
      {CLSID_MbnConnectionProfileManager, IID_IMbnConnectionProfileManager},
  };
  for (const auto& c : classes) {
    IUnknown* object = nullptr;
    ASSERT_EQ(CoCreateInstance(c.clsid, nullptr, CLSCTX_ALL, c.iid, reinterpret_cast<void**>(&object)), S_OK);
    IUnknown* unknown = nullptr;
    ASSERT_EQ(object->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&unknown)), S_OK);
    // COM promises only that queries for IUnknown agree with each other. This check is stricter:
    // the pointer got for the class's own interface must be that same address.
    EXPECT_EQ(unknown, object) << "one identity";
    void* none = nullptr;
    // No manager is a device service, so this query must be refused; the count check at the end
    // also shows that the refusal took no reference.
    EXPECT_EQ(object->QueryInterface(IID_IMbnDeviceService, &none), E_NOINTERFACE);
    EXPECT_EQ(object->QueryInterface(IID_IUnknown, nullptr), E_POINTER);
    unknown->Release();
    // Creation gives one reference and the IUnknown query a second; the release above leaves one
    // and this one must reach 0. A higher result means a leaked reference.
    EXPECT_EQ(object->Release(), 0u);
  }
}

// The found column also holds refusals: the interface manager has no point for device service
// events, and the device services manager none for radio events.
TEST_F(MbnClientTest, ManagersOfferTheConnectionPointsTheProgramsAdvise) {
  const struct {
    CLSID clsid;
    IID events;
    HRESULT found;
  } cases[] = {
      {CLSID_MbnInterfaceManager, IID_IMbnInterfaceManagerEvents, S_OK},
      {CLSID_MbnInterfaceManager, IID_IMbnInterfaceEvents, S_OK},
      {CLSID_MbnInterfaceManager, IID_IMbnRadioEvents, S_OK},
      {CLSID_MbnInterfaceManager, IID_IMbnRegistrationEvents, S_OK},
      {CLSID_MbnInterfaceManager, IID_IMbnSignalEvents, S_OK},
      {CLSID_MbnInterfaceManager, IID_IMbnSmsEvents, S_OK},
      {CLSID_MbnInterfaceManager, IID_IMbnPinManagerEvents, S_OK},
      {CLSID_MbnInterfaceManager, IID_IMbnPinEvents, S_OK},
      {CLSID_MbnInterfaceManager, IID_IMbnDeviceServicesEvents, CONNECT_E_NOCONNECTION},
      {CLSID_MbnDeviceServicesManager, IID_IMbnDeviceServicesEvents, S_OK},
      {CLSID_MbnDeviceServicesManager, IID_IMbnDeviceServiceStateEvents, S_OK},
      {CLSID_MbnDeviceServicesManager, IID_IMbnRadioEvents, CONNECT_E_NOCONNECTION},
  };
  for (const auto& c : cases) {
    CComPtr<IConnectionPointContainer> container;
    ASSERT_EQ(CoCreateInstance(c.clsid, nullptr, CLSCTX_ALL, IID_IConnectionPointContainer,
                               reinterpret_cast<void**>(&container)),
              S_OK);
    CComPtr<IConnectionPoint> point;
    EXPECT_EQ(container->FindConnectionPoint(c.events, &point), c.found);
    // A refused lookup leaves no point, so the checks below would call through a null pointer.
    if (c.found != S_OK) continue;
    IID iid{};
    EXPECT_EQ(point->GetConnectionInterface(&iid), S_OK);
    EXPECT_EQ(iid, c.events);
    CComPtr<IConnectionPointContainer> back;
    EXPECT_EQ(point->GetConnectionPointContainer(&back), S_OK);
    // The point must lead back to the very container it came from, compared by address.
    EXPECT_EQ(back.p, container.p);
  }
}

TEST_F(MbnClientTest, WithoutADaemonCallsFailCleanly) {
  CComPtr<IMbnInterfaceManager> manager;
  ASSERT_EQ(manager.CoCreateInstance(CLSID_MbnInterfaceManager), S_OK);
  // A non-null start value lets the later check prove that the failing call itself wrote null.
  SAFEARRAY* list = reinterpret_cast<SAFEARRAY*>(1);
  EXPECT_EQ(manager->GetInterfaces(&list), kServerUnavailable);
  EXPECT_EQ(list, nullptr);
  CComPtr<IMbnInterface> itf;
  EXPECT_EQ(manager->GetInterface(CComBSTR(u"{6F1C2A3B-4D5E-4F60-8172-93A4B5C6D7E8}"), &itf), kServerUnavailable);
  CComPtr<IMbnDeviceServicesManager> services;
  // Creating a manager succeeds without a daemon; the failure comes with the first call that needs
  // one.
  ASSERT_EQ(services.CoCreateInstance(CLSID_MbnDeviceServicesManager), S_OK);
  CComPtr<IMbnDeviceServicesContext> context;
  EXPECT_EQ(services->GetDeviceServicesContext(CComBSTR(u"{6F1C2A3B-4D5E-4F60-8172-93A4B5C6D7E8}"), &context),
            kServerUnavailable);
  // A null id gives E_INVALIDARG and not the unavailable code, so arguments are checked before the
  // daemon is tried.
  EXPECT_EQ(services->GetDeviceServicesContext(nullptr, &context), E_INVALIDARG);
}

// A sink that, as its last reference goes, uses the API again.
class ReenteringSink final : public IMbnDeviceServicesEvents {
 public:
  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    if (riid == IID_IUnknown || riid == IID_IMbnDeviceServicesEvents) {
      *ppv = static_cast<IMbnDeviceServicesEvents*>(this);
      AddRef();
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return ++refs_; }
  ULONG Release() override {
    ULONG left = --refs_;
    if (left == 0) {
      // The flag is set only after this creation returns. If the caller still holds a lock that
      // creation needs, the thread stays here and the flag stays false, which is what the test
      // watches for.
      CComPtr<IMbnDeviceServicesManager> again;
      again.CoCreateInstance(CLSID_MbnDeviceServicesManager);
      *destroyed_ = true;
      // The local manager pointer is released after this, at the end of the block; that is fine
      // because it lives on the stack and touches no member.
      delete this;
    }
    return left;
  }
  // The sink only borrows the flag, so the flag must outlive the last Release.
  explicit ReenteringSink(std::atomic<bool>* destroyed) : destroyed_(destroyed) {}
  HRESULT OnQuerySupportedCommandsComplete(IMbnDeviceService*, SAFEARRAY*, HRESULT, ULONG) override { return S_OK; }
  HRESULT OnOpenCommandSessionComplete(IMbnDeviceService*, HRESULT, ULONG) override { return S_OK; }
  HRESULT OnCloseCommandSessionComplete(IMbnDeviceService*, HRESULT, ULONG) override { return S_OK; }
  HRESULT OnSetCommandComplete(IMbnDeviceService*, ULONG, SAFEARRAY*, HRESULT, ULONG) override { return S_OK; }
  HRESULT OnQueryCommandComplete(IMbnDeviceService*, ULONG, SAFEARRAY*, HRESULT, ULONG) override { return S_OK; }
  HRESULT OnEventNotification(IMbnDeviceService*, ULONG, SAFEARRAY*) override { return S_OK; }
  HRESULT OnOpenDataSessionComplete(IMbnDeviceService*, HRESULT, ULONG) override { return S_OK; }
  HRESULT OnCloseDataSessionComplete(IMbnDeviceService*, HRESULT, ULONG) override { return S_OK; }
  HRESULT OnWriteDataComplete(IMbnDeviceService*, HRESULT, ULONG) override { return S_OK; }
  HRESULT OnReadData(IMbnDeviceService*, SAFEARRAY*) override { return S_OK; }
  HRESULT OnInterfaceStateChange(BSTR, MBN_DEVICE_SERVICES_INTERFACE_STATE) override { return S_OK; }

 private:
  ~ReenteringSink() override = default;
  // The count starts at 1 for the creator. In the test Advise raises it and the creator's Release
  // drops it again, leaving the point's reference.
  std::atomic<ULONG> refs_{1};
  std::atomic<bool>* destroyed_;
};

TEST_F(MbnClientTest, ASinkFreedWhenItsPointGoesMayUseTheApiAgain) {
  std::atomic<bool> destroyed{false};
  {
    CComPtr<IMbnDeviceServicesManager> manager;
    ASSERT_EQ(manager.CoCreateInstance(CLSID_MbnDeviceServicesManager), S_OK);
    CComPtr<IConnectionPointContainer> container;
    ASSERT_EQ(manager.QueryInterface(&container), S_OK);
    CComPtr<IConnectionPoint> point;
    ASSERT_EQ(container->FindConnectionPoint(IID_IMbnDeviceServicesEvents, &point), S_OK);
    auto* sink = new ReenteringSink(&destroyed);
    DWORD cookie = 0;
    ASSERT_EQ(point->Advise(sink, &cookie), S_OK);
    sink->Release();  // the point holds the last reference, and nobody holds the point after this block
  }
  // Even with manager, container and point released by the program, the sink is still alive here,
  // so the freeing is left to a later call.
  EXPECT_FALSE(destroyed);
  // The next manager lets the forgotten point go, and with it the sink, which creates yet another
  // manager from its last Release: that must not wait for the registry's own lock.
  std::thread worker([] {
    // The apartment belongs to the thread, so the worker needs its own initialization before it
    // can create anything.
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    CComPtr<IMbnDeviceServicesManager> next;
    next.CoCreateInstance(CLSID_MbnDeviceServicesManager);
    // Released by hand because the pointer's destructor would run only after CoUninitialize.
    next.Release();
    CoUninitialize();
  });
  if (!testsupport::WaitUntil([&] { return destroyed.load(); }, std::chrono::seconds(5))) {
    ADD_FAILURE() << "the sink's release deadlocked";
    // A stuck worker cannot be joined, and destroying a joinable std::thread terminates the
    // program, so the process ends here with status 1 and without running destructors.
    std::_Exit(1);
  }
  worker.join();
}

// A plain TEST, so no fixture has called CoInitializeEx, and the new thread has not called it
// either; creation must then be refused.
TEST(MbnApartmentTest, CreatingNeedsAnApartment) {
  std::thread([] {
    CComPtr<IMbnInterfaceManager> manager;
    EXPECT_EQ(manager.CoCreateInstance(CLSID_MbnInterfaceManager), CO_E_NOTINITIALIZED);
  }).join();
}

}  // namespace
}  // namespace plat
