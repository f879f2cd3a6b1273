#include "protocol/windows_paths.h"

#include <sys/stat.h>

#include <mutex>

#include "protocol/folder_cache.h"
#include "protocol/layout.h"
#include "protocol/text.h"
#include "protocol/win32_codes.h"

namespace testbed::paths {

using namespace win32;

namespace {

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

// Characters Windows refuses in a file name.
bool IsInvalidNameChar(char c) {
  const auto u = static_cast<unsigned char>(c);
  return u < 0x20 || c == '<' || c == '>' || c == '|' || c == '"' || c == '*' || c == '?' || c == ':';
}

bool Exists(const fs::path& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

std::vector<std::string> SplitComponents(std::string_view text) {
  std::vector<std::string> parts;
  std::string current;
  for (char c : text) {
    if (IsSeparator(c)) {
      if (!current.empty()) parts.push_back(std::move(current));
      current.clear();
    } else {
      current += c;
    }
  }
  if (!current.empty()) parts.push_back(std::move(current));
  return parts;
}

// Components of `path` below `base`, when `path` lies at or under `base` (both lexically normal).
std::optional<std::vector<std::string>> ComponentsUnder(const fs::path& path, const fs::path& base) {
  auto p = path.begin();
  for (auto b = base.begin(); b != base.end(); ++b, ++p) {
    if (b->empty()) continue;  // trailing separator of base
    if (p == path.end() || *p != *b) return std::nullopt;
  }
  std::vector<std::string> rest;
  for (; p != path.end(); ++p) {
    if (!p->empty()) rest.push_back(p->string());
  }
  return rest;
}

}  // namespace

fs::path Normal(const fs::path& p) {
  fs::path n = p.lexically_normal();
  std::string s = n.string();
  while (s.size() > 1 && s.back() == '/') s.pop_back();
  return fs::path(s);
}

fs::path DriveFolder(const fs::path& laptopRoot) { return Normal(fs::absolute(layout::DriveC(laptopRoot))); }

std::optional<std::vector<std::string>> ComponentsUnderDrive(const fs::path& path, const fs::path& drive) {
  const fs::path normal = Normal(path);
  if (auto parts = ComponentsUnder(normal, drive)) return parts;
  std::error_code ec;
  const fs::path real = fs::canonical(drive, ec);
  if (ec || real == drive) return std::nullopt;
  return ComponentsUnder(normal, Normal(real));
}

namespace {

// ComponentsUnderDrive of the current folder, asked at every mapping: the answer found by the
// paths' text alone is kept for the same two paths (one that needs a look at the file system is
// made afresh). Never destroyed: threads may still map paths during static destruction.
std::optional<std::vector<std::string>> CurrentFolderUnderDrive(const fs::path& cwd, const fs::path& drive) {
  struct Kept {
    std::mutex lock;
    std::string cwd, drive;
    std::vector<std::string> parts;
  };
  static auto* kept = new Kept;
  {
    std::lock_guard guard(kept->lock);
    if (!kept->cwd.empty() && kept->cwd == cwd.native() && kept->drive == drive.native()) return kept->parts;
  }
  if (auto parts = ComponentsUnder(Normal(cwd), drive)) {
    std::lock_guard guard(kept->lock);
    kept->cwd = cwd.native();
    kept->drive = drive.native();
    kept->parts = *parts;
    return parts;
  }
  return ComponentsUnderDrive(cwd, drive);
}

}  // namespace

std::optional<fs::path> MapWindowsPath(std::string_view windowsPath, const std::optional<fs::path>& drive,
                                       const std::optional<fs::path>& cwd, std::uint32_t& error,
                                       FolderCache* folders) {
  std::string_view rest = windowsPath;
  if (rest.empty()) {
    error = ERROR_PATH_NOT_FOUND;
    return std::nullopt;
  }
  // "\\?\C:\x" names the same file as "C:\x"; other "\\" forms (devices, network shares) are
  // not file paths on the laptop.
  if (rest.size() >= 4 && IsSeparator(rest[0]) && IsSeparator(rest[1]) && rest[2] == '?' && IsSeparator(rest[3])) {
    rest.remove_prefix(4);
  } else if (rest.size() >= 2 && IsSeparator(rest[0]) && IsSeparator(rest[1])) {
    error = ERROR_BAD_PATHNAME;
    return std::nullopt;
  }

  // Base: the folder the path starts from, as an anchor that ".." cannot climb above plus the
  // components below it.
  fs::path anchor;
  std::vector<std::string> parts;
  bool hasDrive = rest.size() >= 2 && rest[1] == ':' &&
                  ((rest[0] >= 'A' && rest[0] <= 'Z') || (rest[0] >= 'a' && rest[0] <= 'z'));
  // Where the current directory lies: under the laptop's drive or elsewhere on the host.
  std::optional<std::vector<std::string>> cwdOnDrive;
  if (cwd && drive) cwdOnDrive = CurrentFolderUnderDrive(*cwd, *drive);

  if (hasDrive) {
    if (ToLowerAscii(rest[0]) != 'c') {
      error = ERROR_PATH_NOT_FOUND;
      return std::nullopt;
    }
    rest.remove_prefix(2);
    if (!drive) {
      error = ERROR_PATH_NOT_FOUND;
      return std::nullopt;
    }
    anchor = *drive;
    // "C:x" (and "C:" alone) is relative to the current directory when that lies on C:.
    if ((rest.empty() || !IsSeparator(rest[0])) && cwdOnDrive) parts = *cwdOnDrive;
  } else if (IsSeparator(rest[0])) {
    // Rooted without a drive: the root of the current directory's drive.
    if (cwdOnDrive || (!cwd && drive)) {
      anchor = *drive;
    } else {
      anchor = "/";
    }
  } else {
    if (!cwd) {
      error = ERROR_PATH_NOT_FOUND;
      return std::nullopt;
    }
    if (cwdOnDrive) {
      anchor = *drive;
      parts = *cwdOnDrive;
    } else {
      anchor = "/";
      for (const auto& p : Normal(*cwd)) {
        if (p != "/" && !p.empty()) parts.push_back(p.string());
      }
    }
  }

  for (auto& component : SplitComponents(rest)) {
    if (component == ".") continue;
    if (component == "..") {
      if (!parts.empty()) parts.pop_back();
      continue;
    }
    for (char c : component) {
      if (IsInvalidNameChar(c)) {
        error = ERROR_INVALID_NAME;
        return std::nullopt;
      }
    }
    if (component.size() > 255) {
      error = ERROR_FILENAME_EXCED_RANGE;
      return std::nullopt;
    }
    parts.push_back(std::move(component));
  }

  // Match existing components without regard to case; the first missing one and all after it
  // keep their spelling. A path whose folders (or all of it) exist as spelt needs no matching of
  // those: one look at it answers as the look at each component would.
  fs::path result = anchor;
  bool matching = true;
  // Only folders on the laptop's drive are kept; others (the host's) are looked at afresh.
  if (folders != nullptr && !(drive && anchor == *drive)) folders = nullptr;
  std::size_t spelt = 0;  // the components found as spelt, in `result`
  if (!parts.empty()) {
    fs::path folder = anchor;
    for (std::size_t i = 0; i + 1 < parts.size(); ++i) folder /= parts[i];
    if (fs::path whole = folder / parts.back(); Exists(whole)) {
      spelt = parts.size();
      result = std::move(whole);
    } else if (parts.size() > 1 && Exists(folder)) {
      spelt = parts.size() - 1;
      result = std::move(folder);
    }
  }
  for (std::size_t i = spelt; i < parts.size(); ++i) {
    const std::string& component = parts[i];
    if (matching) {
      if (auto found = folders != nullptr ? folders->Match(result, component) : MatchInFolder(result, component)) {
        result /= *found;
        continue;
      }
      matching = false;
    }
    result /= component;
  }
  error = ERROR_SUCCESS;
  return result;
}

}  // namespace testbed::paths
