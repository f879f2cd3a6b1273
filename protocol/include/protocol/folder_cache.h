// What a process has read of the laptop's folders, for matching names without regard to case.
// A name that exists as spelt is answered by one look at it; a missing one with few letters by a
// look at each of its spellings; any other by the folder's listing, which is kept while the folder
// stays as it was when read (the same folder, its times and size unchanged, and its last change
// old enough when read that a later change cannot carry the same time). So a lookup answers as a fresh look at the
// folder would, while a large folder is not read again at every open that misses in it. Nothing is
// held open: a process ends as fast as one that never looked.
#pragma once

#include <sys/types.h>

#include <cstdint>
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
  FolderCache() = default;
  FolderCache(const FolderCache&) = delete;
  FolderCache& operator=(const FolderCache&) = delete;

  // The entry of `dir` named `name` without regard to case: the exact spelling when it exists,
  // otherwise the smallest matching name in byte order; nothing when none (or no such folder).
  std::optional<std::string> Match(const std::filesystem::path& dir, const std::string& name);

  // How many folder listings are kept now (for tests).
  std::size_t Folders() const;

 private:
  // What identifies a folder's contents as read: a change of an entry changes the change times.
  struct Stamp {
    dev_t device = 0;
    ino_t inode = 0;
    std::int64_t modified = 0;  // nanoseconds
    std::int64_t changed = 0;
    off_t size = 0;
    bool operator==(const Stamp&) const = default;
  };
  // A folder's names as (lower case, name) pairs in order: the spellings of one name side by side,
  // the smallest first.
  struct Folder {
    Stamp stamp;
    std::vector<std::pair<std::string, std::string>> names;
  };

  mutable std::mutex mutex_;
  std::unordered_map<std::string, Folder> folders_;
};

// The entry of `dir` matching `name` as FolderCache::Match does, looked up afresh.
std::optional<std::string> MatchInFolder(const std::filesystem::path& dir, const std::string& name);

}  // namespace testbed::paths
