// Apartments, the class table, GUID text, connection points and the counted pointer.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "plat/atl.h"
#include "plat/com.h"

namespace plat {
namespace {

// Runs `body` on a thread of its own, so apartment state starts empty and ends with it.
void OnFreshThread(const std::function<void()>& body) {
  // Joining before returning lets the bodies capture the test's locals by reference, and lets the
  // caller check results straight afterwards.
  std::thread t(body);
  t.join();
}

// An event interface for the connection-point tests.
class ITestEvents : public IUnknown {
 public:
  PLAT_INTERFACE_ID(0x11112222, 0x3333, 0x4444, 0x55, 0x55, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66);
  virtual HRESULT OnPing(int value) = 0;
};

// A sink whose life the tests watch: `alive` drops to false when its last reference goes.
class TestSink final : public ITestEvents {
 public:
  // The count starts at 1, so whoever creates a sink owns a reference and must release it. The
  // flag is written again by the destructor, so it must outlive the sink.
  explicit TestSink(bool* alive) : alive_(alive) { *alive_ = true; }
  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    if (ppv == nullptr) return E_POINTER;
    if (riid == IID_IUnknown || riid == ITestEvents::kIID) {
      *ppv = static_cast<ITestEvents*>(this);
      // The reference added here belongs to the caller, who must release the pointer it received.
      AddRef();
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return ++refs_; }
  ULONG Release() override {
    // The new count is kept in a local because refs_ no longer exists once the object has deleted
    // itself.
    ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
  }
  HRESULT OnPing(int value) override {
    pings.push_back(value);
    // The hook runs after the value is recorded, so a test can change subscriptions from inside
    // the callback and still find the ping in the list.
    if (onPing) onPing(value);
    return S_OK;
  }
  ULONG Refs() const { return refs_; }

  std::vector<int> pings;
  std::function<void(int)> onPing;

 private:
  // A private destructor leaves Release as the way to end a sink, which rules out sinks on the
  // stack.
  ~TestSink() override { *alive_ = false; }
  bool* alive_;
  std::atomic<ULONG> refs_{1};
};

// A sink that offers only IUnknown.
class DeafSink final : public IUnknown {
 public:
  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    *ppv = nullptr;
    if (riid == IID_IUnknown) {
      *ppv = this;
      AddRef();
      return S_OK;
    }
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return ++refs; }
  // Reaching zero deletes nothing, so tests can keep this sink on the stack and read refs
  // afterwards to see whether a reference was left behind.
  ULONG Release() override { return --refs; }
  ULONG refs = 1;
};

TEST(ApartmentTest, ResultsFollowTheThreadsMode) {
  struct Case {
    const char* name;
    std::vector<DWORD> modes;  // 0xFFFF means CoUninitialize
    std::vector<HRESULT> results;
  };
  constexpr DWORD kLeave = 0xFFFF;
  // Each accepted join, S_OK or S_FALSE, adds one to the thread's count, and the mode is free to
  // change only at zero. Two multithreaded joins and one leave keep the count at 1, so a
  // single-threaded join is still refused. A refused join adds nothing, so one leave after it is
  // enough to switch.
  const Case cases[] = {
      {"multi twice", {COINIT_MULTITHREADED, COINIT_MULTITHREADED}, {S_OK, S_FALSE}},
      {"single twice", {COINIT_APARTMENTTHREADED, COINIT_APARTMENTTHREADED}, {S_OK, S_FALSE}},
      {"single then multi", {COINIT_APARTMENTTHREADED, COINIT_MULTITHREADED}, {S_OK, RPC_E_CHANGED_MODE}},
      {"multi then single", {COINIT_MULTITHREADED, COINIT_APARTMENTTHREADED}, {S_OK, RPC_E_CHANGED_MODE}},
      {"left, then other mode", {COINIT_MULTITHREADED, kLeave, COINIT_APARTMENTTHREADED}, {S_OK, S_OK, S_OK}},
      {"two joins need two leaves",
       {COINIT_MULTITHREADED, COINIT_MULTITHREADED, kLeave, COINIT_APARTMENTTHREADED},
       {S_OK, S_FALSE, S_OK, RPC_E_CHANGED_MODE}},
      {"changed mode adds no count",
       {COINIT_MULTITHREADED, COINIT_APARTMENTTHREADED, kLeave, COINIT_APARTMENTTHREADED},
       {S_OK, RPC_E_CHANGED_MODE, S_OK, S_OK}},
      {"unknown flag", {0x100}, {E_INVALIDARG}},
  };
  for (const Case& c : cases) {
    OnFreshThread([&] {
      std::vector<HRESULT> got;
      for (DWORD mode : c.modes) {
        if (mode == kLeave) {
          CoUninitialize();
          got.push_back(S_OK);
        } else {
          got.push_back(CoInitializeEx(nullptr, mode));
        }
      }
      EXPECT_EQ(got, c.results) << c.name;
      for (HRESULT hr : got) {
        // Refused joins need no leave. The S_OK recorded for a kLeave step is counted here too, so
        // some cases leave more often than they joined; the surplus calls are ignored.
        if (hr == S_OK || hr == S_FALSE) CoUninitialize();
      }
    });
  }
}

TEST(ApartmentTest, CoInitializeIsTheSingleThreadedApartment) {
  OnFreshThread([] {
    EXPECT_EQ(CoInitialize(nullptr), S_OK);
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), RPC_E_CHANGED_MODE);
    // The extra DDE flag does not alter the apartment type, so this is a second join of the same
    // mode and needs its own CoUninitialize.
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE), S_FALSE);
    CoUninitialize();
    CoUninitialize();
    CoUninitialize();  // one too many: ignored
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
    CoUninitialize();
    int reserved = 0;
    EXPECT_EQ(CoInitializeEx(&reserved, COINIT_MULTITHREADED), E_INVALIDARG);
    CComPtr<IUnknown> none;
    EXPECT_EQ(none.CoCreateInstance(GUID_NULL), CO_E_NOTINITIALIZED) << "a refused join joins nothing";
  });
}

// A class for the class-table tests: creates a TestSink.
const CLSID kTestClass = MakeGuid(0xA1A1A1A1, 0xB2B2, 0xC3C3, 1, 2, 3, 4, 5, 6, 7, 8);
// The factory signature has no room for a context argument, so a flag at namespace scope tells the
// tests whether the last sink made by CreateTestSink is still alive.
bool g_lastCreatedAlive = false;
HRESULT CreateTestSink(REFIID riid, void** ppv) {
  auto* sink = new TestSink(&g_lastCreatedAlive);
  HRESULT hr = sink->QueryInterface(riid, ppv);
  // Dropping the creator's reference settles both outcomes: after a successful query the caller
  // holds the only reference, and after a failed one the count reaches zero and the sink is
  // deleted.
  sink->Release();
  return hr;
}

// Registers the test class before each test and removes it afterwards, so no entry stays in the
// process-wide table for other tests.
class ClassTableTest : public ::testing::Test {
 protected:
  void SetUp() override { RegisterComClass(kTestClass, CreateTestSink); }
  void TearDown() override { UnregisterComClass(kTestClass); }
};

TEST_F(ClassTableTest, CreateNeedsAnApartmentAndAKnownClass) {
  OnFreshThread([] {
    // Starting from a non-null value proves that a failed creation clears the output pointer.
    void* out = reinterpret_cast<void*>(1);
    EXPECT_EQ(CoCreateInstance(kTestClass, nullptr, CLSCTX_ALL, ITestEvents::kIID, &out), CO_E_NOTINITIALIZED);
    EXPECT_EQ(out, nullptr);

    ASSERT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK);
    const CLSID unknown = MakeGuid(0xDEAD, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1);
    EXPECT_EQ(CoCreateInstance(unknown, nullptr, CLSCTX_ALL, IID_IUnknown, &out), REGDB_E_CLASSNOTREG);
    DeafSink outer;
    EXPECT_EQ(CoCreateInstance(kTestClass, &outer, CLSCTX_ALL, IID_IUnknown, &out), CLASS_E_NOAGGREGATION);
    EXPECT_EQ(CoCreateInstance(kTestClass, nullptr, CLSCTX_ALL, IID_IConnectionPoint, &out), E_NOINTERFACE);
    EXPECT_EQ(out, nullptr);
    EXPECT_FALSE(g_lastCreatedAlive) << "an object refused by its QueryInterface must be freed";
    EXPECT_EQ(CoCreateInstance(kTestClass, nullptr, CLSCTX_ALL, IID_IUnknown, nullptr), E_POINTER);

    ASSERT_EQ(CoCreateInstance(kTestClass, nullptr, CLSCTX_ALL, ITestEvents::kIID, &out), S_OK);
    auto* events = static_cast<ITestEvents*>(out);
    EXPECT_EQ(events->OnPing(7), S_OK);
    EXPECT_TRUE(g_lastCreatedAlive);
    // A result of zero shows that the caller's reference was the only one, so neither the class
    // table nor the factory kept the object.
    EXPECT_EQ(events->Release(), 0u);
    EXPECT_FALSE(g_lastCreatedAlive);
    CoUninitialize();
  });
}

TEST_F(ClassTableTest, AThreadOutsideAnyApartmentUsesTheProcessMultithreadedOne) {
  // The phase orders the two threads: 1 means the member has joined the multithreaded apartment, 2
  // asks it to leave, and 3 says it has left.
  std::atomic<int> phase{0};
  std::thread member([&] {
    ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
    phase = 1;
    while (phase != 2) std::this_thread::yield();
    CoUninitialize();
    phase = 3;
  });
  while (phase != 1) std::this_thread::yield();
  // This thread never calls CoInitializeEx; creation works because another thread keeps the
  // multithreaded apartment in existence.
  OnFreshThread([] {
    CComPtr<ITestEvents> events;
    EXPECT_EQ(events.CoCreateInstance(kTestClass), S_OK);
  });
  phase = 2;
  while (phase != 3) std::this_thread::yield();
  member.join();
  OnFreshThread([] {
    CComPtr<ITestEvents> events;
    EXPECT_EQ(events.CoCreateInstance(kTestClass), CO_E_NOTINITIALIZED) << "no member left";
  });
}

TEST(GuidTextTest, RoundTripsInUpperCaseBraces) {
  const struct {
    GUID guid;
    const char16_t* text;
  } cases[] = {
      {MakeGuid(0xBDFEE05B, 0x4418, 0x11DD, 0x90, 0xED, 0x00, 0x1C, 0x25, 0x7C, 0xCF, 0xF1),
       u"{BDFEE05B-4418-11DD-90ED-001C257CCFF1}"},
      {GUID_NULL, u"{00000000-0000-0000-0000-000000000000}"},
      {MakeGuid(0xFFFFFFFF, 0xABCA, 0x4B11, 0xA4, 0xE2, 0xF2, 0xFC, 0x87, 0xF9, 0x44, 0x88),
       u"{FFFFFFFF-ABCA-4B11-A4E2-F2FC87F94488}"},
  };
  for (const auto& c : cases) {
    LPOLESTR text = nullptr;
    ASSERT_EQ(StringFromIID(c.guid, &text), S_OK);
    EXPECT_EQ(std::u16string(text), std::u16string(c.text));
    CoTaskMemFree(text);
    // The text has 38 characters including braces and dashes, so 39 leaves room for the NUL, which
    // the returned count includes.
    WCHAR buffer[39];
    EXPECT_EQ(StringFromGUID2(c.guid, buffer, 39), 39);
    EXPECT_EQ(std::u16string(buffer), std::u16string(c.text));
    GUID parsed{};
    EXPECT_EQ(IIDFromString(c.text, &parsed), S_OK);
    EXPECT_EQ(parsed, c.guid);
  }
}

TEST(GuidTextTest, ParsersTakeLowerCaseAndRefuseMalformedText) {
  GUID parsed{};
  ASSERT_EQ(IIDFromString(u"{e10ff51b-ac2d-4104-86f6-8d621b430189}", &parsed), S_OK);
  EXPECT_EQ(parsed, MakeGuid(0xE10FF51B, 0xAC2D, 0x4104, 0x86, 0xF6, 0x8D, 0x62, 0x1B, 0x43, 0x01, 0x89));

  // The misplaced dash and the letter G come in texts of the correct 38 characters, so a length
  // check alone would accept them; every position has to be examined.
  const char16_t* bad[] = {
      u"",
      u"E10FF51B-AC2D-4104-86F6-8D621B430189",     // no braces
      u"{E10FF51B-AC2D-4104-86F6-8D621B43018}",    // one digit short
      u"{E10FF51B-AC2D-4104-86F6-8D621B4301899}",  // one digit too many
      u"{E10FF51B-AC2D-4104-86F6-8D621B430189}x",  // trailing text
      u"{E10FF51B-AC2D-4104-86F68D621B430189-}",   // dash misplaced
      u"{E10FF51G-AC2D-4104-86F6-8D621B430189}",   // not hex
      u"{E10FF51B-AC2D-4104-86F6-8D621B430189",    // cut short
  };
  for (const char16_t* text : bad) {
    GUID out = MakeGuid(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11);
    EXPECT_EQ(IIDFromString(text, &out), E_INVALIDARG) << std::string(text, text + std::char_traits<char16_t>::length(text));
    CLSID cls{};
    // Both parsers refuse the same texts but report different codes, so callers cannot test for
    // one shared error value.
    EXPECT_EQ(CLSIDFromString(text, &cls), CO_E_CLASSSTRING);
  }
  // Null text is accepted and means GUID_NULL. Since parsed still holds the identifier read above,
  // the next check also proves that it was overwritten.
  EXPECT_EQ(IIDFromString(nullptr, &parsed), S_OK);
  EXPECT_EQ(parsed, GUID_NULL);
  EXPECT_EQ(IIDFromString(u"{E10FF51B-AC2D-4104-86F6-8D621B430189}", nullptr), E_INVALIDARG);
}

TEST(GuidTextTest, StringFromGuid2NeedsRoomForTheNul) {
  WCHAR buffer[39];
  for (WCHAR& c : buffer) c = u'#';
  EXPECT_EQ(StringFromGUID2(GUID_NULL, buffer, 38), 0);
  EXPECT_EQ(buffer[0], u'#') << "nothing written into a buffer that is too small";
  EXPECT_EQ(StringFromGUID2(GUID_NULL, nullptr, 39), 0);
}

// A container owning one connection point, as the platform's objects do.
class ConnectionPointTest : public ::testing::Test {
 protected:
  // The point is created without a container, which is why asking it for one gives E_UNEXPECTED in
  // a later test.
  void SetUp() override { point = ConnectionPoint::Create(ITestEvents::kIID, nullptr); }
  void TearDown() override { point->Release(); }
  void Ping(int value) {
    point->Fire<ITestEvents>([&](ITestEvents* sink) { sink->OnPing(value); });
  }
  ConnectionPoint* point = nullptr;
};

TEST_F(ConnectionPointTest, AdviseHoldsTheSinkUntilUnadvise) {
  bool alive = false;
  auto* sink = new TestSink(&alive);
  DWORD cookie1 = 0, cookie2 = 0;
  ASSERT_EQ(point->Advise(sink, &cookie1), S_OK);
  ASSERT_EQ(point->Advise(sink, &cookie2), S_OK);
  EXPECT_NE(cookie1, 0u);
  EXPECT_NE(cookie1, cookie2);
  // One reference from the creator and one for each of the two subscriptions make 3; advising the
  // same sink twice does not merge the entries.
  EXPECT_EQ(sink->Refs(), 3u);
  Ping(5);
  EXPECT_EQ(sink->pings, (std::vector<int>{5, 5}));

  EXPECT_EQ(sink->Release(), 2u);  // the creator lets go; the point keeps it alive
  EXPECT_EQ(point->Unadvise(cookie1), S_OK);
  EXPECT_EQ(point->Unadvise(cookie1), CONNECT_E_NOCONNECTION);
  EXPECT_EQ(point->Unadvise(0), CONNECT_E_NOCONNECTION);
  EXPECT_TRUE(alive);
  EXPECT_EQ(point->Unadvise(cookie2), S_OK);
  EXPECT_FALSE(alive);
}

TEST_F(ConnectionPointTest, RefusesSinksWithoutTheEventInterfaceAndBadArguments) {
  DeafSink deaf;
  // The non-zero start value shows that a refused Advise resets the cookie to 0, a value that
  // names no connection.
  DWORD cookie = 99;
  EXPECT_EQ(point->Advise(&deaf, &cookie), CONNECT_E_CANNOTCONNECT);
  EXPECT_EQ(cookie, 0u);
  // References taken while the sink was being queried must be given back when the subscription is
  // refused.
  EXPECT_EQ(deaf.refs, 1u);
  EXPECT_EQ(point->Advise(nullptr, &cookie), E_POINTER);
  bool alive = false;
  auto* sink = new TestSink(&alive);
  EXPECT_EQ(point->Advise(sink, nullptr), E_POINTER);
  EXPECT_EQ(sink->Release(), 0u);
  IID iid{};
  EXPECT_EQ(point->GetConnectionInterface(&iid), S_OK);
  EXPECT_EQ(iid, ITestEvents::kIID);
  IConnectionPointContainer* container = nullptr;
  EXPECT_EQ(point->GetConnectionPointContainer(&container), E_UNEXPECTED);
}

TEST_F(ConnectionPointTest, ASinkMayUnadviseItselfAndOthersInsideItsCallback) {
  bool aliveA = false, aliveB = false;
  auto* a = new TestSink(&aliveA);
  auto* b = new TestSink(&aliveB);
  DWORD cookieA = 0, cookieB = 0;
  ASSERT_EQ(point->Advise(a, &cookieA), S_OK);
  ASSERT_EQ(point->Advise(b, &cookieB), S_OK);
  // With the creator's references gone, the sinks live on those of the connection point, so a
  // missing reference during the round would show up as an early deletion.
  a->Release();
  b->Release();
  // A drops both subscriptions from inside its first callback: it finishes its call, and B,
  // already taken for this round, is still called with a live object.
  a->onPing = [&](int) {
    EXPECT_EQ(point->Unadvise(cookieA), S_OK);
    EXPECT_EQ(point->Unadvise(cookieB), S_OK);
    EXPECT_TRUE(aliveA) << "the sink must live until its callback returns";
  };
  Ping(1);
  EXPECT_FALSE(aliveA);
  EXPECT_FALSE(aliveB);
  EXPECT_EQ(point->SinkCount(), 0u);
}

TEST_F(ConnectionPointTest, ASinkAdvisedDuringARoundIsCalledFromTheNextOne) {
  bool aliveA = false, aliveB = false;
  auto* a = new TestSink(&aliveA);
  auto* b = new TestSink(&aliveB);
  DWORD cookieA = 0, cookieB = 0;
  ASSERT_EQ(point->Advise(a, &cookieA), S_OK);
  a->onPing = [&](int) {
    // The hook runs again in the second round; the cookie check keeps it from subscribing b twice,
    // which would give b extra pings.
    if (cookieB == 0) {
      EXPECT_EQ(point->Advise(b, &cookieB), S_OK);
    }
  };
  Ping(1);
  Ping(2);
  EXPECT_EQ(a->pings, (std::vector<int>{1, 2}));
  EXPECT_EQ(b->pings, (std::vector<int>{2}));
  a->Release();
  b->Release();
  // Clear drops the point's references while aliveA and aliveB still exist. Left to TearDown, the
  // sinks would be destroyed after the test body ended and would write to flags that are gone.
  point->Clear();
  EXPECT_FALSE(aliveA);
  EXPECT_FALSE(aliveB);
}

TEST_F(ConnectionPointTest, ConcurrentFiringAndUnadviseKeepCountsBalanced) {
  std::vector<TestSink*> sinks;
  std::vector<DWORD> cookies(8);
  bool flags[8];
  for (int i = 0; i < 8; ++i) {
    sinks.push_back(new TestSink(&flags[i]));
    ASSERT_EQ(point->Advise(sinks[i], &cookies[i]), S_OK);
    // From here the connection point owns each sink alone, so removing its subscription can
    // destroy it unless a firing round still holds it.
    sinks[i]->Release();
  }
  // A single thread does all the firing, because OnPing appends to the sink's list without a lock.
  std::thread firer([&] {
    for (int round = 0; round < 200; ++round) Ping(round);
  });
  for (int i = 0; i < 8; ++i) EXPECT_EQ(point->Unadvise(cookies[i]), S_OK);
  // The flags are read only after the join: a round in progress may hold the last reference to a
  // sink already unadvised, so the sink may die on the firing thread.
  firer.join();
  for (int i = 0; i < 8; ++i) EXPECT_FALSE(flags[i]) << "sink " << i;
}

TEST(CComPtrTest, CountsStayBalanced) {
  bool alive = false;
  auto* raw = new TestSink(&alive);
  {
    CComPtr<ITestEvents> a(raw);
    EXPECT_EQ(raw->Refs(), 2u);
    CComPtr<ITestEvents> b = a;
    // The copy into b raised the count to 3; the move passes that reference on to c and empties b,
    // so the count stays at 3.
    CComPtr<ITestEvents> c = std::move(b);
    EXPECT_FALSE(b);
    EXPECT_EQ(raw->Refs(), 3u);
    c = c;  // self-assignment keeps the reference
    EXPECT_EQ(raw->Refs(), 3u);
    CComPtr<IUnknown> unk;
    EXPECT_EQ(a.QueryInterface(&unk), S_OK);
    EXPECT_EQ(raw->Refs(), 4u);
    CComPtr<IConnectionPoint> none;
    EXPECT_EQ(a.QueryInterface(&none), E_NOINTERFACE);
    // Filling a pointer that still holds something releases the old reference first.
    EXPECT_EQ(raw->QueryInterface(ITestEvents::kIID, reinterpret_cast<void**>(&c)), S_OK);
    EXPECT_EQ(raw->Refs(), 4u);
    ITestEvents* detached = c.Detach();
    EXPECT_EQ(raw->Refs(), 4u);
    // Detach and Attach both pass a reference along without touching the count; an extra AddRef
    // here would make it 5 and leave the sink alive at the end.
    c.Attach(detached);
    EXPECT_EQ(raw->Refs(), 4u);
    ITestEvents* copy = nullptr;
    EXPECT_EQ(a.CopyTo(&copy), S_OK);
    // CopyTo hands out a counted reference through a raw pointer, so it has to be released by
    // hand.
    copy->Release();
    CComQIPtr<ITestEvents> qi(static_cast<IUnknown*>(unk));
    EXPECT_EQ(static_cast<ITestEvents*>(qi), raw);
  }
  // Every smart pointer has left its scope by now, so the creator's reference must be the only one
  // remaining.
  EXPECT_EQ(raw->Refs(), 1u);
  raw->Release();
  EXPECT_FALSE(alive);
}

}  // namespace
}  // namespace plat
