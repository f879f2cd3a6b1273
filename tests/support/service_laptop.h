// A testbed laptop with its daemon up and the built programs installed, the service's log switched
// on: the ground of the service's end-to-end tests.
#pragma once

#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <string_view>
#include <system_error>

#include <unistd.h>

#include "files.h"
#include "laptop.h"
#include "plat/handles.h"
#include "plat/process.h"
#include "plat/registry.h"
#include "plat/sync.h"
#include "registry.h"
#include "wait.h"

namespace {

using namespace plat;
using namespace std::chrono_literals;
using testsupport::ReadDword;
using testsupport::ReadFile;
using testsupport::ReadValue;
using testsupport::WaitForText;
using testsupport::WaitUntil;

inline constexpr char kService[] = "C:\\Program Files\\Velmar\\DPR\\VELMAR.DARUVI.exe";
inline constexpr char kServiceKey[] = "SYSTEM\\CurrentControlSet\\Services\\VELMAR.DARUVI";

// Runs a program of the laptop with a raw command line and returns its exit code (-1: no start).
// With a time scale, the program runs on that clock instead of the laptop's.
inline int RunProgram(const std::string& program, const std::string& arguments, const char* timeScale = nullptr) {
  std::string line = "\"" + program + "\"" + (arguments.empty() ? "" : " " + arguments);
  std::string environment;  // NUL-separated, the laptop's root added by the platform
  if (timeScale != nullptr) {
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
      const std::string_view text(*entry);
      if (text.rfind("TESTBED_ROOT=", 0) == 0 || text.rfind("TESTBED_TIME_SCALE=", 0) == 0) continue;
      environment.append(text).push_back('\0');
    }
    environment.append("TESTBED_TIME_SCALE=").append(timeScale).push_back('\0');
    environment.push_back('\0');
  }
  STARTUPINFOA startup{};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION process{};
  if (!CreateProcessA(program.c_str(), line.data(), nullptr, nullptr, FALSE, 0,
                      timeScale != nullptr ? environment.data() : nullptr, nullptr, &startup, &process)) {
    return -1;
  }
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD code = 0;
  GetExitCodeProcess(process.hProcess, &code);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return static_cast<int>(code);
}

// The service's -start command. It polls the service's status and gives up once a start
// checkpoint has stalled longer than the service's wait hint (3 s on its clock): on the laptop's
// scale that is 30 ms, less than a loaded machine may take to bring the service process up. So
// the command runs in real time; the service itself, started by the daemon, keeps the laptop's
// scale.
inline int RunStartCommand() { return RunProgram(kService, "-start", "1"); }

// "wendrick-k416" names its case WendrickK416.
inline std::string LaptopName(const ::testing::TestParamInfo<const char*>& info) {
  std::string name;
  bool upper = true;
  for (const char* c = info.param; *c != '\0'; ++c) {
    if (*c == '-') {
      upper = true;
      continue;
    }
    name += upper ? static_cast<char>(std::toupper(static_cast<unsigned char>(*c))) : *c;
    upper = false;
  }
  return name;
}

class ServiceLaptopTest : public ::testing::Test {
 protected:
  explicit ServiceLaptopTest(const char* laptopName = "wendrick-k414") : laptop(laptopName) {}
  void SetUp() override {
    ASSERT_TRUE(laptop.Ok());
    ASSERT_EQ(laptop.Up("--no-autostart"), 0);
    ASSERT_EQ(laptop.Install(), 0);
    ASSERT_EQ(laptop.Testbed("reg add \"HKLM\\SYSTEM\\CurrentControlSet\\Services\\VELMAR.DARUVI\\Debug\" /v Log /t "
                             "REG_DWORD /d 1 /f"),
              0);
  }

  std::filesystem::path LogFile() const { return laptop.DriveC("ProgramData/Velmar/DPR/Debug/Log.txt"); }
  std::string Log() { return ReadFile(LogFile()); }
  std::string ScmTrace() { return ReadFile(laptop.Trace("scm.log")); }
  std::string State() {
    std::string out = laptop.Output("sc query VELMAR.DARUVI");
    std::smatch m;
    return std::regex_search(out, m, std::regex(R"(STATE\s+:\s+\d+\s+(\w+))")) ? m[1].str() : out;
  }

  // Waits until the service's log has not grown for `quiet` and then `also()` holds: what the
  // service was asked to do so far it has done (each of its own pauses is shorter than `quiet`).
  template <typename Also>
  bool WaitForQuietLog(std::chrono::milliseconds quiet, std::chrono::milliseconds timeout, Also also) {
    std::uintmax_t size = static_cast<std::uintmax_t>(-1);
    auto since = std::chrono::steady_clock::now();
    return WaitUntil(
        [&] {
          std::error_code ec;
          const std::uintmax_t now = std::filesystem::file_size(LogFile(), ec);
          if (now != size) {
            size = now;
            since = std::chrono::steady_clock::now();
            return false;
          }
          return std::chrono::steady_clock::now() - since >= quiet && also();
        },
        timeout);
  }

  // Every Coolvane watcher that started in `log` is past its start-up rule.
  static bool CoolvaneWatchersPastStartUp(const std::string& log) {
    const size_t started = log.rfind("CwatcherCoolvane Entry");
    return started == std::string::npos || log.find("retOpen Com Entry", started) != std::string::npos;
  }
  bool ModuleRestarting() const { return laptop.Output("modem").find("restarting") != std::string::npos; }

  // A service started after `from` (an offset into its log) has made start-up's first decision,
  // which takes the display as on whatever came before: the "Monitor On" after that instance's
  // watchers started. The one at its display registration comes before them, and a watcher that
  // the instance before it started anew (after a resume) can stand between `from` and the start.
  static bool StartUpDecided(const std::string& log, size_t from) {
    const size_t run = log.find("Inside Run()", from);
    if (run == std::string::npos) return false;
    const size_t watchers = log.find("PSensorWatcherobj->Start()", run);
    return watchers != std::string::npos && log.find("\tMonitor On", watchers) != std::string::npos;
  }

  // The modem's power-reduction state as it answers AT+BODYSARON?: 1 on, 0 off, -1 no answer (a
  // restart under way).
  int ModemOn() const {
    const std::string out = laptop.Output("modem at AT+BODYSARON?");
    const size_t at = out.find("+BODYSARON: ");
    if (at == std::string::npos || at + 12 >= out.size()) return -1;
    const char c = out[at + 12];
    return c == '0' || c == '1' ? c - '0' : -1;
  }

  static size_t Occurrences(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
  }

  testsupport::Laptop laptop;
};

}  // namespace
