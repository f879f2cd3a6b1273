// The Mobile Broadband API against a running testbed: a K416 laptop with its daemon. A program's
// view: the interface, its capabilities and radio, command sessions on each device service, the
// SAR configuration, the NVM item, the AT tunnel and the module maker's AT service, completions
// (on other threads, after the call returned, with their own request ids), fault rules,
// interface removal and arrival.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <optional>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "file_environment.h"
#include "laptop.h"
#include "wait.h"
#include "plat/atl.h"
#include "plat/mbn.h"

namespace plat {
namespace {

namespace fs = std::filesystem;

// Tests compare these ids character by character with what the API reports, so the letter case of
// each one matters.
const char16_t kInterfaceId[] = u"{6F1C2A3B-4D5E-4F60-8172-93A4B5C6D7E8}";
const char16_t kSarService[] = u"{68223D04-9F6C-4E0F-822D-28441FB72340}";
const char16_t kNvmService[] = u"{e10ff51b-ac2d-4104-86f6-8d621b430189}";
const char16_t kTunnelService[] = u"{DA138C64-6515-4893-92B2-A1E1CA7C81CA}";
const char16_t kMakerService[] = u"{ffffffff-abca-4b11-a4e2-f2fc87f94488}";

// Set once by the environment; WriteFaults and RawConnection build their paths from it.
fs::path g_root;
// Owned by LaptopEnvironment, which creates it before the first test and deletes it after the
// last. Changes a test makes to the laptop therefore stay for the tests that follow unless they
// are undone.
testsupport::Laptop* g_laptop = nullptr;

// Runs a testbed command on the shared laptop; callers take 0 as success.
int Testbed(const std::string& args) { return g_laptop->Testbed(args); }

// One laptop and daemon for the whole program.
class LaptopEnvironment : public ::testing::Environment {
 public:
  // The order matters: the folder is made, its description is changed, and only then does Up start
  // the daemon. A failed assertion leaves this method before Up.
  void SetUp() override {
    g_laptop = new testsupport::Laptop("wendrick-k416");
    ASSERT_TRUE(g_laptop->Ok());
    g_root = g_laptop->Root();
    // A module restart of 100 s (1 s here): long enough that a loaded machine still sees it under
    // way right after it began.
    std::string description = g_laptop->Read("laptop.ini");
    const size_t module = description.find("[module]\n");
    ASSERT_NE(module, std::string::npos) << description;
    // "[module]" and its newline are 9 characters, so the setting lands at the start of the line
    // after the heading. With the heading at position 40 it goes in at 49.
    description.insert(module + 9, "restart_ms = 100000\n");
    g_laptop->Put("laptop.ini", description);
    ASSERT_EQ(g_laptop->Up(), 0);
  }
  // Clearing the pointer after the delete makes a late Testbed call hit null and not freed memory.
  void TearDown() override {
    delete g_laptop;
    g_laptop = nullptr;
  }
};
// Held only for its initializer, which registers the environment before the tests run.
const auto* const g_mbnTestbedEnvironment = testsupport::AddFileEnvironment(new LaptopEnvironment);

// Replaces the whole rule file and has the daemon load it. Rules do not add up over calls, and an
// empty string leaves none in force.
void WriteFaults(const std::string& rules) {
  std::ofstream out(g_root / "faults.rules", std::ios::trunc);
  out << rules;
  // Closed before the load command, so the text has left the stream's buffer when the file is
  // read.
  out.close();
  EXPECT_EQ(Testbed("faults load"), 0);
}

// Takes ints so that literals such as 0x3d or 'A' need no cast; a value above 255 would keep only
// its low byte.
std::vector<BYTE> Bytes(std::initializer_list<int> values) {
  std::vector<BYTE> out;
  for (int v : values) out.push_back(static_cast<BYTE>(v));
  return out;
}

// Pads the line with zeros to a fixed size: "AT\r\n" becomes 4 characters and 4092 zeros. A line
// longer than size would be cut, since resize also shrinks.
std::vector<BYTE> TunnelRequest(const std::string& line, std::size_t size = 4096) {
  std::vector<BYTE> out(line.begin(), line.end());
  out.resize(size, 0);
  return out;
}

// Builds a one-dimensional byte array from index 0. The caller owns it and must destroy it.
SAFEARRAY* ArrayOf(const std::vector<BYTE>& bytes) {
  SAFEARRAY* a = SafeArrayCreateVector(VT_UI1, 0, static_cast<ULONG>(bytes.size()));
  void* data = nullptr;
  SafeArrayAccessData(a, &data);
  // Skipped for an empty vector, where either pointer may be null.
  if (!bytes.empty()) std::memcpy(data, bytes.data(), bytes.size());
  // Access locks the array; without this matching call the later SafeArrayDestroy would be
  // refused.
  SafeArrayUnaccessData(a);
  return a;
}

// Copies the bytes out, since the array a completion brings is lent and must not be kept after the
// callback. A null array gives an empty vector.
std::vector<BYTE> BytesOf(SAFEARRAY* a) {
  if (a == nullptr) return {};
  // These start values describe an empty array, so if a bound cannot be read the loop does not
  // run. Both bounds are inclusive: 0 and 3 mean four bytes.
  LONG lb = 0, ub = -1;
  SafeArrayGetLBound(a, 1, &lb);
  SafeArrayGetUBound(a, 1, &ub);
  std::vector<BYTE> out;
  for (LONG i = lb; i <= ub; ++i) {
    BYTE b = 0;
    SafeArrayGetElement(a, &i, &b);
    out.push_back(b);
  }
  return out;
}

// Built from iterators, so zero bytes stay in the string and a search reaches text that follows
// them.
std::string Text(const std::vector<BYTE>& bytes) { return std::string(bytes.begin(), bytes.end()); }

// What a completion brought.
struct Completion {
  // The label Record was given: "supported", "open", "close", "set", "query" or "radio".
  std::string kind;
  ULONG requestId = 0;
  HRESULT status = S_OK;
  std::vector<BYTE> data;
  // The thread that ran the sink; Run checks that it is not the thread that started the request.
  std::thread::id thread;
  bool callerHadReturned = false;  // the starting call had returned when the sink ran
  std::u16string service;
};

// A sink for every event interface the tests watch. Completions are kept by request id.
class RecordingSink final : public IMbnDeviceServicesEvents,
                            public IMbnInterfaceManagerEvents,
                            public IMbnRadioEvents {
 public:
  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    // Each of the three bases carries its own IUnknown, so one of them has to be chosen for it.
    // Using the same one each time keeps the object's identity stable.
    if (riid == IID_IUnknown || riid == IID_IMbnDeviceServicesEvents) {
      *ppv = static_cast<IMbnDeviceServicesEvents*>(this);
    } else if (riid == IID_IMbnInterfaceManagerEvents) {
      *ppv = static_cast<IMbnInterfaceManagerEvents*>(this);
    } else if (riid == IID_IMbnRadioEvents) {
      *ppv = static_cast<IMbnRadioEvents*>(this);
    } else {
      *ppv = nullptr;
      return E_NOINTERFACE;
    }
    // Reached only on success, so a refused query leaves the count alone.
    AddRef();
    return S_OK;
  }
  ULONG AddRef() override { return ++refs_; }
  ULONG Release() override {
    ULONG left = --refs_;
    // The count is copied before the delete, so the return value does not read a freed member.
    if (left == 0) delete this;
    return left;
  }

  // The starting call returned (tests call this right after it).
  void CallReturned() {
    // Setting the flag under the lock and then notifying wakes a Record call that is waiting to
    // see the starting call return.
    std::lock_guard<std::mutex> hold(lock_);
    returned_ = true;
    changed_.notify_all();
  }
  // Must come before the operation starts. Otherwise the flag is still true from the call before,
  // and a completion delivered inside the new call would look like a proper one.
  void ExpectCall() {
    std::lock_guard<std::mutex> hold(lock_);
    returned_ = false;
  }
  // Waits (real time, bounded) for the completion with this id; nothing when it does not come.
  std::optional<Completion> WaitFor(ULONG requestId, std::chrono::milliseconds limit = std::chrono::seconds(5)) {
    std::unique_lock<std::mutex> hold(lock_);
    // The condition looks for the id itself, so completions of other requests do not end the wait,
    // and one that came earlier ends it at once.
    changed_.wait_for(hold, limit, [&] { return byId_.count(requestId) != 0; });
    auto it = byId_.find(requestId);
    if (it == byId_.end()) return std::nullopt;
    // Returned as a copy, because callback threads may change the map as soon as the lock is gone.
    return it->second;
  }
  // Returns the interface id of the first event of this kind since the sink was made. An earlier
  // event of the same kind would answer at once, so this suits a test that expects one of each.
  std::optional<std::string> WaitForInterfaceEvent(const std::string& kind) {
    std::unique_lock<std::mutex> hold(lock_);
    changed_.wait_for(hold, std::chrono::seconds(5), [&] {
      for (auto& e : interfaceEvents_) {
        if (e.first == kind) return true;
      }
      return false;
    });
    for (auto& e : interfaceEvents_) {
      if (e.first == kind) return e.second;
    }
    return std::nullopt;
  }
  // Waits for the n-th software radio completion (whatever its id).
  std::optional<Completion> WaitForRadio(std::size_t n) {
    // n counts from 1: with n = 2 this waits until two entries are there and returns radio_[1].
    std::unique_lock<std::mutex> hold(lock_);
    changed_.wait_for(hold, std::chrono::seconds(5), [&] { return radio_.size() >= n; });
    if (radio_.size() < n) return std::nullopt;
    return radio_[n - 1];
  }
  // Counts distinct request ids, not callbacks: a second completion under the same id replaces the
  // first.
  std::size_t CompletionCount() {
    std::lock_guard<std::mutex> hold(lock_);
    return byId_.size();
  }

  HRESULT OnQuerySupportedCommandsComplete(IMbnDeviceService* s, SAFEARRAY* ids, HRESULT status, ULONG rid) override {
    std::vector<BYTE> raw;
    if (ids != nullptr) {
      // The array belongs to the caller and is locked while lent, so the attempt must fail and
      // leave it readable for the lines below.
      EXPECT_EQ(SafeArrayDestroy(ids), DISP_E_ARRAYISLOCKED) << "a lent array cannot be destroyed by the sink";
      ULONG first = 0;
      LONG i = 0;
      // Only the first command id is kept, cut to a byte. An empty or unreadable array leaves raw
      // empty, which then fails the test's comparison with {1}.
      if (SUCCEEDED(SafeArrayGetElement(ids, &i, &first))) raw.push_back(static_cast<BYTE>(first));
    }
    return Record("supported", s, rid, status, raw);
  }
  HRESULT OnOpenCommandSessionComplete(IMbnDeviceService* s, HRESULT status, ULONG rid) override {
    return Record("open", s, rid, status, {});
  }
  HRESULT OnCloseCommandSessionComplete(IMbnDeviceService* s, HRESULT status, ULONG rid) override {
    return Record("close", s, rid, status, {});
  }
  HRESULT OnSetCommandComplete(IMbnDeviceService* s, ULONG, SAFEARRAY* data, HRESULT status, ULONG rid) override {
    // The data is copied here, before the callback returns.
    return Record("set", s, rid, status, BytesOf(data));
  }
  HRESULT OnQueryCommandComplete(IMbnDeviceService* s, ULONG, SAFEARRAY* data, HRESULT status, ULONG rid) override {
    return Record("query", s, rid, status, BytesOf(data));
  }
  HRESULT OnEventNotification(IMbnDeviceService*, ULONG, SAFEARRAY*) override { return S_OK; }
  HRESULT OnOpenDataSessionComplete(IMbnDeviceService*, HRESULT, ULONG) override { return S_OK; }
  HRESULT OnCloseDataSessionComplete(IMbnDeviceService*, HRESULT, ULONG) override { return S_OK; }
  HRESULT OnWriteDataComplete(IMbnDeviceService*, HRESULT, ULONG) override { return S_OK; }
  HRESULT OnReadData(IMbnDeviceService*, SAFEARRAY*) override { return S_OK; }
  HRESULT OnInterfaceStateChange(BSTR, MBN_DEVICE_SERVICES_INTERFACE_STATE) override { return S_OK; }

  HRESULT OnInterfaceArrival(IMbnInterface* itf) override { return InterfaceEvent("arrival", itf); }
  HRESULT OnInterfaceRemoval(IMbnInterface* itf) override { return InterfaceEvent("removal", itf); }

  HRESULT OnRadioStateChange(IMbnRadio*) override { return S_OK; }
  HRESULT OnSetSoftwareRadioStateComplete(IMbnRadio* radio, ULONG rid, HRESULT status) override {
    // Starts as OFF, so a failed call below would not pass for the ON that the tests expect.
    MBN_RADIO hardware = MBN_RADIO_OFF;
    radio->get_HardwareRadioState(&hardware);  // a call back into the API from the callback thread
    // A radio completion has no service and no payload, so the hardware radio state read above
    // travels in data instead.
    return Record("radio", nullptr, rid, status, {static_cast<BYTE>(hardware)});
  }

 private:
  // The common end of the recorded completions: it notes the thread, fetches the service id, waits
  // for the starting call to return, then files the result and wakes the waiting test.
  HRESULT Record(const char* kind, IMbnDeviceService* service, ULONG rid, HRESULT status, std::vector<BYTE> data) {
    Completion c;
    c.kind = kind;
    c.requestId = rid;
    c.status = status;
    c.data = std::move(data);
    c.thread = std::this_thread::get_id();
    if (service != nullptr) {
      // The id is fetched before lock_ is taken, so no call into the API is made while holding the
      // sink's own lock.
      CComBSTR id;
      service->get_DeviceServiceID(&id);
      c.service.assign(id.m_str, id.Length());
    }
    std::unique_lock<std::mutex> hold(lock_);
    // A completion delivered inside the starting call would wait here in vain.
    changed_.wait_for(hold, std::chrono::seconds(2), [&] { return returned_; });
    // Still false when the wait above ran out, which Run reports as a failure.
    c.callerHadReturned = returned_;
    byId_[rid] = c;
    // Also kept in order of arrival, because a radio change made outside the program has an id the
    // test cannot know beforehand.
    if (c.kind == "radio") radio_.push_back(c);
    changed_.notify_all();
    return S_OK;
  }
  // Unlike Record this does not wait for a starting call, since arrivals and removals answer no
  // request.
  HRESULT InterfaceEvent(const char* kind, IMbnInterface* itf) {
    CComBSTR id;
    itf->get_InterfaceID(&id);
    std::lock_guard<std::mutex> hold(lock_);
    // The true makes _bstr_t copy the string; with false it would take over the one CComBSTR also
    // frees.
    interfaceEvents_.emplace_back(kind, std::string(_bstr_t(id.m_str, true)));
    changed_.notify_all();
    return S_OK;
  }

  // The first reference is the fixture's, given up in TearDown.
  std::atomic<ULONG> refs_{1};
  std::mutex lock_;
  std::condition_variable changed_;
  // True from the start, so completions of requests made without Run are recorded at once and do
  // not sit out the 2 s wait.
  bool returned_ = true;
  std::map<ULONG, Completion> byId_;
  std::vector<Completion> radio_;
  std::vector<std::pair<std::string, std::string>> interfaceEvents_;
};

class MbnTestbedTest : public ::testing::Test {
 protected:
  // Sets up one watched path per test: a new sink, advised on the device services point before any
  // request can be made, and a context for the laptop's interface.
  void SetUp() override {
    ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
    // Faults live in the shared laptop, so they are cleared before anything that a leftover rule
    // might disturb.
    WriteFaults("");
    sink_ = new RecordingSink;
    ASSERT_EQ(services_.CoCreateInstance(CLSID_MbnDeviceServicesManager), S_OK);
    CComPtr<IConnectionPointContainer> container;
    ASSERT_EQ(services_.QueryInterface(&container), S_OK);
    ASSERT_EQ(container->FindConnectionPoint(IID_IMbnDeviceServicesEvents, &point_), S_OK);
    // The cast picks one base, because a RecordingSink converts to IUnknown in three ways. The
    // returned cookie is needed again for Unadvise.
    ASSERT_EQ(point_->Advise(static_cast<IMbnDeviceServicesEvents*>(sink_), &cookie_), S_OK);
    ASSERT_EQ(services_->GetDeviceServicesContext(CComBSTR(kInterfaceId), &context_), S_OK);
  }
  // GoogleTest calls this even when an assertion in SetUp failed, so context_, point_ and sink_
  // are checked before use.
  void TearDown() override {
    // Sessions a test left open are closed, so the next one starts with none.
    for (const char16_t* id : {kSarService, kNvmService, kTunnelService, kMakerService}) {
      CComPtr<IMbnDeviceService> service;
      BOOL open = FALSE;
      ULONG rid = 0;
      if (context_ && SUCCEEDED(context_->GetDeviceService(CComBSTR(id), &service)) &&
          SUCCEEDED(service->get_IsCommandSessionOpen(&open)) && open) {
        // The close is only started; its completion is not waited for.
        service->CloseCommandSession(&rid);
      }
    }
    if (point_) point_->Unadvise(cookie_);
    // The members are released by hand because their destructors run after this method, when
    // CoUninitialize has already ended the apartment.
    point_.Release();
    context_.Release();
    services_.Release();
    // Last, after Unadvise, to give up the reference held since the sink was created.
    if (sink_ != nullptr) sink_->Release();
    WriteFaults("");
    CoUninitialize();
  }

  // An ASSERT cannot be used in a function that returns a value, so a failed lookup is recorded
  // and the pointer comes back null. Callers that go on to use it may need their own check.
  CComPtr<IMbnDeviceService> Service(const char16_t* id) {
    CComPtr<IMbnDeviceService> service;
    EXPECT_EQ(context_->GetDeviceService(CComBSTR(id), &service), S_OK);
    return service;
  }

  // Starts an operation, checks it returned at once with a fresh id, and waits for its completion.
  template <class Start>
  Completion Run(Start start) {
    // 0 is never expected as a request id, so the check below catches a call that succeeded
    // without handing one out.
    ULONG rid = 0;
    // ExpectCall and CallReturned bracket the start, which lets Record tell whether the completion
    // came during the call or after it. The flag is shared by the whole sink, so Run serves one
    // request at a time.
    sink_->ExpectCall();
    HRESULT hr = start(&rid);
    sink_->CallReturned();
    EXPECT_EQ(hr, S_OK);
    EXPECT_NE(rid, 0u);
    auto done = sink_->WaitFor(rid);
    EXPECT_TRUE(done.has_value()) << "no completion for request " << rid;
    // The blank result lets the caller carry on without a null access; its empty kind and data
    // then fail the caller's comparisons.
    if (!done) return Completion{};
    EXPECT_NE(done->thread, std::this_thread::get_id());
    EXPECT_TRUE(done->callerHadReturned) << "completion delivered inside the starting call";
    return *done;
  }
  // Opens the session that SetCommand and QueryCommand need, and waits until it is open.
  Completion Open(IMbnDeviceService* s) { return Run([&](ULONG* r) { return s->OpenCommandSession(r); }); }
  // Sends command 1, the one command id these services report, and waits for its answer. The array
  // stays this helper's to destroy.
  Completion Set(IMbnDeviceService* s, const std::vector<BYTE>& data) {
    SAFEARRAY* a = ArrayOf(data);
    Completion c = Run([&](ULONG* r) { return s->SetCommand(1, a, r); });
    SafeArrayDestroy(a);
    return c;
  }
  // The same path as Set, but through QueryCommand, whose completion is recorded as "query".
  Completion Query(IMbnDeviceService* s, const std::vector<BYTE>& data) {
    SAFEARRAY* a = ArrayOf(data);
    Completion c = Run([&](ULONG* r) { return s->QueryCommand(1, a, r); });
    SafeArrayDestroy(a);
    return c;
  }

  // A plain pointer with a counted reference behind it, so TearDown has to call Release itself.
  RecordingSink* sink_ = nullptr;
  CComPtr<IMbnDeviceServicesManager> services_;
  CComPtr<IConnectionPoint> point_;
  DWORD cookie_ = 0;
  CComPtr<IMbnDeviceServicesContext> context_;
};

TEST_F(MbnTestbedTest, TheLaptopsInterfaceReportsTheModule) {
  CComPtr<IMbnInterfaceManager> manager;
  ASSERT_EQ(manager.CoCreateInstance(CLSID_MbnInterfaceManager), S_OK);
  SAFEARRAY* list = nullptr;
  ASSERT_EQ(manager->GetInterfaces(&list), S_OK);
  LONG lb = 1, ub = 0;
  ASSERT_EQ(SafeArrayGetLBound(list, 1, &lb), S_OK);
  ASSERT_EQ(SafeArrayGetUBound(list, 1, &ub), S_OK);
  // Both bounds are inclusive, so 0 and 0 mean exactly one interface. lb then serves as the index
  // of that element.
  ASSERT_EQ(lb, 0);
  ASSERT_EQ(ub, 0);
  CComPtr<IMbnInterface> itf;
  // The element comes with its own reference, which the smart pointer takes over through its raw
  // member, so destroying the list below does not free the interface.
  ASSERT_EQ(SafeArrayGetElement(list, &lb, reinterpret_cast<IUnknown**>(&itf.p)), S_OK);
  SafeArrayDestroy(list);

  CComBSTR id;
  ASSERT_EQ(itf->get_InterfaceID(&id), S_OK);
  EXPECT_EQ(std::u16string(id.m_str, id.Length()), kInterfaceId);
  MBN_INTERFACE_CAPS caps{};
  ASSERT_EQ(itf->GetInterfaceCapability(&caps), S_OK);
  // With false, _bstr_t takes over the string and frees it at the end of the statement, so each
  // field may be wrapped this way only once.
  EXPECT_STREQ(_bstr_t(caps.deviceID, false), "864521041234568");
  EXPECT_STREQ(_bstr_t(caps.firmwareInfo, false), "52930.2100.00.01.15");
  EXPECT_STREQ(_bstr_t(caps.manufacturer, false), "Tessari");
  EXPECT_NE(std::string(_bstr_t(caps.model, false)).find("K416"), std::string::npos);
  // The two strings not checked above still belong to the caller and are freed here.
  for (BSTR b : {caps.customDataClass, caps.customBandClass}) SysFreeString(b);
  MBN_READY_STATE ready = MBN_READY_STATE_OFF;
  EXPECT_EQ(itf->GetReadyState(&ready), S_OK);
  EXPECT_EQ(ready, MBN_READY_STATE_INITIALIZED);
  CComPtr<IMbnSubscriberInformation> subscriber;
  ASSERT_EQ(itf->GetSubscriberInformation(&subscriber), S_OK);
  CComBSTR iccid;
  EXPECT_EQ(subscriber->get_SimIccID(&iccid), S_OK);
  // Only the presence of a card number is checked, not its value.
  EXPECT_GT(iccid.Length(), 0u);
  SAFEARRAY* numbers = nullptr;
  EXPECT_EQ(subscriber->get_TelephoneNumbers(&numbers), S_OK);
  SafeArrayDestroy(numbers);

  // The same interface by its id in another case; an unknown id is refused.
  CComPtr<IMbnInterface> byId;
  EXPECT_EQ(manager->GetInterface(CComBSTR(u"{6f1c2a3b-4d5e-4f60-8172-93a4b5c6d7e8}"), &byId), S_OK);
  CComPtr<IMbnInterface> none;
  // A well-formed id that names no interface gives the same code as an interface that has gone;
  // only a null id counts as a bad argument.
  EXPECT_EQ(manager->GetInterface(CComBSTR(u"{00000000-0000-0000-0000-000000000001}"), &none), E_MBN_INTERFACE_REMOVED);
  EXPECT_EQ(manager->GetInterface(nullptr, &none), E_INVALIDARG);
  CComPtr<IMbnRegistration> registration;
  // Registration is another face of the same interface object, reached by query and not by a
  // separate lookup.
  ASSERT_EQ(itf.QueryInterface(&registration), S_OK);
  MBN_REGISTER_STATE state = MBN_REGISTER_STATE_NONE;
  EXPECT_EQ(registration->GetRegisterState(&state), S_OK);
  EXPECT_EQ(state, MBN_REGISTER_STATE_HOME);
}

TEST_F(MbnTestbedTest, TheK416OffersItsFourDeviceServices) {
  SAFEARRAY* list = nullptr;
  ASSERT_EQ(context_->EnumerateDeviceServices(&list), S_OK);
  LONG lb = 0, ub = -1;
  SafeArrayGetLBound(list, 1, &lb);
  SafeArrayGetUBound(list, 1, &ub);
  std::vector<std::string> ids;
  // The start values describe an empty array, so unreadable bounds give no ids and the count check
  // below fails.
  for (LONG i = lb; i <= ub; ++i) {
    MBN_DEVICE_SERVICE entry{};
    ASSERT_EQ(SafeArrayGetElement(list, &i, &entry), S_OK);
    // The wrapper takes over the entry's string and frees it after the copy.
    ids.push_back(std::string(_bstr_t(entry.deviceServiceID, false)));
  }
  SafeArrayDestroy(list);
  EXPECT_EQ(ids.size(), 4u);
  // Together with the count of four, finding these four distinct ids shows the list holds no fifth
  // service.
  for (const char16_t* wanted : {kSarService, kNvmService, kTunnelService, kMakerService}) {
    CComPtr<IMbnDeviceService> service;
    EXPECT_EQ(context_->GetDeviceService(CComBSTR(wanted), &service), S_OK);
  }
  CComPtr<IMbnDeviceService> none;
  // An unknown service on a present interface and an unknown interface give different codes, and
  // callers can tell them apart.
  EXPECT_EQ(context_->GetDeviceService(CComBSTR(u"{11111111-2222-3333-4444-555555555555}"), &none),
            E_MBN_SERVICE_NOT_SUPPORTED);
  CComPtr<IMbnDeviceServicesContext> other;
  EXPECT_EQ(services_->GetDeviceServicesContext(CComBSTR(u"{00000000-0000-0000-0000-000000000001}"), &other),
            E_MBN_INTERFACE_REMOVED);
}

TEST_F(MbnTestbedTest, CommandSessionsOpenAndCloseOnEachService) {
  for (const char16_t* id : {kSarService, kNvmService, kTunnelService, kMakerService}) {
    CComPtr<IMbnDeviceService> service = Service(id);
    ASSERT_TRUE(service);
    // Starts as TRUE so that a call which succeeds without writing the answer fails the check.
    BOOL open = TRUE;
    ASSERT_EQ(service->get_IsCommandSessionOpen(&open), S_OK);
    EXPECT_FALSE(open);
    // A command needs an open session.
    SAFEARRAY* a = ArrayOf({0});
    ULONG rid = 0;
    // The code is 0x8007139F. It wraps 5023, the number the raw request test gets from the daemon
    // for a missing session.
    EXPECT_EQ(service->SetCommand(1, a, &rid), HRESULT_FROM_WIN32(5023));
    // A refused call hands out no id, so there is no completion to wait for.
    EXPECT_EQ(rid, 0u);
    SafeArrayDestroy(a);

    Completion opened = Open(service);
    // The supported commands are asked for only once the session is open.
    Completion supported = Run([&](ULONG* r) { return service->QuerySupportedCommands(r); });
    EXPECT_EQ(supported.kind, "supported");
    EXPECT_EQ(supported.data, Bytes({1})) << "command 1";
    EXPECT_EQ(opened.kind, "open");
    EXPECT_EQ(opened.status, S_OK);
    EXPECT_EQ(opened.service, std::u16string(id));
    ASSERT_EQ(service->get_IsCommandSessionOpen(&open), S_OK);
    EXPECT_TRUE(open);
    Completion closed = Run([&](ULONG* r) { return service->CloseCommandSession(r); });
    EXPECT_EQ(closed.kind, "close");
    ASSERT_EQ(service->get_IsCommandSessionOpen(&open), S_OK);
    // The flag was TRUE before this read, so FALSE here can only come from the close.
    EXPECT_FALSE(open);
  }
}

TEST_F(MbnTestbedTest, SarConfigurationNvmItemAndAtLinesRoundTrip) {
  CComPtr<IMbnDeviceService> sar = Service(kSarService);
  CComPtr<IMbnDeviceService> nvm = Service(kNvmService);
  CComPtr<IMbnDeviceService> tunnel = Service(kTunnelService);
  CComPtr<IMbnDeviceService> maker = Service(kMakerService);
  // All four sessions are open at the same time, so opening one must not close another.
  for (IMbnDeviceService* s : {sar.p, nvm.p, tunnel.p, maker.p}) ASSERT_EQ(Open(s).status, S_OK);

  // SAR configuration: mode 1, back-off on, one element at offset 20 of 8 bytes, antenna 0, index 1.
  Completion config = Set(sar, Bytes({1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 0x14, 0, 0, 0, 8, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0}));
  EXPECT_EQ(config.status, S_OK);
  // Little-endian words. The request has 7, the answer 8: a zero word is added in third place,
  // which moves the 8-byte element from offset 20 to 24. The element itself, antenna 0 and index
  // 1, comes back unchanged.
  EXPECT_EQ(config.data, Bytes({1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 24, 0, 0, 0, 8, 0, 0, 0, 0, 0, 0, 0,
                                1, 0, 0, 0}));

  // NVM: write the mode byte (offset 1) of item 0x103d0000, read it back.
  Completion write = Set(nvm, Bytes({0x00, 0x00, 0x3d, 0x10, 1, 0, 0, 0, 1, 0, 0, 0, 1}));
  EXPECT_EQ(write.status, S_OK);
  Completion read = Query(nvm, Bytes({0x00, 0x00, 0x3d, 0x10, 1, 0, 0, 0, 1, 0, 0, 0}));
  EXPECT_EQ(read.status, S_OK);
  // The answer is shorter than the request header: the item, one word of 1, then the byte that was
  // written, 9 bytes in all.
  EXPECT_EQ(read.data, Bytes({0x00, 0x00, 0x3d, 0x10, 1, 0, 0, 0, 1}));

  // AT tunnel: the line with CR LF, zero-padded; the answer is text.
  Completion tunnelled = Set(tunnel, TunnelRequest("AT+BODYSAR?\r\n"));
  EXPECT_EQ(tunnelled.status, S_OK);
  // The answer is searched, not compared whole, so padding or line ends around the text do not
  // matter.
  EXPECT_NE(Text(tunnelled.data).find("+BODYSAR"), std::string::npos) << Text(tunnelled.data);
  EXPECT_NE(Text(tunnelled.data).find("OK"), std::string::npos);

  // The module maker's service: the bare command; a 4-byte length and the text.
  Completion imei = Set(maker, Bytes({'A', 'T', '+', 'C', 'G', 'S', 'N'}));
  // Guards the four reads below, which would run past the end of a shorter answer.
  ASSERT_GE(imei.data.size(), 4u);
  const std::uint32_t length = imei.data[0] | (imei.data[1] << 8) | (imei.data[2] << 16) | (imei.data[3] << 24);
  // The little-endian length counts only the text after it: 20 bytes of data would carry a length
  // of 16.
  EXPECT_EQ(length, imei.data.size() - 4);
  EXPECT_NE(Text(imei.data).find("864521041234568"), std::string::npos);
}

TEST_F(MbnTestbedTest, ConcurrentRequestsGetTheirOwnAnswers) {
  CComPtr<IMbnDeviceService> tunnel = Service(kTunnelService);
  ASSERT_EQ(Open(tunnel).status, S_OK);
  // Each thread writes only the rid of its own Ask, so the entries need no lock.
  struct Ask {
    std::string line;
    std::string expect;
    ULONG rid = 0;
  };
  std::vector<Ask> asks = {{"AT+CGSN\r\n", "864521041234568"}, {"AT+BODYSAR?\r\n", "+BODYSAR"},
                           {"AT+CGSN\r\n", "864521041234568"}, {"AT+BODYSAR?\r\n", "+BODYSAR"}};
  std::vector<std::thread> threads;
  for (Ask& ask : asks) {
    // Holding a reference is sound because the vector does not grow after the first thread starts.
    threads.emplace_back([&tunnel, &ask] {
      SAFEARRAY* a = ArrayOf(TunnelRequest(ask.line));
      // SetCommand is called directly, since Run's returned flag is shared and cannot follow
      // several starting calls at once.
      EXPECT_EQ(tunnel->SetCommand(1, a, &ask.rid), S_OK);
      SafeArrayDestroy(a);
    });
  }
  // The ids are read only after the joins, when the last write to them is done.
  for (auto& t : threads) t.join();
  std::vector<ULONG> ids;
  for (Ask& ask : asks) {
    auto done = sink_->WaitFor(ask.rid);
    ASSERT_TRUE(done.has_value());
    // The two kinds of question have different answers, so a completion filed under the wrong id
    // is likely to show here.
    EXPECT_NE(Text(done->data).find(ask.expect), std::string::npos) << ask.line << " got " << Text(done->data);
    ids.push_back(ask.rid);
  }
  std::sort(ids.begin(), ids.end());
  // Sorting puts equal ids side by side: 7, 5, 7 becomes 5, 7, 7, and adjacent_find stops at the
  // pair.
  EXPECT_EQ(std::adjacent_find(ids.begin(), ids.end()), ids.end()) << "request ids are unique";
}

// Many threads at once, each making requests back to back while the completions of the others
// stream in: whichever thread happens to read the connection, every call gets its own answer and
// every completion reaches the sink (none lost, none waiting for a later message).
TEST_F(MbnTestbedTest, CallsFromManyThreadsWhileCompletionsStreamInAllFinish) {
  CComPtr<IMbnDeviceService> tunnel = Service(kTunnelService);
  ASSERT_EQ(Open(tunnel).status, S_OK);
  constexpr int kThreads = 6;
  constexpr int kRounds = 15;
  std::atomic<int> finished{0};
  std::mutex idsLock;
  std::vector<std::pair<ULONG, bool>> ids;  // request id, whether it asked for the IMEI
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < kRounds; ++round) {
        // Neighbouring threads ask different things in the same round, and each thread alternates:
        // thread 0 begins with the IMEI, thread 1 with the other question. A mixed-up answer would
        // then carry the wrong text.
        const bool imei = (t + round) % 2 == 0;
        SAFEARRAY* a = ArrayOf(TunnelRequest(imei ? "AT+CGSN\r\n" : "AT+BODYSAR?\r\n"));
        ULONG rid = 0;
        EXPECT_EQ(tunnel->SetCommand(1, a, &rid), S_OK);
        SafeArrayDestroy(a);
        BOOL open = FALSE;
        EXPECT_EQ(tunnel->get_IsCommandSessionOpen(&open), S_OK);  // a query between the commands
        EXPECT_EQ(open, TRUE);
        // Taken only for the append, so the requests themselves still overlap.
        std::lock_guard<std::mutex> hold(idsLock);
        ids.emplace_back(rid, imei);
      }
      ++finished;
    });
  }
  // The result is asserted only after the joins, because leaving the test with joinable threads
  // would terminate the program.
  const bool allReturned = testsupport::WaitUntil([&] { return finished.load() == kThreads; }, std::chrono::seconds(60));
  for (auto& t : threads) t.join();
  ASSERT_TRUE(allReturned);
  // 6 threads of 15 rounds make 90 entries, one for each request.
  ASSERT_EQ(ids.size(), static_cast<std::size_t>(kThreads * kRounds));
  for (const auto& [rid, imei] : ids) {
    // Most completions are already recorded by now, and WaitFor returns those without waiting.
    auto done = sink_->WaitFor(rid);
    ASSERT_TRUE(done.has_value()) << "no completion for request " << rid;
    EXPECT_NE(Text(done->data).find(imei ? "864521041234568" : "+BODYSAR"), std::string::npos)
        << "request " << rid << " got " << Text(done->data);
  }
}

// A sink that blocks in one completion (as the service does while it builds its back-end) must
// not hold back the completion of another request.
class BlockingSink final : public IMbnDeviceServicesEvents {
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
    if (left == 0) delete this;
    return left;
  }
  // The chosen request's completion stays in here until another one arrives or 3 s pass; a
  // completion with a different id sets otherDone.
  HRESULT OnSetCommandComplete(IMbnDeviceService*, ULONG, SAFEARRAY*, HRESULT, ULONG rid) override {
    std::unique_lock<std::mutex> hold(lock_);
    if (rid == blockOn) {
      blocking = true;
      changed_.notify_all();
      // The wait gives up lock_, so a second callback can enter. If completions came strictly one
      // after another, none could, the wait would run out and sawOther would stay false.
      sawOther = changed_.wait_for(hold, std::chrono::seconds(3), [&] { return otherDone; });
    } else {
      otherDone = true;
    }
    changed_.notify_all();
    return S_OK;
  }
  // Tells the test that the chosen completion is inside its callback, which must be so before the
  // second request means anything.
  bool WaitBlocking() {
    std::unique_lock<std::mutex> hold(lock_);
    return changed_.wait_for(hold, std::chrono::seconds(5), [&] { return blocking; });
  }
  bool WaitResult() {
    std::unique_lock<std::mutex> hold(lock_);
    // Waits for both flags, since otherDone is set first and the blocked callback needs a moment
    // to wake and store sawOther.
    changed_.wait_for(hold, std::chrono::seconds(5), [&] { return otherDone && sawOther; });
    return sawOther;
  }
  HRESULT OnQuerySupportedCommandsComplete(IMbnDeviceService*, SAFEARRAY*, HRESULT, ULONG) override { return S_OK; }
  HRESULT OnOpenCommandSessionComplete(IMbnDeviceService*, HRESULT, ULONG) override { return S_OK; }
  HRESULT OnCloseCommandSessionComplete(IMbnDeviceService*, HRESULT, ULONG) override { return S_OK; }
  HRESULT OnQueryCommandComplete(IMbnDeviceService*, ULONG, SAFEARRAY*, HRESULT, ULONG) override { return S_OK; }
  HRESULT OnEventNotification(IMbnDeviceService*, ULONG, SAFEARRAY*) override { return S_OK; }
  HRESULT OnOpenDataSessionComplete(IMbnDeviceService*, HRESULT, ULONG) override { return S_OK; }
  HRESULT OnCloseDataSessionComplete(IMbnDeviceService*, HRESULT, ULONG) override { return S_OK; }
  HRESULT OnWriteDataComplete(IMbnDeviceService*, HRESULT, ULONG) override { return S_OK; }
  HRESULT OnReadData(IMbnDeviceService*, SAFEARRAY*) override { return S_OK; }
  HRESULT OnInterfaceStateChange(BSTR, MBN_DEVICE_SERVICES_INTERFACE_STATE) override { return S_OK; }

  // Atomic because the test writes it while a callback thread may be reading it. At 0 it matches
  // no request.
  std::atomic<ULONG> blockOn{0};

 private:
  std::atomic<ULONG> refs_{1};
  std::mutex lock_;
  std::condition_variable changed_;
  // These three flags are read and written under lock_ and announced through changed_.
  bool blocking = false;
  bool otherDone = false;
  bool sawOther = false;
};

TEST_F(MbnTestbedTest, ABlockedSinkDoesNotHoldBackOtherCompletions) {
  CComPtr<IMbnDeviceService> tunnel = Service(kTunnelService);
  ASSERT_EQ(Open(tunnel).status, S_OK);
  auto* blocking = new BlockingSink;
  DWORD cookie = 0;
  // A second sink on the same point; the fixture's recording sink stays advised beside it.
  ASSERT_EQ(point_->Advise(blocking, &cookie), S_OK);
  // The first request's id is known before its completion can be matched: ids count up.
  SAFEARRAY* a = ArrayOf(TunnelRequest("AT\r\n"));
  ULONG first = 0;
  WriteFaults("tunnel | AT | delay 5000\n");  // 50 ms: time to note the id
  ASSERT_EQ(tunnel->SetCommand(1, a, &first), S_OK);
  // Has to be set before the completion arrives, or that completion would count as the other one.
  // The delay rule gives the time for it.
  blocking->blockOn = first;
  // Without this the second request might finish before the first has blocked, and the test would
  // show nothing.
  ASSERT_TRUE(blocking->WaitBlocking());
  // Lifts the delay, so the second answer can come well within the 3 s the blocked callback waits.
  WriteFaults("");
  ULONG second = 0;
  // The same array is sent again: the call does not take it over, so it is destroyed once, after
  // both uses.
  ASSERT_EQ(tunnel->SetCommand(1, a, &second), S_OK);
  SafeArrayDestroy(a);
  EXPECT_TRUE(blocking->WaitResult()) << "the second completion waited behind the blocked sink";
  EXPECT_EQ(point_->Unadvise(cookie), S_OK);
  blocking->Release();
}

TEST_F(MbnTestbedTest, FaultRulesShapeTheCompletion) {
  CComPtr<IMbnDeviceService> tunnel = Service(kTunnelService);
  ASSERT_EQ(Open(tunnel).status, S_OK);
  // Each rule is picked by the start of the AT line, so one session can show all four effects.
  // Lines that match no rule are answered as usual.
  WriteFaults(
      "tunnel | AT+FAIL* | fail 0x80070005\n"
      "tunnel | AT+LOST* | nocompletion\n"
      "tunnel | AT+WRONG* | wrongid\n"
      "tunnel | AT+SLOW* | delay 20000\n");

  Completion failed = Set(tunnel, TunnelRequest("AT+FAIL\r\n"));
  // 0x80070005 from the rule is E_ACCESSDENIED. The starting call still succeeds; only the
  // completion carries the failure.
  EXPECT_EQ(failed.status, E_ACCESSDENIED);

  // Starts a request without waiting, because Run would report a missing completion as a failure
  // and here it is the expected result.
  auto start = [&](const std::string& line) {
    SAFEARRAY* a = ArrayOf(TunnelRequest(line));
    ULONG rid = 0;
    EXPECT_EQ(tunnel->SetCommand(1, a, &rid), S_OK);
    SafeArrayDestroy(a);
    return rid;
  };
  // Taken after the failed command has completed, so only the two requests below can change it.
  const std::size_t before = sink_->CompletionCount();
  ULONG lost = start("AT+LOST\r\n");
  // The short limit keeps the test from sitting out the usual 5 s for something that must not
  // come.
  EXPECT_FALSE(sink_->WaitFor(lost, std::chrono::milliseconds(300)).has_value());
  ULONG wrong = start("AT+WRONG\r\n");
  EXPECT_FALSE(sink_->WaitFor(wrong, std::chrono::milliseconds(300)).has_value());
  // The lost request adds no entry and the wrong-id one adds a single entry, hence one more than
  // before.
  EXPECT_EQ(sink_->CompletionCount(), before + 1) << "the wrong-id completion comes, under another id";

  // 20000 platform ms at scale 0.01: 200 ms.
  auto t0 = std::chrono::steady_clock::now();
  ULONG slow = start("AT+SLOW\r\n");
  auto done = sink_->WaitFor(slow);
  ASSERT_TRUE(done.has_value());
  // Only a lower bound, set under the expected 200 ms to leave room for timing; a slow machine
  // cannot make it fail.
  EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(150));
}

TEST_F(MbnTestbedTest, BadArgumentsAreRefusedAtOnce) {
  CComPtr<IMbnDeviceService> tunnel = Service(kTunnelService);
  // No session is opened in this test, yet the codes below are argument errors and not the one for
  // a missing session, so arguments are checked first.
  ULONG rid = 0;
  EXPECT_EQ(tunnel->OpenCommandSession(nullptr), E_POINTER);
  // The right shape with the wrong element type: strings where bytes are needed.
  SAFEARRAY* strings = SafeArrayCreateVector(VT_BSTR, 0, 1);
  EXPECT_EQ(tunnel->SetCommand(1, strings, &rid), E_INVALIDARG);
  SafeArrayDestroy(strings);
  // Each bound is a count and a lower index, so this is 2 by 2. The element type is right and only
  // the number of dimensions is wrong.
  SAFEARRAYBOUND twoDims[2] = {{2, 0}, {2, 0}};
  SAFEARRAY* square = SafeArrayCreate(VT_UI1, 2, twoDims);
  EXPECT_EQ(tunnel->QueryCommand(1, square, &rid), E_INVALIDARG);
  SafeArrayDestroy(square);
  // Neither refused command may hand out a request id.
  EXPECT_EQ(rid, 0u);
  CComPtr<IMbnDeviceService> none;
  EXPECT_EQ(context_->GetDeviceService(nullptr, &none), E_INVALIDARG);
}

// Raw frames to the daemon's socket: u32 length, u16 type, u16 flags, u32 id, payload.
class RawConnection {
 public:
  RawConnection() {
    fd_ = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::string path = (g_root / "testbedd.sock").string();
    // At most the field's size less one is copied, and the structure starts zeroed, so the path
    // stays terminated.
    std::memcpy(addr.sun_path, path.c_str(), std::min(path.size(), sizeof(addr.sun_path) - 1));
    // The result is stored because a constructor cannot use ASSERT; the test checks it through
    // Connected.
    connected_ = connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0;
    // Bounds each read to 5 s, so a daemon that stays silent cannot hang the test. A read that
    // runs out also makes ReplyStatus return -1.
    timeval limit{5, 0};
    setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof(limit));
  }
  ~RawConnection() { close(fd_); }
  bool Connected() const { return connected_; }
  void Send(std::uint16_t type, std::uint32_t id, const std::vector<BYTE>& payload) {
    std::vector<BYTE> frame;
    // The length covers type, flags, id and payload but not itself: a 5-byte payload gives 13, and
    // 17 bytes go out.
    Le(frame, 8 + payload.size(), 4);
    Le(frame, type, 2);
    Le(frame, 0, 2);
    Le(frame, id, 4);
    frame.insert(frame.end(), payload.begin(), payload.end());
    ASSERT_EQ(write(fd_, frame.data(), frame.size()), static_cast<ssize_t>(frame.size()));
  }
  // The status of the next reply; -1 when the daemon closed the connection instead.
  long long ReplyStatus() {
    // Twelve bytes of frame header and the first four of the payload, where the status sits.
    BYTE head[16];
    std::size_t got = 0;
    // A stream socket may hand over fewer bytes than asked for, so the read repeats until all 16
    // are there.
    while (got < sizeof(head)) {
      ssize_t n = read(fd_, head + got, sizeof(head) - got);
      if (n <= 0) return -1;
      got += static_cast<std::size_t>(n);
    }
    const std::uint32_t length = head[0] | (head[1] << 8) | (head[2] << 16) | (static_cast<std::uint32_t>(head[3]) << 24);
    // What is left of the frame: length does not count its own 4 bytes, and 16 have been read. A
    // length of 12, a bare status, leaves nothing.
    std::vector<BYTE> rest(length + 4 - sizeof(head));
    std::size_t have = 0;
    while (have < rest.size()) {
      ssize_t n = read(fd_, rest.data() + have, rest.size() - have);
      if (n <= 0) return -1;
      have += static_cast<std::size_t>(n);
    }
    return head[12] | (head[13] << 8) | (head[14] << 16) | (static_cast<std::uint32_t>(head[15]) << 24);
  }
  // Writes the low byte first, whatever the machine's own order: 0x0304 in two bytes becomes 04
  // 03.
  static void Le(std::vector<BYTE>& out, std::uint64_t v, int n) {
    for (int i = 0; i < n; ++i) out.push_back(static_cast<BYTE>(v >> (8 * i)));
  }
  // A four-byte length, then the characters with no terminator: "AT" becomes 02 00 00 00 41 54.
  static void Str(std::vector<BYTE>& out, const std::string& s) {
    Le(out, s.size(), 4);
    out.insert(out.end(), s.begin(), s.end());
  }

 private:
  int fd_ = -1;
  bool connected_ = false;
};

TEST_F(MbnTestbedTest, MalformedRequestsGetAnErrorOrLoseTheirConnectionOnly) {
  const std::string itf = "{6F1C2A3B-4D5E-4F60-8172-93A4B5C6D7E8}";
  const std::string tunnel = "{DA138C64-6515-4893-92B2-A1E1CA7C81CA}";
  // Builds a well-formed payload in the order the daemon reads it: interface, service, operation,
  // a fixed 1, data size, data, request id. The cases then break one thing at a time.
  auto call = [&](std::uint32_t op, std::size_t dataSize, std::uint32_t rid) {
    std::vector<BYTE> p;
    RawConnection::Str(p, itf);
    RawConnection::Str(p, tunnel);
    RawConnection::Le(p, op, 4);
    RawConnection::Le(p, 1, 4);
    RawConnection::Le(p, dataSize, 4);
    const std::vector<BYTE> data(dataSize, 'A');
    p.insert(p.end(), data.begin(), data.end());
    RawConnection::Le(p, rid, 4);
    return p;
  };
  // Complete but wrong requests expect a plain Win32 number as status, not an HRESULT. Payloads
  // that cannot be parsed expect a closed connection; the last one claims a string of 65535 bytes
  // and brings one.
  const struct {
    const char* name;
    std::vector<BYTE> payload;
    long long status;  // -1: the connection is closed
  } cases[] = {
      {"unknown operation", call(99, 0, 7), 87},
      {"request id 0", call(2, 0, 0), 87},
      {"command too long", call(4, 9000, 7), 87},
      {"session missing", call(4, 4, 7), 5023},
      {"truncated", [&] {
         std::vector<BYTE> p = call(2, 0, 7);
         // Half of the four-byte request id is cut off, so the payload ends inside its last field.
         p.erase(p.end() - 2, p.end());
         return p;
       }(), -1},
      {"string longer than the payload", {0xFF, 0xFF, 0, 0, 'x'}, -1},
  };
  for (const auto& c : cases) {
    // A new connection per case, because some cases end with theirs closed.
    RawConnection raw;
    ASSERT_TRUE(raw.Connected());
    raw.Send(0x0304, 1, c.payload);
    EXPECT_EQ(raw.ReplyStatus(), c.status) << c.name;
  }
  // The daemon goes on serving.
  CComPtr<IMbnDeviceService> service = Service(kTunnelService);
  // The program's own connection was open all along, and a normal request on it must still
  // complete.
  EXPECT_EQ(Open(service).status, S_OK);
}

TEST_F(MbnTestbedTest, InterfaceRemovalAndArrivalReachTheSinks) {
  CComPtr<IMbnInterfaceManager> manager;
  ASSERT_EQ(manager.CoCreateInstance(CLSID_MbnInterfaceManager), S_OK);
  CComPtr<IConnectionPointContainer> container;
  ASSERT_EQ(manager.QueryInterface(&container), S_OK);
  CComPtr<IConnectionPoint> point;
  ASSERT_EQ(container->FindConnectionPoint(IID_IMbnInterfaceManagerEvents, &point), S_OK);
  DWORD cookie = 0;
  // The pointer is for a different interface than the point serves, so the point has to query the
  // sink for the one it needs.
  ASSERT_EQ(point->Advise(static_cast<IMbnDeviceServicesEvents*>(sink_), &cookie), S_OK);
  // The program keeps the point and lets the manager go, as the service does.
  container.Release();
  manager.Release();
  // Fetched before the removal, to see how an object that the program already holds behaves
  // afterwards.
  CComPtr<IMbnDeviceService> tunnel = Service(kTunnelService);
  ASSERT_TRUE(tunnel);

  ASSERT_EQ(Testbed("adapter remove"), 0);
  // This event reaches the sink although only the point is still held, so the point alone must
  // keep the subscription going.
  auto removed = sink_->WaitForInterfaceEvent("removal");
  ASSERT_TRUE(removed.has_value());
  EXPECT_EQ(*removed, "{6F1C2A3B-4D5E-4F60-8172-93A4B5C6D7E8}");
  CComPtr<IMbnDeviceService> gone;
  EXPECT_EQ(context_->GetDeviceService(CComBSTR(kTunnelService), &gone), E_MBN_INTERFACE_REMOVED);
  BOOL open = FALSE;
  // The object itself stays valid while its interface is gone, and its calls report that.
  EXPECT_EQ(tunnel->get_IsCommandSessionOpen(&open), E_MBN_INTERFACE_REMOVED);

  ASSERT_EQ(Testbed("adapter arrive"), 0);
  auto arrived = sink_->WaitForInterfaceEvent("arrival");
  ASSERT_TRUE(arrived.has_value());
  EXPECT_EQ(*arrived, "{6F1C2A3B-4D5E-4F60-8172-93A4B5C6D7E8}");
  // The same object works again after the arrival; the program need not fetch a new one.
  EXPECT_EQ(tunnel->get_IsCommandSessionOpen(&open), S_OK);
  EXPECT_EQ(point->Unadvise(cookie), S_OK);
}

// Interfaces, device services and session states answered from what the proxies kept never lag
// behind the module: a removal shows at the very next call, without waiting for any sink, and a
// session ends with its interface.
TEST_F(MbnTestbedTest, KeptAnswersFollowRemovalArrivalAndSessions) {
  CComPtr<IMbnInterfaceManager> manager;
  ASSERT_EQ(manager.CoCreateInstance(CLSID_MbnInterfaceManager), S_OK);
  CComPtr<IMbnDeviceService> tunnel = Service(kTunnelService);
  ASSERT_TRUE(tunnel);
  for (int i = 0; i < 2; ++i) {  // the second time from what was kept
    CComPtr<IMbnInterface> itf;
    EXPECT_EQ(manager->GetInterface(CComBSTR(kInterfaceId), &itf), S_OK);
    CComPtr<IMbnDeviceService> again;
    EXPECT_EQ(context_->GetDeviceService(CComBSTR(kTunnelService), &again), S_OK);
    CComPtr<IMbnDeviceService> none;
    // The refusal is asked for twice as well, so an unknown service must not turn into a found one
    // once answers are kept.
    EXPECT_EQ(context_->GetDeviceService(CComBSTR(u"{11111111-2222-3333-4444-555555555555}"), &none),
              E_MBN_SERVICE_NOT_SUPPORTED);
  }
  EXPECT_EQ(Open(tunnel).status, S_OK);
  BOOL open = FALSE;
  ASSERT_EQ(tunnel->get_IsCommandSessionOpen(&open), S_OK);
  EXPECT_TRUE(open);

  ASSERT_EQ(Testbed("adapter remove"), 0);
  CComPtr<IMbnInterface> removed;
  // No wait stands between the command and this call: an answer kept from the loop above would
  // show here as S_OK.
  EXPECT_EQ(manager->GetInterface(CComBSTR(kInterfaceId), &removed), E_MBN_INTERFACE_REMOVED);
  CComPtr<IMbnDeviceService> gone;
  EXPECT_EQ(context_->GetDeviceService(CComBSTR(kTunnelService), &gone), E_MBN_INTERFACE_REMOVED);
  EXPECT_EQ(tunnel->get_IsCommandSessionOpen(&open), E_MBN_INTERFACE_REMOVED);
  CComPtr<IMbnDeviceServicesContext> noContext;
  // The services manager reaches the interface by another way than the context, so it is checked
  // separately.
  EXPECT_EQ(services_->GetDeviceServicesContext(CComBSTR(kInterfaceId), &noContext), E_MBN_INTERFACE_REMOVED);

  ASSERT_EQ(Testbed("adapter arrive"), 0);
  CComPtr<IMbnInterface> back;
  EXPECT_EQ(manager->GetInterface(CComBSTR(kInterfaceId), &back), S_OK);
  ASSERT_EQ(tunnel->get_IsCommandSessionOpen(&open), S_OK);
  // open still holds TRUE from before the removal, so FALSE must come from this call.
  EXPECT_FALSE(open) << "the session ended with its interface";
  // A session can be opened again on the same service object, without looking it up anew.
  EXPECT_EQ(Open(tunnel).status, S_OK);
  ASSERT_EQ(tunnel->get_IsCommandSessionOpen(&open), S_OK);
  EXPECT_TRUE(open);
  EXPECT_EQ(Run([&](ULONG* r) { return tunnel->CloseCommandSession(r); }).kind, "close");
  ASSERT_EQ(tunnel->get_IsCommandSessionOpen(&open), S_OK);
  EXPECT_FALSE(open);
}

// What the interface reports is kept while the module says it lasts; a restart begun from any
// road and a radio switched by the user show at the very next call, without waiting for a sink,
// and the ready state comes back by itself when the restart ends.
TEST_F(MbnTestbedTest, KeptInterfaceStateFollowsRestartsAndRadio) {
  CComPtr<IMbnInterfaceManager> manager;
  ASSERT_EQ(manager.CoCreateInstance(CLSID_MbnInterfaceManager), S_OK);
  CComPtr<IMbnInterface> itf;
  ASSERT_EQ(manager->GetInterface(CComBSTR(kInterfaceId), &itf), S_OK);
  CComPtr<IMbnRadio> radio;
  ASSERT_EQ(itf.QueryInterface(&radio), S_OK);
  MBN_READY_STATE ready = MBN_READY_STATE_OFF;
  MBN_RADIO hardware = MBN_RADIO_OFF;
  for (int i = 0; i < 2; ++i) {  // the second time from what was kept
    // INITIALIZED and ON differ from the variables' start values, so the first pass shows that the
    // calls really wrote them.
    ASSERT_EQ(itf->GetReadyState(&ready), S_OK);
    EXPECT_EQ(ready, MBN_READY_STATE_INITIALIZED);
    ASSERT_EQ(radio->get_HardwareRadioState(&hardware), S_OK);
    EXPECT_EQ(hardware, MBN_RADIO_ON);
  }

  // The restart was set to 100000 ms in the laptop's description, about 1 s at this scale, which
  // leaves time for the next call to fall inside it.
  ASSERT_EQ(Testbed("modem at AT+CFUN=15"), 0);
  ASSERT_EQ(itf->GetReadyState(&ready), S_OK);
  EXPECT_EQ(ready, MBN_READY_STATE_OFF) << "the restart shows at once";
  // Polls the call itself, since this test advises no sink for the interface's ready state.
  EXPECT_TRUE(testsupport::WaitUntil(
      [&] { return itf->GetReadyState(&ready) == S_OK && ready == MBN_READY_STATE_INITIALIZED; }))
      << "the module never came back";

  ASSERT_EQ(Testbed("radio off --hardware"), 0);
  ASSERT_EQ(radio->get_HardwareRadioState(&hardware), S_OK);
  EXPECT_EQ(hardware, MBN_RADIO_OFF);
  ASSERT_EQ(itf->GetReadyState(&ready), S_OK);
  // Switching the radio off leaves the module ready; the two states are kept apart.
  EXPECT_EQ(ready, MBN_READY_STATE_INITIALIZED);
  // Also puts the shared laptop back as it was for the tests that follow.
  ASSERT_EQ(Testbed("radio on --hardware"), 0);
  ASSERT_EQ(radio->get_HardwareRadioState(&hardware), S_OK);
  EXPECT_EQ(hardware, MBN_RADIO_ON);
}

TEST_F(MbnTestbedTest, SoftwareRadioChangesComplete) {
  CComPtr<IMbnInterfaceManager> manager;
  ASSERT_EQ(manager.CoCreateInstance(CLSID_MbnInterfaceManager), S_OK);
  CComPtr<IConnectionPointContainer> container;
  ASSERT_EQ(manager.QueryInterface(&container), S_OK);
  CComPtr<IConnectionPoint> point;
  ASSERT_EQ(container->FindConnectionPoint(IID_IMbnRadioEvents, &point), S_OK);
  DWORD cookie = 0;
  // The same recording sink as for the device services, so Run can wait for radio completions by
  // id as well.
  ASSERT_EQ(point->Advise(static_cast<IMbnDeviceServicesEvents*>(sink_), &cookie), S_OK);
  CComPtr<IMbnInterface> itf;
  ASSERT_EQ(manager->GetInterface(CComBSTR(kInterfaceId), &itf), S_OK);
  CComPtr<IMbnRadio> radio;
  ASSERT_EQ(itf.QueryInterface(&radio), S_OK);

  Completion off = Run([&](ULONG* r) { return radio->SetSoftwareRadioState(MBN_RADIO_OFF, r); });
  EXPECT_EQ(off.kind, "radio");
  EXPECT_EQ(off.status, S_OK);
  // The sink stored the hardware state in data; the software switch must not have changed it.
  EXPECT_EQ(off.data, Bytes({MBN_RADIO_ON})) << "the hardware radio stays on";
  MBN_RADIO software = MBN_RADIO_ON;
  EXPECT_EQ(radio->get_SoftwareRadioState(&software), S_OK);
  EXPECT_EQ(software, MBN_RADIO_OFF);
  ULONG rid = 0;
  // 7 is not a value of the enumeration and is refused at once, so no further completion joins the
  // radio list.
  EXPECT_EQ(radio->SetSoftwareRadioState(static_cast<MBN_RADIO>(7), &rid), E_INVALIDARG);

  // Switched back on by the user (the testbed command): every sink hears of it.
  ASSERT_EQ(Testbed("radio on"), 0);
  // The second radio completion: the first was Run's. It is awaited by count because the program
  // did not start this change and has no id for it.
  auto on = sink_->WaitForRadio(2);
  ASSERT_TRUE(on.has_value());
  EXPECT_NE(on->requestId, 0u);
  // A change made outside the program still brings an id of its own, so it cannot be taken for the
  // answer to the earlier request.
  EXPECT_NE(on->requestId, off.requestId);
  EXPECT_EQ(on->data, Bytes({MBN_RADIO_ON}));
  EXPECT_EQ(radio->get_SoftwareRadioState(&software), S_OK);
  // The radio is on again here, which is also the state later tests on the shared laptop start
  // from.
  EXPECT_EQ(software, MBN_RADIO_ON);
  EXPECT_EQ(point->Unadvise(cookie), S_OK);
}

}  // namespace
}  // namespace plat
