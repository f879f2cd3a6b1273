// Message boxes that never wait: recorded in trace/messagebox.log, printed to standard error and
// answered at once with the default button.
#include <unistd.h>

#include <cstdio>
#include <string>

#include "protocol/layout.h"
#include "internal/laptop.h"
#include "internal/trace_line.h"
#include "plat/misc.h"

namespace plat {

namespace {

std::string Escaped(std::string_view text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '\r':
        out += "\\r";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\\':
        out += "\\\\";
        break;
      default:
        out += c;
    }
  }
  return out;
}

// The buttons of each box type, in order.
int Answer(UINT type) {
  static const int kButtons[][3] = {
      {IDOK, IDOK, IDOK},                 // MB_OK
      {IDOK, IDCANCEL, IDOK},             // MB_OKCANCEL
      {IDABORT, IDRETRY, IDIGNORE},       // MB_ABORTRETRYIGNORE
      {IDYES, IDNO, IDCANCEL},            // MB_YESNOCANCEL
      {IDYES, IDNO, IDYES},               // MB_YESNO
      {IDRETRY, IDCANCEL, IDRETRY},       // MB_RETRYCANCEL
      {IDCANCEL, IDTRYAGAIN, IDCONTINUE}  // MB_CANCELTRYCONTINUE
  };
  const UINT kind = type & 0xF;
  const UINT button = (type >> 8) & 0xF;
  if (kind > 6) return IDOK;
  return kButtons[kind][button > 2 ? 0 : button];
}

int Show(std::string_view text, std::string_view caption, UINT type) {
  const int answer = Answer(type);
  char flags[16];
  std::snprintf(flags, sizeof flags, "0x%X", type);
  const std::string line = "[" + std::to_string(::getpid()) + "] caption=" + Escaped(caption) +
                           "\ttext=" + Escaped(text) + "\ttype=" + flags + "\tanswer=" + std::to_string(answer) +
                           "\n";
  if (auto root = detail::LaptopRoot()) detail::AppendTraceLine(testbed::layout::MessageBoxTrace(*root), line);
  const std::string shown = "[MessageBox] " + std::string(caption) + ": " + std::string(text) + "\n";
  std::fwrite(shown.data(), 1, shown.size(), stderr);
  return answer;
}

}  // namespace

int MessageBoxA(HWND, LPCSTR lpText, LPCSTR lpCaption, UINT uType) {
  // A null caption is shown as "Error", as Windows does.
  return Show(lpText != nullptr ? lpText : "", lpCaption != nullptr ? lpCaption : "Error", uType);
}

int MessageBoxW(HWND, LPCWSTR lpText, LPCWSTR lpCaption, UINT uType) {
  return Show(detail::Utf8FromWide(lpText), lpCaption != nullptr ? detail::Utf8FromWide(lpCaption) : "Error",
              uType);
}

}  // namespace plat
