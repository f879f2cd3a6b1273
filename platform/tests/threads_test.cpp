// Threads: exit codes, suspension, waiting on thread handles, handle lifetime.
#include "plat/threads.h"

#include "environment.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <ostream>
#include <atomic>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <thread>

#include "plat/handles.h"
#include "plat/sync.h"

using namespace plat;

namespace {

class ThreadsTest : public ::testing::Test {
 protected:
  testsupport::TestbedScope testbed{{testsupport::CurrentTestbed().root, "0.01"}};
};

// ---- how a thread ends decides its exit code ----

DWORD ReturnsParameter(LPVOID p) { return static_cast<DWORD>(reinterpret_cast<std::uintptr_t>(p)); }

struct SetsFlagOnDestruction {
  std::atomic<bool>* flag;
  ~SetsFlagOnDestruction() { flag->store(true); }
};
// Set when the guard in CallsExitThread is destroyed. It is global because that routine ignores
// its parameter and so has no other way to reach a flag.
std::atomic<bool> g_unwound{false};

DWORD CallsExitThread(LPVOID) {
  SetsFlagOnDestruction guard{&g_unwound};
  ExitThread(77);
}
DWORD CallsEndThreadEx(LPVOID) { _endthreadex(78); }
DWORD ThrowsStandardException(LPVOID) { throw std::runtime_error("disk on fire"); }
DWORD ThrowsSomethingElse(LPVOID) { throw 42; }
// 259 is the value of STILL_ACTIVE, so by its exit code a finished thread can look like a running
// one; a wait on the handle tells them apart.
DWORD Returns259(LPVOID) { return STILL_ACTIVE; }

struct ExitCase {
  const char* name;
  LPTHREAD_START_ROUTINE routine;
  LPVOID parameter;
  DWORD exitCode;
  const char* stderrText;  // what must appear on stderr, or nullptr for nothing
};

// gtest finds this overload by argument-dependent lookup and uses it to show the parameter in
// messages; without it the struct would print as raw bytes.
void PrintTo(const ExitCase& c, std::ostream* out) { *out << c.name; }

class ThreadExitTable : public ThreadsTest, public ::testing::WithParamInterface<ExitCase> {};

TEST_P(ThreadExitTable, ExitCodeIsReportedAfterTheThreadEnds) {
  const ExitCase& c = GetParam();
  ::testing::internal::CaptureStderr();
  // Capturing is on before the thread exists, and the text is read after the wait, so the message
  // about an unhandled exception must be written by the time the handle is signalled.
  HANDLE thread = CreateThread(nullptr, 0, c.routine, c.parameter, 0, nullptr);
  ASSERT_NE(thread, nullptr);
  EXPECT_EQ(WaitForSingleObject(thread, 100000), WAIT_OBJECT_0);
  const std::string errors = ::testing::internal::GetCapturedStderr();
  DWORD code = 0;
  EXPECT_TRUE(GetExitCodeThread(thread, &code));
  EXPECT_EQ(code, c.exitCode);
  if (c.stderrText != nullptr) {
    EXPECT_THAT(errors, ::testing::HasSubstr(c.stderrText));
  } else {
    EXPECT_EQ(errors, "");
  }
  // A timeout of 0 just polls. A wait does not use up a thread's signalled state, as it would that
  // of an auto-reset event.
  EXPECT_EQ(WaitForSingleObject(thread, 0), WAIT_OBJECT_0) << "an ended thread stays signalled";
  EXPECT_TRUE(CloseHandle(thread));
}

// The lambda makes each case name part of the test name, so the names must be unique and consist
// of letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Cases, ThreadExitTable,
    ::testing::Values(
        ExitCase{"Return", ReturnsParameter, reinterpret_cast<LPVOID>(std::uintptr_t{12345}), 12345, nullptr},
        ExitCase{"ReturnZero", ReturnsParameter, nullptr, 0, nullptr},
        ExitCase{"ExitThread", CallsExitThread, nullptr, 77, nullptr},
        ExitCase{"EndThreadEx", CallsEndThreadEx, nullptr, 78, nullptr},
        ExitCase{"Return259LooksStillActive", Returns259, nullptr, STILL_ACTIVE, nullptr},
        ExitCase{"StandardException", ThrowsStandardException, nullptr, THREAD_EXIT_UNHANDLED_EXCEPTION,
                 "disk on fire"},
        ExitCase{"OtherException", ThrowsSomethingElse, nullptr, THREAD_EXIT_UNHANDLED_EXCEPTION,
                 "unhandled exception"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ThreadsTest, ExitThreadDestroysTheObjectsOnTheStack) {
  // Clears what the ExitThread case of the table may have left; otherwise the check below could
  // pass without this thread unwinding.
  g_unwound = false;
  HANDLE thread = CreateThread(nullptr, 0, CallsExitThread, nullptr, 0, nullptr);
  ASSERT_EQ(WaitForSingleObject(thread, 100000), WAIT_OBJECT_0);
  EXPECT_TRUE(g_unwound.load());
  CloseHandle(thread);
}

// ---- running, suspended, and outliving the handle ----

struct Gate {
  // Both events are manual-reset and start unsignalled. Once set they stay set, so neither side
  // can miss the other's signal by arriving late.
  HANDLE started = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  HANDLE release = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  DWORD seenId = 0;
  // The thread holds a plain pointer to the gate, so a test has to wait for the thread's end
  // before the gate leaves scope.
  ~Gate() {
    CloseHandle(started);
    CloseHandle(release);
  }
};

DWORD WaitsAtGate(LPVOID p) {
  auto* gate = static_cast<Gate*>(p);
  // Stored before started is set, so a test that has waited for started can read seenId without a
  // race.
  gate->seenId = GetCurrentThreadId();
  SetEvent(gate->started);
  return WaitForSingleObject(gate->release, INFINITE) == WAIT_OBJECT_0 ? 5 : 6;
}

TEST_F(ThreadsTest, StillActiveWhileRunningThenTheRoutinesResult) {
  Gate gate;
  DWORD id = 0;
  HANDLE thread = CreateThread(nullptr, 0, WaitsAtGate, &gate, 0, &id);
  ASSERT_NE(thread, nullptr);
  ASSERT_EQ(WaitForSingleObject(gate.started, 100000), WAIT_OBJECT_0);
  EXPECT_EQ(gate.seenId, id);
  EXPECT_EQ(GetThreadId(thread), id);
  EXPECT_NE(id, GetCurrentThreadId());
  DWORD code = 0;
  EXPECT_TRUE(GetExitCodeThread(thread, &code));
  EXPECT_EQ(code, STILL_ACTIVE);
  EXPECT_EQ(WaitForSingleObject(thread, 10), WAIT_TIMEOUT);
  SetEvent(gate.release);
  EXPECT_EQ(WaitForSingleObject(thread, 100000), WAIT_OBJECT_0);
  EXPECT_TRUE(GetExitCodeThread(thread, &code));
  EXPECT_EQ(code, 5u);
  CloseHandle(thread);
}

TEST_F(ThreadsTest, SuspendedThreadRunsOnlyAfterResume) {
  Gate gate;
  HANDLE thread = CreateThread(nullptr, 0, WaitsAtGate, &gate, CREATE_SUSPENDED, nullptr);
  ASSERT_NE(thread, nullptr);
  EXPECT_EQ(WaitForSingleObject(gate.started, 50), WAIT_TIMEOUT);
  // The result is the suspend count from before the call: 1 for a thread created suspended, 0 once
  // it runs, and -1 as the failure value for the closed handle below.
  EXPECT_EQ(ResumeThread(thread), 1u);
  EXPECT_EQ(WaitForSingleObject(gate.started, 100000), WAIT_OBJECT_0);
  EXPECT_EQ(ResumeThread(thread), 0u) << "resuming a running thread changes nothing";
  SetEvent(gate.release);
  EXPECT_EQ(WaitForSingleObject(thread, 100000), WAIT_OBJECT_0);
  CloseHandle(thread);
  EXPECT_EQ(ResumeThread(thread), static_cast<DWORD>(-1));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

TEST_F(ThreadsTest, ThreadRunsOnAfterItsHandleIsClosed) {
  Gate gate;
  HANDLE thread = CreateThread(nullptr, 0, WaitsAtGate, &gate, 0, nullptr);
  ASSERT_EQ(WaitForSingleObject(gate.started, 100000), WAIT_OBJECT_0);
  HANDLE second = nullptr;
  ASSERT_TRUE(DuplicateHandle(GetCurrentProcess(), thread, GetCurrentProcess(), &second, 0, FALSE,
                              DUPLICATE_SAME_ACCESS));
  // Closing this handle ends neither the thread nor the duplicate. The duplicate has to be made
  // first, because the closed value can no longer be used to wait for the end.
  EXPECT_TRUE(CloseHandle(thread));
  DWORD code = 0;
  EXPECT_FALSE(GetExitCodeThread(thread, &code));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  SetEvent(gate.release);
  EXPECT_EQ(WaitForSingleObject(second, 100000), WAIT_OBJECT_0);
  EXPECT_TRUE(GetExitCodeThread(second, &code));
  EXPECT_EQ(code, 5u);
  CloseHandle(second);
}

TEST_F(ThreadsTest, HandleToTheCurrentThreadOfAForeignThreadIsSignalledWhenItEnds) {
  HANDLE self = nullptr;
  HANDLE made = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  HANDLE finish = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  std::thread foreign([&] {
    // GetCurrentThread gives a pseudo-handle that means whichever thread uses it. Duplicating it
    // inside the foreign thread turns it into a real handle that the test thread can wait on.
    DuplicateHandle(GetCurrentProcess(), GetCurrentThread(), GetCurrentProcess(), &self, 0, FALSE,
                    DUPLICATE_SAME_ACCESS);
    SetEvent(made);
    WaitForSingleObject(finish, INFINITE);
  });
  ASSERT_EQ(WaitForSingleObject(made, 100000), WAIT_OBJECT_0);
  ASSERT_NE(self, nullptr);
  EXPECT_EQ(WaitForSingleObject(self, 0), WAIT_TIMEOUT);
  SetEvent(finish);
  foreign.join();
  // join has returned, so the handle must already be signalled and no waiting time is allowed.
  EXPECT_EQ(WaitForSingleObject(self, 0), WAIT_OBJECT_0);
  CloseHandle(self);
  CloseHandle(made);
  CloseHandle(finish);
}

// Adds 1, so 41 in gives 42 out, which shows that the exit code is the routine's result and not
// its parameter.
unsigned RuntimeRoutine(void* p) { return static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(p)) + 1; }

TEST_F(ThreadsTest, RuntimeThreadStartGivesAWaitableHandle) {
  unsigned id = 0;
  const std::uintptr_t raw = _beginthreadex(nullptr, 0, RuntimeRoutine, reinterpret_cast<void*>(41), 0, &id);
  ASSERT_NE(raw, 0u);
  EXPECT_NE(id, 0u);
  HANDLE thread = reinterpret_cast<HANDLE>(raw);
  EXPECT_EQ(WaitForSingleObject(thread, 100000), WAIT_OBJECT_0);
  DWORD code = 0;
  GetExitCodeThread(thread, &code);
  EXPECT_EQ(code, 42u);
  EXPECT_TRUE(CloseHandle(thread));
  EXPECT_EQ(_beginthreadex(nullptr, 0, nullptr, nullptr, 0, nullptr), 0u);
}

TEST_F(ThreadsTest, BadArgumentsFailCleanly) {
  EXPECT_EQ(CreateThread(nullptr, 0, nullptr, nullptr, 0, nullptr), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  DWORD code = 0;
  EXPECT_FALSE(GetExitCodeThread(nullptr, &code));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  HANDLE thread = CreateThread(nullptr, 1, ReturnsParameter, nullptr, 0, nullptr);  // tiny stack: raised
  ASSERT_NE(thread, nullptr);
  // The handle is valid here, so the error comes from the null output pointer. The thread is
  // unaffected and still has to be waited for and closed.
  EXPECT_FALSE(GetExitCodeThread(thread, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(WaitForSingleObject(thread, 100000), WAIT_OBJECT_0);
  CloseHandle(thread);
  EXPECT_TRUE(SwitchToThread());
}

TEST_F(ThreadsTest, ManyThreadsStartAndEndWithTheirOwnCodes) {
  // 64 is also the largest number of handles that one WaitForMultipleObjects call takes on
  // Windows.
  constexpr int kThreads = 64;
  HANDLE threads[kThreads];
  for (int i = 0; i < kThreads; ++i) {
    // The codes run from 0 to 189 in steps of 3, so a mix-up between two threads would show as a
    // wrong value.
    threads[i] = CreateThread(nullptr, 0, ReturnsParameter, reinterpret_cast<LPVOID>(std::uintptr_t(i * 3)), 0,
                              nullptr);
    ASSERT_NE(threads[i], nullptr);
  }
  EXPECT_EQ(WaitForMultipleObjects(kThreads, threads, TRUE, 100000), WAIT_OBJECT_0);
  for (int i = 0; i < kThreads; ++i) {
    DWORD code = 0;
    GetExitCodeThread(threads[i], &code);
    EXPECT_EQ(code, static_cast<DWORD>(i * 3));
    CloseHandle(threads[i]);
  }
}

}  // namespace
