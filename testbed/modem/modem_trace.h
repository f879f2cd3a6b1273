// The modem trace, <root>/trace/modem.log: one line per command the modem received, appended as
// it is answered. Fields are separated by one tab:
//
//   <UTC time, 2026-12-17T04:11:37.123Z> <channel> <command> <answer> <fault>
//
// channel: com, tunnel, maker, sar or nvm. command and answer are escaped (CR \r, LF \n, tab \t,
// backslash \\, other bytes outside printable ASCII \xHH); binary answers of the sar and nvm
// services are written as "status=0x00000000 data=<hex bytes>". answer is "-" when no answer
// was given; fault is the fault rule's action ("error", "delay 500", ...) or "-".
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace testbed::modem {

struct TraceEntry {
  std::chrono::system_clock::time_point time;
  std::string channel;
  std::string command;  // raw bytes
  std::optional<std::string> answer;  // raw bytes; nothing when nothing was answered
  std::string fault;    // empty when no fault applied
};

std::string FormatTraceLine(const TraceEntry& entry);  // without the line end
// Reads a line back; nothing when it is not a trace line.
std::optional<TraceEntry> ParseTraceLine(std::string_view line);
// The trace is kept near kTraceLimit bytes: once a line takes it past that, the file becomes
// <file>.1 (replacing the one before) and the next line starts a new trace.
inline constexpr std::int64_t kTraceLimit = 1 << 20;

// Appends one line with a single write, so lines of several processes never mix; then moves the
// trace aside when it grew past `limit`.
bool AppendTrace(const std::filesystem::path& file, const TraceEntry& entry, std::int64_t limit = kTraceLimit);

}  // namespace testbed::modem
