// The application with its real watchers and wireless-device manager on a testbed laptop, the
// device back-end replaced by a recorder: the events of the laptop reach the decision, and a stop
// at any moment leaves no thread behind.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <ostream>
#include <mutex>
#include <thread>
#include <vector>

#include "application.h"
#include "plat/registry.h"
#include "plat/sync.h"
#include "files.h"
#include "laptop.h"
#include "registry.h"
#include "service_log.h"
#include "wait.h"

using namespace plat;
using namespace std::chrono_literals;
using testsupport::WaitForText;
using testsupport::WaitUntil;

namespace {

class Recorder {
 public:
  void Add(int state) {
    std::lock_guard<std::mutex> hold(lock_);
    calls_.push_back(state);
    changed_.notify_all();
  }
  // Waits (real time) until a call with `state` came after `from` calls; true when it did.
  bool WaitFor(int state, size_t from, std::chrono::milliseconds limit = 10s) {
    std::unique_lock<std::mutex> hold(lock_);
    return changed_.wait_for(hold, limit, [&] {
      for (size_t i = from; i < calls_.size(); ++i) {
        if (calls_[i] == state) return true;
      }
      return false;
    });
  }
  size_t Count() {
    std::lock_guard<std::mutex> hold(lock_);
    return calls_.size();
  }
  int Last() {
    std::lock_guard<std::mutex> hold(lock_);
    return calls_.empty() ? -1 : calls_.back();
  }

 private:
  std::mutex lock_;
  std::condition_variable changed_;
  std::vector<int> calls_;
};

class RecordingDevice : public CWWANDevice {
 public:
  explicit RecordingDevice(Recorder& recorder) : CWWANDevice(u"{6D2F4B3A-1C5E-4F7A-9B8C-0D1E2F3A4B5C}"), recorder_(recorder) {}
  INT IsReady() override { return 1; }
  INT RunDPRHandler(BYTE state) override {
    recorder_.Add(state);
    return 0;
  }
  INT DPRFunction() override { return 0; }
  INT GetCAPUmts() override { return -1; }
  INT GetCAPGprsEdge() override { return -1; }
  INT GetCAPReserved() override { return -1; }

 private:
  Recorder& recorder_;
};

class RecordingFactory : public CDPRDeviceFactory {
 public:
  explicit RecordingFactory(Recorder& recorder) : recorder_(recorder) {}
  std::string GetSystemId() override { return "R4MXT"; }
  CWWANDevice* CreateWWANDevice() override { return new RecordingDevice(recorder_); }

 private:
  Recorder& recorder_;
};

// The real application, with only its back-end replaced.
class LaptopApplication : public CDPRApplication {
 public:
  explicit LaptopApplication(Recorder& recorder) : recorder_(recorder) {}
  ~LaptopApplication() override {
    CThread::Stop(true);
    WaitForThreadEnd();
  }

 protected:
  CDPRDeviceFactory* NewDeviceFactory(const std::string&) override { return new RecordingFactory(recorder_); }
  void InitializeBodySar() override {}

 private:
  Recorder& recorder_;
};

// Threads of this process other than the calling one that carry the name.
size_t ThreadsNamed(const std::string& name) {
  size_t count = 0;
  const std::string self = std::to_string(::gettid());
  std::error_code ec;
  for (std::filesystem::directory_iterator it("/proc/self/task", ec), end; !ec && it != end; it.increment(ec)) {
    if (it->path().filename() == self) continue;
    // A thread may end between the listing and the read: its name then reads as nothing.
    const int fd = ::open((it->path() / "comm").c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) continue;
    char buffer[64];
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    ::close(fd);
    if (n <= 0) continue;
    std::string comm(buffer, static_cast<size_t>(n));
    while (!comm.empty() && comm.back() == '\n') comm.pop_back();
    if (comm == name) ++count;
  }
  return count;
}

class ApplicationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(laptop.Ok());
    ASSERT_EQ(laptop.Testbed("up --no-autostart"), 0);
    HKEY h = nullptr;
    RegCreateKeyExA(HKEY_LOCAL_MACHINE, "SYSTEM\\CurrentControlSet\\Services\\VELMAR.DARUVI\\Debug", 0, nullptr, 0,
                    KEY_ALL_ACCESS, nullptr, &h, nullptr);
    DWORD one = 1;
    RegSetValueExA(h, "Log", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&one), sizeof(one));
    RegCloseKey(h);
    ResetLoggingForTest();
    InitLogging();
    CDPRApplication::ResetPreviousReadyStateForTest();
  }
  void TearDown() override { ResetLoggingForTest(); }
  std::filesystem::path LogFile() const { return laptop.DriveC("ProgramData/Velmar/DPR/Debug/Log.txt"); }
  std::string Log() { return testsupport::ReadFile(LogFile()); }
  size_t Occurrences(const std::string& text) { return testsupport::CountInFile(LogFile(), text); }
  // Waits until the proximity watcher in force has read the value it compares with and asked for
  // notifications: it then logs a change of a bit it does not know, and nobody is notified.
  void WaitUntilPSensorWatcherArmed() {
    constexpr char kNotification[] = "SYSTEM\\CurrentControlSet\\Services\\ZQXPMSVC\\Parameters\\Notification";
    for (int i = 0; i < 200; ++i) {
      const size_t before = Occurrences("P-Sensor detects Unknown change.");
      const DWORD value = testsupport::ReadDword(kNotification, "Type2").value_or(0);
      testsupport::SetDword(kNotification, "Type2", value ^ 0x1);
      if (WaitForText(LogFile(), "P-Sensor detects Unknown change.", before + 1, 50ms)) return;
    }
    ADD_FAILURE() << "the proximity watcher never armed its notification";
  }
  // Waits until the Coolvane watcher is past its start-up wait and watches its value.
  void WaitUntilCoolvaneWatcherLoops(size_t count = 1) {
    EXPECT_TRUE(WaitForText(LogFile(), "Entry Do loop", count, 5s)) << Log();
  }
  // Starts the application and waits for its first evaluation and the proximity watcher.
  std::unique_ptr<LaptopApplication> Start() {
    auto app = std::make_unique<LaptopApplication>(recorder);
    app->Start(0);
    EXPECT_TRUE(recorder.WaitFor(0, 0));
    WaitUntilPSensorWatcherArmed();
    return app;
  }
  static void StopAndDelete(std::unique_ptr<LaptopApplication>& app) {
    app->Stop();
    app.reset();
  }

  testsupport::Laptop laptop{"wendrick-k416"};
  Recorder recorder;
};

TEST_F(ApplicationTest, ProximityDisplayAndCoolvaneDriveTheDecision) {
  // The sensor's change has to be decided within the Coolvane start-up wait (90 s of the laptop's
  // clock): on this clock that is 4.5 s, room for a busy machine under the sanitizers.
  laptop.SetTimeScale("0.05");
  auto app = Start();
  size_t mark = recorder.Count();
  ASSERT_EQ(laptop.Testbed("psensor near"), 0);
  EXPECT_TRUE(recorder.WaitFor(1, mark));
  mark = recorder.Count();
  app->MonitorPowerOff();
  EXPECT_EQ(recorder.Last(), 0);
  app->MonitorPowerOn();
  EXPECT_EQ(recorder.Last(), 1);
  // After the Coolvane start-up wait (4.5 s here) a stable Coolvane switches DPR off.
  mark = recorder.Count();
  EXPECT_TRUE(recorder.WaitFor(0, mark, 10s));
  WaitUntilCoolvaneWatcherLoops();
  mark = recorder.Count();
  ASSERT_EQ(laptop.Testbed("coolvane unstable"), 0);
  EXPECT_TRUE(recorder.WaitFor(1, mark));
  ASSERT_EQ(laptop.Testbed("psensor gone"), 0);
  EXPECT_TRUE(recorder.WaitFor(0, mark)) << Log();
  StopAndDelete(app);
}

TEST_F(ApplicationTest, ResumeReplacesBothWatchersAfterTheScaledPause) {
  // An unstable Coolvane: the new Coolvane watcher's start-up rule ends without an evaluation.
  ASSERT_EQ(laptop.Testbed("coolvane unstable"), 0);
  auto app = Start();
  EXPECT_EQ(Occurrences("PSensorWatcherobj->Start()"), 1u);
  auto start = std::chrono::steady_clock::now();
  const size_t beforeResume = recorder.Count();
  app->SignalResume();
  EXPECT_TRUE(WaitUntil([&] { return Occurrences("PSensorWatcherobj->Start()") >= 2; }));
  EXPECT_EQ(Occurrences("PSensorWatcherobj->Start()"), 2u);
  EXPECT_GE(std::chrono::steady_clock::now() - start, 90ms);  // 10 s at a hundredth
  // The new Coolvane watcher has started its start-up rule (and asked for its evaluation).
  EXPECT_TRUE(WaitForText(LogFile(), "hEvents&&123", 2));
  EXPECT_EQ(Occurrences("CwatcherCoolvane Entry"), 2u);
  // That evaluation runs on the watcher's thread after the line: it is counted before the mark.
  EXPECT_TRUE(WaitUntil([&] { return recorder.Count() > beforeResume; }));
  WaitUntilPSensorWatcherArmed();
  // Only the new watcher notifies: one change, one evaluation (by the time the watcher has also
  // read a later change, any second evaluation would have come).
  size_t mark = recorder.Count();
  ASSERT_EQ(laptop.Testbed("psensor near"), 0);
  EXPECT_TRUE(recorder.WaitFor(1, mark));
  WaitUntilPSensorWatcherArmed();
  EXPECT_EQ(recorder.Count(), mark + 1);
  StopAndDelete(app);
}

TEST_F(ApplicationTest, AdapterArrivalAndRadioOnReachTheApplication) {
  ASSERT_EQ(laptop.Testbed("psensor near"), 0);
  auto app = Start();
  WaitUntilCoolvaneWatcherLoops();  // past the Coolvane start-up wait
  size_t mark = recorder.Count();
  ASSERT_EQ(laptop.Testbed("coolvane unstable"), 0);
  EXPECT_TRUE(recorder.WaitFor(1, mark));
  mark = recorder.Count();
  ASSERT_EQ(laptop.Testbed("adapter remove"), 0);
  ASSERT_EQ(laptop.Testbed("adapter arrive"), 0);
  EXPECT_TRUE(recorder.WaitFor(1, mark));
  // Switching the software radio off completes with the hardware radio on: an evaluation too.
  mark = recorder.Count();
  ASSERT_EQ(laptop.Testbed("radio off"), 0);
  EXPECT_TRUE(recorder.WaitFor(1, mark));
  mark = recorder.Count();
  ASSERT_EQ(laptop.Testbed("radio on"), 0);
  EXPECT_TRUE(recorder.WaitFor(1, mark));
  StopAndDelete(app);
}

// A stop at some moment of the application's life, with real waits that the stop has to cut short.
struct StopMoment {
  const char* name;
  std::function<void(LaptopApplication&)> act;
};

void PrintTo(const StopMoment& moment, std::ostream* out) { *out << moment.name; }

class StopAtAnyMoment : public ApplicationTest, public ::testing::WithParamInterface<StopMoment> {};

TEST_P(StopAtAnyMoment, LeavesNoThreadBehind) {
  // A first run brings up the threads the platform keeps for the process (the daemon connection,
  // registry notification, Mobile Broadband callbacks); what is counted after it is the service's.
  {
    auto warmUp = Start();
    StopAndDelete(warmUp);
  }
  laptop.SetTimeScale("1");  // real waits: the stop has to cut them short
  // A new thread takes the name of the thread that makes it: the application's thread, made here,
  // and the watcher threads it makes carry this name; the platform's threads (made in the first
  // run, or by its event router, as the pool of Mobile Broadband callback threads, which grows
  // while callbacks overlap) do not.
  constexpr char kRunName[] = "dpr-under-test";
  char ownName[16] = {};
  pthread_getname_np(pthread_self(), ownName, sizeof ownName);
  pthread_setname_np(pthread_self(), kRunName);
  auto app = Start();
  pthread_setname_np(pthread_self(), ownName);
  EXPECT_TRUE(testsupport::WaitUntil([&] { return ThreadsNamed(kRunName) >= 3; }))
      << "an application thread and two watcher threads";
  GetParam().act(*app);
  auto start = std::chrono::steady_clock::now();
  StopAndDelete(app);
  // Half the shortest of the waits it cuts short (the resume's 10 s pause): room for a busy machine.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
  // None of the run's threads is left: each ends, if not yet gone the moment the stop returns
  // (a thread whose end was waited for is still leaving the kernel's list).
  EXPECT_TRUE(testsupport::WaitUntil([&] { return ThreadsNamed(kRunName) == 0; })) << ThreadsNamed(kRunName);
}

INSTANTIATE_TEST_SUITE_P(
    Moments, StopAtAnyMoment,
    ::testing::Values(StopMoment{"DuringTheCoolvaneStartupWait", [](LaptopApplication&) {}},
                      StopMoment{"DuringAResumePause", [](LaptopApplication& app) { app.SignalResume(); }},
                      StopMoment{"DuringABurstOfProximityChanges",
                                 [](LaptopApplication&) {
                                   DWORD value = 0;
                                   HKEY h = nullptr;
                                   RegOpenKeyExA(HKEY_LOCAL_MACHINE,
                                                 "SYSTEM\\CurrentControlSet\\Services\\ZQXPMSVC\\Parameters\\Notification",
                                                 0, KEY_ALL_ACCESS, &h);
                                   for (int i = 0; i < 200; ++i) {
                                     value ^= (i % 2 == 0) ? 0x2000000u : 0x4000000u;
                                     RegSetValueExA(h, "Type2", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value),
                                                    sizeof(value));
                                   }
                                   RegCloseKey(h);
                                 }}),
    [](const ::testing::TestParamInfo<StopMoment>& info) { return std::string(info.param.name); });

}  // namespace
