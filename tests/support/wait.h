// Waiting in tests: on a condition with a time-out, never for a fixed time.
#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace testsupport {

using namespace std::chrono_literals;

// Checks `condition` until it holds or `timeout` (real time) has passed; true when it held.
bool WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout = 10s);

// How often `text` occurs in the file now (0 for a missing file).
std::size_t CountInFile(const std::filesystem::path& file, std::string_view text);

// Waits until `text` occurs at least `count` times in the file: a program or the daemon has
// reached the state it writes that line for ("watcher armed", a command the modem received).
bool WaitForText(const std::filesystem::path& file, std::string_view text, std::size_t count = 1,
                 std::chrono::milliseconds timeout = 10s);

// The id of the calling thread, and whether the thread of that id sleeps in the kernel in a wait
// whose kernel function names `where` ("futex": a locked mutex, a condition, a cross-process
// mutex; "poll": a device read): for waits the platform makes in the system's own primitives,
// where a test has no other sign that a thread has begun to wait.
int CurrentThreadId();
bool ThreadSleepsIn(int threadId, std::string_view where);

// A place in a growing file (a trace, a log): what was written after it, and waits for it.
class TraceMark {
 public:
  explicit TraceMark(std::filesystem::path file);
  // What the file got since the mark was made (or last moved).
  std::string Since() const;
  // Waits until `text` occurs `count` times after the mark.
  bool WaitFor(std::string_view text, std::size_t count = 1, std::chrono::milliseconds timeout = 10s) const;
  // Moves the mark to the end of the file.
  void Move();

 private:
  std::filesystem::path file_;
  std::uintmax_t offset_ = 0;
};

}  // namespace testsupport
