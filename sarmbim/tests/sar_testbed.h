// What the SAR MBIM library tests share: a testbed laptop with its daemon for the whole test
// program, the library loaded by name and bound through its exports, and a recorder that sits
// between the library and the platform's device-services manager and keeps every request the
// library sends (device service, kind, command, bytes) while passing everything on unchanged.
#pragma once

#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "laptop.h"
#include "plat/atl.h"
#include "plat/mbn.h"
#include "plat/modules.h"
#include "plat/registry.h"
#include "plat/text.h"
#include "sarmbim/orvik_sar_api.h"

namespace sartest {

using namespace plat;
namespace fs = std::filesystem;

inline const char16_t kSarService[] = u"{68223D04-9F6C-4E0F-822D-28441FB72340}";
inline const char16_t kNvmService[] = u"{e10ff51b-ac2d-4104-86f6-8d621b430189}";
inline const char16_t kTunnelService[] = u"{DA138C64-6515-4893-92B2-A1E1CA7C81CA}";
inline const char16_t kMakerService[] = u"{ffffffff-abca-4b11-a4e2-f2fc87f94488}";

// The library's failure results.
inline constexpr LONG kFail = static_cast<LONG>(0x80004005u);
inline constexpr LONG kAccessDenied = static_cast<LONG>(0x80070005u);

// The laptop of the test program (made by SarLaptop).
inline std::unique_ptr<testsupport::Laptop>& TheLaptop() {
  static std::unique_ptr<testsupport::Laptop> laptop;
  return laptop;
}
inline const fs::path& Root() { return TheLaptop()->Root(); }
inline int Testbed(const std::string& args) { return TheLaptop()->Testbed(args); }

// ---- The recorder ---------------------------------------------------------------------------

struct Sent {
  std::u16string service;
  std::string kind;  // "open", "close", "set", "query"
  ULONG command = 0;
  std::vector<BYTE> bytes;
  ULONG requestId = 0;  // the id the call gave back
};

// The single meeting point of all wrappers: they add requests in call order and the tests take
// them out. The lock lets requests and tests run on different threads.
class Recorder {
 public:
  static Recorder& Get() {
    static Recorder recorder;
    return recorder;
  }
  void Add(Sent s) {
    std::lock_guard<std::mutex> hold(lock_);
    sent_.push_back(std::move(s));
  }
  // Hands over the list and leaves an empty one, so each request is seen once. Tests also call it
  // just to drop what came before the step they check.
  std::vector<Sent> Take() {
    std::lock_guard<std::mutex> hold(lock_);
    return std::exchange(sent_, {});
  }
  // Raised by each Wrapper constructor and lowered by its destructor. It returns to 0 only when
  // the library has released every manager, context and service it was given.
  std::atomic<int> liveObjects{0};  // wrappers the library still holds

 private:
  std::mutex lock_;
  std::vector<Sent> sent_;
};

inline std::vector<BYTE> ArrayBytes(SAFEARRAY* a) {
  std::vector<BYTE> out;
  if (a == nullptr) return out;
  // These start values describe an empty array, so if a bound cannot be read the loop does not run
  // and the result is empty.
  LONG lb = 0, ub = -1;
  SafeArrayGetLBound(a, 1, &lb);
  SafeArrayGetUBound(a, 1, &ub);
  for (LONG i = lb; i <= ub; ++i) {
    BYTE b = 0;
    SafeArrayGetElement(a, &i, &b);
    out.push_back(b);
  }
  return out;
}

// Reference counting shared by the three recording classes. An object starts with one reference,
// which belongs to whoever created it, and inner_ holds the platform object until the wrapper
// goes. The destructor is protected, so outside code can end a wrapper only through Release.
template <class Itf>
class Wrapper : public Itf {
 public:
  explicit Wrapper(Itf* inner) : inner_(inner) { ++Recorder::Get().liveObjects; }
  ULONG AddRef() override { return ++refs_; }
  ULONG Release() override {
    // The count is kept in a local because no member may be read once the object has deleted
    // itself.
    const ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
  }

 protected:
  ~Wrapper() override { --Recorder::Get().liveObjects; }
  CComPtr<Itf> inner_;
  std::atomic<ULONG> refs_{1};
};

class RecordingService final : public Wrapper<IMbnDeviceService> {
 public:
  RecordingService(IMbnDeviceService* inner, std::u16string id) : Wrapper(inner), id_(std::move(id)) {}
  // Interfaces other than its own are refused rather than passed to inner_: a pointer to the
  // platform object would let later calls go past the recorder.
  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    if (riid == IID_IUnknown || riid == IID_IMbnDeviceService) {
      *ppv = static_cast<IMbnDeviceService*>(this);
      AddRef();
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  HRESULT QuerySupportedCommands(ULONG* r) override { return inner_->QuerySupportedCommands(r); }
  HRESULT OpenCommandSession(ULONG* r) override {
    // Recorded before the call is passed on, so the request is kept even when the platform refuses
    // it.
    Recorder::Get().Add({id_, "open", 0, {}});
    return inner_->OpenCommandSession(r);
  }
  HRESULT CloseCommandSession(ULONG* r) override {
    Recorder::Get().Add({id_, "close", 0, {}});
    return inner_->CloseCommandSession(r);
  }
  HRESULT SetCommand(ULONG c, SAFEARRAY* d, ULONG* r) override {
    // The bytes are copied before the call, but the entry is added after it because the request id
    // is known only then. Both happen inside the library's own call, so the entry is there by the
    // time SetCommand returns to it. A completion on another thread may still come before the
    // entry.
    std::vector<BYTE> bytes = ArrayBytes(d);
    const HRESULT hr = inner_->SetCommand(c, d, r);
    Recorder::Get().Add({id_, "set", c, std::move(bytes), r != nullptr ? *r : 0});
    return hr;
  }
  HRESULT QueryCommand(ULONG c, SAFEARRAY* d, ULONG* r) override {
    Recorder::Get().Add({id_, "query", c, ArrayBytes(d)});
    return inner_->QueryCommand(c, d, r);
  }
  HRESULT OpenDataSession(ULONG* r) override { return inner_->OpenDataSession(r); }
  HRESULT CloseDataSession(ULONG* r) override { return inner_->CloseDataSession(r); }
  HRESULT WriteData(SAFEARRAY* d, ULONG* r) override { return inner_->WriteData(d, r); }
  HRESULT get_InterfaceID(BSTR* v) override { return inner_->get_InterfaceID(v); }
  HRESULT get_DeviceServiceID(BSTR* v) override { return inner_->get_DeviceServiceID(v); }
  HRESULT get_IsCommandSessionOpen(BOOL* v) override { return inner_->get_IsCommandSessionOpen(v); }
  HRESULT get_IsDataSessionOpen(BOOL* v) override { return inner_->get_IsDataSessionOpen(v); }

 private:
  std::u16string id_;
};

class RecordingContext final : public Wrapper<IMbnDeviceServicesContext> {
 public:
  using Wrapper::Wrapper;
  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    if (riid == IID_IUnknown || riid == IID_IMbnDeviceServicesContext) {
      *ppv = static_cast<IMbnDeviceServicesContext*>(this);
      AddRef();
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  HRESULT EnumerateDeviceServices(SAFEARRAY** s) override { return inner_->EnumerateDeviceServices(s); }
  // The service is wrapped with the id it was asked for, and the wrapper's first reference passes
  // to the caller. On failure the caller gets null and the platform's result.
  HRESULT GetDeviceService(BSTR id, IMbnDeviceService** out) override {
    CComPtr<IMbnDeviceService> real;
    HRESULT hr = inner_->GetDeviceService(id, &real);
    *out = SUCCEEDED(hr) ? new RecordingService(real, std::u16string(id, SysStringLen(id))) : nullptr;
    return hr;
  }
  HRESULT get_MaxCommandSize(ULONG* v) override { return inner_->get_MaxCommandSize(v); }
  HRESULT get_MaxDataSize(ULONG* v) override { return inner_->get_MaxDataSize(v); }
};

// The platform's manager, made once before the recorder takes the class over.
inline CComPtr<IMbnDeviceServicesManager>& RealManager() {
  static CComPtr<IMbnDeviceServicesManager> manager;
  return manager;
}

class RecordingManager final : public Wrapper<IMbnDeviceServicesManager> {
 public:
  using Wrapper::Wrapper;
  // Asking for the manager gives this wrapper, so the contexts and services reached through it are
  // wrapped as well. Any other interface comes straight from the platform object.
  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    if (riid == IID_IUnknown || riid == IID_IMbnDeviceServicesManager) {
      *ppv = static_cast<IMbnDeviceServicesManager*>(this);
      AddRef();
      return S_OK;
    }
    // Connection points are the platform's own: completions reach the library's sink directly.
    return inner_->QueryInterface(riid, ppv);
  }
  HRESULT GetDeviceServicesContext(BSTR id, IMbnDeviceServicesContext** out) override {
    CComPtr<IMbnDeviceServicesContext> real;
    HRESULT hr = inner_->GetDeviceServicesContext(id, &real);
    *out = SUCCEEDED(hr) ? new RecordingContext(real) : nullptr;
    return hr;
  }
  // The maker registered for the manager's class. The new object starts at one reference,
  // QueryInterface raises it to two and Release brings it back to one, owned by the caller. If
  // QueryInterface fails, that Release frees the object.
  static HRESULT Create(REFIID riid, void** ppv) {
    auto* manager = new RecordingManager(RealManager());
    HRESULT hr = manager->QueryInterface(riid, ppv);
    manager->Release();
    return hr;
  }
};

// Sinks advised now on the platform manager's device-services connection point.
inline std::size_t AdvisedSinks() {
  CComPtr<IConnectionPointContainer> container;
  if (FAILED(RealManager().QueryInterface(&container))) return 0;
  CComPtr<IConnectionPoint> point;
  if (FAILED(container->FindConnectionPoint(IID_IMbnDeviceServicesEvents, &point))) return 0;
  return static_cast<ConnectionPoint*>(point.p)->SinkCount();
}

// The device-service completions that reach a sink of the test's own, advised beside the
// library's. A completion already on its way when the watch ends still holds a reference to the
// sink, so the sink is counted and freed by its last reference, not with the watch.
class CompletionSink final : public IMbnDeviceServicesEvents {
 public:
  // Ids are added by the thread that delivers completions while a test asks from its own, hence
  // the lock. The answer covers only completions that have arrived so far.
  bool SawSetCompletion(ULONG requestId) {
    std::lock_guard<std::mutex> hold(lock_);
    for (ULONG id : setCompletions_) {
      if (id == requestId) return true;
    }
    return false;
  }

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
    const ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
  }
  HRESULT OnQuerySupportedCommandsComplete(IMbnDeviceService*, SAFEARRAY*, HRESULT, ULONG) override { return S_OK; }
  HRESULT OnOpenCommandSessionComplete(IMbnDeviceService*, HRESULT, ULONG) override { return S_OK; }
  HRESULT OnCloseCommandSessionComplete(IMbnDeviceService*, HRESULT, ULONG) override { return S_OK; }
  // Keeps the id whatever the status says, so a set that completed with a failure counts as seen
  // too.
  HRESULT OnSetCommandComplete(IMbnDeviceService*, ULONG, SAFEARRAY*, HRESULT, ULONG requestID) override {
    std::lock_guard<std::mutex> hold(lock_);
    setCompletions_.push_back(requestID);
    return S_OK;
  }
  HRESULT OnQueryCommandComplete(IMbnDeviceService*, ULONG, SAFEARRAY*, HRESULT, ULONG) override { return S_OK; }
  HRESULT OnEventNotification(IMbnDeviceService*, ULONG, SAFEARRAY*) override { return S_OK; }
  HRESULT OnOpenDataSessionComplete(IMbnDeviceService*, HRESULT, ULONG) override { return S_OK; }
  HRESULT OnCloseDataSessionComplete(IMbnDeviceService*, HRESULT, ULONG) override { return S_OK; }
  HRESULT OnWriteDataComplete(IMbnDeviceService*, HRESULT, ULONG) override { return S_OK; }
  HRESULT OnReadData(IMbnDeviceService*, SAFEARRAY*) override { return S_OK; }
  HRESULT OnInterfaceStateChange(BSTR, MBN_DEVICE_SERVICES_INTERFACE_STATE) override { return S_OK; }

 private:
  // Private so that only Release can free the sink; a sink on the stack or a plain delete does not
  // compile.
  ~CompletionSink() = default;
  std::atomic<ULONG> refs_{1};
  std::mutex lock_;
  std::vector<ULONG> setCompletions_;
};

// Advises a CompletionSink for the watch's lifetime.
class CompletionWatch {
 public:
  // If a step fails, cookie_ stays 0 and the watch sees nothing, so a test should check Advised()
  // before it relies on a missing completion.
  CompletionWatch() : sink_(new CompletionSink) {
    CComPtr<IConnectionPointContainer> container;
    if (SUCCEEDED(RealManager().QueryInterface(&container))) container->FindConnectionPoint(IID_IMbnDeviceServicesEvents, &point_);
    if (point_) point_->Advise(sink_, &cookie_);
  }
  // Unadvise comes first so that no new completions are sent here; then the watch drops the
  // reference it got by creating the sink. sink_ is a plain pointer, so without this Release the
  // sink would never be freed.
  ~CompletionWatch() {
    if (point_ && cookie_ != 0) point_->Unadvise(cookie_);
    sink_->Release();
  }
  // A copy would withdraw the same cookie and release the same reference a second time.
  CompletionWatch(const CompletionWatch&) = delete;
  CompletionWatch& operator=(const CompletionWatch&) = delete;
  bool Advised() const { return cookie_ != 0; }
  bool SawSetCompletion(ULONG requestId) { return sink_->SawSetCompletion(requestId); }

 private:
  CompletionSink* sink_;
  CComPtr<IConnectionPoint> point_;
  DWORD cookie_ = 0;
};

// ---- The library -----------------------------------------------------------------------------

struct Library {
  HMODULE module = nullptr;
  AtSendInterfaceFn AtSend = nullptr;
  LONG (*EnumInterface)(LONG*, _MBIMIDS*) = nullptr;
  LONG (*ConnectInterface)(const WCHAR*) = nullptr;
  int (*DisconnectInterface)() = nullptr;
  LONG (*OpenCommandSession)(const WCHAR*) = nullptr;
  int (*CloseCommandSession)(const WCHAR*) = nullptr;
  LONG (*QueryCommand)(const WCHAR*, const WCHAR*, ULONG, ULONG, BYTE*, ULONG*, BYTE*) = nullptr;
  LONG (*SetCommand)(const WCHAR*, const WCHAR*, ULONG, ULONG, BYTE*, ULONG*, BYTE*) = nullptr;
};

inline Library& Lib() {
  static Library lib;
  return lib;
}

// An ASSERT leaves only the function it stands in, so after a missing export SetUp goes on to the
// next Bind and reports every missing name. The failure is still fatal, and googletest then runs
// no tests.
template <class Fn>
void Bind(Fn*& out, const char* name) {
  out = reinterpret_cast<Fn*>(GetProcAddress(Lib().module, name));
  ASSERT_NE(out, nullptr) << name;
}

// One laptop and daemon for the whole program; the library loaded once, as its callers keep it.
class SarLaptop : public ::testing::Environment {
 public:
  explicit SarLaptop(std::string laptop) : laptop_(std::move(laptop)) {}
  // The order matters: the laptop and its daemon come first, then COM, the platform's manager, the
  // recorder and last the library. The recorder is thus in place before any library code runs.
  void SetUp() override {
    TheLaptop() = std::make_unique<testsupport::Laptop>(laptop_);
    ASSERT_TRUE(TheLaptop()->Ok());
    ASSERT_EQ(TheLaptop()->Up("--no-autostart"), 0);
    ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
    // This must come before the registration below. Afterwards the same call would reach
    // RecordingManager::Create, which would wrap a manager that is still empty.
    ASSERT_EQ(RealManager().CoCreateInstance(CLSID_MbnDeviceServicesManager), S_OK);
    RegisterComClass(CLSID_MbnDeviceServicesManager, &RecordingManager::Create);

    Lib().module = LoadLibraryA("OrvikSarDll.dll");
    ASSERT_NE(Lib().module, nullptr);
    Bind(Lib().AtSend, kAtSendInterfaceExport);
    Bind(Lib().EnumInterface, sarmbim::kEnumInterfaceExport);
    Bind(Lib().ConnectInterface, sarmbim::kConnectInterfaceExport);
    Bind(Lib().DisconnectInterface, sarmbim::kDisconnectInterfaceExport);
    Bind(Lib().OpenCommandSession, sarmbim::kOpenCommandSessionExport);
    Bind(Lib().CloseCommandSession, sarmbim::kCloseCommandSessionExport);
    Bind(Lib().QueryCommand, sarmbim::kQueryCommandExport);
    Bind(Lib().SetCommand, sarmbim::kSetCommandExport);
  }
  // Only the laptop goes; the library is not freed here.
  void TearDown() override { TheLaptop().reset(); }

 private:
  std::string laptop_;
};

// The clock of this process (the library's waits) while it lives; the daemon keeps the laptop's
// (0.01), by which fault delays count. At kRoomyScale a 5000 ms completion wait takes 500 ms real,
// room for an answer on a loaded machine; waits that are meant to run out use the laptop's scale.
inline constexpr char kRoomyScale[] = "0.1";
inline constexpr char kLaptopScale[] = "0.01";
class ClientScale {
 public:
  explicit ClientScale(const char* scale) { TheLaptop()->SetTimeScale(scale); }
  ~ClientScale() { TheLaptop()->SetTimeScale(kLaptopScale); }
  ClientScale(const ClientScale&) = delete;
  ClientScale& operator=(const ClientScale&) = delete;
};

// ---- Laptop state ----------------------------------------------------------------------------

inline void WriteFaults(const std::string& rules) {
  std::ofstream out(Root() / "faults.rules", std::ios::trunc);
  out << rules;
  out.close();
  EXPECT_EQ(Testbed("faults load"), 0);
}

inline fs::path NvmFile() { return Root() / "modem" / "nvm_103d0000.bin"; }

// A missing file gives an empty vector, which a comparison with an expected item then reports.
inline std::vector<BYTE> ReadNvm() {
  std::ifstream in(NvmFile(), std::ios::binary);
  return std::vector<BYTE>(std::istreambuf_iterator<char>(in), {});
}

// Replaces the item's file as a whole, then has the modem reload. As with the fault rules, the
// close must come before the command.
inline void WriteNvm(const std::vector<BYTE>& bytes) {
  fs::create_directories(NvmFile().parent_path());
  std::ofstream out(NvmFile(), std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  out.close();
  EXPECT_EQ(Testbed("modem reload"), 0);
}

inline const char* kSarKey = "SOFTWARE\\OEM\\Tessari\\SAR";

// A registry value of the library: nothing when absent.
inline std::optional<DWORD> RegValue(const char* name) {
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kSarKey, 0, KEY_READ, &key) != ERROR_SUCCESS) return std::nullopt;
  DWORD value = 0, size = sizeof(value), type = 0;
  LSTATUS s = RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(&value), &size);
  RegCloseKey(key);
  if (s != ERROR_SUCCESS) return std::nullopt;
  return value;
}

// Sets (or, with nothing, deletes) a registry value of the library.
inline void SetRegValue(const char* name, std::optional<DWORD> value) {
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, kSarKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  if (value) {
    RegSetValueExA(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&*value), sizeof(DWORD));
  } else {
    RegDeleteValueA(key, name);
  }
  RegCloseKey(key);
}

// The modem's trace: the size now, and the (channel, command) of each line written after it.
inline fs::path TraceFile() { return Root() / "trace" / "modem.log"; }
// A trace that does not exist yet counts as size 0, so TraceSince then reads it from its start.
inline std::uintmax_t TraceMark() {
  std::error_code ec;
  const auto size = fs::file_size(TraceFile(), ec);
  return ec ? 0 : size;
}
inline std::vector<std::string> TraceSince(std::uintmax_t mark) {
  std::ifstream in(TraceFile(), std::ios::binary);
  in.seekg(static_cast<std::streamoff>(mark));
  std::vector<std::string> out;
  std::string line;
  while (std::getline(in, line)) {
    // time, channel, command, answer, fault
    const auto a = line.find('\t');
    // A missing tab is carried on as npos, so a line with fewer than three tabs is skipped. In
    // "t\tA\tB\tok" the tabs are at 1, 3 and 5, and substr(2, 3) gives "A\tB", with the tab kept
    // between channel and command.
    const auto b = a == std::string::npos ? a : line.find('\t', a + 1);
    const auto c = b == std::string::npos ? b : line.find('\t', b + 1);
    if (c != std::string::npos) out.push_back(line.substr(a + 1, c - a - 1));
  }
  return out;
}

// ---- Calling AtSendInterface ---------------------------------------------------------------------

struct Answer {
  LONG result = 0;
  std::u16string text;
  DWORD length = 0;
  std::vector<WCHAR> buffer;  // the whole 4096 characters the caller got
};

// Both outputs start with values that show whether the library wrote them: 0xDEAD in the length
// and 0x7777 in the buffer. The eight extra characters, 4096 to 4103, must still hold 0x7777
// afterwards; Send does not check this but returns the buffer so that a test can. The text ends at
// the first zero character.
inline Answer Send(const std::u16string& line, BodySarPowerTable* table = nullptr) {
  Answer a;
  a.buffer.assign(sarmbim::kAnswerChars + 8, 0x7777);  // a guard after the 4096 characters
  a.length = 0xDEAD;
  a.result = Lib().AtSend(line.c_str(), a.buffer.data(), &a.length, table);
  a.text = std::u16string(a.buffer.data());
  return a;
}

inline std::string Narrow(const std::u16string& s) { return ToAnsi(s); }

// Lowest byte first, four bytes a value: 0x103d0000 becomes 00 00 3d 10 and 1448 becomes a8 05 00
// 00.
inline std::vector<BYTE> Le32s(std::initializer_list<ULONG> values) {
  std::vector<BYTE> out;
  for (ULONG v : values) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<BYTE>(v >> (8 * i)));
  }
  return out;
}

// The line is padded with zeros to 4096 bytes: "AT\r\n" gives its 4 bytes and 4092 zeros. A longer
// line would be cut to 4096.
inline std::vector<BYTE> TunnelBytes(const std::string& line) {
  std::vector<BYTE> out(line.begin(), line.end());
  out.resize(4096, 0);
  return out;
}

// Threads of this process now.
inline std::size_t ThreadCount() {
  std::size_t n = 0;
  for ([[maybe_unused]] auto& e : fs::directory_iterator("/proc/self/task")) ++n;
  return n;
}

}  // namespace sartest
