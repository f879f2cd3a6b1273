// Debugger output: appended to trace/debugger.log in the laptop folder, else standard error.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "common/layout.h"
#include "internal/laptop.h"
#include "internal/trace_line.h"
#include "plat/misc.h"

namespace plat {

namespace detail {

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
    line.remove_prefix(static_cast<size_t>(n));
  }
  ::close(fd);
  return ok;
}

std::string Utf8FromWide(const char16_t* text) {
  std::string out;
  if (text == nullptr) return out;
  for (const char16_t* p = text; *p != 0; ++p) {
    char32_t c = *p;
    if (c >= 0xD800 && c <= 0xDBFF && p[1] >= 0xDC00 && p[1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (p[1] - 0xDC00);
      ++p;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      c = 0xFFFD;
    }
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

namespace {

void Output(std::string_view text) {
  std::string line = "[" + std::to_string(::getpid()) + "] ";
  line += text;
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
