// Named mutexes shared with other processes of the same laptop: existence, ownership, blocking,
// abandonment when the owner ends, and waits that mix them with events.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "internal/kobject.h"
#include "laptop_test.h"
#include "wait.h"
#include "plat/handles.h"
#include "plat/sync.h"
#include "plat/threads.h"

// Checks that a named mutex acts as one object across handles, threads and processes, and that
// closed or damaged leftovers do not leak state into a later mutex. The fixture derives a name
// from the running test. Where a second process is needed, a Holder starts one and talks to it in
// text lines over two pipes. The lines the holder prints fix the order of events: a test reads
// "held" or "open" before the step that relies on it. Abandonment is provoked by ending the owner,
// thread or process, without a release, and the next wait is checked for reporting it.
extern char** environ;

using namespace plat;
namespace fs = std::filesystem;

namespace {

// plat_mutex_holder in another process, driven through its standard input and output.
class Holder {
 public:
  // With sayOpen it first prints "open" once it has the name open.
  explicit Holder(const std::string& name, bool sayOpen = false) {
    // The helper program is looked up beside the running test binary, so the two must be placed in
    // the same folder.
    const fs::path program = fs::read_symlink("/proc/self/exe").parent_path() / "plat_mutex_holder";
    int toChild[2], fromChild[2];
    // Close-on-exec keeps the original pipe ends out of the child; only the copies made by dup2
    // below survive there. If the child kept a writing end of its own input, closing in_ here
    // would not give it end of file. A failure returns with pid_ still -1, which started()
    // reports.
    if (::pipe2(toChild, O_CLOEXEC) != 0 || ::pipe2(fromChild, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, toChild[0], 0);
    posix_spawn_file_actions_adddup2(&actions, fromChild[1], 1);
    const std::string path = program.string();
    char sayOpenOption[] = "--say-open";
    // Without sayOpen the third entry is itself null and ends the list, so the child sees the name
    // as its only argument.
    char* argv[] = {const_cast<char*>(path.c_str()), const_cast<char*>(name.c_str()), sayOpen ? sayOpenOption : nullptr,
                    nullptr};
    testsupport::ChildEnvironment environment;
    // pid_ is reset on failure because posix_spawn leaves its value unspecified then, and the
    // destructor would otherwise signal whatever number it held.
    if (posix_spawn(&pid_, path.c_str(), &actions, nullptr, argv, environment.Get()) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(toChild[0]);
    ::close(fromChild[1]);
    in_ = toChild[1];
    out_ = fromChild[0];
  }
  // Runs also when an ASSERT leaves the test early, so no holder outlives its test. After Kill()
  // or Quit() pid_ is -1 and the signal is skipped: the number of a reaped process may already
  // belong to another.
  ~Holder() {
    if (in_ >= 0) ::close(in_);
    if (out_ >= 0) ::close(out_);
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  bool started() const { return pid_ > 0; }

  // Returns void because ASSERT_EQ needs that; a failed write ends only this method, and the
  // calling test goes on with the failure recorded.
  void Send(const std::string& command) {
    const std::string line = command + "\n";
    ASSERT_EQ(::write(in_, line.data(), line.size()), static_cast<ssize_t>(line.size()));
  }
  // The next line it printed, or "" when none came within the real time given.
  std::string ReadLine(std::chrono::milliseconds within = std::chrono::seconds(20)) {
    // One deadline covers the whole call, however many reads it takes to complete a line.
    const auto end = std::chrono::steady_clock::now() + within;
    for (;;) {
      // The buffer is searched before any read, since one read may bring several lines: from
      // "open\nheld\n" this call returns "open" and leaves "held\n" for the next one. An
      // unfinished line also stays buffered when the call times out.
      const auto newline = buffer_.find('\n');
      if (newline != std::string::npos) {
        std::string line = buffer_.substr(0, newline);
        buffer_.erase(0, newline + 1);
        return line;
      }
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
      // A negative timeout would make poll wait without limit, so an expired deadline must return
      // here.
      if (left.count() <= 0) return "";
      pollfd p{out_, POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) return "";
      char chunk[256];
      const ssize_t n = ::read(out_, chunk, sizeof chunk);
      // Zero is end of file: the child has ended and its writing end is closed. That works because
      // the constructor closed the parent's copy of that end. Callers see the same "" as for a
      // timeout.
      if (n <= 0) return "";
      buffer_.append(chunk, static_cast<size_t>(n));
    }
  }
  // Ends it: by SIGKILL, or by asking it to quit; returns once it is gone.
  void Kill() {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }
  // Sends the command and then waits with no time limit, so the holder must be reading its input
  // when this is called, not blocked on a mutex.
  void Quit() {
    Send("quit");
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
  int in_ = -1;
  int out_ = -1;
  std::string buffer_;
};

// Fixture that gives each test a mutex name of its own, so that a mutex left by one test cannot be
// met by another.
class NamedMutexTest : public testsupport::LaptopTest {
 protected:
  NamedMutexTest() : LaptopTest({"", "0.01", {}}) {}  // nothing in the laptop folder but the named objects
  void SetUp() override {
    LaptopTest::SetUp();
    // For a parameterised test the name includes the parameter's suffix, as in
    // "PlatTest.NextWaitReportsAbandonedAndOwnsIt/Killed", so such a mutex name contains a slash.
    name_ = std::string("PlatTest.") + ::testing::UnitTest::GetInstance()->current_test_info()->name();
  }
  std::string name_;
};

TEST_F(NamedMutexTest, NamespacePrefixesNameTheSameMutexWhileItIsOpen) {
  HANDLE first = CreateMutexA(nullptr, FALSE, ("Global\\" + name_).c_str());
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
  HANDLE second = CreateMutexA(nullptr, FALSE, name_.c_str());
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
  // TRUE here is the inherit flag of OpenMutexA, not a request for ownership. Opening takes
  // nothing, so the single wait below is balanced by a single release.
  HANDLE opened = OpenMutexA(MUTEX_ALL_ACCESS, TRUE, ("Local\\" + name_).c_str());
  ASSERT_NE(opened, nullptr);
  // One mutex: taken through one handle, released through another.
  EXPECT_EQ(WaitForSingleObject(first, 0), WAIT_OBJECT_0);
  EXPECT_TRUE(ReleaseMutex(opened));
  // Fails because all three handles share one ownership count, which the release through the other
  // handle has already brought to zero.
  EXPECT_FALSE(ReleaseMutex(second));
  EXPECT_EQ(GetLastError(), ERROR_NOT_OWNER);

  EXPECT_EQ(OpenMutexA(SYNCHRONIZE, FALSE, (name_ + ".other").c_str()), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(OpenMutexA(SYNCHRONIZE, FALSE, name_.c_str() + 1), nullptr) << "names are case- and letter-exact";

  CloseHandle(first);
  CloseHandle(second);
  CloseHandle(opened);
  // Its file stays behind, but nobody has it open: the name no longer exists.
  EXPECT_EQ(OpenMutexA(SYNCHRONIZE, FALSE, name_.c_str()), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  // Success rather than ERROR_ALREADY_EXISTS shows that a new mutex was made. Releasing it without
  // a wait then works only if creation itself took ownership.
  HANDLE again = CreateMutexA(nullptr, TRUE, name_.c_str());
  EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
  EXPECT_TRUE(ReleaseMutex(again)) << "a fresh mutex honours bInitialOwner";
  CloseHandle(again);
}

TEST_F(NamedMutexTest, AnyNameStaysInsideTheLaptopsObjectsFolder) {
  // Names that would climb out of the folder, make subfolders or hide if used as file names
  // directly. The long ones test the length limit: "mutex-" and 250 letters make 256 bytes, one
  // more than the 255 that Linux file systems commonly allow, and the slashes cannot stand in a
  // file name at all.
  const std::string names[] = {"../escape", "a/b/c", "..", ".", ".hidden", "sp ace\\and\\backslash",
                               "\xC3\xA9t\xC3\xA9", std::string(250, 'n'), std::string(250, '/')};
  std::vector<HANDLE> open;
  for (const std::string& name : names) {
    HANDLE h = CreateMutexA(nullptr, TRUE, name.c_str());
    ASSERT_NE(h, nullptr) << name;
    EXPECT_EQ(GetLastError(), ERROR_SUCCESS) << name << ": no two names may share a file";
    EXPECT_TRUE(ReleaseMutex(h));
    // The handles stay open until all names are made; only then would two names mapped to one file
    // show up as ERROR_ALREADY_EXISTS.
    open.push_back(h);
  }
  // Walks the whole laptop folder recursively, so a file placed beside "objects" or in a subfolder
  // of it fails the parent check. The ".lock" file may be there but is left out of the count.
  auto filesInside = [&] {
    int files = 0;
    for (const auto& entry : fs::recursive_directory_iterator(root_)) {
      if (entry.path() == root_ / "objects") continue;
      EXPECT_EQ(entry.path().parent_path(), root_ / "objects") << entry.path();
      if (entry.path().filename() != ".lock") ++files;
    }
    return files;
  };
  EXPECT_EQ(filesInside(), static_cast<int>(std::size(names)));
  for (HANDLE h : open) CloseHandle(h);
  EXPECT_EQ(filesInside(), 0) << "closed names leave no files behind";
  // 261 characters are one more than MAX_PATH, which is 260, while the 250 used above are
  // accepted.
  EXPECT_EQ(CreateMutexA(nullptr, FALSE, std::string(261, 'x').c_str()), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_FILENAME_EXCED_RANGE);
  EXPECT_EQ(OpenMutexA(SYNCHRONIZE, FALSE, nullptr), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

TEST_F(NamedMutexTest, LeftoverOrDamagedFilesNeverCrashOrCarryState) {
  const fs::path objects = root_ / "objects";
  fs::create_directories(objects);
  // Holds for plain names such as those built here from letters and dots; the file is planted
  // before the library is asked for the name.
  auto fileOf = [&](const std::string& name) { return objects / ("mutex-" + name); };
  auto write = [](const fs::path& path, const std::string& bytes) {
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
  };
  // One way to spoil the file before the mutex is requested, and whether creation is expected to
  // recover from it.
  struct Case {
    const char* what;
    std::function<void(const fs::path&)> damage;
    bool usable;  // made afresh; otherwise a clear error
  };
  const Case cases[] = {
      {"empty", [&](const fs::path& p) { write(p, ""); }, true},
      {"short", [&](const fs::path& p) { write(p, "abc"); }, true},
      {"garbage", [&](const fs::path& p) { write(p, std::string(4096, '\xFF')); }, true},
      {"directory", [&](const fs::path& p) { fs::create_directory(p); }, false},
      {"symlink", [&](const fs::path& p) { fs::create_symlink(root_ / "elsewhere", p); }, false},
  };
  for (const Case& c : cases) {
    const std::string name = name_ + "." + c.what;
    // Opening and creating get separate names and separately damaged files, so nothing the failed
    // open does to its file can help the create that follows.
    const std::string openedName = name + ".opened";
    c.damage(fileOf(openedName));
    // Opening fails for the usable kinds of damage too: a file that no process holds open does not
    // count as an existing mutex.
    EXPECT_EQ(OpenMutexA(SYNCHRONIZE, FALSE, openedName.c_str()), nullptr) << c.what;
    c.damage(fileOf(name));
    HANDLE mutex = CreateMutexA(nullptr, FALSE, name.c_str());
    // A directory or a symbolic link in the file's place must be refused with an error. There is
    // no handle then, so the rest of the case is skipped.
    if (!c.usable) {
      EXPECT_EQ(mutex, nullptr) << c.what;
      EXPECT_NE(GetLastError(), ERROR_SUCCESS) << c.what;
      continue;
    }
    ASSERT_NE(mutex, nullptr) << c.what;
    EXPECT_EQ(GetLastError(), ERROR_SUCCESS) << c.what;
    EXPECT_EQ(WaitForSingleObject(mutex, 0), WAIT_OBJECT_0) << c.what << ": a fresh mutex, not abandoned";
    EXPECT_TRUE(ReleaseMutex(mutex));
    CloseHandle(mutex);
  }
  // Creating through the link would have made its target, so the absence of "elsewhere" shows that
  // the link was not followed.
  EXPECT_FALSE(fs::exists(root_ / "elsewhere"));
}

TEST_F(NamedMutexTest, WithoutALaptopNamesLiveInAFolderPrivateToTheUser) {
  laptop().SetRootVariable(std::nullopt);
  // The process id is added because this folder is shared by all processes of the user, and a
  // second run of the test at the same time would otherwise use the same mutex.
  const std::string name = name_ + "." + std::to_string(::getpid());
  HANDLE mutex = CreateMutexA(nullptr, TRUE, name.c_str());
  ASSERT_NE(mutex, nullptr);
  const fs::path base = fs::is_directory("/dev/shm") ? "/dev/shm" : "/tmp";
  const fs::path folder = base / ("plat-objects-" + std::to_string(::getuid()));
  EXPECT_TRUE(fs::exists(folder / ("mutex-" + name)));
  // Exactly mode 0700: the owner has full access, group and others none. The mask drops bits
  // outside the nine permission bits, such as the sticky bit.
  EXPECT_EQ(fs::status(folder).permissions() & fs::perms::all, fs::perms::owner_all);
  EXPECT_TRUE(ReleaseMutex(mutex));
  CloseHandle(mutex);
  EXPECT_FALSE(fs::exists(folder / ("mutex-" + name)));
}

TEST_F(NamedMutexTest, RecursiveForItsOwnerAndRefusedToOthers) {
  HANDLE mutex = CreateMutexA(nullptr, TRUE, name_.c_str());
  ASSERT_NE(mutex, nullptr);
  // The second acquisition: creation with TRUE took the first, so two releases succeed below and
  // the third fails with ERROR_NOT_OWNER.
  EXPECT_EQ(WaitForSingleObject(mutex, 0), WAIT_OBJECT_0);
  // Ownership belongs to the thread, not the process: the same handle value used from another
  // thread can neither take nor release the mutex.
  std::thread other([&] {
    EXPECT_EQ(WaitForSingleObject(mutex, 100), WAIT_TIMEOUT);
    EXPECT_FALSE(ReleaseMutex(mutex));
    EXPECT_EQ(GetLastError(), ERROR_NOT_OWNER);
  });
  other.join();
  EXPECT_TRUE(ReleaseMutex(mutex));
  EXPECT_TRUE(ReleaseMutex(mutex));
  EXPECT_FALSE(ReleaseMutex(mutex));
  EXPECT_EQ(GetLastError(), ERROR_NOT_OWNER);
  CloseHandle(mutex);
}

TEST_F(NamedMutexTest, HeldByAnotherProcessBlocksUntilReleased) {
  Holder holder(name_);
  ASSERT_TRUE(holder.started());
  // Waiting for "held" makes the holder the creator and owner. Without it the create below might
  // come first, and the mutex would be ours.
  ASSERT_EQ(holder.ReadLine(), "held");

  HANDLE mutex = CreateMutexA(nullptr, TRUE, name_.c_str());
  ASSERT_NE(mutex, nullptr);
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
  EXPECT_FALSE(ReleaseMutex(mutex)) << "bInitialOwner is ignored for an existing mutex";
  EXPECT_EQ(WaitForSingleObject(mutex, 1000), WAIT_TIMEOUT);

  std::atomic<bool> acquired{false};
  std::atomic<int> waiterId{0};
  std::thread waiter([&] {
    waiterId = testsupport::CurrentThreadId();
    EXPECT_EQ(WaitForSingleObject(mutex, INFINITE), WAIT_OBJECT_0);
    acquired = true;
    EXPECT_TRUE(ReleaseMutex(mutex));
  });
  // Waits until the kernel shows the thread asleep in a futex call. The release then has to wake a
  // sleeping waiter; sent earlier, it might only let a wait that had not begun succeed at once.
  EXPECT_TRUE(testsupport::WaitUntil([&] { return waiterId != 0 && testsupport::ThreadSleepsIn(waiterId, "futex"); }));
  EXPECT_FALSE(acquired.load());
  holder.Send("release");
  EXPECT_EQ(holder.ReadLine(), "released");
  waiter.join();
  EXPECT_TRUE(acquired.load());

  // And the other way round: the holder waits for us.
  ASSERT_EQ(WaitForSingleObject(mutex, 100000), WAIT_OBJECT_0);
  holder.Send("take");
  // Silence for 100 ms of real time is the sign that the holder is blocked, since it prints "held"
  // as soon as it gets the mutex.
  EXPECT_EQ(holder.ReadLine(std::chrono::milliseconds(100)), "");
  EXPECT_TRUE(ReleaseMutex(mutex));
  EXPECT_EQ(holder.ReadLine(), "held");
  CloseHandle(mutex);

  // Our close leaves the name to the process that still has it open.
  HANDLE again = CreateMutexA(nullptr, FALSE, name_.c_str());
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
  EXPECT_EQ(WaitForSingleObject(again, 1000), WAIT_TIMEOUT) << "still the holder's";
  // Killing the holder while it owns the mutex is what turns the next wait from a timeout into
  // WAIT_ABANDONED. That result still grants ownership, hence the release after it.
  holder.Kill();
  EXPECT_EQ(WaitForSingleObject(again, 100000), WAIT_ABANDONED);
  EXPECT_TRUE(ReleaseMutex(again));
  CloseHandle(again);
}

// The parameter chooses how the owning process ends: true for SIGKILL, false for a normal exit on
// "quit" with the mutex still held.
class AbandonedByProcess : public NamedMutexTest, public ::testing::WithParamInterface<bool> {};

TEST_P(AbandonedByProcess, NextWaitReportsAbandonedAndOwnsIt) {
  const bool killed = GetParam();
  Holder holder(name_);
  ASSERT_TRUE(holder.started());
  ASSERT_EQ(holder.ReadLine(), "held");
  // Must be opened before the holder ends. With no handle open anywhere the mutex would go away
  // together with its abandoned state, leaving nothing for the wait to report.
  HANDLE mutex = OpenMutexA(SYNCHRONIZE, FALSE, name_.c_str());
  ASSERT_NE(mutex, nullptr);
  if (killed) {
    holder.Kill();
  } else {
    holder.Quit();
  }
  EXPECT_EQ(WaitForSingleObject(mutex, 100000), WAIT_ABANDONED);
  std::thread other([&] { EXPECT_EQ(WaitForSingleObject(mutex, 0), WAIT_TIMEOUT) << "we own it now"; });
  other.join();
  EXPECT_TRUE(ReleaseMutex(mutex));
  EXPECT_EQ(WaitForSingleObject(mutex, 0), WAIT_OBJECT_0) << "abandonment is reported once";
  EXPECT_TRUE(ReleaseMutex(mutex));
  CloseHandle(mutex);
}

INSTANTIATE_TEST_SUITE_P(Ends, AbandonedByProcess, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "Killed" : "ExitsWithoutRelease"; });

// Thread routine that takes the mutex with the given name and ends without releasing it. The
// wait's result becomes the exit code, so a test can tell a successful take from a failed one. The
// name must stay valid until the thread has ended.
DWORD TakeNamedAndEnd(LPVOID name) {
  HANDLE mutex = OpenMutexA(SYNCHRONIZE, FALSE, static_cast<const char*>(name));
  const DWORD result = WaitForSingleObject(mutex, 0);
  CloseHandle(mutex);  // closing the handle does not release it
  return result;
}

TEST_F(NamedMutexTest, AbandonedWhenTheOwningThreadEnds) {
  HANDLE mutex = CreateMutexA(nullptr, FALSE, name_.c_str());
  HANDLE thread = CreateThread(nullptr, 0, TakeNamedAndEnd, const_cast<char*>(name_.c_str()), 0, nullptr);
  ASSERT_EQ(WaitForSingleObject(thread, 100000), WAIT_OBJECT_0);
  // Starts at 1 so that a failed GetExitCodeThread is not mistaken for WAIT_OBJECT_0, which is 0.
  DWORD code = 1;
  GetExitCodeThread(thread, &code);
  ASSERT_EQ(code, WAIT_OBJECT_0);
  // Abandoned before the thread counts as ended, as on Windows: no waiting needed.
  EXPECT_EQ(WaitForSingleObject(mutex, 0), WAIT_ABANDONED);
  EXPECT_TRUE(ReleaseMutex(mutex));
  CloseHandle(thread);

  // The same for a thread that was not started by CreateThread.
  std::thread foreign([&] { TakeNamedAndEnd(const_cast<char*>(name_.c_str())); });
  // After the join the thread is over, so the wait with timeout 0 checks that the abandonment is
  // already visible.
  foreign.join();
  EXPECT_EQ(WaitForSingleObject(mutex, 0), WAIT_ABANDONED);
  EXPECT_TRUE(ReleaseMutex(mutex));
  CloseHandle(mutex);

  // Abandoned again, and every handle closed: the name is gone, and made afresh it is not abandoned.
  mutex = CreateMutexA(nullptr, FALSE, name_.c_str());
  thread = CreateThread(nullptr, 0, TakeNamedAndEnd, const_cast<char*>(name_.c_str()), 0, nullptr);
  ASSERT_EQ(WaitForSingleObject(thread, 100000), WAIT_OBJECT_0);
  CloseHandle(thread);
  // Closes the last handle without any wait having collected the abandonment, so that the mutex
  // made next would show it if state were carried over in the file.
  CloseHandle(mutex);
  EXPECT_EQ(OpenMutexA(SYNCHRONIZE, FALSE, name_.c_str()), nullptr);
  mutex = CreateMutexA(nullptr, FALSE, name_.c_str());
  EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
  EXPECT_EQ(WaitForSingleObject(mutex, 0), WAIT_OBJECT_0);
  EXPECT_TRUE(ReleaseMutex(mutex));
  CloseHandle(mutex);
}

// Passed to OwnCloseWaitAndEnd. It lives on the test's stack, so the thread must have finished
// with it before the test returns. The thread sets "owned" once it owns the mutex with no handle
// left, and ends after the test sets "go".
struct OwnAndLinger {
  const char* name;
  HANDLE owned;
  HANDLE go;
};

// Keeps a thread alive that owns a mutex its process no longer has a handle to, so that its later
// end is the only thing that can give the mutex up.
DWORD OwnCloseWaitAndEnd(LPVOID p) {
  auto* self = static_cast<OwnAndLinger*>(p);
  HANDLE mutex = CreateMutexA(nullptr, TRUE, self->name);
  CloseHandle(mutex);  // the process's last handle, closed while owned
  SetEvent(self->owned);
  WaitForSingleObject(self->go, INFINITE);
  return 0;
}

TEST_F(NamedMutexTest, OwnerThatClosedItsLastHandleStillAbandonsItToOtherProcesses) {
  HANDLE owned = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  HANDLE go = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  OwnAndLinger args{name_.c_str(), owned, go};
  HANDLE thread = CreateThread(nullptr, 0, OwnCloseWaitAndEnd, &args, 0, nullptr);
  // The thread has to own the mutex before the holder starts; otherwise the holder could create it
  // and own it first.
  ASSERT_EQ(WaitForSingleObject(owned, 100000), WAIT_OBJECT_0);
  // The holder must have the name open before our thread ends: otherwise our thread's end closes
  // the mutex's last handle, the mutex goes, and the holder makes a new one.
  Holder holder(name_, /*sayOpen=*/true);
  ASSERT_TRUE(holder.started());
  ASSERT_EQ(holder.ReadLine(), "open");
  EXPECT_EQ(holder.ReadLine(std::chrono::milliseconds(100)), "") << "still owned by our thread";
  SetEvent(go);
  EXPECT_EQ(holder.ReadLine(), "abandoned");
  // The thread has ended and the holder must quit as well before the name is checked, because any
  // process that still has it open keeps the name in existence.
  ASSERT_EQ(WaitForSingleObject(thread, 100000), WAIT_OBJECT_0);
  holder.Quit();
  EXPECT_EQ(OpenMutexA(SYNCHRONIZE, FALSE, name_.c_str()), nullptr) << "nothing of it is kept open here";
  EXPECT_FALSE(fs::exists(root_ / "objects" / ("mutex-" + name_)));
  CloseHandle(thread);
  CloseHandle(owned);
  CloseHandle(go);
}

TEST_F(NamedMutexTest, MixedWaitsSeeBothTheEventAndTheOtherProcess) {
  Holder holder(name_);
  ASSERT_TRUE(holder.started());
  ASSERT_EQ(holder.ReadLine(), "held");
  HANDLE mutex = CreateMutexA(nullptr, FALSE, name_.c_str());
  // An auto-reset event: a wait that succeeds on it clears it, which is how the checks below tell
  // whether a wait consumed it. It comes first in the array, so index 0 means the event and index
  // 1 the mutex.
  HANDLE event = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  HANDLE objects[2] = {event, mutex};

  EXPECT_EQ(WaitForMultipleObjects(2, objects, FALSE, 1000), WAIT_TIMEOUT);
  std::thread setter([&] {
    // Sets the event only once a wait is counted as blocked, so the infinite wait is woken from
    // sleep instead of finding the event already set.
    EXPECT_TRUE(testsupport::WaitUntil([] { return detail::BlockedWaits() > 0; }));
    SetEvent(event);
  });
  EXPECT_EQ(WaitForMultipleObjects(2, objects, FALSE, INFINITE), WAIT_OBJECT_0);
  setter.join();

  SetEvent(event);
  EXPECT_EQ(WaitForMultipleObjects(2, objects, TRUE, 1000), WAIT_TIMEOUT);
  EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_OBJECT_0) << "a failed wait-all leaves the event set";

  holder.Send("release");
  ASSERT_EQ(holder.ReadLine(), "released");
  // The event was cleared by the single wait above, so only the mutex can satisfy this one, and
  // the result is WAIT_OBJECT_0 plus its index 1.
  EXPECT_EQ(WaitForMultipleObjects(2, objects, FALSE, 100000), WAIT_OBJECT_0 + 1);
  EXPECT_TRUE(ReleaseMutex(mutex));
  SetEvent(event);
  // A completed wait-all reports WAIT_OBJECT_0 and takes both objects at once: the event is
  // cleared and the mutex is owned, as the next two checks show.
  EXPECT_EQ(WaitForMultipleObjects(2, objects, TRUE, 100000), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT) << "consumed by the wait-all";
  EXPECT_TRUE(ReleaseMutex(mutex));
  CloseHandle(event);
  CloseHandle(mutex);
}

TEST_F(NamedMutexTest, WaitAllThatCannotCompleteKeepsTheAbandonmentForLater) {
  const std::string otherName = name_ + ".second";
  Holder holder(otherName);
  ASSERT_TRUE(holder.started());
  ASSERT_EQ(holder.ReadLine(), "held");
  HANDLE abandoned = CreateMutexA(nullptr, FALSE, name_.c_str());
  // Leaves the first mutex abandoned and free, while the second is still held by the other
  // process: one half of the wait-all could succeed and the other could not.
  HANDLE thread = CreateThread(nullptr, 0, TakeNamedAndEnd, const_cast<char*>(name_.c_str()), 0, nullptr);
  ASSERT_EQ(WaitForSingleObject(thread, 100000), WAIT_OBJECT_0);
  HANDLE busy = OpenMutexA(SYNCHRONIZE, FALSE, otherName.c_str());
  HANDLE both[2] = {abandoned, busy};

  // The timed-out wait must not take the first mutex even briefly in a visible way: doing so would
  // use up its abandoned state, which is reported once.
  EXPECT_EQ(WaitForMultipleObjects(2, both, TRUE, 1000), WAIT_TIMEOUT);
  holder.Send("release");
  ASSERT_EQ(holder.ReadLine(), "released");
  // A single abandoned mutex is enough for a wait-all to report WAIT_ABANDONED_0. Both mutexes are
  // owned afterwards, so both are released.
  EXPECT_EQ(WaitForMultipleObjects(2, both, TRUE, 100000), WAIT_ABANDONED_0);
  EXPECT_TRUE(ReleaseMutex(abandoned));
  EXPECT_TRUE(ReleaseMutex(busy));
  CloseHandle(thread);
  CloseHandle(abandoned);
  CloseHandle(busy);
}

}  // namespace
