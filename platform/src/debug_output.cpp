// Debugger output: appended to trace/debugger.log in the laptop folder, else standard error.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "protocol/layout.h"
#include "internal/laptop.h"
#include "internal/trace_line.h"
#include "plat/misc.h"
#include "plat/text.h"

namespace plat {

namespace detail {

// Returns true only when the whole line was written; a failed open or write gives false, so Output
// can fall back to standard error. O_APPEND puts each write at the current end of the file, even
// when several processes log at once.
bool AppendTraceLine(const std::filesystem::path& file, std::string_view line) {
  std::error_code ec;
  std::filesystem::create_directories(file.parent_path(), ec);
  const int fd = ::open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  bool ok = true;
  while (!line.empty()) {
    const ssize_t n = ::write(fd, line.data(), line.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      ok = false;
      break;
    }
    // A write may take fewer bytes than asked, so the loop drops what was taken and sends the
    // rest.
    line.remove_prefix(static_cast<size_t>(n));
  }
  ::close(fd);
  return ok;
}

std::string Utf8FromWide(const char16_t* text) { return text ? WideToUtf8(text) : std::string(); }

namespace {

void Output(std::string_view text) {
  std::string line = "[" + std::to_string(::getpid()) + "] ";
  line += text;
  // The pid prefix makes the line non-empty, so back() is valid even for empty text, which gives
  // "[42] " plus a newline.
  if (line.back() != '\n') line += '\n';
  if (auto root = LaptopRoot()) {
    if (AppendTraceLine(testbed::layout::DebuggerTrace(*root), line)) return;
  }
  std::fwrite(line.data(), 1, line.size(), stderr);
}

}  // namespace

}  // namespace detail

void OutputDebugStringA(LPCSTR lpOutputString) {
  detail::Output(lpOutputString != nullptr ? lpOutputString : "");
}

void OutputDebugStringW(LPCWSTR lpOutputString) { detail::Output(detail::Utf8FromWide(lpOutputString)); }

BOOL IsDebuggerPresent() { return FALSE; }

}  // namespace plat
