// Measures, on a running testbed laptop with the service started, in turns (one round of each in
// a row, each 30 ms after the one before, so that all three meet the machine alike):
//  1. the floor: the least a change can cost on this testbed. A probe thread of this program
//     waits for a registry change notification (the same file-change wake the service's watcher
//     gets), then opens a command session on the modem's SAR service, sets the SAR configuration and
//     closes the session;
//  2. the road: a second probe thread that, on its registry wake, makes the platform calls the
//     service's road makes for one change, without the service's logic: two power-driver queries
//     and a device listing, the readiness sessions before each of the two AT lines, the registry
//     read and write, the SAR set in its own session, the settings reads and the log lines;
//  3. the change: the power-management service's notification value is written here (after the
//     driver's state, as the power-management service does) and the modem's trace is watched for
//     the SAR command that the service sends.
// Each is timed on this program's monotonic clock: the registry write, then the wake on the trace
// file's modification that brings the command's line (sub-millisecond; the trace's own time stamps
// have milliseconds only). Prints the median and 90th percentile of each, the change's median
// against the floor's and the road's, and the load average before and after.
//
// usage: bench_dpr_latency CHANGES [PROBES]   (TESTBED_ROOT names the laptop; PROBES rounds of
// the floor and of the road, in turns with the first PROBES changes; 0: the changes alone)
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
#include <functional>
#include <optional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "plat/atl.h"
#include "plat/clock.h"
#include "plat/com.h"
#include "plat/devices.h"
#include "plat/files.h"
#include "plat/handles.h"
#include "plat/mbn.h"
#include "plat/misc.h"
#include "plat/profile.h"
#include "plat/registry.h"
#include "plat/sync.h"
#include "protocol/ini.h"
#include "protocol/layout.h"
#include "service_link.h"

using namespace std::chrono;
using bench::ServiceLink;

namespace {

const char kNotificationKey[] = "SYSTEM\\CurrentControlSet\\Services\\ZQXPMSVC\\Parameters\\Notification";
const char kProbeKey[] = "SOFTWARE\\VelmarBench\\Probe";
const char kRoadProbeKey[] = "SOFTWARE\\VelmarBench\\Road";
const char16_t kSarService[] = u"{68223D04-9F6C-4E0F-822D-28441FB72340}";

// Watches the modem's trace for the next "sar set" line, waking on the file's modifications.
class TraceWatch {
 public:
  // The trace's folder is watched, so a trace moved aside at its cap and begun again is followed.
  explicit TraceWatch(std::filesystem::path trace) : trace_(std::move(trace)) {
    fd_ = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    if (fd_ >= 0 && inotify_add_watch(fd_, trace_.parent_path().c_str(), IN_MODIFY | IN_CREATE | IN_MOVED_TO) < 0) {
      ::close(fd_);
      fd_ = -1;
    }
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
    std::error_code ec;
    const auto size = std::filesystem::file_size(trace_, ec);
    if (!ec && static_cast<std::streamoff>(size) < offset_) offset_ = 0;  // moved aside and begun again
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

// The SAR configuration set: mode 1, back-off status 1, one element at offset 20 of 8 bytes:
// antenna 0, back-off index.
bool SarSet(ServiceLink& link, std::uint32_t index) {
  const std::uint32_t words[] = {1, 1, 1, 20, 8, 0, index};
  return link.Set(1, words, sizeof words);  // little-endian, as the wire is
}

// The floor: open + set + close.
bool FloorRound(ServiceLink& link, std::uint32_t index) {
  bool ok = link.Session(true) && SarSet(link, index);
  return link.Session(false) && ok;
}

// The service's road for one change, as platform calls: what the service and the DPR API library
// ask of the platform, without deciding anything.
class Road {
 public:
  explicit Road(const std::string& laptopRoot) : logFile_(laptopRoot + "/bench_road.log") {
    log_ = std::fopen(logFile_.c_str(), "a");
    plat::HKEY key = nullptr;
    keyMade_ = plat::RegCreateKeyExA(plat::HKEY_LOCAL_MACHINE, kRoadKey, 0, nullptr, 0, plat::KEY_ALL_ACCESS, nullptr,
                                     &key, nullptr) == 0;
    if (keyMade_) plat::RegCloseKey(key);
  }
  ~Road() {
    if (log_ != nullptr) std::fclose(log_);
    std::remove(logFile_.c_str());
    if (keyMade_) plat::RegDeleteKeyA(plat::HKEY_LOCAL_MACHINE, kRoadKey);
  }
  bool Ok() const { return log_ != nullptr && keyMade_; }

  bool Round(ServiceLink& link, std::uint32_t index) {
    Lines(6);
    bool ok = DriverQuery() && DriverQuery();
    Lines(4);
    ok = DeviceListing() && ok;
    Settings(11);
    Lines(8);
    ok = Ready(link) && ok;  // the readiness check before "AT+BODYSARON?"
    Settings(6);
    ok = RegistryRead() && ok;
    Lines(3);
    Settings(14);
    ok = Ready(link) && ok;  // and before "AT+BODYSARON=1"
    Settings(6);
    Lines(12);
    ok = link.Session(true) && ok;
    Lines(2);
    ok = SarSet(link, index) && ok;
    Lines(8);
    ok = link.Session(false) && ok;
    Lines(2);
    ok = RegistryWrite(index) && ok;
    Lines(6);
    return ok;
  }

 private:
  // Two interface look-ups and two sessions opened and closed, as the readiness check makes them.
  bool Ready(ServiceLink& link) {
    bool ok = true;
    for (int i = 0; i < 2; ++i) {
      plat::BSTR id = nullptr;
      ok = link.FirstInterface(&id) && ok;
      plat::SysFreeString(id);
      Lines(3);
      ok = link.Session(true) && ok;
      Lines(2);
      ok = link.Session(false) && ok;
      Lines(2);
    }
    return ok;
  }
  static bool DriverQuery() {
    plat::HANDLE device = plat::CreateFileA("\\\\.\\ZQXPMDRV", plat::GENERIC_READ | plat::GENERIC_WRITE,
                                            plat::FILE_SHARE_READ, nullptr, plat::OPEN_EXISTING, 0, nullptr);
    if (device == plat::INVALID_HANDLE_VALUE) return false;
    plat::DWORD in = 0, out = 0, returned = 0;
    const bool ok = plat::DeviceIoControl(device, 0x222690, &in, sizeof in, &out, sizeof out, &returned, nullptr);
    plat::CloseHandle(device);
    return ok;
  }
  static bool DeviceListing() {
    plat::HDEVINFO list =
        plat::SetupDiGetClassDevsA(nullptr, nullptr, nullptr, plat::DIGCF_ALLCLASSES | plat::DIGCF_PRESENT);
    if (list == plat::INVALID_HANDLE_VALUE) return false;
    plat::SP_DEVINFO_DATA device{};
    device.cbSize = sizeof device;
    for (plat::DWORD i = 0; plat::SetupDiEnumDeviceInfo(list, i, &device); ++i) {
    }
    plat::SetupDiDestroyDeviceInfoList(list);
    return true;
  }
  static bool RegistryRead() {
    plat::HKEY key = nullptr;
    if (plat::RegOpenKeyExA(plat::HKEY_LOCAL_MACHINE, kRoadKey, 0, plat::KEY_READ, &key) != 0) return false;
    plat::DWORD value = 0, size = sizeof value;
    plat::RegQueryValueExA(key, "BodySarON", nullptr, nullptr, reinterpret_cast<plat::BYTE*>(&value), &size);
    plat::RegCloseKey(key);
    return true;
  }
  static bool RegistryWrite(plat::DWORD value) {
    plat::HKEY key = nullptr;
    if (plat::RegOpenKeyExA(plat::HKEY_LOCAL_MACHINE, kRoadKey, 0, plat::KEY_ALL_ACCESS, &key) != 0) return false;
    const bool ok = plat::RegSetValueExA(key, "BodySarON", 0, plat::REG_DWORD,
                                         reinterpret_cast<const plat::BYTE*>(&value), sizeof value) == 0;
    plat::RegCloseKey(key);
    return ok;
  }
  static void Settings(int reads) {
    char value[260];
    for (int i = 0; i < reads; ++i) {
      plat::GetPrivateProfileStringA("BASE_CONFIG", "LOG_LV", "", value, sizeof value, kSettings);
    }
  }
  // Log lines as the programs write them: one write each, with a time stamp.
  void Lines(int count) {
    for (int i = 0; i < count; ++i) {
      plat::SYSTEMTIME now{};
      plat::GetLocalTime(&now);
      std::fprintf(log_, "%04d-%02d-%02d\t%02d:%02d:%02d.%03d\tRoad: line %d of the change's log\n", now.wYear,
                   now.wMonth, now.wDay, now.wHour, now.wMinute, now.wSecond, now.wMilliseconds, i);
      std::fflush(log_);
    }
  }
  static constexpr char kRoadKey[] = "SOFTWARE\\OEM\\VelmarBench\\SAR";
  static constexpr char kSettings[] = "C:\\Program Files\\Velmar\\DPR\\qzconfig.ini";
  std::string logFile_;
  std::FILE* log_ = nullptr;
  bool keyMade_ = false;
};

// A probe thread: on each change of its registry key, one round.
struct Probe {
  plat::HKEY key = nullptr;
  plat::HANDLE changed = nullptr;
  plat::HANDLE ready = nullptr;
  std::atomic<bool> stop{false};
  std::atomic<int> failures{0};
  std::function<bool(ServiceLink&, std::uint32_t)> round;
  std::thread worker;

  bool Start(const char* keyName, std::function<bool(ServiceLink&, std::uint32_t)> what) {
    if (plat::RegCreateKeyExA(plat::HKEY_LOCAL_MACHINE, keyName, 0, nullptr, 0, plat::KEY_ALL_ACCESS, nullptr, &key,
                              nullptr) != 0) {
      return false;
    }
    round = std::move(what);
    changed = plat::CreateEventA(nullptr, plat::FALSE, plat::FALSE, nullptr);
    ready = plat::CreateEventA(nullptr, plat::FALSE, plat::FALSE, nullptr);
    worker = std::thread([this] { Run(); });
    return true;
  }
  // Waits until the probe listens for its next wake; false when it cannot work.
  bool Ready() { return plat::WaitForSingleObject(ready, 10000) == plat::WAIT_OBJECT_0 && failures >= 0; }
  void Wake(plat::DWORD value) {
    plat::RegSetValueExA(key, "Round", 0, plat::REG_DWORD, reinterpret_cast<const plat::BYTE*>(&value), sizeof value);
  }
  void Stop(const char* keyName) {
    stop = true;
    plat::SetEvent(changed);
    if (worker.joinable()) worker.join();
    plat::RegCloseKey(key);
    plat::RegDeleteKeyA(plat::HKEY_LOCAL_MACHINE, keyName);
    plat::CloseHandle(changed);
    plat::CloseHandle(ready);
  }

  void Run() {
    plat::CoInitializeEx(nullptr, plat::COINIT_MULTITHREADED);
    ServiceLink link;
    const bool ok = link.Open(kSarService);
    if (!ok) failures = -1;
    for (std::uint32_t rounds = 0; ok && !stop; ++rounds) {
      plat::RegNotifyChangeKeyValue(key, plat::FALSE, plat::REG_NOTIFY_CHANGE_LAST_SET, changed, plat::TRUE);
      plat::SetEvent(ready);
      if (plat::WaitForSingleObject(changed, plat::INFINITE) != plat::WAIT_OBJECT_0 || stop) break;
      if (!round(link, rounds % 2)) ++failures;
    }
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

std::string LoadAverage() {
  std::ifstream in("/proc/loadavg");
  std::string one, five;
  in >> one >> five;
  return one + " " + five;
}

}  // namespace

int main(int argc, char** argv) {
  int changes = argc > 1 ? std::atoi(argv[1]) : 200;
  int probes = argc > 2 ? std::atoi(argv[2]) : 100;
  const char* root = std::getenv("TESTBED_ROOT");
  if (!root || changes < 1 || probes < 0) {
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
  Road road(root);
  Probe floorProbe, roadProbe;
  if (!road.Ok() || !floorProbe.Start(kProbeKey, FloorRound) ||
      !roadProbe.Start(kRoadProbeKey, [&road](ServiceLink& link, std::uint32_t index) { return road.Round(link, index); })) {
    std::fprintf(stderr, "bench: cannot make the probes' keys\n");
    return 1;
  }
  const std::string loadBefore = LoadAverage();

  // One round: the registry write, then the SAR command's line in the trace; then the pause.
  auto timed = [&](auto write) -> std::optional<double> {
    watch.Mark();
    const auto written = steady_clock::now();
    write();
    auto seen = watch.WaitForSarSet();
    std::this_thread::sleep_for(milliseconds(30));  // let the round finish (close, log) before the next
    if (!seen) return std::nullopt;
    return duration<double, std::milli>(*seen - written).count();
  };
  std::vector<double> floor, roads, latencies;
  plat::DWORD value = 0;
  plat::DWORD size = sizeof(value);
  plat::RegQueryValueExA(key, "Type2", nullptr, nullptr, reinterpret_cast<plat::BYTE*>(&value), &size);
  // The first change turns the reduction the other way from where the service left it (a change to
  // the state the service already applied sends nothing).
  int first = 0;
  plat::HKEY sar = nullptr;
  if (plat::RegOpenKeyExA(plat::HKEY_LOCAL_MACHINE, "SOFTWARE\\OEM\\Tessari\\SAR", 0, plat::KEY_READ, &sar) == 0) {
    plat::DWORD on = 0, onSize = sizeof on;
    if (plat::RegQueryValueExA(sar, "BodySarON", nullptr, nullptr, reinterpret_cast<plat::BYTE*>(&on), &onSize) == 0 &&
        on != 0) {
      first = 1;
    }
    plat::RegCloseKey(sar);
  }
  for (int i = 0; i < std::max(changes, probes); ++i) {
    if (i < probes) {
      if (floorProbe.Ready()) {
        if (auto ms = timed([&] { floorProbe.Wake(static_cast<plat::DWORD>(i)); })) floor.push_back(*ms);
      }
      if (roadProbe.Ready()) {
        if (auto ms = timed([&] { roadProbe.Wake(static_cast<plat::DWORD>(i)); })) roads.push_back(*ms);
      }
    }
    if (i >= changes) continue;
    const bool near = (i + first) % 2 == 0;
    auto state = testbed::IniFile::Load(driver).value_or(testbed::IniFile());
    state.Set("driver", "near", near ? "1" : "0");
    state.SaveAtomically(driver);
    value ^= near ? 0x2000000u : 0x4000000u;
    auto ms = timed([&] {
      plat::RegSetValueExA(key, "Type2", 0, plat::REG_DWORD, reinterpret_cast<const plat::BYTE*>(&value),
                           sizeof(value));
    });
    if (!ms) {
      std::printf("change %d (%s): no command reached the modem\n", i + 1, near ? "near" : "gone");
      continue;
    }
    latencies.push_back(*ms);
    std::printf("change %d (%s): %.2f ms\n", i + 1, near ? "near" : "gone", *ms);
  }
  const std::string loadAfter = LoadAverage();
  floorProbe.Stop(kProbeKey);
  roadProbe.Stop(kRoadProbeKey);
  plat::RegCloseKey(key);
  if (floorProbe.failures != 0) std::fprintf(stderr, "bench: %d floor rounds failed\n", floorProbe.failures.load());
  if (roadProbe.failures != 0) std::fprintf(stderr, "bench: %d road rounds failed\n", roadProbe.failures.load());
  std::printf("load average (1 and 5 min): %s before, %s after\n", loadBefore.c_str(), loadAfter.c_str());
  if (probes > 0 && floor.empty()) std::printf("floor: not measured (the probe could not reach the modem)\n");
  if (probes > 0 && roads.empty()) std::printf("road: not measured (the probe could not reach the modem)\n");
  if (latencies.empty()) return 1;
  if (!floor.empty()) Report("floor (registry wake + open, set, close)", floor);
  if (!roads.empty()) Report("road (registry wake + the platform calls of one change)", roads);
  Report("proximity change to SAR command", latencies);
  if (!floor.empty()) {
    std::printf("ratio of the medians, change to floor: %.2f\n", Percentile(latencies, 0.5) / Percentile(floor, 0.5));
  }
  if (!roads.empty()) {
    std::printf("ratio of the medians, change to road: %.2f\n", Percentile(latencies, 0.5) / Percentile(roads, 0.5));
  }
  return 0;
}
