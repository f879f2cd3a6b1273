// The service control manager through the real daemon: a test service installed, started,
// driven with display, sleep and adapter events, stopped and deleted; failure actions, start
// triggers, start time-outs, the `testbed` command's sc, up and down, and malformed wire input.
// The daemon runs at TESTBED_TIME_SCALE 0.01, so its 30 s and 20 s waits take 0.3 s and 0.2 s.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <poll.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include "plat/errors.h"
#include "plat/handles.h"
#include "plat/power.h"
#include "plat/process.h"
#include "plat/registry.h"
#include "plat/service.h"
#include "protocol/scm_wire.h"
#include "protocol/simple_client.h"
#include "protocol/socket_io.h"
#include "files.h"
#include "laptop.h"
#include "wait.h"

namespace {

namespace fs = std::filesystem;
using namespace plat;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using testsupport::BinDir;
using testsupport::ReadFile;

struct CommandRun {
  int code = -1;
  std::string out;
};

// Runs a command line (our own fixed paths only) and collects its output.
CommandRun RunCommand(const std::string& command) {
  CommandRun r;
  FILE* p = popen((testsupport::ShellPrefix() + command + " 2>&1").c_str(), "r");
  if (p == nullptr) return r;
  char buf[4096];
  std::size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
  int status = pclose(p);
  r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

std::string Testbed(const fs::path& root) { return (BinDir() / "testbed").string() + " --root " + root.string() + " "; }

// Waits (bounded) for a condition the daemon brings about.
bool WaitFor(const std::function<bool()>& pred, int ms = 10000) {
  return testsupport::WaitUntil(pred, std::chrono::milliseconds(ms));
}

std::vector<std::string> Lines(const fs::path& file) {
  std::vector<std::string> lines;
  std::ifstream in(file);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

void MakeLaptop(const fs::path& root) {
  fs::create_directories(root / "drive_c" / "Windows" / "System32");
  fs::create_directories(root / "devices");
  std::ofstream(root / "devices" / "devices.ini")
      << "[device.1]\ninstance_id=PCI\\VEN_5A3C&DEV_D5F6&SUBSYS_C4A94B7E\nclass=System\npresent=1\n\n"
      << "[device.2]\ninstance_id=USB\\VID_5A3D&PID_0D27&MI_0C\\7&2A1B3C4D&0&000C\nclass=Net\npresent=0\n";
}

class ScmDaemon : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    laptop_ = new testsupport::Laptop(testsupport::Laptop::Options{"", "0.01", {}});
    ASSERT_TRUE(laptop_->Ok());
    root_ = new fs::path(laptop_->Root());
    MakeLaptop(*root_);
    CommandRun up = RunCommand(Testbed(*root_) + "up --no-autostart");
    ASSERT_EQ(up.code, 0) << up.out;
  }
  static void TearDownTestSuite() {
    RunCommand(Testbed(*root_) + "down");
    // The daemon and the services write their output there; a sanitizer report fails the suite.
    std::string log = ReadFile(*root_ / "testbedd.log");
    bool sanitizer = log.find("AddressSanitizer") != std::string::npos || log.find("LeakSanitizer") != std::string::npos ||
                     log.find("runtime error") != std::string::npos;
    EXPECT_FALSE(sanitizer) << "the daemon or a service reported a fault";
    // On failure, what the daemon said is the first thing to read.
    const auto* suite = ::testing::UnitTest::GetInstance()->current_test_suite();
    if (sanitizer || (suite != nullptr && suite->failed_test_count() > 0)) {
      std::fprintf(stderr, "--- testbedd.log ---\n%s--- scm.log ---\n%s", ReadFile(*root_ / "testbedd.log").c_str(),
                   ReadFile(*root_ / "trace" / "scm.log").c_str());
    }
    delete root_;
    delete laptop_;
  }
  void TearDown() override {
    for (SC_HANDLE h : handles_) CloseServiceHandle(h);
  }

  SC_HANDLE Manager() {
    SC_HANDLE m = OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
    EXPECT_NE(m, nullptr) << GetLastError();
    handles_.push_back(m);
    return m;
  }
  fs::path LogOf(const std::string& name) { return *root_ / (name + ".log"); }
  // Installs the test service under `name` (demand start unless told otherwise).
  SC_HANDLE Install(const std::string& name, const std::string& extra = "", DWORD start = SERVICE_DEMAND_START) {
    std::string image = "\"" + (BinDir() / "tb_test_service").string() + "\" --log \"" + LogOf(name).string() + "\"";
    if (!extra.empty()) image += " " + extra;
    SC_HANDLE s = CreateServiceA(Manager(), name.c_str(), name.c_str(), SERVICE_ALL_ACCESS, SERVICE_WIN32_OWN_PROCESS,
                                 start, SERVICE_ERROR_NORMAL, image.c_str(), nullptr, nullptr, nullptr, nullptr,
                                 nullptr);
    EXPECT_NE(s, nullptr) << GetLastError();
    handles_.push_back(s);
    return s;
  }
  static DWORD State(SC_HANDLE s) {
    SERVICE_STATUS st{};
    return QueryServiceStatus(s, &st) ? st.dwCurrentState : 0;
  }
  static bool WaitState(SC_HANDLE s, DWORD state) {
    return WaitFor([&] { return State(s) == state; });
  }
  void StopAndDelete(SC_HANDLE s) {
    SERVICE_STATUS st{};
    if (State(s) == SERVICE_RUNNING) {
      EXPECT_TRUE(ControlService(s, SERVICE_CONTROL_STOP, &st)) << GetLastError();
      EXPECT_TRUE(WaitState(s, SERVICE_STOPPED));
    }
    EXPECT_TRUE(DeleteService(s)) << GetLastError();
  }
  DWORD Pid(SC_HANDLE s) {
    SERVICE_STATUS_PROCESS p{};
    DWORD needed = 0;
    return QueryServiceStatusEx(s, SC_STATUS_PROCESS_INFO, reinterpret_cast<LPBYTE>(&p), sizeof p, &needed)
               ? p.dwProcessId
               : 0;
  }

  static testsupport::Laptop* laptop_;
  static fs::path* root_;
  std::vector<SC_HANDLE> handles_;
};
testsupport::Laptop* ScmDaemon::laptop_ = nullptr;
fs::path* ScmDaemon::root_ = nullptr;

TEST_F(ScmDaemon, EachControlAndPowerEventReachesTheHandlerInOrder) {
  SC_HANDLE s = Install("Lifecycle");
  SERVICE_STATUS st{};
  EXPECT_FALSE(ControlService(s, SERVICE_CONTROL_STOP, &st));
  EXPECT_EQ(GetLastError(), ERROR_SERVICE_NOT_ACTIVE);

  ASSERT_TRUE(StartServiceA(s, 0, nullptr)) << GetLastError();
  ASSERT_TRUE(WaitState(s, SERVICE_RUNNING));
  EXPECT_FALSE(StartServiceA(s, 0, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_SERVICE_ALREADY_RUNNING);
  EXPECT_NE(Pid(s), 0u);

  for (const char* event : {"display off", "display dimmed", "display on", "suspend", "resume"}) {
    CommandRun r = RunCommand(Testbed(*root_) + event);
    EXPECT_EQ(r.code, 0) << event << ": " << r.out;
  }
  // Pause is not among the accepted controls: refused, with the status filled in.
  st = {};
  EXPECT_FALSE(ControlService(s, SERVICE_CONTROL_PAUSE, &st));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_SERVICE_CONTROL);
  EXPECT_EQ(st.dwCurrentState, SERVICE_RUNNING);
  EXPECT_EQ(st.dwControlsAccepted, 0x4E5u);

  ASSERT_TRUE(ControlService(s, SERVICE_CONTROL_STOP, &st)) << GetLastError();
  ASSERT_TRUE(WaitState(s, SERVICE_STOPPED));
  EXPECT_THAT(Lines(LogOf("Lifecycle")),
              ElementsAre("main Lifecycle", "control 13 event 32787 display 1", "control 13 event 32787 display 0",
                          "control 13 event 32787 display 2", "control 13 event 32787 display 1",
                          "control 13 event 4", "control 13 event 18", "control 1 event 0", "stopped"));

  ASSERT_TRUE(DeleteService(s));
  EXPECT_EQ(OpenServiceA(Manager(), "Lifecycle", SERVICE_ALL_ACCESS), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_SERVICE_DOES_NOT_EXIST);
  std::string trace = ReadFile(*root_ / "trace" / "scm.log");
  EXPECT_THAT(trace, HasSubstr("CreateService Lifecycle"));
  EXPECT_THAT(trace, HasSubstr("Removed Lifecycle"));
}

TEST_F(ScmDaemon, ServiceIsKeptInTheRegistryAsWindowsKeepsIt) {
  SC_HANDLE s = Install("Stored", "", SERVICE_AUTO_START);
  SC_ACTION actions[3] = {{SC_ACTION_RESTART, 20000}, {SC_ACTION_RESTART, 20000}, {SC_ACTION_RESTART, 20000}};
  SERVICE_FAILURE_ACTIONSA fa{86400, nullptr, nullptr, 3, actions};
  ASSERT_TRUE(ChangeServiceConfig2A(s, SERVICE_CONFIG_FAILURE_ACTIONS, &fa)) << GetLastError();
  GUID net = GUID_DEVINTERFACE_NET;
  SERVICE_TRIGGER trigger{SERVICE_TRIGGER_TYPE_DEVICE_INTERFACE_ARRIVAL, SERVICE_TRIGGER_ACTION_SERVICE_START, &net, 0,
                          nullptr};
  SERVICE_TRIGGER_INFO info{1, &trigger, nullptr};
  ASSERT_TRUE(ChangeServiceConfig2A(s, SERVICE_CONFIG_TRIGGER_INFO, &info)) << GetLastError();

  HKEY key = nullptr;
  ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SYSTEM\\CurrentControlSet\\Services\\Stored", 0, KEY_READ, &key),
            ERROR_SUCCESS);
  auto dword = [&](const char* name) {
    DWORD v = 0, size = 4, type = 0;
    EXPECT_EQ(RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(&v), &size), ERROR_SUCCESS) << name;
    return v;
  };
  EXPECT_EQ(dword("Type"), SERVICE_WIN32_OWN_PROCESS);
  EXPECT_EQ(dword("Start"), SERVICE_AUTO_START);
  EXPECT_EQ(dword("ErrorControl"), SERVICE_ERROR_NORMAL);
  BYTE image[64] = {};
  DWORD size = sizeof image, type = 0;
  ASSERT_EQ(RegQueryValueExA(key, "FailureActions", nullptr, &type, image, &size), ERROR_SUCCESS);
  EXPECT_EQ(type, REG_BINARY);
  ASSERT_EQ(size, 20u + 3 * 8);
  DWORD resetPeriod, count, firstType, firstDelay;
  std::memcpy(&resetPeriod, image, 4);
  std::memcpy(&count, image + 12, 4);
  std::memcpy(&firstType, image + 20, 4);
  std::memcpy(&firstDelay, image + 24, 4);
  EXPECT_EQ(resetPeriod, 86400u);
  EXPECT_EQ(count, 3u);
  EXPECT_EQ(firstType, static_cast<DWORD>(SC_ACTION_RESTART));
  EXPECT_EQ(firstDelay, 20000u);
  RegCloseKey(key);
  ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SYSTEM\\CurrentControlSet\\Services\\Stored\\TriggerInfo\\0", 0,
                          KEY_READ, &key),
            ERROR_SUCCESS);
  BYTE guid[16];
  size = sizeof guid;
  ASSERT_EQ(RegQueryValueExA(key, "GUID", nullptr, &type, guid, &size), ERROR_SUCCESS);
  EXPECT_EQ(std::memcmp(guid, "\x84\x84\xC8\xCA\x15\x75\x03\x4C\x82\xE6\x71\xA8\x7A\xBA\xC3\x61", 16), 0);
  RegCloseKey(key);

  // Actions left null keep the stored ones; a new reboot message is added.
  char msg[] = "going down";
  SERVICE_FAILURE_ACTIONSA partial{0, msg, nullptr, 0, nullptr};
  ASSERT_TRUE(ChangeServiceConfig2A(s, SERVICE_CONFIG_FAILURE_ACTIONS, &partial));
  ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SYSTEM\\CurrentControlSet\\Services\\Stored", 0, KEY_READ, &key),
            ERROR_SUCCESS);
  size = sizeof image;
  ASSERT_EQ(RegQueryValueExA(key, "FailureActions", nullptr, &type, image, &size), ERROR_SUCCESS);
  EXPECT_EQ(size, 20u + 3 * 8);
  RegCloseKey(key);
  EXPECT_TRUE(DeleteService(s));
}

TEST_F(ScmDaemon, ErrorsAreThoseWindowsGives) {
  SC_HANDLE m = Manager();
  SC_HANDLE s = Install("Errors");
  struct Case {
    const char* what;
    std::function<bool()> call;
    DWORD error;
  };
  std::string image = (BinDir() / "tb_test_service").string();
  SERVICE_STATUS st{};
  DWORD needed = 0;
  BYTE small[8];
  const Case cases[] = {
      {"create twice", [&] { return CreateServiceA(m, "Errors", "x", 0, 0x10, 3, 1, image.c_str(), nullptr, nullptr, nullptr, nullptr, nullptr) != nullptr; }, ERROR_SERVICE_EXISTS},
      {"create twice, other case", [&] { return CreateServiceA(m, "ERRORS", "x", 0, 0x10, 3, 1, image.c_str(), nullptr, nullptr, nullptr, nullptr, nullptr) != nullptr; }, ERROR_SERVICE_EXISTS},
      {"open unknown", [&] { return OpenServiceA(m, "NoSuchService", SERVICE_ALL_ACCESS) != nullptr; }, ERROR_SERVICE_DOES_NOT_EXIST},
      {"create a driver", [&] { return CreateServiceA(m, "Drv", "x", 0, SERVICE_KERNEL_DRIVER, 3, 1, image.c_str(), nullptr, nullptr, nullptr, nullptr, nullptr) != nullptr; }, ERROR_INVALID_PARAMETER},
      {"create with boot start", [&] { return CreateServiceA(m, "Boot", "x", 0, 0x10, SERVICE_BOOT_START, 1, image.c_str(), nullptr, nullptr, nullptr, nullptr, nullptr) != nullptr; }, ERROR_INVALID_PARAMETER},
      {"create without a program", [&] { return CreateServiceA(m, "NoImage", "x", 0, 0x10, 3, 1, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr) != nullptr; }, ERROR_INVALID_PARAMETER},
      {"name with a backslash", [&] { return CreateServiceA(m, "a\\b", "x", 0, 0x10, 3, 1, image.c_str(), nullptr, nullptr, nullptr, nullptr, nullptr) != nullptr; }, ERROR_INVALID_NAME},
      {"empty name", [&] { return CreateServiceA(m, "", "x", 0, 0x10, 3, 1, image.c_str(), nullptr, nullptr, nullptr, nullptr, nullptr) != nullptr; }, ERROR_INVALID_NAME},
      {"control a stopped service", [&] { return ControlService(s, SERVICE_CONTROL_STOP, &st) != 0; }, ERROR_SERVICE_NOT_ACTIVE},
      {"send shutdown, which only the system sends", [&] { return ControlService(s, SERVICE_CONTROL_SHUTDOWN, &st) != 0; }, ERROR_INVALID_PARAMETER},
      {"query into a short buffer", [&] { return QueryServiceStatusEx(s, SC_STATUS_PROCESS_INFO, small, sizeof small, &needed) != 0; }, ERROR_INSUFFICIENT_BUFFER},
      {"service call on the manager's handle", [&] { return QueryServiceStatus(reinterpret_cast<SC_HANDLE>(m), &st) != 0; }, ERROR_INVALID_HANDLE},
      {"forged handle", [&] { return DeleteService(reinterpret_cast<SC_HANDLE>(0x1234)) != 0; }, ERROR_INVALID_HANDLE},
      {"unknown config level", [&] { return ChangeServiceConfig2A(s, 99, &st) != 0; }, ERROR_INVALID_PARAMETER},
      {"dispatcher handle in a non-service", [&] { return SetServiceStatus(reinterpret_cast<SERVICE_STATUS_HANDLE>(m), &st) != 0; }, ERROR_INVALID_HANDLE},
      {"power registration without a service", [&] { return RegisterPowerSettingNotification(m, &GUID_CONSOLE_DISPLAY_STATE, DEVICE_NOTIFY_SERVICE_HANDLE) != nullptr; }, ERROR_INVALID_HANDLE},
  };
  for (const auto& c : cases) {
    SetLastError(0);
    EXPECT_FALSE(c.call()) << c.what;
    EXPECT_EQ(GetLastError(), c.error) << c.what;
  }
  EXPECT_EQ(needed, sizeof(SERVICE_STATUS_PROCESS));
  EXPECT_TRUE(DeleteService(s));
}

TEST_F(ScmDaemon, ChangingTheStartTypeKeepsTheRestAndDisabledRefusesTheNextStart) {
  SC_HANDLE s = Install("Switched", "", SERVICE_AUTO_START);
  auto stored = [&] {
    HKEY key = nullptr;
    DWORD start = 99, size = 4, type = 0;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SYSTEM\\CurrentControlSet\\Services\\Switched", 0, KEY_READ, &key) ==
        ERROR_SUCCESS) {
      RegQueryValueExA(key, "Start", nullptr, &type, reinterpret_cast<BYTE*>(&start), &size);
      RegCloseKey(key);
    }
    return start;
  };
  ASSERT_TRUE(StartServiceA(s, 0, nullptr)) << GetLastError();
  ASSERT_TRUE(WaitState(s, SERVICE_RUNNING));

  // Disabled while running: it runs on, and only the next start is refused.
  ASSERT_TRUE(ChangeServiceConfigA(s, SERVICE_NO_CHANGE, SERVICE_DISABLED, SERVICE_NO_CHANGE, nullptr, nullptr, nullptr,
                                   nullptr, nullptr, nullptr, nullptr))
      << GetLastError();
  EXPECT_EQ(stored(), SERVICE_DISABLED);
  EXPECT_EQ(State(s), SERVICE_RUNNING);
  SERVICE_STATUS st{};
  ASSERT_TRUE(ControlService(s, SERVICE_CONTROL_STOP, &st));
  ASSERT_TRUE(WaitState(s, SERVICE_STOPPED));
  EXPECT_FALSE(StartServiceA(s, 0, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_SERVICE_DISABLED);

  ASSERT_TRUE(ChangeServiceConfigA(s, SERVICE_NO_CHANGE, SERVICE_AUTO_START, SERVICE_NO_CHANGE, nullptr, nullptr,
                                   nullptr, nullptr, nullptr, nullptr, nullptr));
  EXPECT_EQ(stored(), SERVICE_AUTO_START);
  // Started again once the old program has gone (it may still be on its way out).
  ASSERT_TRUE(WaitFor([&] { return StartServiceA(s, 0, nullptr) != FALSE || GetLastError() != ERROR_SERVICE_ALREADY_RUNNING; }));
  ASSERT_TRUE(WaitState(s, SERVICE_RUNNING));  // the program, its arguments and the rest were kept

  for (DWORD bad : {DWORD{SERVICE_BOOT_START}, DWORD{SERVICE_SYSTEM_START}, DWORD{7}}) {
    SetLastError(0);
    EXPECT_FALSE(ChangeServiceConfigA(s, SERVICE_NO_CHANGE, bad, SERVICE_NO_CHANGE, nullptr, nullptr, nullptr, nullptr,
                                      nullptr, nullptr, nullptr))
        << bad;
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER) << bad;
  }
  EXPECT_EQ(stored(), SERVICE_AUTO_START);
  EXPECT_THAT(ReadFile(*root_ / "trace" / "scm.log"), HasSubstr("ChangeConfig Switched type 0x10 start 4"));
  StopAndDelete(s);
}

TEST_F(ScmDaemon, DeletingARunningServiceMarksItUntilItStops) {
  SC_HANDLE s = Install("Doomed");
  LPCSTR args[] = {"-x", "y z"};
  ASSERT_TRUE(StartServiceA(s, 2, args));
  ASSERT_TRUE(WaitState(s, SERVICE_RUNNING));
  ASSERT_TRUE(DeleteService(s));
  EXPECT_FALSE(DeleteService(s));
  EXPECT_EQ(GetLastError(), ERROR_SERVICE_MARKED_FOR_DELETE);
  std::string image = (BinDir() / "tb_test_service").string();
  EXPECT_EQ(CreateServiceA(Manager(), "Doomed", "x", 0, 0x10, 3, 1, image.c_str(), nullptr, nullptr, nullptr, nullptr,
                           nullptr),
            nullptr);
  EXPECT_EQ(GetLastError(), ERROR_SERVICE_MARKED_FOR_DELETE);
  EXPECT_EQ(State(s), SERVICE_RUNNING);  // still there while it runs
  EXPECT_EQ(Lines(LogOf("Doomed")).at(0), "main Doomed -x y z");
  SERVICE_STATUS st{};
  ASSERT_TRUE(ControlService(s, SERVICE_CONTROL_STOP, &st));
  EXPECT_TRUE(WaitFor([&] {
    SC_HANDLE h = OpenServiceA(Manager(), "Doomed", SERVICE_ALL_ACCESS);
    return h == nullptr && GetLastError() == ERROR_SERVICE_DOES_NOT_EXIST;
  }));
}

TEST_F(ScmDaemon, AProgramRunFromAConsoleIsNoService) {
  // With the daemon up, and with no daemon at all.
  CommandRun withDaemon = RunCommand((BinDir() / "tb_test_service").string() + " --log " + (*root_ / "console.log").string());
  EXPECT_THAT(withDaemon.out, HasSubstr("dispatcher failed 1063"));
  testsupport::Laptop empty(testsupport::Laptop::Options{"", "0.01", {}});
  const std::string tmpl = empty.Root().string();
  CommandRun noDaemon = RunCommand((BinDir() / "tb_test_service").string() + " --log " + tmpl + "/console.log");
  EXPECT_THAT(noDaemon.out, HasSubstr("dispatcher failed 1063"));
  fs::remove_all(tmpl);
  // The manager itself is unreachable without a daemon.
  CommandRun sc = RunCommand(Testbed(tmpl) + "sc query X");
  EXPECT_THAT(sc.out, HasSubstr("[SC] OpenSCManager FAILED 1722:"));
  EXPECT_NE(sc.code, 0);
}

struct FailureCase {
  const char* name;
  const char* flags;                 // test service flags ({marker} is replaced)
  DWORD resetPeriod;                 // seconds (0.01 s each at the tests' scale)
  std::vector<SC_ACTION> actions;
  DWORD finalState;                  // after the failures played out
  std::size_t starts;                // how often the main routine ran
};

void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

class ScmFailureActions : public ScmDaemon, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(ScmFailureActions, ApplyPerFailureCount) {
  const FailureCase& c = GetParam();
  std::string flags = c.flags;
  std::string marker = (*root_ / (std::string(c.name) + ".marker")).string();
  if (auto at = flags.find("{marker}"); at != std::string::npos) flags.replace(at, 8, marker);
  SC_HANDLE s = Install(c.name, flags);
  std::vector<SC_ACTION> actions = c.actions;
  SERVICE_FAILURE_ACTIONSA fa{c.resetPeriod, nullptr, nullptr, static_cast<DWORD>(actions.size()), actions.data()};
  ASSERT_TRUE(ChangeServiceConfig2A(s, SERVICE_CONFIG_FAILURE_ACTIONS, &fa));
  ASSERT_TRUE(StartServiceA(s, 0, nullptr)) << GetLastError();
  auto starts = [&] {
    std::size_t n = 0;
    for (const auto& l : Lines(LogOf(c.name))) n += l.rfind("main ", 0) == 0;
    return n;
  };
  ASSERT_TRUE(WaitFor([&] { return starts() == c.starts && State(s) == c.finalState; })) << starts();
  // Nothing further happens: a service left stopped had its last failure given no action.
  if (c.finalState == SERVICE_STOPPED && !c.actions.empty()) {
    const std::string last = "Failure " + std::string(c.name) + " count " + std::to_string(c.starts) + " action 0 ";
    EXPECT_TRUE(testsupport::WaitForText(*root_ / "trace" / "scm.log", last)) << ReadFile(*root_ / "trace" / "scm.log");
  }
  EXPECT_EQ(starts(), c.starts);
  EXPECT_EQ(State(s), c.finalState);
  if (c.finalState == SERVICE_STOPPED) {
    SERVICE_STATUS st{};
    ASSERT_TRUE(QueryServiceStatus(s, &st));
    EXPECT_EQ(st.dwWin32ExitCode, static_cast<DWORD>(ERROR_PROCESS_ABORTED));
  }
  StopAndDelete(s);
}

INSTANTIATE_TEST_SUITE_P(
    Table, ScmFailureActions,
    ::testing::Values(
        // One crash, restarted after 20000 ms (0.2 s scaled), then it runs.
        FailureCase{"CrashOnce", "--crash-count {marker} 1", 86400, {{SC_ACTION_RESTART, 20000}}, SERVICE_RUNNING, 2},
        // Crashes every time: the second failure's action is none, so it stays stopped.
        FailureCase{"CrashAlways", "--crash-always", 86400, {{SC_ACTION_RESTART, 1000}, {SC_ACTION_NONE, 0}},
                    SERVICE_STOPPED, 2},
        // Two restarts, then none.
        FailureCase{"CrashTwice", "--crash-always", 86400,
                    {{SC_ACTION_RESTART, 100}, {SC_ACTION_RESTART, 100}, {SC_ACTION_NONE, 0}}, SERVICE_STOPPED, 3},
        // Three crashes, each a whole reset period (1 s, 10 ms scaled) after the one before: the
        // count starts again every time, so the first action (restart) applies each time.
        FailureCase{"CountResets", "--crash-count {marker} 3", 1,
                    {{SC_ACTION_RESTART, 10000}, {SC_ACTION_NONE, 0}}, SERVICE_RUNNING, 4},
        // The same crashes within the reset period: the second one gets no restart.
        FailureCase{"CountKept", "--crash-count {marker} 3", 86400,
                    {{SC_ACTION_RESTART, 10000}, {SC_ACTION_NONE, 0}}, SERVICE_STOPPED, 2},
        // No failure actions: a crash leaves it stopped.
        FailureCase{"CrashNoActions", "--crash-always", 86400, {}, SERVICE_STOPPED, 1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ScmDaemon, AdapterArrivalStartsTheServiceByItsTrigger) {
  SC_HANDLE triggered = Install("Triggered");
  SC_HANDLE plain = Install("Plain");
  GUID net = GUID_DEVINTERFACE_NET;
  SERVICE_TRIGGER trigger{SERVICE_TRIGGER_TYPE_DEVICE_INTERFACE_ARRIVAL, SERVICE_TRIGGER_ACTION_SERVICE_START, &net, 0,
                          nullptr};
  SERVICE_TRIGGER_INFO info{1, &trigger, nullptr};
  ASSERT_TRUE(ChangeServiceConfig2A(triggered, SERVICE_CONFIG_TRIGGER_INFO, &info));

  CommandRun r = RunCommand(Testbed(*root_) + "adapter arrive");
  ASSERT_EQ(r.code, 0) << r.out;
  EXPECT_THAT(r.out, HasSubstr("USB\\VID_5A3D&PID_0D27"));
  EXPECT_TRUE(WaitState(triggered, SERVICE_RUNNING));
  EXPECT_EQ(State(plain), SERVICE_STOPPED);
  EXPECT_THAT(ReadFile(*root_ / "devices" / "devices.ini"), HasSubstr("present=1"));

  // A second arrival while it runs: the handler gets the trigger event.
  ASSERT_EQ(RunCommand(Testbed(*root_) + "adapter remove").code, 0);
  EXPECT_THAT(ReadFile(*root_ / "devices" / "devices.ini"), ::testing::Not(HasSubstr("Net\npresent=1")));
  ASSERT_EQ(RunCommand(Testbed(*root_) + "adapter arrive").code, 0);
  EXPECT_THAT(Lines(LogOf("Triggered")), ::testing::Contains("control 32 event 0"));
  StopAndDelete(triggered);
  StopAndDelete(plain);
}

// The daemon starts a service program with its own process creation: the program still gets its
// raw command line, and the programs see it in the laptop's processes, open it, end it with a code
// of their own and read that code, which the daemon reports too.
TEST_F(ScmDaemon, TheServiceProgramIsAProcessOfTheLaptop) {
  // Two blanks between arguments: a line rebuilt from the arguments would have one.
  const std::string extra = "--show-command-line  \"two  words\" back\\\\slash";
  SC_HANDLE s = Install("Listed", extra);
  ASSERT_TRUE(StartServiceA(s, 0, nullptr)) << GetLastError();
  ASSERT_TRUE(WaitState(s, SERVICE_RUNNING));
  const DWORD pid = Pid(s);
  ASSERT_NE(pid, 0u);
  const std::string image = "\"" + (BinDir() / "tb_test_service").string() + "\" --log \"" + LogOf("Listed").string() +
                            "\" " + extra;
  EXPECT_THAT(Lines(LogOf("Listed")), ::testing::Contains("command line " + image));

  DWORD daemonPid = 0;
  std::ifstream(*root_ / "testbedd.pid") >> daemonPid;
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  ASSERT_NE(snapshot, INVALID_HANDLE_VALUE);
  PROCESSENTRY32 entry{};
  entry.dwSize = sizeof entry;
  bool listed = false;
  for (BOOL more = Process32First(snapshot, &entry); more; more = Process32Next(snapshot, &entry)) {
    if (entry.th32ProcessID != pid) continue;
    listed = true;
    EXPECT_STREQ(entry.szExeFile, "tb_test_service.exe");
    EXPECT_EQ(entry.th32ParentProcessID, daemonPid);
  }
  CloseHandle(snapshot);
  EXPECT_TRUE(listed) << "pid " << pid << " is not in the laptop's processes";

  HANDLE process = OpenProcess(PROCESS_ALL_ACCESS, FALSE, pid);
  ASSERT_NE(process, nullptr) << GetLastError();
  ASSERT_TRUE(TerminateProcess(process, 0x1234)) << GetLastError();
  DWORD code = STILL_ACTIVE;
  EXPECT_TRUE(WaitFor([&] { return GetExitCodeProcess(process, &code) && code != STILL_ACTIVE; }));
  EXPECT_EQ(code, 0x1234u);
  CloseHandle(process);
  ASSERT_TRUE(WaitState(s, SERVICE_STOPPED));
  EXPECT_TRUE(WaitFor([&] {
    return ReadFile(*root_ / "trace" / "scm.log").find("Exit Listed code 4660 without reporting SERVICE_STOPPED") !=
           std::string::npos;
  }));
  SERVICE_STATUS st{};
  ASSERT_TRUE(QueryServiceStatus(s, &st));
  EXPECT_EQ(st.dwWin32ExitCode, ERROR_PROCESS_ABORTED);
  EXPECT_TRUE(DeleteService(s));
}

TEST_F(ScmDaemon, AStartTimesOutWhenTheProgramNeverConnects) {
  SC_HANDLE m = Manager();
  SC_HANDLE s = CreateServiceA(m, "Silent", "Silent", SERVICE_ALL_ACCESS, 0x10, 3, 1, "/bin/sleep 1000", nullptr,
                               nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(s, nullptr);
  handles_.push_back(s);
  auto before = std::chrono::steady_clock::now();
  EXPECT_FALSE(StartServiceA(s, 0, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_SERVICE_REQUEST_TIMEOUT);
  EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(10));
  EXPECT_TRUE(WaitFor([&] { return Pid(s) == 0 && State(s) == SERVICE_STOPPED; }));
  EXPECT_TRUE(DeleteService(s));

  SC_HANDLE missing = CreateServiceA(m, "Missing", "Missing", SERVICE_ALL_ACCESS, 0x10, 3, 1,
                                     "\"C:\\Windows\\System32\\nothing.exe\" -x", nullptr, nullptr, nullptr, nullptr,
                                     nullptr);
  ASSERT_NE(missing, nullptr);
  handles_.push_back(missing);
  EXPECT_FALSE(StartServiceA(missing, 0, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  EXPECT_TRUE(DeleteService(missing));
}

TEST_F(ScmDaemon, ScCommandAnswersAsScExe) {
  SC_HANDLE s = Install("ScShown");
  CommandRun start = RunCommand(Testbed(*root_) + "sc start ScShown");
  EXPECT_EQ(start.code, 0) << start.out;
  ASSERT_TRUE(WaitState(s, SERVICE_RUNNING));
  CommandRun query = RunCommand(Testbed(*root_) + "sc query scshown");
  EXPECT_EQ(query.code, 0);
  EXPECT_THAT(query.out, HasSubstr("SERVICE_NAME: scshown"));
  EXPECT_THAT(query.out, HasSubstr("        STATE              : 4  RUNNING"));
  EXPECT_THAT(query.out, HasSubstr("STOPPABLE, NOT_PAUSABLE, ACCEPTS_SHUTDOWN"));
  CommandRun again = RunCommand(Testbed(*root_) + "sc start ScShown");
  EXPECT_NE(again.code, 0);
  EXPECT_THAT(again.out, HasSubstr("[SC] StartService FAILED 1056:"));
  CommandRun stop = RunCommand(Testbed(*root_) + "sc stop ScShown");
  EXPECT_EQ(stop.code, 0) << stop.out;
  // The handler reports stop pending; the main routine may already have reported stopped.
  EXPECT_THAT(stop.out, ::testing::ContainsRegex("STATE +: (3  STOP_PENDING|1  STOPPED)"));
  ASSERT_TRUE(WaitState(s, SERVICE_STOPPED));
  CommandRun del = RunCommand(Testbed(*root_) + "sc delete ScShown");
  EXPECT_THAT(del.out, HasSubstr("[SC] DeleteService SUCCESS"));
  CommandRun unknown = RunCommand(Testbed(*root_) + "sc query ScShown");
  EXPECT_NE(unknown.code, 0);
  EXPECT_THAT(unknown.out, HasSubstr("[SC] OpenService FAILED 1060:"));
  CommandRun usage = RunCommand(Testbed(*root_) + "sc frobnicate X");
  EXPECT_EQ(usage.code, 2);
  // A laptop whose daemon is not up: no manager answers, as sc.exe reports it.
  const fs::path bare = laptop_->Dir() / "no-daemon";
  fs::create_directories(bare);
  CommandRun down = RunCommand(Testbed(bare) + "sc query ScShown");
  EXPECT_EQ(down.code, 1);
  EXPECT_THAT(down.out, HasSubstr("[SC] OpenSCManager FAILED 1722:\n\nThe RPC server is unavailable."));
}

// Malformed input on the socket closes that connection only; the daemon keeps serving.
TEST_F(ScmDaemon, MalformedMessagesCloseOnlyTheirConnection) {
  struct Case {
    const char* what;
    std::vector<std::uint8_t> bytes;
  };
  auto frame = [](std::uint32_t length, std::uint16_t type, std::uint16_t flags, std::uint32_t id,
                  std::vector<std::uint8_t> payload) {
    testbed::wire::Writer w;
    w.U32(length).U16(type).U16(flags).U32(id);
    auto out = w.Take();
    out.insert(out.end(), payload.begin(), payload.end());
    return out;
  };
  const Case cases[] = {
      {"length over the maximum", frame(testbed::wire::kMaxMessageSize + 1, testbed::wire::kPing, 0, 1, {})},
      {"length below the header", frame(4, testbed::wire::kPing, 0, 1, {})},
      {"flags set", frame(8, testbed::wire::kPing, 7, 1, {})},
      {"request id 0", frame(8, testbed::wire::kPing, 0, 0, {})},
      {"query with a string longer than its payload", frame(12, testbed::wire::kScQuery, 0, 1, {0xFF, 0xFF, 0, 0})},
      {"query with bytes after its fields", frame(13, testbed::wire::kScQuery, 0, 1, {0, 0, 0, 0, 9})},
      {"attach with a missing pid", frame(12, testbed::wire::kScAttach, 0, 1, {0, 0, 0, 0})},
      {"a reply sent to the daemon", frame(12, testbed::wire::kReply, 0, 1, {0, 0, 0, 0})},
  };
  for (const auto& c : cases) {
    std::string error;
    int fd = testbed::wire::ConnectSocket(*root_ / "testbedd.sock", error);
    ASSERT_GE(fd, 0) << error;
    ASSERT_EQ(send(fd, c.bytes.data(), c.bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(c.bytes.size()));
    testbed::wire::Message m;
    EXPECT_EQ(testbed::wire::ReadMessage(fd, m), testbed::wire::ReadResult::kClosed) << c.what;
    testbed::wire::CloseSocket(fd);
    testbed::wire::SimpleReply reply;
    ASSERT_TRUE(testbed::wire::CallDaemon(*root_, testbed::wire::kPing, {}, reply, error)) << c.what << ": " << error;
  }
  // A client that leaves in the middle of a frame does no harm either.
  std::string error;
  int fd = testbed::wire::ConnectSocket(*root_ / "testbedd.sock", error);
  ASSERT_GE(fd, 0);
  auto half = frame(100, testbed::wire::kPing, 0, 1, {1, 2, 3});
  send(fd, half.data(), half.size(), MSG_NOSIGNAL);
  testbed::wire::CloseSocket(fd);
  // An unknown request type is answered, not fatal.
  testbed::wire::SimpleReply reply;
  ASSERT_TRUE(testbed::wire::CallDaemon(*root_, 0x0EEE, {}, reply, error));
  EXPECT_EQ(reply.status, static_cast<std::uint32_t>(ERROR_NOT_SUPPORTED));
}

// However the bytes of the requests arrive (several requests in one write, one request over
// several writes, a write that ends one request and begins the next), each request is answered
// once, in the order sent.
TEST_F(ScmDaemon, RequestsAreAnsweredInOrderHoweverTheirBytesArrive) {
  std::vector<std::uint8_t> stream;
  for (std::uint32_t id = 1; id <= 6; ++id) {
    testbed::wire::Message ping;
    ping.type = testbed::wire::kPing;
    ping.id = id;
    const auto bytes = testbed::wire::Encode(ping);
    stream.insert(stream.end(), bytes.begin(), bytes.end());
  }
  const std::size_t one = stream.size() / 6;
  // Where the writes end: two whole requests, then a single byte, the rest of that request with
  // half the next, its other half, and the last two in one write.
  const std::size_t cuts[] = {2 * one, 2 * one + 1, 3 * one + one / 2, 4 * one, stream.size()};
  std::string error;
  int fd = testbed::wire::ConnectSocket(*root_ / "testbedd.sock", error);
  ASSERT_GE(fd, 0) << error;
  std::size_t sent = 0;
  std::uint32_t expected = 1;
  for (std::size_t cut : cuts) {
    ASSERT_EQ(send(fd, stream.data() + sent, cut - sent, MSG_NOSIGNAL), static_cast<ssize_t>(cut - sent));
    sent = cut;
    // Every request whole by now is answered before the next bytes go.
    for (; expected <= sent / one; ++expected) {
      testbed::wire::Message m;
      ASSERT_EQ(testbed::wire::ReadMessage(fd, m), testbed::wire::ReadResult::kMessage) << "request " << expected;
      EXPECT_EQ(m.type, testbed::wire::kReply);
      EXPECT_EQ(m.id, expected);
    }
  }
  EXPECT_EQ(expected, 7u);
  testbed::wire::CloseSocket(fd);
}

// Peers that send the start of a frame and no more hold their connection only five seconds of the
// laptop's clock: even when they take every connection the daemon has, it serves again once their
// time is up, and a connection that sent nothing at all (idle between frames) stays open. On a
// laptop of its own whose clock runs at 0.4, so the five seconds take two. The connections are
// all made (idle ones have no limit) before any of them begins its frame, so however long the
// machine takes to make them, each one's five seconds count from its own first bytes.
TEST(ScmFrames, HalfSentFramesLoseTheirConnectionsAfterFiveSecondsOfTheLaptopsClock) {
  testsupport::Laptop laptop(testsupport::Laptop::Options{"", "0.4", {}});
  ASSERT_TRUE(laptop.Ok());
  const fs::path root = laptop.Root();
  MakeLaptop(root);
  ASSERT_EQ(RunCommand(Testbed(root) + "up --no-autostart").code, 0);
  struct Down {
    fs::path root;
    ~Down() { RunCommand(Testbed(root) + "down"); }
  } down{root};
  const auto deadline = std::chrono::milliseconds(2000);  // 5 s at 0.4

  std::string error;
  int idle = testbed::wire::ConnectSocket(root / "testbedd.sock", error);
  ASSERT_GE(idle, 0) << error;
  testbed::wire::Message ping;
  ping.type = testbed::wire::kPing;
  ping.id = 7;
  const std::vector<std::uint8_t> whole = testbed::wire::Encode(ping);
  // (closed before the daemon is taken down: a full daemon would refuse the command)
  struct Stalled : std::vector<int> {
    ~Stalled() {
      for (int fd : *this) testbed::wire::CloseSocket(fd);
    }
  } stalled;
  for (int i = 0; i < 512; ++i) {
    int fd = testbed::wire::ConnectSocket(root / "testbedd.sock", error);
    ASSERT_GE(fd, 0) << error;
    stalled.push_back(fd);
  }
  // Every connection is taken (`idle` holds one of the daemon's 512, so the last of these was
  // refused when it came): a new one is closed at once.
  testbed::wire::SimpleReply reply;
  EXPECT_FALSE(testbed::wire::CallDaemon(root, testbed::wire::kPing, {}, reply, error));

  // Each begins a frame and stops: 1 .. all but the last byte. The refused one is closed already.
  std::vector<std::chrono::steady_clock::time_point> begun(stalled.size());
  std::vector<int> refused;
  for (std::size_t i = 0; i < stalled.size(); ++i) {
    const std::size_t part = 1 + i % (whole.size() - 1);
    begun[i] = std::chrono::steady_clock::now();
    const ssize_t sent = send(stalled[i], whole.data(), part, MSG_NOSIGNAL);
    if (sent < 0 && (errno == EPIPE || errno == ECONNRESET)) {
      refused.push_back(static_cast<int>(i));
      continue;
    }
    ASSERT_EQ(sent, static_cast<ssize_t>(part)) << "connection " << i << ": " << std::strerror(errno);
  }
  ASSERT_EQ(refused.size(), 1u) << "the daemon refuses only what passes its 512";
  // (a connection the `up` command made may have been let go only just before the last came)
  EXPECT_GE(refused[0], 510);

  // Each stalled connection is closed by the daemon (it sends nothing on them), not before five
  // seconds of the laptop's clock have passed since its frame began.
  const auto limit = begun.back() + deadline + std::chrono::seconds(30);
  for (std::size_t i = 0; i < stalled.size(); ++i) {
    const int fd = stalled[i];
    pollfd p{fd, POLLIN, 0};
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(limit - std::chrono::steady_clock::now());
    ASSERT_EQ(poll(&p, 1, static_cast<int>(std::max<long long>(left.count(), 0))), 1) << "still open";
    char byte;
    const ssize_t n = recv(fd, &byte, 1, MSG_DONTWAIT);
    // (the refused one was closed with its bytes unread: a reset)
    EXPECT_TRUE(n == 0 || (n < 0 && errno == ECONNRESET)) << n << " " << std::strerror(errno);
    if (static_cast<int>(i) != refused[0]) {
      EXPECT_GE(std::chrono::steady_clock::now() - begun[i], deadline) << i;
    }
  }
  EXPECT_TRUE(WaitFor([&] { return testbed::wire::CallDaemon(root, testbed::wire::kPing, {}, reply, error); }))
      << error;
  // The idle connection is still served.
  ASSERT_TRUE(testbed::wire::SendMessage(idle, ping));
  testbed::wire::Message answer;
  ASSERT_EQ(testbed::wire::ReadMessage(idle, answer), testbed::wire::ReadResult::kMessage);
  EXPECT_EQ(answer.type, testbed::wire::kReply);
  EXPECT_EQ(answer.id, 7u);
  testbed::wire::CloseSocket(idle);
  EXPECT_THAT(ReadFile(root / "testbedd.log"), HasSubstr("a frame not completed within 5 s; closing it"));
}

// `testbed up` twice and `testbed down` with a running service, on a laptop of its own (driven
// over the wire, so the suite's own connection stays with the suite's daemon).
TEST(ScmUpDown, DownStopsTheServicesAndUpStartsAutomaticOnes) {
  testsupport::Laptop laptop(testsupport::Laptop::Options{"", "0.01", {}});
  fs::path root = laptop.Root();
  MakeLaptop(root);
  ASSERT_EQ(RunCommand(Testbed(root) + "up").code, 0);
  CommandRun second = RunCommand(Testbed(root) + "up");
  EXPECT_EQ(second.code, 1);
  EXPECT_THAT(second.out, HasSubstr("already runs"));

  fs::path log = root / "auto.log";
  testbed::wire::ServiceConfigRec c{"AutoSvc", "AutoSvc", SERVICE_WIN32_OWN_PROCESS, SERVICE_AUTO_START, 1,
                                    (BinDir() / "tb_test_service").string() + " --log " + log.string(), ""};
  testbed::wire::Writer w;
  testbed::wire::Put(w, c);
  testbed::wire::SimpleReply reply;
  std::string error;
  ASSERT_TRUE(testbed::wire::CallDaemon(root, testbed::wire::kScCreate, w.Take(), reply, error)) << error;
  ASSERT_EQ(reply.status, 0u);
  ASSERT_TRUE(testbed::wire::CallDaemon(root, testbed::wire::kScStart, testbed::wire::Writer().Str("AutoSvc").U32(0).Take(),
                                        reply, error));
  ASSERT_EQ(reply.status, 0u);
  ASSERT_TRUE(WaitFor([&] { return Lines(log).size() >= 2; }));  // main and the first display value

  CommandRun down = RunCommand(Testbed(root) + "down");
  EXPECT_EQ(down.code, 0) << down.out;
  EXPECT_THAT(Lines(log), ::testing::IsSupersetOf({"control 5 event 0", "stopped"}));
  EXPECT_FALSE(fs::exists(root / "testbedd.sock"));
  EXPECT_FALSE(fs::exists(root / "testbedd.pid"));
  CommandRun downAgain = RunCommand(Testbed(root) + "down");
  EXPECT_EQ(downAgain.code, 1);
  EXPECT_THAT(downAgain.out, HasSubstr("no daemon runs"));

  // Up again: the automatic-start service comes up with the laptop.
  ASSERT_EQ(RunCommand(Testbed(root) + "up").code, 0);
  EXPECT_TRUE(WaitFor([&] {
    std::size_t mains = 0;
    for (const auto& l : Lines(log)) mains += l.rfind("main ", 0) == 0;
    return mains == 2;
  }));
  EXPECT_EQ(RunCommand(Testbed(root) + "down").code, 0);
  std::string daemonLog = ReadFile(root / "testbedd.log");
  EXPECT_EQ(daemonLog.find("Sanitizer"), std::string::npos) << daemonLog;
}

// testbedd.log takes the output of the daemon and of every program it starts; it is kept under
// 1 MiB, with the last part of the one before in testbedd.log.1, however much is written.
TEST(DaemonLog, StaysUnderItsLimitWithOneOlderPart) {
  char tmpl[] = "/tmp/tb-log-XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  fs::path root = tmpl;
  MakeLaptop(root);
  setenv("TESTBED_TIME_SCALE", "0.01", 1);
  ASSERT_EQ(RunCommand(Testbed(root) + "up --no-autostart").code, 0);
  const fs::path log = root / "testbedd.log";
  const fs::path older = root / "testbedd.log.1";
  constexpr std::uintmax_t kLimit = 1 << 20;

  // A program's output: 3.5 MiB of numbered lines on a descriptor of its own, appending.
  int out = open(log.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
  ASSERT_GE(out, 0);
  const int lines = 35000;
  for (int i = 0; i < lines; ++i) {
    std::string number = std::to_string(i);
    number.insert(0, 6 - number.size(), '0');
    const std::string line = "program line " + number + " " + std::string(79, '0') + "\n";
    ASSERT_EQ(write(out, line.data(), line.size()), 100);
  }
  close(out);
  // The last line written is kept in one of the two once the daemon is done rotating (while it
  // rotates, the log is already emptied and the older part not yet written out).
  char last[32];
  std::snprintf(last, sizeof last, "program line %06d ", lines - 1);
  ASSERT_TRUE(WaitFor(
      [&] {
        return fs::file_size(log) <= kLimit && fs::exists(older) &&
               (ReadFile(older) + ReadFile(log)).find(last) != std::string::npos;
      },
      30000))
      << fs::file_size(log) << " bytes in testbedd.log";
  EXPECT_LE(fs::file_size(older), kLimit);
  EXPECT_GT(fs::file_size(older), kLimit / 2);
  // The older part begins with a whole line.
  const std::string olderText = ReadFile(older);
  const std::string firstLine = olderText.substr(0, olderText.find('\n'));
  EXPECT_TRUE((firstLine.rfind("program line ", 0) == 0 && firstLine.size() == 99) ||
              firstLine.find(" testbedd: ") != std::string::npos)
      << firstLine;
  for (const auto& entry : fs::directory_iterator(root)) {
    const std::string name = entry.path().filename().string();
    EXPECT_TRUE(name.rfind("testbedd.log", 0) != 0 || name == "testbedd.log" || name == "testbedd.log.1") << name;
  }
  // The daemon goes on writing there.
  EXPECT_EQ(RunCommand(Testbed(root) + "down").code, 0);
  const std::string now = ReadFile(log);
  EXPECT_THAT(now, HasSubstr("testbedd.log grew past 1024 KiB; its last part is in testbedd.log.1"));
  EXPECT_THAT(now, HasSubstr("testbedd: stopped"));
  fs::remove_all(root);
}

TEST(DaemonLog, ALogLeftLargeIsRotatedAtStart) {
  char tmpl[] = "/tmp/tb-log-XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  fs::path root = tmpl;
  MakeLaptop(root);
  setenv("TESTBED_TIME_SCALE", "0.01", 1);
  {
    std::ofstream old(root / "testbedd.log", std::ios::binary);
    const std::string line(99, 'o');
    for (int i = 0; i < 15000; ++i) old << line << '\n';
  }
  ASSERT_EQ(RunCommand(Testbed(root) + "up --no-autostart").code, 0);
  EXPECT_LE(fs::file_size(root / "testbedd.log"), 1u << 20) << "rotated before the daemon was ready";
  EXPECT_EQ(fs::file_size(root / "testbedd.log.1"), 10485u * 100) << "whole lines of the last 1 MiB";
  EXPECT_EQ(RunCommand(Testbed(root) + "down").code, 0);
  fs::remove_all(root);
}

}  // namespace
