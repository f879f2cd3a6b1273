// The proximity-sensor and Coolvane watchers on a testbed laptop: registry notifications written
// by the testbed's power-management service turn into evaluations.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <regex>
#include <thread>
#include <vector>

#include "coolvane_watcher.h"
#include "plat/registry.h"
#include "plat/sync.h"
#include "psensor_watcher.h"
#include "laptop.h"
#include "files.h"
#include "service_log.h"
#include "wait.h"

using namespace plat;
using namespace std::chrono_literals;
using testsupport::ReadFile;
using testsupport::WaitForText;
using testsupport::WaitUntil;

namespace {

class RecordingObserver : public IObsvrPSensor {
 public:
  void OnStateChange(int state) override {
    std::lock_guard<std::mutex> hold(lock_);
    states_.push_back(state);
    changed_.notify_all();
  }
  // Waits until `count` notifications came (at most `limit` of real time) and returns them.
  std::vector<int> WaitFor(size_t count, std::chrono::milliseconds limit = 10s) {
    std::unique_lock<std::mutex> hold(lock_);
    changed_.wait_for(hold, limit, [&] { return states_.size() >= count; });
    return states_;
  }
  std::vector<int> Now() {
    std::lock_guard<std::mutex> hold(lock_);
    return states_;
  }

 private:
  std::mutex lock_;
  std::condition_variable changed_;
  std::vector<int> states_;
};

void WriteDword(const char* key, const char* name, DWORD value) {
  HKEY h = nullptr;
  ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, key, 0, KEY_ALL_ACCESS, &h), ERROR_SUCCESS);
  RegSetValueExA(h, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof(value));
  RegCloseKey(h);
}

DWORD ReadDword(const char* key, const char* name) {
  HKEY h = nullptr;
  DWORD value = 0;
  DWORD size = sizeof(value);
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, key, 0, KEY_READ, &h) != ERROR_SUCCESS) return 0;
  RegQueryValueExA(h, name, nullptr, nullptr, reinterpret_cast<BYTE*>(&value), &size);
  RegCloseKey(h);
  return value;
}

class WatchersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(laptop.Ok());
    // Every line goes to the log file, so the tests can read what the watchers said.
    HKEY h = nullptr;
    RegCreateKeyExA(HKEY_LOCAL_MACHINE, "SYSTEM\\CurrentControlSet\\Services\\VELMAR.DARUVI\\Debug", 0, nullptr, 0,
                    KEY_ALL_ACCESS, nullptr, &h, nullptr);
    DWORD one = 1;
    RegSetValueExA(h, "Log", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&one), sizeof(one));
    RegCloseKey(h);
    ResetLoggingForTest();
    InitLogging();
  }
  void TearDown() override { ResetLoggingForTest(); }
  std::filesystem::path LogFile() const { return laptop.DriveC("ProgramData/Velmar/DPR/Debug/Log.txt"); }
  std::string Log() { return ReadFile(LogFile()); }
  // Waits until the proximity watcher's thread has read the notification value it compares with
  // and asked for notifications: it then logs a change of a bit it does not know (and notifies
  // nobody). Returns how many such changes the log holds by then.
  size_t WaitUntilPSensorWatcherArmed() {
    for (int i = 0; i < 200; ++i) {
      const size_t before = testsupport::CountInFile(LogFile(), kUnknownChange);
      const DWORD value = ReadDword(kPSensorNotificationKey, kPSensorNotificationValue);
      WriteDword(kPSensorNotificationKey, kPSensorNotificationValue, value ^ 0x1);
      if (WaitForText(LogFile(), kUnknownChange, before + 1, 50ms)) return before + 1;
    }
    ADD_FAILURE() << "the proximity watcher never armed its notification";
    return 0;
  }
  static constexpr char kUnknownChange[] = "P-Sensor detects Unknown change.";

  testsupport::Laptop laptop{"wendrick-k416"};
  RecordingObserver observer;
};

TEST_F(WatchersTest, NearAndGoneBecomeOneAndZero) {
  CWatcherPSensor watcher;
  watcher.AddObserver(&observer);
  watcher.Start();
  WaitUntilPSensorWatcherArmed();
  ASSERT_EQ(laptop.Testbed("psensor near"), 0);
  EXPECT_EQ(observer.WaitFor(1), (std::vector<int>{1}));
  EXPECT_EQ(watcher.GetState(), 1);
  ASSERT_EQ(laptop.Testbed("psensor gone"), 0);
  EXPECT_EQ(observer.WaitFor(2), (std::vector<int>{1, 0}));
  EXPECT_EQ(watcher.GetState(), 0);
  watcher.Stop(true);
  std::string log = Log();
  EXPECT_NE(log.find("P-Sensor detects the proximity of object.\r\n\r\n"), std::string::npos) << log;
  EXPECT_NE(log.find("P-Sensor detects that object gets out from sensing area.\r\n\r\n"), std::string::npos);
}

TEST_F(WatchersTest, BitChangesAreReadAsChangesNotLevels) {
  CWatcherPSensor watcher;
  watcher.AddObserver(&observer);
  watcher.Start();
  const size_t unknownChanges = WaitUntilPSensorWatcherArmed();
  ASSERT_EQ(laptop.Testbed("psensor near"), 0);
  ASSERT_EQ(observer.WaitFor(1), (std::vector<int>{1}));
  // Both bits change at once: counts as an object coming near.
  DWORD value = ReadDword(kPSensorNotificationKey, kPSensorNotificationValue);
  WriteDword(kPSensorNotificationKey, kPSensorNotificationValue, value ^ kObjectNearBit ^ kObjectGoneBit);
  EXPECT_EQ(observer.WaitFor(2), (std::vector<int>{1, 1}));
  // A change of another bit notifies nobody.
  value = ReadDword(kPSensorNotificationKey, kPSensorNotificationValue);
  WriteDword(kPSensorNotificationKey, kPSensorNotificationValue, value ^ 0x1);
  EXPECT_TRUE(WaitForText(LogFile(), kUnknownChange, unknownChanges + 1)) << Log();
  watcher.Stop(true);
  EXPECT_EQ(observer.Now(), (std::vector<int>{1, 1}));
}

TEST_F(WatchersTest, BurstEndsWithTheLastState) {
  CWatcherPSensor watcher;
  watcher.AddObserver(&observer);
  watcher.Start();
  WaitUntilPSensorWatcherArmed();
  // As the power-management service does: the driver's state first, then the notification bits,
  // here 1000 changes as fast as they can be written, ending with the object gone.
  ASSERT_EQ(laptop.Testbed("psensor gone"), 0);
  DWORD value = ReadDword(kPSensorNotificationKey, kPSensorNotificationValue);
  for (int i = 0; i < 1000; ++i) {
    value ^= (i % 2 == 0) ? kObjectNearBit : kObjectGoneBit;
    WriteDword(kPSensorNotificationKey, kPSensorNotificationValue, value);
  }
  // Every change the watcher reads ends with the driver's state, the object gone.
  EXPECT_TRUE(WaitUntil([&] {
    const std::vector<int> states = observer.Now();
    return !states.empty() && states.back() == 0;
  }));
  watcher.Stop(true);
  std::vector<int> states = observer.Now();
  ASSERT_FALSE(states.empty());
  EXPECT_EQ(states.back(), 0);
}

TEST_F(WatchersTest, CoolvaneStartupRuleThenStableSwitchesOff) {
  CWatcherCoolvane watcher;
  watcher.AddObserver(&observer);
  auto start = std::chrono::steady_clock::now();
  watcher.Start();
  EXPECT_EQ(observer.WaitFor(1), (std::vector<int>{2}));
  EXPECT_EQ(watcher.GetState(), 0);  // not stable during the 90 s (0.9 s here)
  EXPECT_EQ(observer.WaitFor(2), (std::vector<int>{2, 0}));
  EXPECT_GE(std::chrono::steady_clock::now() - start, 800ms);
  EXPECT_EQ(watcher.GetState(), 1);
  ASSERT_EQ(laptop.Testbed("coolvane unstable"), 0);
  EXPECT_EQ(observer.WaitFor(3), (std::vector<int>{2, 0, 2}));
  ASSERT_EQ(laptop.Testbed("coolvane stable"), 0);
  EXPECT_EQ(observer.WaitFor(4), (std::vector<int>{2, 0, 2, 0}));
  watcher.Stop(true);
}

TEST_F(WatchersTest, CoolvaneStartupRuleHoldsForReadersOnOtherThreads) {
  CWatcherCoolvane watcher;
  watcher.AddObserver(&observer);
  auto start = std::chrono::steady_clock::now();
  watcher.Start();
  ASSERT_EQ(observer.WaitFor(1), (std::vector<int>{2}));
  // Readers on other threads (the control handler, Mobile Broadband callbacks) see "not stable"
  // until the start-up wait (0.9 s here) is over, then the driver's stable state.
  std::vector<int> readings;
  WaitUntil(
      [&] {
        readings.push_back(watcher.GetState());
        return readings.back() != 0;
      },
      5s);
  EXPECT_GE(std::chrono::steady_clock::now() - start, 800ms);
  ASSERT_FALSE(readings.empty());
  EXPECT_EQ(readings.back(), 1);
  EXPECT_EQ(std::count(readings.begin(), readings.end(), 0), static_cast<long>(readings.size()) - 1);
  watcher.Stop(true);
}

TEST_F(WatchersTest, CoolvaneUnstableAtStartNotifiesNothingAfterTheWait) {
  ASSERT_EQ(laptop.Testbed("coolvane unstable"), 0);
  CWatcherCoolvane watcher;
  watcher.AddObserver(&observer);
  watcher.Start();
  observer.WaitFor(1);
  // Past the start-up wait (90 s, 0.9 s here) the thread reads the value it watches and loops.
  EXPECT_TRUE(WaitForText(LogFile(), "Entry Do loop")) << Log();
  EXPECT_EQ(observer.Now(), (std::vector<int>{2}));
  watcher.Stop(true);
}

TEST_F(WatchersTest, StopEndsTheCoolvaneWaitAtOnce) {
  laptop.SetTimeScale("1");  // a real 90 s wait
  auto watcher = std::make_unique<CWatcherCoolvane>();
  watcher->AddObserver(&observer);
  watcher->Start();
  observer.WaitFor(1);
  auto start = std::chrono::steady_clock::now();
  watcher->Stop(true);
  watcher.reset();
  // Well short of the 90 s, with room for a busy machine under the sanitizers.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
  EXPECT_EQ(observer.Now(), (std::vector<int>{2}));
}

TEST_F(WatchersTest, WithoutCoolvaneTheThreadEndsAndSaysSo) {
  std::filesystem::path driver = laptop.Root() / "driver" / "zqxpmdrv.ini";
  std::string state = ReadFile(driver);
  state = std::regex_replace(state, std::regex("coolvane_present=1"), "coolvane_present=0");
  std::ofstream(driver, std::ios::binary | std::ios::trunc) << state;
  CWatcherCoolvane watcher;
  watcher.AddObserver(&observer);
  watcher.Start();
  EXPECT_EQ(WaitForSingleObject(watcher.GetThreadHandle(), 500000), WAIT_OBJECT_0);
  EXPECT_TRUE(observer.Now().empty());
  EXPECT_NE(Log().find("ERROR\tCoolvaneWatcher thread cannot be started. System has no Coolvane installed."),
            std::string::npos);
}

TEST_F(WatchersTest, FailingDriverReadsMinusOne) {
  ASSERT_EQ(laptop.Testbed("driver fail-control"), 0);
  EXPECT_EQ(CWatcherPSensor().GetState(), -1);
  EXPECT_EQ(CWatcherCoolvane().GetState(), -1);
  ASSERT_EQ(laptop.Testbed("driver ok"), 0);
  EXPECT_EQ(CWatcherPSensor().GetState(), 0);
}

}  // namespace
