// What tells one state of a file from another: the file itself (device and inode), its size and
// its modification and change times. A program that keeps what it read of a file uses it again
// only while the file's stamp is the same.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <filesystem>

namespace testbed {

struct FileStamp {
  bool exists = false;
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::int64_t size = 0;
  std::int64_t modifiedSec = 0, modifiedNsec = 0;
  std::int64_t changedSec = 0, changedNsec = 0;

  static FileStamp Of(const struct stat& st) {
    return {true,
            static_cast<std::uint64_t>(st.st_dev),
            static_cast<std::uint64_t>(st.st_ino),
            static_cast<std::int64_t>(st.st_size),
            st.st_mtim.tv_sec,
            st.st_mtim.tv_nsec,
            st.st_ctim.tv_sec,
            st.st_ctim.tv_nsec};
  }
  // The stamp of the file at `path` now (following links); one that does not exist when there is
  // none.
  static FileStamp Of(const std::filesystem::path& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? Of(st) : FileStamp{};
  }
  bool operator==(const FileStamp&) const = default;
};

}  // namespace testbed
