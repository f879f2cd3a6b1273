/*
 * Turns trace entries into tab-separated lines and back, and appends them to a log file that is
 * renamed once it outgrows a limit. AppendTrace builds its line with FormatTraceLine;
 * ParseTraceLine undoes that format, relying on the same field order, time form and "-" marks, so
 * a change to one side needs its match in the other. Each append opens and closes the file itself,
 * and no state is kept between calls.
 */
#include "modem/modem_trace.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <system_error>
#include <vector>

#include "modem/text_escape.h"

namespace testbed::modem {

namespace {

std::string FormatTime(std::chrono::system_clock::time_point time) {
  using namespace std::chrono;
  // Counted in milliseconds first and then split, so 1500 ms after the epoch gives second 1 and
  // the fraction .500.
  const auto ms = duration_cast<milliseconds>(time.time_since_epoch()).count();
  const std::time_t seconds = static_cast<std::time_t>(ms / 1000);
  std::tm tm{};
  gmtime_r(&seconds, &tm);
  char buf[96];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                tm.tm_hour, tm.tm_min, tm.tm_sec, static_cast<int>(ms % 1000));
  return buf;
}

std::optional<std::chrono::system_clock::time_point> ParseTime(std::string_view text) {
  int y, mo, d, h, mi, s, ms;
  char z;
  const std::string copy(text);
  // The length check keeps the form fixed, since %2d alone would also accept a single digit.
  // sscanf needs the terminated copy because a string_view may not end in a null byte.
  if (text.size() != 24 ||
      std::sscanf(copy.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d.%3d%c", &y, &mo, &d, &h, &mi, &s, &ms, &z) != 8 || z != 'Z') {
    return std::nullopt;
  }
  std::tm tm{};
  tm.tm_year = y - 1900;
  tm.tm_mon = mo - 1;
  tm.tm_mday = d;
  tm.tm_hour = h;
  tm.tm_min = mi;
  tm.tm_sec = s;
  // timegm reads the fields as UTC, matching gmtime_r in FormatTime; mktime would shift the time
  // by the local zone.
  const std::time_t seconds = timegm(&tm);
  return std::chrono::system_clock::from_time_t(seconds) + std::chrono::milliseconds(ms);
}

}  // namespace

std::string FormatTraceLine(const TraceEntry& entry) {
  std::string line = FormatTime(entry.time);
  line += '\t';
  line += EscapeText(entry.channel);
  line += '\t';
  line += EscapeText(entry.command);
  line += '\t';
  line += entry.answer ? EscapeText(*entry.answer) : "-";
  line += '\t';
  line += entry.fault.empty() ? "-" : EscapeText(entry.fault);
  return line;
}

std::optional<TraceEntry> ParseTraceLine(std::string_view line) {
  std::vector<std::string_view> fields;
  while (true) {
    const size_t tab = line.find('\t');
    // For the last field tab is npos and substr takes all that is left. An empty line therefore
    // gives one empty field and fails the count of five.
    fields.push_back(line.substr(0, tab));
    if (tab == std::string_view::npos) break;
    line.remove_prefix(tab + 1);
  }
  if (fields.size() != 5) return std::nullopt;
  TraceEntry entry;
  const auto time = ParseTime(fields[0]);
  auto channel = UnescapeText(fields[1]);
  auto command = UnescapeText(fields[2]);
  if (!time || !channel || !command) return std::nullopt;
  entry.time = *time;
  entry.channel = std::move(*channel);
  entry.command = std::move(*command);
  if (fields[3] != "-") {
    auto answer = UnescapeText(fields[3]);
    if (!answer) return std::nullopt;
    entry.answer = std::move(*answer);
  }
  if (fields[4] != "-") {
    auto fault = UnescapeText(fields[4]);
    if (!fault) return std::nullopt;
    entry.fault = std::move(*fault);
  }
  return entry;
}

bool AppendTrace(const std::filesystem::path& file, const TraceEntry& entry, std::int64_t limit) {
  const std::string line = FormatTraceLine(entry) + "\n";
  int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) {
    // The directory may not exist yet. The error code goes unread because the second open decides
    // the outcome.
    std::error_code ec;
    std::filesystem::create_directories(file.parent_path(), ec);
    fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0) return false;
  }
  size_t done = 0;
  while (done < line.size()) {
    const ssize_t n = ::write(fd, line.data() + done, line.size() - done);
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  // Appending, the descriptor stands at the file's end: its size without asking for it.
  const off_t size = ::lseek(fd, 0, SEEK_CUR);
  if (size > limit) {
    // Moved aside only while the name still holds this file (not one another writer began).
    struct stat mine {}, named {};
    if (::fstat(fd, &mine) == 0 && ::stat(file.c_str(), &named) == 0 && mine.st_dev == named.st_dev &&
        mine.st_ino == named.st_ino) {
      std::filesystem::path old = file;
      old += ".1";
      ::rename(file.c_str(), old.c_str());
    }
  }
  ::close(fd);
  // Reports only whether the whole line was written; the outcome of the rename does not change it.
  return done == line.size();
}

}  // namespace testbed::modem
