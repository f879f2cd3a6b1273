// The DPR decision rule and the application's life, against doubles of the back-end, the factory
// and the watchers.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "application.h"
#include "environment.h"
#include "plat/sync.h"
#include "wait.h"

using namespace plat;

namespace {

struct DecisionRecorder {
  std::mutex lock;
  std::vector<int> calls;
  void Add(int state) {
    std::lock_guard<std::mutex> hold(lock);
    calls.push_back(state);
  }
  size_t Size() {
    std::lock_guard<std::mutex> hold(lock);
    return calls.size();
  }
  std::vector<int> Take() {
    std::lock_guard<std::mutex> hold(lock);
    std::vector<int> out;
    out.swap(calls);
    return out;
  }
};

class FakeDevice : public CWWANDevice {
 public:
  explicit FakeDevice(DecisionRecorder& recorder) : CWWANDevice(u"{00000000-0000-0000-0000-000000000001}"), recorder_(recorder) {}
  INT IsReady() override { return ready; }
  INT RunDPRHandler(BYTE state) override {
    recorder_.Add(state);
    return 0;
  }
  INT DPRFunction() override { return 0; }
  INT GetCAPUmts() override { return -1; }
  INT GetCAPGprsEdge() override { return -1; }
  INT GetCAPReserved() override { return -1; }
  std::atomic<INT> ready{1};

 private:
  DecisionRecorder& recorder_;
};

class FakeFactory : public CDPRDeviceFactory {
 public:
  explicit FakeFactory(FakeDevice* device) : device_(device) {}
  std::string GetSystemId() override { return "R4MXT"; }
  CWWANDevice* CreateWWANDevice() override {
    CWWANDevice* out = device_;
    device_ = nullptr;
    return out;
  }

 private:
  FakeDevice* device_;
};

// A watcher whose reading the test sets; its thread only waits for its stop event.
class FakeWatcher : public CWatcher {
 public:
  explicit FakeWatcher(std::atomic<int>& reading) : reading_(reading) {}
  ~FakeWatcher() override {
    CThread::Stop(true);
    WaitForThreadEnd();
  }
  int GetState() override { return reading_.load(); }
  void Start() override {
    if (m_bRunning) return;
    CThread::Start(0);
    m_bRunning = true;
  }
  void Stop(bool wait) override {
    if (!m_bRunning) return;
    CThread::Stop(wait);
    m_bRunning = false;
  }
  void Stop() override { Stop(false); }
  void Notify(int state) {
    ForEachObserver([&](IObsvrPSensor* o) { o->OnStateChange(state); });
  }

 protected:
  DWORD Run(ULONG_PTR) override {
    WaitForSingleObject(GetStopEvent(), INFINITE);
    return 0;
  }

 private:
  std::atomic<int>& reading_;
};

class TestApplication : public CDPRApplication {
 public:
  TestApplication(DecisionRecorder& recorder, std::atomic<int>& proximity, std::atomic<int>& coolvane, bool withDevice = true)
      : proximity_(proximity), coolvane_(coolvane) {
    device = withDevice ? new FakeDevice(recorder) : nullptr;
  }
  ~TestApplication() override {
    CThread::Stop(true);
    WaitForThreadEnd();
  }
  FakeDevice* device;
  std::atomic<int> watchersMade{0};
  // The current proximity watcher, read as the application's other threads read it.
  FakeWatcher* PSensor() {
    std::lock_guard<std::mutex> hold(m_watcherLock);
    return static_cast<FakeWatcher*>(m_pPSensorWatcher);
  }

 protected:
  CDPRDeviceFactory* CreateDeviceSpecificFactory() override { return new FakeFactory(device); }
  CWatcher* NewPSensorWatcher() override {
    ++watchersMade;
    return new FakeWatcher(proximity_);
  }
  CWatcher* NewCoolvaneWatcher() override {
    ++watchersMade;
    return new FakeWatcher(coolvane_);
  }

 private:
  std::atomic<int>& proximity_;
  std::atomic<int>& coolvane_;
};

// Waits (real time, bounded) for what another thread brings about.
bool WaitUpToFiveSeconds(const std::function<bool()>& done) { return testsupport::WaitUntil(done, std::chrono::seconds(5)); }

class DecisionTest : public ::testing::Test {
 protected:
  void SetUp() override { CDPRApplication::ResetPreviousReadyStateForTest(); }

  // Starts the application thread and waits until its first evaluation has been made.
  std::unique_ptr<TestApplication> StartApplication(bool withDevice = true) {
    auto app = std::make_unique<TestApplication>(recorder, proximity, coolvane, withDevice);
    app->Start(0);
    if (withDevice) {
      // Slow under a loaded machine or a sanitizer: the first evaluation is waited for, not timed.
      EXPECT_TRUE(WaitUpToFiveSeconds([&] { return recorder.Size() >= 2; }));
      initial = recorder.Take();
    }
    return app;
  }

  // The application's waits (a 10 s resume pause) run a thousand times as fast.
  testsupport::TestbedScope testbed{{testsupport::CurrentTestbed().root, "0.001"}};
  DecisionRecorder recorder;
  std::atomic<int> proximity{1};
  std::atomic<int> coolvane{0};
  std::vector<int> initial;
};

TEST_F(DecisionTest, FirstEvaluationAppliesTheGatedRuleThenTheRawReading) {
  coolvane = 1;  // stable: the gated call switches off, the raw call follows the sensor
  auto app = StartApplication();
  EXPECT_EQ(initial, (std::vector<int>{0, 1}));
  app->Stop();
}

TEST_F(DecisionTest, RuleTable) {
  struct Case {
    const char* what;
    int state;
    int proximity;
    int coolvane;
    bool displayOff;
    std::vector<int> expected;
  } cases[] = {
      {"near, not stable, display on: on", 1, 1, 0, false, {1}},
      {"near re-read, not stable: on", 2, 1, 0, false, {1}},
      {"gone: off", 0, 0, 0, false, {0}},
      {"near but Coolvane stable: off", 1, 1, 1, false, {0}},
      {"near but display off: off", 1, 1, 0, true, {0}},
      {"failed sensor reading passes 255", 2, -1, 0, false, {255}},
      {"failed Coolvane reading does not force off", 1, 1, -1, false, {1}},
      {"re-read while not near: off again", 2, 0, 0, false, {0}},
  };
  auto app = StartApplication();
  for (const auto& c : cases) {
    proximity = c.proximity;
    coolvane = c.coolvane;
    if (c.displayOff) {
      app->MonitorPowerOff();
    } else {
      app->MonitorPowerOn();
    }
    recorder.Take();  // the display calls evaluate too
    app->OnStateChange(c.state);
    EXPECT_EQ(recorder.Take(), c.expected) << c.what;
  }
  app->Stop();
}

TEST_F(DecisionTest, DisplayOffSwitchesOffAndDisplayOnRestores) {
  auto app = StartApplication();
  app->MonitorPowerOff();
  app->MonitorPowerOn();
  EXPECT_EQ(recorder.Take(), (std::vector<int>{0, 1}));
  app->Stop();
}

TEST_F(DecisionTest, ReadyDropGivesOneLastOffAndThenNothing) {
  auto app = StartApplication();
  app->device->ready = 0;
  app->OnStateChange(1);
  app->OnStateChange(1);
  EXPECT_EQ(recorder.Take(), (std::vector<int>{0}));
  EXPECT_EQ(CDPRApplication::PreviousReadyState(), 0u);
  app->device->ready = 1;
  app->OnStateChange(1);
  EXPECT_EQ(recorder.Take(), (std::vector<int>{1}));
  app->Stop();
}

TEST_F(DecisionTest, WatcherNotificationReachesTheBackEndUntilStopped) {
  auto app = StartApplication();
  app->PSensor()->Notify(1);
  EXPECT_EQ(recorder.Take(), (std::vector<int>{1}));
  app->Stop();
  // Once stopped, the application is no longer among the watcher's observers.
  EXPECT_EQ(app->PSensor()->ObserverCount(), 0u);
}

TEST_F(DecisionTest, ResumeReplacesBothWatchersAfterThePause) {
  auto app = StartApplication();
  EXPECT_EQ(app->watchersMade.load(), 2);
  app->SignalResume();
  testsupport::WaitUntil([&] { return app->watchersMade.load() >= 4; }, std::chrono::seconds(2));
  EXPECT_EQ(app->watchersMade.load(), 4);
  app->PSensor()->Notify(0);
  EXPECT_EQ(recorder.Take(), (std::vector<int>{0}));
  app->Stop();
}

TEST_F(DecisionTest, EvaluationsWhileAResumeReplacesTheWatchersReadLiveOnes) {
  auto app = StartApplication();
  FakeWatcher* first = app->PSensor();
  // The control handler's thread keeps evaluating while the application thread replaces both
  // watchers and the old ones delete themselves as their threads end.
  std::atomic<bool> done{false};
  std::atomic<int> evaluations{0};
  std::thread handler([&] {
    while (!done) {
      app->MonitorPowerOn();
      ++evaluations;
    }
  });
  ASSERT_TRUE(WaitUpToFiveSeconds([&] { return evaluations.load() > 10; }));
  app->SignalResume();
  EXPECT_TRUE(WaitUpToFiveSeconds([&] { return app->watchersMade.load() == 4 && app->PSensor() != first; }));
  int before = evaluations.load();
  EXPECT_TRUE(WaitUpToFiveSeconds([&] { return evaluations.load() > before + 10; }));
  done = true;
  handler.join();
  // Near, not stable, display on: every evaluation switched on, none read a missing watcher.
  std::vector<int> calls = recorder.Take();
  EXPECT_EQ(std::count(calls.begin(), calls.end(), 1), static_cast<long>(calls.size()));
  app->PSensor()->Notify(0);
  EXPECT_EQ(recorder.Take(), (std::vector<int>{0}));
  app->Stop();
}

TEST_F(DecisionTest, ResumeSignalledWhileTheApplicationStartsIsKeptOnceItHasAFactory) {
  auto app = std::make_unique<TestApplication>(recorder, proximity, coolvane);
  app->Start(0);
  // The control handler passes resume events on from the first moment; those that come before the
  // factory exists are dropped, the ones after it are kept.
  WaitUpToFiveSeconds([&] {
    const bool evaluated = recorder.Size() >= 2;
    app->SignalResume();
    return evaluated;
  });
  EXPECT_TRUE(WaitUpToFiveSeconds([&] { return app->watchersMade.load() >= 4; }));
  app->Stop();
}

TEST_F(DecisionTest, DisplayChangesCrossingWatcherNotificationsEndWithTheLastDisplayState) {
  auto app = StartApplication();
  FakeWatcher* watcher = app->PSensor();
  std::thread sensor([&] {
    for (int i = 0; i < 500; ++i) watcher->Notify(1);
  });
  for (int i = 0; i < 500; ++i) {
    app->MonitorPowerOff();
    app->MonitorPowerOn();
  }
  sensor.join();
  recorder.Take();
  app->MonitorPowerOff();
  watcher->Notify(1);
  EXPECT_EQ(recorder.Take(), (std::vector<int>{0, 0}));
  app->Stop();
}

TEST_F(DecisionTest, StopRightAfterStartUpMeetsTheWatchersBeingResumed) {
  // The application thread resumes its watchers just after the first evaluation; the service's
  // stop may come at that moment.
  for (int round = 0; round < 50; ++round) {
    auto app = std::make_unique<TestApplication>(recorder, proximity, coolvane);
    app->Start(0);
    auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (recorder.Size() < 2 && std::chrono::steady_clock::now() < limit) {
    }
    ASSERT_EQ(recorder.Take().size(), 2u);
    app->Stop();
    EXPECT_EQ(WaitForSingleObject(app->GetThreadHandle(), 5000000), WAIT_OBJECT_0);
    // Stopped watchers stay stopped: the application thread does not set them running again.
    EXPECT_FALSE(app->PSensor()->IsRunning());
  }
}

TEST_F(DecisionTest, WithoutBackEndTheThreadEndsAndNothingIsCalled) {
  auto app = StartApplication(/*withDevice=*/false);
  EXPECT_EQ(WaitForSingleObject(app->GetThreadHandle(), 5000000), WAIT_OBJECT_0);
  app->OnStateChange(1);
  EXPECT_TRUE(recorder.Take().empty());
}

TEST_F(DecisionTest, StopDuringResumePauseEndsPromptly) {
  testbed.SetTimeScale("1");  // a real 10 s pause: the stop must cut it short
  auto app = StartApplication();
  app->SignalResume();
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  auto start = std::chrono::steady_clock::now();
  app->Stop();
  app.reset();
  // Half the pause: room for a busy machine, and still a pause not cut short fails.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

}  // namespace
