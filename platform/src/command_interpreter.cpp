// The command interpreter ("cmd.exe") of this layer, the C runtime's command call and shell
// execution. The interpreter runs in a child process of its own (this same program, started with
// the interpreter request, see command_line.cpp); it parses the line itself and starts programs
// directly, so no text of a command line ever reaches a Unix shell.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "internal/kobject.h"
#include "internal/laptop.h"
#include "internal/process_spawn.h"
#include "plat/shell.h"
#include "protocol/text.h"

// Runs command lines by cmd's rules and starts programs for the C runtime and shell calls. In the
// child, RunInterpreter finds the /c text, strips outer quotes, expands variables and parses the
// line into commands; RunCommand then opens each one's redirections and runs a built-in or a
// program. An error in the line is found before anything runs. The current folder is the process's
// own, so a cd affects the commands after it.
extern char** environ;

namespace plat {

namespace fs = std::filesystem;

namespace detail {

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// Goes on after short writes and interrupted calls; on another error the rest of the text is
// dropped silently.
void WriteAll(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return;
    }
    text.remove_prefix(static_cast<size_t>(n));
  }
}

// Reads a redirection target: a word, quoted or not, up to a blank or an operator.
size_t ReadTarget(std::string_view line, size_t i, std::string& target) {
  while (i < line.size() && IsBlank(line[i])) ++i;
  bool quoted = false;
  while (i < line.size()) {
    const char c = line[i];
    if (c == '"') {
      // Quotes are dropped but protect blanks and operators: "a b".txt names the file a b.txt.
      quoted = !quoted;
      ++i;
      continue;
    }
    if (!quoted && (IsBlank(c) || c == '&' || c == '|' || c == '<' || c == '>')) break;
    // A caret takes the next character as it is; at the very end of the line it stands for itself.
    if (!quoted && c == '^' && i + 1 < line.size()) {
      target += line[i + 1];
      i += 2;
      continue;
    }
    target += c;
    ++i;
  }
  // The index of the first character not used; the target may be empty, which the caller refuses.
  return i;
}

}  // namespace

// Splits a line at & and && outside quotes and takes the redirections out of each command's text.
// The line "a && b & c" gives three commands, the second marked kOnSuccess and the third kAlways.
// On an error the commands parsed so far are returned too, so callers must test error first.
ParseResult ParseInterpreterLine(std::string_view line) {
  ParseResult result;
  Command current;
  bool quoted = false;
  for (size_t i = 0; i < line.size();) {
    const char c = line[i];
    if (c == '\r' || c == '\n') {
      // A command line ends at its first line break.
      break;
    }
    if (c == '"') {
      quoted = !quoted;
      // The quotes stay in the text, because the program or built-in reads them itself.
      current.text += c;
      ++i;
      continue;
    }
    if (quoted) {
      current.text += c;
      ++i;
      continue;
    }
    if (c == '^') {
      // The escaped character joins the text without being tested as an operator or a quote; a
      // caret at the end is dropped.
      if (i + 1 < line.size()) current.text += line[i + 1];
      i += 2;
      continue;
    }
    if (c == '|') {
      result.error = "pipes (\"|\", \"||\") are not supported";
      return result;
    }
    if (c == '<') {
      result.error = "input redirection (\"<\") is not supported";
      return result;
    }
    if (c == '&') {
      const bool both = i + 1 < line.size() && line[i + 1] == '&';
      i += both ? 2 : 1;
      result.commands.push_back(std::move(current));
      current = Command{};
      // The joint is stored with the command after the sign and tells how that one depends on the
      // result before it.
      current.joint = both ? Joint::kOnSuccess : Joint::kAlways;
      continue;
    }
    if (c == '>') {
      Redirection redirection;
      // "1>" or "2>": a handle digit standing alone before the sign.
      const std::string& text = current.text;
      // In "echo a 2>x" the 2 stands alone and picks the handle; in "echo a2>x" it belongs to the
      // text.
      if (!text.empty() && (text.back() == '1' || text.back() == '2') &&
          (text.size() == 1 || IsBlank(text[text.size() - 2]))) {
        redirection.fd = text.back() - '0';
        current.text.pop_back();
      }
      ++i;
      if (i < line.size() && line[i] == '>') {
        redirection.append = true;
        ++i;
      }
      if (i < line.size() && line[i] == '&') {
        result.error = "redirection to a handle (\">&\") is not supported";
        return result;
      }
      i = ReadTarget(line, i, redirection.target);
      if (redirection.target.empty()) {
        result.error = "a redirection names no file";
        return result;
      }
      current.redirections.push_back(std::move(redirection));
      continue;
    }
    current.text += c;
    ++i;
  }
  result.commands.push_back(std::move(current));
  for (const Command& command : result.commands) {
    // A single empty command is fine, and so is one with only redirections, but "a &" is refused.
    if (testbed::Trim(command.text).empty() && command.redirections.empty() && result.commands.size() > 1) {
      result.error = "an empty command stands next to \"&\"";
      return result;
    }
  }
  return result;
}

// Replaces %name% by its value; a value put in is not scanned again. An unknown name stays in the
// text with its percent signs.
std::string ExpandVariables(std::string_view line, VariableLookup lookup) {
  std::string out;
  size_t i = 0;
  while (i < line.size()) {
    if (line[i] != '%') {
      out += line[i++];
      continue;
    }
    const size_t close = line.find('%', i + 1);
    if (close == std::string_view::npos) {
      // A percent sign without a partner is copied with the rest of the line.
      out.append(line.substr(i));
      break;
    }
    const std::string_view name = line.substr(i + 1, close - i - 1);
    if (!name.empty()) {
      if (const auto value = lookup(name)) {
        out += *value;
        i = close + 1;
        continue;
      }
    }
    out.append(line.substr(i, close - i));
    // The closing sign is looked at again as a possible opening one: in "50%x%PATH%" with x
    // unknown, %PATH% is still expanded.
    i = close;
  }
  return out;
}

// Names match without regard to case, as on Windows; the first matching entry wins.
std::optional<std::string> EnvironmentValue(std::string_view name) {
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
    const std::string_view entry(*e);
    const size_t equals = entry.find('=');
    if (equals == std::string_view::npos || equals != name.size()) continue;
    if (testbed::EqualsNoCase(entry.substr(0, equals), name)) return std::string(entry.substr(equals + 1));
  }
  return std::nullopt;
}

namespace {

std::string CurrentWindowsFolder() {
  std::error_code ec;
  const fs::path cwd = fs::current_path(ec);
  if (ec) return "";
  std::string windows = ToWindowsPath(cwd);
  // A folder with no Windows form is shown by its host path.
  return windows.empty() ? cwd.string() : windows;
}

int BuiltinCd(std::string_view args, int out, int err) {
  args = testbed::Trim(args);
  // /d counts only as a whole word; it is skipped, since the drive needs no separate change here.
  if (args.size() >= 2 && args[0] == '/' && (args[1] == 'd' || args[1] == 'D') &&
      (args.size() == 2 || IsBlank(args[2]))) {
    args = testbed::Trim(args.substr(2));
  }
  std::string folder;
  for (char c : args) {
    if (c != '"') folder += c;
  }
  folder = std::string(testbed::Trim(folder));
  if (folder.empty()) {
    WriteAll(out, CurrentWindowsFolder() + "\r\n");
    return 0;
  }
  DWORD error = 0;
  auto host = ResolveWindowsPath(folder, error);
  std::error_code ec;
  // The order matters: host is used only once it is known to hold a path.
  if (!host || !fs::is_directory(*host, ec) || ::chdir(host->c_str()) != 0) {
    WriteAll(err, "The system cannot find the path specified.\r\n");
    return 1;
  }
  return 0;
}

std::string WithThousands(unsigned long long value) {
  std::string digits = std::to_string(value);
  std::string out;
  for (size_t i = 0; i < digits.size(); ++i) {
    // A comma goes before each full group of three counted from the right: 1234567 gives
    // 1,234,567.
    if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return out;
}

std::string DirTime(time_t when) {
  tm local{};
  ::localtime_r(&when, &local);
  char text[96];
  // Hour 0 shows as 12 AM and hour 13 as 01 PM.
  const int hour = local.tm_hour % 12 == 0 ? 12 : local.tm_hour % 12;
  std::snprintf(text, sizeof text, "%02d/%02d/%04d  %02d:%02d %s", local.tm_mon + 1, local.tm_mday,
                local.tm_year + 1900, hour, local.tm_min, local.tm_hour < 12 ? "AM" : "PM");
  return text;
}

// Builds the whole listing in memory and writes it once. Unlike cmd's own, it takes just a folder:
// a file name or a wildcard gives "File Not Found".
int BuiltinDir(std::string_view args, int out, int err) {
  args = testbed::Trim(args);
  fs::path folder = ".";
  std::string shown = CurrentWindowsFolder();
  if (!args.empty()) {
    std::string name;
    for (char c : args) {
      if (c != '"') name += c;
    }
    DWORD error = 0;
    auto host = ResolveWindowsPath(name, error);
    std::error_code ec;
    if (!host || !fs::is_directory(*host, ec)) {
      WriteAll(err, "File Not Found\r\n");
      return 1;
    }
    folder = *host;
    const std::string windows = ToWindowsPath(fs::absolute(*host, ec));
    shown = windows.empty() ? host->string() : windows;
  }
  std::vector<std::string> names;
  if (DIR* d = ::opendir(folder.c_str())) {
    while (dirent* e = ::readdir(d)) names.emplace_back(e->d_name);
    ::closedir(d);
  } else {
    WriteAll(err, "File Not Found\r\n");
    return 1;
  }
  // readdir gives no useful order; names are sorted without regard to case.
  std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
    return testbed::ToLowerAscii(a) < testbed::ToLowerAscii(b);
  });
  std::string text = " Volume in drive C has no label.\r\n Volume Serial Number is 1E2D-7A40\r\n\r\n Directory of " +
                     shown + "\r\n\r\n";
  unsigned long long files = 0;
  unsigned long long dirs = 0;
  unsigned long long bytes = 0;
  for (const std::string& name : names) {
    struct stat st {};
    // Entries that cannot be examined, such as links to nothing, are left out of the list and the
    // counts.
    if (::stat((folder / name).c_str(), &st) != 0) continue;
    char line[512];
    if (S_ISDIR(st.st_mode)) {
      ++dirs;
      std::snprintf(line, sizeof line, "%s    <DIR>          %s\r\n", DirTime(st.st_mtime).c_str(), name.c_str());
    } else {
      ++files;
      bytes += static_cast<unsigned long long>(st.st_size);
      std::snprintf(line, sizeof line, "%s %17s %s\r\n", DirTime(st.st_mtime).c_str(),
                    WithThousands(static_cast<unsigned long long>(st.st_size)).c_str(), name.c_str());
    }
    text += line;
  }
  char summary[256];
  std::snprintf(summary, sizeof summary, "%16llu File(s) %14s bytes\r\n%16llu Dir(s)\r\n", files,
                WithThousands(bytes).c_str(), dirs);
  text += summary;
  WriteAll(out, text);
  return 0;
}

int RunProgram(std::string_view text, int in, int out, int err) {
  const std::string name = FirstToken(text);
  DWORD error = 0;
  auto program = FindProgram(name, ProgramSearch::kInterpreter, error);
  if (!program) {
    WriteAll(err, "'" + name + "' is not recognized as an internal or external command,\r\noperable program or batch file.\r\n");
    // The code cmd gives for an unknown command; it also stops a following && command.
    return 9009;
  }
  SpawnRequest request;
  request.program = *program;
  request.commandLine = std::string(text);
  request.stdinFd = in;
  // A stream that is not redirected is passed as -1, the mark RunCommand also uses for standard
  // input.
  request.stdoutFd = out == 1 ? -1 : out;
  request.stderrFd = err == 2 ? -1 : err;
  auto pid = SpawnProcess(request, error);
  if (!pid) {
    WriteAll(err, "'" + name + "' could not be started.\r\n");
    return 1;
  }
  // Waits for the end, so the commands of a line run one after another.
  return static_cast<int>(WaitForChild(*pid));
}

int RunCommand(const Command& command) {
  // Indexed by handle number: standard input is never redirected, and output and errors start as
  // the process's own.
  int fds[3] = {-1, 1, 2};
  std::vector<int> opened;
  int code = 0;
  for (const Redirection& r : command.redirections) {
    DWORD error = 0;
    auto host = ResolveWindowsPath(r.target, error);
    int fd = -1;
    if (host) {
      // Close-on-exec keeps this descriptor from leaking into the programs started.
      fd = ::open(host->c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | (r.append ? O_APPEND : O_TRUNC), 0644);
    }
    if (fd < 0) {
      WriteAll(2, "The system cannot find the path specified.\r\n");
      code = 1;
      break;
    }
    opened.push_back(fd);
    // With two redirections of one handle the last wins, though the earlier file is still created
    // or emptied.
    fds[r.fd] = fd;
  }
  if (code == 0) {
    std::string_view text = command.text;
    while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
    // The command word: up to a blank, or up to a '.', '\' or '/' right after "echo" and "cd".
    size_t end = 0;
    // This lets "cd.." and "echo." work without a blank after the word.
    while (end < text.size() && !IsBlank(text[end]) && text[end] != '.' && text[end] != '\\' && text[end] != '/' &&
           text[end] != '"') {
      ++end;
    }
    const std::string word = testbed::ToLowerAscii(text.substr(0, end));
    if (testbed::Trim(text).empty()) {
      code = 0;  // only redirections: the files are created, nothing runs
    } else if (word == "echo") {
      std::string_view rest = text.substr(end);
      if (rest.empty()) {
        WriteAll(fds[1], "ECHO is on.\r\n");
      } else {
        // Exactly one character after the word is dropped: "echo." prints an empty line, and a
        // second blank is kept.
        WriteAll(fds[1], std::string(rest.substr(1)) + "\r\n");
      }
    } else if (word == "cd" || word == "chdir") {
      code = BuiltinCd(text.substr(end), fds[1], fds[2]);
    } else if (word == "dir" && (end == text.size() || IsBlank(text[end]))) {
      code = BuiltinDir(text.substr(end), fds[1], fds[2]);
    } else {
      code = RunProgram(text, fds[0], fds[1], fds[2]);
    }
  }
  // Reached after a failed open too, so the files opened before it are closed.
  for (int fd : opened) ::close(fd);
  return code;
}

// cmd's rule for a "/C" text that begins with a quote: kept as it is when it holds exactly two
// quotes around an existing program's name with a blank in it and no special character; otherwise
// the first and the last quote are removed.
std::string StripOuterQuotes(std::string_view text) {
  if (text.empty() || text[0] != '"') return std::string(text);
  const size_t quotes = static_cast<size_t>(std::count(text.begin(), text.end(), '"'));
  if (quotes == 2) {
    // Found for certain, since the text begins with one of exactly two quotes.
    const size_t close = text.find('"', 1);
    const std::string_view inside = text.substr(1, close - 1);
    const bool special = inside.find_first_of("&<>()@^|") != std::string_view::npos;
    const bool blank = inside.find_first_of(" \t") != std::string_view::npos;
    DWORD error = 0;
    if (!special && blank && FindProgram(inside, ProgramSearch::kInterpreter, error)) return std::string(text);
  }
  std::string out(text.substr(1));
  const size_t last = out.rfind('"');
  // Text after the last quote stays: ""a b.exe" "c"" becomes "a b.exe" "c".
  if (last != std::string::npos) out.erase(last, 1);
  return out;
}

}  // namespace

int RunInterpreter(std::string_view commandLine) {
  std::string_view rest;
  FirstToken(commandLine, &rest);
  // An optional, so that "/c" with nothing after it differs from no /c at all.
  std::optional<std::string_view> command;
  while (true) {
    while (!rest.empty() && IsBlank(rest.front())) rest.remove_prefix(1);
    if (rest.size() < 2 || rest[0] != '/') break;
    const char option = rest[1];
    if (option == 'c' || option == 'C' || option == 'k' || option == 'K') {
      // Takes everything after the letter, so "/cdir" works and later switches belong to the
      // command.
      command = rest.substr(2);
      break;
    }
    // Other switches (/Q, /D, /S, ...) change nothing here.
    while (!rest.empty() && !IsBlank(rest.front())) rest.remove_prefix(1);
  }
  if (!command) {
    WriteAll(2, "cmd.exe: only \"/C command\" lines are supported here.\r\n");
    return 1;
  }
  // Variables are expanded before the line is split, so an & inside a value acts as an operator,
  // and all values are those from before the first command.
  const std::string text = ExpandVariables(StripOuterQuotes(testbed::Trim(*command)), EnvironmentValue);
  ParseResult parsed = ParseInterpreterLine(text);
  if (!parsed.error.empty()) {
    // Nothing of the line runs.
    WriteAll(2, "cmd.exe: " + parsed.error + "; nothing was run.\r\n");
    return 1;
  }
  int code = 0;
  for (const Command& c : parsed.commands) {
    // A skipped command leaves the code alone: in "a && b & c" with a failing, b is skipped and c
    // still runs.
    if (c.joint == Joint::kOnSuccess && code != 0) continue;
    code = RunCommand(c);
  }
  // The code of the last command that ran.
  return code;
}

namespace {

ProgramLocation Interpreter() {
  DWORD error = 0;
  return *FindProgram("cmd.exe", ProgramSearch::kInterpreter, error);
}

}  // namespace

}  // namespace detail

// A null command only asks whether an interpreter exists, and the answer is yes.
int system(const char* command) {
  if (command == nullptr) return 1;
  // Writes out buffered output first, so that it comes before what the child prints.
  std::fflush(nullptr);
  detail::SpawnRequest request;
  request.program = detail::Interpreter();
  request.commandLine = std::string("cmd.exe /c ") + command;
  DWORD error = 0;
  auto pid = detail::SpawnProcess(request, error);
  if (!pid) {
    errno = ENOENT;
    return -1;
  }
  return static_cast<int>(detail::WaitForChild(*pid));
}

namespace {

// ShellExecute reports failures as small numbers up to 32; errors without a match become
// SE_ERR_NOASSOC.
INT_PTR ShellErrorFor(DWORD error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
      return SE_ERR_FNF;
    case ERROR_PATH_NOT_FOUND:
    case ERROR_DIRECTORY:
      return SE_ERR_PNF;
    case ERROR_ACCESS_DENIED:
      return SE_ERR_ACCESSDENIED;
    case ERROR_NOT_ENOUGH_MEMORY:
      return SE_ERR_OOM;
    default:
      return SE_ERR_NOASSOC;
  }
}

// The result is a number in the shape of a handle, not a module.
HINSTANCE AsInstance(INT_PTR value) { return reinterpret_cast<HINSTANCE>(value); }

}  // namespace

BOOL ShellExecuteExA(SHELLEXECUTEINFOA* info) {
  if (info == nullptr || info->cbSize < sizeof(SHELLEXECUTEINFOA)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // Cleared early, so the caller finds no stale handle after a failure.
  info->hProcess = nullptr;
  // Each later failure goes through here, which keeps hInstApp and the last error in step.
  const auto fail = [&](DWORD error) {
    info->hInstApp = AsInstance(ShellErrorFor(error));
    SetLastError(error);
    return FALSE;
  };
  if (info->lpVerb != nullptr && *info->lpVerb != '\0' && !testbed::EqualsNoCase(info->lpVerb, "open")) {
    return fail(ERROR_NOT_SUPPORTED);
  }
  if (info->lpFile == nullptr || *info->lpFile == '\0') return fail(ERROR_FILE_NOT_FOUND);
  DWORD error = 0;
  auto program = detail::FindProgram(info->lpFile, detail::ProgramSearch::kInterpreter, error);
  if (!program) return fail(error);
  detail::SpawnRequest request;
  request.program = *program;
  const std::string file = info->lpFile;
  // A name with a blank is quoted, so the program sees it as one argument.
  request.commandLine = file.find_first_of(" \t") == std::string::npos ? file : "\"" + file + "\"";
  if (info->lpParameters != nullptr && *info->lpParameters != '\0') {
    request.commandLine += " ";
    request.commandLine += info->lpParameters;
  }
  if (info->lpDirectory != nullptr && *info->lpDirectory != '\0') {
    auto dir = detail::ResolveWindowsPath(info->lpDirectory, error);
    if (!dir) return fail(ERROR_PATH_NOT_FOUND);
    request.directory = *dir;
  }
  auto pid = detail::SpawnProcess(request, error);
  if (!pid) return fail(error);
  // The child is reaped by its process object whether or not the caller keeps a handle.
  const bool keep = (info->fMask & SEE_MASK_NOCLOSEPROCESS) != 0;
  detail::MakeProcessHandles(*pid, program->windowsName, keep ? &info->hProcess : nullptr, nullptr);
  info->hInstApp = AsInstance(SHELL_EXECUTE_SUCCESS);
  return TRUE;
}

HINSTANCE ShellExecuteA(HWND hwnd, LPCSTR lpOperation, LPCSTR lpFile, LPCSTR lpParameters, LPCSTR lpDirectory,
                        INT nShowCmd) {
  SHELLEXECUTEINFOA info{};
  info.cbSize = sizeof(info);
  info.hwnd = hwnd;
  info.lpVerb = lpOperation;
  info.lpFile = lpFile;
  info.lpParameters = lpParameters;
  info.lpDirectory = lpDirectory;
  info.nShow = nShowCmd;
  // The return value is not needed: with cbSize set properly, hInstApp is filled in on success and
  // failure alike.
  ShellExecuteExA(&info);
  return info.hInstApp;
}

}  // namespace plat
