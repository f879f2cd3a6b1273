#include "protocol/folder_cache.h"

#include <dirent.h>
#include <sys/stat.h>
#include <time.h>

#include <algorithm>

#include "protocol/text.h"

namespace testbed::paths {

namespace {

// Past this many folders the kept listings start again.
constexpr std::size_t kMostFolders = 512;
// A name with at most this many letters is looked for in each of its spellings (2^n looks) rather
// than in the folder's listing.
constexpr int kMostLettersToSpell = 6;
// A listing is kept only when the folder's last change is older than this when it is read: a change
// within the file system's time stamp step of the read could leave the folder's time unchanged.
constexpr std::int64_t kSettledNs = 2'000'000'000;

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

bool Exists(const std::filesystem::path& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

std::int64_t Ns(const timespec& t) { return static_cast<std::int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec; }

bool IsLetter(char c) { return ToLowerAscii(c) != ToUpperAscii(c); }

// The smallest existing spelling of `name` in `dir` other than `name` itself (which is missing),
// looked for spelling by spelling; only for names of at most kMostLettersToSpell letters.
std::optional<std::string> SpelledMatch(const std::filesystem::path& dir, const std::string& name) {
  std::vector<std::size_t> letters;
  for (std::size_t i = 0; i < name.size(); ++i) {
    if (IsLetter(name[i])) letters.push_back(i);
  }
  std::optional<std::string> best;
  for (unsigned mask = 0; mask < (1u << letters.size()); ++mask) {
    std::string spelling = name;
    for (std::size_t bit = 0; bit < letters.size(); ++bit) {
      char& c = spelling[letters[bit]];
      c = (mask & (1u << bit)) != 0 ? ToUpperAscii(c) : ToLowerAscii(c);
    }
    if (spelling != name && (!best || spelling < *best) && Exists(dir / spelling)) best = std::move(spelling);
  }
  return best;
}

bool FewLetters(const std::string& name) {
  return std::count_if(name.begin(), name.end(), IsLetter) <= kMostLettersToSpell;
}

}  // namespace

std::optional<std::string> MatchInFolder(const std::filesystem::path& dir, const std::string& name) {
  if (Exists(dir / name)) return name;
  std::optional<std::string> best;
  ForEachName(dir, [&](std::string_view entry) {
    if (EqualsNoCase(entry, name) && (!best || entry < *best)) best = std::string(entry);
  });
  return best;
}

std::size_t FolderCache::Folders() const {
  std::lock_guard lock(mutex_);
  return folders_.size();
}

std::optional<std::string> FolderCache::Match(const std::filesystem::path& dir, const std::string& name) {
  if (Exists(dir / name)) return name;
  if (FewLetters(name)) return SpelledMatch(dir, name);

  struct stat st {};
  if (::stat(dir.c_str(), &st) != 0) return std::nullopt;
  const Stamp stamp{st.st_dev, st.st_ino, Ns(st.st_mtim), Ns(st.st_ctim), st.st_size};
  const std::string lower = ToLowerAscii(name);
  auto answer = [&](const Folder& folder) -> std::optional<std::string> {
    auto at = std::lower_bound(folder.names.begin(), folder.names.end(), std::make_pair(lower, std::string()));
    if (at == folder.names.end() || at->first != lower) return std::nullopt;
    for (auto spelt = at; spelt != folder.names.end() && spelt->first == lower; ++spelt) {
      if (spelt->second == name) return name;  // made since it was looked for
    }
    return at->second;
  };

  std::lock_guard lock(mutex_);
  const std::string key = dir.string();
  if (auto kept = folders_.find(key); kept != folders_.end()) {
    if (kept->second.stamp == stamp) return answer(kept->second);
    folders_.erase(kept);
  }
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  Folder folder{stamp, {}};
  if (!ForEachName(dir, [&](std::string_view entry) { folder.names.emplace_back(ToLowerAscii(entry), entry); })) {
    return std::nullopt;
  }
  std::sort(folder.names.begin(), folder.names.end());
  const std::optional<std::string> found = answer(folder);
  // Read while it may still change within one time stamp: answered, not kept.
  if (Ns(now) - stamp.modified < kSettledNs) return found;
  if (folders_.size() >= kMostFolders) folders_.clear();
  folders_.emplace(key, std::move(folder));
  return found;
}

}  // namespace testbed::paths
