// FindFirstFile / FindNextFile: a folder's entries matched against a pattern with * and ?,
// without regard to case. The listing is taken whole when the search starts.
#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "internal/host_files.h"
#include "internal/kobject.h"
#include "internal/laptop.h"
#include "plat/errors.h"
#include "plat/files.h"
#include "protocol/text.h"

namespace plat {

namespace {

namespace fs = std::filesystem;

// Matches `name` against `pattern` ('*' any run, '?' one character) without regard to case.
// Iterative with one back-track point, so no pattern can make it take exponential time.
bool Matches(std::string_view pattern, std::string_view name) {
  // `starP` remembers the latest '*' and `starN` the place in the name where the text after that
  // '*' was last tried.
  size_t p = 0, n = 0, starP = std::string_view::npos, starN = 0;
  while (n < name.size()) {
    if (p < pattern.size() &&
        (pattern[p] == '?' || testbed::ToLowerAscii(pattern[p]) == testbed::ToLowerAscii(name[n]))) {
      ++p;
      ++n;
    } else if (p < pattern.size() && pattern[p] == '*') {
      starP = p++;
      starN = n;
    } else if (starP != std::string_view::npos) {
      // On a mismatch the latest '*' takes one more character and matching resumes behind it. With
      // "*b" and "abb", the 'b' first matches at index 1, but a character is left over, so the
      // star grows to "ab" and the last 'b' matches.
      p = starP + 1;
      n = ++starN;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  // The name is used up; anything left in the pattern other than stars has nothing to match.
  return p == pattern.size();
}

// The Unix epoch, with `tv_sec` 0, becomes 116444736000000000 ticks, which is then split into two
// 32-bit halves.
FILETIME ToFileTime(const timespec& t) {
  // 100-ns intervals since 1601-01-01.
  const std::uint64_t ticks = (static_cast<std::uint64_t>(t.tv_sec) + 11644473600ULL) * 10000000ULL +
                              static_cast<std::uint64_t>(t.tv_nsec) / 100;
  return FILETIME{static_cast<DWORD>(ticks & 0xFFFFFFFF), static_cast<DWORD>(ticks >> 32)};
}

// One search. `entries` is filled and sorted before the handle exists and not changed afterwards;
// `next` moves with each FindNextFileA call, so `lock` guards it when threads share a handle.
class FindObject : public detail::KernelObject {
 public:
  std::vector<WIN32_FIND_DATAA> entries;
  size_t next = 0;
  std::mutex lock;
};

std::string FoldedKey(const char* name) {
  std::string key(name);
  for (char& c : key) c = testbed::ToLowerAscii(c);
  return key;
}

}  // namespace

// Splits the argument into folder and pattern, lists and sorts the matches, and hands out the
// first. Wildcards count only in the last part; the folder part is resolved as an ordinary path.
HANDLE FindFirstFileA(LPCSTR lpFileName, LPWIN32_FIND_DATAA lpFindFileData) {
  if (lpFileName == nullptr || lpFindFileData == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  const std::string_view full(lpFileName);
  const size_t cut = full.find_last_of("\\/");
  std::string pattern(cut == std::string_view::npos ? full : full.substr(cut + 1));
  // The separator stays with the folder, so "\*" searches "\" and not an empty path.
  // "C:\data\*.txt" gives "C:\data\" and "*.txt".
  std::string folder(cut == std::string_view::npos ? std::string_view(".") : full.substr(0, cut + 1));
  // "C:pattern" searches the current directory of drive C:.
  if (cut == std::string_view::npos && full.size() >= 2 && full[1] == ':') {
    // "C:*.txt" becomes folder "C:." and pattern "*.txt".
    folder = std::string(full.substr(0, 2)) + ".";
    pattern = std::string(full.substr(2));
  }
  if (pattern.empty()) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  // A drive's colon has been split off by now, so one still in the pattern makes the name invalid.
  if (pattern.find_first_of("<>|\":") != std::string::npos) {
    SetLastError(ERROR_INVALID_NAME);
    return INVALID_HANDLE_VALUE;
  }
  // "*.*" is every name, with or without a dot.
  if (pattern == "*.*") pattern = "*";

  auto dir = detail::ResolveArgument(folder.c_str());
  if (!dir) return INVALID_HANDLE_VALUE;
  struct stat dirStat {};
  if (::stat(dir->c_str(), &dirStat) != 0 || !S_ISDIR(dirStat.st_mode)) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  DIR* d = ::opendir(dir->c_str());
  if (d == nullptr) {
    SetLastError(detail::Win32ErrorFromErrno(errno, *dir));
    return INVALID_HANDLE_VALUE;
  }
  // A drive's root lists no "." and "..".
  const bool isDriveRoot = !detail::ToWindowsPath(*dir).empty() && detail::ToWindowsPath(*dir) == "C:\\";
  auto found = std::make_shared<FindObject>();
  while (dirent* e = ::readdir(d)) {
    const std::string_view name(e->d_name);
    if (isDriveRoot && (name == "." || name == "..")) continue;
    // The name and its final zero must fit into `cFileName`, so a name of MAX_PATH or more
    // characters is left out.
    if (name.size() >= MAX_PATH || !Matches(pattern, name)) continue;
    struct stat st {};
    // stat describes what a symbolic link points to; for a dangling link lstat describes the link
    // itself. An entry deleted since readdir fails both and is skipped.
    if (::stat((*dir / e->d_name).c_str(), &st) != 0 && ::lstat((*dir / e->d_name).c_str(), &st) != 0) continue;
    WIN32_FIND_DATAA data{};
    data.dwFileAttributes = S_ISDIR(st.st_mode) ? FILE_ATTRIBUTE_DIRECTORY
                                                : (FILE_ATTRIBUTE_ARCHIVE | ((st.st_mode & S_IWUSR) == 0 ? FILE_ATTRIBUTE_READONLY : 0));
    data.ftCreationTime = ToFileTime(st.st_ctim);
    data.ftLastAccessTime = ToFileTime(st.st_atim);
    data.ftLastWriteTime = ToFileTime(st.st_mtim);
    if (!S_ISDIR(st.st_mode)) {
      const auto size = static_cast<std::uint64_t>(st.st_size);
      data.nFileSizeHigh = static_cast<DWORD>(size >> 32);
      data.nFileSizeLow = static_cast<DWORD>(size & 0xFFFFFFFF);
    }
    std::memcpy(data.cFileName, name.data(), name.size());
    data.cFileName[name.size()] = '\0';
    found->entries.push_back(data);
  }
  ::closedir(d);
  // No handle is made for an empty result, so a FindObject behind a handle has at least one entry.
  if (found->entries.empty()) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  // readdir promises no order. Names that differ only in case, such as "A.txt" and "a.txt", have
  // equal folded keys, so the exact bytes decide and the order stays fixed.
  std::sort(found->entries.begin(), found->entries.end(), [](const WIN32_FIND_DATAA& a, const WIN32_FIND_DATAA& b) {
    const std::string ka = FoldedKey(a.cFileName), kb = FoldedKey(b.cFileName);
    return ka != kb ? ka < kb : std::strcmp(a.cFileName, b.cFileName) < 0;
  });
  *lpFindFileData = found->entries[0];
  // Entry 0 has been delivered by this call, so FindNextFileA starts at 1.
  found->next = 1;
  HANDLE h = detail::InsertHandle(found);
  SetLastError(ERROR_SUCCESS);
  return h;
}

BOOL FindNextFileA(HANDLE hFindFile, LPWIN32_FIND_DATAA lpFindFileData) {
  auto found = detail::ReferenceHandleAs<FindObject>(hFindFile);
  if (!found) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (lpFindFileData == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // Reading and advancing `next` under the lock gives two threads on one handle different entries.
  std::lock_guard<std::mutex> guard(found->lock);
  if (found->next >= found->entries.size()) {
    SetLastError(ERROR_NO_MORE_FILES);
    return FALSE;
  }
  *lpFindFileData = found->entries[found->next++];
  return TRUE;
}

BOOL FindClose(HANDLE hFindFile) {
  // The type is checked first, so a handle to some other object is refused and stays open.
  if (!detail::ReferenceHandleAs<FindObject>(hFindFile) || !detail::RemoveHandle(hFindFile)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  return TRUE;
}

}  // namespace plat
