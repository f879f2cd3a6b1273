// The laptop's process list: an exit code a process leaves for its parent reaches that parent
// whatever comes between its end and the reaping (the parent's own late record of it, a snapshot
// by another program), and never a later process of the same pid.
#include "protocol/process_records.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace testbed::processes {
namespace {

class ProcessRecordsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "process-records-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    procs_ = pattern;
  }
  void TearDown() override {
    if (child_ > 0) ::waitpid(child_, nullptr, 0);
    std::error_code ec;
    fs::remove_all(procs_, ec);
  }

  // Starts a child that ends at once with exit status `status`, and waits until it has ended
  // without reaping it; returns its start time.
  unsigned long long StartEndedChild(int status) {
    SpawnSpec spec;
    spec.program = "/bin/sh";
    spec.args = {"sh", "-c", "exit " + std::to_string(status)};
    int err = 0;
    const auto pid = Spawn(spec, err);
    EXPECT_TRUE(pid) << err;
    if (!pid) return 0;
    child_ = *pid;
    siginfo_t info{};
    EXPECT_EQ(::waitid(P_PID, static_cast<id_t>(child_), &info, WEXITED | WNOWAIT), 0);
    EXPECT_FALSE(StartTime(child_)) << "an ended child is not running";
    const auto start = StartTimeUnreaped(child_);
    EXPECT_TRUE(start) << "an ended child keeps its start time until it is reaped";
    return start.value_or(0);
  }

  int Reap() {
    int status = 0;
    EXPECT_EQ(::waitpid(child_, &status, 0), child_);
    child_ = 0;
    return status;
  }

  size_t FilesIn() const {
    size_t n = 0;
    for (const auto& entry : fs::directory_iterator(procs_)) n += entry.is_regular_file() ? 1 : 0;
    return n;
  }

  fs::path procs_;
  pid_t child_ = 0;
};

// The interpreter's 9009 for an unknown program: status 49 and the wide code left in the list.
// On a busy machine the child is done before its parent records it and reaps it.
TEST_F(ProcessRecordsTest, ACodeLeftBeforeTheParentRecordsTheChildReachesTheParent) {
  const unsigned long long start = StartEndedChild(9009 & 0xFF);
  const pid_t pid = child_;
  WriteRecord(procs_, Record{pid, pid, start, "cmd.exe"});  // the child's own record at its start
  WriteTerminationCode(procs_, pid, start, 9009);           // its exit
  WriteRecord(procs_, Record{pid, ::getpid(), start, "cmd.exe"});  // its parent's record, late
  EXPECT_TRUE(ListLive(procs_).empty());  // another program's snapshot meanwhile
  const int status = Reap();
  EXPECT_EQ(ExitCodeOfChild(status, TakeTerminationCode(procs_, pid, start)), 9009u);
  EXPECT_FALSE(TakeTerminationCode(procs_, pid, start)) << "taken once";
}

TEST_F(ProcessRecordsTest, ACodeLeftByAnEarlierProcessOfThePidReachesNoLaterOne) {
  const unsigned long long start = StartEndedChild(0x2A);
  const pid_t pid = child_;
  // Left by a process that had the pid before and whose parent never took it.
  WriteTerminationCode(procs_, pid, start - 1, 0x12A);
  WriteRecord(procs_, Record{pid, ::getpid(), start, "tool.exe"});
  const int status = Reap();
  EXPECT_EQ(ExitCodeOfChild(status, TakeTerminationCode(procs_, pid, start)), 0x2Au);
  // Met by a snapshot, the stale code and record are removed.
  EXPECT_TRUE(ListLive(procs_).empty());
  EXPECT_EQ(FilesIn(), 0u);
}

}  // namespace
}  // namespace testbed::processes
