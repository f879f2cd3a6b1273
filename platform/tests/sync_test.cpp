// Events, in-process mutexes, critical sections, waits and interlocked operations.
#include "plat/sync.h"

#include "environment.h"
#include "internal/kobject.h"
#include "wait.h"

#include <gtest/gtest.h>

#include <ostream>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "plat/handles.h"
#include "plat/threads.h"

using namespace plat;

namespace {

using Clock = std::chrono::steady_clock;

// Every test runs with waits scaled to a hundredth of their nominal length, and the handles passed
// to Keep are closed when it ends.
class SyncTest : public ::testing::Test {
 protected:
  testsupport::TestbedScope testbed{{testsupport::CurrentTestbed().root, "0.01"}};
  void TearDown() override {
    for (HANDLE h : handles_) CloseHandle(h);
  }
  // Returns its argument so that a creation can be wrapped in place. A test that closes a handle
  // itself should not pass it here, or TearDown would close it a second time.
  HANDLE Keep(HANDLE h) {
    EXPECT_NE(h, nullptr);
    handles_.push_back(h);
    return h;
  }
  HANDLE Event(bool manual, bool set) { return Keep(CreateEventA(nullptr, manual, set, nullptr)); }
  // The probe is a real wait with no timeout, so it clears an auto-reset event that was set. A
  // failed wait also reads as not set.
  static bool IsSet(HANDLE h) { return WaitForSingleObject(h, 0) == WAIT_OBJECT_0; }

 private:
  std::vector<HANDLE> handles_;
};

// ---- waits on events: one table of cases ----

struct EventSpec {
  // A manual event stays set until it is reset; an auto-reset event is cleared by the wait it
  // satisfies.
  bool manual;
  bool set;
};

// setAfter needs one entry for each event, as the test indexes both with the same counter. The
// name becomes part of the test's name, so it must be unique and made of letters and digits.
struct WaitCase {
  const char* name;
  std::vector<EventSpec> events;
  bool waitAll;
  DWORD expected;
  std::vector<bool> setAfter;  // each event's state after the wait
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// WaitCase. Without it a failure would print the raw bytes of the case.
void PrintTo(const WaitCase& c, std::ostream* out) { *out << c.name; }

class EventWaitTable : public SyncTest, public ::testing::WithParamInterface<WaitCase> {};

TEST_P(EventWaitTable, ResultAndWhatTheWaitConsumed) {
  const WaitCase& c = GetParam();
  std::vector<HANDLE> handles;
  for (const EventSpec& e : c.events) handles.push_back(Event(e.manual, e.set));
  // With a timeout of 0 the result depends only on the initial states. In
  // LowestSignalledIndexWins, index 0 is clear, so the auto event at index 1 is returned and
  // cleared, while the manual event at index 2 is left set.
  EXPECT_EQ(WaitForMultipleObjects(static_cast<DWORD>(handles.size()), handles.data(), c.waitAll, 0), c.expected);
  for (size_t i = 0; i < handles.size(); ++i) {
    // Probing an auto-reset event consumes it, so each is probed once and last.
    EXPECT_EQ(IsSet(handles[i]), c.setAfter[i]) << "event " << i;
  }
}

const EventSpec kManualSet{true, true}, kManualClear{true, false}, kAutoSet{false, true}, kAutoClear{false, false};

INSTANTIATE_TEST_SUITE_P(
    Cases, EventWaitTable,
    ::testing::Values(
        WaitCase{"NothingSignalledTimesOut", {kManualClear, kAutoClear}, false, WAIT_TIMEOUT, {false, false}},
        WaitCase{"LowestSignalledIndexWins", {kManualClear, kAutoSet, kManualSet}, false, WAIT_OBJECT_0 + 1,
                 {false, false, true}},
        WaitCase{"OnlyTheReturnedAutoEventIsConsumed", {kAutoSet, kAutoSet}, false, WAIT_OBJECT_0, {false, true}},
        WaitCase{"ManualEventStaysSet", {kManualSet}, false, WAIT_OBJECT_0, {true}},
        WaitCase{"WaitAllSatisfiedConsumesEveryAutoEvent", {kAutoSet, kManualSet, kAutoSet}, true, WAIT_OBJECT_0,
                 {false, true, false}},
        WaitCase{"WaitAllUnsatisfiedConsumesNothing", {kAutoSet, kManualClear, kAutoSet}, true, WAIT_TIMEOUT,
                 {true, false, true}},
        WaitCase{"SixtyFourthObjectIsReported",
                 [] {
                   // 63 clear events fill indexes 0 to 62 and the set one lands at 63, the last
                   // place in the largest array a wait accepts.
                   std::vector<EventSpec> v(63, kManualClear);
                   v.push_back(kAutoSet);
                   return v;
                 }(),
                 false, WAIT_OBJECT_0 + 63,
                 [] {
                   // All false, because the wait also clears the auto-reset event it returns.
                   std::vector<bool> v(64, false);
                   return v;
                 }()}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SyncTest, TimeOutRunsOnTheScaledClock) {
  HANDLE event = Event(true, false);
  const auto start = Clock::now();
  // 2000 ms at a scale of 0.01 is 20 ms. The lower limit of 19 leaves a little room for rounding,
  // and the upper limit of 1000 is still well under the unscaled time.
  EXPECT_EQ(WaitForSingleObject(event, 2000), WAIT_TIMEOUT);
  const auto elapsed = Clock::now() - start;
  EXPECT_GE(elapsed, std::chrono::milliseconds(19));
  EXPECT_LT(elapsed, std::chrono::milliseconds(1000));
}

TEST_F(SyncTest, SetFromAnotherThreadWakesAnInfiniteWaitPromptly) {
  testbed.SetTimeScale("1");
  HANDLE events[2] = {Event(false, false), Event(true, false)};
  std::thread setter([&] {
    // Setting the event only after a wait has blocked makes the test cover waking up. Otherwise
    // the wait might find the event already set on entry.
    EXPECT_TRUE(testsupport::WaitUntil([] { return detail::BlockedWaits() > 0; }));
    SetEvent(events[1]);
  });
  const auto start = Clock::now();
  EXPECT_EQ(WaitForMultipleObjects(2, events, FALSE, INFINITE), WAIT_OBJECT_0 + 1);
  EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(1000));
  setter.join();
}

TEST_F(SyncTest, WaitAllCompletesWhenTheLastObjectIsSignalled) {
  // The first event is set from the start, the third is set early by the other thread, and the
  // manual one in the middle comes last and completes the wait.
  HANDLE events[3] = {Event(false, true), Event(true, false), Event(false, false)};
  std::thread setter([&] {
    SetEvent(events[2]);
    EXPECT_TRUE(testsupport::WaitUntil([] { return detail::BlockedWaits() > 0; }));  // the wait sees one of two
    SetEvent(events[1]);
  });
  // The timeout is 1000 ms after scaling, so a lost wake-up fails the test rather than hanging it.
  EXPECT_EQ(WaitForMultipleObjects(3, events, TRUE, 100000), WAIT_OBJECT_0);
  setter.join();
  // Both auto-reset events were cleared by the one successful wait.
  EXPECT_FALSE(IsSet(events[0]));
  EXPECT_FALSE(IsSet(events[2]));
}

TEST_F(SyncTest, BadArgumentsFailWithTheWindowsErrors) {
  HANDLE event = Event(true, true);
  // Closed at once and not passed to Keep. Nothing is created later in this test, so the value
  // cannot come to name a new object.
  HANDLE closed = CreateEventA(nullptr, TRUE, TRUE, nullptr);
  ASSERT_TRUE(CloseHandle(closed));
  // The count is kept apart from the array so that a case can pass 0 with a non-empty array. The
  // signalled event ahead of a closed handle shows that all handles are checked before any of them
  // can satisfy the wait.
  struct Case {
    const char* name;
    std::vector<HANDLE> handles;
    DWORD count;
    BOOL waitAll;
    DWORD error;
  };
  const std::vector<Case> cases = {
      {"null handle", {nullptr}, 1, FALSE, ERROR_INVALID_HANDLE},
      {"closed handle", {closed}, 1, FALSE, ERROR_INVALID_HANDLE},
      {"made-up handle", {reinterpret_cast<HANDLE>(0x7ff0)}, 1, FALSE, ERROR_INVALID_HANDLE},
      {"bad handle after a signalled one", {event, closed}, 2, FALSE, ERROR_INVALID_HANDLE},
      {"no objects", {event}, 0, FALSE, ERROR_INVALID_PARAMETER},
      {"more than 64 objects", std::vector<HANDLE>(65, event), 65, FALSE, ERROR_INVALID_PARAMETER},
      {"one object twice in wait-all", {event, event}, 2, TRUE, ERROR_INVALID_PARAMETER},
  };
  for (const Case& c : cases) {
    SetLastError(0);
    EXPECT_EQ(WaitForMultipleObjects(c.count, c.handles.data(), c.waitAll, 0), WAIT_FAILED) << c.name;
    EXPECT_EQ(GetLastError(), c.error) << c.name;
  }
  EXPECT_EQ(WaitForMultipleObjects(1, nullptr, FALSE, 0), WAIT_FAILED);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  EXPECT_FALSE(SetEvent(closed));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  EXPECT_FALSE(ResetEvent(nullptr));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

TEST_F(SyncTest, NamedEventsAreSharedWithinTheProcess) {
  // The Global and Local prefixes and the bare name all lead to one object in this test.
  HANDLE first = Keep(CreateEventA(nullptr, TRUE, FALSE, "Global\\PlatSyncTestEvent"));
  // A successful create of a new object must set the last error to success, since callers read it
  // to tell a new event from an existing one.
  EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
  // Asks for an auto-reset event that starts set, the opposite of the first create in both
  // respects. The existing object must win on both.
  HANDLE second = Keep(CreateEventA(nullptr, FALSE, TRUE, "PlatSyncTestEvent"));
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
  HANDLE opened = Keep(OpenEventA(EVENT_ALL_ACCESS, FALSE, "Local\\PlatSyncTestEvent"));
  EXPECT_NE(first, second);
  EXPECT_FALSE(IsSet(second)) << "the second create must not apply its own initial state";
  SetEvent(opened);
  EXPECT_TRUE(IsSet(first));
  // The second probe is the telling one: an auto-reset event would have been cleared by the first.
  EXPECT_TRUE(IsSet(first)) << "still the manual-reset event of the first create";

  EXPECT_EQ(OpenEventA(EVENT_ALL_ACCESS, FALSE, "PlatSyncTestNoSuchEvent"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  // 300 characters exceed the Windows limit of MAX_PATH, which is 260.
  EXPECT_EQ(CreateEventA(nullptr, TRUE, FALSE, std::string(300, 'x').c_str()), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_FILENAME_EXCED_RANGE);
}

TEST_F(SyncTest, NamedEventIsGoneWhenItsLastHandleCloses) {
  HANDLE event = CreateEventA(nullptr, TRUE, TRUE, "PlatSyncTestShortLived");
  ASSERT_TRUE(CloseHandle(event));
  EXPECT_EQ(OpenEventA(SYNCHRONIZE, FALSE, "PlatSyncTestShortLived"), nullptr);
  // Created clear under a name that was last set. Had the old object survived, the last error
  // would be ERROR_ALREADY_EXISTS and the probe below would find it set.
  HANDLE again = Keep(CreateEventA(nullptr, TRUE, FALSE, "PlatSyncTestShortLived"));
  EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
  EXPECT_FALSE(IsSet(again));
}

// ---- handles ----

TEST_F(SyncTest, HandlesLookLikeWindowsOnesAndAreNotReusedWhileOpen) {
  std::set<HANDLE> seen;
  std::vector<HANDLE> open;
  for (int i = 0; i < 200; ++i) {
    HANDLE h = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    ASSERT_NE(h, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    // Windows handle values are multiples of four, which leaves the two low bits free.
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(h) % 4, 0u);
    // The set also remembers handles that were closed, so no value may come back within these 200
    // creations, even after its close.
    EXPECT_TRUE(seen.insert(h).second);
    if (i % 2 == 0) {
      EXPECT_TRUE(CloseHandle(h));
    } else {
      open.push_back(h);
    }
  }
  for (HANDLE h : open) EXPECT_TRUE(CloseHandle(h));
  for (HANDLE h : open) {
    SetLastError(0);
    EXPECT_FALSE(CloseHandle(h));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  }
  EXPECT_FALSE(CloseHandle(nullptr));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

TEST_F(SyncTest, DuplicateHandleReachesTheSameObject) {
  HANDLE event = Event(false, false);
  HANDLE copy = nullptr;
  ASSERT_TRUE(DuplicateHandle(GetCurrentProcess(), event, GetCurrentProcess(), &copy, 0, FALSE,
                              DUPLICATE_SAME_ACCESS));
  Keep(copy);
  EXPECT_NE(copy, event);
  // The event is auto-reset and was created clear, so setting one handle and seeing it through the
  // other proves that both name the same object.
  SetEvent(copy);
  EXPECT_TRUE(IsSet(event));

  HANDLE moved = nullptr;
  // Not passed to Keep, because the duplication below closes it. The object lives on through the
  // new handle and keeps its set state.
  HANDLE source = CreateEventA(nullptr, TRUE, TRUE, nullptr);
  ASSERT_TRUE(DuplicateHandle(GetCurrentProcess(), source, GetCurrentProcess(), &moved, 0, FALSE,
                              DUPLICATE_CLOSE_SOURCE | DUPLICATE_SAME_ACCESS));
  Keep(moved);
  EXPECT_FALSE(CloseHandle(source)) << "the source was closed by the duplication";
  EXPECT_TRUE(IsSet(moved));

  EXPECT_FALSE(DuplicateHandle(GetCurrentProcess(), nullptr, GetCurrentProcess(), &moved, 0, FALSE, 0));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

// ---- in-process mutexes ----

TEST_F(SyncTest, MutexIsRecursiveAndOnlyItsOwnerReleasesIt) {
  // Created already owned, so the count is 1 and the two waits raise it to 3. Two releases bring
  // it back to 1, still held; the third frees it and the fourth is refused.
  HANDLE mutex = Keep(CreateMutexA(nullptr, TRUE, nullptr));
  EXPECT_EQ(WaitForSingleObject(mutex, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(mutex, 0), WAIT_OBJECT_0);

  // Ownership has to be probed from another thread, since the owner's own wait would succeed as
  // one more recursive take.
  std::thread other([&] {
    EXPECT_EQ(WaitForSingleObject(mutex, 0), WAIT_TIMEOUT);
    SetLastError(0);
    EXPECT_FALSE(ReleaseMutex(mutex));
    EXPECT_EQ(GetLastError(), ERROR_NOT_OWNER);
  });
  other.join();

  EXPECT_TRUE(ReleaseMutex(mutex));
  EXPECT_TRUE(ReleaseMutex(mutex));
  std::thread stillHeld([&] { EXPECT_EQ(WaitForSingleObject(mutex, 0), WAIT_TIMEOUT); });
  stillHeld.join();
  EXPECT_TRUE(ReleaseMutex(mutex));
  SetLastError(0);
  EXPECT_FALSE(ReleaseMutex(mutex)) << "one release more than takes";
  EXPECT_EQ(GetLastError(), ERROR_NOT_OWNER);

  std::thread nowFree([&] {
    EXPECT_EQ(WaitForSingleObject(mutex, 0), WAIT_OBJECT_0);
    EXPECT_TRUE(ReleaseMutex(mutex));
  });
  nowFree.join();
  // An event is a valid handle but not a mutex, and that too is reported as an invalid handle.
  EXPECT_FALSE(ReleaseMutex(Event(true, true)));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

// Ends its thread while still owning the mutex, which is what abandons it.
DWORD TakeAndReturn(LPVOID mutex) {
  return WaitForSingleObject(static_cast<HANDLE>(mutex), 0) == WAIT_OBJECT_0 ? 0 : 1;
}

TEST_F(SyncTest, MutexOfAnEndedThreadIsAbandonedOnce) {
  HANDLE mutex = Keep(CreateMutexA(nullptr, FALSE, nullptr));
  // One thread from CreateThread, one started by other means.
  HANDLE thread = Keep(CreateThread(nullptr, 0, TakeAndReturn, mutex, 0, nullptr));
  // The wait makes sure the thread has ended before the mutex is examined. Until then the mutex
  // would be either free or held.
  ASSERT_EQ(WaitForSingleObject(thread, INFINITE), WAIT_OBJECT_0);
  // An abandoned result still grants ownership. Together with the next take the count is 2, hence
  // two releases.
  EXPECT_EQ(WaitForSingleObject(mutex, 0), WAIT_ABANDONED);
  EXPECT_EQ(WaitForSingleObject(mutex, 0), WAIT_OBJECT_0) << "a recursive take is not abandoned again";
  EXPECT_TRUE(ReleaseMutex(mutex));
  EXPECT_TRUE(ReleaseMutex(mutex));

  std::thread foreign([&] { EXPECT_EQ(WaitForSingleObject(mutex, 0), WAIT_OBJECT_0); });
  foreign.join();
  HANDLE both[2] = {Event(true, true), mutex};
  // The mutex is at index 1, so the result is WAIT_ABANDONED_0 + 1 even though the event at index
  // 0 was signalled normally.
  EXPECT_EQ(WaitForMultipleObjects(2, both, TRUE, 0), WAIT_ABANDONED_0 + 1);
  EXPECT_TRUE(ReleaseMutex(mutex));
  // Taking the mutex and releasing it properly has cleared the abandoned mark.
  EXPECT_EQ(WaitForSingleObject(mutex, 0), WAIT_OBJECT_0);
  EXPECT_TRUE(ReleaseMutex(mutex));
}

TEST_F(SyncTest, WaitAllDoesNotTakeAFreeMutexWhileAnotherObjectIsUnsignalled) {
  HANDLE mutex = Keep(CreateMutexA(nullptr, FALSE, nullptr));
  HANDLE gate = Event(true, false);
  HANDLE both[2] = {mutex, gate};
  EXPECT_EQ(WaitForMultipleObjects(2, both, TRUE, 10), WAIT_TIMEOUT);
  // A second thread must do the check. If the failed wait had kept the mutex, this thread would
  // own it and could take it again without noticing.
  std::thread other([&] {
    EXPECT_EQ(WaitForSingleObject(mutex, 0), WAIT_OBJECT_0);
    ReleaseMutex(mutex);
  });
  other.join();
}

// ---- many threads at once ----

TEST_F(SyncTest, AutoResetEventReleasesExactlyOneWaiterPerSet) {
  constexpr int kWaiters = 8;
  constexpr int kRounds = 2000;
  HANDLE work = Event(false, false);
  HANDLE done = Event(false, false);
  HANDLE stop = Event(true, false);
  std::atomic<int> taken{0};
  std::vector<std::thread> waiters;
  for (int i = 0; i < kWaiters; ++i) {
    waiters.emplace_back([&] {
      // The lowest signalled index wins, so stop comes first and takes precedence over work. It is
      // manual-reset and therefore releases all eight waiters.
      HANDLE both[2] = {stop, work};
      while (WaitForMultipleObjects(2, both, FALSE, INFINITE) == WAIT_OBJECT_0 + 1) {
        taken.fetch_add(1);
        SetEvent(done);
      }
    });
  }
  for (int round = 0; round < kRounds; ++round) {
    SetEvent(work);
    // Waiting for done before the next set keeps the rounds in step. Two sets in a row on an event
    // that is still set would merge into one and lose a round.
    ASSERT_EQ(WaitForSingleObject(done, 100000), WAIT_OBJECT_0);
  }
  SetEvent(stop);
  for (auto& t : waiters) t.join();
  // A set that released two waiters would push the total above 2000.
  EXPECT_EQ(taken.load(), kRounds);
}

TEST_F(SyncTest, MutexAndCriticalSectionExcludeEachOther) {
  constexpr int kThreads = 8;
  constexpr int kIterations = 2000;
  HANDLE mutex = Keep(CreateMutexA(nullptr, FALSE, nullptr));
  CRITICAL_SECTION section;
  InitializeCriticalSection(&section);
  long underMutex = 0, underSection = 0;
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&] {
      for (int n = 0; n < kIterations; ++n) {
        ASSERT_EQ(WaitForSingleObject(mutex, INFINITE), WAIT_OBJECT_0);
        // Reading, yielding and writing back makes a lost update likely if two threads are ever
        // inside together. Each lock guards its own counter, and both must end at 8 * 2000 =
        // 16000.
        long seen = underMutex;
        std::this_thread::yield();
        underMutex = seen + 1;
        ASSERT_TRUE(ReleaseMutex(mutex));
        EnterCriticalSection(&section);
        seen = underSection;
        underSection = seen + 1;
        LeaveCriticalSection(&section);
      }
    });
  }
  for (auto& t : threads) t.join();
  DeleteCriticalSection(&section);
  EXPECT_EQ(underMutex, kThreads * kIterations);
  EXPECT_EQ(underSection, kThreads * kIterations);
}

// ---- critical sections ----

TEST_F(SyncTest, CriticalSectionIsRecursiveAndExcludesOtherThreads) {
  CRITICAL_SECTION section{};  // zero-filled, never initialised: usable as it is
  EnterCriticalSection(&section);
  // The owner enters again, so it takes two leaves to free the section.
  EXPECT_TRUE(TryEnterCriticalSection(&section));
  // Uses a new thread for each try, because the owning thread would always get in. The extra leave
  // at its end comes from a thread that holds nothing and must not lower the owner's count.
  auto tryFromOtherThread = [&] {
    BOOL entered = TRUE;
    std::thread other([&] {
      entered = TryEnterCriticalSection(&section);
      if (entered) LeaveCriticalSection(&section);
      LeaveCriticalSection(&section);  // not the owner: ignored
    });
    other.join();
    return entered;
  };
  EXPECT_FALSE(tryFromOtherThread());
  LeaveCriticalSection(&section);
  EXPECT_FALSE(tryFromOtherThread()) << "still entered once";
  LeaveCriticalSection(&section);
  EXPECT_TRUE(tryFromOtherThread());
  LeaveCriticalSection(&section);  // not entered: ignored
  EXPECT_TRUE(tryFromOtherThread());
  DeleteCriticalSection(&section);
  EXPECT_EQ(section.Impl, nullptr);
}

// ---- interlocked ----

TEST(Interlocked, ReturnsWhatWindowsReturns) {
  volatile LONG value = 5;
  // Increment and decrement return the new value, while the exchange functions return the old one.
  // So adding 10 to 5 returns 5 and leaves 15.
  EXPECT_EQ(InterlockedIncrement(&value), 6);
  EXPECT_EQ(InterlockedDecrement(&value), 5);
  EXPECT_EQ(InterlockedExchangeAdd(&value, 10), 5);
  EXPECT_EQ(value, 15);
  EXPECT_EQ(InterlockedExchange(&value, 3), 15);
  // The new value comes before the one compared with: 9 would be stored only if the variable held
  // 4, and it holds 3.
  EXPECT_EQ(InterlockedCompareExchange(&value, 9, 4), 3) << "no match: unchanged";
  EXPECT_EQ(value, 3);
  EXPECT_EQ(InterlockedCompareExchange(&value, 9, 3), 3);
  EXPECT_EQ(value, 9);
  value = 0x7FFFFFFF;
  EXPECT_EQ(InterlockedIncrement(&value), static_cast<LONG>(0x80000000u)) << "wraps as on Windows";
}

TEST(Interlocked, CountsExactlyUnderContention) {
  volatile LONG counter = 0;
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i) {
    threads.emplace_back([&] {
      // Each pass adds 1, adds 2 and takes 1 away, a net of 2. Eight threads with 10000 passes
      // give 160000, and a single lost update would change that.
      for (int n = 0; n < 10000; ++n) {
        InterlockedIncrement(&counter);
        InterlockedExchangeAdd(&counter, 2);
        InterlockedDecrement(&counter);
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(counter, 8 * 10000 * 2);
}

}  // namespace
