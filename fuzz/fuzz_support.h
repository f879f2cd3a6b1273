// What the harnesses share: a reader that takes the fuzzer's bytes apart, and a throw-away laptop
// folder for the parsers that read their input from the laptop's files.
#pragma once

#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

namespace fuzz {

// Takes fields from the front of the input; once it is used up every field is zero or empty.
class Input {
 public:
  Input(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

  bool Empty() const { return pos_ == size_; }
  std::uint8_t Byte() { return pos_ < size_ ? data_[pos_++] : 0; }
  std::uint16_t U16() { return static_cast<std::uint16_t>(Byte() | (Byte() << 8)); }
  std::uint32_t U32() { return static_cast<std::uint32_t>(U16()) | (static_cast<std::uint32_t>(U16()) << 16); }
  // Up to `n` bytes.
  std::string_view Bytes(std::size_t n) {
    if (n > size_ - pos_) n = size_ - pos_;
    std::string_view out(reinterpret_cast<const char*>(data_ + pos_), n);
    pos_ += n;
    return out;
  }
  // The bytes up to the next `end` byte (dropped) or to the end of the input.
  std::string_view Until(char end) {
    std::size_t n = 0;
    while (pos_ + n < size_ && data_[pos_ + n] != static_cast<std::uint8_t>(end)) ++n;
    std::string_view out = Bytes(n);
    if (pos_ < size_) ++pos_;
    return out;
  }
  std::string_view Rest() { return Bytes(size_ - pos_); }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t pos_ = 0;
};

// An empty laptop folder (drive C: with its Windows folder, an empty registry) made once per
// process and named by TESTBED_ROOT; removed when the process ends.
inline const std::filesystem::path& Laptop() {
  static const std::filesystem::path root = [] {
    // In memory where the machine offers it: a file replaced by renaming over it costs a flush
    // to disk otherwise, and the harnesses replace files on every run.
    std::error_code ec;
    const std::filesystem::path base =
        std::filesystem::is_directory("/dev/shm", ec) ? std::filesystem::path("/dev/shm") : std::filesystem::temp_directory_path();
    std::string pattern = (base / "velmar-fuzz-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
      std::perror("mkdtemp");
      std::abort();
    }
    const std::filesystem::path dir = pattern;
    std::filesystem::create_directories(dir / "drive_c" / "Windows" / "System32");
    std::filesystem::create_directories(dir / "drive_c" / "ProgramData");
    std::filesystem::create_directories(dir / "registry" / "HKLM");
    std::filesystem::create_directories(dir / "devices");
    ::setenv("TESTBED_ROOT", dir.c_str(), 1);
    static const std::string removeAtExit = dir.string();
    std::atexit([] {
      std::error_code ignored;
      std::filesystem::remove_all(removeAtExit, ignored);
    });
    return dir;
  }();
  return root;
}

inline void WriteFile(const std::filesystem::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Stops the run with a message: the harness found a parser breaking its own promise.
[[noreturn]] inline void Broken(const char* what) {
  std::fprintf(stderr, "fuzz: %s\n", what);
  std::abort();
}

}  // namespace fuzz
