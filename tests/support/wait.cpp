/*
 * Polls a condition, mostly text counts in a file, until it holds or a deadline passes. The text
 * waits reread the file at each check and leave the timing to WaitUntil. A TraceMark counts only
 * from a stored byte offset, so earlier output cannot satisfy its waits. ThreadSleepsIn takes a
 * single look at /proc and does not wait itself.
 */
#include "wait.h"

#include <unistd.h>

#include <fstream>
#include <iterator>
#include <thread>

#include "files.h"

namespace testsupport {

namespace fs = std::filesystem;

bool WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  auto step = std::chrono::microseconds(200);
  while (std::chrono::steady_clock::now() < end) {
    if (condition()) return true;
    std::this_thread::sleep_for(step);
    // Doubles from 200 us and stops growing at 12.8 ms, the first step not below 10 ms.
    if (step < std::chrono::milliseconds(10)) step *= 2;
  }
  // A last check catches a condition that came true during the final sleep, and gives a zero
  // timeout one check.
  return condition();
}

namespace {

std::size_t Count(std::string_view haystack, std::string_view text) {
  // An empty text would match at the same position forever.
  if (text.empty()) return 0;
  std::size_t n = 0;
  // Matches do not overlap: "aa" occurs once in "aaa".
  for (std::size_t at = haystack.find(text); at != std::string_view::npos; at = haystack.find(text, at + text.size())) {
    ++n;
  }
  return n;
}

std::uintmax_t SizeOf(const fs::path& file) {
  std::error_code ec;
  const auto size = fs::file_size(file, ec);
  // With 0 for a missing file, a mark made before the file exists covers all of it.
  return ec ? 0 : size;
}

std::string ReadFrom(const fs::path& file, std::uintmax_t offset) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return {};
  in.seekg(0, std::ios::end);
  const auto end = static_cast<std::uintmax_t>(in.tellg());
  // A file written afresh since the mark: read it all.
  in.seekg(offset <= end ? static_cast<std::streamoff>(offset) : 0);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

int CurrentThreadId() { return static_cast<int>(::gettid()); }

bool ThreadSleepsIn(int threadId, std::string_view where) {
  const fs::path task = fs::path("/proc/self/task") / std::to_string(threadId);
  const std::string stat = ReadFile(task / "stat");
  const auto state = stat.rfind(") ");  // the name in parentheses may hold blanks
  return state != std::string::npos && state + 2 < stat.size() && stat[state + 2] == 'S' &&
         ReadFile(task / "wchan").find(where) != std::string::npos;
}

std::size_t CountInFile(const fs::path& file, std::string_view text) { return Count(ReadFile(file), text); }

bool WaitForText(const fs::path& file, std::string_view text, std::size_t count, std::chrono::milliseconds timeout) {
  return WaitUntil([&] { return CountInFile(file, text) >= count; }, timeout);
}

// file_ is declared before offset_, so SizeOf sees the path already moved in.
TraceMark::TraceMark(fs::path file) : file_(std::move(file)), offset_(SizeOf(file_)) {}

std::string TraceMark::Since() const { return ReadFrom(file_, offset_); }

bool TraceMark::WaitFor(std::string_view text, std::size_t count, std::chrono::milliseconds timeout) const {
  return WaitUntil([&] { return Count(Since(), text) >= count; }, timeout);
}

void TraceMark::Move() { offset_ = SizeOf(file_); }

}  // namespace testsupport
