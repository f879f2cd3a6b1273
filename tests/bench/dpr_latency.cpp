// Measures, on a running testbed laptop with the service started, how long a proximity change takes
// to reach the modem as a SAR configuration command: the power-management service's notification
// value is written here (after the driver's state, as the power-management service does) and the
// modem's trace is watched for the command. Prints one line per change and the median.
//
// usage: bench_dpr_latency CHANGES   (TESTBED_ROOT names the laptop)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "protocol/ini.h"
#include "protocol/layout.h"
#include "plat/registry.h"

using namespace std::chrono;

namespace {

const char kNotificationKey[] = "SYSTEM\\CurrentControlSet\\Services\\ZQXPMSVC\\Parameters\\Notification";

// Milliseconds since the epoch of a trace line's time stamp ("2026-12-17T05:13:57.943Z").
long long TraceTime(const std::string& line) {
  std::tm tm{};
  int ms = 0;
  if (std::sscanf(line.c_str(), "%d-%d-%dT%d:%d:%d.%dZ", &tm.tm_year, &tm.tm_mon, &tm.tm_mday, &tm.tm_hour,
                  &tm.tm_min, &tm.tm_sec, &ms) != 7) {
    return -1;
  }
  tm.tm_year -= 1900;
  tm.tm_mon -= 1;
  return static_cast<long long>(timegm(&tm)) * 1000 + ms;
}

// The time of the first "sar set" line after `offset` of the trace, waiting up to 5 s for it.
long long WaitForSarCommand(const std::filesystem::path& trace, std::streamoff& offset) {
  auto end = steady_clock::now() + seconds(5);
  while (steady_clock::now() < end) {
    std::ifstream in(trace, std::ios::binary);
    in.seekg(offset);
    std::string line;
    while (std::getline(in, line)) {
      if (in.eof()) break;  // a line still being written
      offset = in.tellg();
      if (line.find("\tsar\tset ") != std::string::npos) return TraceTime(line);
    }
    std::this_thread::sleep_for(microseconds(200));
  }
  return -1;
}

}  // namespace

int main(int argc, char** argv) {
  int changes = argc > 1 ? std::atoi(argv[1]) : 50;
  const char* root = std::getenv("TESTBED_ROOT");
  if (!root || changes < 1) {
    std::fprintf(stderr, "usage: TESTBED_ROOT=LAPTOP bench_dpr_latency CHANGES\n");
    return 2;
  }
  const auto trace = testbed::layout::ModemTrace(root);
  const auto driver = testbed::layout::DriverStateFile(root);
  plat::HKEY key = nullptr;
  if (plat::RegOpenKeyExA(plat::HKEY_LOCAL_MACHINE, kNotificationKey, 0, plat::KEY_ALL_ACCESS, &key) != 0) {
    std::fprintf(stderr, "bench: the laptop has no notification key\n");
    return 1;
  }
  plat::DWORD value = 0;
  plat::DWORD size = sizeof(value);
  plat::RegQueryValueExA(key, "Type2", nullptr, nullptr, reinterpret_cast<plat::BYTE*>(&value), &size);
  std::vector<double> latencies;
  for (int i = 0; i < changes; ++i) {
    const bool near = i % 2 == 0;
    auto state = testbed::IniFile::Load(driver).value_or(testbed::IniFile());
    state.Set("driver", "near", near ? "1" : "0");
    state.SaveAtomically(driver);
    std::streamoff offset = std::filesystem::exists(trace) ? std::filesystem::file_size(trace) : 0;
    value ^= near ? 0x2000000u : 0x4000000u;
    long long written = duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
    plat::RegSetValueExA(key, "Type2", 0, plat::REG_DWORD, reinterpret_cast<const plat::BYTE*>(&value), sizeof(value));
    long long received = WaitForSarCommand(trace, offset);
    if (received < 0) {
      std::printf("change %d (%s): no command reached the modem\n", i + 1, near ? "near" : "gone");
      continue;
    }
    double ms = static_cast<double>(received - written);
    latencies.push_back(ms);
    std::printf("change %d (%s): %.0f ms\n", i + 1, near ? "near" : "gone", ms);
    std::this_thread::sleep_for(milliseconds(100));
  }
  plat::RegCloseKey(key);
  if (latencies.empty()) return 1;
  std::sort(latencies.begin(), latencies.end());
  std::printf("median %.1f ms over %zu changes (trace time stamps have 1 ms resolution)\n",
              latencies[latencies.size() / 2], latencies.size());
  return 0;
}
