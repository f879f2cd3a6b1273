// Measures, on a running testbed laptop with the service started:
//  1. the floor: what the least a change can cost on this testbed. A probe thread of this program
//     waits for a registry change notification (the same file-change wake the service's watcher
//     gets), then opens a command session on the modem's SAR service, sets the SAR configuration and
//     closes the session. Timed from the registry write to the SAR command showing in the modem's
//     trace, seen the same way as for a change;
//  2. the change latency: the power-management service's notification value is written here
//     (after the driver's state, as the power-management service does) and the modem's trace is
//     watched for the SAR command that the service sends.
// Both are timed on this program's monotonic clock: the registry write, then the wake on the trace
// file's modification that brings the command's line (sub-millisecond; the trace's own time stamps
// have milliseconds only). Prints the median and 90th percentile of each and their ratio.
//
// usage: bench_dpr_latency CHANGES [PROBES]   (TESTBED_ROOT names the laptop)
#include <sys/inotify.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "plat/atl.h"
#include "plat/com.h"
#include "plat/handles.h"
#include "plat/mbn.h"
#include "plat/registry.h"
#include "plat/sync.h"
#include "protocol/ini.h"
#include "protocol/layout.h"

using namespace std::chrono;

namespace {

const char kNotificationKey[] = "SYSTEM\\CurrentControlSet\\Services\\ZQXPMSVC\\Parameters\\Notification";
const char kProbeKey[] = "SOFTWARE\\VelmarBench\\Probe";
const char16_t kSarService[] = u"{68223D04-9F6C-4E0F-822D-28441FB72340}";

// Watches the modem's trace for the next "sar set" line, waking on the file's modifications.
class TraceWatch {
 public:
  explicit TraceWatch(std::filesystem::path trace) : trace_(std::move(trace)) {
    fd_ = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    if (fd_ >= 0) inotify_add_watch(fd_, trace_.c_str(), IN_MODIFY);
  }
  ~TraceWatch() {
    if (fd_ >= 0) ::close(fd_);
  }
  bool Ok() const { return fd_ >= 0; }
  // Skips what the trace holds now.
  void Mark() {
    Drain();
    offset_ = std::filesystem::exists(trace_) ? static_cast<std::streamoff>(std::filesystem::file_size(trace_)) : 0;
  }
  // Waits up to 5 s for a "sar set" line after the mark; the monotonic time it was seen, or none.
  std::optional<steady_clock::time_point> WaitForSarSet() {
    const auto end = steady_clock::now() + seconds(5);
    for (;;) {
      if (Scan()) return steady_clock::now();
      const auto left = duration_cast<milliseconds>(end - steady_clock::now()).count();
      if (left <= 0) return std::nullopt;
      pollfd p{fd_, POLLIN, 0};
      ::poll(&p, 1, static_cast<int>(left));
      Drain();
    }
  }

 private:
  void Drain() {
    char buf[4096];
    while (::read(fd_, buf, sizeof buf) > 0) {
    }
  }
  bool Scan() {
    std::ifstream in(trace_, std::ios::binary);
    in.seekg(offset_);
    std::string line;
    while (std::getline(in, line)) {
      if (in.eof()) break;  // a line still being written
      offset_ = in.tellg();
      if (line.find("\tsar\tset ") != std::string::npos) return true;
    }
    return false;
  }
  std::filesystem::path trace_;
  std::streamoff offset_ = 0;
  int fd_ = -1;
};

// Completions of the probe's device-service calls, by request id.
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
  plat::ULONG AddRef() override { return 2; }
  plat::ULONG Release() override { return 1; }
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
  std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<plat::ULONG> done_;
  std::vector<plat::ULONG> failed_;
};

plat::SAFEARRAY* SarSet(std::uint32_t index) {
  // mode 1, back-off status 1, one element at offset 20 of 8 bytes: antenna 0, back-off index.
  const std::uint32_t words[] = {1, 1, 1, 20, 8, 0, index};
  plat::SAFEARRAY* a = plat::SafeArrayCreateVector(plat::VT_UI1, 0, sizeof words);
  std::memcpy(a->pvData, words, sizeof words);  // little-endian, as the wire is
  return a;
}

// The floor probe: on each registry change, open + set + close on the SAR service.
struct Probe {
  plat::HANDLE changed = nullptr;
  plat::HANDLE ready = nullptr;
  std::atomic<bool> stop{false};
  std::atomic<int> failures{0};
  int rounds = 0;

  void Run(plat::HKEY key) {
    plat::CoInitializeEx(nullptr, plat::COINIT_MULTITHREADED);
    plat::CComPtr<plat::IMbnInterfaceManager> interfaces;
    plat::CComPtr<plat::IMbnDeviceServicesManager> services;
    plat::CComPtr<plat::IMbnDeviceServicesContext> context;
    plat::CComPtr<plat::IMbnDeviceService> sar;
    plat::CComPtr<plat::IConnectionPoint> point;
    ProbeSink sink;
    plat::DWORD cookie = 0;
    plat::SAFEARRAY* list = nullptr;
    bool ok = interfaces.CoCreateInstance(plat::CLSID_MbnInterfaceManager) == plat::S_OK &&
              interfaces->GetInterfaces(&list) == plat::S_OK && list != nullptr && list->rgsabound[0].cElements > 0;
    plat::BSTR interfaceId = nullptr;
    if (ok) {
      auto* first = static_cast<plat::IUnknown**>(list->pvData)[0];
      plat::CComPtr<plat::IMbnInterface> itf;
      ok = first->QueryInterface(plat::IID_IMbnInterface, reinterpret_cast<void**>(&itf.p)) == plat::S_OK &&
           itf->get_InterfaceID(&interfaceId) == plat::S_OK;
    }
    if (list != nullptr) plat::SafeArrayDestroy(list);
    if (ok) {
      plat::CComPtr<plat::IConnectionPointContainer> container;
      ok = services.CoCreateInstance(plat::CLSID_MbnDeviceServicesManager) == plat::S_OK &&
           services.QueryInterface(&container) == plat::S_OK &&
           container->FindConnectionPoint(plat::IID_IMbnDeviceServicesEvents, &point.p) == plat::S_OK &&
           point->Advise(&sink, &cookie) == plat::S_OK &&
           services->GetDeviceServicesContext(interfaceId, &context.p) == plat::S_OK &&
           context->GetDeviceService(plat::CComBSTR(kSarService), &sar.p) == plat::S_OK;
    }
    plat::SysFreeString(interfaceId);
    if (!ok) failures = -1;
    while (ok && !stop) {
      plat::RegNotifyChangeKeyValue(key, plat::FALSE, plat::REG_NOTIFY_CHANGE_LAST_SET, changed, plat::TRUE);
      plat::SetEvent(ready);
      if (plat::WaitForSingleObject(changed, 10000) != plat::WAIT_OBJECT_0 || stop) break;
      plat::ULONG id = 0;
      bool round = sar->OpenCommandSession(&id) == plat::S_OK && sink.Wait(id);
      plat::SAFEARRAY* set = SarSet(static_cast<std::uint32_t>(rounds++ % 2));
      round = round && sar->SetCommand(1, set, &id) == plat::S_OK && sink.Wait(id);
      plat::SafeArrayDestroy(set);
      round = sar->CloseCommandSession(&id) == plat::S_OK && sink.Wait(id) && round;
      if (!round) ++failures;
    }
    if (point) point->Unadvise(cookie);
    plat::SetEvent(ready);
  }
};

double Percentile(std::vector<double> values, double p) {
  std::sort(values.begin(), values.end());
  const size_t at = std::min(values.size() - 1, static_cast<size_t>(p * static_cast<double>(values.size())));
  return values[at];
}

void Report(const char* what, const std::vector<double>& ms) {
  std::printf("%s: median %.2f ms, 90th percentile %.2f ms, best %.2f ms over %zu\n", what, Percentile(ms, 0.5),
              Percentile(ms, 0.9), Percentile(ms, 0.0), ms.size());
}

std::vector<double> MeasureFloor(int probes, TraceWatch& watch) {
  std::vector<double> out;
  plat::HKEY key = nullptr;
  if (plat::RegCreateKeyExA(plat::HKEY_LOCAL_MACHINE, kProbeKey, 0, nullptr, 0, plat::KEY_ALL_ACCESS, nullptr, &key,
                            nullptr) != 0) {
    std::fprintf(stderr, "bench: cannot make the probe's key\n");
    return out;
  }
  Probe probe;
  probe.changed = plat::CreateEventA(nullptr, plat::FALSE, plat::FALSE, nullptr);
  probe.ready = plat::CreateEventA(nullptr, plat::FALSE, plat::FALSE, nullptr);
  std::thread worker([&] { probe.Run(key); });
  plat::DWORD value = 0;
  for (int i = 0; i < probes; ++i) {
    if (plat::WaitForSingleObject(probe.ready, 10000) != plat::WAIT_OBJECT_0 || probe.failures < 0) break;
    watch.Mark();
    ++value;
    const auto written = steady_clock::now();
    plat::RegSetValueExA(key, "Round", 0, plat::REG_DWORD, reinterpret_cast<const plat::BYTE*>(&value), sizeof value);
    auto seen = watch.WaitForSarSet();
    if (seen) out.push_back(duration<double, std::milli>(*seen - written).count());
  }
  probe.stop = true;
  plat::SetEvent(probe.changed);
  worker.join();
  if (probe.failures != 0) std::fprintf(stderr, "bench: %d probe rounds failed\n", probe.failures.load());
  plat::RegCloseKey(key);
  plat::RegDeleteKeyA(plat::HKEY_LOCAL_MACHINE, kProbeKey);
  plat::CloseHandle(probe.changed);
  plat::CloseHandle(probe.ready);
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  int changes = argc > 1 ? std::atoi(argv[1]) : 200;
  int probes = argc > 2 ? std::atoi(argv[2]) : 100;
  const char* root = std::getenv("TESTBED_ROOT");
  if (!root || changes < 1 || probes < 1) {
    std::fprintf(stderr, "usage: TESTBED_ROOT=LAPTOP bench_dpr_latency CHANGES [PROBES]\n");
    return 2;
  }
  TraceWatch watch(testbed::layout::ModemTrace(root));
  if (!watch.Ok()) {
    std::fprintf(stderr, "bench: cannot watch the modem's trace\n");
    return 1;
  }
  const auto driver = testbed::layout::DriverStateFile(root);
  plat::HKEY key = nullptr;
  if (plat::RegOpenKeyExA(plat::HKEY_LOCAL_MACHINE, kNotificationKey, 0, plat::KEY_ALL_ACCESS, &key) != 0) {
    std::fprintf(stderr, "bench: the laptop has no notification key\n");
    return 1;
  }

  const std::vector<double> floor = MeasureFloor(probes, watch);

  plat::DWORD value = 0;
  plat::DWORD size = sizeof(value);
  plat::RegQueryValueExA(key, "Type2", nullptr, nullptr, reinterpret_cast<plat::BYTE*>(&value), &size);
  std::vector<double> latencies;
  for (int i = 0; i < changes; ++i) {
    const bool near = i % 2 == 0;
    auto state = testbed::IniFile::Load(driver).value_or(testbed::IniFile());
    state.Set("driver", "near", near ? "1" : "0");
    state.SaveAtomically(driver);
    watch.Mark();
    value ^= near ? 0x2000000u : 0x4000000u;
    const auto written = steady_clock::now();
    plat::RegSetValueExA(key, "Type2", 0, plat::REG_DWORD, reinterpret_cast<const plat::BYTE*>(&value), sizeof(value));
    auto seen = watch.WaitForSarSet();
    if (!seen) {
      std::printf("change %d (%s): no command reached the modem\n", i + 1, near ? "near" : "gone");
      continue;
    }
    const double ms = duration<double, std::milli>(*seen - written).count();
    latencies.push_back(ms);
    std::printf("change %d (%s): %.2f ms\n", i + 1, near ? "near" : "gone", ms);
    std::this_thread::sleep_for(milliseconds(30));  // let the service finish the change (close, log)
  }
  plat::RegCloseKey(key);
  if (floor.empty()) std::printf("floor: not measured (the probe could not reach the modem)\n");
  if (latencies.empty()) return 1;
  if (!floor.empty()) Report("floor (registry wake + open, set, close)", floor);
  Report("proximity change to SAR command", latencies);
  if (!floor.empty()) {
    std::printf("ratio of the medians: %.2f\n", Percentile(latencies, 0.5) / Percentile(floor, 0.5));
  }
  return 0;
}
