// Registry keys as folders and values as text files under the laptop's registry folder.
#include "protocol/registry_store.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <system_error>

#include "protocol/layout.h"
#include "protocol/text.h"
#include "protocol/win32_codes.h"

namespace testbed::registry {

using namespace win32;

namespace {

// The leading dot keeps these files apart from key folders, since EncodeKeyName escapes a dot at
// the start of a key name.
constexpr const char* kValuesFile = ".values";
constexpr const char* kLockFile = ".lock";
constexpr const char* kWow64Node = "WOW6432Node";

using BYTE = std::uint8_t;

const char kHex[] = "0123456789abcdef";

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// ---- values file lines ----

void AppendQuoted(std::string& out, const BYTE* data, std::size_t size) {
  // Escapes everything outside printable ASCII, so a value stays on one line whatever its bytes:
  // 41 00 E9 becomes "A\0\xe9". ParseQuoted reverses it.
  out += '"';
  for (std::size_t i = 0; i < size; ++i) {
    const unsigned char c = data[i];
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '"': out += "\\\""; break;
      // Not an octal escape: the reader takes just the one character, so a zero byte followed by
      // '1' is written as \01 and read back as the same two bytes.
      case '\0': out += "\\0"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c >= 0x20 && c < 0x7F) {
          out += static_cast<char>(c);
        } else {
          out += "\\x";
          out += kHex[c >> 4];
          out += kHex[c & 0xF];
        }
    }
  }
  out += '"';
}

// Bytes 01 FF become 01,ff; no bytes give no text, which ParseHexBytes accepts.
void AppendHexBytes(std::string& out, const std::vector<BYTE>& data) {
  for (std::size_t i = 0; i < data.size(); ++i) {
    if (i) out += ',';
    out += kHex[data[i] >> 4];
    out += kHex[data[i] & 0xF];
  }
}

// Reads a quoted text at `pos` (which must hold the opening quote); leaves `pos` after the
// closing quote.
bool ParseQuoted(std::string_view line, std::size_t& pos, std::string& out) {
  // On failure `out` may hold part of the text, and `pos` has moved unless the opening quote was
  // missing.
  if (pos >= line.size() || line[pos] != '"') return false;
  ++pos;
  out.clear();
  while (pos < line.size()) {
    const char c = line[pos++];
    if (c == '"') return true;
    if (c != '\\') {
      out += c;
      continue;
    }
    if (pos >= line.size()) return false;
    const char e = line[pos++];
    switch (e) {
      case '\\': out += '\\'; break;
      case '"': out += '"'; break;
      case '0': out += '\0'; break;
      case 'n': out += '\n'; break;
      case 'r': out += '\r'; break;
      case 't': out += '\t'; break;
      case 'x': {
        // Both digits must be there: in \x4" the quote is taken as the second digit and refused.
        if (pos + 2 > line.size()) return false;
        const int hi = HexDigit(line[pos]);
        const int lo = HexDigit(line[pos + 1]);
        if (hi < 0 || lo < 0) return false;
        out += static_cast<char>((hi << 4) | lo);
        pos += 2;
        break;
      }
      default:
        return false;
    }
  }
  return false;  // no closing quote
}

bool ParseHexBytes(std::string_view text, std::vector<BYTE>& out) {
  out.clear();
  if (text.empty()) return true;
  std::size_t pos = 0;
  while (true) {
    if (pos + 2 > text.size()) return false;
    const int hi = HexDigit(text[pos]);
    const int lo = HexDigit(text[pos + 1]);
    if (hi < 0 || lo < 0) return false;
    out.push_back(static_cast<BYTE>((hi << 4) | lo));
    pos += 2;
    if (pos == text.size()) return true;
    if (text[pos] != ',') return false;
    // After a comma another byte must follow, so "01," fails at the length test.
    ++pos;
  }
}

// Exactly `digits` hexadecimal digits, most significant first.
bool ParseFixedHex(std::string_view text, std::size_t digits, std::uint64_t& value) {
  // The exact length also bounds the shifts below: callers ask for 16 digits at most, which fill
  // 64 bits.
  if (text.size() != digits) return false;
  value = 0;
  for (char c : text) {
    const int d = HexDigit(c);
    if (d < 0) return false;
    value = (value << 4) | static_cast<std::uint64_t>(d);
  }
  return true;
}

// The prefix before the data chooses the type; FormatValues writes the same forms. On failure
// `value` may be partly set, so the caller must drop it, as ParseValues does.
bool ParseData(std::string_view text, Value& value) {
  auto startsWith = [&](std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; };
  std::uint64_t number = 0;
  if (startsWith("dword:")) {
    if (!ParseFixedHex(text.substr(6), 8, number)) return false;
    value.type = REG_DWORD;
    value.data.resize(4);
    // Stored low byte first, as Windows keeps it: dword:00000102 becomes 02 01 00 00.
    for (int i = 0; i < 4; ++i) value.data[i] = static_cast<BYTE>(number >> (8 * i));
    return true;
  }
  if (startsWith("qword:")) {
    if (!ParseFixedHex(text.substr(6), 16, number)) return false;
    value.type = REG_QWORD;
    value.data.resize(8);
    for (int i = 0; i < 8; ++i) value.data[i] = static_cast<BYTE>(number >> (8 * i));
    return true;
  }
  struct Text {
    std::string_view prefix;
    std::uint32_t type;
  };
  for (const Text& t : {Text{"sz:", REG_SZ}, Text{"expand_sz:", REG_EXPAND_SZ},
                        Text{"multi_sz:", REG_MULTI_SZ}}) {
    if (!startsWith(t.prefix)) continue;
    std::size_t pos = t.prefix.size();
    std::string bytes;
    if (!ParseQuoted(text, pos, bytes) || pos != text.size()) return false;
    value.type = t.type;
    value.data.assign(bytes.begin(), bytes.end());
    return true;
  }
  if (startsWith("hex:")) {
    value.type = REG_BINARY;
    return ParseHexBytes(text.substr(4), value.data);
  }
  if (startsWith("hex(")) {
    const std::size_t close = text.find("):");
    // The type starts at index 4. In "hex(1b):" the "):" is at 6, which gives 2 digits and type
    // 0x1b; 1 to 8 digits are allowed, so the type fits 32 bits.
    if (close == std::string_view::npos || close <= 4 || close - 4 > 8) return false;
    std::uint64_t type = 0;
    if (!ParseFixedHex(text.substr(4, close - 4), close - 4, type)) return false;
    value.type = static_cast<std::uint32_t>(type);
    return ParseHexBytes(text.substr(close + 2), value.data);
  }
  return false;
}

// ---- files ----

Status ErrnoToWin32(int err) {
  switch (err) {
    case ENOENT:
    case ENOTDIR: return ERROR_FILE_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EROFS: return ERROR_ACCESS_DENIED;
    case ENAMETOOLONG: return ERROR_FILENAME_EXCED_RANGE;
    case ENOSPC: return ERROR_REGISTRY_IO_FAILED;
    default: return ERROR_REGISTRY_IO_FAILED;
  }
}

// stat follows links, so a link to a folder counts as one.
bool IsDirectory(const fs::path& p) {
  struct stat st {};
  return ::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The whole file, or nothing with errno set.
std::optional<std::string> ReadWholeFile(const fs::path& p) {
  const int fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::string text;
  char buffer[8192];
  while (true) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      // close may overwrite errno, which ReadValues looks at afterwards.
      const int err = errno;
      ::close(fd);
      errno = err;
      return std::nullopt;
    }
    if (n == 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return text;
}

bool WriteAll(int fd, const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    // One call may write less than asked, so the loop goes on from `done`.
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// Replaces the values file in one step: readers see the old file or the new one.
Status WriteValuesFile(const fs::path& dir, const std::vector<Value>& values) {
  static std::atomic<unsigned> counter{0};
  const std::string text = FormatValues(values);
  // The pid and counter give each write its own name across processes and threads. Being in the
  // key's folder, the file can be renamed over the old one.
  const fs::path tmp = dir / (std::string(kValuesFile) + ".tmp." + std::to_string(::getpid()) + "." +
                              std::to_string(counter.fetch_add(1)));
  const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  // ENOENT here means the folder itself is gone: the key was deleted meanwhile.
  if (fd < 0) return errno == ENOENT ? ERROR_KEY_DELETED : ErrnoToWin32(errno);
  const bool written = WriteAll(fd, text);
  const bool closed = ::close(fd) == 0;
  // The order matters: the rename is reached only after the write and the close succeeded, so an
  // incomplete file does not replace the old one.
  if (!written || !closed || ::rename(tmp.c_str(), (dir / kValuesFile).c_str()) != 0) {
    const int err = errno;
    ::unlink(tmp.c_str());
    return err == ENOENT ? ERROR_KEY_DELETED : ErrnoToWin32(err);
  }
  return ERROR_SUCCESS;
}

// Holds the registry-wide lock file, shared by every process on the laptop.
class RegistryLock {
 public:
  // Waits until no one else holds the lock, which then lasts as long as the object. flock belongs
  // to the open file, and each object opens its own, so threads of one process shut each other out
  // too. A second lock taken in the same thread while the first is held would wait forever.
  explicit RegistryLock(const fs::path& registryDir) {
    std::error_code ec;
    fs::create_directories(registryDir, ec);
    fd_ = ::open((registryDir / kLockFile).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd_ < 0) {
      error_ = ErrnoToWin32(errno);
      return;
    }
    while (::flock(fd_, LOCK_EX) != 0) {
      if (errno != EINTR) {
        error_ = ERROR_REGISTRY_IO_FAILED;
        return;
      }
    }
  }
  ~RegistryLock() {
    if (fd_ >= 0) ::close(fd_);  // closing releases the lock
  }
  RegistryLock(const RegistryLock&) = delete;
  RegistryLock& operator=(const RegistryLock&) = delete;
  // Must be checked before the registry is changed: a constructor that failed leaves an object
  // without the lock.
  Status error() const { return error_; }

 private:
  int fd_ = -1;
  Status error_ = ERROR_SUCCESS;
};

// The folder of the child key `name` of `dir`, matched without regard to case.
std::optional<fs::path> FindChild(const fs::path& dir, std::string_view name, std::string* storedName) {
  const fs::path exact = dir / EncodeKeyName(name);
  // The folder spelled as asked is tried first, which saves the scan; only a different case needs
  // the loop.
  if (IsDirectory(exact)) {
    if (storedName) *storedName = std::string(name);
    return exact;
  }
  std::error_code ec;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string folder = it->path().filename().string();
    if (folder.empty() || folder[0] == '.') continue;
    const auto decoded = DecodeKeyName(folder);
    if (!decoded || !NamesEqual(*decoded, name)) continue;
    if (!IsDirectory(it->path())) continue;
    if (storedName) *storedName = *decoded;
    return it->path();
  }
  return std::nullopt;
}

bool HasSubKeys(const fs::path& dir) {
  std::error_code ec;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string folder = it->path().filename().string();
    if (!folder.empty() && folder[0] != '.' && IsDirectory(it->path())) return true;
  }
  return false;
}

}  // namespace

const char* RootFolderName(Root root) {
  switch (root) {
    case Root::ClassesRoot: return "HKCR";
    case Root::CurrentUser: return "HKCU";
    case Root::LocalMachine: return "HKLM";
    case Root::Users: return "HKU";
  }
  return "HKLM";
}

bool NamesEqual(std::string_view a, std::string_view b) { return EqualsNoCase(a, b); }

// Folds ASCII case and compares as unsigned, so bytes from 0x80 up sort after ASCII rather than
// before it.
bool NameLess(std::string_view a, std::string_view b) {
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return static_cast<unsigned char>(ToLowerAscii(x)) < static_cast<unsigned char>(ToLowerAscii(y));
  });
}

std::string EncodeKeyName(std::string_view name) {
  std::string out;
  for (std::size_t i = 0; i < name.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(name[i]);
    // '/' would split the path, '%' starts an escape, and a leading dot is reserved for the
    // store's own files and would also allow "..". For example ".a/b" becomes "%2Ea%2Fb".
    if (c == '/' || c == '%' || c < 0x20 || c == 0x7F || (i == 0 && c == '.')) {
      out += '%';
      // kHex is lower case, so letters are shifted to upper case: the low digit of 0x2F gives 'f'
      // - 32 = 'F'.
      out += static_cast<char>(kHex[c >> 4] - ((c >> 4) >= 10 ? 'a' - 'A' : 0));
      out += static_cast<char>(kHex[c & 0xF] - ((c & 0xF) >= 10 ? 'a' - 'A' : 0));
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

std::optional<std::string> DecodeKeyName(std::string_view folder) {
  std::string out;
  for (std::size_t i = 0; i < folder.size(); ++i) {
    if (folder[i] != '%') {
      out += folder[i];
      continue;
    }
    // Both digits must lie inside the name: for "a%2" i is 1, and 1 + 2 reaches the size 3.
    if (i + 2 >= folder.size()) return std::nullopt;
    const int hi = HexDigit(folder[i + 1]);
    const int lo = HexDigit(folder[i + 2]);
    if (hi < 0 || lo < 0) return std::nullopt;
    out += static_cast<char>((hi << 4) | lo);
    i += 2;
  }
  if (out.empty()) return std::nullopt;
  return out;
}

std::string FormatValues(const std::vector<Value>& values) {
  std::string out;
  for (const Value& v : values) {
    // '@' stands for the value with the empty name, the key's default value.
    if (v.name.empty()) {
      out += '@';
    } else {
      AppendQuoted(out, reinterpret_cast<const BYTE*>(v.name.data()), v.name.size());
    }
    out += '=';
    char number[32];
    // A DWORD with other than 4 bytes drops to the hex(type) form below, which keeps its bytes as
    // they are. The QWORD branch works the same way.
    if (v.type == REG_DWORD && v.data.size() == 4) {
      std::uint32_t x = 0;
      // Starts at the last byte, the highest one: 02 01 00 00 gives 00000102.
      for (int i = 3; i >= 0; --i) x = (x << 8) | v.data[i];
      std::snprintf(number, sizeof number, "dword:%08x", x);
      out += number;
    } else if (v.type == REG_QWORD && v.data.size() == 8) {
      unsigned long long x = 0;
      for (int i = 7; i >= 0; --i) x = (x << 8) | v.data[i];
      std::snprintf(number, sizeof number, "qword:%016llx", x);
      out += number;
    } else if (v.type == REG_SZ || v.type == REG_EXPAND_SZ || v.type == REG_MULTI_SZ) {
      out += v.type == REG_SZ ? "sz:" : v.type == REG_EXPAND_SZ ? "expand_sz:" : "multi_sz:";
      AppendQuoted(out, v.data.data(), v.data.size());
    } else if (v.type == REG_BINARY) {
      out += "hex:";
      AppendHexBytes(out, v.data);
    } else {
      std::snprintf(number, sizeof number, "hex(%x):", static_cast<unsigned>(v.type));
      out += number;
      AppendHexBytes(out, v.data);
    }
    out += '\n';
  }
  return out;
}

// Stops at the first bad line, numbered from 1. Values of earlier lines are left in `values` then,
// so a caller must discard them as ReadValues does.
bool ParseValues(std::string_view text, std::vector<Value>& values, std::string& error) {
  values.clear();
  std::size_t lineNo = 0;
  while (!text.empty()) {
    ++lineNo;
    const std::size_t nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    text = nl == std::string_view::npos ? std::string_view{} : text.substr(nl + 1);
    // Trailing blanks inside a quoted text are not touched, since the closing quote comes after
    // them.
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t')) {
      line.remove_suffix(1);
    }
    std::size_t pos = 0;
    while (pos < line.size() && (line[pos] == ' ' || line[pos] == '\t')) ++pos;
    if (pos == line.size() || line[pos] == ';') continue;
    Value v;
    if (line[pos] == '@') {
      // The quoted form refuses an empty name, so '@' is the one spelling of the default value.
      ++pos;
    } else if (!ParseQuoted(line, pos, v.name) || v.name.empty()) {
      error = "line " + std::to_string(lineNo) + ": bad value name";
      return false;
    }
    if (pos >= line.size() || line[pos] != '=') {
      error = "line " + std::to_string(lineNo) + ": '=' missing";
      return false;
    }
    if (!ParseData(line.substr(pos + 1), v)) {
      error = "line " + std::to_string(lineNo) + ": bad value data";
      return false;
    }
    // Names differing in case only are the same value, and FindValue would reach just the first.
    for (const Value& other : values) {
      if (NamesEqual(other.name, v.name)) {
        error = "line " + std::to_string(lineNo) + ": value given twice";
        return false;
      }
    }
    values.push_back(std::move(v));
  }
  return true;
}

std::optional<fs::path> RegistryDir(const fs::path& laptopRoot) {
  // A laptop folder that is not there is an error, not a place to make one.
  if (laptopRoot.empty() || !IsDirectory(laptopRoot)) return std::nullopt;
  std::error_code ec;
  // Made absolute so that a later change of working directory doesn't move the registry.
  const fs::path absolute = fs::absolute(laptopRoot, ec);
  return layout::RegistryDir(ec ? laptopRoot : absolute).lexically_normal();
}

fs::path RootDir(const fs::path& registryDir, Root root) { return registryDir / RootFolderName(root); }

// Walks one name at a time, since each may be stored in a different case. `dir` is set on success
// only, while `storedNames` may hold the part found before a failure. An empty path gives `base`
// back without checking that it exists.
Status FindKey(const fs::path& base, const std::vector<std::string>& path, fs::path& dir,
              std::vector<std::string>* storedNames) {
  fs::path current = base;
  if (storedNames) storedNames->clear();
  if (!path.empty() && !IsDirectory(base)) return ERROR_FILE_NOT_FOUND;
  for (const std::string& name : path) {
    std::string stored;
    const auto child = FindChild(current, name, &stored);
    if (!child) return ERROR_FILE_NOT_FOUND;
    current = *child;
    if (storedNames) storedNames->push_back(stored);
  }
  dir = current;
  return ERROR_SUCCESS;
}

// Looks without the lock first, then takes it and walks again from the start, because another
// process may have created part of the path in between. `created` speaks for the last name in the
// path, so it is set anew at each step.
Status CreateKey(const fs::path& registryDir, const fs::path& base, const std::vector<std::string>& path,
                fs::path& dir, bool& created, std::vector<std::string>* storedNames) {
  created = false;
  // Most calls open a key that is there: no lock needed for that.
  if (IsDirectory(base) && FindKey(base, path, dir, storedNames) == ERROR_SUCCESS) return ERROR_SUCCESS;
  RegistryLock lock(registryDir);
  if (lock.error() != ERROR_SUCCESS) return lock.error();
  std::error_code ec;
  fs::create_directories(base, ec);
  if (!IsDirectory(base)) return ERROR_REGISTRY_IO_FAILED;
  // The attempt without the lock may have left some names here.
  if (storedNames) storedNames->clear();
  fs::path current = base;
  for (const std::string& name : path) {
    std::string stored;
    if (const auto child = FindChild(current, name, &stored)) {
      current = *child;
      created = false;
    } else {
      const fs::path next = current / EncodeKeyName(name);
      if (::mkdir(next.c_str(), 0755) != 0 && errno != EEXIST) return ErrnoToWin32(errno);
      stored = name;
      current = next;
      created = true;
    }
    if (storedNames) storedNames->push_back(stored);
  }
  dir = current;
  return ERROR_SUCCESS;
}

bool KeyExists(const fs::path& dir) { return IsDirectory(dir); }

// Needs no lock, because WriteValuesFile swaps the file in one step.
Status ReadValues(const fs::path& dir, std::vector<Value>& values) {
  values.clear();
  const auto text = ReadWholeFile(dir / kValuesFile);
  if (!text) {
    if (errno != ENOENT) return ERROR_REGISTRY_IO_FAILED;
    // A key without values may have no values file, so its folder decides between an empty key and
    // a deleted one.
    return IsDirectory(dir) ? ERROR_SUCCESS : ERROR_KEY_DELETED;
  }
  std::string error;
  if (!ParseValues(*text, values, error)) {
    values.clear();
    return ERROR_REGISTRY_CORRUPT;
  }
  return ERROR_SUCCESS;
}

// Holds the lock from reading to writing, so that two processes changing different values don't
// undo each other. An error from `change` leaves the file untouched. `change` must not call
// anything that takes the lock, or it would wait for itself.
Status UpdateValues(const fs::path& registryDir, const fs::path& dir,
                    const std::function<Status(std::vector<Value>&)>& change) {
  RegistryLock lock(registryDir);
  if (lock.error() != ERROR_SUCCESS) return lock.error();
  std::vector<Value> values;
  if (const Status read = ReadValues(dir, values); read != ERROR_SUCCESS) return read;
  if (const Status changed = change(values); changed != ERROR_SUCCESS) return changed;
  return WriteValuesFile(dir, values);
}

Status ListSubKeys(const fs::path& dir, std::vector<SubKey>& subKeys) {
  subKeys.clear();
  std::error_code ec;
  fs::directory_iterator it(dir, ec);
  if (ec) return IsDirectory(dir) ? ERROR_REGISTRY_IO_FAILED : ERROR_KEY_DELETED;
  for (fs::directory_iterator end; !ec && it != end; it.increment(ec)) {
    const std::string folder = it->path().filename().string();
    if (folder.empty() || folder[0] == '.' || !IsDirectory(it->path())) continue;
    const auto decoded = DecodeKeyName(folder);
    if (!decoded) continue;  // not a key folder
    subKeys.push_back(SubKey{*decoded, it->path()});
  }
  // Folder order is up to the file system; sorting makes it predictable for callers.
  std::sort(subKeys.begin(), subKeys.end(), [](const SubKey& a, const SubKey& b) { return NameLess(a.name, b.name); });
  return ERROR_SUCCESS;
}

std::uint64_t LastWriteTime(const fs::path& dir) {
  struct stat st {};
  std::int64_t seconds = 0;
  std::int64_t nanos = 0;
  // The values file's time comes first, as it changes when values are written; the folder's serves
  // a key without that file. If neither can be read, the time stays 0, which gives
  // 116444736000000000, the start of 1970.
  if (::stat((dir / kValuesFile).c_str(), &st) == 0 || ::stat(dir.c_str(), &st) == 0) {
    seconds = st.st_mtim.tv_sec;
    nanos = st.st_mtim.tv_nsec;
  }
  // 100 ns intervals since 1601-01-01.
  return static_cast<std::uint64_t>(seconds + 11644473600LL) * 10000000ULL + static_cast<std::uint64_t>(nanos / 100);
}

Status DeleteKey(const fs::path& registryDir, const fs::path& dir) {
  // Held through the check and the removal, so that CreateKey can't add a subkey in between.
  RegistryLock lock(registryDir);
  if (lock.error() != ERROR_SUCCESS) return lock.error();
  if (!IsDirectory(dir)) return ERROR_FILE_NOT_FOUND;
  if (HasSubKeys(dir)) return ERROR_ACCESS_DENIED;
  // Anything else in the folder is ours: the values file and leftovers of interrupted writes.
  std::error_code ec;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code rm;
    fs::remove(it->path(), rm);
  }
  // Fails if an entry could not be removed above, so those errors need no check of their own.
  if (::rmdir(dir.c_str()) != 0) return ErrnoToWin32(errno);
  return ERROR_SUCCESS;
}

// Empties `dir` but leaves the folder itself.
Status DeleteTree(const fs::path& registryDir, const fs::path& dir) {
  RegistryLock lock(registryDir);
  if (lock.error() != ERROR_SUCCESS) return lock.error();
  if (!IsDirectory(dir)) return ERROR_KEY_DELETED;
  std::error_code ec;
  // The entries are collected first, since what an iterator shows while its folder changes is
  // unspecified.
  std::vector<fs::path> entries;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) entries.push_back(it->path());
  if (ec) return ERROR_REGISTRY_IO_FAILED;
  for (const fs::path& entry : entries) {
    const std::string name = entry.filename().string();
    // Removing the lock file would let another process create and lock a new one while this one
    // still holds the old.
    if (name == kLockFile) continue;
    std::error_code rm;
    fs::remove_all(entry, rm);
    if (rm) return ErrnoToWin32(rm.value());
  }
  return ERROR_SUCCESS;
}

// "A\B\" gives A and B, while "\A", "A\\B" and "\" are refused. On failure `names` may hold the
// names before the bad one.
Status SplitKeyPath(std::string_view subKey, std::vector<std::string>& names) {
  names.clear();
  if (subKey.empty()) return ERROR_SUCCESS;
  std::string_view rest = subKey;
  if (rest.front() == '\\') return ERROR_BAD_PATHNAME;
  if (rest.back() == '\\') rest.remove_suffix(1);
  while (true) {
    const std::size_t slash = rest.find('\\');
    const std::string_view name = rest.substr(0, slash);
    if (name.empty()) return ERROR_BAD_PATHNAME;
    if (name.size() > MAX_REG_KEY_NAME) return ERROR_INVALID_PARAMETER;
    names.emplace_back(name);
    if (slash == std::string_view::npos) break;
    rest.remove_prefix(slash + 1);
  }
  return ERROR_SUCCESS;
}

// SOFTWARE\Foo becomes SOFTWARE\WOW6432Node\Foo under HKLM, and SOFTWARE alone becomes
// SOFTWARE\WOW6432Node. A path already redirected stays as it is, so applying this again to a key
// opened in the 32-bit view changes nothing.
void ApplyView(Root root, bool view32, std::vector<std::string>& path) {
  if (!view32 || root != Root::LocalMachine || path.empty() || !NamesEqual(path[0], "SOFTWARE")) return;
  if (path.size() >= 2 && NamesEqual(path[1], kWow64Node)) return;
  path.insert(path.begin() + 1, kWow64Node);
}

// Points into `values`, so the result holds only while that vector is unchanged.
const Value* FindValue(const std::vector<Value>& values, std::string_view name) {
  for (const Value& v : values) {
    if (NamesEqual(v.name, name)) return &v;
  }
  return nullptr;
}

Status SetValue(const fs::path& registryDir, const fs::path& dir, std::string_view name, std::uint32_t type,
                std::vector<std::uint8_t> data) {
  if (name.size() > MAX_REG_VALUE_NAME) return ERROR_INVALID_PARAMETER;
  return UpdateValues(registryDir, dir, [&](std::vector<Value>& values) {
    for (Value& v : values) {
      if (NamesEqual(v.name, name)) {
        v.type = type;  // the name keeps the case it was created with
        // Can be moved from because UpdateValues calls this function at most once.
        v.data = std::move(data);
        return static_cast<Status>(ERROR_SUCCESS);
      }
    }
    values.push_back(Value{std::string(name), type, std::move(data)});
    return static_cast<Status>(ERROR_SUCCESS);
  });
}

Status DeleteValue(const fs::path& registryDir, const fs::path& dir, std::string_view name) {
  return UpdateValues(registryDir, dir, [&](std::vector<Value>& values) {
    const auto it =
        std::find_if(values.begin(), values.end(), [&](const Value& v) { return NamesEqual(v.name, name); });
    // The error makes UpdateValues skip the write.
    if (it == values.end()) return static_cast<Status>(ERROR_FILE_NOT_FOUND);
    values.erase(it);
    return static_cast<Status>(ERROR_SUCCESS);
  });
}

std::uint32_t ChangeOf(std::string_view entryName, bool isDirectory) {
  // A rename puts the values file in place, so a change of values shows up under this name.
  if (entryName == kValuesFile) return REG_NOTIFY_CHANGE_LAST_SET;
  if (entryName.empty() || entryName[0] == '.' || !isDirectory) return 0;  // lock and temporary files
  return REG_NOTIFY_CHANGE_NAME;
}

// Creates nothing on disk: the root folder may not exist until MakeRootFolder creates it.
Key RootKey(const fs::path& registryDir, Root root) { return Key{registryDir, root, {}, RootDir(registryDir, root)}; }

namespace {

// The full path from the root of `subKey` below `base`, in the view asked for.
Status TargetPath(const Key& base, std::string_view subKey, bool view32, std::vector<std::string>& path) {
  std::vector<std::string> names;
  if (const Status r = SplitKeyPath(subKey, names); r != ERROR_SUCCESS) return r;
  path = base.path;
  path.insert(path.end(), names.begin(), names.end());
  // Applied to the whole path, because SOFTWARE may be in the base and the rest in `subKey`.
  ApplyView(base.root, view32, path);
  return ERROR_SUCCESS;
}

Status MakeRootFolder(const fs::path& registryDir, Root root) {
  const fs::path rootDir = RootDir(registryDir, root);
  if (KeyExists(rootDir)) return ERROR_SUCCESS;
  fs::path dir;
  bool created = false;
  // With an empty path, CreateKey creates just the base folder.
  return CreateKey(registryDir, rootDir, {}, dir, created);
}

}  // namespace

// `key` changes only on success, and its path takes the spelling stored on disk.
Status OpenKey(const Key& base, std::string_view subKey, bool view32, Key& key) {
  std::vector<std::string> path;
  if (const Status r = TargetPath(base, subKey, view32, path); r != ERROR_SUCCESS) return r;
  // A root opened by itself is made on demand; with a path, a missing root simply means the key
  // isn't found.
  if (path.empty()) {
    if (const Status r = MakeRootFolder(base.registryDir, base.root); r != ERROR_SUCCESS) return r;
  }
  Key found{base.registryDir, base.root, {}, {}};
  if (const Status r = FindKey(RootDir(base.registryDir, base.root), path, found.dir, &found.path);
      r != ERROR_SUCCESS) {
    return r;
  }
  key = std::move(found);
  return ERROR_SUCCESS;
}

Status OpenOrCreateKey(const Key& base, std::string_view subKey, bool view32, Key& key, bool* created) {
  std::vector<std::string> path;
  if (const Status r = TargetPath(base, subKey, view32, path); r != ERROR_SUCCESS) return r;
  if (const Status r = MakeRootFolder(base.registryDir, base.root); r != ERROR_SUCCESS) return r;
  Key made{base.registryDir, base.root, {}, {}};
  bool isNew = false;
  if (const Status r = CreateKey(base.registryDir, RootDir(base.registryDir, base.root), path, made.dir, isNew,
                                 &made.path);
      r != ERROR_SUCCESS) {
    return r;
  }
  if (created != nullptr) *created = isNew;
  key = std::move(made);
  return ERROR_SUCCESS;
}

Status QueryValue(const Key& key, std::string_view name, Value& value) {
  std::vector<Value> values;
  if (const Status r = ReadValues(key.dir, values); r != ERROR_SUCCESS) return r;
  const Value* found = FindValue(values, name);
  if (found == nullptr) return ERROR_FILE_NOT_FOUND;
  // Copied out, since `found` points into the local vector.
  value = *found;
  return ERROR_SUCCESS;
}

}  // namespace testbed::registry
