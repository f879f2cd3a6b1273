// Sending a failed decision again: a bounded number of tries on the scaled clock, ended by a
// success, a newer decision, or a stop of the service at any wait.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <mutex>
#include <utility>
#include <vector>

#include "dpr_resend.h"
#include "environment.h"
#include "plat/sync.h"
#include "service_stop.h"
#include "wait.h"

using namespace std::chrono_literals;

namespace {

class Sends {
 public:
  // The answer the resend gets for each try: true ends the tries.
  explicit Sends(std::function<bool(std::uint64_t, int)> answer) : answer_(std::move(answer)) {}
  bool operator()(std::uint64_t decision, int attempt) {
    std::lock_guard<std::mutex> hold(lock_);
    tries_.emplace_back(decision, attempt);
    return answer_(decision, attempt);
  }
  std::vector<std::pair<std::uint64_t, int>> Tries() {
    std::lock_guard<std::mutex> hold(lock_);
    return tries_;
  }
  size_t Count() { return Tries().size(); }

 private:
  std::function<bool(std::uint64_t, int)> answer_;
  std::mutex lock_;
  std::vector<std::pair<std::uint64_t, int>> tries_;
};

class ResendTest : public ::testing::Test {
 protected:
  void SetUp() override { ClearServiceStop(); }
  void TearDown() override { ClearServiceStop(); }
  // 5000 ms between tries: 5 ms.
  testsupport::TestbedScope testbed{{testsupport::CurrentTestbed().root, "0.001"}};
};

using Tries = std::vector<std::pair<std::uint64_t, int>>;

TEST_F(ResendTest, FailingDecisionIsTriedThreeTimesAndNoMore) {
  Sends sends([](std::uint64_t, int) { return false; });
  CDPRResend resend([&](std::uint64_t d, int a) { return sends(d, a); });
  resend.Schedule(7);
  ASSERT_TRUE(testsupport::WaitUntil([&] { return sends.Count() >= 3; }));
  // Ten intervals later there is still no fourth.
  EXPECT_FALSE(testsupport::WaitUntil([&] { return sends.Count() > 3; }, 50ms));
  EXPECT_EQ(sends.Tries(), (Tries{{7, 1}, {7, 2}, {7, 3}}));
}

TEST_F(ResendTest, SuccessEndsTheTriesAndANewFailureBeginsThemAnew) {
  Sends sends([](std::uint64_t, int attempt) { return attempt == 2; });
  CDPRResend resend([&](std::uint64_t d, int a) { return sends(d, a); });
  resend.Schedule(1);
  ASSERT_TRUE(testsupport::WaitUntil([&] { return sends.Count() >= 2; }));
  resend.Schedule(2);
  ASSERT_TRUE(testsupport::WaitUntil([&] { return sends.Count() >= 4; }));
  EXPECT_FALSE(testsupport::WaitUntil([&] { return sends.Count() > 4; }, 50ms));
  EXPECT_EQ(sends.Tries(), (Tries{{1, 1}, {1, 2}, {2, 1}, {2, 2}}));
}

TEST_F(ResendTest, NewerDecisionTakesThePlaceOfTheOneBeingTried) {
  CDPRResend* self = nullptr;
  Sends sends([&](std::uint64_t decision, int) {
    if (decision == 1) self->Schedule(2);  // a newer decision failed while the first was tried
    return false;
  });
  CDPRResend resend([&](std::uint64_t d, int a) { return sends(d, a); });
  self = &resend;
  resend.Schedule(1);
  ASSERT_TRUE(testsupport::WaitUntil([&] { return sends.Count() >= 4; }));
  EXPECT_EQ(sends.Tries(), (Tries{{1, 1}, {2, 1}, {2, 2}, {2, 3}}));
}

TEST_F(ResendTest, ServiceStopEndsTheWaitAtOnce) {
  testbed.SetTimeScale("1");  // 5 s between tries: the stop must cut the wait short
  Sends sends([](std::uint64_t, int) { return false; });
  CDPRResend resend([&](std::uint64_t d, int a) { return sends(d, a); });
  resend.Schedule(1);
  SignalServiceStop();
  // The thread ends without waiting out the interval and without a try.
  EXPECT_EQ(plat::WaitForSingleObject(resend.GetThreadHandle(), 1000), plat::WAIT_OBJECT_0);
  EXPECT_EQ(sends.Count(), 0u);
  resend.Shutdown();
  resend.Schedule(2);  // nothing starts again
  EXPECT_EQ(sends.Count(), 0u);
}

}  // namespace
