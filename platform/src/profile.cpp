// Windows INI files read and written with the private-profile calls. Every call sees the file as
// it is now: what was parsed of it is used again only while the file is provably unchanged (the
// same file, size and times, and it was read well after its last change, so that a change within
// one tick of the file system's clock cannot pass unseen); else it is read anew. A write changes
// only the lines it must and replaces the file atomically.
#include "plat/profile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/host_files.h"
#include "plat/errors.h"
#include "plat/text.h"
#include "protocol/file_stamp.h"
#include "protocol/text.h"

namespace plat {

namespace {

namespace fs = std::filesystem;

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

struct Line {
  std::string text;  // without its line end
  std::string end;   // "\r\n", "\n", or "" for a last line without one
  enum Kind { kOther, kSection, kEntry } kind = kOther;
  std::string name;   // section or key name, trimmed
  std::string value;  // entry value, trimmed, quotes kept
};

struct Section {
  std::string name;
  size_t header;  // index of the "[name]" line
  size_t end;     // index one past its last line
};

struct Profile {
  // A UTF-8 byte-order mark the file begins with: no part of its first line, and written back
  // before it, so that a second mark after it stays part of that line for reads and writes alike.
  std::string bom;
  std::vector<Line> lines;
  std::vector<Section> sections;

  // Names asked for are trimmed as the names in the file are, so every call (reads and writes
  // alike) finds the same line for a name with blanks around it.
  const Section* Find(std::string_view name) const {
    name = testbed::Trim(name);
    for (const auto& s : sections) {
      if (testbed::EqualsNoCase(s.name, name)) return &s;
    }
    return nullptr;
  }
  // The first entry line of `section` named `key`, or npos.
  size_t FindKey(const Section& section, std::string_view key) const {
    key = testbed::Trim(key);
    for (size_t i = section.header + 1; i < section.end; ++i) {
      if (lines[i].kind == Line::kEntry && testbed::EqualsNoCase(lines[i].name, key)) return i;
    }
    return std::string::npos;
  }
  // CR LF unless the file ends its lines with LF alone.
  std::string LineEnd() const {
    bool sawLf = false;
    for (const auto& l : lines) {
      if (l.end == "\r\n") return "\r\n";
      if (l.end == "\n") sawLf = true;
    }
    return sawLf ? "\n" : "\r\n";
  }
  std::string Text() const {
    std::string out = bom;
    for (const auto& l : lines) {
      out += l.text;
      out += l.end;
    }
    return out;
  }
};

// A name ends at a NUL byte in the file, as a name handed to the calls does.
std::string_view CutAtNul(std::string_view s) { return s.substr(0, s.find('\0')); }

void Classify(Line& line) {
  const std::string_view t = testbed::Trim(line.text);
  line.kind = Line::kOther;
  if (t.empty() || t.front() == ';') return;
  if (t.front() == '[') {
    std::string_view name = t.substr(1);
    const size_t close = name.find(']');
    if (close != std::string_view::npos) name = name.substr(0, close);
    line.kind = Line::kSection;
    line.name = std::string(testbed::Trim(CutAtNul(name)));
    return;
  }
  const size_t eq = t.find('=');
  if (eq == std::string_view::npos) return;
  line.kind = Line::kEntry;
  line.name = std::string(testbed::Trim(CutAtNul(t.substr(0, eq))));
  line.value = std::string(testbed::Trim(t.substr(eq + 1)));
}

void Index(Profile& p) {
  p.sections.clear();
  for (size_t i = 0; i < p.lines.size(); ++i) {
    if (p.lines[i].kind != Line::kSection) continue;
    if (!p.sections.empty()) p.sections.back().end = i;
    p.sections.push_back(Section{p.lines[i].name, i, p.lines.size()});
  }
}

Profile Parse(std::string_view text) {
  Profile p;
  if (text.substr(0, 3) == "\xEF\xBB\xBF") {
    p.bom = text.substr(0, 3);
    text.remove_prefix(3);
  }
  while (!text.empty()) {
    Line line;
    const size_t nl = text.find('\n');
    std::string_view raw = nl == std::string_view::npos ? text : text.substr(0, nl);
    text.remove_prefix(nl == std::string_view::npos ? text.size() : nl + 1);
    if (nl != std::string_view::npos) {
      if (!raw.empty() && raw.back() == '\r') {
        raw.remove_suffix(1);
        line.end = "\r\n";
      } else {
        line.end = "\n";
      }
    }
    line.text = std::string(raw);
    Classify(line);
    p.lines.push_back(std::move(line));
  }
  Index(p);
  return p;
}

// The host path of a profile file: a bare name lies in C:\Windows.
std::optional<fs::path> ProfilePath(const char* fileName) {
  if (fileName == nullptr || *fileName == '\0') {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return std::nullopt;
  }
  std::string name(fileName);
  if (name.find_first_of("\\/:") == std::string::npos) name = "C:\\Windows\\" + name;
  return detail::ResolveArgument(name.c_str());
}

enum class LoadResult { kLoaded, kMissing, kFailed };

LoadResult Load(const fs::path& path, std::string& text) {
  const int fd = detail::OpenRegularFile(path, O_RDONLY);
  if (fd < 0) {
    if (errno == ENOENT) return LoadResult::kMissing;
    SetLastError(detail::Win32ErrorFromErrno(errno, path));
    return LoadResult::kFailed;
  }
  char chunk[8192];
  for (;;) {
    const ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      SetLastError(detail::Win32ErrorFromErrno(errno, path));
      ::close(fd);
      return LoadResult::kFailed;
    }
    if (n == 0) break;
    text.append(chunk, static_cast<size_t>(n));
  }
  ::close(fd);
  return LoadResult::kLoaded;
}

// Reads a whole regular file with as few calls as it takes: open, fstat, one read of its size
// (a short read of a regular file is its end), close. O_NONBLOCK keeps the open of a pipe from
// waiting; it changes nothing for a regular file.
LoadResult LoadQuickly(const fs::path& path, std::string& text, int& openError, struct stat& st) {
  openError = 0;
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    openError = errno;
    return errno == ENOENT ? LoadResult::kMissing : LoadResult::kFailed;
  }
  st = {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    openError = S_ISDIR(st.st_mode) ? EISDIR : EACCES;
    ::close(fd);
    return LoadResult::kFailed;
  }
  size_t want = static_cast<size_t>(st.st_size) + 1;  // one more, to see the end in the same read
  for (;;) {
    const size_t have = text.size();
    text.resize(have + want);
    const ssize_t n = ::read(fd, text.data() + have, want);
    if (n < 0 && errno == EINTR) {
      text.resize(have);
      continue;
    }
    if (n < 0) {
      const int err = errno;
      ::close(fd);
      text.clear();
      SetLastError(detail::Win32ErrorFromErrno(err, path));
      return LoadResult::kFailed;
    }
    text.resize(have + static_cast<size_t>(n));
    if (static_cast<size_t>(n) < want) break;  // the end (the file may have grown: read on)
    want = 8192;
  }
  ::close(fd);
  return LoadResult::kLoaded;
}

using testbed::FileStamp;

// A file whose last change lies this close before a read may still change within the same tick
// of the file system's clock without its times moving; what was parsed then is not kept. Times
// without a fraction of a second may come from a file system that keeps whole (or even) seconds.
constexpr std::int64_t kSettledNanoseconds = 50'000'000;
constexpr std::int64_t kSettledWholeSecondsNanoseconds = 2'100'000'000;

std::int64_t Nanoseconds(std::int64_t sec, std::int64_t nsec) { return sec * 1'000'000'000 + nsec; }

// True when a file in `state`, read at `readAt` (CLOCK_REALTIME, as file times are), was read well
// after its last change.
bool Settled(const FileStamp& state, const timespec& readAt) {
  const std::int64_t last = std::max(Nanoseconds(state.modifiedSec, state.modifiedNsec),
                                     Nanoseconds(state.changedSec, state.changedNsec));
  const bool wholeSeconds = state.modifiedNsec == 0 && state.changedNsec == 0;
  return Nanoseconds(readAt.tv_sec, readAt.tv_nsec) - last >= (wholeSeconds ? kSettledWholeSecondsNanoseconds : kSettledNanoseconds);
}

// Where the profile files read lately lie on the host, by the name the program gave (and the
// laptop and current folder it was given in), with what was parsed of each when it was settled.
// A file found there again needs no new walk down its folders, and no new read while it is in the
// state it was parsed in; one that is gone is looked for afresh.
class ResolvedNames {
 public:
  struct Entry {
    fs::path path;
    FileStamp state;
    std::shared_ptr<const Profile> parsed;  // null when the file had not settled when read
  };
  std::optional<Entry> Find(const std::string& key) {
    std::lock_guard<std::mutex> hold(lock_);
    for (const auto& [k, entry] : entries_) {
      if (k == key) return entry;
    }
    return std::nullopt;
  }
  void Keep(const std::string& key, Entry entry) {
    std::lock_guard<std::mutex> hold(lock_);
    for (auto& [k, e] : entries_) {
      if (k == key) {
        e = std::move(entry);
        return;
      }
    }
    if (entries_.size() >= kMaxEntries) entries_.erase(entries_.begin());
    entries_.emplace_back(key, std::move(entry));
  }
  void Forget(const std::string& key) {
    std::lock_guard<std::mutex> hold(lock_);
    std::erase_if(entries_, [&](const auto& e) { return e.first == key; });
  }

 private:
  static constexpr size_t kMaxEntries = 32;
  std::mutex lock_;
  std::vector<std::pair<std::string, Entry>> entries_;
};

ResolvedNames& Resolved() {
  static ResolvedNames* names = new ResolvedNames;  // lives as long as the process
  return *names;
}

// The key a name is resolved under: the laptop, the current folder unless the name is a full
// path on drive C:, and the name.
std::string ResolutionKey(const char* fileName) {
  std::string name(fileName);
  if (name.find_first_of("\\/:") == std::string::npos) name = "C:\\Windows\\" + name;
  const char* root = std::getenv("TESTBED_ROOT");
  std::string key = root != nullptr ? root : "";
  key += '\n';
  const bool full = name.size() >= 3 && name[1] == ':' && (name[2] == '\\' || name[2] == '/');
  if (!full) {
    char cwd[4096];
    if (::getcwd(cwd, sizeof cwd) == nullptr) return {};
    key += cwd;
  }
  key += '\n';
  key += name;
  return key;
}

// Parses what was read and keeps it under `key` (with the parse when the file had settled).
std::shared_ptr<const Profile> ParseAndKeep(const std::string& key, const fs::path& path, const std::string& text,
                                            const struct stat& st, const timespec& readAt) {
  auto parsed = std::make_shared<const Profile>(Parse(text));
  if (!key.empty()) {
    const FileStamp state = FileStamp::Of(st);
    Resolved().Keep(key, {path, state, Settled(state, readAt) ? parsed : nullptr});
  }
  return parsed;
}

std::shared_ptr<const Profile> Read(const char* fileName) {
  if (fileName == nullptr || *fileName == '\0') {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return nullptr;
  }
  const std::string key = ResolutionKey(fileName);
  std::string text;
  int openError = 0;
  struct stat st {};
  timespec readAt{};
  if (!key.empty()) {
    if (auto known = Resolved().Find(key)) {
      if (known->parsed && FileStamp::Of(known->path) == known->state) {
        return known->parsed;
      }
      ::clock_gettime(CLOCK_REALTIME, &readAt);
      if (LoadQuickly(known->path, text, openError, st) == LoadResult::kLoaded) {
        return ParseAndKeep(key, known->path, text, st, readAt);
      }
      Resolved().Forget(key);
      text.clear();
    }
  }
  auto path = ProfilePath(fileName);
  if (!path) return nullptr;
  ::clock_gettime(CLOCK_REALTIME, &readAt);
  const LoadResult loaded = LoadQuickly(*path, text, openError, st);
  if (loaded == LoadResult::kFailed && openError != 0) SetLastError(detail::Win32ErrorFromErrno(openError, *path));
  if (loaded != LoadResult::kLoaded) return nullptr;
  return ParseAndKeep(key, *path, text, st, readAt);
}

DWORD CopyString(std::string_view s, char* buffer, DWORD size) {
  const size_t n = std::min<size_t>(s.size(), size - 1);
  std::memcpy(buffer, s.data(), n);
  buffer[n] = '\0';
  if (n < s.size()) SetLastError(ERROR_MORE_DATA);
  return static_cast<DWORD>(n);
}

// Writes names as a list: each ends with a NUL, the list with another.
DWORD CopyList(const std::vector<std::string>& names, char* buffer, DWORD size) {
  std::string list;
  for (const auto& n : names) {
    list += n;
    list += '\0';
  }
  if (list.empty()) {
    buffer[0] = '\0';
    if (size >= 2) buffer[1] = '\0';
    return 0;
  }
  if (list.size() + 1 <= size) {
    std::memcpy(buffer, list.data(), list.size());
    buffer[list.size()] = '\0';
    return static_cast<DWORD>(list.size());
  }
  SetLastError(ERROR_MORE_DATA);
  if (size < 2) {
    buffer[0] = '\0';
    return 0;
  }
  std::memcpy(buffer, list.data(), size - 2);
  buffer[size - 2] = '\0';
  buffer[size - 1] = '\0';
  return size - 2;
}

std::string Unquote(std::string_view v) {
  if (v.size() >= 2 && v.front() == '"' && v.back() == '"') v = v.substr(1, v.size() - 2);
  return std::string(v);
}

// The value of a key, unquoted, or nothing.
std::optional<std::string> Lookup(const Profile& p, std::string_view app, std::string_view key) {
  const Section* section = p.Find(app);
  if (section == nullptr) return std::nullopt;
  const size_t at = p.FindKey(*section, key);
  if (at == std::string::npos) return std::nullopt;
  return Unquote(p.lines[at].value);
}

std::mutex& WriteLock() {
  static std::mutex lock;
  return lock;
}

bool HasLineBreak(std::string_view s) { return s.find_first_of("\r\n") != std::string_view::npos; }

}  // namespace

DWORD GetPrivateProfileStringA(LPCSTR lpAppName, LPCSTR lpKeyName, LPCSTR lpDefault, LPSTR lpReturnedString,
                               DWORD nSize, LPCSTR lpFileName) {
  if (lpReturnedString == nullptr || nSize == 0) return 0;
  SetLastError(ERROR_SUCCESS);
  const auto profile = Read(lpFileName);
  if (lpAppName == nullptr || lpKeyName == nullptr) {
    std::vector<std::string> names;
    if (profile) {
      if (lpAppName == nullptr) {
        for (const auto& s : profile->sections) names.push_back(s.name);
      } else if (const Section* s = profile->Find(lpAppName)) {
        for (size_t i = s->header + 1; i < s->end; ++i) {
          if (profile->lines[i].kind == Line::kEntry) names.push_back(profile->lines[i].name);
        }
      }
    }
    return CopyList(names, lpReturnedString, nSize);
  }
  if (profile) {
    if (auto value = Lookup(*profile, lpAppName, lpKeyName)) return CopyString(*value, lpReturnedString, nSize);
  }
  std::string_view fallback = lpDefault != nullptr ? lpDefault : "";
  while (!fallback.empty() && IsBlank(fallback.back())) fallback.remove_suffix(1);
  const std::string copy(fallback);  // the default may be the caller's own buffer
  SetLastError(ERROR_FILE_NOT_FOUND);
  return CopyString(copy, lpReturnedString, nSize);
}

UINT GetPrivateProfileIntA(LPCSTR lpAppName, LPCSTR lpKeyName, INT nDefault, LPCSTR lpFileName) {
  if (lpAppName == nullptr || lpKeyName == nullptr) return static_cast<UINT>(nDefault);
  const auto profile = Read(lpFileName);
  if (!profile) return static_cast<UINT>(nDefault);
  const auto value = Lookup(*profile, lpAppName, lpKeyName);
  if (!value) return static_cast<UINT>(nDefault);
  std::string_view v = testbed::Trim(*value);
  bool negative = false;
  if (!v.empty() && (v.front() == '-' || v.front() == '+')) {
    negative = v.front() == '-';
    v.remove_prefix(1);
  }
  std::uint64_t magnitude = 0;
  for (char c : v) {
    if (c < '0' || c > '9') break;
    magnitude = std::min<std::uint64_t>(magnitude * 10 + static_cast<unsigned>(c - '0'), 0xFFFFFFFFu);
  }
  const auto low = static_cast<std::uint32_t>(magnitude);
  return negative ? static_cast<UINT>(0u - low) : static_cast<UINT>(low);
}

DWORD GetPrivateProfileSectionNamesA(LPSTR lpszReturnBuffer, DWORD nSize, LPCSTR lpFileName) {
  return GetPrivateProfileStringA(nullptr, nullptr, nullptr, lpszReturnBuffer, nSize, lpFileName);
}

DWORD GetPrivateProfileSectionA(LPCSTR lpAppName, LPSTR lpReturnedString, DWORD nSize, LPCSTR lpFileName) {
  if (lpReturnedString == nullptr || nSize == 0) return 0;
  std::vector<std::string> entries;
  if (lpAppName != nullptr) {
    if (const auto profile = Read(lpFileName)) {
      if (const Section* s = profile->Find(lpAppName)) {
        for (size_t i = s->header + 1; i < s->end; ++i) {
          const Line& l = profile->lines[i];
          if (l.kind == Line::kEntry) entries.push_back(l.name + "=" + l.value);
        }
      }
    }
  }
  return CopyList(entries, lpReturnedString, nSize);
}

BOOL WritePrivateProfileStringA(LPCSTR lpAppName, LPCSTR lpKeyName, LPCSTR lpString, LPCSTR lpFileName) {
  if (lpAppName == nullptr) {
    if (lpKeyName == nullptr && lpString == nullptr) return TRUE;  // a request to flush: nothing is cached
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const std::string app(testbed::Trim(lpAppName));
  const std::string key(lpKeyName != nullptr ? testbed::Trim(lpKeyName) : std::string_view());
  if (HasLineBreak(app) || app.find(']') != std::string::npos ||
      (lpKeyName != nullptr && (HasLineBreak(key) || key.find('=') != std::string::npos ||
                                (!key.empty() && (key.front() == '[' || key.front() == ';')))) ||
      (lpString != nullptr && HasLineBreak(lpString))) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  auto path = ProfilePath(lpFileName);
  if (!path) return FALSE;

  std::lock_guard<std::mutex> guard(WriteLock());
  std::string text;
  const LoadResult loaded = Load(*path, text);
  if (loaded == LoadResult::kFailed) return FALSE;
  Profile p = Parse(text);
  const std::string eol = p.LineEnd();
  const Section* section = p.Find(app);

  if (lpKeyName == nullptr) {  // delete the section
    if (section == nullptr) return TRUE;
    p.lines.erase(p.lines.begin() + static_cast<std::ptrdiff_t>(section->header),
                  p.lines.begin() + static_cast<std::ptrdiff_t>(section->end));
  } else if (lpString == nullptr) {  // delete the key
    if (section == nullptr) return TRUE;
    const size_t at = p.FindKey(*section, key);
    if (at == std::string::npos) return TRUE;
    p.lines.erase(p.lines.begin() + static_cast<std::ptrdiff_t>(at));
  } else if (section != nullptr) {
    const size_t at = p.FindKey(*section, key);
    if (at != std::string::npos) {
      Line& line = p.lines[at];
      line.text = line.name + "=" + lpString;
    } else {
      // After the section's last non-blank line, before the blank lines that part it from the next.
      size_t insert = section->header + 1;
      for (size_t i = section->header + 1; i < section->end; ++i) {
        if (!testbed::Trim(p.lines[i].text).empty()) insert = i + 1;
      }
      if (p.lines[insert - 1].end.empty()) p.lines[insert - 1].end = eol;
      Line line;
      line.text = key + "=" + lpString;
      line.end = eol;
      p.lines.insert(p.lines.begin() + static_cast<std::ptrdiff_t>(insert), std::move(line));
    }
  } else {
    if (!p.lines.empty() && p.lines.back().end.empty()) p.lines.back().end = eol;
    Line header;
    header.text = "[" + app + "]";
    header.end = eol;
    Line line;
    line.text = key + "=" + lpString;
    line.end = eol;
    p.lines.push_back(std::move(header));
    p.lines.push_back(std::move(line));
  }

  const DWORD error = detail::ReplaceFileContent(*path, p.Text());
  if (error != ERROR_SUCCESS) {
    SetLastError(error == ERROR_FILE_NOT_FOUND ? ERROR_PATH_NOT_FOUND : error);
    return FALSE;
  }
  return TRUE;
}

namespace {

// An optional ANSI copy of a wide argument; null stays null.
struct Narrow {
  explicit Narrow(LPCWSTR wide) : present(wide != nullptr), text(wide != nullptr ? ToAnsi(wide) : std::string()) {}
  const char* get() const { return present ? text.c_str() : nullptr; }
  bool present;
  std::string text;
};

}  // namespace

DWORD GetPrivateProfileStringW(LPCWSTR lpAppName, LPCWSTR lpKeyName, LPCWSTR lpDefault, LPWSTR lpReturnedString,
                               DWORD nSize, LPCWSTR lpFileName) {
  if (lpReturnedString == nullptr || nSize == 0) return 0;
  const Narrow app(lpAppName), key(lpKeyName), fallback(lpDefault), file(lpFileName);
  // Windows-1252 maps every byte to one UTF-16 unit, so the lengths agree.
  std::vector<char> narrow(nSize);
  const DWORD n = GetPrivateProfileStringA(app.get(), key.get(), fallback.get(), narrow.data(), nSize, file.get());
  const DWORD error = GetLastError();
  const bool list = lpAppName == nullptr || lpKeyName == nullptr;
  const std::u16string wide = ToWide(std::string_view(narrow.data(), std::min<DWORD>(n + (list ? 2 : 1), nSize)));
  std::memcpy(lpReturnedString, wide.data(), wide.size() * sizeof(WCHAR));
  SetLastError(error);
  return n;
}

UINT GetPrivateProfileIntW(LPCWSTR lpAppName, LPCWSTR lpKeyName, INT nDefault, LPCWSTR lpFileName) {
  const Narrow app(lpAppName), key(lpKeyName), file(lpFileName);
  return GetPrivateProfileIntA(app.get(), key.get(), nDefault, file.get());
}

BOOL WritePrivateProfileStringW(LPCWSTR lpAppName, LPCWSTR lpKeyName, LPCWSTR lpString, LPCWSTR lpFileName) {
  const Narrow app(lpAppName), key(lpKeyName), value(lpString), file(lpFileName);
  return WritePrivateProfileStringA(app.get(), key.get(), value.get(), file.get());
}

}  // namespace plat
