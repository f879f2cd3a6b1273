// Registry change notification: one notification per request, key or subtree, the filter, changes
// made by another process, closing the key, and the synchronous form.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <random>
#include <string>
#include <thread>

#include "../src/internal/registry_notify.h"
#include "laptop_test.h"
#include "plat/handles.h"
#include "plat/registry.h"
#include "plat/sync.h"
#include "wait.h"

namespace {

using namespace plat;
namespace fs = std::filesystem;

// All four kinds of change together. A case that stays quiet under this filter is quiet because of
// where the change was made, not because its kind was left out.
constexpr DWORD kAllChanges = REG_NOTIFY_CHANGE_NAME | REG_NOTIFY_CHANGE_ATTRIBUTES | REG_NOTIFY_CHANGE_LAST_SET |
                              REG_NOTIFY_CHANGE_SECURITY;
// A wait that succeeds ends as soon as the event is set, so a passing run seldom comes near this
// limit. kQuiet is different: each passing check for silence spends it in full.
constexpr DWORD kFired = 1000;   // ms to wait for a change that must arrive
constexpr DWORD kQuiet = 150;    // ms in which a change that must not arrive would have

class RegistryNotify : public testsupport::LaptopTest {
 protected:
  RegistryNotify() : LaptopTest({"", "1"}) {}  // the waits below are real milliseconds
  void SetUp() override {
    LaptopTest::SetUp();
    // Manual reset, so a signal stays until ResetEvent and a successful wait does not use it up. A
    // test must reset the event before it looks for a second signal.
    event_ = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    ASSERT_NE(event_, nullptr);
  }
  void TearDown() override {
    CloseHandle(event_);
    LaptopTest::TearDown();
  }

  // Opens the key, making it and any missing parents first. The caller closes the handle; on
  // failure the expectation is recorded and null comes back.
  HKEY Create(const std::string& path) {
    HKEY key = nullptr;
    EXPECT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS)
        << path;
    return key;
  }
  // Writes through a handle of its own, so the change reaches a watched key from another handle.
  // If the path does not exist yet, the call also creates keys, which is a change of names as well
  // as of a value.
  void SetDword(const std::string& path, const char* name, DWORD value) {
    HKEY key = Create(path);
    ASSERT_EQ(RegSetValueExA(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), 4), ERROR_SUCCESS);
    RegCloseKey(key);
  }
  // With 0 this only polls. The event stays set after a true result, and a failed wait counts as
  // not signalled.
  bool Signalled(DWORD ms) { return WaitForSingleObject(event_, ms) == WAIT_OBJECT_0; }

  HANDLE event_ = nullptr;
};

TEST_F(RegistryNotify, OneRequestSignalsOnceAndMustBeMadeAgain) {
  const std::string path = "SYSTEM\\CurrentControlSet\\Services\\ZQXPMSVC\\Parameters\\Notification";
  // Key and value exist before the request, so the later writes change value data and nothing
  // else.
  SetDword(path, "Type2", 0);
  HKEY key = nullptr;
  ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, &key), ERROR_SUCCESS);
  ASSERT_EQ(RegNotifyChangeKeyValue(key, TRUE, kAllChanges, event_, TRUE), ERROR_SUCCESS);
  // Neither making the request nor the write before it may set the event.
  EXPECT_FALSE(Signalled(0));

  SetDword(path, "Type2", 0x02000000);
  EXPECT_TRUE(Signalled(kFired));
  // Without this the signal of the first write would still be there and the quiet check below
  // would read it as a second one.
  ResetEvent(event_);
  SetDword(path, "Type2", 0x06000000);
  EXPECT_FALSE(Signalled(kQuiet)) << "fired again without a new request";

  ASSERT_EQ(RegNotifyChangeKeyValue(key, TRUE, kAllChanges, event_, TRUE), ERROR_SUCCESS);
  SetDword(path, "Type2", 0x04000000);
  EXPECT_TRUE(Signalled(kFired));
  RegCloseKey(key);
}

TEST_F(RegistryNotify, TheKeyOrItsSubtreeAndTheFilterDecide) {
  struct Case {
    const char* what;
    BOOL subtree;
    DWORD filter;
    // Gets the path of the watched key and runs after the request has been made.
    std::function<void(const std::string& key)> change;
    bool fires;
  };
  // Returns the change itself, bound to a path below the watched key; "" means the key itself. The
  // pointer is kept by value, which works because the callers pass string literals.
  auto setIn = [this](const char* below) {
    return [this, below](const std::string& key) { SetDword(key + below, "V", 1); };
  };
  auto createKey = [this](const char* below) {
    return [this, below](const std::string& key) { RegCloseKey(Create(key + below)); };
  };
  // Removes the grandchild, not the child. What changes is Child's list of subkeys, one level
  // below the watched key, so only a subtree request should see it.
  auto deleteChild = [](const std::string& key) {
    ASSERT_EQ(RegDeleteKeyA(HKEY_LOCAL_MACHINE, (key + "\\Child\\Grandchild").c_str()), ERROR_SUCCESS);
  };
  // Leaf has no subkeys, so RegDeleteKeyA accepts it, and it sits directly below the watched key,
  // whose own list of names changes.
  auto deleteLeaf = [](const std::string& key) {
    ASSERT_EQ(RegDeleteKeyA(HKEY_LOCAL_MACHINE, (key + "\\Leaf").c_str()), ERROR_SUCCESS);
  };
  // "Old" is written by the loop below before the request, so the deletion is the one change the
  // request can see.
  auto deleteValue = [](const std::string& key) {
    HKEY k = nullptr;
    ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, key.c_str(), 0, KEY_ALL_ACCESS, &k), ERROR_SUCCESS);
    ASSERT_EQ(RegDeleteValueA(k, "Old"), ERROR_SUCCESS);
    RegCloseKey(k);
  };
  // Neighbouring rows differ in one setting where possible. Writing Child\V is quiet with subtree
  // FALSE and fires with TRUE, under the same filter.
  const Case cases[] = {
      {"value in the key", FALSE, REG_NOTIFY_CHANGE_LAST_SET, setIn(""), true},
      {"value in a child", FALSE, REG_NOTIFY_CHANGE_LAST_SET, setIn("\\Child"), false},
      {"value in a child, subtree", TRUE, REG_NOTIFY_CHANGE_LAST_SET, setIn("\\Child"), true},
      {"value in a grandchild, subtree", TRUE, REG_NOTIFY_CHANGE_LAST_SET, setIn("\\Child\\Grandchild"), true},
      {"value in a grandchild, all changes", FALSE, kAllChanges, setIn("\\Child\\Grandchild"), false},
      {"value in the key, names only", FALSE, REG_NOTIFY_CHANGE_NAME, setIn(""), false},
      {"value deleted", FALSE, REG_NOTIFY_CHANGE_LAST_SET, deleteValue, true},
      {"new subkey", FALSE, REG_NOTIFY_CHANGE_NAME, createKey("\\New"), true},
      {"new subkey, values only", FALSE, REG_NOTIFY_CHANGE_LAST_SET, createKey("\\New"), false},
      {"new key under a child", FALSE, REG_NOTIFY_CHANGE_NAME, createKey("\\Child\\New"), false},
      {"new key under a child, subtree", TRUE, REG_NOTIFY_CHANGE_NAME, createKey("\\Child\\New"), true},
      {"grandchild deleted, subtree", TRUE, REG_NOTIFY_CHANGE_NAME, deleteChild, true},
      {"grandchild deleted", FALSE, REG_NOTIFY_CHANGE_NAME, deleteChild, false},
      {"subkey deleted", FALSE, REG_NOTIFY_CHANGE_NAME, deleteLeaf, true},
      {"subkey deleted, values only", FALSE, REG_NOTIFY_CHANGE_LAST_SET, deleteLeaf, false},
      // A sibling whose name starts like the key's, watched by a request of its own.
      {"value in a sibling key, subtree", TRUE, kAllChanges,
       [this](const std::string& key) {
         // This is the last row, number 15, so the names are Watch15 and Watch15Sibling. Comparing
         // paths as plain text prefixes would wrongly take the second for a key below the first.
         HKEY sibling = Create(key + "Sibling");
         HANDLE own = CreateEventA(nullptr, TRUE, FALSE, nullptr);
         ASSERT_EQ(RegNotifyChangeKeyValue(sibling, TRUE, kAllChanges, own, TRUE), ERROR_SUCCESS);
         SetDword(key + "Sibling", "V", 1);
         // The sibling's own event shows that the write was noticed, so silence on event_ means it
         // was kept apart and not that it was missed.
         EXPECT_EQ(WaitForSingleObject(own, kFired), WAIT_OBJECT_0);
         RegCloseKey(sibling);
         CloseHandle(own);
       },
       false},
  };
  int n = 0;
  for (const Case& c : cases) {
    // A key tree of its own for each case, so what one case creates or deletes cannot affect the
    // next.
    const std::string key = "SYSTEM\\Watch" + std::to_string(n++);
    RegCloseKey(Create(key + "\\Child\\Grandchild"));
    RegCloseKey(Create(key + "\\Leaf"));
    SetDword(key, "Old", 0);
    HKEY watched = nullptr;
    ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, key.c_str(), 0, KEY_NOTIFY, &watched), ERROR_SUCCESS);
    // Needed even after a quiet case: closing its key at the end of the loop signals the request
    // that was still pending.
    ResetEvent(event_);
    ASSERT_EQ(RegNotifyChangeKeyValue(watched, c.subtree, c.filter, event_, TRUE), ERROR_SUCCESS) << c.what;
    c.change(key);
    // The expected result also picks the wait: long where a signal must come, short where it must
    // not.
    EXPECT_EQ(Signalled(c.fires ? kFired : kQuiet), c.fires) << c.what;
    RegCloseKey(watched);
  }
}

TEST_F(RegistryNotify, ASubtreeRequestCoversSubkeysMadeAfterIt) {
  RegCloseKey(Create("SYSTEM\\Tree"));
  HKEY tree = nullptr;
  ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SYSTEM\\Tree", 0, KEY_NOTIFY, &tree), ERROR_SUCCESS);
  ASSERT_EQ(RegNotifyChangeKeyValue(tree, TRUE, REG_NOTIFY_CHANGE_NAME, event_, TRUE), ERROR_SUCCESS);
  // Makes two keys in one call, Later and Deeper. Both exist before the second request is made.
  RegCloseKey(Create("SYSTEM\\Tree\\Later\\Deeper"));
  ASSERT_TRUE(Signalled(kFired));
  ResetEvent(event_);
  // Same handle, now asking about values. The write below goes to a key that did not exist when
  // the handle was opened, so a list of subkeys fixed at that time would miss it.
  ASSERT_EQ(RegNotifyChangeKeyValue(tree, TRUE, REG_NOTIFY_CHANGE_LAST_SET, event_, TRUE), ERROR_SUCCESS);
  SetDword("SYSTEM\\Tree\\Later\\Deeper", "V", 1);
  EXPECT_TRUE(Signalled(kFired));
  RegCloseKey(tree);
}

TEST_F(RegistryNotify, AWriteByAnotherProcessWakesTheWaiterAtOnce) {
  const std::string path = "SYSTEM\\CurrentControlSet\\Services\\ZQXPMSVC\\Parameters\\Notification";
  // Made here so that the other process only changes a value. The watch is on Parameters, one
  // level above, and so depends on the subtree flag.
  SetDword(path, "Type2", 0);
  HKEY key = nullptr;
  ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SYSTEM\\CurrentControlSet\\Services\\ZQXPMSVC\\Parameters", 0,
                          KEY_READ, &key),
            ERROR_SUCCESS);
  // As the proximity watcher asks: the key and all below it, every kind of change.
  ASSERT_EQ(RegNotifyChangeKeyValue(key, TRUE, kAllChanges, event_, TRUE), ERROR_SUCCESS);
  const fs::path out = root_ / "writer.out";
  // The path is in single quotes to keep the shell from eating its backslashes. The writer's
  // output, a time stamp, goes to the file read below.
  const std::string command = testsupport::ShellPrefix() + (testsupport::BinDir() / "plat_reg_writer").string() + " set '" + path + "' Type2 0x2000000 > " +
                              out.string();
  // std::system blocks until the writer has exited. Run on another thread, it leaves this one free
  // to wait, so the exit of the process is not counted in the latency.
  auto writer = std::async(std::launch::async, [&] { return std::system(command.c_str()); });
  // The limit is generous because it includes starting a shell and the writer.
  ASSERT_TRUE(Signalled(10000));
  const auto wokenAt = std::chrono::steady_clock::now().time_since_epoch();
  // Waits for the shell to finish, so the output file is complete before it is read.
  ASSERT_EQ(writer.get(), 0);
  long long writtenAt = 0;
  std::ifstream(out) >> writtenAt;
  ASSERT_GT(writtenAt, 0);
  // Both times count from the epoch of the steady clock, in nanoseconds, so the writer must take
  // its stamp from the same clock. Waking 3 ms after the stamp gives 3,000,000, well under the
  // limit of 50,000,000.
  const long long latencyNs = std::chrono::duration_cast<std::chrono::nanoseconds>(wokenAt).count() - writtenAt;
  EXPECT_LT(latencyNs, 50LL * 1000 * 1000) << "woken " << latencyNs / 1000 << " us after the write";

  DWORD value = 0, size = 4;
  HKEY notification = nullptr;
  ASSERT_EQ(RegOpenKeyExA(key, "Notification", 0, KEY_READ, &notification), ERROR_SUCCESS);
  ASSERT_EQ(RegQueryValueExA(notification, "Type2", nullptr, nullptr, reinterpret_cast<BYTE*>(&value), &size),
            ERROR_SUCCESS);
  EXPECT_EQ(value, 0x2000000u);
  RegCloseKey(notification);
  RegCloseKey(key);
}

TEST_F(RegistryNotify, ClosingTheKeyEndsItsRequest) {
  RegCloseKey(Create("SYSTEM\\Closing"));
  HKEY key = nullptr;
  ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SYSTEM\\Closing", 0, KEY_NOTIFY, &key), ERROR_SUCCESS);
  // A second handle to the same key with a second event, so the test can tell which of the two
  // requests was signalled.
  HANDLE other = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  HKEY otherKey = nullptr;
  ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SYSTEM\\Closing", 0, KEY_NOTIFY, &otherKey), ERROR_SUCCESS);
  ASSERT_EQ(RegNotifyChangeKeyValue(key, FALSE, REG_NOTIFY_CHANGE_LAST_SET, event_, TRUE), ERROR_SUCCESS);
  ASSERT_EQ(RegNotifyChangeKeyValue(otherKey, FALSE, REG_NOTIFY_CHANGE_LAST_SET, other, TRUE), ERROR_SUCCESS);

  // As on Windows, closing the key signals the event of its pending request.
  ASSERT_EQ(RegCloseKey(key), ERROR_SUCCESS);
  EXPECT_TRUE(Signalled(kFired));
  EXPECT_EQ(WaitForSingleObject(other, 0), WAIT_TIMEOUT) << "another handle's request is untouched";
  // Clears the signal caused by the close, so the next check sees only what the write does.
  ResetEvent(event_);
  SetDword("SYSTEM\\Closing", "V", 1);
  EXPECT_FALSE(Signalled(kQuiet)) << "a closed key's request fired";
  EXPECT_EQ(WaitForSingleObject(other, kFired), WAIT_OBJECT_0);
  RegCloseKey(otherKey);
  CloseHandle(other);
}

TEST_F(RegistryNotify, TheSynchronousFormReturnsAtTheChangeOrWhenTheKeyCloses) {
  RegCloseKey(Create("SYSTEM\\Sync"));
  HKEY key = nullptr;
  ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SYSTEM\\Sync", 0, KEY_NOTIFY, &key), ERROR_SUCCESS);
  // The call blocks, so it runs on its own thread. The future's destructor waits for it too: a
  // call that never returned would hold the test at the end of its scope.
  auto wait = [&] {
    return std::async(std::launch::async,
                      [&] { return RegNotifyChangeKeyValue(key, FALSE, REG_NOTIFY_CHANGE_LAST_SET, nullptr, FALSE); });
  };
  auto first = wait();
  // Shows that the call blocks, and gives its thread time to register before the write below. A
  // write made earlier would not wake it.
  EXPECT_EQ(first.wait_for(std::chrono::milliseconds(kQuiet)), std::future_status::timeout);
  SetDword("SYSTEM\\Sync", "V", 1);
  ASSERT_EQ(first.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  EXPECT_EQ(first.get(), ERROR_SUCCESS);

  const std::size_t pending = detail::registry::PendingNotifications();
  auto second = wait();
  // Closing the key must meet a request that is already registered. The rising count proves that,
  // where a fixed sleep would only make it likely.
  ASSERT_TRUE(testsupport::WaitUntil([&] { return detail::registry::PendingNotifications() > pending; }));
  RegCloseKey(key);
  ASSERT_EQ(second.wait_for(std::chrono::seconds(5)), std::future_status::ready) << "a closed key left it waiting";
  second.get();
}

TEST_F(RegistryNotify, DeletingTheWatchedKeySignalsIt) {
  RegCloseKey(Create("SYSTEM\\Gone"));
  HKEY key = nullptr;
  ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SYSTEM\\Gone", 0, KEY_NOTIFY, &key), ERROR_SUCCESS);
  // The filter asks for value changes only, yet deleting the key itself must still signal.
  ASSERT_EQ(RegNotifyChangeKeyValue(key, FALSE, REG_NOTIFY_CHANGE_LAST_SET, event_, TRUE), ERROR_SUCCESS);
  ASSERT_EQ(RegDeleteKeyA(HKEY_LOCAL_MACHINE, "SYSTEM\\Gone"), ERROR_SUCCESS);
  EXPECT_TRUE(Signalled(kFired));
  // The handle outlives its key: a new request on it is refused, but it still has to be closed.
  EXPECT_EQ(RegNotifyChangeKeyValue(key, FALSE, REG_NOTIFY_CHANGE_LAST_SET, event_, TRUE), ERROR_KEY_DELETED);
  RegCloseKey(key);
}

TEST_F(RegistryNotify, BadRequestsAreRefused) {
  RegCloseKey(Create("SYSTEM\\Bad"));
  HKEY key = nullptr;
  ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SYSTEM\\Bad", 0, KEY_NOTIFY, &key), ERROR_SUCCESS);
  HKEY readOnly = nullptr;
  ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SYSTEM\\Bad", 0, KEY_QUERY_VALUE, &readOnly), ERROR_SUCCESS);
  HKEY closed = nullptr;
  ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SYSTEM\\Bad", 0, KEY_NOTIFY, &closed), ERROR_SUCCESS);
  // The variable keeps the old number. No key is opened between here and the loop, so that number
  // cannot have been given out again.
  RegCloseKey(closed);
  HANDLE notAnEvent = reinterpret_cast<HANDLE>(static_cast<UINT_PTR>(0x7777));
  // Each row has one thing wrong and is otherwise acceptable. A valid filter bit does not excuse
  // an unknown one beside it, and a null event, accepted by the synchronous form, is refused here
  // because the loop asks for the asynchronous one.
  struct Case {
    const char* what;
    HKEY key;
    DWORD filter;
    HANDLE event;
    LONG expected;
  } cases[] = {
      {"no filter", key, 0, event_, ERROR_INVALID_PARAMETER},
      {"unknown filter bit", key, REG_NOTIFY_CHANGE_LAST_SET | 0x100, event_, ERROR_INVALID_PARAMETER},
      {"not an event", key, REG_NOTIFY_CHANGE_LAST_SET, notAnEvent, ERROR_INVALID_HANDLE},
      {"no event", key, REG_NOTIFY_CHANGE_LAST_SET, nullptr, ERROR_INVALID_HANDLE},
      {"no notify right", readOnly, REG_NOTIFY_CHANGE_LAST_SET, event_, ERROR_ACCESS_DENIED},
      {"closed key", closed, REG_NOTIFY_CHANGE_LAST_SET, event_, ERROR_INVALID_HANDLE},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(RegNotifyChangeKeyValue(c.key, FALSE, c.filter, c.event, TRUE), c.expected) << c.what;
  }
  // This write matches the last-set filter of the refused requests, so one that had been
  // registered in spite of its error would fire now.
  SetDword("SYSTEM\\Bad", "V", 1);
  EXPECT_FALSE(Signalled(kQuiet)) << "a refused request fired";
  RegCloseKey(readOnly);
  RegCloseKey(key);
}

}  // namespace
