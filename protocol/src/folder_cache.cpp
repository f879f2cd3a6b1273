#include "protocol/folder_cache.h"

#include <dirent.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include "protocol/text.h"

namespace testbed::paths {

namespace {

constexpr std::uint32_t kWatchMask = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF |
                                     IN_MOVE_SELF | IN_ONLYDIR | IN_EXCL_UNLINK;
// Past this many folders the cache starts again, so a long-lived process walking many folders
// holds few kernel watches.
constexpr std::size_t kMostFolders = 512;

bool IsDotName(std::string_view name) { return name == "." || name == ".."; }

// Calls `each` with every name in `dir` but "." and ".."; false when the folder cannot be read.
template <class Each>
bool ForEachName(const std::filesystem::path& dir, Each each) {
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) return false;
  while (dirent* e = ::readdir(d)) {
    std::string_view entry(e->d_name);
    if (!IsDotName(entry)) each(entry);
  }
  ::closedir(d);
  return true;
}

bool Below(const std::string& path, const std::string& folder) {
  return path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 &&
         (path[folder.size()] == '/' || folder == "/");
}

}  // namespace

std::optional<std::string> MatchInFolder(const std::filesystem::path& dir, const std::string& name) {
  struct stat st {};
  if (::lstat((dir / name).c_str(), &st) == 0) return name;
  std::optional<std::string> best;
  ForEachName(dir, [&](std::string_view entry) {
    if (EqualsNoCase(entry, name) && (!best || entry < *best)) best = std::string(entry);
  });
  return best;
}

FolderCache::FolderCache() : fd_(::inotify_init1(IN_CLOEXEC | IN_NONBLOCK)) {}

FolderCache::~FolderCache() {
  if (fd_ >= 0) ::close(fd_);
}

std::size_t FolderCache::Folders() const {
  std::lock_guard lock(mutex_);
  return folders_.size();
}

void FolderCache::CatchUp() {
  std::lock_guard lock(mutex_);
  if (fd_ >= 0 && !folders_.empty()) TakeEventsLocked();
}

std::optional<std::string> FolderCache::Match(const std::filesystem::path& dir, const std::string& name) {
  std::lock_guard lock(mutex_);
  Folder* folder = fd_ >= 0 ? ListLocked(dir.string()) : nullptr;
  if (folder == nullptr) return MatchInFolder(dir, name);
  const std::string lower = ToLowerAscii(name);
  auto at = std::lower_bound(folder->names.begin(), folder->names.end(), std::make_pair(lower, std::string()));
  if (at == folder->names.end() || at->first != lower) return std::nullopt;
  for (auto spelt = at; spelt != folder->names.end() && spelt->first == lower; ++spelt) {
    if (spelt->second == name) return name;
  }
  return at->second;
}

void FolderCache::Folder::Add(std::string lower, std::string name) {
  auto entry = std::make_pair(std::move(lower), std::move(name));
  auto at = std::lower_bound(names.begin(), names.end(), entry);
  if (at == names.end() || *at != entry) names.insert(at, std::move(entry));
}

void FolderCache::Folder::Remove(const std::string& lower, const std::string& name) {
  auto entry = std::make_pair(lower, name);
  auto at = std::lower_bound(names.begin(), names.end(), entry);
  if (at != names.end() && *at == entry) names.erase(at);
}

FolderCache::Folder* FolderCache::ListLocked(const std::string& path) {
  if (auto it = folders_.find(path); it != folders_.end()) return &it->second;
  if (folders_.size() >= kMostFolders) ForgetAllLocked();
  // Watched before it is read, so no change between the two is missed (one seen twice does no harm).
  const int watch = ::inotify_add_watch(fd_, path.c_str(), kWatchMask);
  if (watch < 0) return nullptr;
  Folder folder;
  folder.watch = watch;
  const bool listed = ForEachName(path, [&](std::string_view entry) {
    folder.names.emplace_back(ToLowerAscii(entry), std::string(entry));
  });
  std::sort(folder.names.begin(), folder.names.end());
  if (!listed) {
    if (paths_.count(watch) == 0) ::inotify_rm_watch(fd_, watch);
    return nullptr;
  }
  paths_.emplace(watch, path);
  return &folders_.emplace(path, std::move(folder)).first->second;
}

void FolderCache::TakeEventsLocked() {
  alignas(inotify_event) char buffer[16 * 1024];
  for (;;) {
    const ssize_t n = ::read(fd_, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    for (ssize_t at = 0; at + static_cast<ssize_t>(sizeof(inotify_event)) <= n;) {
      const auto* ev = reinterpret_cast<const inotify_event*>(buffer + at);
      at += static_cast<ssize_t>(sizeof(inotify_event) + ev->len);
      if (ev->mask & IN_Q_OVERFLOW) {
        ForgetAllLocked();
        continue;
      }
      std::vector<std::string> where;
      for (auto [it, end] = paths_.equal_range(ev->wd); it != end; ++it) where.push_back(it->second);
      if (ev->mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED)) {
        for (const auto& path : where) ForgetLocked(path);
        continue;
      }
      if (ev->len == 0) continue;
      const std::string name(ev->name);
      for (const auto& path : where) {
        auto folder = folders_.find(path);
        if (folder == folders_.end()) continue;
        if (ev->mask & (IN_CREATE | IN_MOVED_TO)) {
          folder->second.Add(ToLowerAscii(name), name);
        } else if (ev->mask & (IN_DELETE | IN_MOVED_FROM)) {
          folder->second.Remove(ToLowerAscii(name), name);
          // Whatever was kept through that name (a folder, or a link to one) is no longer there.
          ForgetLocked((std::filesystem::path(path) / name).string());
        }
      }
    }
  }
}

void FolderCache::ForgetLocked(const std::string& path) {
  for (auto it = folders_.begin(); it != folders_.end();) {
    if (it->first != path && !Below(it->first, path)) {
      ++it;
      continue;
    }
    const int watch = it->second.watch;
    for (auto [p, end] = paths_.equal_range(watch); p != end;) {
      p = p->second == it->first ? paths_.erase(p) : std::next(p);
    }
    if (paths_.count(watch) == 0) ::inotify_rm_watch(fd_, watch);
    it = folders_.erase(it);
  }
}

void FolderCache::ForgetAllLocked() {
  for (const auto& [path, folder] : folders_) ::inotify_rm_watch(fd_, folder.watch);
  folders_.clear();
  paths_.clear();
}

}  // namespace testbed::paths
