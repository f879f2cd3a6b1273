// What a process has read of the laptop's folders, for matching names without regard to case: one
// listing per folder, kept current by the kernel's change events on each folder kept (a name made,
// removed or renamed there, the folder itself removed or moved), which are queued before the call
// that made the change returns. So a lookup answers as a fresh look at the folder would, while a
// folder is listed once rather than at every open that misses in it. A folder renamed or removed
// is seen through its parent's events: lookups go from a top folder down, as MapWindowsPath makes
// them from the laptop's drive folder (which itself stays while programs run).
#pragma once

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace testbed::paths {

class FolderCache {
 public:
  FolderCache();
  ~FolderCache();
  FolderCache(const FolderCache&) = delete;
  FolderCache& operator=(const FolderCache&) = delete;

  // Takes in the changes made since the last call. Call it once before a run of lookups.
  void CatchUp();

  // The entry of `dir` named `name` without regard to case: the exact spelling when it exists,
  // otherwise the smallest matching name in byte order; nothing when none (or no such folder).
  std::optional<std::string> Match(const std::filesystem::path& dir, const std::string& name);

  // How many folders are kept now (for tests).
  std::size_t Folders() const;

 private:
  // A folder's names as (lower case, name) pairs in order: the spellings of one name side by side,
  // the smallest first. One sort after the listing; a change moves a few entries.
  struct Folder {
    int watch = -1;
    std::vector<std::pair<std::string, std::string>> names;
    void Add(std::string lower, std::string name);
    void Remove(const std::string& lower, const std::string& name);
  };
  void TakeEventsLocked();
  void ForgetLocked(const std::string& path);  // the folder and every folder kept below it
  void ForgetAllLocked();
  Folder* ListLocked(const std::string& path);

  mutable std::mutex mutex_;
  int fd_ = -1;
  std::unordered_map<std::string, Folder> folders_;
  std::unordered_multimap<int, std::string> paths_;  // watch -> folder paths (one folder, two paths)
};

// The entry of `dir` matching `name` as FolderCache::Match does, looked up afresh.
std::optional<std::string> MatchInFolder(const std::filesystem::path& dir, const std::string& name);

}  // namespace testbed::paths
